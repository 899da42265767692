#pragma once

#include "core/search/SearchEngine.hpp"
#include "core/store/ClipKind.hpp"
#include "core/store/Database.hpp"
#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere::test {

// One history row written straight into the tables, so a test controls every column the
// search reads (including bytes the store itself would never write).
struct Row {
    ClipKind kind = ClipKind::text;
    std::optional<std::string> text;
    std::string preview;
    std::int64_t lastUsedAt = 0;
    std::int64_t copyCount = 1;
    std::optional<std::string> keywords;
};

inline Row textRow(std::string text, std::int64_t lastUsedAt, std::int64_t copyCount = 1) {
    Row row;
    row.preview = text.substr(0, 200);
    row.text = std::move(text);
    row.lastUsedAt = lastUsedAt;
    row.copyCount = copyCount;
    return row;
}

// A history with the store's schema; rows are written with plain SQL. In memory, or in a file
// (with the store's write-ahead log) where other connections must reach it.
class History {
  public:
    enum class Storage { memory, file };
    explicit History(Storage storage = Storage::memory);

    std::int64_t add(const Row& row);
    // Adds text rows "entry 1", "entry 2", ... used at 1, 2, ...; returns their ids in order.
    std::vector<std::int64_t> addNumbered(int count, const std::string& prefix = "entry ");
    void remove(std::int64_t id);

    const std::shared_ptr<Database>& db() const { return db_; }
    // The store on the same connection, for entries made the way capture makes them.
    HistoryStore& store() { return *store_; }

  private:
    TempDir blobRoot_;
    std::shared_ptr<Database> db_;
    std::unique_ptr<HistoryStore> store_;
    std::int64_t nextHash_ = 0;
};

// Every page of a search, following `next` until it is absent (at most `maxPages`).
std::vector<std::vector<std::int64_t>> allPages(SearchEngine& engine, const std::string& query,
                                                SearchMode mode, std::int64_t limit,
                                                int maxPages = 1000);

std::vector<std::int64_t> idsOf(const SearchPage& page);

} // namespace hollowmere::test
