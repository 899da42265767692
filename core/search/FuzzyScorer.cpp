#include "core/search/FuzzyScorer.hpp"

#include "core/search/QueryWords.hpp"

#include <algorithm>
#include <array>
#include <limits>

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
        TermMasks masks;
        if (term.size() <= packedTermBytes) {
            for (std::size_t i = 0; i < term.size(); ++i) {
                masks.at[term[i]] |= std::uint64_t{1} << i;
            }
        }
        masks_.push_back(masks);
        // A match's first byte earns at most a word start; each next byte at most a word start
        // after a gap of one, or, next to the one before, adjacency and a word start when that
        // one is a separator. Long terms are taken to hold every pair.
        TermPairs pairs;
        pairFloor_ += matchPoints + wordStartBonus;
        for (std::size_t i = 0; i + 1 < term.size(); ++i) {
            const std::int32_t apart = matchPoints - 1 + wordStartBonus;
            const std::int32_t together = matchPoints + adjacencyBonus + startBonusAfter[term[i]];
            if (term.size() <= packedTermBytes) {
                pairFloor_ += apart;
                pairs.first[pairs.count] = term[i];
                pairs.second[pairs.count] = term[i + 1];
                pairs.gain[pairs.count++] = together - apart;
            } else {
                pairFloor_ += together;
            }
        }
        pairs_.push_back(pairs);
        std::vector<std::int64_t> after(term.size(), 0);
        for (std::size_t i = term.size(); i-- > 1;) {
            after[i - 1] = after[i] + matchPoints + adjacencyBonus + startBonusAfter[term[i - 1]];
        }
        mostOf_.push_back(term.empty() ? 0 : matchPoints + wordStartBonus + after[0]);
        mostAfter_.push_back(std::move(after));
    }
    latest_.assign(longest, 0);
}

std::optional<std::int64_t> FuzzyScorer::upperBound(std::string_view text) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Most texts that fail do so here, at the cost of the plain subsequence test.
    if (!passesPrecheck(bytes, text.size())) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (std::size_t t = 0; t < terms_.size(); ++t) {
        const auto bound = termBound(terms_[t], masks_[t], bytes, text.size());
        if (!bound) {
            return std::nullopt;
        }
        total += *bound;
    }
    return total;
}

std::int64_t FuzzyScorer::pairBound(std::string_view text) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::int64_t total = pairFloor_;
    for (const auto& pairs : pairs_) {
        if (pairs.count == 0) {
            continue;
        }
        const auto other = [](std::uint8_t b) {
            return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - ('a' - 'A')) : b;
        };
        unsigned missing = (1u << pairs.count) - 1u;
#ifdef __SSE2__
        __m128i firstLow[packedTermBytes], firstHigh[packedTermBytes];
        __m128i secondLow[packedTermBytes], secondHigh[packedTermBytes];
        for (std::size_t p = 0; p < pairs.count; ++p) {
            firstLow[p] = _mm_set1_epi8(static_cast<char>(pairs.first[p]));
            firstHigh[p] = _mm_set1_epi8(static_cast<char>(other(pairs.first[p])));
            secondLow[p] = _mm_set1_epi8(static_cast<char>(pairs.second[p]));
            secondHigh[p] = _mm_set1_epi8(static_cast<char>(other(pairs.second[p])));
        }
        // The pairs starting at sixteen places, given those places' bytes and the next ones.
        const auto look = [&](__m128i here, __m128i next, unsigned valid) {
            for (std::size_t p = 0; p < pairs.count; ++p) {
                if ((missing & (1u << p)) == 0) {
                    continue;
                }
                const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(here, firstLow[p]),
                                               _mm_cmpeq_epi8(here, firstHigh[p]));
                const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(next, secondLow[p]),
                                               _mm_cmpeq_epi8(next, secondHigh[p]));
                if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a, b))) & valid) != 0) {
                    missing &= ~(1u << p);
                    total += pairs.gain[p];
                }
            }
        };
        std::size_t j = 0;
        for (; j + vectorBytes + 1 <= n && missing != 0; j += vectorBytes) {
            look(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j + 1)), 0xffffu);
        }
        if (j + 1 < n && missing != 0) {
            // The text's end is not padded: its last bytes are copied out. A pair starts at
            // most one place before the end.
            alignas(16) std::array<std::uint8_t, 2 * vectorBytes> tail{};
            std::copy(bytes + j, bytes + n, tail.begin());
            look(_mm_load_si128(reinterpret_cast<const __m128i*>(tail.data())),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail.data() + 1)),
                 (1u << (n - j - 1)) - 1u);
        }
#else
        for (std::size_t j = 0; j + 1 < n && missing != 0; ++j) {
            for (std::size_t p = 0; p < pairs.count; ++p) {
                if ((missing & (1u << p)) != 0 && fold[bytes[j]] == pairs.first[p] &&
                    fold[bytes[j + 1]] == pairs.second[p]) {
                    missing &= ~(1u << p);
                    total += pairs.gain[p];
                }
            }
        }
#endif
    }
    return total;
}

std::optional<std::int64_t> FuzzyScorer::termBound(const Bytes& term, const TermMasks& masks,
                                                   const std::uint8_t* text,
                                                   std::size_t n) const {
    const std::size_t m = term.size();
    if (m == 0) {
        return 0;
    }
    // Lane L (8 bits from bit 8 (L - 1)) of `runs` has bit i set when the text holds
    // term[i - L + 1 .. i] unbroken; `starts` has bit i when term[i] follows a separator.
    const bool packed = m <= packedTermBytes;
    std::uint64_t runs = 0;
    std::uint64_t starts = 0;
    std::size_t k = 0;
    if (packed) {
        constexpr std::uint64_t upperLanes = 0x0101010101010100ULL;
        std::uint64_t state = 0;
        std::uint8_t before = ' ';
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint8_t b = fold[text[j]];
            const std::uint64_t here = masks.at[b];
            state = ((state << 9) & (here * upperLanes)) | here;
            runs |= state;
            if (startBonusAfter[before] != 0) {
                starts |= here;
            }
            before = b;
        }
        k = m; // the subsequence test has passed
    } else {
        // Long terms: the subsequence test alone, every bonus assumed.
        runs = ~std::uint64_t{0};
        starts = ~std::uint64_t{0};
        for (std::size_t j = 0; j < n && k < m; ++j) {
            if (fold[text[j]] == term[k]) {
                ++k;
            }
        }
    }
    if (k < m) {
        return std::nullopt;
    }
    const auto runHeld = [&](std::size_t a, std::size_t i) {
        const std::size_t length = i - a + 1;
        return !packed || length == 1 || ((runs >> (8 * (length - 1) + i)) & 1) != 0;
    };
    const auto startsWord = [&](std::size_t i) { return !packed || ((starts >> i) & 1) != 0; };
    const bool atZero = n > 0 && fold[text[0]] == term[0];
    // A match starting at j pays min(j, gapWindow): no start comes before the first place of
    // the term's first byte.
    std::int64_t startCost = 0;
    while (startCost < gapWindow && static_cast<std::size_t>(startCost) < n &&
           fold[text[startCost]] != term[0]) {
        ++startCost;
    }
    // A match is a sequence of runs of adjacent term bytes. The first byte of a run pays a gap
    // (at least 1; nothing only at the text's start) and may start a word; every further byte
    // of a run earns the adjacency bonus, and a word start only after a separator in the term.
    std::array<std::int64_t, 65> best; // each entry is written before it is read
    const std::size_t limit = std::min<std::size_t>(m, best.size() - 1);
    for (std::size_t i = 0; i < limit; ++i) {
        std::int64_t top = std::numeric_limits<std::int64_t>::min();
        std::int64_t tail = 0; // the adjacency gains of term[a + 1 .. i]
        for (std::size_t a = i + 1; a-- > 0;) {
            if (a < i) {
                tail += matchPoints + adjacencyBonus + startBonusAfter[term[a]];
            }
            if (!runHeld(a, i)) {
                continue;
            }
            std::int64_t start;
            if (a == 0) {
                start = atZero ? matchPoints + wordStartBonus
                               : matchPoints - startCost + (startsWord(0) ? wordStartBonus : 0);
            } else {
                start = best[a - 1] + matchPoints - 1 + (startsWord(a) ? wordStartBonus : 0);
            }
            top = std::max(top, start + tail);
        }
        best[i] = top;
    }
    if (limit < m) {
        // Beyond the table every byte may earn the most a byte can.
        return best[limit - 1] + static_cast<std::int64_t>(m - limit) *
                                     (matchPoints + adjacencyBonus + wordStartBonus);
    }
    return best[m - 1];
}

std::optional<std::int64_t> FuzzyScorer::score(std::string_view text) {
    return score(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

bool FuzzyScorer::passesPrecheck(const std::uint8_t* text, std::size_t n) const {
    for (const auto& term : terms_) {
        std::size_t j = 0;
        for (const std::uint8_t b : term) {
            // Terms are folded: a lowercase letter also matches its capital.
            const std::uint8_t other = (b >= 'a' && b <= 'z') ? b - ('a' - 'A') : b;
            bool found = false;
#ifdef __SSE2__
            // Sixteen bytes at a time while whole vectors fit (the text's end is not padded).
            const __m128i lower = _mm_set1_epi8(static_cast<char>(b));
            const __m128i upper = _mm_set1_epi8(static_cast<char>(other));
            while (j + vectorBytes <= n) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j));
                const auto bits = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(chunk, lower), _mm_cmpeq_epi8(chunk, upper))));
                if (bits != 0) {
                    j += static_cast<std::size_t>(__builtin_ctz(bits)) + 1;
                    found = true;
                    break;
                }
                j += vectorBytes;
            }
#endif
            for (; !found && j < n; ++j) {
                if (text[j] == b || text[j] == other) {
                    found = true;
                }
            }
            if (!found) {
                return false;
            }
        }
    }
    return true;
}

std::optional<std::int64_t> FuzzyScorer::score(std::span<const std::uint8_t> bytes) {
    return scoreFrom(bytes, std::numeric_limits<std::int64_t>::min(), true);
}

std::optional<std::int64_t> FuzzyScorer::scoreAtLeast(std::string_view text, std::int64_t least) {
    // Callers ask this of texts a bound found to match: the subsequence test is not made
    // twice (the programme itself tells a text that does not match).
    return scoreFrom(std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                     least, false);
}

std::optional<std::int64_t> FuzzyScorer::scoreFrom(std::span<const std::uint8_t> bytes,
                                                   std::int64_t least, bool precheck) {
    const std::uint8_t* text = bytes.data();
    const std::size_t n = bytes.size();
    if (terms_.empty()) {
        return least <= 0 ? std::optional<std::int64_t>(0) : std::nullopt;
    }
    if (precheck && !passesPrecheck(text, n)) {
        return std::nullopt;
    }
    prepare(text, n);
    std::int64_t total = 0;
    std::int64_t rest = 0; // the most the terms after this one can add
    for (const auto most : mostOf_) {
        rest += most;
    }
    for (std::size_t t = 0; t < terms_.size(); ++t) {
        rest -= mostOf_[t];
        const std::int64_t need = least == std::numeric_limits<std::int64_t>::min()
                                      ? least
                                      : least - total - rest;
        const auto termScore = scoreTerm(t, n, need);
        if (!termScore) {
            return std::nullopt;
        }
        total += *termScore;
    }
    if (total < least) {
        return std::nullopt;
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

std::optional<std::int32_t> FuzzyScorer::scoreTerm(std::size_t termIndex, std::size_t n,
                                                   std::int64_t least) {
    const Bytes& term = terms_[termIndex];
    const std::vector<std::int64_t>& mostAfter = mostAfter_[termIndex];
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
    // Drops the places of row i from which the rest of the term cannot reach `least`.
    const bool pruning = least != std::numeric_limits<std::int64_t>::min();
    const auto prune = [&](std::size_t i) {
        std::size_t kept = 0;
        for (std::size_t t = 0; t < prevCount; ++t) {
            if (prev[prevAt[t]] + mostAfter[i] >= least) {
                prevAt[kept++] = prevAt[t];
            }
        }
        prevCount = kept;
    };
    if (pruning) {
        prune(0);
    }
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
        if (pruning) {
            prune(i);
        }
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
