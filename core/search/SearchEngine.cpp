#include "core/search/SearchEngine.hpp"

#include "core/analysis/TypeFilter.hpp"
#include "core/search/FuzzyRanking.hpp"
#include "core/search/QueryWords.hpp"
#include "core/search/RegexPattern.hpp"
#include "core/search/TextScan.hpp"
#include "core/store/HistoryStoreSQL.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>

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

} // namespace

struct SearchEngine::Filter {
    std::string condition = "1";
    std::vector<SQLValue> arguments;
};

SearchEngine::SearchEngine(std::shared_ptr<Database> database) : db_(std::move(database)) {
    if (!db_) {
        throw std::invalid_argument("SearchEngine needs a database");
    }
    // Searches read most of the file; mapping it spares a read call per page beyond SQLite's
    // small page cache, and shares the system's file cache instead of copying it.
    db_->exec("PRAGMA mmap_size = " + std::to_string(mappedBytes));
}

SearchEngine::~SearchEngine() = default;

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
    }
    const std::string_view rest = parsed.rest;
    if (QueryWords::split(rest).empty()) {
        return recency(filter, limit, after);
    }
    if (mode == SearchMode::fuzzy) {
        return fuzzy(query, rest, filter, limit, after, isCancelled);
    }
    return scan(rest, mode, filter, limit, after, isCancelled);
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
                                              const std::function<bool()>& isCancelled) {
    if (!after || !ranked_ || ranked_->query != query) {
        auto ids = rank(rest, filter, isCancelled);
        if (!ids) {
            return std::nullopt; // cancelled: the previous ranking stays
        }
        ranked_ = RankedList{std::string(query), std::move(*ids)};
    }
    const auto& ids = ranked_->ids;
    const auto count = static_cast<std::int64_t>(ids.size());
    std::int64_t offset = 0;
    if (after) {
        // A negative offset can only come from a damaged continuation; start at the top.
        offset = std::max<std::int64_t>(0, after->rankedOffset().value_or(0));
    }
    const std::int64_t end = offset >= count ? count : offset + std::min(limit, count - offset);
    SearchPage page;
    if (offset >= end) {
        return page;
    }
    page.items = itemsInOrder(std::vector<std::int64_t>(ids.begin() + offset, ids.begin() + end));
    if (limit < count - offset) {
        page.next = SearchContinuation::ranked(end);
    }
    return page;
}

std::optional<std::vector<std::int64_t>>
SearchEngine::rank(std::string_view rest, const Filter& filter,
                   const std::function<bool()>& isCancelled) {
    // The all-words test: each word, ASCII-lowercased, must occur in the ASCII-lowercased
    // first 100,000 characters of the text or in the preview. It runs on the column bytes
    // rather than in SQL (lowering and joining every text there costs more than reading it),
    // with the database's own rules for counting characters and for where instr looks.
    std::vector<std::string> words;
    for (const auto word : QueryWords::split(rest)) {
        words.emplace_back(word);
        TextScan::foldAscii(words.back());
    }
    FuzzyRanking ranking(std::move(words), rest);

    auto statement = db_->prepare("SELECT i.id, i.preview, i.last_used_at, i.copy_count, i.text\n"
                                  "FROM items i WHERE " +
                                  filter.condition);
    statement.bind(filter.arguments);
    CancellationPoll poll(isCancelled, literalPollBytes);
    std::int64_t row = 0;
    while (statement.step()) {
        if (poll.beforeRow(++row, fuzzyPollRows)) {
            return std::nullopt;
        }
        const std::string_view preview = statement.textView(1);
        const std::string_view text = statement.textView(4);
        const std::string_view looked =
            text.substr(0, TextScan::prefixLength(text, exactScanCharacters));
        ranking.add(statement.int64(0), statement.int64(2), statement.int64(3), preview, looked);
        if (poll.afterWork(looked.size() + preview.size())) {
            return std::nullopt;
        }
    }
    return ranking.finish();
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

std::optional<SearchPage> SearchEngine::scan(std::string_view rest, SearchMode mode,
                                             const Filter& filter, std::int64_t limit,
                                             const std::optional<SearchContinuation>& after,
                                             const std::function<bool()>& isCancelled) {
    // Patterns are compiled before any database work, so a bad pattern fails fast.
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

    const PageCursor cursor = cursorFrom(after);
    // Only the id, the order key and the text are read while scanning; the few matching rows
    // are then read in full, in the same read transaction since the scan is still open.
    auto statement = db_->prepare("SELECT i.id, i.last_used_at, i.text FROM items i\n"
                                  "WHERE i.kind IN (0, 2) AND " +
                                  filter.condition +
                                  "\n  AND (i.last_used_at, i.id) < (?, ?)\n"
                                  "ORDER BY i.last_used_at DESC, i.id DESC");
    auto arguments = filter.arguments;
    arguments.push_back(SQLValue::integer(cursor.lastUsedAt));
    arguments.push_back(SQLValue::integer(cursor.id));
    statement.bind(arguments);
    auto itemStatement =
        db_->prepare(std::string("SELECT ") + sql::itemColumns + " FROM items i WHERE i.id = ?");

    CancellationPoll poll(isCancelled,
                          mode == SearchMode::caseSensitive ? literalPollBytes : regexPollBytes);
    const auto stopBetweenWindows = [&](std::size_t searched) { return poll.afterWork(searched); };
    SearchPage page;
    std::int64_t row = 0;
    while (statement.step()) {
        const std::string_view text = statement.textView(2);
        bool matches = true;
        if (mode == SearchMode::caseSensitive) {
            // The byte-wise instr of the whole text; rows without it are not rows of the scan.
            if (!TextScan::contains(text, rest, false, true)) {
                if (poll.afterWork(text.size())) {
                    return std::nullopt;
                }
                continue;
            }
            if (poll.beforeRow(++row, scanPollRows)) {
                return std::nullopt;
            }
        } else {
            if (poll.beforeRow(++row, scanPollRows)) {
                return std::nullopt;
            }
            const std::string_view subject =
                text.substr(0, TextScan::prefixLength(text, maxScanCharacters));
            // Every word must match: one that surely does not decides the row even when
            // another could not be decided.
            bool undecided = false;
            for (const auto& pattern : patterns) {
                const auto result = pattern->search(subject, stopBetweenWindows);
                if (result == RegexPattern::Result::stopped) {
                    return std::nullopt;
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
                ++page.undecided;
            }
            if (poll.afterWork(std::min(subject.size(), RegexPattern::windowBytes))) {
                return std::nullopt;
            }
        }
        if (!matches) {
            continue;
        }
        itemStatement.bind({SQLValue::integer(statement.int64(0))});
        if (itemStatement.step()) {
            page.items.push_back(sql::readItem(itemStatement));
        }
        if (static_cast<std::int64_t>(page.items.size()) == limit) {
            page.next = SearchContinuation::recency(page.items.back().cursor());
            break;
        }
    }
    return page;
}

} // namespace hollowmere
