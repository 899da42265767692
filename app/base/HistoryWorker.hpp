#pragma once

#include "core/store/FileCopyPolicy.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/StoredCopy.hpp"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace hollowmere {

// The thread that owns the history's writing connection. Every use of the store runs there, one
// task after another in the order given: hashing, previews, thumbnails, blob files and SQLite
// writes, including a wait of up to two seconds for another process's write transaction. The GUI
// thread only hands tasks over and takes their outcomes back.
//
// A task that throws is stopped at its boundary: the error is logged in the "app" category as
// "<failure>: <description>" and the thread goes on with the next one. A full disk is said once,
// not once per copy: while it stays full (small copies may still fit) its failures are not
// logged again; once space has been freed and a capture stored, that is said too.
class HistoryWorker : public QObject {
    Q_OBJECT

  public:
    // Bytes free for the history on its filesystem, absent when unknown.
    using FreeSpace = std::function<std::optional<std::int64_t>()>;
    // Freed space that ends a full disk's silence.
    static constexpr std::int64_t roomAgainBytes = 1 << 20;

    // Takes the opened history; from here on only the worker's thread uses it. `freeSpace`
    // defaults to the free space of the blob folder's filesystem.
    explicit HistoryWorker(std::unique_ptr<HistoryStore> store, QObject* parent = nullptr,
                           FreeSpace freeSpace = {});
    // Runs what is still queued (nothing the user asked for is lost at quit), then stops. Outcomes
    // not delivered by then are dropped.
    ~HistoryWorker() override;
    HistoryWorker(const HistoryWorker&) = delete;
    HistoryWorker& operator=(const HistoryWorker&) = delete;

    // The blob folder; its path never changes, so any thread may read it.
    const BlobStore& blobs() const { return *blobs_; }

    // Queues `task(store)`. `done` is then called on the GUI thread with the task's outcome: the
    // result in an optional (empty when the task threw), or for a task without result a bool
    // that says whether it ran through. `done` is skipped when `context` (if given) is gone.
    template <class Task, class Done>
    void run(std::string failure, QObject* context, Task task, Done done);
    // Queues a task whose outcome nobody waits for.
    template <class Task> void run(std::string failure, Task task) {
        run(std::move(failure), nullptr, std::move(task), [](auto&&) {});
    }

    // Tasks queued or running; GUI thread.
    int pending() const { return pending_; }

    // --- Blob files of captures on their way ----------------------------------------------
    // A kept copy of copied files is made on a capture thread, before its row exists. Until the
    // capture has been stored, clearing the history and sweeping orphans must leave it alone.

    // Makes a kept copy of `files` under `policy` and marks it as on its way; any thread.
    // Clearing and sweeping wait while a copy is being made.
    std::optional<StoredCopy> makeCopy(const std::vector<std::filesystem::path>& files,
                                       const FileCopyPolicy& policy);

    // Store thread (inside tasks). Inserts a capture; its kept copy, if any, is no longer on its
    // way afterwards, whether the insert worked or not (a failed one's copy is an orphan then).
    // Logs "captured entry ID (new)" or "(existing)" once the capture is committed.
    HistoryStore::InsertResult insertCapture(HistoryStore& store, const ClipPayload& payload,
                                             const std::optional<std::string>& source,
                                             std::int64_t now);
    // Store thread. Deletes every entry (pinned ones only when asked) and every blob but the
    // copies still on their way.
    void clear(HistoryStore& store,
               HistoryStore::PinnedEntries pinned = HistoryStore::PinnedEntries::keep);
    // Store thread. Removes blob files no row names and no capture on its way owns; answers how
    // many were removed.
    std::int64_t sweepOrphans(HistoryStore& store);

  private:
    struct Job {
        std::string failure;
        std::function<void(HistoryStore&)> work;
        std::function<void()> then;
    };

    void enqueue(Job job);
    void loop();
    // Store thread: one step of making the history's derived search index, when no task waits.
    void buildIndexStep();
    // Store thread: logs a task's failure.
    void report(const std::string& failure, const std::exception* error);
    // GUI thread: one task's outcome has come back.
    void finished(const std::function<void()>& then);

    std::unique_ptr<HistoryStore> store_;
    std::shared_ptr<BlobStore> blobs_;
    int pending_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool indexBuild_ = false;
    bool indexStepRunning_ = false;
    // The store's connection, for interrupting a step of the index making from the GUI thread.
    std::shared_ptr<Database> database_;
    FreeSpace freeSpace_;
    // Store thread: when the index was begun, and the last tenth of it reported.
    std::optional<std::chrono::steady_clock::time_point> indexBuildStart_;
    std::int64_t indexBuildTenths_ = 0;
    // Store thread: a full disk has been reported, with this much space free then, and no
    // capture stored since space was freed.
    bool diskFull_ = false;
    std::int64_t freeWhenFull_ = 0;

    // Held while a kept copy is made and while the blob folder is cleared or swept.
    std::mutex copiesMutex_;
    std::set<std::string> copiesOnTheirWay_;

    std::thread thread_;
};

template <class Task, class Done>
void HistoryWorker::run(std::string failure, QObject* context, Task task, Done done) {
    using Result = std::invoke_result_t<Task&, HistoryStore&>;
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    if constexpr (std::is_void_v<Result>) {
        auto ok = std::make_shared<bool>(false);
        enqueue(Job{std::move(failure),
                    [task = std::move(task), ok](HistoryStore& store) mutable {
                        task(store);
                        *ok = true;
                    },
                    [done = std::move(done), ok, guard, guarded]() mutable {
                        if (!guarded || guard)
                            done(*ok);
                    }});
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        enqueue(Job{std::move(failure),
                    [task = std::move(task), result](HistoryStore& store) mutable {
                        result->emplace(task(store));
                    },
                    [done = std::move(done), result, guard, guarded]() mutable {
                        if (!guarded || guard)
                            done(std::move(*result));
                    }});
    }
}

} // namespace hollowmere
