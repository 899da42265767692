/*
 * Serves thumbnails a test places and generated icons: setThumbnail fills a mutex-guarded map that
 * thumbnail reads, holdThumbnails and releaseThumbnails gate thumbnail calls through a condition
 * variable, and iconPNG draws one solid PNG per file count.
 */
#include "app/platform/fake/FakeWorkspace.hpp"

#include <QBuffer>
#include <QImage>

#include <thread>

namespace hollowmere {

std::optional<Bytes> FakeWorkspace::thumbnail(const std::filesystem::path& file,
                                              std::chrono::milliseconds timeout) {
    ++thumbnailCalls_;
    Entry entry;
    {
        std::unique_lock lock(mutex_);
        // Checked under the mutex that releaseThumbnails takes, and the predicate rechecks
        // holding_, so a release between check and wait is not lost.
        if (holding_) {
            ++heldRequests_;
            // Bounded, so that a test failing before its release cannot hang the suite.
            released_.wait_for(lock, std::chrono::minutes(1), [this] { return !holding_; });
            --heldRequests_;
        }
        // Looked up after the hold, so a thumbnail set while requests were held is found.
        const auto it = thumbnails_.find(file);
        if (it == thumbnails_.end())
            return std::nullopt;
        entry = it->second;
    }
    // A delay past the timeout waits out the timeout and gives nothing: 500 ms against 200 ms
    // sleeps 200 ms. Sleeps happen outside the lock, so other requests proceed meanwhile.
    if (entry.delay > timeout) {
        std::this_thread::sleep_for(timeout);
        return std::nullopt;
    }
    std::this_thread::sleep_for(entry.delay);
    return entry.png;
}

std::optional<Bytes> FakeWorkspace::iconPNG(const std::vector<std::filesystem::path>& files) {
    ++iconCalls_;
    if (!iconsAvailable_ || files.empty())
        return std::nullopt;
    return iconFor(files.size());
}

void FakeWorkspace::setThumbnail(const std::filesystem::path& file, Bytes png,
                                 std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    thumbnails_[file] = Entry{std::move(png), delay};
}

void FakeWorkspace::holdThumbnails() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeWorkspace::releaseThumbnails() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

Bytes FakeWorkspace::iconFor(std::size_t count) {
    QImage image(96, 96, QImage::Format_ARGB32);
    // Hue steps by 37 degrees per file and wraps at 360: one file gives hue 37, ten files give 10.
    image.fill(QColor::fromHsv(static_cast<int>(count * 37 % 360), 200, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(png.begin(), png.end());
}

} // namespace hollowmere
