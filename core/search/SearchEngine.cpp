#include "core/search/SearchEngine.hpp"

#include "core/analysis/TypeFilter.hpp"
#include "core/search/FullTextCandidates.hpp"
#include "core/search/ExactFirstPage.hpp"
#include "core/search/FuzzyRanking.hpp"
#include "core/search/PackedRanking.hpp"
#include "core/search/QueryWords.hpp"
#include "core/search/RegexPattern.hpp"
#include "core/search/RequiredLiterals.hpp"
#include "core/search/TextScan.hpp"
#include "core/store/HistoryStoreSQL.hpp"
#include "core/store/PinnedMarks.hpp"
#include "core/store/PreviewPacks.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace hollowmere {

namespace {

constexpr std::int64_t newest = std::numeric_limits<std::int64_t>::max();

// Ids per IN (...) list when fetching a page by id; keeps any page size under SQLite's limit
// on bound parameters.
constexpr std::size_t idsPerFetch = 500;

PageCursor cursorFrom(const std::optional<SearchContinuation>& after) {
    if (after) {
        if (const auto cursor = after->recencyCursor()) {
            return *cursor;
        }
    }
    return PageCursor{newest, newest};
}

// Asks isCancelled on the row schedule and whenever enough text was looked at in between.
class CancellationPoll {
  public:
    CancellationPoll(const std::function<bool()>& isCancelled, std::size_t bytesBetweenPolls)
        : isCancelled_(isCancelled), bytesBetweenPolls_(bytesBetweenPolls) {}

    bool now() {
        work_ = 0;
        return isCancelled_ && isCancelled_();
    }
    bool beforeRow(std::int64_t rowNumber, std::int64_t every) {
        return rowNumber % every == 0 && now();
    }
    bool afterWork(std::size_t bytes) {
        work_ += bytes;
        return work_ >= bytesBetweenPolls_ && now();
    }

  private:
    const std::function<bool()>& isCancelled_;
    std::size_t bytesBetweenPolls_;
    std::size_t work_ = 0;
};

// One read transaction around a whole search: its statements share one snapshot, and the file
// locks are taken once rather than by every statement (a search may look up rows one by one).
class ReadTransaction {
  public:
    explicit ReadTransaction(Database& db) : db_(db), own_(!db.inTransaction()) {
        if (own_) {
            db_.exec("BEGIN");
        }
    }
    ~ReadTransaction() {
        if (own_) {
            try {
                db_.exec("COMMIT");
            } catch (const SQLiteError&) {
                // Nothing was written; the connection ends the transaction on its next use.
            }
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    Database& db_;
    bool own_;
};

// A read shared by this thread and helper connections, each on a thread of its own. Helper k
// (from 1) runs `helperPart(db, poll, k)` in a read transaction of its own, provided that its
// connection is still in the state it saw just before the search's snapshot began (`version`),
// and listens to a stop flag only: isCancelled is asked on this thread alone. This thread runs
// `ownPart()`, then waits for each helper while it keeps asking `poll`, and runs `makeUp(k)`
// for a helper that could not read the search's state or got no thread. Absent when stopped
// (the helpers are told to stop before they are waited for, however this returns); else how
// many helpers read. `helpers`: the first `count` of the engine's helpers are used.
template <typename Helpers, typename HelperPart, typename OwnPart, typename MakeUp>
std::optional<std::size_t> shareRead(Helpers& helpers, std::size_t count, std::size_t pollBytes,
                                     CancellationPoll& poll,
                                     const HelperPart& helperPart, const OwnPart& ownPart,
                                     const MakeUp& makeUp) {
    std::atomic<bool> stop{false};
    const std::function<bool()> stopAsked = [&stop] {
        return stop.load(std::memory_order_relaxed);
    };
    enum class Part { read, stopped, unusable };
    const auto run = [&](std::size_t k) {
        Database& db = *helpers[k - 1].db;
        ReadTransaction transaction(db);
        // The helper's snapshot begins here. It is the search's own when nothing was written
        // since the helper looked, before the search's snapshot began.
        if (db.scalarInt("PRAGMA data_version") != helpers[k - 1].version) {
            return Part::unusable;
        }
        CancellationPoll helperPoll(stopAsked, pollBytes);
        return helperPart(db, helperPoll, k) ? Part::read : Part::stopped;
    };
    std::vector<std::future<Part>> others;
    // Declared after them, so that the helpers are told to stop before they are waited for.
    struct StopOnExit {
        std::atomic<bool>& stop;
        ~StopOnExit() { stop.store(true, std::memory_order_relaxed); }
    } stopOnExit{stop};
    try {
        for (std::size_t k = 1; k <= count; ++k) {
            others.push_back(std::async(std::launch::async, run, k));
        }
    } catch (const std::system_error&) {
        // No thread to be had: the parts left are read here.
    }
    if (!ownPart()) {
        return std::nullopt;
    }
    std::size_t read = 0;
    for (std::size_t k = 1; k <= count; ++k) {
        auto outcome = Part::unusable;
        if (k <= others.size()) {
            auto& other = others[k - 1];
            // Still listening for a stop while the helpers finish.
            while (other.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
                if (poll.now()) {
                    return std::nullopt;
                }
            }
            outcome = other.get(); // a helper's error is the search's
            read += outcome == Part::read ? 1 : 0;
        }
        if (outcome == Part::unusable && !makeUp(k)) {
            return std::nullopt;
        }
    }
    return read;
}

std::vector<std::unique_ptr<RegexPattern>> compilePatterns(std::string_view rest,
                                                           SearchMode mode) {
    std::vector<std::unique_ptr<RegexPattern>> patterns;
    if (mode == SearchMode::regex) {
        std::string error;
        patterns.push_back(RegexPattern::compile(rest, error));
        if (!patterns.back()) {
            throw SearchError::invalidPattern(error);
        }
    } else if (mode == SearchMode::words) {
        for (const auto word : QueryWords::split(rest)) {
            std::string error;
            patterns.push_back(RegexPattern::compile(RegexPattern::wholeWordPattern(word), error));
            if (!patterns.back()) {
                // Escaped words always compile unless they are not UTF-8 at all.
                throw SearchError::invalidPattern(error);
            }
        }
    }
    return patterns;
}

// What every match must contain, for the trigram index. Only texts the index wholly holds are
// judged by it; the others are always read.
std::vector<std::string> requiredLiterals(std::string_view rest, SearchMode mode) {
    std::vector<std::string> literals;
    if (mode == SearchMode::caseSensitive) {
        literals = RequiredLiterals::ofText(rest, false);
    } else if (mode == SearchMode::words) {
        for (const auto word : QueryWords::split(rest)) {
            for (auto& literal : RequiredLiterals::ofText(word, true)) {
                literals.push_back(std::move(literal));
            }
        }
    } else {
        literals = RequiredLiterals::ofPattern(rest);
    }
    return literals;
}

std::size_t pollBytesFor(SearchMode mode) {
    return mode == SearchMode::caseSensitive ? SearchEngine::literalPollBytes
                                             : SearchEngine::regexPollBytes;
}

enum class Verdict { match, noMatch, stopped };

// The scanning mode's exact test on one row's text. Compiled patterns cannot be shared between
// threads, so each thread of a split read has its own judge.
class RowJudge {
  public:
    RowJudge(SearchMode mode, std::string_view rest,
             std::vector<std::unique_ptr<RegexPattern>> patterns, CancellationPoll& poll,
             std::int64_t& undecided)
        : mode_(mode), rest_(rest), patterns_(std::move(patterns)), poll_(poll),
          undecided_(undecided),
          stopBetweenWindows_([this](std::size_t searched) { return poll_.afterWork(searched); }) {
    }
    RowJudge(const RowJudge&) = delete;
    RowJudge& operator=(const RowJudge&) = delete;

    // Counts the rows the patterns could not decide in `undecided`, and the rows judged, for
    // polling.
    Verdict operator()(std::string_view text) {
        if (mode_ == SearchMode::caseSensitive) {
            // The byte-wise instr of the whole text; rows without it are not rows of the scan.
            if (!TextScan::contains(text, rest_, false, true)) {
                return poll_.afterWork(text.size()) ? Verdict::stopped : Verdict::noMatch;
            }
            return poll_.beforeRow(++row_, SearchEngine::scanPollRows) ? Verdict::stopped
                                                                        : Verdict::match;
        }
        if (poll_.beforeRow(++row_, SearchEngine::scanPollRows)) {
            return Verdict::stopped;
        }
        const std::string_view subject =
            text.substr(0, TextScan::prefixLength(text, SearchEngine::maxScanCharacters));
        // Every word must match: one that surely does not decides the row even when another
        // could not be decided.
        bool matches = true;
        bool undecided = false;
        for (const auto& pattern : patterns_) {
            const auto result = pattern->search(subject, stopBetweenWindows_);
            if (result == RegexPattern::Result::stopped) {
                return Verdict::stopped;
            }
            if (result == RegexPattern::Result::noMatch) {
                matches = false;
                undecided = false;
                break;
            }
            if (result == RegexPattern::Result::undecided) {
                matches = false;
                undecided = true;
            }
        }
        if (undecided) {
            ++undecided_;
        }
        if (poll_.afterWork(std::min(subject.size(), RegexPattern::windowBytes))) {
            return Verdict::stopped;
        }
        return matches ? Verdict::match : Verdict::noMatch;
    }

  private:
    SearchMode mode_;
    std::string_view rest_;
    std::vector<std::unique_ptr<RegexPattern>> patterns_;
    CancellationPoll& poll_;
    std::int64_t& undecided_;
    std::function<bool(std::size_t)> stopBetweenWindows_;
    std::int64_t row_ = 0;
};

// A row's place in recency order.
struct RankKey {
    std::int64_t lastUsedAt;
    std::int64_t id;
    bool operator>(const RankKey& other) const {
        return std::tie(lastUsedAt, id) > std::tie(other.lastUsedAt, other.id);
    }
};

// Reads every row past a cursor in storage order (by id, newest first), which costs a fraction
// of following the recency index with a lookup per row, and keeps the best matches the page
// has room for. The ids may be read in chunks by several threads, each on a connection that
// reads the same state. A thread stops once every row that ranks above its own lowest kept
// match was read (the recency index tells in one look), and tells the others, since no row
// ranking below `room` matches can enter the page.
class StoredScan {
  public:
    // Ids from `low` to `high`.
    struct Range {
        std::int64_t low;
        std::int64_t high;
    };
    // One thread's findings.
    struct Found {
        // A heap with the lowest ranked on top.
        std::vector<RankKey> best;
        // Every row the judge could not decide.
        std::vector<RankKey> undecided;
        bool bounded = false;
    };
    static bool lowestFirst(const RankKey& a, const RankKey& b) { return a > b; }

    // `chunks` newest first; the first `threads` of them are each thread's first.
    StoredScan(const std::string& condition, const std::vector<SQLValue>& arguments,
               std::int64_t room, PageCursor cursor, std::vector<Range> chunks,
               std::size_t threads)
        : condition_(condition), arguments_(arguments), room_(room), cursor_(cursor),
          chunks_(std::move(chunks)), next_(threads) {}

    // Reads chunk `first`, then whichever chunks no thread took yet, on `db`; false when
    // `poll` said stop.
    bool read(Database& db, RowJudge& judge, const std::int64_t& undecided,
              CancellationPoll& poll, std::size_t first, Found& found) {
        for (auto k = first; k < chunks_.size(); k = next_.fetch_add(1)) {
            if (chunks_[k].high < readDownTo_.load(std::memory_order_relaxed)) {
                break; // this chunk and the ones after are below what can enter the page
            }
            if (!readChunk(db, judge, undecided, poll, chunks_[k], found)) {
                return false;
            }
        }
        return true;
    }

  private:
    bool readChunk(Database& db, RowJudge& judge, const std::int64_t& undecided,
                   CancellationPoll& poll, Range range, Found& found) {
        // Rows at or above the cursor are passed over here rather than in SQL, so that a later
        // page, which passes over the earlier ones, still listens for a stop.
        auto rows = db.prepare("SELECT i.id, i.last_used_at, i.text FROM items i NOT INDEXED\n"
                               "WHERE i.kind IN (0, 2) AND " +
                               condition_ +
                               "\n  AND i.id BETWEEN ? AND ?\n"
                               "ORDER BY i.id DESC");
        auto arguments = arguments_;
        arguments.push_back(SQLValue::integer(range.low));
        arguments.push_back(SQLValue::integer(range.high));
        rows.bind(arguments);
        // The lowest id among the rows ranked between the cursor and a match.
        auto ranksAbove = db.prepare("SELECT min(i.id) FROM items i\n"
                                     "WHERE (i.last_used_at, i.id) > (?, ?)\n"
                                     "  AND (i.last_used_at, i.id) < (?, ?)");
        const RankKey below{cursor_.lastUsedAt, cursor_.id};
        auto& best = found.best;
        std::int64_t passedOver = 0;
        while (rows.step()) {
            const RankKey at{rows.int64(1), rows.int64(0)};
            if (at.id < readDownTo_.load(std::memory_order_relaxed)) {
                break; // every row that could still enter the page was read
            }
            if (!(below > at)) {
                if (++passedOver % SearchEngine::scanPollRows == 0 && poll.now()) {
                    return false;
                }
                continue;
            }
            const auto undecidedBefore = undecided;
            const auto verdict = judge(rows.textView(2));
            if (verdict == Verdict::stopped) {
                return false;
            }
            if (undecided != undecidedBefore) {
                found.undecided.push_back(at);
            }
            if (verdict != Verdict::match) {
                continue;
            }
            if (static_cast<std::int64_t>(best.size()) < room_) {
                best.push_back(at);
                std::push_heap(best.begin(), best.end(), lowestFirst);
            } else if (at > best.front()) {
                std::pop_heap(best.begin(), best.end(), lowestFirst);
                best.back() = at;
                std::push_heap(best.begin(), best.end(), lowestFirst);
            } else {
                continue;
            }
            if (!found.bounded && static_cast<std::int64_t>(best.size()) == room_) {
                found.bounded = true;
                // Later matches only raise the lowest entry, so rows above it stay enough.
                ranksAbove.bind({SQLValue::integer(best.front().lastUsedAt),
                                 SQLValue::integer(best.front().id),
                                 SQLValue::integer(cursor_.lastUsedAt),
                                 SQLValue::integer(cursor_.id)});
                // No row between them: nothing unread can enter the page.
                const auto downTo =
                    (ranksAbove.step() ? ranksAbove.optInt(0) : std::nullopt).value_or(newest);
                auto current = readDownTo_.load(std::memory_order_relaxed);
                while (current < downTo &&
                       !readDownTo_.compare_exchange_weak(current, downTo,
                                                          std::memory_order_relaxed)) {
                }
                if (at.id <= downTo) {
                    break;
                }
            }
        }
        return true;
    }

    const std::string& condition_;
    const std::vector<SQLValue>& arguments_;
    std::int64_t room_;
    PageCursor cursor_;
    std::vector<Range> chunks_;
    std::atomic<std::size_t> next_;
    // Rows below this id cannot enter the page.
    std::atomic<std::int64_t> readDownTo_{std::numeric_limits<std::int64_t>::min()};
};

} // namespace

struct SearchEngine::Filter {
    std::string condition = "1";
    std::vector<SQLValue> arguments;
    // False when the rows it selects change without their content changing (pins): a ranking
    // made under it then cannot stand for a later one.
    bool fixed = true;
};

SearchEngine::SearchEngine(std::shared_ptr<Database> database)
    : db_(std::move(database)),
      scanThreads_(std::clamp(std::thread::hardware_concurrency(), 1U, maxScanThreads)) {
    if (!db_) {
        throw std::invalid_argument("SearchEngine needs a database");
    }
    // Searches read most of the file; mapping it spares a read call per page beyond SQLite's
    // small page cache, and shares the system's file cache instead of copying it.
    db_->exec("PRAGMA mmap_size = " + std::to_string(mappedBytes));
}

SearchEngine::~SearchEngine() = default;

void SearchEngine::setScanSplit(unsigned threads, std::int64_t fromRows) {
    scanThreads_ = std::max(1U, threads);
    splitScanRows_ = fromRows;
    helpers_.clear();
}

std::optional<SearchPage> SearchEngine::search(std::string_view query, SearchMode mode,
                                               std::int64_t limit,
                                               const std::optional<SearchContinuation>& after,
                                               const std::function<bool()>& isCancelled) {
    if (limit < 1) {
        throw std::invalid_argument("search page limit must be at least 1");
    }
    const auto parsed = TypeFilter::parse(query);
    Filter filter;
    if (parsed.filter) {
        filter.condition = parsed.filter->sqlCondition();
        filter.arguments = parsed.filter->sqlArguments();
        if (parsed.filter->pinned) {
            filter.fixed = false;
            // A history from a newer version may have no pins: then nothing is pinned.
            if (!PinnedMarks::available(*db_)) {
                filter.condition = "0";
            }
        }
    }
    const std::string_view rest = parsed.rest;
    std::optional<SearchPage> page;
    if (QueryWords::split(rest).empty()) {
        page = recency(filter, limit, after);
    } else if (mode == SearchMode::fuzzy) {
        // Connections that may share the reading; they look before this search's snapshot
        // begins, to tell later whether theirs is the same.
        const auto helpers = readyHelpers();
        // One read snapshot for the whole search: rows looked up one by one would otherwise
        // take the file's locks each time.
        ReadTransaction transaction(*db_);
        page = fuzzy(query, rest, filter, limit, after, helpers, isCancelled);
    } else {
        // Patterns are compiled before any database work, so a bad pattern fails fast.
        auto patterns = compilePatterns(rest, mode);
        const auto literals = requiredLiterals(rest, mode);
        // Without a literal every row may have to be read. The connections that would share
        // that read must look before this search's snapshot begins, to tell later whether
        // theirs is the same.
        const auto helpers = literals.empty() ? readyHelpers() : 0;
        ReadTransaction transaction(*db_);
        page = scan(rest, mode, std::move(patterns), literals, helpers, filter, limit, after,
                    isCancelled);
    }
    if (page) {
        PinnedMarks::apply(*db_, page->items);
    }
    return page;
}

// --- Recency listing ------------------------------------------------------------------------

std::optional<SearchPage> SearchEngine::recency(const Filter& filter, std::int64_t limit,
                                                const std::optional<SearchContinuation>& after) {
    const PageCursor cursor = cursorFrom(after);
    auto statement = db_->prepare(std::string("SELECT ") + sql::itemColumns +
                                  " FROM items i\nWHERE " + filter.condition +
                                  " AND (i.last_used_at, i.id) < (?, ?)\n"
                                  "ORDER BY i.last_used_at DESC, i.id DESC LIMIT ?");
    auto arguments = filter.arguments;
    arguments.push_back(SQLValue::integer(cursor.lastUsedAt));
    arguments.push_back(SQLValue::integer(cursor.id));
    arguments.push_back(SQLValue::integer(limit));
    statement.bind(arguments);
    SearchPage page;
    while (statement.step()) {
        page.items.push_back(sql::readItem(statement));
    }
    if (static_cast<std::int64_t>(page.items.size()) == limit) {
        page.next = SearchContinuation::recency(page.items.back().cursor());
    }
    return page;
}

// --- Fuzzy mode -----------------------------------------------------------------------------

std::optional<SearchPage> SearchEngine::fuzzy(std::string_view query, std::string_view rest,
                                              const Filter& filter, std::int64_t limit,
                                              const std::optional<SearchContinuation>& after,
                                              std::size_t helpers,
                                              const std::function<bool()>& isCancelled) {
    std::int64_t offset = 0;
    if (after) {
        // A negative offset can only come from a damaged continuation; start at the top.
        offset = std::max<std::int64_t>(0, after->rankedOffset().value_or(0));
    }
    const bool cached =
        after && ranked_ && ranked_->query == query &&
        (ranked_->complete ||
         offset + limit <= static_cast<std::int64_t>(ranked_->ids.size()));
    if (!cached) {
        wordSets_.clear(); // the trigram index's sets hold for this snapshot only
        // A first page needs only its own entries ranked, which spares scoring most of the
        // others; scrolling past what was ranked ranks four times as far, so that a long scroll
        // ranks again only now and then.
        const auto keep = static_cast<std::size_t>(after ? (offset + limit) * 4 : limit);
        std::optional<Ranking> ranking;
        if (!after && filter.condition == "1") {
            auto exact = exactFirstPage(rest, limit, isCancelled);
            if (exact.status == ExactFirstPage::Status::cancelled) {
                return std::nullopt;
            }
            if (exact.status == ExactFirstPage::Status::found) {
                // One more than the page was found, so a next page is certain to exist.
                exact.ids.resize(static_cast<std::size_t>(limit));
                ranking = Ranking{std::move(exact.ids), false};
            }
        }
        if (!ranking) {
            ranking = rank(rest, filter, keep, helpers, isCancelled);
        }
        if (!ranking) {
            return std::nullopt; // cancelled: the previous ranking stays
        }
        if (after && ranked_ && ranked_->query == query) {
            // Ranked further for a later page: what the earlier pages showed stays where it
            // was, and the rest follows without those entries, so that an entry removed or used
            // meanwhile is neither shown twice nor skipped.
            std::vector<std::int64_t> ids(
                ranked_->ids.begin(),
                ranked_->ids.begin() + std::min<std::int64_t>(
                                           offset, static_cast<std::int64_t>(ranked_->ids.size())));
            const std::unordered_set<std::int64_t> shown(ids.begin(), ids.end());
            for (const auto id : ranking->ids) {
                if (!shown.contains(id)) {
                    ids.push_back(id);
                }
            }
            ranking->ids = std::move(ids);
        }
        ranked_ = RankedList{std::string(query), std::move(ranking->ids), ranking->complete};
    }
    const auto& ids = ranked_->ids;
    const auto count = static_cast<std::int64_t>(ids.size());
    const std::int64_t end = offset >= count ? count : offset + std::min(limit, count - offset);
    SearchPage page;
    if (offset >= end) {
        return page;
    }
    page.items = itemsInOrder(std::vector<std::int64_t>(ids.begin() + offset, ids.begin() + end));
    if (limit < count - offset || (!ranked_->complete && end == count)) {
        page.next = SearchContinuation::ranked(end);
    }
    return page;
}

bool SearchEngine::warmUp(const std::function<bool()>& isCancelled) {
    readyHelpers();
    const auto rows = db_->scalarInt("SELECT max(id) FROM items").value_or(0) -
                      db_->scalarInt("SELECT min(id) FROM items").value_or(0) + 1;
    if (rows < exactWalkFrom_) {
        return true;
    }
    return ExactFirstPage::readAhead(*db_, exactWalkMostRows, warmUpPollRows, isCancelled);
}

ExactFirstPage::Result SearchEngine::exactFirstPage(std::string_view rest, std::int64_t limit,
                                                    const std::function<bool()>& isCancelled) {
    // Ids stand for the number of rows; one look at each end of the table.
    const auto rows = db_->scalarInt("SELECT max(id) FROM items").value_or(0) -
                      db_->scalarInt("SELECT min(id) FROM items").value_or(0) + 1;
    if (rows < exactWalkFrom_) {
        return {};
    }
    std::vector<std::string> words;
    for (const auto word : QueryWords::split(rest)) {
        words.emplace_back(word);
        TextScan::foldAscii(words.back());
    }
    // One entry beyond the page tells that a next page exists. Each row walked is a look at
    // the table: a short walk first, and the whole one only when the trigram index leaves
    // enough entries that may hold every word in their text.
    const auto most = std::min(exactWalkMostRows, std::max(limit, rows / exactWalkShare));
    auto found = ExactFirstPage::find(*db_, words, limit + 1, std::min(most, exactWalkFirstRows),
                                      fuzzyPollRows, exactScanCharacters, isCancelled);
    if (found.status != ExactFirstPage::Status::tooFew || most <= exactWalkFirstRows) {
        return found;
    }
    std::optional<std::vector<std::int64_t>> together;
    for (const auto& word : words) {
        if (RequiredLiterals::ofText(word, false).empty()) {
            continue;
        }
        const auto set = wordSet(word, isCancelled);
        if (set.status == FullTextCandidates::Status::cancelled) {
            return ExactFirstPage::Result{ExactFirstPage::Status::cancelled, {}};
        }
        if (set.status != FullTextCandidates::Status::found) {
            continue;
        }
        if (!together) {
            together = set.ids;
        } else {
            std::vector<std::int64_t> both;
            std::set_intersection(together->begin(), together->end(), set.ids.begin(),
                                  set.ids.end(), std::back_inserter(both));
            together = std::move(both);
        }
    }
    // Entries whose preview alone holds a word are rare enough not to walk for.
    if (together && static_cast<std::int64_t>(together->size()) <= limit) {
        return found;
    }
    return ExactFirstPage::find(*db_, words, limit + 1, most, fuzzyPollRows, exactScanCharacters,
                                isCancelled);
}

FullTextCandidates::Result SearchEngine::wordSet(const std::string& word,
                                                 const std::function<bool()>& isCancelled) {
    for (const auto& [cached, set] : wordSets_) {
        if (cached == word) {
            return set;
        }
    }
    auto found = FullTextCandidates::find(*db_, RequiredLiterals::ofText(word, false), isCancelled);
    if (found.status != FullTextCandidates::Status::cancelled) {
        wordSets_.emplace_back(word, found);
    }
    return found;
}

struct SearchEngine::Narrowing {
    std::vector<std::int64_t> ids;
    std::int64_t lastId = 0;
};

std::optional<SearchEngine::Narrowing> SearchEngine::narrowingFor(std::string_view rest,
                                                                  const Filter& filter) {
    // Every word of the old query is then a prefix of a word of the new one, so an entry that
    // has all new words has all old ones, and a preview holding the new terms in order holds the
    // old ones: the new ranking keeps a subset of the old one. Texts, previews, kinds and
    // keywords never change once written; entries added since have larger ids.
    if (!basis_ || !basis_->matches || !filter.fixed || basis_->condition != filter.condition ||
        basis_->arguments != filter.arguments || !rest.starts_with(basis_->rest)) {
        return std::nullopt;
    }
    // The last row must be the one seen then: were it deleted, a new entry could take its id.
    auto last = db_->prepare("SELECT content_hash FROM items WHERE id = ?");
    last.bind({SQLValue::integer(basis_->lastId)});
    if (basis_->lastId != 0 && (!last.step() || last.blob(0) != basis_->lastHash)) {
        return std::nullopt;
    }
    // Ids are dense enough that the last one stands for the number of rows.
    if (static_cast<std::int64_t>(basis_->matches->size()) * narrowingShare > basis_->lastId) {
        return std::nullopt;
    }
    return Narrowing{*basis_->matches, basis_->lastId};
}

std::optional<SearchEngine::Ranking>
SearchEngine::rank(std::string_view rest, const Filter& filter, std::size_t keep,
                   std::size_t helpers, const std::function<bool()>& isCancelled) {
    // The all-words test: each word, ASCII-lowercased, must occur in the ASCII-lowercased
    // first 100,000 characters of the text or in the preview. It runs on the column bytes
    // rather than in SQL (lowering and joining every text there costs more than reading it),
    // with the database's own rules for counting characters and for where instr looks.
    std::vector<std::string> words;
    for (const auto word : QueryWords::split(rest)) {
        words.emplace_back(word);
        TextScan::foldAscii(words.back());
    }
    // The last entry now, read before the rows so that anything added later has a larger id.
    RankedBasis basis{filter.condition, filter.arguments, std::string(rest), 0, std::nullopt, {}};
    {
        auto last = db_->prepare("SELECT id, content_hash FROM items ORDER BY id DESC LIMIT 1");
        last.bind({});
        if (last.step()) {
            basis.lastId = last.int64(0);
            basis.lastHash = last.blob(1);
        }
    }
    // Only a match list small enough to narrow from is worth keeping.
    FuzzyRanking ranking(words, rest, keep,
                         static_cast<std::size_t>(basis.lastId / narrowingShare));
    lastRankedFromPacks_ = false;
    const bool packed = filter.condition == "1" && keep != 0 && basis.lastId >= packedFrom_ &&
                        PreviewPacks::present(*db_);
    auto narrowing = narrowingFor(rest, filter);
    // Looking many matches up one by one costs more than reading the packs, when the query
    // can be ranked from them.
    const bool packsBeforeNarrowing =
        narrowing && packed && narrowing->ids.size() > packedNarrowingIds;

    const std::string columns = "SELECT i.id, i.preview, i.last_used_at, i.copy_count, i.text\n"
                                "FROM items i WHERE ";
    CancellationPoll poll(isCancelled, literalPollBytes);
    std::int64_t row = 0;
    // Adds the rows of `statement`; false when cancelled.
    const auto addRows = [&](Statement& statement, const std::vector<std::int64_t>* skip) {
        while (statement.step()) {
            if (poll.beforeRow(++row, fuzzyPollRows)) {
                return false;
            }
            const auto id = statement.int64(0);
            if (skip && std::binary_search(skip->begin(), skip->end(), id)) {
                continue;
            }
            if (!ranking.canReach(id, statement.int64(2), statement.int64(3))) {
                ranking.skipped();
                continue;
            }
            const std::string_view preview = statement.textView(1);
            const std::string_view text = statement.textView(4);
            const std::string_view looked =
                text.substr(0, TextScan::prefixLength(text, exactScanCharacters));
            ranking.add(id, statement.int64(2), statement.int64(3), preview, looked);
            if (poll.afterWork(looked.size() + preview.size())) {
                return false;
            }
        }
        return true;
    };
    // Which rows may hold each word in their text, from the trigram index, for the words with
    // a literal of three characters; a row outside a word's set holds it in its preview or not
    // at all, so its text need not be read unless its preview holds every such word.
    std::vector<std::vector<std::int64_t>> wordRows;
    std::vector<std::string> indexedWords;
    std::vector<std::vector<std::int64_t>> commonRows;
    std::vector<std::string> commonWords;
    bool indexUsable = true;
    if (!narrowing || packsBeforeNarrowing) {
        for (const auto word : QueryWords::split(rest)) {
            std::string folded(word);
            TextScan::foldAscii(folded);
            if (RequiredLiterals::ofText(folded, false).empty()) {
                continue;
            }
            auto found = wordSet(folded, isCancelled);
            if (found.status == FullTextCandidates::Status::cancelled) {
                return std::nullopt;
            }
            if (found.status == FullTextCandidates::Status::unavailable) {
                indexUsable = false;
                wordRows.clear();
                break;
            }
            // A common word would leave most texts to read anyway, by id instead of in file
            // order: it is left to the text test like a word without a literal.
            if (static_cast<std::int64_t>(found.ids.size()) * candidateLookupShare >
                basis.lastId) {
                commonRows.push_back(std::move(found.ids));
                commonWords.push_back(std::move(folded));
                continue;
            }
            wordRows.push_back(std::move(found.ids));
            indexedWords.push_back(std::move(folded));
        }
    }
    // Several common words may still be together in few texts ("project meeting"): then only
    // those texts are read, by id.
    if (!narrowing && indexUsable && wordRows.empty() && commonRows.size() >= 2) {
        std::vector<std::int64_t> together = commonRows.front();
        for (std::size_t w = 1; w < commonRows.size() && !together.empty(); ++w) {
            std::vector<std::int64_t> both;
            std::set_intersection(together.begin(), together.end(), commonRows[w].begin(),
                                  commonRows[w].end(), std::back_inserter(both));
            together = std::move(both);
        }
        if (static_cast<std::int64_t>(together.size()) * candidateLookupShare <= basis.lastId) {
            wordRows = std::move(commonRows);
            indexedWords = std::move(commonWords);
        }
    }
    // Adds one row whose text need be read only when, for every word, the row is in that
    // word's set or its preview holds the word. Without its text a row still gets the right
    // answer: some word is in neither.
    const auto addWithText = [&](Statement& textOf, FuzzyRanking& into, std::int64_t id,
                                 std::int64_t lastUsed, std::int64_t uses,
                                 std::string_view preview) {
        bool textNeeded = true;
        for (std::size_t w = 0; w < wordRows.size() && textNeeded; ++w) {
            if (!std::binary_search(wordRows[w].begin(), wordRows[w].end(), id)) {
                textNeeded = TextScan::contains(preview, indexedWords[w], true, false);
            }
        }
        std::string_view looked;
        if (textNeeded) {
            textOf.bind({SQLValue::integer(id)});
            if (textOf.step()) {
                const std::string_view text = textOf.textView(0);
                looked = text.substr(0, TextScan::prefixLength(text, exactScanCharacters));
            }
        }
        into.add(id, lastUsed, uses, preview, looked);
        return looked.size() + preview.size();
    };
    if ((!narrowing || packsBeforeNarrowing) && packed && indexUsable && !wordRows.empty() &&
        wordRows.size() == words.size()) {
        std::vector<std::int64_t> textRows;
        for (const auto& rows : wordRows) {
            textRows.insert(textRows.end(), rows.begin(), rows.end());
        }
        std::sort(textRows.begin(), textRows.end());
        textRows.erase(std::unique(textRows.begin(), textRows.end()), textRows.end());
        if (static_cast<std::int64_t>(textRows.size()) * packedTextShare_ <= basis.lastId) {
            lastRankedFromPacks_ = true;
            auto outcome = rankPacked(words, rest, keep, std::move(textRows), helpers,
                                      addWithText, isCancelled);
            if (!outcome) {
                return std::nullopt;
            }
            basis.matches = std::move(outcome->matches);
            basis_ = std::move(basis);
            return Ranking{std::move(outcome->ids), outcome->complete};
        }
    }
    if (!narrowing && !wordRows.empty()) {
        const bool indexed =
            filter.condition == "1" &&
            db_->scalarInt("SELECT count(*) FROM sqlite_master WHERE name = 'items_fuzzy'")
                    .value_or(0) == 1;
        // Rows of one span of use times, newest first: the entries seen early then set a bar
        // that most later ones cannot reach even holding every word, and those need neither
        // their text read nor a score. A span is given by its bounds (absent: open).
        const auto readSpan = [&](Database& db, FuzzyRanking& into, CancellationPoll& poll,
                                  std::int64_t& rows, std::optional<std::int64_t> from,
                                  std::optional<std::int64_t> below) {
            std::string sql =
                std::string("SELECT i.id, i.preview, i.last_used_at, i.copy_count FROM items i ") +
                (indexed ? "INDEXED BY items_fuzzy " : "") + "WHERE " + filter.condition;
            std::vector<SQLValue> arguments = filter.arguments;
            if (from) {
                sql += " AND i.last_used_at >= ?";
                arguments.push_back(SQLValue::integer(*from));
            }
            if (below) {
                sql += " AND i.last_used_at < ?";
                arguments.push_back(SQLValue::integer(*below));
            }
            if (indexed) {
                sql += " ORDER BY i.last_used_at DESC";
            }
            auto statement = db.prepare(sql);
            statement.bind(arguments);
            auto textOf = db.prepare("SELECT i.text FROM items i WHERE i.id = ?");
            while (statement.step()) {
                if (poll.beforeRow(++rows, fuzzyPollRows)) {
                    return false;
                }
                const auto id = statement.int64(0);
                if (!into.canReach(id, statement.int64(2), statement.int64(3))) {
                    into.skipped();
                    continue;
                }
                const auto work = addWithText(textOf, into, id, statement.int64(2),
                                              statement.int64(3), statement.textView(1));
                if (poll.afterWork(work)) {
                    return false;
                }
            }
            return true;
        };
        if (!indexed || helpers == 0) {
            if (!readSpan(*db_, ranking, poll, row, std::nullopt, std::nullopt)) {
                return std::nullopt;
            }
        } else {
            // Spans of use times cut at the use times of evenly spaced ids, newest first; each
            // thread ranks the spans it reads, taking the next one no thread took yet, and the
            // rankings are merged.
            const std::size_t threads = helpers + 1;
            std::vector<std::int64_t> cuts;
            {
                const auto low = db_->scalarInt("SELECT min(id) FROM items").value_or(0);
                const auto count = static_cast<std::int64_t>(threads * chunksPerThread);
                const auto step = std::max<std::int64_t>(1, (basis.lastId - low + 1) / count);
                auto at = db_->prepare("SELECT last_used_at FROM items WHERE id >= ? "
                                       "ORDER BY id LIMIT 1");
                for (std::int64_t k = 1; k < count; ++k) {
                    at.bind({SQLValue::integer(low + k * step)});
                    if (at.step()) {
                        cuts.push_back(at.int64(0));
                    }
                }
                std::sort(cuts.rbegin(), cuts.rend());
                cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            }
            struct Span {
                std::optional<std::int64_t> from, below;
            };
            std::vector<Span> spans;
            for (std::size_t k = 0; k <= cuts.size(); ++k) {
                spans.push_back({k < cuts.size() ? std::optional(cuts[k]) : std::nullopt,
                                 k > 0 ? std::optional(cuts[k - 1]) : std::nullopt});
            }
            const auto matchesCap = static_cast<std::size_t>(basis.lastId / narrowingShare);
            std::vector<std::unique_ptr<FuzzyRanking>> parts;
            for (std::size_t k = 0; k < threads; ++k) {
                parts.push_back(std::make_unique<FuzzyRanking>(words, rest, keep, matchesCap,
                                                               /*scoringThread=*/false));
            }
            lastScanSplit_ = ScanSplit{threads, 0};
            std::atomic<std::size_t> nextSpan{threads};
            const auto readSpans = [&](Database& db, FuzzyRanking& into, CancellationPoll& p,
                                       std::int64_t& rows, std::size_t first) {
                for (auto k = first; k < spans.size(); k = nextSpan.fetch_add(1)) {
                    if (!readSpan(db, into, p, rows, spans[k].from, spans[k].below)) {
                        return false;
                    }
                }
                return true;
            };
            const auto read = shareRead(
                helpers_, threads - 1, literalPollBytes, poll,
                [&](Database& db, CancellationPoll& helperPoll, std::size_t k) {
                    std::int64_t helperRows = 0;
                    return readSpans(db, *parts[k], helperPoll, helperRows, k);
                },
                [&] { return readSpans(*db_, *parts[0], poll, row, 0); },
                // The first span of a helper that could not read the search's state.
                [&](std::size_t k) {
                    return k >= spans.size() ||
                           readSpan(*db_, *parts[0], poll, row, spans[k].from, spans[k].below);
                });
            if (!read) {
                return std::nullopt;
            }
            lastScanSplit_.readByHelpers = *read;
            std::vector<FuzzyRanking::Outcome> outcomes;
            for (auto& part : parts) {
                outcomes.push_back(part->finish());
            }
            auto merged = FuzzyRanking::merge(std::move(outcomes), keep, matchesCap);
            basis.matches = std::move(merged.matches);
            basis_ = std::move(basis);
            return Ranking{std::move(merged.ids), merged.complete};
        }
    } else if (!narrowing) {
        auto statement = db_->prepare(columns + filter.condition);
        statement.bind(filter.arguments);
        if (!addRows(statement, nullptr)) {
            return std::nullopt;
        }
    } else {
        auto one = db_->prepare(columns + "i.id = ? AND " + filter.condition);
        for (const auto id : narrowing->ids) {
            auto arguments = std::vector<SQLValue>{SQLValue::integer(id)};
            arguments.insert(arguments.end(), filter.arguments.begin(), filter.arguments.end());
            one.bind(arguments);
            if (!addRows(one, nullptr)) {
                return std::nullopt;
            }
        }
        auto added = db_->prepare(columns + "i.id > ? AND " + filter.condition);
        auto arguments = std::vector<SQLValue>{SQLValue::integer(narrowing->lastId)};
        arguments.insert(arguments.end(), filter.arguments.begin(), filter.arguments.end());
        added.bind(arguments);
        if (!addRows(added, &narrowing->ids)) {
            return std::nullopt;
        }
    }
    auto outcome = ranking.finish();
    basis.matches = std::move(outcome.matches);
    basis_ = std::move(basis);
    return Ranking{std::move(outcome.ids), outcome.complete};
}

std::optional<FuzzyRanking::Outcome>
SearchEngine::rankPacked(const std::vector<std::string>& words, std::string_view rest,
                         std::size_t keep, std::vector<std::int64_t> textRows,
                         std::size_t helpers, const AddWithText& addWithText,
                         const std::function<bool()>& isCancelled) {
    const auto matchesCap =
        static_cast<std::size_t>(db_->scalarInt("SELECT max(id) FROM items").value_or(0) /
                                 narrowingShare);
    CancellationPoll poll(isCancelled, literalPollBytes);
    struct Range {
        std::int64_t first, last;
    };
    std::vector<Range> packs;
    {
        auto list = db_->prepare("SELECT first_id, last_id FROM preview_packs ORDER BY first_id");
        list.bind({});
        while (list.step()) {
            packs.push_back(Range{list.int64(0), list.int64(1)});
        }
    }

    // First the rows no pack covers and the packs' rows whose text may hold a word, with their
    // text and keys: the best of them tell the packs what an entry must beat.
    FuzzyRanking keyed(words, rest, keep, matchesCap, /*scoringThread=*/false);
    auto textOf = db_->prepare("SELECT i.text FROM items i WHERE i.id = ?");
    auto one = db_->prepare(
        "SELECT i.id, i.preview, i.last_used_at, i.copy_count FROM items i WHERE i.id = ?");
    auto between = db_->prepare("SELECT i.id, i.preview, i.last_used_at, i.copy_count "
                                "FROM items i WHERE i.id > ? AND i.id < ?");
    std::int64_t row = 0;
    const auto addFrom = [&](Statement& statement, FuzzyRanking& into, bool skipTextRows) {
        while (statement.step()) {
            if (poll.beforeRow(++row, fuzzyPollRows)) {
                return false;
            }
            const auto id = statement.int64(0);
            if (skipTextRows && std::binary_search(textRows.begin(), textRows.end(), id)) {
                continue;
            }
            const auto work = addWithText(textOf, into, id, statement.int64(2),
                                          statement.int64(3), statement.textView(1));
            if (poll.afterWork(work)) {
                return false;
            }
        }
        return true;
    };
    // The rows strictly between two ids.
    const auto readBetween = [&](std::int64_t after, std::int64_t before, FuzzyRanking& into,
                                 bool skipTextRows) {
        if (before <= after ||
            static_cast<std::uint64_t>(before) - static_cast<std::uint64_t>(after) < 2) {
            return true;
        }
        between.bind({SQLValue::integer(after), SQLValue::integer(before)});
        return addFrom(between, into, skipTextRows);
    };
    {
        std::int64_t done = std::numeric_limits<std::int64_t>::min();
        auto nextTextRow = textRows.begin();
        for (const auto& [first, last] : packs) {
            if (!readBetween(done, first, keyed, false)) {
                return std::nullopt;
            }
            nextTextRow = std::lower_bound(nextTextRow, textRows.end(), first);
            for (; nextTextRow != textRows.end() && *nextTextRow <= last; ++nextTextRow) {
                one.bind({SQLValue::integer(*nextTextRow)});
                if (!addFrom(one, keyed, false)) {
                    return std::nullopt;
                }
            }
            done = last;
        }
        if (!readBetween(done, std::numeric_limits<std::int64_t>::max(), keyed, false)) {
            return std::nullopt;
        }
    }
    auto keyedFirst = keyed.finish();

    // Then every thread takes the next pack no thread took yet and judges it in place.
    const std::size_t threads = helpers + 1;
    // More matches than a query typed on would narrow from, rather than rank from the packs
    // again, are not worth listing.
    PackedRanking packed(words, rest, keep, textRows, threads,
                         std::min(matchesCap, packedNarrowingIds));
    packed.startAfter(keyedFirst.hits);
    std::atomic<std::size_t> nextPack{0};
    std::mutex refusedLock;
    std::vector<std::size_t> refused; // packs not well-formed: read from the table instead
    const auto judgePacks = [&](Database& db, CancellationPoll& judgePoll, std::size_t judge) {
        auto body = db.prepare("SELECT body FROM preview_packs WHERE first_id = ?");
        for (auto k = nextPack.fetch_add(1); k < packs.size(); k = nextPack.fetch_add(1)) {
            // A pack stands for thousands of rows: the poll is asked before each.
            if (judgePoll.now()) {
                return false;
            }
            body.bind({SQLValue::integer(packs[k].first)});
            if (!body.step() ||
                !packed.judgePack(judge, body.blobView(0), packs[k].first, packs[k].last)) {
                std::lock_guard lock(refusedLock);
                refused.push_back(k);
            }
        }
        return true;
    };
    if (helpers == 0) {
        if (!judgePacks(*db_, poll, 0)) {
            return std::nullopt;
        }
        lastScanSplit_ = ScanSplit{1, 0};
    } else {
        const auto read = shareRead(
            helpers_, helpers, literalPollBytes, poll,
            [&](Database& db, CancellationPoll& helperPoll, std::size_t k) {
                return judgePacks(db, helperPoll, k);
            },
            [&] { return judgePacks(*db_, poll, 0); },
            // A helper that could not read the search's state took no pack: this thread
            // judged them all.
            [](std::size_t) { return true; });
        if (!read) {
            return std::nullopt;
        }
        lastScanSplit_ = ScanSplit{threads, *read};
    }

    // Last the rest of the rows of packs that were not well-formed, from the table.
    std::vector<FuzzyRanking::Outcome> keyedParts;
    keyedParts.push_back(std::move(keyedFirst));
    if (!refused.empty()) {
        FuzzyRanking unpacked(words, rest, keep, matchesCap, /*scoringThread=*/false);
        for (const auto k : refused) {
            const auto [first, last] = packs[k];
            const auto before = last == std::numeric_limits<std::int64_t>::max() ? last : last + 1;
            if (!readBetween(first - 1, before, unpacked, true)) {
                return std::nullopt;
            }
        }
        keyedParts.push_back(unpacked.finish());
    }
    auto keysOf = db_->prepare("SELECT last_used_at, copy_count FROM items WHERE id = ?");
    return packed.finish(FuzzyRanking::merge(std::move(keyedParts), keep, matchesCap),
                         [&](std::int64_t id) -> std::optional<PackedRanking::Keys> {
                             keysOf.bind({SQLValue::integer(id)});
                             if (!keysOf.step()) {
                                 return std::nullopt;
                             }
                             return PackedRanking::Keys{keysOf.int64(0), keysOf.int64(1)};
                         });
}

std::vector<ClipItem> SearchEngine::itemsInOrder(const std::vector<std::int64_t>& ids) {
    std::unordered_map<std::int64_t, ClipItem> found;
    found.reserve(ids.size());
    for (std::size_t start = 0; start < ids.size(); start += idsPerFetch) {
        const std::size_t n = std::min(idsPerFetch, ids.size() - start);
        std::string placeholders;
        std::vector<SQLValue> arguments;
        arguments.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            placeholders += k == 0 ? "?" : ",?";
            arguments.push_back(SQLValue::integer(ids[start + k]));
        }
        auto statement = db_->prepare(std::string("SELECT ") + sql::itemColumns +
                                      " FROM items i WHERE i.id IN (" + placeholders + ")");
        statement.bind(arguments);
        while (statement.step()) {
            auto item = sql::readItem(statement);
            found.emplace(item.id, std::move(item));
        }
    }
    std::vector<ClipItem> items;
    items.reserve(ids.size());
    for (const auto id : ids) {
        if (auto it = found.find(id); it != found.end()) {
            items.push_back(std::move(it->second));
            found.erase(it); // an id listed twice still yields its entry once
        }
    }
    return items;
}

// --- Scanning modes -------------------------------------------------------------------------

std::size_t SearchEngine::readyHelpers() {
    // A private in-memory history cannot be opened twice. Inside the caller's own transaction,
    // or while one of its statements is still reading, the search reads a state no other
    // connection can be shown (writes not committed, or an older snapshot).
    if (scanThreads_ < 2 || !db_->path() || db_->path()->empty() || db_->inTransaction() ||
        db_->statementRunning()) {
        return 0;
    }
    // Apart, each bound is one look at the table's end; together they would read it all.
    const auto high = db_->scalarInt("SELECT max(id) FROM items").value_or(0);
    if (high - db_->scalarInt("SELECT min(id) FROM items").value_or(0) + 1 < splitScanRows_) {
        return 0;
    }
    // Only with the write-ahead log do other connections read beside this one without a
    // writer waiting for them all.
    {
        auto mode = db_->prepare("PRAGMA journal_mode");
        if (!mode.step() || mode.textView(0) != "wal") {
            return 0;
        }
    }
    std::size_t ready = 0;
    try {
        helpers_.resize(scanThreads_ - 1);
        for (auto& helper : helpers_) {
            if (helper.db && helper.db->inTransaction()) {
                helper.db.reset(); // a read it could not end would hold an old snapshot
            }
            if (!helper.db) {
                helper.db = std::make_unique<Database>(*db_->path(), true);
                // Read through calls, not a mapping: the engine's own connection maps the
                // file already, and a second view would hold as many pages again. Taking
                // chunks as they come makes up for the dearer reads.
                helper.db->exec("PRAGMA mmap_size = 0");
            }
            helper.version = helper.db->scalarInt("PRAGMA data_version").value_or(0);
            ++ready;
        }
    } catch (const SQLiteError&) {
        // The helpers ready so far share the read; the search's own connection reads the rest.
    }
    return ready;
}

std::optional<SearchPage> SearchEngine::scan(std::string_view rest, SearchMode mode,
                                             std::vector<std::unique_ptr<RegexPattern>> patterns,
                                             const std::vector<std::string>& literals,
                                             std::size_t helpers, const Filter& filter,
                                             std::int64_t limit,
                                             const std::optional<SearchContinuation>& after,
                                             const std::function<bool()>& isCancelled) {
    lastScanSplit_ = {};
    CancellationPoll poll(isCancelled, pollBytesFor(mode));
    auto itemStatement =
        db_->prepare(std::string("SELECT ") + sql::itemColumns + " FROM items i WHERE i.id = ?");
    SearchPage page;
    bool full = false;
    RowJudge judge(mode, rest, std::move(patterns), poll, page.undecided);
    const auto take = [&](std::int64_t id) {
        itemStatement.bind({SQLValue::integer(id)});
        if (itemStatement.step()) {
            page.items.push_back(sql::readItem(itemStatement));
        }
        if (static_cast<std::int64_t>(page.items.size()) == limit) {
            page.next = SearchContinuation::recency(page.items.back().cursor());
            full = true;
        }
    };

    // Only the id, the order key and the text are read while scanning; the few matching rows
    // are then read in full, in the same read transaction since the scan is still open.
    auto statement = db_->prepare("SELECT i.id, i.last_used_at, i.text FROM items i\n"
                                  "WHERE i.kind IN (0, 2) AND " +
                                  filter.condition +
                                  "\n  AND (i.last_used_at, i.id) < (?, ?)\n"
                                  "ORDER BY i.last_used_at DESC, i.id DESC");
    enum class Scanned { done, stopped, paused };
    PageCursor cursor = cursorFrom(after);
    // Scans from `cursor` until the page is full or the rows run out, or, when `bounded`,
    // pauses after a while with `cursor` at the last row looked at.
    const auto scanFrom = [&](bool bounded) {
        auto arguments = filter.arguments;
        arguments.push_back(SQLValue::integer(cursor.lastUsedAt));
        arguments.push_back(SQLValue::integer(cursor.id));
        statement.bind(arguments);
        std::int64_t stepped = 0;
        std::size_t bytes = 0;
        while (statement.step()) {
            const std::string_view text = statement.textView(2);
            const auto verdict = judge(text);
            if (verdict == Verdict::stopped) {
                return Scanned::stopped;
            }
            if (verdict == Verdict::match) {
                take(statement.int64(0));
                if (full) {
                    return Scanned::done;
                }
            }
            bytes += text.size();
            if (bounded && (++stepped >= directScanRows_ || bytes >= directScanBytes)) {
                cursor = PageCursor{statement.int64(1), statement.int64(0)};
                return Scanned::paused;
            }
        }
        return Scanned::done;
    };

    // Every row past the cursor in storage order, the ids split over the helpers' threads when
    // there are enough of them. Matches are put back in recency order.
    const auto scanStored = [&]() -> std::optional<SearchPage> {
        const auto room = limit - static_cast<std::int64_t>(page.items.size());
        const std::int64_t undecidedBefore = page.undecided;
        // The threads take the ids in chunks, newest first, each its own first chunk and then
        // whichever is next: rows past the mapped part of the file cost more to read, so equal
        // spans would leave one thread waiting for the other.
        std::vector<StoredScan::Range> chunks{{std::numeric_limits<std::int64_t>::min(), newest}};
        std::size_t threads = 1;
        if (helpers > 0) {
            const auto low = db_->scalarInt("SELECT min(id) FROM items").value_or(0);
            const auto high = db_->scalarInt("SELECT max(id) FROM items").value_or(0);
            const auto ids = high - low + 1;
            if (ids >= std::max(splitScanRows_, static_cast<std::int64_t>(helpers) + 1)) {
                threads = helpers + 1;
                const auto count =
                    std::min(ids, static_cast<std::int64_t>(threads * chunksPerThread));
                const auto span = ids / count;
                chunks.clear();
                for (std::int64_t k = 0; k < count; ++k) {
                    chunks.push_back({k + 1 == count ? low : high - (k + 1) * span + 1,
                                      high - k * span});
                }
            }
        }
        StoredScan stored(filter.condition, filter.arguments, room, cursor, std::move(chunks),
                          threads);
        std::vector<StoredScan::Found> found(threads);
        lastScanSplit_ = ScanSplit{threads, 0};

        const auto read = shareRead(
            helpers_, threads - 1, pollBytesFor(mode), poll,
            [&](Database& db, CancellationPoll& helperPoll, std::size_t k) {
                std::int64_t undecided = 0;
                RowJudge helperJudge(mode, rest, compilePatterns(rest, mode), helperPoll,
                                     undecided);
                return stored.read(db, helperJudge, undecided, helperPoll, k, found[k]);
            },
            [&] { return stored.read(*db_, judge, page.undecided, poll, 0, found[0]); },
            // The first chunk of a helper that could not read the search's state.
            [&](std::size_t k) {
                return stored.read(*db_, judge, page.undecided, poll, k, found[0]);
            });
        if (!read) {
            return std::nullopt;
        }
        lastScanSplit_.readByHelpers = *read;

        // Each thread kept its own best: the page's are among them.
        std::vector<RankKey> best;
        std::vector<RankKey> undecidedRows;
        for (const auto& part : found) {
            best.insert(best.end(), part.best.begin(), part.best.end());
            undecidedRows.insert(undecidedRows.end(), part.undecided.begin(),
                                 part.undecided.end());
        }
        std::sort(best.begin(), best.end(), StoredScan::lowestFirst);
        if (static_cast<std::int64_t>(best.size()) > room) {
            best.resize(static_cast<std::size_t>(room));
        }
        // Rows left undecided below the page's last entry belong to the next page's count.
        page.undecided = undecidedBefore;
        for (const auto& row : undecidedRows) {
            if (static_cast<std::int64_t>(best.size()) < room || row > best.back()) {
                ++page.undecided;
            }
        }
        for (const auto& match : best) {
            take(match.id);
        }
        return page;
    };

    // Reading the newest rows first finds the matches of a common query at once; when they run
    // short, the index narrows what is left to the rows that can match, or without literals
    // every row left is read in storage order.
    const bool canNarrow = !literals.empty() && FullTextCandidates::available(*db_);
    auto scanned = scanFrom(true);
    if (scanned != Scanned::paused) {
        return scanned == Scanned::stopped ? std::nullopt : std::optional<SearchPage>(page);
    }
    if (!canNarrow) {
        return scanStored();
    }

    const auto candidates = FullTextCandidates::find(*db_, literals, isCancelled);
    if (candidates.status == FullTextCandidates::Status::cancelled) {
        return std::nullopt;
    }
    if (candidates.status == FullTextCandidates::Status::unavailable) {
        return scanStored();
    }

    // The candidates in scan order, newer than nothing already looked at.
    const auto& ids = candidates.ids;
    std::vector<PageCursor> order;
    const auto maxId = db_->scalarInt("SELECT max(id) FROM items").value_or(0);
    if (static_cast<std::int64_t>(ids.size()) * candidateLookupShare <= maxId) {
        auto lookup = db_->prepare("SELECT last_used_at FROM items WHERE id = ?");
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if ((k + 1) % scanPollRows == 0 && poll.now()) {
                return std::nullopt;
            }
            lookup.bind({SQLValue::integer(ids[k])});
            if (lookup.step()) {
                const PageCursor at{lookup.int64(0), ids[k]};
                if (std::tie(at.lastUsedAt, at.id) < std::tie(cursor.lastUsedAt, cursor.id)) {
                    order.push_back(at);
                }
            }
        }
        std::sort(order.begin(), order.end(), [](const PageCursor& a, const PageCursor& b) {
            return std::tie(a.lastUsedAt, a.id) > std::tie(b.lastUsedAt, b.id);
        });
    } else {
        // Many candidates: walking the recency index is cheaper than a lookup for each.
        auto walk = db_->prepare("SELECT i.id, i.last_used_at FROM items i\n"
                                 "WHERE (i.last_used_at, i.id) < (?, ?)\n"
                                 "ORDER BY i.last_used_at DESC, i.id DESC");
        walk.bind({SQLValue::integer(cursor.lastUsedAt), SQLValue::integer(cursor.id)});
        std::int64_t walked = 0;
        while (walk.step()) {
            if (++walked % 4096 == 0 && poll.now()) {
                return std::nullopt;
            }
            const auto id = walk.int64(0);
            if (std::binary_search(ids.begin(), ids.end(), id)) {
                order.push_back(PageCursor{walk.int64(1), id});
            }
        }
    }

    auto textStatement = db_->prepare("SELECT i.text FROM items i WHERE i.id = ? AND "
                                      "i.kind IN (0, 2) AND " +
                                      filter.condition);
    for (const auto& at : order) {
        auto arguments = std::vector<SQLValue>{SQLValue::integer(at.id)};
        arguments.insert(arguments.end(), filter.arguments.begin(), filter.arguments.end());
        textStatement.bind(arguments);
        if (!textStatement.step()) {
            continue;
        }
        const auto verdict = judge(textStatement.textView(0));
        if (verdict == Verdict::stopped) {
            return std::nullopt;
        }
        if (verdict == Verdict::match) {
            take(at.id);
            if (full) {
                return page;
            }
        }
    }
    return page;
}

} // namespace hollowmere
