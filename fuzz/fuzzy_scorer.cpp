// The fuzzy scorer: the input is a query, a zero byte, then candidate texts separated by zero
// bytes. Every score is compared with a plain dynamic programme over all positions (the scorer
// skips cells it proves useless and reuses its buffers between candidates, which is where
// wrong results would hide).

#include "FuzzCheck.hpp"

#include "core/search/FuzzyScorer.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

using namespace hollowmere;

namespace {

std::uint8_t fold(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

bool isWordByte(std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || b >= 0x80;
}

// Score of one term: a match is worth matchPoints, plus wordStartBonus after a non-word byte
// (or at the start), plus adjacencyBonus right after the previous match; a gap of d bytes
// costs min(d, gapWindow), and so does starting d bytes in.
std::optional<std::int64_t> referenceTerm(const Bytes& term, std::string_view text) {
    constexpr std::int64_t none = INT64_MIN / 4;
    const std::size_t n = text.size();
    std::vector<std::uint8_t> low(n);
    std::vector<std::int64_t> bonus(n);
    for (std::size_t j = 0; j < n; ++j) {
        low[j] = fold(static_cast<std::uint8_t>(text[j]));
        bonus[j] = (j == 0 || !isWordByte(low[j - 1])) ? FuzzyScorer::wordStartBonus : 0;
    }
    std::vector<std::int64_t> prev(n, none), cur(n, none);
    for (std::size_t j = 0; j < n; ++j) {
        if (low[j] == term[0]) {
            prev[j] = bonus[j] + FuzzyScorer::matchPoints -
                      std::min<std::int64_t>(FuzzyScorer::gapWindow, static_cast<std::int64_t>(j));
        }
    }
    for (std::size_t i = 1; i < term.size(); ++i) {
        std::fill(cur.begin(), cur.end(), none);
        for (std::size_t j = 0; j < n; ++j) {
            if (low[j] != term[i]) {
                continue;
            }
            std::int64_t best = none;
            for (std::size_t p = 0; p < j; ++p) {
                if (prev[p] == none) {
                    continue;
                }
                const auto d = static_cast<std::int64_t>(j - p);
                const std::int64_t value =
                    d == 1 ? prev[p] + FuzzyScorer::adjacencyBonus
                           : prev[p] - std::min<std::int64_t>(d - 1, FuzzyScorer::gapWindow);
                best = std::max(best, value);
            }
            if (best != none) {
                cur[j] = best + FuzzyScorer::matchPoints + bonus[j];
            }
        }
        std::swap(prev, cur);
    }
    const std::int64_t best = *std::max_element(prev.begin(), prev.end());
    if (best == none) {
        return std::nullopt;
    }
    return best;
}

std::optional<std::int64_t> reference(const std::vector<Bytes>& terms, std::string_view text) {
    std::int64_t total = 0;
    for (const auto& term : terms) {
        if (term.empty()) {
            continue;
        }
        if (text.empty()) {
            return std::nullopt;
        }
        const auto score = referenceTerm(term, text);
        if (!score) {
            return std::nullopt;
        }
        total += *score;
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto zero = input.find('\0');
    const std::string_view query = input.substr(0, zero);
    std::vector<std::string_view> texts;
    if (zero != std::string_view::npos) {
        std::string_view rest = input.substr(zero + 1);
        for (;;) {
            const auto next = rest.find('\0');
            texts.push_back(rest.substr(0, next));
            if (next == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(next + 1);
        }
    }
    // The plain programme is cubic; keep each check quick.
    if (texts.size() > 8 || query.size() > 64) {
        return 0;
    }
    for (const auto text : texts) {
        if (text.size() > 512) {
            return 0;
        }
    }

    FuzzyScorer scorer(query);
    for (const auto& term : scorer.terms()) {
        FUZZ_CHECK(!term.empty());
    }
    std::vector<std::optional<std::int64_t>> first;
    for (const auto text : texts) {
        const auto score = scorer.score(text);
        FUZZ_CHECK(score == reference(scorer.terms(), text));
        // A one-off scorer agrees with the reused one.
        FUZZ_CHECK(score == FuzzyMatcher::score(query, text));
        first.push_back(score);
    }
    // Scoring again in the opposite order, over buffers grown by longer candidates, changes
    // nothing.
    for (std::size_t k = texts.size(); k-- > 0;) {
        FUZZ_CHECK(scorer.score(texts[k]) == first[k]);
    }
    return 0;
}
