#include "app/base/HistoryWorker.hpp"

#include "app/base/AppLog.hpp"
#include "core/store/FileCopies.hpp"
#include "core/store/SQLiteError.hpp"

#include <pthread.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace hollowmere {

namespace {

// SQLite's result code for a write that found no room, whatever its extended form.
constexpr int sqliteFull = 13;
// ... and for a statement stopped by an interrupt.
constexpr int sqliteInterrupt = 9;

bool isDiskFull(const std::exception& error) {
    if (const auto* sqlite = dynamic_cast<const SQLiteError*>(&error))
        return (sqlite->code & 0xff) == sqliteFull;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_condition condition = system->code().default_error_condition();
        return condition.category() == std::generic_category() &&
               (condition.value() == ENOSPC || condition.value() == EDQUOT);
    }
    return false;
}

} // namespace

HistoryWorker::HistoryWorker(std::unique_ptr<HistoryStore> store, QObject* parent,
                             FreeSpace freeSpace)
    : QObject(parent), store_(std::move(store)), blobs_(store_->blobs()),
      freeSpace_(std::move(freeSpace)) {
    if (!freeSpace_) {
        freeSpace_ = [root = blobs_->root()]() -> std::optional<std::int64_t> {
            struct statvfs info {};
            if (::statvfs(root.c_str(), &info) != 0)
                return std::nullopt;
            return static_cast<std::int64_t>(info.f_bavail) *
                   static_cast<std::int64_t>(info.f_frsize);
        };
    }
    // An older history may lack the search's derived index: it is made here, between tasks,
    // rather than while opening on the GUI thread.
    indexBuild_ = store_->searchIndexPending();
    database_ = store_->db();
    thread_ = std::thread([this] { loop(); });
}

HistoryWorker::~HistoryWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (indexStepRunning_)
            database_->interrupt(); // made again on the next start
    }
    wake_.notify_one();
    thread_.join();
    // The connection is closed here, on the GUI thread, after the worker's last use of it.
    store_.reset();
}

void HistoryWorker::enqueue(Job job) {
    ++pending_;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // A step of the index making (a minute at most on a huge history) gives way to the task
        // and is made again afterwards.
        if (indexStepRunning_)
            database_->interrupt();
    }
    wake_.notify_one();
}

void HistoryWorker::loop() {
    pthread_setname_np(pthread_self(), "hm-history");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || indexBuild_; });
            if (jobs_.empty() && stopping_)
                return; // stopping, with everything done; an unfinished index is made next time
            if (jobs_.empty()) {
                lock.unlock();
                buildIndexStep();
                continue;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // One failing task must cost only itself: a capture that runs out of memory or a store
        // error must not end the application or stop the history.
        try {
            job.work(*store_);
        } catch (const std::exception& error) {
            report(job.failure, &error);
        } catch (...) {
            report(job.failure, nullptr);
        }
        // The task's captures (a payload of hundreds of megabytes, say) are freed here rather
        // than on the GUI thread.
        job.work = nullptr;
        QMetaObject::invokeMethod(
            this, [this, then = std::move(job.then)] { finished(then); }, Qt::QueuedConnection);
    }
}

void HistoryWorker::buildIndexStep() {
    using Clock = std::chrono::steady_clock;
    if (!indexBuildStart_) {
        indexBuildStart_ = Clock::now();
        qCInfo(lcApp, "search index: making it for this history; searches read every entry "
                      "until it is ready");
    }
    bool done = false;
    bool interrupted = false;
    {
        std::lock_guard lock(mutex_);
        indexStepRunning_ = true;
    }
    try {
        const auto progress = store_->buildSearchIndexStep();
        done = progress.done;
        if (!done && progress.rowsTotal > 0) {
            const auto tenths = progress.rowsDone * 10 / progress.rowsTotal;
            if (tenths > indexBuildTenths_) {
                indexBuildTenths_ = tenths;
                qCInfo(lcApp, "search index: %lld of %lld entries",
                       static_cast<long long>(progress.rowsDone),
                       static_cast<long long>(progress.rowsTotal));
            }
        }
        if (done) {
            const std::chrono::duration<double> took = Clock::now() - *indexBuildStart_;
            qCInfo(lcApp, "search index: ready after %.1f s", took.count());
        }
    } catch (const SQLiteError& error) {
        interrupted = (error.code & 0xff) == sqliteInterrupt;
        if (!interrupted) {
            // Searches keep reading every entry; the next start tries again.
            report("search index", &error);
            done = true;
        }
    } catch (const std::exception& error) {
        report("search index", &error);
        done = true;
    }
    std::lock_guard lock(mutex_);
    indexStepRunning_ = false;
    if (done)
        indexBuild_ = false;
}

void HistoryWorker::report(const std::string& failure, const std::exception* error) {
    if (error && isDiskFull(*error)) {
        // Every copy, and every trim after it, fails the same way until space is freed: once
        // is enough to tell the user, and the log must not fill what is left of the disk.
        if (!diskFull_) {
            qCCritical(lcApp,
                       "%s: %s (the disk holding the history is full; copies are not recorded "
                       "until space is freed)",
                       failure.c_str(), error->what());
            diskFull_ = true;
            freeWhenFull_ = freeSpace_().value_or(0);
        }
        return;
    }
    qCCritical(lcApp, "%s: %s", failure.c_str(), error ? error->what() : "unknown error");
}

void HistoryWorker::finished(const std::function<void()>& then) {
    --pending_;
    if (then)
        then();
}

// --- Blob files of captures on their way -----------------------------------------------------

std::optional<StoredCopy> HistoryWorker::makeCopy(const std::vector<std::filesystem::path>& files,
                                                  const FileCopyPolicy& policy) {
    std::lock_guard lock(copiesMutex_);
    auto copy = FileCopies::make(files, policy, *blobs_);
    if (copy)
        copiesOnTheirWay_.insert(copy->relativePath);
    return copy;
}

HistoryStore::InsertResult HistoryWorker::insertCapture(HistoryStore& store,
                                                        const ClipPayload& payload,
                                                        const std::optional<std::string>& source,
                                                        std::int64_t now) {
    struct Landed {
        HistoryWorker& worker;
        const std::optional<StoredCopy>& copy;
        ~Landed() {
            if (!copy)
                return;
            std::lock_guard lock(worker.copiesMutex_);
            worker.copiesOnTheirWay_.erase(copy->relativePath);
        }
    } landed{*this, payload.copy};
    HistoryStore::InsertResult result = store.insertOrTouch(payload, source, now);
    if (diskFull_) {
        // A small copy may fit on a disk that stays full: only freed space ends the silence.
        const auto free = freeSpace_();
        if (!free || *free >= freeWhenFull_ + roomAgainBytes) {
            diskFull_ = false;
            qCInfo(lcApp, "capture: the history has room again; copies are recorded");
        }
    }
    // Committed by now. Only the id: the log never holds what was copied.
    qCInfo(lcApp, "captured entry %lld (%s)", static_cast<long long>(result.item.id),
           result.isNew ? "new" : "existing");
    return result;
}

void HistoryWorker::clear(HistoryStore& store, HistoryStore::PinnedEntries pinned) {
    std::lock_guard lock(copiesMutex_);
    store.clear(copiesOnTheirWay_, pinned);
}

std::int64_t HistoryWorker::sweepOrphans(HistoryStore& store) {
    std::lock_guard lock(copiesMutex_);
    std::set<std::string> keeping = store.referencedBlobPaths();
    keeping.insert(copiesOnTheirWay_.begin(), copiesOnTheirWay_.end());
    return store.blobs()->sweepOrphans(keeping);
}

} // namespace hollowmere
