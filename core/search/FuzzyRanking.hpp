#pragma once

#include "core/search/FuzzyScorer.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hollowmere {

// Ranks the fuzzy mode's candidates for one query. The reading thread adds every candidate as
// it steps through the database and runs the all-words test on it; once enough have come in,
// scoring the others moves to a second thread, and the reading thread scores the batches that
// come while that thread is busy, so reading and scoring share both cores. The ranking is the
// same either way: the order is total.
class FuzzyRanking {
  public:
    struct Hit {
        std::int64_t id = 0;
        bool exact = false;
        std::int64_t score = 0;
        std::int64_t uses = 0;
        std::int64_t lastUsed = 0;
    };

    // Candidates are handed to the worker in batches of at most this many rows or bytes.
    static constexpr std::size_t batchRows = 512;
    static constexpr std::size_t batchBytes = 256 * 1024;

    // What a ranking found: the first `keep` entries in rank order (all when `keep` was 0),
    // and, unless there were more than `matchesCap`, the ids of every entry that matched at
    // all, ascending (else absent).
    struct Outcome {
        std::vector<std::int64_t> ids;
        bool complete = true;
        std::optional<std::vector<std::int64_t>> matches;
        // What merging rankings of disjoint parts needs: the kept entries in rank order, how
        // many matched in all, and whether the caller left any out.
        std::vector<Hit> hits;
        std::size_t matchCount = 0;
        bool skipped = false;
    };

    // One outcome for rankings of disjoint parts of the candidates, made with the same words,
    // query, `keep` and `matchesCap`.
    static Outcome merge(std::vector<Outcome> parts, std::size_t keep, std::size_t matchesCap);

    // `words`: the query's words, ASCII-lowercased; `query`: the text the scorer scores.
    // `keep`: how many of the best entries are wanted (0: all). An entry whose score cannot
    // reach the ones already kept is not scored, only tested for a match, which costs a
    // fraction of the scoring. `matchesCap`: the most match ids worth keeping.
    // `scoringThread` false: the adding thread scores every batch itself (when several
    // threads each rank a part, they have the cores already).
    FuzzyRanking(std::vector<std::string> words, std::string_view query, std::size_t keep = 0,
                 std::size_t matchesCap = 0, bool scoringThread = true);
    // Stops the worker without waiting for the rest of its batches.
    ~FuzzyRanking();
    FuzzyRanking(const FuzzyRanking&) = delete;
    FuzzyRanking& operator=(const FuzzyRanking&) = delete;

    // One candidate: `text` is the part of the entry's text the all-words test looks at (the
    // caller cuts it), `preview` what is scored (copied when it needs scoring).
    void add(std::int64_t id, std::int64_t lastUsed, std::int64_t uses, std::string_view preview,
             std::string_view text);

    // Whether an entry with these keys could still be among the `keep` best even if it held
    // every word (the best it can do); when not, the caller may leave it out (the outcome's
    // match list then goes). Always true without a `keep`.
    bool canReach(std::int64_t id, std::int64_t lastUsed, std::int64_t uses) const;
    // The caller left out an entry that canReach ruled out.
    void skipped() { skipped_ = true; }

    // Waits for every candidate to be judged.
    Outcome finish();

    // Whether x ranks before y: entries with all words first (by uses, then recency, then id),
    // then the others by score, then the same tie-breaks.
    static bool ranksBefore(const Hit& x, const Hit& y);

  private:
    struct Candidate {
        std::int64_t id, lastUsed, uses;
        bool exact;
        std::size_t previewAt, previewSize;
    };
    struct Batch {
        std::vector<Candidate> rows;
        std::string bytes;
    };

    // One thread's findings. With a `keep`, `hits` is a heap whose front ranks last.
    struct Found {
        std::vector<Hit> hits;
        std::vector<std::int64_t> matches;
        std::size_t matchCount = 0;
        bool tooManyMatches = false;
    };
    void judge(const Batch& batch, FuzzyScorer& scorer, Found& found);
    void keepHit(const Hit& hit, Found& found) const;
    // After a batch: the last of a full set of kept entries bounds every later entry.
    void publishBar(const Found& found);
    void handOver();
    void work();
    void stopWorker();

    std::vector<std::string> words_;
    std::size_t keep_;
    std::size_t matchesCap_;
    bool scoringThread_;
    // The worker's scorer and findings; the reading thread scores a batch itself, with its
    // own, whenever the worker is still busy with the previous one.
    FuzzyScorer scorer_;
    Found found_;
    FuzzyScorer readerScorer_;
    Found readerFound_;
    Batch current_;
    // The reading thread's copy of the bar, taken at every hand-over.
    std::optional<Hit> readerBar_;
    bool skipped_ = false;

    // Shared with the worker, under `mutex_`.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Batch> pending_;
    std::optional<Hit> bar_;
    std::vector<Batch> spare_;
    bool closing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

} // namespace hollowmere
