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

    // `words`: the query's words, ASCII-lowercased; `query`: the text the scorer scores.
    FuzzyRanking(std::vector<std::string> words, std::string_view query);
    // Stops the worker without waiting for the rest of its batches.
    ~FuzzyRanking();
    FuzzyRanking(const FuzzyRanking&) = delete;
    FuzzyRanking& operator=(const FuzzyRanking&) = delete;

    // One candidate: `text` is the part of the entry's text the all-words test looks at (the
    // caller cuts it), `preview` what is scored (copied when it needs scoring).
    void add(std::int64_t id, std::int64_t lastUsed, std::int64_t uses, std::string_view preview,
             std::string_view text);

    // Waits for every candidate to be judged; the ids of the kept ones in rank order.
    std::vector<std::int64_t> finish();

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

    void judge(const Batch& batch, FuzzyScorer& scorer, std::vector<Hit>& hits);
    void handOver();
    void work();
    void stopWorker();

    std::vector<std::string> words_;
    // The worker's scorer and hits; the reading thread scores a batch itself, with its own,
    // whenever the worker is still busy with the previous one.
    FuzzyScorer scorer_;
    std::vector<Hit> hits_;
    FuzzyScorer readerScorer_;
    std::vector<Hit> readerHits_;
    Batch current_;

    // Shared with the worker, under `mutex_`.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Batch> pending_;
    std::vector<Batch> spare_;
    bool closing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

} // namespace hollowmere
