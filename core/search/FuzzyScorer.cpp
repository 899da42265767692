#include "core/search/FuzzyScorer.hpp"

#include "core/search/QueryWords.hpp"

#include <algorithm>
#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

constexpr std::array<std::int32_t, 256> makeStartBonusTable() {
    std::array<std::int32_t, 256> table{};
    const auto isWordByte = makeWordByteTable();
    for (int b = 0; b < 256; ++b) {
        table[b] = isWordByte[b] ? 0 : FuzzyScorer::wordStartBonus;
    }
    return table;
}

constexpr auto fold = makeFoldTable();
// The word-start bonus of a byte, by the byte before it. Folding keeps letters letters, so the
// folded byte serves as well as the original.
constexpr auto startBonusAfter = makeStartBonusTable();

constexpr std::size_t vectorBytes = 16;

// Calls `visit` with every position j < n where bytes[j] == b, in increasing order. `bytes`
// must be readable up to n rounded up to a whole vector.
template <typename Visit>
inline void forEachPosition(const std::uint8_t* bytes, std::size_t n, std::uint8_t b,
                            Visit&& visit) {
#ifdef __SSE2__
    const __m128i needle = _mm_set1_epi8(static_cast<char>(b));
    for (std::size_t i = 0; i < n; i += vectorBytes) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
        if (n - i < vectorBytes) {
            bits &= (1u << (n - i)) - 1u;
        }
        while (bits != 0) {
            visit(static_cast<std::uint32_t>(i + static_cast<std::size_t>(__builtin_ctz(bits))));
            bits &= bits - 1;
        }
    }
#else
    for (std::size_t j = 0; j < n; ++j) {
        if (bytes[j] == b) {
            visit(static_cast<std::uint32_t>(j));
        }
    }
#endif
}

} // namespace

FuzzyScorer::FuzzyScorer(std::string_view query) {
    for (const auto word : QueryWords::split(query)) {
        Bytes term(word.size());
        std::transform(word.begin(), word.end(), term.begin(),
                       [](char c) { return fold[static_cast<std::uint8_t>(c)]; });
        terms_.push_back(std::move(term));
    }
    std::size_t longest = 0;
    for (const auto& term : terms_) {
        longest = std::max(longest, term.size());
    }
    latest_.assign(longest, 0);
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
    prepare(text, n);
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

void FuzzyScorer::prepare(const std::uint8_t* text, std::size_t n) {
    if (low_.size() < n + vectorBytes) {
        low_.assign(n + vectorBytes, 0);
        boundary_.assign(n, 0);
        prev_.assign(n, 0);
        cur_.assign(n, 0);
        prevAt_.assign(n, 0);
        curAt_.assign(n, 0);
    }
    std::uint8_t before = ' '; // position 0 starts a word
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t b = fold[text[j]];
        low_[j] = b;
        boundary_[j] = startBonusAfter[before];
        before = b;
    }
}

std::optional<std::int32_t> FuzzyScorer::scoreTerm(const Bytes& term, std::size_t n) {
    const std::size_t m = term.size();
    if (m == 0) {
        return 0;
    }
    std::int32_t* prev = prev_.data();
    std::int32_t* cur = cur_.data();
    std::uint32_t* prevAt = prevAt_.data();
    std::uint32_t* curAt = curAt_.data();
    const std::int32_t* boundary = boundary_.data();

    // The last place each term byte can take with the rest of the term still fitting after
    // it. A cell beyond it can never lead to a value in the last row, and a cell it could lead
    // to lies beyond the next byte's last place, so such cells need no visit.
    std::size_t* latest = latest_.data();
    {
        std::size_t k = m;
        for (std::size_t j = n; j-- > 0 && k > 0;) {
            if (low_[j] == term[k - 1]) {
                latest[--k] = j;
            }
        }
        if (k > 0) {
            return std::nullopt; // not a subsequence after all
        }
    }

    // First row: where the term may start; a late start costs up to the gap window.
    std::size_t prevCount = 0;
    forEachPosition(low_.data(), latest[0] + 1, term[0], [&](std::uint32_t j) {
        prev[j] = boundary[j] + matchPoints -
                  std::min<std::int32_t>(gapWindow, static_cast<std::int32_t>(j));
        prevAt[prevCount++] = j;
    });
    for (std::size_t i = 1; i < m && prevCount > 0; ++i) {
        std::size_t curCount = 0;
        // Best previous-row value at a distance beyond the graded window; all such gaps cost
        // the same, so one running maximum replaces a scan.
        std::int32_t far = sentinel;
        std::size_t passed = 0; // previous-row entries folded into `far`
        forEachPosition(low_.data(), latest[i] + 1, term[i], [&](std::uint32_t j) {
            while (passed < prevCount && prevAt[passed] + (gapWindow + 1) <= j) {
                far = std::max(far, prev[prevAt[passed]]);
                ++passed;
            }
            std::int32_t best = far > sentinel ? far - gapWindow : sentinel;
            // The remaining entries before j lie within the window: adjacent or a graded gap.
            for (std::size_t t = passed; t < prevCount && prevAt[t] < j; ++t) {
                const auto d = static_cast<std::int32_t>(j - prevAt[t]);
                const std::int32_t value = prev[prevAt[t]];
                best = std::max(best, d == 1 ? value + adjacencyBonus : value - (d - 1));
            }
            if (best != sentinel) {
                cur[j] = best + matchPoints + boundary[j];
                curAt[curCount++] = j;
            }
        });
        std::swap(prev, cur);
        std::swap(prevAt, curAt);
        prevCount = curCount;
    }
    // After the swaps `prev` holds the last row; an empty row is all sentinel.
    std::int32_t best = sentinel;
    for (std::size_t t = 0; t < prevCount; ++t) {
        best = std::max(best, prev[prevAt[t]]);
    }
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
