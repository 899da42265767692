#pragma once

#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"
#include "tests/app/support/Pictures.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace hollowmere::test {

// Runs the event loop until `done` holds or `limit` has passed; answers `done()`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A PNG of one colour as the bytes of a clipboard entry.
inline Bytes pngOf(int width, int height, QColor colour = Qt::darkCyan) {
    const QByteArray data = encodedPicture({width, height}, colour);
    return Bytes(data.begin(), data.end());
}

inline ClipPayload imagePayload(const Bytes& png) {
    return ClipPayload(ClipKind::image, std::nullopt, std::nullopt, std::nullopt, png, std::nullopt,
                       std::nullopt, std::nullopt);
}

// A real history in a temporary directory, written through the application's own store.
class TempHistory {
  public:
    TempHistory() : store_(std::make_unique<HistoryStore>(dir_.path())) {}

    HistoryStore& store() { return *store_; }
    const std::filesystem::path& directory() const { return dir_.path(); }

    // Adds a text entry, each one more recent than the one before.
    std::int64_t addText(const std::string& text) {
        return store_->insertOrTouch(ClipPayload::fromText(text), std::nullopt, ++clock_).item.id;
    }
    std::int64_t add(const ClipPayload& payload) {
        return store_->insertOrTouch(payload, std::nullopt, ++clock_).item.id;
    }

  private:
    TempDir dir_;
    std::unique_ptr<HistoryStore> store_;
    std::int64_t clock_ = 1'700'000'000'000;
};

} // namespace hollowmere::test
