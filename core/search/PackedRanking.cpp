#include "core/search/PackedRanking.hpp"

#include "core/search/TextScan.hpp"
#include "core/store/PreviewPacks.hpp"

#include <algorithm>
#include <functional>

namespace hollowmere {

PackedRanking::PackedRanking(std::vector<std::string> words, std::string_view query,
                             std::size_t keep, std::vector<std::int64_t> textRows,
                             std::size_t judges, std::size_t matchesCap)
    : words_(std::move(words)), keep_(std::max<std::size_t>(1, keep)), matchesCap_(matchesCap),
      textRows_(std::move(textRows)) {
    for (const auto& word : words_) {
        queryBytes_ |= PreviewPacks::byteSet(word);
    }
    for (std::size_t k = 0; k < std::max<std::size_t>(1, judges); ++k) {
        judges_.push_back(std::make_unique<Judge>(query));
    }
}

void PackedRanking::startAfter(const std::vector<FuzzyRanking::Hit>& keyedFirst) {
    keyedExact_ = static_cast<std::size_t>(std::count_if(
        keyedFirst.begin(), keyedFirst.end(), [](const auto& hit) { return hit.exact; }));
    if (keyedFirst.size() < keep_) {
        return;
    }
    const auto& last = keyedFirst[keep_ - 1];
    if (last.exact) {
        exactOnly_ = true;
    } else {
        // A packed entry scoring less ranks after every one of them; one scoring the same may
        // still come first by its keys.
        bar_.store(last.score, std::memory_order_relaxed);
    }
}

bool PackedRanking::judgePack(std::size_t judge, std::span<const std::uint8_t> body,
                              std::int64_t first, std::int64_t last) {
    const auto parsed = PreviewPacks::View::parse(body, first, last);
    if (!parsed) {
        return false;
    }
    const auto& view = *parsed;
    auto& found = judges_.at(judge)->found;
    auto& scorer = judges_.at(judge)->scorer;
    const auto holdsEveryWord = [&](std::string_view preview) {
        return std::all_of(words_.begin(), words_.end(), [&](const std::string& w) {
            return TextScan::contains(preview, w, true, false);
        });
    };
    std::int64_t bar = bar_.load(std::memory_order_relaxed);
    const std::int64_t pairFloor = scorer.pairFloor();
    // The pairs' test costs a fraction of the bound, but is only worth it while it rules out
    // most of the previews it is asked about: it is tried on each pack's first ones.
    std::size_t pairsAsked = 0;
    std::size_t pairsRefused = 0;
    const auto pairsPay = [&] {
        return pairsAsked < pairTrial || 2 * pairsRefused >= pairsAsked;
    };
    for (std::size_t k = 0; k < view.size(); ++k) {
        // Most previews lack some byte of the query: one test of their sets rules them out.
        if ((view.byteSet(k) & queryBytes_) != queryBytes_) {
            continue;
        }
        const std::string_view preview = view.preview(k);
        if (exactOnly_) {
            if (holdsEveryWord(preview) && !std::binary_search(textRows_.begin(),
                                                               textRows_.end(), view.id(k))) {
                found.exact.push_back(view.id(k));
            }
            continue;
        }
        // Once the matches are not listed, a preview without the pairs of query bytes that
        // the bar asks for is left out at once (one holding every word holds them all).
        if (found.tooManyMatches && bar > pairFloor && pairsPay()) {
            ++pairsAsked;
            if (scorer.pairBound(preview) < bar) {
                ++pairsRefused;
                continue;
            }
        }
        // An entry outside the text rows holds no word in its text: without the query's
        // bytes in order its preview neither holds every word nor scores.
        const auto bound = scorer.upperBound(preview);
        if (!bound) {
            continue;
        }
        const auto id = view.id(k);
        if (std::binary_search(textRows_.begin(), textRows_.end(), id)) {
            continue; // ranked with its text and keys by the caller
        }
        if (!found.tooManyMatches) {
            found.matches.push_back(id);
            if (found.matches.size() > matchesCap_) {
                found.tooManyMatches = true;
                found.matches = {};
            }
        }
        if (holdsEveryWord(preview)) {
            found.exact.push_back(id);
            continue;
        }
        if (*bound < bar) {
            continue; // a match, but below what the first `keep` already hold
        }
        // Entries holding every word come first: only the rest of the page is open to scores.
        const std::size_t open = keep_ - std::min(keep_, keyedExact_ + found.exact.size());
        if (open == 0) {
            continue;
        }
        // A match (it has a bound); only a score reaching the bar matters.
        const auto score = scorer.scoreAtLeast(preview, bar);
        if (!score) {
            continue;
        }
        found.scored.push_back(Scored{*score, id});
        auto& best = found.best;
        best.push_back(*score);
        std::push_heap(best.begin(), best.end(), std::greater<>());
        while (best.size() > open) {
            std::pop_heap(best.begin(), best.end(), std::greater<>());
            best.pop_back();
        }
        if (best.size() == open && best.front() > bar) {
            bar = std::max(best.front(), bar_.load(std::memory_order_relaxed));
        }
    }
    // The bar only rises: each thread's `keep`-th best bounds the `keep`-th best of all.
    std::int64_t shared = bar_.load(std::memory_order_relaxed);
    while (bar > shared && !bar_.compare_exchange_weak(shared, bar, std::memory_order_relaxed)) {
    }
    return true;
}

FuzzyRanking::Outcome PackedRanking::finish(FuzzyRanking::Outcome keyed, const KeysOf& keysOf) {
    std::vector<Scored> scored;
    std::vector<std::int64_t> exact;
    std::vector<std::int64_t> matches;
    // Not every match was looked for or listed: the outcome has no match list.
    bool unlisted = exactOnly_;
    for (auto& judge : judges_) {
        auto& found = judge->found;
        unlisted = unlisted || found.tooManyMatches;
        scored.insert(scored.end(), found.scored.begin(), found.scored.end());
        exact.insert(exact.end(), found.exact.begin(), found.exact.end());
        matches.insert(matches.end(), found.matches.begin(), found.matches.end());
        found = Found{};
    }

    std::vector<FuzzyRanking::Hit> hits = std::move(keyed.hits);
    const auto keyedExact = static_cast<std::size_t>(
        std::count_if(hits.begin(), hits.end(), [](const auto& hit) { return hit.exact; }));
    const auto add = [&](std::int64_t id, bool isExact, std::int64_t score) {
        if (const auto keys = keysOf(id)) {
            hits.push_back(FuzzyRanking::Hit{id, isExact, score, keys->uses, keys->lastUsed});
        }
    };
    for (const auto id : exact) {
        add(id, true, 0);
    }
    // Only the best scores can fill what the entries holding every word leave of the page;
    // every entry tied with the last of them is looked up, since keys break the tie.
    const std::size_t room = keep_ - std::min(keep_, keyedExact + exact.size());
    if (room > 0 && !scored.empty()) {
        std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
        if (scored.size() > room) {
            std::nth_element(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(room - 1),
                             scored.end(),
                             [](const Scored& x, const Scored& y) { return x.score > y.score; });
            lowest = scored[room - 1].score;
        }
        for (const auto& entry : scored) {
            if (entry.score >= lowest) {
                add(entry.id, false, entry.score);
            }
        }
    }

    FuzzyRanking::Outcome packed;
    packed.hits = std::move(hits);
    packed.matchCount = matches.size();
    packed.skipped = unlisted;
    packed.matches = std::move(matches);
    std::vector<FuzzyRanking::Outcome> parts;
    keyed.hits.clear();
    parts.push_back(std::move(keyed));
    parts.push_back(std::move(packed));
    return FuzzyRanking::merge(std::move(parts), keep_, matchesCap_);
}

} // namespace hollowmere
