/*
 * Ranks fuzzy-mode candidates with an optional second scoring thread. add runs the cheap all-words
 * test on the reading thread and packs the previews still needing a score into the current batch.
 * handOver judges that batch inline, or passes it to the worker through `pending_`, or judges it
 * inline when the worker has not yet taken the last one. Each side keeps its own scorer and
 * findings, and they meet only under `mutex_` through `pending_`, `bar_`, `spare_` and the stop
 * flags. finish flushes the last batch, joins the worker and merges the two sets of findings as
 * rankings of disjoint parts.
 */
#include "core/search/FuzzyRanking.hpp"

#include "core/search/TextScan.hpp"

#include <algorithm>

namespace hollowmere {

// Both scorers are built from the same query, so the two threads never share scoring state.
FuzzyRanking::FuzzyRanking(std::vector<std::string> words, std::string_view query,
                           std::size_t keep, std::size_t matchesCap, bool scoringThread)
    : words_(std::move(words)), keep_(keep), matchesCap_(matchesCap),
      scoringThread_(scoringThread), scorer_(query), readerScorer_(query) {}

FuzzyRanking::~FuzzyRanking() {
    // `stopping_` makes the worker return at once, even with a batch still pending, so destruction
    // never waits for scoring.
    stopWorker();
}

// An exact entry's score stays 0 and is never compared, so an exact entry with 1 use ranks before
// a non-exact one scoring 500. The final id tie-break makes the order total: two hits tie only
// when their ids are equal.
bool FuzzyRanking::ranksBefore(const Hit& x, const Hit& y) {
    if (x.exact != y.exact) {
        return x.exact;
    }
    if (!x.exact && x.score != y.score) {
        return x.score > y.score;
    }
    if (x.uses != y.uses) {
        return x.uses > y.uses;
    }
    if (x.lastUsed != y.lastUsed) {
        return x.lastUsed > y.lastUsed;
    }
    return x.id > y.id;
}

void FuzzyRanking::add(std::int64_t id, std::int64_t lastUsed, std::int64_t uses,
                       std::string_view preview, std::string_view text) {
    // The all-words test is cheap and runs here on the bytes in place; only the previews that
    // still need scoring are copied for the worker. The words are looked for in "text, line
    // feed, preview": no word holds a line feed, so no match can span the two, and a match in
    // the preview never starts the value.
    const bool exact = std::all_of(words_.begin(), words_.end(), [&](const std::string& w) {
        return TextScan::contains(preview, w, true, false) ||
               TextScan::contains(text, w, true, true);
    });
    auto& bytes = current_.bytes;
    // `at` is the preview's offset in the batch bytes. Exact rows append nothing and record size
    // 0.
    const std::size_t at = bytes.size();
    if (!exact) {
        bytes.append(preview);
    }
    current_.rows.push_back(Candidate{id, lastUsed, uses, exact, at, exact ? 0 : preview.size()});
    // A batch closes at 512 rows or 256 KiB of preview bytes, whichever comes first.
    if (current_.rows.size() >= batchRows || bytes.size() >= batchBytes) {
        handOver();
    }
}

bool FuzzyRanking::canReach(std::int64_t id, std::int64_t lastUsed, std::int64_t uses) const {
    // The key's best possible hit is exact, since exact entries rank first regardless of score. If
    // the bar still ranks before it, no entry with these keys can enter the kept set. `readerBar_`
    // belongs to the reading thread alone, so no lock is taken.
    return !readerBar_ || !ranksBefore(*readerBar_, Hit{id, true, 0, uses, lastUsed});
}

void FuzzyRanking::publishBar(const Found& found) {
    // Until `keep` hits are held there is no worst kept entry, so no bound exists yet.
    if (keep_ == 0 || found.hits.size() < keep_) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Either thread's full set bounds the overall top `keep`, so the better-ranked of the two
    // fronts, the tighter bar, is kept.
    if (!bar_ || ranksBefore(found.hits.front(), *bar_)) {
        bar_ = found.hits.front();
    }
}

void FuzzyRanking::keepHit(const Hit& hit, Found& found) const {
    auto& hits = found.hits;
    hits.push_back(hit);
    // Without a `keep`, hits stay unordered and merge sorts them.
    if (keep_ == 0) {
        return;
    }
    // With `ranksBefore` as the comparator, the heap front is the entry that ranks last, which
    // pop_heap removes once the size exceeds `keep`.
    std::push_heap(hits.begin(), hits.end(), ranksBefore);
    if (hits.size() > keep_) {
        std::pop_heap(hits.begin(), hits.end(), ranksBefore);
        hits.pop_back();
    }
}

void FuzzyRanking::judge(const Batch& batch, FuzzyScorer& scorer, Found& found) {
    for (const auto& row : batch.rows) {
        Hit hit{row.id, row.exact, 0, row.uses, row.lastUsed};
        if (!row.exact) {
            const std::string_view preview(batch.bytes.data() + row.previewAt, row.previewSize);
            const auto bound = scorer.upperBound(preview);
            // No bound means the preview is not even a subsequence match, so the row is neither
            // counted nor kept.
            if (!bound) {
                continue;
            }
            // The best this entry could do: when even that ranks after the last one kept,
            // its score is not needed.
            if (keep_ != 0 && found.hits.size() == keep_) {
                hit.score = *bound;
                if (ranksBefore(found.hits.front(), hit)) {
                    ++found.matchCount;
                    if (!found.tooManyMatches) {
                        found.matches.push_back(row.id);
                    }
                    continue;
                }
            }
            const auto score = scorer.score(preview);
            if (!score) {
                continue;
            }
            hit.score = *score;
        }
        ++found.matchCount;
        if (!found.tooManyMatches) {
            found.matches.push_back(row.id);
        }
        keepHit(hit, found);
    }
    // The cap is checked once per batch. From then on `tooManyMatches` stops collecting ids, while
    // `matchCount` keeps counting.
    if (found.matches.size() > matchesCap_) {
        found.tooManyMatches = true;
        found.matches = {};
    }
}

void FuzzyRanking::handOver() {
    if (!scoringThread_) {
        judge(current_, readerScorer_, readerFound_);
        publishBar(readerFound_);
        {
            std::lock_guard lock(mutex_);
            readerBar_ = bar_;
        }
        current_.rows.clear();
        current_.bytes.clear();
        return;
    }
    // The worker starts on the first full batch only. Smaller rankings never start a thread and
    // are judged in finish.
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { work(); });
    }
    Batch next;
    {
        std::unique_lock lock(mutex_);
        if (failure_) {
            // A failure on the worker surfaces on the reading thread at the next hand-over.
            std::rethrow_exception(failure_);
        }
        if (pending_) {
            // The worker has not taken the last batch yet: rather than wait, score this one here.
            lock.unlock();
            judge(current_, readerScorer_, readerFound_);
            publishBar(readerFound_);
            lock.lock();
            readerBar_ = bar_;
            lock.unlock();
            current_.rows.clear();
            current_.bytes.clear();
            return;
        }
        pending_ = std::move(current_);
        readerBar_ = bar_;
        // Reusing a batch the worker has finished keeps its buffers' capacity. They are cleared
        // below, outside the lock.
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    changed_.notify_all();
    next.rows.clear();
    next.bytes.clear();
    current_ = std::move(next);
}

void FuzzyRanking::work() {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return pending_ || closing_ || stopping_; });
            // Stopping ends the loop even with a pending batch. Closing ends it only once nothing
            // is pending, so finish still sees the last batch judged.
            if (stopping_ || !pending_) {
                return;
            }
            batch = std::move(*pending_);
            pending_.reset();
        }
        changed_.notify_all();
        try {
            judge(batch, scorer_, found_);
            publishBar(found_);
        } catch (...) {
            std::lock_guard lock(mutex_);
            // The worker exits after storing the failure. handOver or finish rethrows it.
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
        // The judged batch goes back for reuse as the next `current_`.
        spare_.push_back(std::move(batch));
    }
}

void FuzzyRanking::stopWorker() {
    if (!worker_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}


FuzzyRanking::Outcome FuzzyRanking::finish() {
    if (worker_.joinable()) {
        // Flushing first lets the worker judge the final partial batch before `closing_` is seen.
        if (!current_.rows.empty()) {
            handOver();
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
        // After join, the worker's writes are visible, so `failure_` can be read without the lock.
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    } else if (scoringThread_) {
        judge(current_, scorer_, found_); // too few candidates to be worth a thread
    } else {
        judge(current_, readerScorer_, readerFound_);
    }
    // The worker's findings and the reading thread's, merged like rankings of two parts.
    const auto part = [&](Found& found) {
        Outcome outcome;
        outcome.hits = std::move(found.hits);
        outcome.matchCount = found.matchCount;
        outcome.skipped = skipped_;
        if (!found.tooManyMatches) {
            outcome.matches = std::move(found.matches);
        }
        return outcome;
    };
    std::vector<Outcome> parts;
    parts.push_back(part(found_));
    parts.push_back(part(readerFound_));
    return merge(std::move(parts), keep_, matchesCap_);
}

FuzzyRanking::Outcome FuzzyRanking::merge(std::vector<Outcome> parts, std::size_t keep,
                                          std::size_t matchesCap) {
    Outcome merged;
    bool allMatches = true;
    std::vector<std::int64_t> matches;
    for (auto& part : parts) {
        merged.hits.insert(merged.hits.end(), part.hits.begin(), part.hits.end());
        merged.matchCount += part.matchCount;
        merged.skipped = merged.skipped || part.skipped;
        if (part.matches) {
            matches.insert(matches.end(), part.matches->begin(), part.matches->end());
        } else {
            allMatches = false;
        }
    }
    // Each part kept its own best: the best of all are among them.
    auto& hits = merged.hits;
    // With `keep`, only the first `keep` need ordering. Example: 2 parts of 10 hits with keep 10
    // sorts 10 of 20 and drops the rest.
    if (keep != 0 && hits.size() > keep) {
        std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep),
                          hits.end(), ranksBefore);
        hits.resize(keep);
    } else {
        std::sort(hits.begin(), hits.end(), ranksBefore);
    }
    merged.ids.reserve(hits.size());
    for (const auto& hit : hits) {
        merged.ids.push_back(hit.id);
    }
    // A match list is given only when every part kept its list, nothing was skipped and the total
    // fits the cap.
    if (allMatches && !merged.skipped && matches.size() <= matchesCap) {
        std::sort(matches.begin(), matches.end());
        merged.matches = std::move(matches);
    }
    // Complete means every match made it into `ids`. With keep 10 and 7 matches it is true; with
    // 30 matches it is false.
    merged.complete = !merged.skipped && merged.matchCount == merged.ids.size();
    return merged;
}

} // namespace hollowmere
