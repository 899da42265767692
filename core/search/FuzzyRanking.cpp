#include "core/search/FuzzyRanking.hpp"

#include "core/search/TextScan.hpp"

#include <algorithm>

namespace hollowmere {

FuzzyRanking::FuzzyRanking(std::vector<std::string> words, std::string_view query)
    : words_(std::move(words)), scorer_(query), readerScorer_(query) {}

FuzzyRanking::~FuzzyRanking() {
    stopWorker();
}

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
    const std::size_t at = bytes.size();
    if (!exact) {
        bytes.append(preview);
    }
    current_.rows.push_back(Candidate{id, lastUsed, uses, exact, at, exact ? 0 : preview.size()});
    if (current_.rows.size() >= batchRows || bytes.size() >= batchBytes) {
        handOver();
    }
}

void FuzzyRanking::judge(const Batch& batch, FuzzyScorer& scorer, std::vector<Hit>& hits) {
    for (const auto& row : batch.rows) {
        Hit hit{row.id, row.exact, 0, row.uses, row.lastUsed};
        if (!row.exact) {
            const auto score = scorer.score(
                std::string_view(batch.bytes.data() + row.previewAt, row.previewSize));
            if (!score) {
                continue;
            }
            hit.score = *score;
        }
        hits.push_back(hit);
    }
}

void FuzzyRanking::handOver() {
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { work(); });
    }
    Batch next;
    {
        std::unique_lock lock(mutex_);
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        if (pending_) {
            // The worker has not taken the last batch yet: rather than wait, score this one here.
            lock.unlock();
            judge(current_, readerScorer_, readerHits_);
            current_.rows.clear();
            current_.bytes.clear();
            return;
        }
        pending_ = std::move(current_);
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
            if (stopping_ || !pending_) {
                return;
            }
            batch = std::move(*pending_);
            pending_.reset();
        }
        changed_.notify_all();
        try {
            judge(batch, scorer_, hits_);
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        std::lock_guard lock(mutex_);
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

std::vector<std::int64_t> FuzzyRanking::finish() {
    if (worker_.joinable()) {
        if (!current_.rows.empty()) {
            handOver();
        }
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    } else {
        judge(current_, scorer_, hits_); // too few candidates to be worth a thread
    }
    hits_.insert(hits_.end(), readerHits_.begin(), readerHits_.end());
    std::sort(hits_.begin(), hits_.end(), ranksBefore);
    std::vector<std::int64_t> ids;
    ids.reserve(hits_.size());
    for (const auto& hit : hits_) {
        ids.push_back(hit.id);
    }
    return ids;
}

} // namespace hollowmere
