// hollowmere-cli killed (SIGKILL) at a random moment of `add --files --keep-copy`, `trim` and
// `clear`. After every kill the history must be whole: the database passes its integrity check,
// no row names a missing blob, a sweep leaves no orphaned blob behind, the size total matches
// the rows, and every add that had finished is there.
//
// HOLLOWMERE_CRASH_KILLS sets the kills per command (a few by default; `make soak` runs many),
// HOLLOWMERE_CRASH_SEED the random seed.
#include "cli/CliRunner.hpp"
#include "core/store/Database.hpp"
#include "core/store/FileCopies.hpp"
#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int envNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    // An unset or empty variable gives the fallback; a non-numeric value such as "abc" gives 0
    // through atoi.
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// One run of the program, killed after `killAfter` unless it has ended by then.
struct Run {
    // A run killed by any other signal has killed false and keeps status -1, and runAndKill fails
    // the test for it.
    bool killed = false; // false: it ended on its own, with `status`
    int status = -1;
    // Measured from just before the spawn to the reap, so unkilled runs give the calibration time.
    Clock::duration took{};
};

Run runAndKill(const std::vector<std::string>& args, std::optional<Clock::duration> killAfter) {
    std::vector<char*> argv;
    std::string program = HOLLOWMERE_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input comes from /dev/null and output is discarded, while stderr stays with the test so
    // errors still show.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    // A failed spawn answers a default Run whose status -1 fails any ASSERT_EQ(status, 0) of the
    // caller.
    if (spawned != 0) {
        return {};
    }

    Run run;
    int wstatus = 0;
    if (killAfter) {
        // Poll so that a run that ends before its moment is seen as finished, not killed.
        const auto deadline = start + *killAfter;
        for (;;) {
            const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) {
                break;
            }
            // The deadline is checked only between polls, so a kill may land up to a poll interval
            // past its moment.
            if (Clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &wstatus, 0);
                break;
            }
            // 200 microseconds keeps the kill moment fine-grained without spinning.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    } else {
        ::waitpid(pid, &wstatus, 0);
    }
    run.took = Clock::now() - start;
    if (WIFSIGNALED(wstatus)) {
        run.killed = WTERMSIG(wstatus) == SIGKILL;
        EXPECT_TRUE(run.killed) << "died of signal " << WTERMSIG(wstatus);
    } else {
        run.status = WEXITSTATUS(wstatus);
    }
    return run;
}

class CrashConsistencyTest : public ::testing::Test {
  protected:
    static constexpr int images = 60;
    static constexpr int fileEntries = 6;
    static constexpr int textEntries = 40;

    // One history for every test of the suite, copied fresh before each run.
    static inline std::unique_ptr<test::TempDir> shared;
    static fs::path templateData() { return shared->path() / "template"; }
    static fs::path sources() { return shared->path() / "sources"; }

    static void SetUpTestSuite() {
        shared = std::make_unique<test::TempDir>();
        // Many small files make a kept copy take a while; the kill lands in the middle of it.
        for (int i = 0; i < 150; ++i) {
            test::writeFile(sources() / "folder" / ("part" + std::to_string(i) + ".txt"),
                            std::string(4000, static_cast<char>('a' + i % 26)));
        }
        HistoryStore store(templateData());
        const auto now = HistoryStore::nowMillis();
        for (int i = 0; i < images; ++i) {
            // Width 24 + i % 40 and height 16 + i / 40 give all 60 images different sizes, e.g. i
            // = 45 gives 29 by 17.
            const std::string bytes = test::blackImage(24 + i % 40, 16 + i / 40);
            store.insertOrTouch(ClipPayload(ClipKind::image, std::nullopt, std::nullopt,
                                            std::nullopt, Bytes(bytes.begin(), bytes.end()),
                                            std::nullopt, std::nullopt, std::nullopt),
                                std::nullopt, now + i);
        }
        for (int i = 0; i < fileEntries; ++i) {
            const fs::path item = sources() / ("item" + std::to_string(i) + ".txt");
            test::writeFile(item, std::string(2000, 'x'));
            const std::vector<fs::path> urls{sources() / "folder", item};
            const auto copy = FileCopies::make(urls, FileCopyPolicy{100'000'000}, *store.blobs());
            // ASSERT in SetUpTestSuite stops the setup; later entries are then missing from the
            // template.
            ASSERT_TRUE(copy);
            store.insertOrTouch(ClipPayload::files(urls, std::nullopt, copy), std::nullopt,
                                now + images + i);
        }
        for (int i = 0; i < textEntries; ++i) {
            store.insertOrTouch(ClipPayload::fromText("text entry " + std::to_string(i)),
                                std::nullopt, now + images + fileEntries + i);
        }
    }
    static void TearDownTestSuite() { shared.reset(); }

    test::TempDir temp;
    fs::path data = temp / "data";
    // The defaults are 4 kills per command and a fixed seed, so the kill moments repeat from run
    // to run for the same calibration.
    int kills = envNumber("HOLLOWMERE_CRASH_KILLS", 4);
    std::mt19937 random{static_cast<unsigned>(envNumber("HOLLOWMERE_CRASH_SEED", 20240615))};

    void freshData() {
        fs::remove_all(data);
        // Each run gets its own copy of the template, so a killed run never spoils the next test's
        // start.
        fs::copy(templateData(), data,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    std::vector<std::string> cli(std::vector<std::string> args) const {
        // For example, cli({"clear", "--yes"}) gives {"--data", <data>, "clear", "--yes"}.
        args.insert(args.begin(), {"--data", data.string()});
        return args;
    }

    // A moment from the program's start to well past its usual end, so that kills fall all
    // through the run, its last steps after the commit too, on a machine whose load varies.
    Clock::duration killMoment(Clock::duration usual) {
        std::uniform_int_distribution<long long> pick(
            0, std::chrono::duration_cast<std::chrono::microseconds>(usual).count() * 3 / 2);
        return std::chrono::microseconds(pick(random));
    }

    std::int64_t count() {
        Database db((data / "history.sqlite").string());
        // -1 stands for a query that gave no number.
        return db.scalarInt("SELECT COUNT(*) FROM items").value_or(-1);
    }

    // The checks every kill must pass; `context` names the kill in failures.
    void expectWhole(const std::string& context) {
        SCOPED_TRACE(context);
        const fs::path file = data / "history.sqlite";
        {
            Database db(file.string());
            auto check = db.prepare("PRAGMA integrity_check");
            check.bind({});
            ASSERT_TRUE(check.step());
            EXPECT_EQ(check.text(0).value_or(""), "ok");
            // coalesce makes an empty table sum to 0, so a cleared history still compares equal.
            EXPECT_EQ(db.scalarInt("SELECT value FROM meta WHERE key = 'total_bytes'"),
                      db.scalarInt("SELECT coalesce(sum(byte_size), 0) FROM items"));
            auto rows = db.prepare("SELECT id, kind, blob_path FROM items "
                                   "WHERE blob_path IS NOT NULL");
            rows.bind({});
            while (rows.step()) {
                // A row naming no path gives the blobs directory itself, which the regular-file
                // check then rejects.
                const fs::path blob = data / "blobs" / rows.text(2).value_or("");
                const bool present =
                    rows.int64(1) == 2 ? fs::is_directory(blob) : fs::is_regular_file(blob);
                EXPECT_TRUE(present) << "entry " << rows.int64(0) << " names missing " << blob;
            }
        }
        // The next start's maintenance sweep leaves exactly what the rows name.
        HistoryStore store(data);
        const auto keeping = store.referencedBlobPaths();
        store.blobs()->sweepOrphans(keeping);
        const fs::path root = store.blobs()->root();
        for (auto it = fs::recursive_directory_iterator(root);
             it != fs::recursive_directory_iterator(); ++it) {
            const auto relative = it->path().lexically_relative(root);
            if (*relative.begin() == "files") {
                // A kept copy is judged as a whole by its directory one level under "files"; its
                // contents are skipped, since the rows name only that directory.
                if (it.depth() == 1) {
                    EXPECT_TRUE(keeping.contains(relative.generic_string()))
                        << "orphaned copy " << relative;
                    it.disable_recursion_pending();
                }
                // Also skips the "files" directory itself at depth 0.
                continue;
            }
            // Outside "files", every regular file must be referenced, at any depth.
            if (it->is_regular_file()) {
                EXPECT_TRUE(keeping.contains(relative.generic_string()))
                    << "orphaned file " << relative;
            }
        }
    }

    // `outcomes`: how the history was found after the killed runs, by what it held.
    void report(const std::string& command, int killed, int finished,
                const std::map<std::string, int>& outcomes) {
        std::cout << "[ crash    ] " << command << ": " << killed + finished << " runs, " << killed
                  << " killed before they ended, " << finished << " ended before the kill";
        for (const auto& [outcome, times] : outcomes) {
            std::cout << "; " << times << " killed runs left " << outcome;
        }
        std::cout << '\n';
        // Records the killed count as a property in the test's XML output, under a name such as
        // "trim_killed".
        RecordProperty(command + "_killed", killed);
    }
};

TEST_F(CrashConsistencyTest, AddWithKeptCopiesKeepsEveryFinishedAdd) {
    // Unlike trim and clear, the add runs share one history, so each kill is checked against every
    // add that finished before it.
    freshData();
    // How long an uninterrupted add of the same size takes: the longer of two.
    Clock::duration usual = Clock::duration::zero();
    // These two calibration adds also stay in the history and count among the earlier entries.
    for (const char* item : {"item0.txt", "item1.txt"}) {
        const auto full = runAndKill(cli({"add", "--files", (sources() / "folder").string(),
                                          (sources() / item).string(), "--keep-copy"}),
                                     std::nullopt);
        ASSERT_EQ(full.status, 0);
        // The longer of the two is used, so kill moments reach past a slower run too.
        usual = std::max(usual, full.took);
    }

    std::vector<std::string> finished;
    std::map<std::string, int> outcomes;
    int landed = 0;
    int done = 0;
    for (int k = 0; k < kills; ++k) {
        const fs::path extra = sources() / ("extra" + std::to_string(k) + ".txt");
        // A new file per kill gives each add its own text, so its entry can be told apart.
        test::writeFile(extra, "extra " + std::to_string(k));
        const std::vector<fs::path> urls{sources() / "folder", extra};
        const auto run =
            runAndKill(cli({"add", "--files", urls[0].string(), urls[1].string(), "--keep-copy"}),
                       killMoment(usual));
        // The text the files entry would store, built without a copy, is what the row's text
        // column is looked up by.
        const std::string text = ClipPayload::files(urls, std::nullopt, std::nullopt).text.value();
        if (!run.killed) {
            ASSERT_EQ(run.status, 0);
            ++done;
            finished.push_back(text);
        }
        expectWhole("add, kill " + std::to_string(k));
        Database db((data / "history.sqlite").string());
        const auto present = [&](const std::string& entry) {
            auto statement = db.prepare("SELECT count(*) FROM items WHERE kind = 2 AND text = ?");
            statement.bind({SQLValue::text(entry)});
            EXPECT_TRUE(statement.step());
            return statement.int64(0);
        };
        for (const auto& entry : finished) {
            // A finished add must appear exactly once, whatever was killed later.
            EXPECT_EQ(present(entry), 1) << "a finished add is gone: " << entry;
        }
        if (run.killed) {
            ++landed;
            // A killed add may have committed or not; either is allowed and only tallied.
            ++outcomes[present(text) == 1 ? "the new entry" : "no new entry"];
        }
    }
    report("add --files --keep-copy", landed, done, outcomes);
}

TEST_F(CrashConsistencyTest, TrimIsAllOrNothing) {
    freshData();
    // The template's entry count, taken before the calibration trim changes the data.
    const auto before = count();
    // A limit of one byte forces trim to drop entries; the following assert checks that it did.
    const auto calibration = runAndKill(cli({"trim", "--max-bytes", "1"}), std::nullopt);
    ASSERT_EQ(calibration.status, 0);
    const auto after = count();
    ASSERT_LT(after, before);

    std::map<std::string, int> outcomes;
    int landed = 0;
    int done = 0;
    for (int k = 0; k < kills; ++k) {
        // Each kill starts from the untrimmed template, so only before and after are possible
        // counts.
        freshData();
        const auto run =
            runAndKill(cli({"trim", "--max-bytes", "1"}), killMoment(calibration.took));
        (run.killed ? landed : done) += 1;
        expectWhole("trim, kill " + std::to_string(k));
        const auto left = count();
        // Any count in between would mean a partial trim was committed.
        EXPECT_TRUE(left == before || left == after) << left << " entries left";
        if (run.killed) {
            ++outcomes[left == before ? "every entry" : "the trimmed history"];
        }
    }
    report("trim", landed, done, outcomes);
}

TEST_F(CrashConsistencyTest, ClearIsAllOrNothing) {
    freshData();
    const auto before = count();
    const auto calibration = runAndKill(cli({"clear", "--yes"}), std::nullopt);
    ASSERT_EQ(calibration.status, 0);
    // The calibration run confirms that clear empties the history before the kills are measured
    // against it.
    ASSERT_EQ(count(), 0);

    std::map<std::string, int> outcomes;
    int landed = 0;
    int done = 0;
    for (int k = 0; k < kills; ++k) {
        freshData();
        const auto run = runAndKill(cli({"clear", "--yes"}), killMoment(calibration.took));
        (run.killed ? landed : done) += 1;
        expectWhole("clear, kill " + std::to_string(k));
        const auto left = count();
        // Here the only allowed results are the full template or nothing.
        EXPECT_TRUE(left == before || left == 0) << left << " entries left";
        if (run.killed) {
            ++outcomes[left == before ? "every entry" : "an empty history"];
        }
    }
    report("clear", landed, done, outcomes);
}

} // namespace
} // namespace hollowmere
