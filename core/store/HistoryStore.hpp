#pragma once

#include "core/store/BlobStore.hpp"
#include "core/store/CacheClear.hpp"
#include "core/store/CacheUsage.hpp"
#include "core/store/ClipItem.hpp"
#include "core/store/ClipPayload.hpp"
#include "core/store/Database.hpp"
#include "core/store/DeletedEntry.hpp"
#include "core/store/LogCheckpointer.hpp"
#include "core/store/PageCursor.hpp"
#include "core/store/StorageLimits.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

// The history: one SQLite database (items, meta, items_fts, and pins, which the user keeps)
// beside a blob folder. Pinned entries are never removed by trimming, their cached content is
// never cleared, and clearing the history keeps them unless told otherwise.
//
// Errors are thrown as SQLiteError (code -1 for the store's own content errors) or as
// std::filesystem::filesystem_error. The connection is used by one thread at a time; the store
// takes no lock of its own.
class HistoryStore {
  public:
    // The result of insertOrTouch: the entry as now stored, and whether a row was inserted.
    struct InsertResult {
        ClipItem item;
        bool isNew = false;
    };

    // The result of clearCache: file entries whose copies were dropped, images replaced.
    struct CacheClearResult {
        std::int64_t files = 0;
        std::int64_t images = 0;
        bool operator==(const CacheClearResult&) const = default;
    };

    // What clearing the history does with pinned entries.
    enum class PinnedEntries { keep, remove };

    // What a history's directory holds: the database, the blob folder and the folder of website
    // icons (named after the site of a link).
    static constexpr const char* databaseFileName = "history.sqlite";
    static constexpr const char* blobFolderName = "blobs";
    static constexpr const char* siteIconFolder = "favicons";

    // Current schema version (PRAGMA user_version).
    static constexpr std::int64_t schemaVersion = 2;
    // Preview length of text entries, in characters.
    static constexpr std::int64_t previewLimit = 200;
    // Longest prefix of a text, in UTF-8 bytes, that the full-text index sees.
    static constexpr std::size_t fullTextLimit = 65536;
    // Longest side of the thumbnail made for image entries.
    static constexpr std::int64_t thumbnailPixels = 192;
    // Longest side of the low-resolution replacement of an image.
    static constexpr std::int64_t lowResPixels = 640;

    // The one clock of the history: milliseconds since 1970, truncated toward zero.
    static std::int64_t nowMillis() {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const double seconds = std::chrono::duration<double>(now).count();
        return static_cast<std::int64_t>(seconds * 1000.0);
    }

    // When an existing file lacks the search's derived index and list (an older file, or one
    // whose list was damaged), making them reads every row: seconds on a large history. `now`
    // makes them while opening; `later` leaves them to buildSearchIndexStep, which a caller that
    // must not wait runs in small steps elsewhere. A new, empty file gets them at once either
    // way, and a read-only connection never writes them.
    enum class SearchIndexes { now, later };

    // How far the making of the derived search index and list has come.
    struct IndexBuildProgress {
        bool done = false;
        std::int64_t rowsDone = 0;  // rows of the list looked at so far
        std::int64_t rowsTotal = 0; // the highest row id when the list was started
    };
    // Rows of the list made per step.
    static constexpr std::int64_t indexBuildRows = 20'000;

    // The database file of the history in `directory`.
    static std::filesystem::path databaseFile(const std::filesystem::path& directory);

    // Opens (or creates) the history in `directory`: the directory (mode 0700), the database
    // (mode 0600, as are its WAL files) and the blob folder. Too open modes of an existing
    // directory or database are tightened.
    explicit HistoryStore(const std::filesystem::path& directory,
                          SearchIndexes indexes = SearchIndexes::now);
    // Opens the existing history in `directory` for reading beside its writer, through a
    // read-only connection: a missing history is not created (SQLiteError SQLITE_CANTOPEN), and
    // one whose format would have to be created or upgraded is refused (SQLITE_READONLY).
    static std::unique_ptr<HistoryStore> openReadOnly(const std::filesystem::path& directory);
    // Opens the history on an existing connection and blob folder, creating or migrating the
    // schema. Throws the failing statement's SQLiteError; nothing half-done is left behind.
    HistoryStore(std::shared_ptr<Database> database, std::shared_ptr<BlobStore> blobs,
                 SearchIndexes indexes = SearchIndexes::now);

    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::shared_ptr<Database>& db() const { return db_; }
    const std::shared_ptr<BlobStore>& blobs() const { return blobs_; }

    // --- Derived search index ---------------------------------------------------------------

    // Whether the derived index or list is still to be made. Until it is, searches read every
    // row instead of asking the index, with the same results.
    bool searchIndexPending() const { return indexStage_ != IndexStage::ready; }
    // Makes one bounded part of what is missing, each part in its own transaction, so that
    // captures can be written between the parts; rows added or removed meanwhile are followed.
    // The list becomes visible to searches, whole, with the last part. Nothing to do: done.
    IndexBuildProgress buildSearchIndexStep();
    // Rows per step of the list (tests use small steps on small histories).
    void setIndexBuildRows(std::int64_t rows) { indexBuildRows_ = std::max<std::int64_t>(1, rows); }

    // --- Inserting and touching -------------------------------------------------------------

    // Inserts new content, or touches the entry that already holds it (same content hash),
    // restoring its full-size image or replacing its kept file copy when the payload has one.
    InsertResult insertOrTouch(const ClipPayload& payload, const std::optional<std::string>& source,
                               std::int64_t now);
    // Makes the entry the most recent one and counts the use; an unknown id is no error.
    void touch(std::int64_t id, std::int64_t now);

    // --- Reading ----------------------------------------------------------------------------

    std::optional<ClipItem> item(std::int64_t id) const;
    // Newest first, strictly after `after` (from the top when absent).
    std::vector<ClipItem> page(const std::optional<PageCursor>& after, std::int64_t limit) const;
    // Recency-ordered simple search: queries under 3 characters match preview and keywords,
    // longer ones the full text. An empty (or all-whitespace) query pages the history.
    std::vector<ClipItem> search(std::string_view query, const std::optional<PageCursor>& after,
                                 std::int64_t limit) const;
    // The full content for paste-back and preview; absent when there is no such entry.
    std::optional<ClipPayload> payload(std::int64_t id) const;
    // Number of entries; 0 on any failure.
    std::int64_t count() const noexcept;
    // Sum of byte_size over all entries; 0 on any failure.
    std::int64_t totalBytes() const noexcept;
    // Every blob path a row refers to: the input of BlobStore::sweepOrphans.
    std::set<std::string> referencedBlobPaths() const;

    // --- Pins -------------------------------------------------------------------------------

    // Pins the entries (an entry already pinned keeps its pin time). Returns the ids that have
    // no entry, in the order given; the others are pinned all the same.
    std::vector<std::int64_t> pin(const std::vector<std::int64_t>& ids, std::int64_t now);
    // Unpins the entries; unpinning an entry that is not pinned is no error. Returns the ids
    // that have no entry.
    std::vector<std::int64_t> unpin(const std::vector<std::int64_t>& ids);
    bool isPinned(std::int64_t id) const;
    // Pinned entries newest first, strictly after `after`, like page().
    std::vector<ClipItem> pinnedPage(const std::optional<PageCursor>& after,
                                     std::int64_t limit) const;
    // Number of pinned entries; 0 on any failure.
    std::int64_t pinnedCount() const noexcept;
    // Whether this file can hold pins: false only for a history from a newer version that has
    // no pins table, which is used as it is (pin and unpin then throw).
    bool supportsPins() const { return pins_; }

    // --- Removing ---------------------------------------------------------------------------

    // Removing leaves none of the removed text in the files: freed pages are zeroed and the
    // write-ahead log, which still holds the old page images, is written back and emptied. A
    // reader on another connection can hold that back (after a wait of up to two seconds); the
    // next removal or trim then tries again.

    // Deletes the entries in one transaction, then their blobs and the website icons of links
    // no remaining entry names. Unknown ids are skipped.
    void remove(const std::vector<std::int64_t>& ids);
    // Deletes every entry (pinned ones only when asked) and every blob and website icon no
    // remaining entry uses, except the blobs in `keepBlobs` (contents still on their way into
    // the history), then compacts the file.
    void clear(const std::set<std::string>& keepBlobs = {},
               PinnedEntries pinned = PinnedEntries::keep);
    // Deletes one entry like remove(), after reading all of it into memory for restore();
    // absent, deleting nothing, when there is no such entry.
    std::optional<DeletedEntry> removeKeepingUndo(std::int64_t id);
    // Puts a deleted entry back as it was: content, every form, blob files, counts, use time
    // (so its place in the list) and pin, under its old id unless another entry took it. When
    // the same content was copied again since, that entry stays as it is and is returned.
    ClipItem restore(const DeletedEntry& entry);
    // Removes least recently used entries until the history fits the limits; the most recent
    // entry and pinned entries always stay. Pinned entries do not count toward the size limit:
    // it bounds what the history keeps on its own, and pinning a large entry must not push the
    // rest out. Returns the number of entries removed.
    std::int64_t trim(const StorageLimits& limits, std::int64_t now);

    // Where website icons are kept (absent: nowhere), so that removing an entry can remove its
    // site's icon. The store opened on a directory uses its "favicons" folder.
    void setSiteIconFolder(std::optional<std::filesystem::path> folder) {
        siteIcons_ = std::move(folder);
    }

    // --- Cache ------------------------------------------------------------------------------

    // Drops kept file copies and (with includeImages) replaces full-size images by
    // low-resolution versions, keeping every entry.
    CacheClearResult clearCache(const CacheClear& request, std::int64_t now);
    CacheUsage cacheUsage() const;

    // Checkpoints of the write-ahead log made off the inserting thread; absent when this
    // connection makes its own (read-only, in memory, or no second connection could open).
    std::optional<std::int64_t> backgroundCheckpoints() const {
        return checkpointer_ ? std::optional(checkpointer_->checkpoints()) : std::nullopt;
    }
    // Closes the second connection, and this one checkpoints its own log again: a bulk load
    // that changes the journal mode needs the file to itself.
    void stopBackgroundCheckpoints() { checkpointer_.reset(); }

  private:
    // The use time before which an entry has gone unused for more than `seconds`. Saturates
    // instead of wrapping: an age beyond the clock's range reaches back before every entry.
    static std::int64_t unusedSince(std::int64_t now, std::int64_t seconds);

    void openSchema(SearchIndexes indexes);
    void createSchema();
    void migrateToVersion2();
    // Adds the pins table to a file without one; a read-only connection goes without.
    void keepPins();
    void startCheckpointer();
    // " AND <column> NOT IN (pinned ids)", or nothing when the file has no pins.
    std::string unpinnedClause(const char* column = "id") const;
    // Removes the icons of every cached site that no entry links to any more.
    void removeUnusedSiteIcons();
    // The derived list of text rows the full-text table does not wholly hold (the search's
    // prefilter must read those itself): made, with its triggers, when missing.
    void keepFullTextCoverage(SearchIndexes indexes, bool newFile);

    // Writes the write-ahead log back into the database and truncates it; remembers a failure
    // (a reader holding it back) for the next removal or trim.
    void scrubLog() noexcept;
    // Deletes the cached icons of those sites that no entry links to any more.
    void removeUnusedSiteIcons(const std::set<std::string>& sites) const;

    std::int64_t useStamp(std::int64_t now) const;
    InsertResult touchExisting(std::int64_t id, const Bytes& hash, const ClipPayload& payload,
                               std::int64_t stamp, std::int64_t now);
    // Replaces one full-size image by its low-resolution version; false when the image cannot
    // be read or made smaller.
    bool replaceWithLowRes(std::int64_t id, const std::string& path);
    std::vector<ClipItem> items(const std::string& sql, const std::vector<SQLValue>& values) const;

    // The ids of every row that may have a blob_path, as a JSON array for json_each. No index
    // finds those rows, and cache clearing runs after every capture: scanning the whole table
    // each time would cost far more than remembering them. A full scan rebuilds the set when
    // another connection has committed since.
    std::string rowsWithBlobs() const;
    void noteRowWithBlob(std::int64_t id);
    void forgetRows(const std::vector<std::int64_t>& ids);

    std::shared_ptr<Database> db_;
    // Declared after the connection, so that it lets go of it first.
    std::unique_ptr<LogCheckpointer> checkpointer_;
    std::shared_ptr<BlobStore> blobs_;
    mutable std::set<std::int64_t> blobRows_;
    mutable std::optional<std::int64_t> blobRowsVersion_;
    std::optional<std::filesystem::path> siteIcons_;
    bool logScrubPending_ = false;
    bool fullTextCoverage_ = false;
    // The making of the derived indexes and list: the fuzzy index, the index of entries copied
    // more than once, then the list, which is made in a staging table by id ranges and put in
    // place by the last range's transaction, then the packs of previews, a few per step.
    enum class IndexStage { ready, fuzzyIndex, recopiedIndex, listStart, listRanges, previewPacks };
    IndexStage indexStage_ = IndexStage::ready;
    // The stage after the list: the packs, unless they are there and nothing is left to pack.
    IndexStage packsStage();
    std::int64_t indexCursor_ = 0;
    std::int64_t indexTotal_ = 0;
    std::int64_t indexBuildRows_ = indexBuildRows;
    bool pins_ = false;
};

} // namespace hollowmere
