#include "core/search/ExactFirstPage.hpp"

#include "core/search/TextScan.hpp"

#include <optional>
#include <string_view>

namespace hollowmere {

namespace {

constexpr const char* columns = "SELECT i.id, i.preview, i.text FROM items i ";

// Rank order of entries holding every word: copy count, then last use, then id, all
// descending. Each part is one index read backwards, without a sort.
constexpr const char* parts[] = {
    "INDEXED BY items_recopied WHERE i.copy_count <> 1 AND i.copy_count > 1 "
    "ORDER BY i.copy_count DESC, i.last_used_at DESC, i.id DESC",
    "INDEXED BY items_recency WHERE i.copy_count = 1 ORDER BY i.last_used_at DESC, i.id DESC",
    "INDEXED BY items_recopied WHERE i.copy_count <> 1 AND i.copy_count < 1 "
    "ORDER BY i.copy_count DESC, i.last_used_at DESC, i.id DESC",
};

} // namespace

bool ExactFirstPage::available(Database& db) {
    return db.scalarInt("SELECT count(*) FROM sqlite_master WHERE name = 'items_recopied'")
               .value_or(0) == 1;
}

ExactFirstPage::Result ExactFirstPage::find(Database& db, const std::vector<std::string>& words,
                                            std::int64_t limit, std::int64_t maxRows,
                                            std::int64_t pollRows, std::int64_t textCharacters,
                                            const std::function<bool()>& isCancelled) {
    Result result;
    if (words.empty() || limit < 1 || !available(db)) {
        return result;
    }
    std::int64_t row = 0;
    for (const char* part : parts) {
        auto statement = db.prepare(std::string(columns) + part);
        statement.bind({});
        while (statement.step()) {
            if (++row > maxRows) {
                result.status = Status::tooFew;
                result.ids.clear();
                return result;
            }
            if (row % pollRows == 0 && isCancelled && isCancelled()) {
                result.status = Status::cancelled;
                result.ids.clear();
                return result;
            }
            // The all-words test of the ranking: each word in the first characters of the
            // text or in the preview; the text is read only when the preview lacks a word.
            const std::string_view preview = statement.textView(1);
            bool all = true;
            std::optional<std::string_view> looked;
            for (const auto& word : words) {
                if (TextScan::contains(preview, word, true, false)) {
                    continue;
                }
                if (!looked) {
                    const std::string_view text = statement.textView(2);
                    looked = text.substr(0, TextScan::prefixLength(
                                                text, static_cast<std::size_t>(textCharacters)));
                }
                if (!TextScan::contains(*looked, word, true, true)) {
                    all = false;
                    break;
                }
            }
            if (all) {
                result.ids.push_back(statement.int64(0));
                if (static_cast<std::int64_t>(result.ids.size()) == limit) {
                    result.status = Status::found;
                    return result;
                }
            }
        }
    }
    // Every entry was read and fewer than a page hold every word.
    result.status = Status::tooFew;
    result.ids.clear();
    return result;
}

bool ExactFirstPage::readAhead(Database& db, std::int64_t maxRows, std::int64_t pollRows,
                               const std::function<bool()>& isCancelled) {
    if (!available(db)) {
        return true;
    }
    std::int64_t row = 0;
    for (const char* part : parts) {
        auto statement = db.prepare(std::string(columns) + part);
        statement.bind({});
        while (row < maxRows && statement.step()) {
            if (++row % pollRows == 0 && isCancelled && isCancelled()) {
                return false;
            }
            // Asking for the values reads their pages, overflow pages of a long text included.
            statement.textView(1);
            statement.textView(2);
        }
    }
    return true;
}

} // namespace hollowmere
