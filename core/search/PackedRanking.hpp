#pragma once

#include "core/Bytes.hpp"
#include "core/search/FuzzyRanking.hpp"
#include "core/search/FuzzyScorer.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hollowmere {

// Ranks the packed previews (`PreviewPacks`) of a fuzzy query whose every word the trigram
// index narrows: an entry outside `textRows` holds no query word in its text, so its preview
// alone tells whether it holds every word and what it scores. The packs are judged on all
// cores; the use times and copy counts that break ties are looked up only for the entries that
// can still reach the first `keep`. The entries of `textRows`, and those in no pack, go through
// a `FuzzyRanking` with their keys, and `finish` merges both into the exact ranking.
class PackedRanking {
  public:
    struct Keys {
        std::int64_t lastUsed = 0;
        std::int64_t uses = 0;
    };
    using KeysOf = std::function<std::optional<Keys>(std::int64_t id)>;

    // `keep` must be at least 1. `textRows`: ascending. `threads`: how many judge at once,
    // the adding thread included.
    PackedRanking(std::vector<std::string> words, std::string_view query, std::size_t keep,
                  std::vector<std::int64_t> textRows, unsigned threads);
    ~PackedRanking();
    PackedRanking(const PackedRanking&) = delete;
    PackedRanking& operator=(const PackedRanking&) = delete;

    // One pack covering [first, last]; false (nothing taken) when it is not well-formed.
    bool addPack(Bytes body, std::int64_t first, std::int64_t last);

    // The merged ranking: `keyed` ranked every entry the packs left out, with the same words,
    // query and `keep`; `keysOf` gives an entry's keys (absent: it is gone).
    FuzzyRanking::Outcome finish(FuzzyRanking::Outcome keyed, const KeysOf& keysOf,
                                 std::size_t matchesCap);

  private:
    struct Scored {
        std::int64_t score;
        std::int64_t id;
    };
    // One thread's findings.
    struct Found {
        std::vector<Scored> scored;
        std::vector<std::int64_t> exact;
        std::vector<std::int64_t> matches;
        // The best `keep` scores so far, lowest on top.
        std::vector<std::int64_t> best;
    };
    struct Judge {
        explicit Judge(std::string_view query) : scorer(query) {}
        FuzzyScorer scorer;
        Found found;
    };
    struct Pack;

    void judge(const Pack& pack, Judge& judge);
    void work(Judge& judge);
    void stopWorkers();

    std::vector<std::string> words_;
    std::size_t keep_;
    std::vector<std::int64_t> textRows_;
    // Rows scoring below the bar cannot reach the first `keep`: they are counted, not scored.
    std::atomic<std::int64_t> bar_{std::numeric_limits<std::int64_t>::min()};
    std::vector<std::unique_ptr<Judge>> judges_; // [0]: the adding thread's

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Pack>> queue_;
    std::size_t queueCap_;
    bool closing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

} // namespace hollowmere
