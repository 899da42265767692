#pragma once

#include "app/platform/Workspace.hpp"

#include <QColor>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace hollowmere {

// Thumbnails a test puts in place, and plain coloured icons; calls are counted.
class FakeWorkspace : public Workspace {
  public:
    std::optional<Bytes> thumbnail(const std::filesystem::path& file,
                                   std::chrono::milliseconds timeout) override;
    std::optional<Bytes> iconPNG(const std::vector<std::filesystem::path>& files) override;

    // The thumbnail service has `png` for `file`, ready after `delay`.
    void setThumbnail(const std::filesystem::path& file, Bytes png,
                      std::chrono::milliseconds delay = {});
    // Whether icons can be drawn at all.
    void setIconsAvailable(bool available) { iconsAvailable_ = available; }
    // While held, every thumbnail request waits (beyond its timeout) until released: a test
    // keeps a file capture on its way with it.
    void holdThumbnails();
    void releaseThumbnails();
    // Requests waiting in a hold now.
    int heldRequests() const { return heldRequests_; }

    // The icon drawn for `count` files: a 96 x 96 PNG whose colour tells the count apart.
    static Bytes iconFor(std::size_t count);

    int thumbnailCalls() const { return thumbnailCalls_; }
    int iconCalls() const { return iconCalls_; }

  private:
    struct Entry {
        Bytes png;
        std::chrono::milliseconds delay;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> thumbnails_;
    std::atomic<bool> iconsAvailable_{true};
    std::atomic<int> thumbnailCalls_{0};
    std::condition_variable released_;
    bool holding_ = false;
    std::atomic<int> heldRequests_{0};
    std::atomic<int> iconCalls_{0};
};

} // namespace hollowmere
