// Hollowmere's searches next to the plain tools over the same texts, in one run: `grep -F`
// (one pass over all the text) and `fzf --filter` (fuzzy filtering of every line), with the
// ratios to the grep pass. Sizes are the arguments (default 10,000, 100,000 and 1,000,000
// entries); other arguments (the benchmark library's flags that `make bench` passes) are
// ignored. The history's texts are written once, one per line, beside the cached history.
#include "bench/HistoryGenerator.hpp"
#include "core/search/SearchEngine.hpp"
#include "core/store/Database.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// posix_spawnp takes the environment explicitly; passing this process's own lets grep, fzf and the
// CLI see the same PATH and variables.
extern char** environ;

using namespace hollowmere;
using namespace hollowmere::bench;
namespace fs = std::filesystem;

namespace {

// Both fields are -1 when a program could not be started, and main checks wallMs < 0 to report a
// missing fzf.
struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

// Seconds and microseconds to milliseconds, e.g. {2, 500000} gives 2000 + 500 = 2500.
double ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs a program with stdin from `input` (or /dev/null) and stdout to /dev/null; its wall and
// CPU time (user + system, children of it included).
Timing runProgram(const std::vector<std::string>& argv, const fs::path& input) {
    // The pointers point into the strings of argv, which must outlive the spawn; the list ends in
    // nullptr as posix_spawnp requires.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptors are opened in the child before the program runs; an empty input path gives
    // stdin from /dev/null, so grep, which names its file, reads nothing from stdin.
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the wall time includes starting the program.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp looks up args[0] on PATH; if the spawn fails, the actions are still destroyed
    // before returning.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return Timing{-1, -1};
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    return Timing{wall.count(), ms(usage.ru_utime) + ms(usage.ru_stime)};
}

// CPU time is the difference of this whole process's usage, so helper threads a search starts
// during the body are counted too.
Timing runHere(const std::function<void()>& body) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    ::getrusage(RUSAGE_SELF, &after);
    // User and system deltas are summed, e.g. 40 ms user plus 5 ms system gives 45.
    return Timing{wall.count(), ms(after.ru_utime) - ms(before.ru_utime) +
                                    ms(after.ru_stime) - ms(before.ru_stime)};
}

// The median by wall time of `runs` runs.
Timing median(int runs, const std::function<Timing()>& once) {
    // runs must be at least 1, or all[0] below reads an empty vector.
    std::vector<Timing> all;
    for (int k = 0; k < runs; ++k) {
        all.push_back(once());
    }
    // With 3 runs the middle one by wall time (index 1) is taken, and its CPU time comes with it
    // rather than the median CPU.
    std::sort(all.begin(), all.end(),
              [](const Timing& a, const Timing& b) { return a.wallMs < b.wallMs; });
    return all[all.size() / 2];
}

// The texts file sits beside the history directory, named after it plus ".texts", and is reused on
// later runs once it exists.
fs::path textsOf(const GeneratedHistory& history) {
    const fs::path file = history.directory.string() + ".texts";
    if (fs::exists(file)) {
        return file;
    }
    // Writing goes to a ".partial" file that is renamed only when complete, so an interrupted
    // write never leaves a file the exists check above would accept.
    const fs::path partial = file.string() + ".partial";
    {
        // This scope closes the stream and connection before the rename, so the renamed file is
        // complete.
        Database db((history.directory / "history.sqlite").string(), true);
        auto statement =
            db.prepare("SELECT text FROM items WHERE kind IN (0, 2) AND text IS NOT NULL");
        statement.bind({});
        std::ofstream out(partial, std::ios::binary);
        while (statement.step()) {
            std::string line(statement.textView(0));
            // Line breaks inside a text become spaces so each entry is exactly one line, which is
            // what grep -c counts and fzf filters.
            std::replace_if(
                line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
            out << line << '\n';
        }
    }
    fs::rename(partial, file);
    return file;
}

fs::path cliPath() {
    // HM_CLI takes precedence; otherwise the CLI is looked for at ../cli/hollowmere-cli relative
    // to this executable's directory.
    if (const char* configured = std::getenv("HM_CLI")) {
        return configured;
    }
    std::error_code ec;
    const auto here = fs::canonical("/proc/self/exe", ec).parent_path();
    const auto candidate = here.parent_path() / "cli" / "hollowmere-cli";
    // An empty path means no CLI, and main then skips the CLI rows.
    return fs::exists(candidate) ? candidate : fs::path();
}

// A field of /proc/self/status in kB (RssAnon, RssFile, VmHWM), or -1.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            // atol skips the spaces after the colon and stops at " kB", e.g. "RssAnon:   1234 kB"
            // gives 1234.
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return -1;
}

// The ratios to the grep pass, by wall time and by CPU time (steadier on a loaded machine).
void row(const char* what, const char* query, const Timing& t, const Timing& grep) {
    // A ratio is printed as 0 when the grep time is not positive, as when grep could not be
    // started.
    std::printf("  %-34s %-18s %10.1f %10.1f %8.2f %8.2f\n", what, query, t.wallMs, t.cpuMs,
                grep.wallMs > 0 ? t.wallMs / grep.wallMs : 0.0,
                grep.cpuMs > 0 ? t.cpuMs / grep.cpuMs : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::int64_t> sizes;
    for (int k = 1; k < argc; ++k) {
        // Arguments starting with '-' are the benchmark library's flags and are skipped; any other
        // is read as an entry count.
        if (argv[k][0] != '-') {
            sizes.push_back(std::atoll(argv[k]));
        }
    }
    if (sizes.empty()) {
        sizes = {10'000, 100'000, 1'000'000};
    }
    const auto cli = cliPath();
    // noHit is a string expected in no text, so the grep and scan rows read everything; noLiteral
    // is a regex with no literal.
    const char* fuzzyQuery = "poutr";
    const char* noHit = "qzxjw";
    const char* noLiteral = "^\\d{4}-\\d\\d$";
    std::printf("load average at start: ");
    if (FILE* load = std::fopen("/proc/loadavg", "r")) {
        char text[128] = {};
        if (std::fgets(text, sizeof text, load)) {
            std::printf("%s", text);
        }
        std::fclose(load);
    }

    for (const auto entries : sizes) {
        const auto history = cachedHistory(entries);
        const auto texts = textsOf(history);
        const auto file = history.directory / "history.sqlite";
        std::printf("\n%lld entries: history file %.1f MB, texts %.1f MB (one per line)\n",
                    static_cast<long long>(entries),
                    static_cast<double>(fs::file_size(file)) / 1e6,
                    static_cast<double>(fs::file_size(texts)) / 1e6);
        std::printf("  %-34s %-18s %10s %10s %8s %8s\n", "what", "query", "wall ms", "cpu ms",
                    "x grep", "(cpu)");
        const int runs = 3;
        // grep -F -c counts the lines holding a fixed string, with its output discarded; this pass
        // is the denominator of every ratio.
        const auto grep = median(runs, [&] {
            return runProgram({"grep", "-F", "-c", noHit, texts.string()}, {});
        });
        row("grep -F (one pass)", noHit, grep, grep);
        const auto grepFuzzy = median(runs, [&] {
            return runProgram({"grep", "-F", "-c", fuzzyQuery, texts.string()}, {});
        });
        row("grep -F", fuzzyQuery, grepFuzzy, grep);
        // fzf runs only once at a million entries or more.
        const auto fzf = median(entries >= 1'000'000 ? 1 : runs, [&] {
            return runProgram({"fzf", "--filter", fuzzyQuery}, texts);
        });
        if (fzf.wallMs < 0) {
            std::printf("  fzf not found: install it with scripts/install-deps\n");
        } else {
            row("fzf --filter", fuzzyQuery, fzf, grep);
        }

        // In process, on a fresh connection each time, as a search process would start. The
        // memory held while the connection is still open after each search is kept too.
        long anonKb = 0;
        long fileKb = 0;
        // Each timed run opens a fresh read-only connection and engine inside the body, so opening
        // them is part of the time; a search that returns no page aborts the whole run.
        const auto here = [&](const char* what, const char* query, SearchMode mode) {
            const auto t = median(runs, [&] {
                return runHere([&] {
                    auto db = std::make_shared<Database>(file.string(), true);
                    SearchEngine engine(db);
                    const auto page = engine.search(query, mode, 60);
                    if (!page) {
                        std::abort();
                    }
                    // Memory is sampled while the connection is still open, and the largest value
                    // over all runs and modes is kept.
                    anonKb = std::max(anonKb, statusKb("RssAnon"));
                    fileKb = std::max(fileKb, statusKb("RssFile"));
                });
            });
            row(what, query, t, grep);
        };
        here("fuzzy, first page", fuzzyQuery, SearchMode::fuzzy);
        here("words, no match", noHit, SearchMode::words);
        here("case-sensitive, no match", noHit, SearchMode::caseSensitive);
        here("regex, no match", noHit, SearchMode::regex);
        here("regex, no literal", noLiteral, SearchMode::regex);

        // The "after closing" values are read here, once every connection made by the lambda has
        // been destroyed.
        std::printf("  memory right after the searches above: anonymous %.1f MB, file-backed "
                    "%.1f MB (largest of all); after closing: anonymous %.1f MB, file-backed "
                    "%.1f MB\n",
                    static_cast<double>(anonKb) / 1024, static_cast<double>(fileKb) / 1024,
                    static_cast<double>(statusKb("RssAnon")) / 1024,
                    static_cast<double>(statusKb("RssFile")) / 1024);
        if (!cli.empty()) {
            // The CLI is timed as a separate process, so its time includes starting up and opening
            // the history.
            const auto viaCli = [&](const char* what, const char* query, const char* mode) {
                const auto t = median(runs, [&] {
                    return runProgram({cli.string(), "--data", history.directory.string(),
                                       "search", "--mode", mode, query},
                                      {});
                });
                row(what, query, t, grep);
            };
            viaCli("CLI fuzzy, first page", fuzzyQuery, "fuzzy");
            viaCli("CLI regex, no match", noHit, "regex");
        } else {
            std::printf("  (no hollowmere-cli beside the benchmarks: set HM_CLI to add it)\n");
        }
    }
    return 0;
}
