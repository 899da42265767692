#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace hollowmere {

class Database;

// Copies the write-ahead log back into the database on a thread and connection of its own.
// With synchronous=NORMAL a commit only appends to the log; the checkpoint is what waits for the
// disk, twice, and done by the committing connection it made one insert in a few dozen wait
// for a disk shared with other programs. A log that grows far past the mark while this thread
// cannot keep up is still copied back by the committing connection, so it stays bounded.
class LogCheckpointer {
  public:
    // Log pages after which a checkpoint starts (SQLite's own default).
    static constexpr int pagesPerCheckpoint = 1000;
    // Log pages after which the committing connection copies the log back itself.
    static constexpr int pagesBeforeInline = 16 * pagesPerCheckpoint;

    // Opens a second connection to the writer's file; throws SQLiteError when it cannot. Until
    // `attach`, nothing changes.
    explicit LogCheckpointer(const std::string& path);
    // Detaches, and stops the thread after the checkpoint it may be making.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

    // Takes over the checkpoints of `writer`, a connection in WAL mode on the same file, which
    // must outlive the attachment.
    void attach(sqlite3* writer);
    // Gives `writer` its own checkpoints back. Called by the destructor too.
    void detach() noexcept;

    // Waits for a checkpoint under way and keeps the next from starting while the lock is
    // held: SQLite refuses a second checkpoint outright, without a wait, while one runs, and
    // the one that empties the log after a removal must not be refused.
    std::unique_lock<std::mutex> hold();

    // Checkpoints of this thread that copied frames, and how many (tests, benchmarks).
    std::int64_t checkpoints() const;
    std::int64_t framesCopied() const;

  private:
    static int onCommit(void* self, sqlite3* db, const char* schema, int pages);
    void run();

    std::unique_ptr<Database> own_;
    sqlite3* writer_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    std::int64_t checkpoints_ = 0;
    std::int64_t framesCopied_ = 0;
    // Held while a checkpoint runs.
    std::mutex running_;
    std::thread thread_;
};

} // namespace hollowmere
