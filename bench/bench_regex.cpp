// The regular-expression limits: what a catastrophic pattern costs before a text is left
// undecided, and that ordinary patterns are decided on the longest texts, with JIT code and in
// the interpreter (used where the platform refuses JIT code).
#include "core/search/RegexPattern.hpp"
#include "core/search/SearchEngine.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <string>

using namespace hollowmere;

namespace {

// The largest text a capture keeps (50 MiB).
constexpr std::size_t captureLimit = 52'428'800;

// Plain prose as one line without a break, ending in "END"; `lines` puts a line feed after
// every sentence instead.
const std::string& prose(std::size_t bytes, bool lines) {
    static std::map<std::pair<std::size_t, bool>, std::string> made;
    auto& text = made[{bytes, lines}];
    if (text.empty()) {
        const std::string sentence =
            std::string("lorem ipsum, dolor sit amet 12345 mail@example.org") +
            (lines ? "\n" : " ");
        text.reserve(bytes + sentence.size());
        while (text.size() + sentence.size() < bytes) {
            text += sentence;
        }
        text += "END";
    }
    return text;
}

// a and b, then c: (?:a|b)* backtracks once per character.
const std::string& alternating(std::size_t bytes) {
    static std::map<std::size_t, std::string> made;
    auto& text = made[bytes];
    if (text.empty()) {
        text.assign(bytes, 'a');
        for (std::size_t i = 0; i < bytes; i += 3) {
            text[i] = 'b';
        }
        text += 'c';
    }
    return text;
}

// A run of a's ending in something else: exponential backtracking for (a|aa)+$.
const std::string& run(std::size_t bytes) {
    static std::map<std::size_t, std::string> made;
    auto& text = made[bytes];
    if (text.empty()) {
        text.assign(bytes, 'a');
        text += '!';
    }
    return text;
}

void measure(benchmark::State& state, const std::string& pattern, const std::string& subject) {
    const bool jit = state.range(0) != 0;
    std::string error;
    const auto compiled = RegexPattern::compile(pattern, error, jit);
    if (!compiled) {
        throw std::runtime_error(error);
    }
    RegexPattern::Result result = RegexPattern::Result::stopped;
    for (auto _ : state) {
        result = compiled->search(subject);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(std::string(jit ? "JIT" : "interpreter") + ", " +
                   (result == RegexPattern::Result::match       ? "match"
                    : result == RegexPattern::Result::noMatch   ? "no match"
                    : result == RegexPattern::Result::undecided ? "UNDECIDED"
                                                                : "stopped"));
    state.counters["MB"] = static_cast<double>(subject.size()) / 1e6;
}

void engines(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
}

// The longest text a search looks at, and the longest a capture keeps.
const std::size_t searched = static_cast<std::size_t>(SearchEngine::maxScanCharacters);

// --- Catastrophic patterns: the cost of ending undecided ------------------------------------

void BM_Catastrophic_ShortText(benchmark::State& state) {
    measure(state, "(a|aa)+$", run(40));
}
BENCHMARK(BM_Catastrophic_ShortText)->Apply(engines);

void BM_Catastrophic_64KB(benchmark::State& state) {
    measure(state, "(a|aa)+$", run(64 * 1024));
}
BENCHMARK(BM_Catastrophic_64KB)->Apply(engines);

void BM_Catastrophic_SearchedText(benchmark::State& state) {
    measure(state, "(a|aa)+$", run(searched));
}
BENCHMARK(BM_Catastrophic_SearchedText)->Apply(engines);

void BM_Catastrophic_Nested_ShortText(benchmark::State& state) {
    measure(state, "^(\\w+\\s?)*$", run(40));
}
BENCHMARK(BM_Catastrophic_Nested_ShortText)->Apply(engines);

// --- Ordinary patterns: decided on the longest texts ---------------------------------------

void BM_RepeatedGroup_SearchedText(benchmark::State& state) {
    measure(state, "^(?:a|b)*c$", alternating(searched));
}
BENCHMARK(BM_RepeatedGroup_SearchedText)->Apply(engines);

void BM_LineWithWord_SearchedLine(benchmark::State& state) {
    measure(state, "(?m)^.*zebra.*$", prose(searched, false));
}
BENCHMARK(BM_LineWithWord_SearchedLine)->Apply(engines);

void BM_LineWithWord_CaptureLine(benchmark::State& state) {
    measure(state, "(?m)^.*zebra.*$", prose(captureLimit, false));
}
BENCHMARK(BM_LineWithWord_CaptureLine)->Apply(engines);

void BM_LineWithWord_CaptureLines(benchmark::State& state) {
    measure(state, "(?m)^.*zebra.*$", prose(captureLimit, true));
}
BENCHMARK(BM_LineWithWord_CaptureLines)->Apply(engines);

void BM_DotAllToEnd_CaptureLines(benchmark::State& state) {
    measure(state, "(?s)^.*END$", prose(captureLimit, true));
}
BENCHMARK(BM_DotAllToEnd_CaptureLines)->Apply(engines);

void BM_Alternatives_CaptureLines(benchmark::State& state) {
    measure(state, "(?:dolor|amet|ipsum)\\s+\\d{6}", prose(captureLimit, true));
}
BENCHMARK(BM_Alternatives_CaptureLines)->Apply(engines);

void BM_Mail_CaptureLines(benchmark::State& state) {
    measure(state, "[a-z]+@[a-z]+\\.com\\b", prose(captureLimit, true));
}
BENCHMARK(BM_Mail_CaptureLines)->Apply(engines);

void BM_LazyFields_CaptureLines(benchmark::State& state) {
    measure(state, "(.*?),(.*?)END", prose(captureLimit, true));
}
BENCHMARK(BM_LazyFields_CaptureLines)->Apply(engines);

} // namespace

BENCHMARK_MAIN();
