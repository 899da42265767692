#include "core/search/FuzzyScorer.hpp"

#include "core/search/QueryWords.hpp"

#include <algorithm>
#include <array>

namespace hollowmere {

namespace {

constexpr std::array<std::uint8_t, 256> makeFoldTable() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<std::uint8_t>((b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b);
    }
    return table;
}

// Any byte of a multi-byte UTF-8 sequence counts as a word byte, so non-ASCII letters do too.
constexpr std::array<bool, 256> makeWordByteTable() {
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] =
            (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
    }
    return table;
}

constexpr auto fold = makeFoldTable();
constexpr auto isWordByte = makeWordByteTable();

} // namespace

FuzzyScorer::FuzzyScorer(std::string_view query) {
    for (const auto word : QueryWords::split(query)) {
        Bytes term(word.size());
        std::transform(word.begin(), word.end(), term.begin(),
                       [](char c) { return fold[static_cast<std::uint8_t>(c)]; });
        terms_.push_back(std::move(term));
    }
}

std::optional<std::int64_t> FuzzyScorer::score(std::string_view text) {
    return score(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

bool FuzzyScorer::passesPrecheck(const std::uint8_t* text, std::size_t n) const {
    for (const auto& term : terms_) {
        std::size_t k = 0;
        for (std::size_t j = 0; j < n && k < term.size(); ++j) {
            if (fold[text[j]] == term[k]) {
                ++k;
            }
        }
        if (k < term.size()) {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> FuzzyScorer::score(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* text = bytes.data();
    const std::size_t n = bytes.size();
    if (terms_.empty()) {
        return 0;
    }
    if (!passesPrecheck(text, n)) {
        return std::nullopt;
    }
    if (low_.size() < n) {
        low_.assign(n, 0);
        boundary_.assign(n, 0);
        prev_.assign(n, 0);
        cur_.assign(n, 0);
    }
    for (std::size_t j = 0; j < n; ++j) {
        low_[j] = fold[text[j]];
        boundary_[j] = (j == 0 || !isWordByte[text[j - 1]]) ? wordStartBonus : 0;
    }
    std::int64_t total = 0;
    for (const auto& term : terms_) {
        const auto termScore = scoreTerm(term, n);
        if (!termScore) {
            return std::nullopt;
        }
        total += *termScore;
    }
    return total;
}

std::optional<std::int32_t> FuzzyScorer::scoreTerm(const Bytes& term, std::size_t n) {
    const std::size_t m = term.size();
    if (m == 0) {
        return 0;
    }
    if (n < m) {
        return std::nullopt;
    }
    std::int32_t* prev = prev_.data();
    std::int32_t* cur = cur_.data();
    const std::uint8_t* low = low_.data();
    const std::int32_t* boundary = boundary_.data();

    // First row: where the term may start; a late start costs up to the gap window.
    for (std::size_t j = 0; j < n; ++j) {
        prev[j] = low[j] == term[0]
                      ? boundary[j] + matchPoints -
                            std::min<std::int32_t>(gapWindow, static_cast<std::int32_t>(j))
                      : sentinel;
    }
    for (std::size_t i = 1; i < m; ++i) {
        const std::uint8_t p = term[i];
        // Best previous-row value at a distance beyond the graded window; all such gaps cost
        // the same, so one running maximum replaces a scan.
        std::int32_t far = sentinel;
        for (std::size_t j = 0; j < n; ++j) {
            cur[j] = sentinel;
            if (j >= gapWindow + 1) {
                far = std::max(far, prev[j - (gapWindow + 1)]);
            }
            if (low[j] != p) {
                continue;
            }
            std::int32_t best = sentinel;
            if (far > sentinel) {
                best = far - gapWindow;
            }
            if (j >= 1 && prev[j - 1] > sentinel) {
                best = std::max(best, prev[j - 1] + adjacencyBonus);
            }
            const std::size_t nearest = std::min<std::size_t>(j, gapWindow);
            for (std::size_t d = 2; d <= nearest; ++d) {
                if (prev[j - d] > sentinel) {
                    best = std::max(best, prev[j - d] - static_cast<std::int32_t>(d - 1));
                }
            }
            if (best != sentinel) {
                cur[j] = best + matchPoints + boundary[j];
            }
        }
        std::swap(prev, cur);
    }
    // After the swaps `prev` holds the last row.
    const std::int32_t best = *std::max_element(prev, prev + n);
    if (best <= rejectionThreshold) {
        return std::nullopt;
    }
    return best;
}

namespace FuzzyMatcher {
std::optional<std::int64_t> score(std::string_view query, std::string_view text) {
    FuzzyScorer scorer(query);
    return scorer.score(text);
}
} // namespace FuzzyMatcher

} // namespace hollowmere
