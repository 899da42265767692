#pragma once

#include "core/Bytes.hpp"
#include "core/store/Database.hpp"
#include "core/store/HistoryStore.hpp"
#include "support/TestSupport.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hollowmere::test {

// A store in a fresh temporary data directory, with a second connection for looking at rows.
class StoreFixture {
  public:
    StoreFixture();

    HistoryStore& store() { return *store_; }
    Database& db() { return *store_->db(); }
    const std::filesystem::path& directory() const { return dir_.path(); }
    std::filesystem::path blobRoot() const { return dir_.path() / "blobs"; }

    // Reopens the store on the same directory.
    void reopen();

    // Shorthands for inserting content at a given time.
    HistoryStore::InsertResult addText(const std::string& text, std::int64_t now);
    HistoryStore::InsertResult addImage(const Bytes& png, std::int64_t now);

    // Runs a query on the store's connection and returns its single integer, or -1 when no row.
    std::int64_t scalar(const std::string& sql, const std::vector<SQLValue>& params = {});
    // The text of the first column of the first row, or "<null>" / "<no row>".
    std::string textOf(const std::string& sql, const std::vector<SQLValue>& params = {});

  private:
    TempDir dir_;
    std::unique_ptr<HistoryStore> store_;
};

// A decodable image of the given size whose pixels are noise, so that it compresses badly.
Bytes makePng(int width, int height, bool alpha = false, unsigned seed = 1);
// A decodable image of one colour, which compresses to almost nothing.
Bytes makeSolidPng(int width, int height);

// Every regular file and directory below `root`, relative to it, sorted.
std::vector<std::string> listTree(const std::filesystem::path& root);

// The permission bits of a path (without following a final symbolic link).
unsigned modeOf(const std::filesystem::path& path);

} // namespace hollowmere::test
