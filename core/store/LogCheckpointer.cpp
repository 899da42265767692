#include "core/store/LogCheckpointer.hpp"

#include "core/store/Database.hpp"

#include <sqlite3.h>

namespace hollowmere {

LogCheckpointer::LogCheckpointer(const std::string& path)
    : own_(std::make_unique<Database>(path)) {
    // A connection learns that the file is in WAL mode on its first read; until then a
    // checkpoint through it does nothing.
    own_->scalarInt("SELECT count(*) FROM sqlite_master");
    // The thread's connection is used by that thread alone from here on.
    thread_ = std::thread([this] { run(); });
}

LogCheckpointer::~LogCheckpointer() {
    detach();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LogCheckpointer::attach(sqlite3* writer) {
    writer_ = writer;
    // Replaces the writer's automatic checkpoints, which are themselves this hook.
    sqlite3_wal_hook(writer, &LogCheckpointer::onCommit, this);
}

void LogCheckpointer::detach() noexcept {
    if (writer_ != nullptr) {
        sqlite3_wal_autocheckpoint(writer_, pagesPerCheckpoint);
        writer_ = nullptr;
    }
}

std::unique_lock<std::mutex> LogCheckpointer::hold() {
    return std::unique_lock(running_);
}

std::int64_t LogCheckpointer::checkpoints() const {
    const std::lock_guard lock(mutex_);
    return checkpoints_;
}

std::int64_t LogCheckpointer::framesCopied() const {
    const std::lock_guard lock(mutex_);
    return framesCopied_;
}

int LogCheckpointer::onCommit(void* self, sqlite3* db, const char* schema, int pages) {
    if (pages >= pagesBeforeInline) {
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= pagesPerCheckpoint) {
        auto* checkpointer = static_cast<LogCheckpointer*>(self);
        {
            const std::lock_guard lock(checkpointer->mutex_);
            checkpointer->due_ = true;
        }
        checkpointer->wake_.notify_one();
    }
    return SQLITE_OK;
}

void LogCheckpointer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return due_ || stopping_; });
        if (stopping_) {
            return;
        }
        due_ = false;
        lock.unlock();
        int copied = 0;
        {
            const std::lock_guard running(running_);
            // Passive: copies what no reader still needs and never waits for a lock, so
            // neither the writer nor a search waits for it. What it leaves is taken at the
            // next mark.
            int logged = 0;
            if (sqlite3_wal_checkpoint_v2(own_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          &logged, &copied) != SQLITE_OK) {
                copied = 0;
            }
        }
        lock.lock();
        if (copied > 0) {
            ++checkpoints_;
            framesCopied_ += copied;
        }
    }
}

} // namespace hollowmere
