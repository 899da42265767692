#include "app/shell/HistoryWorker.hpp"

#include "app/shell/AppLog.hpp"
#include "core/store/FileCopies.hpp"

#include <pthread.h>

namespace hollowmere {

HistoryWorker::HistoryWorker(std::unique_ptr<HistoryStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)), blobs_(store_->blobs()) {
    thread_ = std::thread([this] { loop(); });
}

HistoryWorker::~HistoryWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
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
    }
    wake_.notify_one();
}

void HistoryWorker::loop() {
    pthread_setname_np(pthread_self(), "hm-history");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return; // stopping, with everything done
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // One failing task must cost only itself: a capture that runs out of memory or a store
        // error must not end the application or stop the history.
        try {
            job.work(*store_);
        } catch (const std::exception& error) {
            qCCritical(lcApp, "%s: %s", job.failure.c_str(), error.what());
        } catch (...) {
            qCCritical(lcApp, "%s: unknown error", job.failure.c_str());
        }
        // The task's captures (a payload of hundreds of megabytes, say) are freed here rather
        // than on the GUI thread.
        job.work = nullptr;
        QMetaObject::invokeMethod(
            this, [this, then = std::move(job.then)] { finished(then); }, Qt::QueuedConnection);
    }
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
    return store.insertOrTouch(payload, source, now);
}

void HistoryWorker::clear(HistoryStore& store) {
    std::lock_guard lock(copiesMutex_);
    store.clear(copiesOnTheirWay_);
}

std::int64_t HistoryWorker::sweepOrphans(HistoryStore& store) {
    std::lock_guard lock(copiesMutex_);
    std::set<std::string> keeping = store.referencedBlobPaths();
    keeping.insert(copiesOnTheirWay_.begin(), copiesOnTheirWay_.end());
    return store.blobs()->sweepOrphans(keeping);
}

} // namespace hollowmere
