/*
 * Builds throwaway search histories for tests and reads search results back as plain ids. A
 * History keeps a temporary folder, one Database connection and a HistoryStore on that connection;
 * the store creates the tables, and then add, addNumbered and remove change rows directly with
 * SQL. allPages calls SearchEngine::search again and again, passing each page's `next`
 * continuation back in as `after`, and collects the ids of every page.
 */
#include "SearchFixture.hpp"

namespace hollowmere::test {

// blobRoot_ is declared before db_ and store_, so the temporary folder already exists when the
// file path and the blob folder are built from it here.
History::History(Storage storage)
    : db_(storage == Storage::file
              ? std::make_shared<Database>((blobRoot_.path() / "history.sqlite").string())
              : std::make_shared<Database>()),
      // The store creates the schema; the search reads exactly its tables.
      store_(std::make_unique<HistoryStore>(
          db_, std::make_shared<BlobStore>(blobRoot_.path() / "blobs"))) {}

std::int64_t History::add(const Row& row) {
    auto statement =
        db_->prepare("INSERT INTO items (kind, content_hash, text, byte_size, preview, created_at, "
                     "last_used_at, copy_count, keywords, thumbnail, width, height) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    const bool image = row.kind == ClipKind::image;
    // content_hash takes ++nextHash_, so the rows of one History get the distinct hashes 1, 2, 3
    // and so on. byte_size is the text length, or 0 when text is absent. created_at and
    // last_used_at both take lastUsedAt. Only image rows get the fixed four-byte thumbnail with
    // width 4 and height 3; every other kind stores nulls there.
    statement.bind({SQLValue::integer(rawValue(row.kind)), SQLValue::integer(++nextHash_),
                    SQLValue::optText(row.text),
                    SQLValue::integer(static_cast<std::int64_t>(row.text ? row.text->size() : 0)),
                    SQLValue::text(row.preview), SQLValue::integer(row.lastUsedAt),
                    SQLValue::integer(row.lastUsedAt), SQLValue::integer(row.copyCount),
                    SQLValue::optText(row.keywords),
                    image ? SQLValue::blob(Bytes{0x89, 'P', 'N', 'G'}) : SQLValue::null(),
                    image ? SQLValue::integer(4) : SQLValue::null(),
                    image ? SQLValue::integer(3) : SQLValue::null()});
    // The first step gives the single RETURNING row, whose id is read next. The second step moves
    // past that row so the statement finishes before the id is returned.
    statement.step();
    const auto id = statement.int64(0);
    statement.step();
    return id;
}

std::vector<std::int64_t> History::addNumbered(int count, const std::string& prefix) {
    std::vector<std::int64_t> ids;
    db_->transaction([&] {
        // k starts at 1, so the first row is prefix + "1" used at 1 and each later row is more
        // recent. A count of zero or less adds nothing and returns an empty vector.
        for (int k = 1; k <= count; ++k) {
            ids.push_back(add(textRow(prefix + std::to_string(k), k)));
        }
    });
    return ids;
}

void History::remove(std::int64_t id) {
    db_->prepare("DELETE FROM items WHERE id = ?").run({SQLValue::integer(id)});
}

std::vector<std::int64_t> idsOf(const SearchPage& page) {
    std::vector<std::int64_t> ids;
    for (const auto& item : page.items) {
        ids.push_back(item.id);
    }
    return ids;
}

std::vector<std::vector<std::int64_t>> allPages(SearchEngine& engine, const std::string& query,
                                                SearchMode mode, std::int64_t limit, int maxPages) {
    std::vector<std::vector<std::int64_t>> pages;
    std::optional<SearchContinuation> after;
    // Stops at maxPages pages, or when search gives no page (which adds nothing), or when a page
    // has no `next`. The pages gathered so far are returned in order.
    for (int n = 0; n < maxPages; ++n) {
        const auto page = engine.search(query, mode, limit, after);
        if (!page) {
            break;
        }
        pages.push_back(idsOf(*page));
        if (!page->next) {
            break;
        }
        after = page->next;
    }
    return pages;
}

} // namespace hollowmere::test
