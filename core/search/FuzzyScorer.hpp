#pragma once

#include "core/Bytes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hollowmere {

// Rates how well a short query matches a candidate: every query byte must appear in order; runs
// of adjacent matches and matches at word starts score higher, gaps and late starts lower.
// Works on UTF-8 bytes with ASCII-only case folding. One scorer serves one query; its work
// buffers grow to the longest candidate and are then reused, so scoring allocates nothing once
// warmed up. Not shareable between threads.
class FuzzyScorer {
  public:
    static constexpr std::int32_t matchPoints = 16;
    static constexpr std::int32_t wordStartBonus = 10;
    static constexpr std::int32_t adjacencyBonus = 15;
    static constexpr std::int32_t gapWindow = 8;
    static constexpr std::int32_t sentinel = -(1 << 29);
    static constexpr std::int32_t rejectionThreshold = sentinel / 2;

    // Splits `query` at Unicode white space; each piece, case-folded, is one term.
    explicit FuzzyScorer(std::string_view query);

    bool isEmpty() const { return terms_.empty(); }
    const std::vector<Bytes>& terms() const { return terms_; }

    // Absent when the text does not match; otherwise higher is better. An empty query scores 0.
    std::optional<std::int64_t> score(std::string_view text);
    std::optional<std::int64_t> score(std::span<const std::uint8_t> bytes);
    // The score when it is at least `least`; absent when the text scores less or does not
    // match. Cheaper than score() when most texts fall short: a partial match that cannot
    // reach `least` even if every byte left earned the most a byte can is not followed.
    std::optional<std::int64_t> scoreAtLeast(std::string_view text, std::int64_t least);

    // At least the score, from one cheap pass over the text: absent exactly when score() is.
    // It counts only the bonuses the text allows: a word start where a term byte occurs after
    // a separator, and adjacency where a run of term bytes occurs unbroken in the text.
    std::optional<std::int64_t> upperBound(std::string_view text) const;

    // At least the score of any match in the text, from which adjacent pairs of term bytes it
    // holds anywhere: a fraction of upperBound's cost, for telling that a text cannot reach a
    // bar. It does not tell whether the text matches.
    std::int64_t pairBound(std::string_view text) const;
    // What pairBound gives a text holding none of the pairs: it cannot rule out a bar as low.
    std::int64_t pairFloor() const { return pairFloor_; }

  private:
    bool passesPrecheck(const std::uint8_t* text, std::size_t n) const;
    void prepare(const std::uint8_t* text, std::size_t n);
    std::optional<std::int64_t> scoreFrom(std::span<const std::uint8_t> bytes, std::int64_t least,
                                          bool precheck);
    // The best score of term `termIndex` over the prepared text, when at least `least`.
    std::optional<std::int32_t> scoreTerm(std::size_t termIndex, std::size_t n,
                                          std::int64_t least);

    // Per term: for each byte value, the term positions holding it (terms of up to
    // `packedTermBytes`), so that one pass finds every run of the term the text holds.
    static constexpr std::size_t packedTermBytes = 7;
    struct TermMasks {
        std::array<std::uint64_t, 256> at{};
    };
    std::optional<std::int64_t> termBound(const Bytes& term, const TermMasks& masks,
                                          const std::uint8_t* text, std::size_t n) const;

    // Per term: each adjacent pair of its bytes (terms of up to `packedTermBytes`) and what
    // holding it adds to the best the term can score.
    struct TermPairs {
        std::array<std::uint8_t, packedTermBytes> first{}, second{};
        std::array<std::int32_t, packedTermBytes> gain{};
        std::size_t count = 0;
    };

    std::vector<Bytes> terms_;
    std::vector<TermMasks> masks_;
    std::vector<TermPairs> pairs_;
    // Per term: the most its bytes after the i-th can add to a partial match ending there,
    // and the most the whole term can score.
    std::vector<std::vector<std::int64_t>> mostAfter_;
    std::vector<std::int64_t> mostOf_;
    std::int64_t pairFloor_ = 0;
    // Work buffers, grown to the longest candidate and never shrunk. A row of the programme
    // is sentinel wherever the text byte differs from the term byte, so rows are kept as the
    // positions where they hold a value (`prevAt`, `curAt`) plus those values in `prev` and
    // `cur` at the same positions; no other cell is ever read. `low` has room for one more
    // vector of bytes past the candidate so it can be compared 16 bytes at a time.
    Bytes low_;
    std::vector<std::int32_t> boundary_;
    std::vector<std::int32_t> prev_;
    std::vector<std::int32_t> cur_;
    std::vector<std::uint32_t> prevAt_;
    std::vector<std::uint32_t> curAt_;
    // Per term byte: the last position it can take (sized to the longest term).
    std::vector<std::size_t> latest_;
};

// One-off scoring for callers with a single text.
namespace FuzzyMatcher {
std::optional<std::int64_t> score(std::string_view query, std::string_view text);
}

} // namespace hollowmere
