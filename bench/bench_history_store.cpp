#include "bench/HistoryGenerator.hpp"
#include "core/store/HistoryStore.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

using namespace hollowmere;
using namespace hollowmere::bench;

namespace {

constexpr std::int64_t pageSize = 60;

// One private, writable history per size, shared by the benchmarks of that size.
struct Loaded {
    explicit Loaded(std::int64_t entries)
        : scratch(cachedHistory(entries)), store(scratch.history().directory),
          now(scratch.history().lastNow + 1000), generator(4242) {
        // Texts already in the history, to copy again.
        auto statement =
            store.db()->prepare("SELECT id FROM items WHERE kind = 0 ORDER BY id LIMIT 500");
        statement.bind({});
        while (statement.step()) {
            if (auto payload = store.payload(statement.int64(0))) {
                existing.push_back(std::move(*payload));
            }
        }
        // A cursor 90 % of the way down the history.
        auto deep = store.db()->prepare("SELECT last_used_at, id FROM items ORDER BY "
                                        "last_used_at DESC, id DESC LIMIT 1 OFFSET ?");
        deep.bind({SQLValue::integer(entries * 9 / 10)});
        deep.step();
        deepCursor = PageCursor{deep.int64(0), deep.int64(1)};
    }

    std::int64_t tick() { return now += 1000; }

    ScratchHistory scratch;
    HistoryStore store;
    std::int64_t now;
    ContentGenerator generator;
    std::vector<ClipPayload> existing;
    PageCursor deepCursor;
};

Loaded& loaded(std::int64_t entries) {
    static std::map<std::int64_t, std::unique_ptr<Loaded>> histories;
    auto& slot = histories[entries];
    if (!slot) {
        slot = std::make_unique<Loaded>(entries);
    }
    return *slot;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
}

void BM_InsertNewText(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    std::int64_t serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto payload = ClipPayload::fromText(
            h.generator.sentence() + " #" + std::to_string(++serial) + "-" + std::to_string(h.now));
        state.ResumeTiming();
        benchmark::DoNotOptimize(h.store.insertOrTouch(payload, "org.example.editor", h.tick()));
    }
}
BENCHMARK(BM_InsertNewText)->Apply(sizes);

// The same inserts one by one, for the spread: the median and the 99th percentile of single
// inserts (wall and the thread's CPU time), where full-text segment merges and checkpoints of
// the write-ahead log show up as the slow tail that a mean hides.
void insertLatency(benchmark::State& state, HistoryStore& store) {
    Loaded& h = loaded(state.range(0));
    std::vector<double> wall;
    std::vector<double> cpu;
    std::int64_t serial = 0;
    const auto threadCpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        auto payload = ClipPayload::fromText(h.generator.sentence() + " #latency" +
                                             std::to_string(++serial) + "-" + std::to_string(h.now));
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        benchmark::DoNotOptimize(store.insertOrTouch(payload, "org.example.editor", h.tick()));
        cpu.push_back(threadCpuMs() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(
                           std::chrono::steady_clock::now() - start)
                           .count());
    }
    const auto percentile = [](std::vector<double> values, double fraction) {
        if (values.empty()) {
            return 0.0;
        }
        const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                         values.end());
        return values[at];
    };
    state.counters["wall_p50_ms"] = percentile(wall, 0.50);
    state.counters["wall_p99_ms"] = percentile(wall, 0.99);
    state.counters["wall_max_ms"] = percentile(wall, 1.0);
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.50);
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
}

// As the application inserts: the write-ahead log is copied back on another thread.
void BM_InsertNewTextLatency(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    insertLatency(state, h.store);
    state.counters["background_checkpoints"] =
        static_cast<double>(h.store.backgroundCheckpoints().value_or(-1));
}
BENCHMARK(BM_InsertNewTextLatency)->Apply(sizes)->Iterations(2000);

// For comparison in the same run: the inserting connection copies the log back itself, at
// SQLite's default mark, as it did before. A second connection, so the first keeps its mode.
void BM_InsertNewTextLatency_InlineCheckpoints(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    HistoryStore inlineStore(h.scratch.history().directory);
    sqlite3_wal_autocheckpoint(inlineStore.db()->handle(), LogCheckpointer::pagesPerCheckpoint);
    insertLatency(state, inlineStore);
}
BENCHMARK(BM_InsertNewTextLatency_InlineCheckpoints)->Apply(sizes)->Iterations(2000);

void BM_InsertRecopy(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        const ClipPayload& payload = h.existing[next++ % h.existing.size()];
        benchmark::DoNotOptimize(h.store.insertOrTouch(payload, "org.example.editor", h.tick()));
    }
}
BENCHMARK(BM_InsertRecopy)->Apply(sizes);

void BM_PageFirst(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.store.page(std::nullopt, pageSize));
    }
}
BENCHMARK(BM_PageFirst)->Apply(sizes);

void BM_PageDeep(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.store.page(h.deepCursor, pageSize));
    }
}
BENCHMARK(BM_PageDeep)->Apply(sizes);

void BM_Search(benchmark::State& state, const char* query) {
    Loaded& h = loaded(state.range(0));
    std::size_t found = 0;
    for (auto _ : state) {
        const auto page = h.store.search(query, std::nullopt, pageSize);
        found = page.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["found"] = static_cast<double>(found);
}
// Two characters match preview and keywords; three or more use the trigram index.
BENCHMARK_CAPTURE(BM_Search, two_chars, "th")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, two_chars_rare, "qz")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, three_chars_common, "ing")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, three_chars_rare, "xyz")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, word, "password")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Search, phrase, "release the server")->Apply(sizes);

// The trim after every capture when the history fits its limits.
void BM_TrimFits(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    const StorageLimits limits{h.store.totalBytes() + 100'000'000, 10LL * 365 * 24 * 3600};
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.store.trim(limits, h.now));
    }
}
BENCHMARK(BM_TrimFits)->Apply(sizes);

// The trim after a capture that pushed the history over its size limit.
void BM_TrimOverLimit(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    const StorageLimits limits{h.store.totalBytes(), std::nullopt};
    std::int64_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        h.store.insertOrTouch(
            ClipPayload::fromText(h.generator.sentence() + " " + std::to_string(h.now)),
            std::nullopt, h.tick());
        state.ResumeTiming();
        removed += h.store.trim(limits, h.now);
    }
    state.counters["removed"] =
        benchmark::Counter(static_cast<double>(removed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TrimOverLimit)->Apply(sizes);

// The automatic cache clearing after every capture, once the old content is already cleared.
void BM_ClearCache(benchmark::State& state) {
    Loaded& h = loaded(state.range(0));
    const CacheClear request{30LL * 24 * 3600, std::nullopt, true};
    h.store.clearCache(request, h.now);
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.store.clearCache(request, h.now));
    }
}
BENCHMARK(BM_ClearCache)->Apply(sizes);

// An older history without the search's derived index and list, opened as the application
// opens it (the making left for later) and then made step by step as its history thread does
// between captures: the whole making, and its longest step, which is the longest a capture
// made meanwhile waits.
void BM_SearchIndexBuild(benchmark::State& state) {
    double longest = 0;
    std::int64_t steps = 0;
    // One iteration: the copy is made and removed outside the timed loop.
    ScratchHistory scratch(cachedHistory(state.range(0)));
    const auto directory = scratch.history().directory;
    HistoryStore(directory).db()->exec(
        "DROP INDEX items_fuzzy; DROP TRIGGER items_unindexed_ai; "
        "DROP TRIGGER items_unindexed_ad; DROP TABLE items_unindexed;");
    for (auto _ : state) {
        HistoryStore store(directory, HistoryStore::SearchIndexes::later);
        for (bool done = false; !done; ++steps) {
            const auto start = std::chrono::steady_clock::now();
            done = store.buildSearchIndexStep().done;
            longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
        }
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_SearchIndexBuild)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
