#pragma once

#include "app/base/SerialQueue.hpp"
#include "app/capture/BoundedCalls.hpp"
#include "core/store/HistoryStore.hpp"

#include <deque>
#include <set>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hollowmere {

class ActiveWindow;
class Clipboard;
class HistoryWorker;
class Preferences;
class Workspace;

// What capture reads at most, and how long it waits for a file's thumbnail.
struct CaptureLimits {
    // Larger plain text (UTF-8 bytes) is not recorded at all.
    std::int64_t textBytes = 52'428'800;
    // Larger rich-text or HTML forms are left out; the text is still recorded.
    std::int64_t formBytes = 2'097'152;
    // Larger image data is not recorded.
    std::int64_t imageBytes = 209'715'200;
    // How long a file's thumbnail may take before its icon is used instead.
    std::chrono::milliseconds thumbnailTimeout{2000};
    // How long a thumbnail job may run in all, opening the file included, before it is abandoned
    // and the capture goes on with the file's icon.
    std::chrono::milliseconds thumbnailAbandon{5000};
};

// Watches the clipboard and records every new acceptable content in the history.
//
// The GUI thread only notices changes (a cheap counter compared every 0.4 s, and at once when
// the desktop reports a change) and hands finished payloads to the history's thread. Reading the
// clipboard, which can be slow or hang, runs on a reader thread; conversion (PNG, file copies,
// thumbnails) on a converter thread, so a large conversion never delays reading the next copy;
// hashing, thumbnails and the write on the history's thread. All are serial, so captures reach
// the history in the order they were made.
class ClipboardMonitor : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds pollInterval{400};

    using Limits = CaptureLimits;

    // The content on the clipboard now is taken as seen: it is not recorded.
    ClipboardMonitor(HistoryWorker& history, Preferences& prefs, Clipboard& clipboard,
                     ActiveWindow& activeWindow, Workspace& workspace, Limits limits = {},
                     QObject* parent = nullptr);
    // Drops captures not yet read and waits for the running read or conversion; a thumbnail job
    // still running is abandoned.
    ~ClipboardMonitor() override;

    // Starts polling; the timer runs until the monitor is destroyed.
    void start();
    // One poll: notices a change and starts its capture.
    void poll();

    // No noticed change is still being read, converted or stored.
    bool isIdle() const { return inFlight_.empty(); }
    // Calls `then` on the GUI thread once every change noticed so far has been dealt with to the
    // end (stored, ignored or dropped), and before any later change is stored. At once when none
    // is in flight.
    void afterCapturesInFlight(std::function<void()> then);

    std::int64_t lastChangeCount() const { return lastChangeCount_; }
    // Adopts the count of a write of our own, so that it is neither recorded nor reported as a
    // foreign change.
    void setLastChangeCount(std::int64_t count);

    // After every successful insert or touch.
    std::function<void(const HistoryStore::InsertResult&)> onCaptured;
    // For every change the poll notices, also those that are not recorded.
    std::function<void()> onForeignChange;
    // The owner of the content recorded from the change just before exited (or closed the
    // window that held it) and left the clipboard empty: the entry to offer again. Ignored
    // contents, and a clipboard cleared on purpose, are never offered again.
    std::function<void(std::int64_t entryId)> onOwnerGone;

  signals:
    // A noticed change has been dealt with to the end (recorded, ignored or dropped).
    void handled(std::int64_t changeCount);

  private:
    struct Job;
    struct Result;

    void capture(const Job& job);
    void convert(Result result);
    void finish(Result result);
    // Deals with finished results in order, one insert at a time, so each sees what the ones
    // before it recorded.
    void pump();
    void settle(const Result& result, const char* outcome);

    HistoryWorker& history_;
    Preferences& prefs_;
    Clipboard& clipboard_;
    ActiveWindow& activeWindow_;
    Workspace& workspace_;
    const Limits limits_;
    std::int64_t lastChangeCount_ = 0;
    // The entry recorded from the latest change, and that change's count, while that content
    // is what the clipboard holds as far as we know.
    struct Recorded {
        std::int64_t entryId = 0;
        std::int64_t count = 0;
    };
    std::optional<Recorded> lastRecorded_;
    // Noticed changes not yet dealt with to the end, by their sequence number.
    std::set<std::uint64_t> inFlight_;
    std::uint64_t noticed_ = 0;
    std::deque<std::shared_ptr<Result>> finished_;
    bool storing_ = false;
    // Waiting for the changes up to a sequence number.
    std::deque<std::pair<std::uint64_t, std::function<void()>>> barriers_;
    QTimer timer_;
    // Thumbnail jobs, which read files that may never answer.
    BoundedCalls thumbnails_;
    // Declared last: destroyed first, so no task outlives what it uses.
    std::unique_ptr<SerialQueue> converter_;
    std::unique_ptr<SerialQueue> reader_;
};

} // namespace hollowmere
