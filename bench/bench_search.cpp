#include "bench/HistoryGenerator.hpp"
#include "core/search/FuzzyScorer.hpp"
#include "core/search/SearchEngine.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>

using namespace hollowmere;
using namespace hollowmere::bench;

// Every allocation of the program is counted, so a benchmark can show that a loop allocates
// nothing. (GCC takes the malloc/free pair below for a mismatch once they are inlined.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr std::int64_t pageSize = 60;

// The panel's search connection: read-only, on the generated history of that size.
struct Loaded {
    explicit Loaded(std::int64_t entries)
        : history(cachedHistory(entries)),
          db(std::make_shared<Database>((history.directory / "history.sqlite").string(), true)),
          engine(db) {}

    GeneratedHistory history;
    std::shared_ptr<Database> db;
    SearchEngine engine;
};

Loaded& loaded(std::int64_t entries) {
    static std::map<std::int64_t, std::unique_ptr<Loaded>> histories;
    auto& slot = histories[entries];
    if (!slot) {
        slot = std::make_unique<Loaded>(entries);
    }
    return *slot;
}

// The million-entry history is generated on the first run (a few minutes) and cached.
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)
        ->Arg(100'000)
        ->Arg(1'000'000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
}

void firstPage(benchmark::State& state, const char* query, SearchMode mode) {
    Loaded& h = loaded(state.range(0));
    std::size_t items = 0;
    for (auto _ : state) {
        const auto page = h.engine.search(query, mode, pageSize);
        items = page ? page->items.size() : 0;
        benchmark::DoNotOptimize(page);
    }
    state.counters["items"] = static_cast<double>(items);
}

// Fuzzy: every first page ranks the whole history again. Both words of the first query are
// common in the generated texts; the second is a sloppy spelling that only fuzzy scoring finds.
void BM_FuzzyFirstPage_CommonWords(benchmark::State& state) {
    firstPage(state, "project meeting", SearchMode::fuzzy);
}
BENCHMARK(BM_FuzzyFirstPage_CommonWords)->Apply(sizes);

void BM_FuzzyFirstPage_Misspelt(benchmark::State& state) {
    firstPage(state, "projct meetng", SearchMode::fuzzy);
}
BENCHMARK(BM_FuzzyFirstPage_Misspelt)->Apply(sizes);

// A word typed on a fresh engine, one search per keystroke as the panel makes them: each
// query extends the last, so each ranks only what the last one kept. Reports the slowest
// keystroke too.
void typeWord(benchmark::State& state, const std::string& word) {
    Loaded& h = loaded(state.range(0));
    double slowest = 0;
    for (auto _ : state) {
        SearchEngine engine(h.db);
        std::string typed;
        for (const char c : word) {
            typed += c;
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(engine.search(typed, SearchMode::fuzzy, pageSize));
            slowest = std::max(
                slowest, std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count());
        }
    }
    state.counters["slowest_key_ms"] = slowest;
}

void BM_FuzzyTypedWord(benchmark::State& state) {
    typeWord(state, "poutr");
}
BENCHMARK(BM_FuzzyTypedWord)->Apply(sizes);

// The panel benchmark's word, which the generated texts do not hold: its first letters are
// in many entries, the rest only match fuzzily.
void BM_FuzzyTypedWord_Background(benchmark::State& state) {
    typeWord(state, "background");
}
BENCHMARK(BM_FuzzyTypedWord_Background)->Apply(sizes);

// Letters that most entries hold: the page is the entries holding them, read in rank order
// (copy count, then use) without ranking the others.
void BM_FuzzyFirstPage_OneLetter(benchmark::State& state) {
    firstPage(state, "b", SearchMode::fuzzy);
}
BENCHMARK(BM_FuzzyFirstPage_OneLetter)->Apply(sizes);

void BM_FuzzyFirstPage_TwoLetters(benchmark::State& state) {
    firstPage(state, "ba", SearchMode::fuzzy);
}
BENCHMARK(BM_FuzzyFirstPage_TwoLetters)->Apply(sizes);

void BM_FuzzyFirstPage_FiveLetters(benchmark::State& state) {
    firstPage(state, "poutr", SearchMode::fuzzy);
}
BENCHMARK(BM_FuzzyFirstPage_FiveLetters)->Apply(sizes);

void BM_FuzzyNextPage(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    h.engine.search("projct meetng", SearchMode::fuzzy, pageSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.engine.search("projct meetng", SearchMode::fuzzy, pageSize,
                                                 SearchContinuation::ranked(pageSize)));
    }
}
BENCHMARK(BM_FuzzyNextPage)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Scanning modes with common matches: the first page fills after a few hundred rows.
void BM_WordsFirstPage_Common(benchmark::State& state) {
    firstPage(state, "meeting", SearchMode::words);
}
BENCHMARK(BM_WordsFirstPage_Common)->Apply(sizes);

void BM_RegexFirstPage_Common(benchmark::State& state) {
    firstPage(state, "meet(ing)?s?\\b", SearchMode::regex);
}
BENCHMARK(BM_RegexFirstPage_Common)->Apply(sizes);

void BM_CaseSensitiveFirstPage_Common(benchmark::State& state) {
    firstPage(state, "meeting", SearchMode::caseSensitive);
}
BENCHMARK(BM_CaseSensitiveFirstPage_Common)->Apply(sizes);

// Nothing matches: every text and file entry is read.
void BM_WordsFirstPage_None(benchmark::State& state) {
    firstPage(state, "zebra", SearchMode::words);
}
BENCHMARK(BM_WordsFirstPage_None)->Apply(sizes);

void BM_RegexFirstPage_None(benchmark::State& state) {
    firstPage(state, "zeb+ra\\d", SearchMode::regex);
}
BENCHMARK(BM_RegexFirstPage_None)->Apply(sizes);

void BM_CaseSensitiveFirstPage_None(benchmark::State& state) {
    firstPage(state, "zebra", SearchMode::caseSensitive);
}
BENCHMARK(BM_CaseSensitiveFirstPage_None)->Apply(sizes);

// A pattern with no literal of three characters: the index cannot help, every row is read.
void BM_RegexFirstPage_NoLiteral(benchmark::State& state) {
    firstPage(state, "^\\d{4}-\\d\\d$", SearchMode::regex);
}
BENCHMARK(BM_RegexFirstPage_NoLiteral)->Apply(sizes);

// The same read on a given number of threads whatever the history's size (1: the calling
// thread alone), to show what the split gains and from which size on it pays.
void BM_RegexFirstPage_NoLiteralThreads(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    SearchEngine engine(h.db);
    engine.setScanSplit(static_cast<unsigned>(state.range(1)), 0);
    const char* query = "^\\d{4}-\\d\\d$";
    // The panel's engine lives as long as the panel: its helpers' views of the mapped file are
    // warm after its first search, as the engine's own is.
    engine.search(query, SearchMode::regex, pageSize);
    std::size_t threads = 0;
    for (auto _ : state) {
        const auto page = engine.search(query, SearchMode::regex, pageSize);
        benchmark::DoNotOptimize(page);
        threads = engine.lastScanSplit().threads;
    }
    state.counters["threads"] = static_cast<double>(threads);
    // Pages of the file mapped by every connection of the process, after the searches.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssFile:", 0) == 0) {
            state.counters["fileMB"] = std::atof(line.c_str() + 8) / 1024;
        }
    }
}
BENCHMARK(BM_RegexFirstPage_NoLiteralThreads)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The floors: SQLite alone reading the same rows and columns, doing nothing with them.
void rawScan(benchmark::State& state, const char* sql, int textColumn) {
    Loaded& h = loaded(state.range(0));
    for (auto _ : state) {
        auto statement = h.db->prepare(sql);
        statement.bind({});
        std::size_t bytes = 0;
        while (statement.step()) {
            bytes += statement.textView(textColumn).size() + statement.textView(1).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_RawScan_FuzzyColumns(benchmark::State& state) {
    rawScan(state, "SELECT i.id, i.preview, i.last_used_at, i.copy_count, i.text FROM items i", 4);
}
BENCHMARK(BM_RawScan_FuzzyColumns)->Apply(sizes);

// What a fuzzy first page reads when its words are in the full-text index: the covering index
// alone, newest first, without the texts.
void BM_RawScan_FuzzyIndex(benchmark::State& state) {
    rawScan(state,
            "SELECT i.id, i.preview, i.last_used_at, i.copy_count FROM items i INDEXED BY "
            "items_fuzzy ORDER BY i.last_used_at DESC",
            1);
}
BENCHMARK(BM_RawScan_FuzzyIndex)->Apply(sizes);

void BM_RawScan_ScanColumns(benchmark::State& state) {
    rawScan(state,
            "SELECT i.id, i.last_used_at, i.text FROM items i WHERE i.kind IN (0, 2)\n"
            "  AND (i.last_used_at, i.id) < (9223372036854775807, 9223372036854775807)\n"
            "ORDER BY i.last_used_at DESC, i.id DESC",
            2);
}
BENCHMARK(BM_RawScan_ScanColumns)->Apply(sizes);

// The same rows in storage order, as a search without a literal reads them past the newest.
void BM_RawScan_StoredOrder(benchmark::State& state) {
    rawScan(state,
            "SELECT i.id, i.last_used_at, i.text FROM items i NOT INDEXED WHERE i.kind IN (0, 2)\n"
            "  AND (i.last_used_at, i.id) < (9223372036854775807, 9223372036854775807)\n"
            "ORDER BY i.id DESC",
            2);
}
BENCHMARK(BM_RawScan_StoredOrder)->Apply(sizes);

// The fuzzy candidate query written out in SQL (lowering and joining every text in the
// database), without scoring: what the engine's byte-level all-words test replaces.
void BM_LiteralFuzzyQuery(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    for (auto _ : state) {
        auto statement = h.db->prepare(
            "SELECT id, preview, last_used_at, copy_count, instr(hay, ?) > 0 AND "
            "instr(hay, ?) > 0 FROM (\n  SELECT i.id, i.preview, i.last_used_at, i.copy_count,\n"
            "         lower(coalesce(substr(i.text, 1, 100000), '') || char(10) || i.preview) "
            "AS hay\n  FROM items i WHERE 1)");
        statement.bind({SQLValue::text("project"), SQLValue::text("meeting")});
        std::int64_t exact = 0;
        while (statement.step()) {
            exact += statement.int64(4);
        }
        benchmark::DoNotOptimize(exact);
    }
}
BENCHMARK(BM_LiteralFuzzyQuery)->Apply(sizes);

// The scorer alone on 200-byte previews of generated sentences, reused as the engine reuses
// it. Reports candidates per second and the allocations made while scoring (0 expected).
void BM_FuzzyScorer(benchmark::State& state, const char* query) {
    ContentGenerator generator(7);
    std::vector<std::string> previews;
    while (previews.size() < 4096) {
        std::string text = generator.sentence() + " " + generator.sentence();
        if (text.size() >= 200) {
            text.resize(200);
            previews.push_back(std::move(text));
        }
    }
    FuzzyScorer scorer(query);
    for (const auto& preview : previews) {
        benchmark::DoNotOptimize(scorer.score(preview)); // warm-up: buffers reach full size
    }
    std::uint64_t allocated = 0;
    std::int64_t scored = 0;
    for (auto _ : state) {
        const auto before = allocations.load(std::memory_order_relaxed);
        std::int64_t matched = 0;
        for (const auto& preview : previews) {
            matched += scorer.score(preview).has_value();
        }
        allocated += allocations.load(std::memory_order_relaxed) - before;
        scored += static_cast<std::int64_t>(previews.size());
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(scored);
    state.counters["allocations"] = static_cast<double>(allocated);
    state.counters["candidates/s"] =
        benchmark::Counter(static_cast<double>(scored), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_FuzzyScorer, two_words, "projct meetng")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzyScorer, one_word, "thumbnail")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
