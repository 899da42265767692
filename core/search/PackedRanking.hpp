#pragma once

#include "core/search/FuzzyRanking.hpp"
#include "core/search/FuzzyScorer.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

// Ranks the packed previews (`PreviewPacks`) of a fuzzy query whose every word the trigram
// index narrows: an entry outside `textRows` holds no query word in its text, so its preview
// alone tells whether it holds every word and what it scores. The packs are judged on all
// cores; the use times and copy counts that break ties are looked up only for the entries that
// can still reach the first `keep`. The entries of `textRows`, and those in no pack, go through
// a `FuzzyRanking` with their keys, and `finish` merges both into the exact ranking.
// Not synchronised beyond `judgePack`: the caller joins its judging threads before `finish`.
class PackedRanking {
  public:
    struct Keys {
        std::int64_t lastUsed = 0;
        std::int64_t uses = 0;
    };
    using KeysOf = std::function<std::optional<Keys>(std::int64_t id)>;

    // `keep` must be at least 1. `textRows`: ascending. `judges`: how many threads judge
    // packs at once, each with its own number.
    // `matchesCap`: the most match ids worth keeping; a judge that finds more stops listing
    // them, and then leaves out what cannot reach the page without telling whether it matches.
    PackedRanking(std::vector<std::string> words, std::string_view query, std::size_t keep,
                  std::vector<std::int64_t> textRows, std::size_t judges, std::size_t matchesCap);

    // Before any pack is judged: the first `keep` (or fewer) of the entries ranked with their
    // keys, in rank order. A packed entry must beat the last of them to reach the page; when
    // that one holds every word, only the packed entries that hold every word can, and the
    // others are not even tested for a match (the outcome then has no match list).
    void startAfter(const std::vector<FuzzyRanking::Hit>& keyedFirst);

    // Judges one pack covering [first, last] as judge number `judge` (< judges); threads with
    // different numbers may judge at once. False (nothing taken) when it is not well-formed.
    bool judgePack(std::size_t judge, std::span<const std::uint8_t> body, std::int64_t first,
                   std::int64_t last);

    // The merged ranking, once every judge is done: `keyed` ranked every entry the packs
    // left out, with the same words, query and `keep`; `keysOf` gives an entry's keys
    // (absent: it is gone).
    FuzzyRanking::Outcome finish(FuzzyRanking::Outcome keyed, const KeysOf& keysOf);

  private:
    // How many previews of a pack the pairs' test is tried on before it must have paid.
    static constexpr std::size_t pairTrial = 256;

    struct Scored {
        std::int64_t score;
        std::int64_t id;
    };
    // One judge's findings.
    struct Found {
        std::vector<Scored> scored;
        std::vector<std::int64_t> exact;
        std::vector<std::int64_t> matches;
        // The best scores so far, as many as the page leaves open, lowest on top.
        std::vector<std::int64_t> best;
        // More matches than are worth listing: `matches` is no longer kept.
        bool tooManyMatches = false;
    };
    struct Judge {
        explicit Judge(std::string_view query) : scorer(query) {}
        FuzzyScorer scorer;
        Found found;
    };

    std::vector<std::string> words_;
    std::size_t keep_;
    std::size_t matchesCap_;
    std::vector<std::int64_t> textRows_;
    // The bytes of every word, as packs give the bytes of each preview.
    std::uint32_t queryBytes_ = 0;
    // Rows scoring below the bar cannot reach the first `keep`: they are counted, not scored.
    std::atomic<std::int64_t> bar_{std::numeric_limits<std::int64_t>::min()};
    bool exactOnly_ = false;
    // Entries holding every word among those ranked with their keys.
    std::size_t keyedExact_ = 0;
    std::vector<std::unique_ptr<Judge>> judges_;
};

} // namespace hollowmere
