#include "core/search/FullTextCandidates.hpp"

#include <algorithm>
#include <iterator>

namespace hollowmere {

namespace {

// One FTS5 string: the literal is looked up as text, never read as query syntax.
std::string quoted(const std::string& literal) {
    std::string out = "\"";
    for (const char c : literal) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

constexpr std::int64_t pollRows = 16 * 1024;

} // namespace

bool FullTextCandidates::available(Database& db) {
    return db.scalarInt("SELECT count(*) FROM sqlite_master WHERE name IN "
                        "('items_fts', 'items_unindexed', 'items_unindexed_ai', "
                        "'items_unindexed_ad')")
               .value_or(0) == 4;
}

FullTextCandidates::Result FullTextCandidates::find(Database& db, std::vector<std::string> literals,
                                                    const std::function<bool()>& isCancelled) {
    Result result;
    std::erase_if(literals, [](const std::string& l) { return l.size() < 3; });
    // A literal inside another adds nothing; the longest are the most selective, so they go
    // first and the later lookups only narrow a short list.
    std::sort(literals.begin(), literals.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<std::string> distinct;
    for (const auto& literal : literals) {
        const bool covered = std::any_of(distinct.begin(), distinct.end(), [&](const auto& d) {
            return d.find(literal) != std::string::npos;
        });
        if (!covered) {
            distinct.push_back(literal);
        }
    }
    if (distinct.empty() || !available(db)) {
        return result;
    }
    const auto cancelled = [&] { return isCancelled && isCancelled(); };

    std::vector<std::int64_t> ids;
    bool first = true;
    for (const auto& literal : distinct) {
        auto statement = db.prepare("SELECT rowid FROM items_fts WHERE items_fts MATCH ?");
        statement.bind({SQLValue::text(quoted(literal))});
        std::vector<std::int64_t> found;
        std::int64_t row = 0;
        while (statement.step()) {
            if (++row % pollRows == 0 && cancelled()) {
                result.status = Status::cancelled;
                return result;
            }
            const auto id = statement.int64(0);
            if (first || std::binary_search(ids.begin(), ids.end(), id)) {
                found.push_back(id);
            }
        }
        // FTS5 gives rowids in ascending order; sorting again costs nothing then and keeps the
        // intersection right should that ever change.
        if (!std::is_sorted(found.begin(), found.end())) {
            std::sort(found.begin(), found.end());
        }
        ids = std::move(found);
        first = false;
        if (ids.empty()) {
            break;
        }
        if (cancelled()) {
            result.status = Status::cancelled;
            return result;
        }
    }

    std::vector<std::int64_t> outside;
    auto statement = db.prepare("SELECT id FROM items_unindexed ORDER BY id");
    statement.bind({});
    while (statement.step()) {
        outside.push_back(statement.int64(0));
    }
    result.ids.reserve(ids.size() + outside.size());
    std::set_union(ids.begin(), ids.end(), outside.begin(), outside.end(),
                   std::back_inserter(result.ids));
    result.status = Status::found;
    return result;
}

} // namespace hollowmere
