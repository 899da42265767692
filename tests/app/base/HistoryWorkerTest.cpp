/*
 * Tests the worker that runs HistoryStore tasks on its own thread and delivers each task's result
 * to an answer on the GUI thread. The fixture builds a worker over a store in a temporary
 * directory plus a log capture, and each test queues tasks with run(label, context, task, answer)
 * or run(label, task), then blocks in waitIdle until pending() reaches zero. The label prefixes
 * any failure the worker logs. The cases cover order, thread use, failure logging, the full-disk
 * message latch, lock waits, draining at destruction, in-flight file copies and a deferred
 * search-index build.
 */
#include "app/base/HistoryWorker.hpp"

#include "core/search/FullTextCandidates.hpp"
#include "core/search/SearchEngine.hpp"
#include "core/store/SQLiteError.hpp"
#include "support/TestSupport.hpp"
#include "tests/app/support/AppLog.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

class HistoryWorkerTest : public ::testing::Test {
  protected:
    // Spins the event loop for up to 10 s while polling pending(); the tests read their answers
    // right after it returns, so a task counts as pending until its answer has run.
    void waitIdle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return worker->pending() == 0; }, 10'000));
    }

    // Declared before the worker so the directory exists while the store opens in dir / "data" and
    // is removed only after the worker is gone.
    test::TempDir dir;
    // Held by pointer so a test can destroy it early, to force the queue to drain, or replace it
    // with one built with other arguments.
    std::unique_ptr<HistoryWorker> worker =
        std::make_unique<HistoryWorker>(std::make_unique<HistoryStore>(dir / "data"));
    // What the tasks log: made after the worker and gone before it, so only they are heard.
    test::AppLog log{test::AppLog::Kept::every};
};

TEST_F(HistoryWorkerTest, TasksRunInOrderOffTheGuiThreadAndAnswerOnIt) {
    // The answers run on the GUI thread, so this plain vector needs no lock; ranOnGuiThread is
    // written by the worker thread and so is atomic.
    std::vector<std::string> answered;
    std::atomic<bool> ranOnGuiThread = false;
    for (const char* text : {"one", "two", "three"}) {
        // The answer takes an optional because a failed task yields nullopt; "(failed)" would show
        // up in the list if any insert threw.
        worker->run(
            "capture failed", nullptr,
            [&, text](HistoryStore& store) {
                ranOnGuiThread = ranOnGuiThread || QThread::currentThread() == qApp->thread();
                return store
                    .insertOrTouch(ClipPayload::fromText(text), std::nullopt,
                                   HistoryStore::nowMillis())
                    .item.preview;
            },
            [&](std::optional<std::string> preview) {
                EXPECT_EQ(QThread::currentThread(), qApp->thread());
                answered.push_back(preview.value_or("(failed)"));
            });
    }
    // All three are still counted right after queuing, so run never executes or answers a task
    // before returning.
    EXPECT_EQ(worker->pending(), 3);
    waitIdle();
    EXPECT_FALSE(ranOnGuiThread);
    EXPECT_EQ(answered, (std::vector<std::string>{"one", "two", "three"}));
    // A second store on the same directory sees the committed rows; page(nullopt, 1) gives the
    // newest entry, which is "three" only if the tasks ran in queue order.
    HistoryStore stored(dir / "data");
    EXPECT_EQ(stored.page(std::nullopt, 1).front().preview, "three");
}

TEST_F(HistoryWorkerTest, AFailingTaskIsLoggedAndTheThreadGoesOn) {
    // Each fault throws a different kind of value, to show how each is turned into a log line: the
    // label, a colon, then the exception's text, the SQLite code and message, or "unknown error"
    // for a non-exception type.
    struct Case {
        const char* failure;
        std::function<void()> fault;
        const char* logged;
    };
    const Case cases[] = {
        {"capture failed", [] { throw std::bad_alloc(); }, "capture failed: std::bad_alloc"},
        {"trim", [] { throw SQLiteError(5, "database is locked"); },
         "trim: SQLite error 5: database is locked"},
        {"maintenance", [] { throw 42; }, "maintenance: unknown error"},
    };
    std::vector<bool> outcomes;
    for (const Case& c : cases) {
        // These tasks return nothing, so their answer gets a bool, which is false when the task
        // threw.
        worker->run(
            c.failure, nullptr, [fault = c.fault](HistoryStore&) { fault(); },
            [&](bool ok) { outcomes.push_back(ok); });
    }
    std::optional<std::int64_t> next;
    // Queued after the three failures: if a throw had stopped the worker thread, this answer would
    // never arrive and waitIdle would fail.
    worker->run(
        "capture failed", nullptr,
        [](HistoryStore& store) {
            return store
                .insertOrTouch(ClipPayload::fromText("after"), std::nullopt,
                               HistoryStore::nowMillis())
                .item.id;
        },
        [&](std::optional<std::int64_t> id) { next = id.value_or(-1); });
    waitIdle();
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{cases[0].logged, cases[1].logged, cases[2].logged}));
    ASSERT_TRUE(next);
    EXPECT_GT(*next, 0) << "the task after the failures ran";
}

TEST_F(HistoryWorkerTest, ACommittedCaptureIsLoggedByItsIdAlone) {
    // Uses the run overload without an answer; insertCapture does the logging, so only its lines
    // appear.
    const auto capture = [this](const char* text) {
        worker->run("capture failed", [this, text](HistoryStore& store) {
            worker->insertCapture(store, ClipPayload::fromText(text), std::nullopt,
                                  HistoryStore::nowMillis());
        });
    };
    capture("correct horse battery staple");
    capture("second");
    // Same text as the first capture, so it touches entry 1 instead of adding one, and the line
    // reads "(existing)" with the id and no text.
    capture("correct horse battery staple");
    waitIdle();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"captured entry 1 (new)", "captured entry 2 (new)",
                                        "captured entry 1 (existing)"}));
}

TEST_F(HistoryWorkerTest, AFullDiskIsLoggedOnceUntilSpaceIsFreedAndACaptureStored) {
    // The free-space callback reads this on the worker thread while the test changes it, hence
    // atomic.
    std::atomic<std::int64_t> free = 4096;
    // The fixture's worker is destroyed first so that only one worker holds the store in dir /
    // "data" at a time.
    worker.reset();
    worker = std::make_unique<HistoryWorker>(std::make_unique<HistoryStore>(dir / "data"), nullptr,
                                             [&free] { return std::optional(free.load()); });
    const auto fail = [this](const char* failure, std::function<void()> fault) {
        worker->run(failure, [fault = std::move(fault)](HistoryStore&) { fault(); });
    };
    const auto capture = [this](const char* text) {
        worker->run("capture failed", [this, text](HistoryStore& store) {
            worker->insertCapture(store, ClipPayload::fromText(text), std::nullopt,
                                  HistoryStore::nowMillis());
        });
    };
    const auto sqliteFull = [] { throw SQLiteError(13, "database or disk is full"); };
    const auto noSpace = [] {
        throw fs::filesystem_error("cannot write", "blobs/ab/x.png",
                                   std::make_error_code(std::errc::no_space_on_device));
    };
    // Trace of the expected log: the first full-disk error is logged with the full-disk note, the
    // later trim and no-space failures are silent, the locked error is logged normally since it is
    // not about space, the capture logs its id with no room message while free stays at 4096, and
    // the next full error is silent again.
    fail("capture failed", sqliteFull);
    fail("trim", sqliteFull);
    fail("capture failed", noSpace);
    fail("capture failed", [] { throw SQLiteError(5, "database is locked"); });
    capture("small enough to fit"); // the disk stays full
    fail("capture failed", sqliteFull);
    // Waiting here makes every task so far run while free is still 4096, before the next line
    // raises it.
    waitIdle();
    free = 4096 + HistoryWorker::roomAgainBytes; // space was freed
    // With free now grown by roomAgainBytes, the stored capture first logs that there is room
    // again, which resets the latch, so the following no-space error is logged with the note once
    // more.
    capture("after space was freed");
    fail("capture failed", noSpace);
    waitIdle();

    const std::string full = " (the disk holding the history is full; copies are not recorded "
                             "until space is freed)";
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "capture failed: SQLite error 13: database or disk is full" + full,
            "capture failed: SQLite error 5: database is locked", "captured entry 1 (new)",
            "capture: the history has room again; copies are recorded", "captured entry 2 (new)",
            "capture failed: filesystem error: cannot write: No space left on device "
            "[blobs/ab/x.png]" +
                full}));
}

TEST_F(HistoryWorkerTest, TheGuiThreadTurnsWhileAWriteWaitsForAnotherConnection) {
    // A second connection takes the write lock with BEGIN IMMEDIATE and keeps it until COMMIT, so
    // the task's write must wait.
    Database blocker((dir / "data" / "history.sqlite").string());
    blocker.exec("BEGIN IMMEDIATE");
    std::atomic<bool> started = false;
    std::optional<bool> touched;
    worker->run(
        "touch", nullptr,
        [&](HistoryStore& store) {
            started = true;
            store.touch(1, HistoryStore::nowMillis()); // waits for the blocker's lock
        },
        [&](bool ok) { touched = ok; });
    // The timer below is only meaningful once the task is known to be running and stuck on the
    // lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 10'000));

    bool turned = false;
    // A zero-delay timer runs only if the GUI event loop is turning, which it must do while the
    // worker thread is blocked.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10'000));
    EXPECT_FALSE(touched) << "the write was still waiting when the GUI thread turned";

    blocker.exec("COMMIT");
    ASSERT_TRUE(QTest::qWaitFor([&] { return touched.has_value(); }, 10'000));
    // True means the wait ended in a successful write after COMMIT, not in a busy error.
    EXPECT_TRUE(*touched) << "the write went through once the lock was free";
}

TEST_F(HistoryWorkerTest, QueuedWorkIsDoneAtQuitButAnswersToGoneObjectsAreDropped) {
    auto context = std::make_unique<QObject>();
    bool answered = false;
    worker->run(
        "capture failed", context.get(),
        [](HistoryStore& store) {
            store.insertOrTouch(ClipPayload::fromText("late"), std::nullopt,
                                HistoryStore::nowMillis());
        },
        [&](bool) { answered = true; });
    context.reset();
    // The task itself still ran: it is one of the 21 rows counted at the end, while its answer was
    // dropped.
    waitIdle();
    EXPECT_FALSE(answered);

    // Twenty more tasks queued and the worker destroyed at once, without waiting, so its
    // destructor has to run them.
    for (int i = 0; i < 20; ++i) {
        worker->run("capture failed", [i](HistoryStore& store) {
            store.insertOrTouch(ClipPayload::fromText("at quit " + std::to_string(i)), std::nullopt,
                                HistoryStore::nowMillis());
        });
    }
    worker.reset();
    // One "late" entry plus twenty "at quit" entries, all stored.
    EXPECT_EQ(HistoryStore(dir / "data").count(), 21);
}

TEST_F(HistoryWorkerTest, CopiesOnTheirWaySurviveClearingAndSweepingUntilStored) {
    const fs::path file = dir / "notes.txt";
    test::writeFile(file, "notes");
    // The copy goes into the worker's blob storage under a 1,000,000-byte limit but belongs to no
    // entry yet, which is the window this test checks.
    const auto copy = worker->makeCopy({file}, FileCopyPolicy{1'000'000});
    ASSERT_TRUE(copy);
    const fs::path copied = worker->blobs().url(copy->relativePath);
    // A blob file with no entry and no pending copy, which clearing or sweeping should remove.
    test::writeFile(dir / "data" / "blobs" / "ab" / "orphan.png", "x");

    std::optional<std::int64_t> swept;
    worker->run("clear history", [this](HistoryStore& store) { worker->clear(store); });
    worker->run(
        "maintenance", nullptr, [this](HistoryStore& store) { return worker->sweepOrphans(store); },
        [&](std::optional<std::int64_t> removed) { swept = removed; });
    waitIdle();
    // The in-flight copy survives both the clear and the sweep; its file lies under "0" inside the
    // copy's directory.
    EXPECT_TRUE(fs::exists(copied / "0" / "notes.txt"));
    EXPECT_FALSE(fs::exists(dir / "data" / "blobs" / "ab" / "orphan.png"));
    EXPECT_EQ(swept, 0) << "the clearing took the orphan already";

    // Once stored, the copy is the entry's, and goes with it.
    worker->run("capture failed", [this, copy, file](HistoryStore& store) {
        // Storing the copy as a files entry hands it over to that entry: the sweep then finds
        // nothing to remove, and clearing removes the entry together with its copy.
        worker->insertCapture(store, ClipPayload::files({file}, std::nullopt, copy), std::nullopt,
                              HistoryStore::nowMillis());
        EXPECT_EQ(worker->sweepOrphans(store), 0);
        worker->clear(store);
    });
    waitIdle();
    EXPECT_FALSE(fs::exists(copied));
}

// An older history without the search index opens without making it; the worker makes it
// between tasks, a capture made meanwhile is stored, and searches answer the same before and
// after (reading every entry until the index is there).
TEST(HistoryWorkerIndexTest, MakesAMissingSearchIndexOnItsOwnThread) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    // Entries are inserted with timestamps 1 to 40, so building the list by inserting at the front
    // gives newest first; every fourth is a zebra, ten in all.
    std::vector<std::int64_t> zebras; // newest first
    {
        HistoryStore store(data);
        for (int k = 1; k <= 40; ++k) {
            const std::string text = (k % 4 == 0 ? "zebra " : "horse ") + std::to_string(k);
            const auto id = store.insertOrTouch(ClipPayload::fromText(text), std::nullopt, k).item.id;
            if (k % 4 == 0)
                zebras.insert(zebras.begin(), id);
        }
        // Removes the search index and its bookkeeping table and triggers, so the file looks like
        // a history from before the index.
        store.db()->exec("DROP INDEX items_fuzzy; DROP TRIGGER items_unindexed_ai; "
                         "DROP TRIGGER items_unindexed_ad; DROP TABLE items_unindexed;");
    }
    // Opening with SearchIndexes::later must leave the missing index to be built afterwards
    // instead of building it here.
    auto store = std::make_unique<HistoryStore>(data, HistoryStore::SearchIndexes::later);
    ASSERT_TRUE(store->searchIndexPending()) << "opening must leave the index for later";
    // Three rows at a time over 40 rows keeps the build from being one short step, so the capture
    // queued below can come while it is underway.
    store->setIndexBuildRows(3);

    // A separate connection for the search engine, so searches see only what the worker has
    // committed.
    auto reader = std::make_shared<Database>((data / "history.sqlite").string(), true);
    SearchEngine engine(reader);
    engine.setDirectScanRows(1); // past the newest row, the index narrows once it is there
    // Returns the ids of the "zebra" matches in the order the engine gives them.
    const auto found = [&] {
        std::vector<std::int64_t> ids;
        const auto page = engine.search("zebra", SearchMode::words, 100);
        for (const auto& item : page.value().items)
            ids.push_back(item.id);
        return ids;
    };
    // With no index the search has to read every entry, and must still find all ten zebras newest
    // first.
    ASSERT_FALSE(FullTextCandidates::available(*reader));
    EXPECT_EQ(found(), zebras);

    // Made before the worker and destroyed after it, so it hears the build's completion line.
    test::AppLog log{test::AppLog::Kept::every};
    {
        HistoryWorker worker(std::move(store));
        std::optional<std::int64_t> captured;
        worker.run(
            "capture failed", nullptr,
            [](HistoryStore& s) {
                return s.insertOrTouch(ClipPayload::fromText("a new zebra"), std::nullopt, 100)
                    .item.id;
            },
            [&](std::optional<std::int64_t> id) { captured = id; });
        // Both must hold: the capture was answered and the index is visible through the other
        // connection; up to 20 s for the build.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return captured && FullTextCandidates::available(*reader); }, 20'000));
        // The new zebra has timestamp 100, newer than all the others, so it goes at the front.
        zebras.insert(zebras.begin(), *captured);
        EXPECT_EQ(found(), zebras);
    }
    // Read after the worker's scope ends, so every line it logged is in.
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("search index: ready after ");
    })) << testing::PrintToString(lines);
    // Reopening with later finds nothing to build, so the index the worker made was stored in the
    // file.
    EXPECT_FALSE(HistoryStore(data, HistoryStore::SearchIndexes::later).searchIndexPending());
}

} // namespace
} // namespace hollowmere
