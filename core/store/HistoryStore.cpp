#include "core/store/HistoryStore.hpp"

#include "core/analysis/Keywords.hpp"
#include "core/store/FileCopies.hpp"
#include "core/store/HistoryStoreSQL.hpp"
#include "core/store/OwnerOnlyFiles.hpp"
#include "core/store/PinnedMarks.hpp"
#include "core/store/StoreText.hpp"
#include "core/web/IconLinks.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t noCursor = std::numeric_limits<std::int64_t>::max();

// The creation script of a new file (version 1). The last three columns of items are added by
// the migration to version 2, so that every file, old or new, reaches the same layout.
constexpr const char* creationScript =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
    "content_hash BLOB NOT NULL UNIQUE, text TEXT, rtf BLOB, html BLOB, blob_path TEXT, "
    "thumbnail BLOB, width INTEGER, height INTEGER, byte_size INTEGER NOT NULL, "
    "preview TEXT NOT NULL, line_count INTEGER NOT NULL DEFAULT 1, source_bundle_id TEXT, "
    "created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL, "
    "copy_count INTEGER NOT NULL DEFAULT 1);\n"
    "CREATE INDEX items_recency ON items(last_used_at DESC, id DESC);\n"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);\n"
    "INSERT INTO meta(key, value) VALUES ('total_bytes', 0);\n"
    "CREATE TRIGGER items_bytes_ai AFTER INSERT ON items BEGIN "
    "UPDATE meta SET value = value + NEW.byte_size WHERE key = 'total_bytes'; END;\n"
    "CREATE TRIGGER items_bytes_ad AFTER DELETE ON items BEGIN "
    "UPDATE meta SET value = value - OLD.byte_size WHERE key = 'total_bytes'; END;\n"
    "CREATE TRIGGER items_bytes_au AFTER UPDATE OF byte_size ON items BEGIN "
    "UPDATE meta SET value = value - OLD.byte_size + NEW.byte_size WHERE key = 'total_bytes'; "
    "END;\n"
    "CREATE VIRTUAL TABLE items_fts USING fts5(body, tokenize='trigram');\n"
    "CREATE TRIGGER items_fts_ad AFTER DELETE ON items BEGIN "
    "DELETE FROM items_fts WHERE rowid = OLD.id; END;\n"
    "PRAGMA user_version = 1;";

// Removes group and other permissions from something we own. A shared directory (sticky bit,
// like /tmp) or someone else's is left alone: it is not a private data directory to lock down.
void restrictToOwner(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
        return;
    }
    if ((st.st_mode & S_ISVTX) != 0 || (st.st_mode & 077) == 0) {
        return;
    }
    ::chmod(path.c_str(), st.st_mode & 07700);
}

// The history holds passwords among everything else: the database is created owner-only before
// SQLite opens it, because SQLite gives its WAL and shared-memory files the database's mode.
std::shared_ptr<Database> openPrivateDatabase(const fs::path& directory) {
    OwnerOnlyFiles::createDirectories(directory);
    restrictToOwner(directory);

    const fs::path file = HistoryStore::databaseFile(directory);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
            ::fchmod(fd, st.st_mode & 0700);
        }
        ::close(fd);
    }
    // When it could not be created here, SQLite's own open below reports why.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        fs::path companion = file;
        companion += suffix;
        std::error_code ec;
        if (fs::is_regular_file(companion, ec)) {
            restrictToOwner(companion);
        }
    }
    return std::make_shared<Database>(file.string());
}

} // namespace

// --- Opening --------------------------------------------------------------------------------

fs::path HistoryStore::databaseFile(const fs::path& directory) {
    return directory / databaseFileName;
}

HistoryStore::HistoryStore(const fs::path& directory, SearchIndexes indexes)
    : HistoryStore(openPrivateDatabase(directory),
                   std::make_shared<BlobStore>(directory / blobFolderName), indexes) {
    siteIcons_ = directory / siteIconFolder;
}

std::unique_ptr<HistoryStore> HistoryStore::openReadOnly(const fs::path& directory) {
    // The connection first: it fails on a missing history before the blob folder is made.
    auto database = std::make_shared<Database>(databaseFile(directory).string(), /*readOnly=*/true);
    // A format this connection could not create or upgrade is refused before anything is made.
    if (database->scalarInt("PRAGMA user_version").value_or(0) < schemaVersion) {
        throw SQLiteError(SQLITE_READONLY, "the history's format has to be created or upgraded");
    }
    auto blobs = std::make_shared<BlobStore>(directory / blobFolderName);
    return std::make_unique<HistoryStore>(std::move(database), std::move(blobs));
}

HistoryStore::HistoryStore(std::shared_ptr<Database> database, std::shared_ptr<BlobStore> blobs,
                           SearchIndexes indexes)
    : db_(std::move(database)), blobs_(std::move(blobs)) {
    openSchema(indexes);
}

void HistoryStore::openSchema(SearchIndexes indexes) {
    db_->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    startCheckpointer();
    // Deleted text (a password copied by mistake) must not stay readable in freed pages. Not
    // every SQLite build zeroes them by default. Same file format either way.
    db_->exec("PRAGMA secure_delete=ON;");
    // Sorting and IN lists of queries then stay in memory: faster, and no clipboard text in
    // temporary files.
    db_->exec("PRAGMA temp_store=MEMORY;");
    const auto version = db_->scalarInt("PRAGMA user_version");
    if (!version || *version <= 0) {
        createSchema();
    } else if (*version > 2) {
        // Written by a newer version: used as it is.
        pins_ = PinnedMarks::available(*db_);
        return;
    }
    if (!version || *version < 2) {
        migrateToVersion2();
    }
    keepFullTextCoverage(indexes, !version || *version <= 0);
    keepPins();
}

void HistoryStore::startCheckpointer() {
    // Only a writable file in WAL mode has a log to copy back; a private in-memory history
    // cannot be opened a second time.
    const auto& path = db_->path();
    if (!path || path->empty() || *path == ":memory:" ||
        sqlite3_db_readonly(db_->handle(), "main") != 0) {
        return;
    }
    {
        auto mode = db_->prepare("PRAGMA journal_mode");
        if (!mode.step() || mode.textView(0) != "wal") {
            return;
        }
    }
    try {
        checkpointer_ = std::make_unique<LogCheckpointer>(*path);
        checkpointer_->attach(db_->handle());
    } catch (const SQLiteError&) {
        // The connection then checkpoints its log itself, as SQLite does by default.
        checkpointer_.reset();
    }
}

void HistoryStore::keepPins() {
    // An addition beside the items, not a new format: the version stays, and a reader that
    // knows nothing of pins reads the history as it is.
    const auto present = db_->scalarInt(
        "SELECT count(*) FROM sqlite_master WHERE name IN ('pins', 'pins_ad')");
    if (present.value_or(0) == 2) {
        pins_ = true;
        return;
    }
    try {
        db_->transaction([&] { db_->exec(PinnedMarks::creationScript); });
        pins_ = true;
    } catch (const SQLiteError& error) {
        // A busy file is worth another try; otherwise this is a read-only connection, which
        // cannot add the table: the history then has no pins yet.
        const int primary = error.code & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            throw;
        }
        pins_ = PinnedMarks::available(*db_);
    }
}

std::string HistoryStore::unpinnedClause(const char* column) const {
    if (!pins_) {
        return {};
    }
    return std::string(" AND ") + column + " NOT IN (SELECT item_id FROM pins)";
}

void HistoryStore::createSchema() {
    db_->transaction([&] { db_->exec(creationScript); });
}

void HistoryStore::migrateToVersion2() {
    db_->transaction([&] {
        db_->exec("ALTER TABLE items ADD COLUMN keywords TEXT");
        db_->exec("ALTER TABLE items ADD COLUMN copied_at INTEGER");
        db_->exec("ALTER TABLE items ADD COLUMN low_res INTEGER NOT NULL DEFAULT 0");
        db_->prepare("UPDATE items SET keywords = ? WHERE kind = 1")
            .run({SQLValue::text(std::string(Keywords::image))});

        std::vector<std::pair<std::int64_t, std::string>> found;
        {
            auto select = db_->prepare(
                "SELECT id, text FROM items WHERE kind = 0 AND (text LIKE 'http://%' OR "
                "text LIKE 'https://%' OR length(text) <= 64) AND length(text) <= 4096");
            select.bind({});
            while (select.step()) {
                const auto text = select.text(1);
                if (!text) {
                    continue;
                }
                if (auto keywords = Keywords::forText(*text)) {
                    found.emplace_back(select.int64(0), std::move(*keywords));
                }
            }
        }
        auto update = db_->prepare("UPDATE items SET keywords = ? WHERE id = ?");
        for (const auto& [id, keywords] : found) {
            update.run({SQLValue::text(keywords), SQLValue::integer(id)});
        }
        db_->exec("PRAGMA user_version = 2");
    });
}

// --- Reading --------------------------------------------------------------------------------

std::vector<ClipItem> HistoryStore::items(const std::string& sql,
                                          const std::vector<SQLValue>& values) const {
    auto statement = db_->prepare(sql);
    statement.bind(values);
    std::vector<ClipItem> result;
    while (statement.step()) {
        result.push_back(sql::readItem(statement));
    }
    if (pins_) {
        PinnedMarks::apply(*db_, result);
    }
    return result;
}

std::optional<ClipItem> HistoryStore::item(std::int64_t id) const {
    auto found = items(std::string("SELECT ") + sql::itemColumns + " FROM items i WHERE i.id = ?",
                       {SQLValue::integer(id)});
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

std::vector<ClipItem> HistoryStore::page(const std::optional<PageCursor>& after,
                                         std::int64_t limit) const {
    static const std::string sql = std::string("SELECT ") + sql::itemColumns +
                                   " FROM items i\n"
                                   "WHERE (i.last_used_at, i.id) < (?, ?)\n"
                                   "ORDER BY i.last_used_at DESC, i.id DESC LIMIT ?";
    const PageCursor cursor = after.value_or(PageCursor{noCursor, noCursor});
    return items(sql, {SQLValue::integer(cursor.lastUsedAt), SQLValue::integer(cursor.id),
                       SQLValue::integer(limit)});
}

std::vector<ClipItem> HistoryStore::search(std::string_view query,
                                           const std::optional<PageCursor>& after,
                                           std::int64_t limit) const {
    const std::string_view q = StoreText::trimWhitespace(query);
    if (q.empty()) {
        return page(after, limit);
    }
    const PageCursor cursor = after.value_or(PageCursor{noCursor, noCursor});
    const SQLValue cursorTime = SQLValue::integer(cursor.lastUsedAt);
    const SQLValue cursorId = SQLValue::integer(cursor.id);

    if (StoreText::characterCount(q, 3) < 3) {
        // Too short for trigrams: a substring match on what the row shows and its keywords.
        std::string pattern = "%";
        for (const char c : q) {
            if (c == '\\' || c == '%' || c == '_') {
                pattern += '\\';
            }
            pattern += c;
        }
        pattern += '%';
        return items(
            std::string("SELECT ") + sql::itemColumns +
                " FROM items i\n"
                "WHERE (i.preview || ' ' || coalesce(i.keywords, '')) LIKE ? ESCAPE '\\' "
                "AND (i.last_used_at, i.id) < (?, ?)\n"
                "ORDER BY i.last_used_at DESC, i.id DESC LIMIT ?",
            {SQLValue::text(std::move(pattern)), cursorTime, cursorId, SQLValue::integer(limit)});
    }

    // One quoted FTS5 string: the query is matched as a literal, never as query syntax.
    std::string phrase = "\"";
    for (const char c : q) {
        if (c == '"') {
            phrase += '"';
        }
        phrase += c;
    }
    phrase += '"';

    // Joining every match to its row and sorting costs about a microsecond per match: right for
    // a query that few entries match. For a common one, walking the recency index and stopping
    // after `limit` hits is far cheaper. A first look at the index tells the two apart and, when
    // the matches are few, already holds them all, so the index is not searched twice.
    const std::int64_t newestId = db_->scalarInt("SELECT max(id) FROM items").value_or(0);
    const std::int64_t fewMatches = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::sqrt(8.0 * static_cast<double>(newestId))), 256, 8192);
    std::string matchingIds = "[";
    std::int64_t matches = 0;
    {
        auto probe = db_->prepare("SELECT rowid FROM items_fts WHERE items_fts MATCH ? LIMIT ?");
        probe.bind({SQLValue::text(phrase), SQLValue::integer(fewMatches)});
        while (probe.step()) {
            matchingIds += (matches++ == 0 ? "" : ",") + std::to_string(probe.int64(0));
        }
    }
    matchingIds += ']';
    if (matches < fewMatches) {
        return items(std::string("SELECT ") + sql::itemColumns +
                         " FROM items i\n"
                         "WHERE i.id IN (SELECT value FROM json_each(?)) "
                         "AND (i.last_used_at, i.id) < (?, ?)\n"
                         "ORDER BY i.last_used_at DESC, i.id DESC LIMIT ?",
                     {SQLValue::text(std::move(matchingIds)), cursorTime, cursorId,
                      SQLValue::integer(limit)});
    }
    return items(
        std::string("SELECT ") + sql::itemColumns +
            " FROM items i INDEXED BY items_recency\n"
            "WHERE (i.last_used_at, i.id) < (?, ?) AND i.id IN "
            "(SELECT rowid FROM items_fts WHERE items_fts MATCH ?)\n"
            "ORDER BY i.last_used_at DESC, i.id DESC LIMIT ?",
        {cursorTime, cursorId, SQLValue::text(std::move(phrase)), SQLValue::integer(limit)});
}

std::optional<ClipPayload> HistoryStore::payload(std::int64_t id) const {
    auto statement = db_->prepare("SELECT kind, text, rtf, html, blob_path, width, height, "
                                  "copied_at, low_res FROM items WHERE id = ?");
    statement.bind({SQLValue::integer(id)});
    if (!statement.step()) {
        return std::nullopt;
    }
    ClipPayload result(clipKindFromColumn(statement.int64(0)), statement.text(1), statement.blob(2),
                       statement.blob(3), std::nullopt, statement.optInt(5), statement.optInt(6),
                       std::nullopt);
    const auto blobPath = statement.text(4);
    if (blobPath && result.kind == ClipKind::file) {
        result.copy = StoredCopy{*blobPath, 0, statement.optInt(7)};
        result.copiedFileURLs = FileCopies::urls(*result.copy, result.fileURLs(), *blobs_);
    } else if (blobPath && result.kind == ClipKind::image) {
        result.png = blobs_->read(*blobPath);
        result.isLowRes = statement.int64(8) != 0;
    }
    return result;
}

std::int64_t HistoryStore::count() const noexcept {
    try {
        return db_->scalarInt("SELECT COUNT(*) FROM items").value_or(0);
    } catch (...) {
        return 0;
    }
}

std::int64_t HistoryStore::totalBytes() const noexcept {
    try {
        return db_->scalarInt("SELECT value FROM meta WHERE key = 'total_bytes'").value_or(0);
    } catch (...) {
        return 0;
    }
}

std::set<std::string> HistoryStore::referencedBlobPaths() const {
    auto statement = db_->prepare("SELECT blob_path FROM items WHERE blob_path IS NOT NULL");
    statement.bind({});
    std::set<std::string> paths;
    while (statement.step()) {
        if (auto path = statement.text(0)) {
            paths.insert(std::move(*path));
        }
    }
    return paths;
}

// --- Removing -------------------------------------------------------------------------------

void HistoryStore::remove(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) {
        if (logScrubPending_) {
            scrubLog();
        }
        return;
    }
    std::vector<std::string> freed;
    std::set<std::string> sites;
    db_->transaction([&] {
        auto statement =
            db_->prepare("DELETE FROM items WHERE id = ? RETURNING blob_path, keywords");
        for (const std::int64_t id : ids) {
            statement.bind({SQLValue::integer(id)});
            while (statement.step()) {
                if (auto path = statement.text(0)) {
                    freed.push_back(std::move(*path));
                }
                constexpr std::string_view linkKeywords = "link url ";
                if (const auto keywords = statement.text(1);
                    keywords && keywords->starts_with(linkKeywords)) {
                    if (auto site = IconLinks::site(keywords->substr(linkKeywords.size()))) {
                        sites.insert(std::move(*site));
                    }
                }
            }
        }
    });
    forgetRows(ids);
    // Only after the commit: a row never names a blob that is gone.
    blobs_->remove(freed);
    removeUnusedSiteIcons(sites);
    scrubLog();
}

void HistoryStore::removeUnusedSiteIcons(const std::set<std::string>& sites) const {
    if (!siteIcons_ || sites.empty()) {
        return;
    }
    // A site holds only letters, digits, dots and hyphens: no LIKE wildcard, and LIKE ignores
    // the case of ASCII letters as sites do.
    auto named = db_->prepare("SELECT 1 FROM items WHERE kind = 0 AND keywords LIKE ? LIMIT 1");
    for (const std::string& site : sites) {
        named.bind({SQLValue::text("link url " + site)});
        if (named.step()) {
            continue;
        }
        for (const char* suffix : {".png", ".none"}) {
            std::error_code ignored;
            fs::remove(*siteIcons_ / (site + suffix), ignored);
        }
    }
}

void HistoryStore::removeUnusedSiteIcons() {
    if (!siteIcons_) {
        return;
    }
    std::set<std::string> sites;
    std::error_code ec;
    for (fs::directory_iterator it(*siteIcons_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() == ".png" || path.extension() == ".none") {
            sites.insert(path.stem().string());
        }
    }
    removeUnusedSiteIcons(sites);
}

void HistoryStore::scrubLog() noexcept {
    try {
        std::unique_lock<std::mutex> held;
        if (checkpointer_) {
            held = checkpointer_->hold();
        }
        auto checkpoint = db_->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        checkpoint.bind({});
        // The first column is 1 when a reader or writer kept the log from being emptied.
        logScrubPending_ = !checkpoint.step() || checkpoint.int64(0) != 0;
    } catch (...) {
        logScrubPending_ = true;
    }
}

void HistoryStore::clear(const std::set<std::string>& keepBlobs, PinnedEntries pinned) {
    const bool keepPinned = pinned == PinnedEntries::keep && pinnedCount() > 0;
    if (keepPinned) {
        db_->transaction([&] {
            // The triggers take the removed rows' full text and bytes away with them.
            db_->exec("DELETE FROM items WHERE id NOT IN (SELECT item_id FROM pins);\n"
                      "DELETE FROM items_fts WHERE rowid NOT IN (SELECT id FROM items);\n"
                      "UPDATE meta SET value = (SELECT coalesce(sum(byte_size), 0) FROM items) "
                      "WHERE key = 'total_bytes';");
        });
        blobRows_.clear();
        blobRowsVersion_.reset();
        std::set<std::string> keep = referencedBlobPaths();
        keep.insert(keepBlobs.begin(), keepBlobs.end());
        blobs_->sweepOrphans(keep);
        removeUnusedSiteIcons();
    } else {
        db_->transaction([&] {
            db_->exec(std::string("DELETE FROM items; DELETE FROM items_fts; ") +
                      (pins_ ? "DELETE FROM pins; " : "") +
                      "UPDATE meta SET value = 0 WHERE key = 'total_bytes';");
        });
        blobRows_.clear();
        if (keepBlobs.empty()) {
            blobs_->deleteAll();
        } else {
            blobs_->sweepOrphans(keepBlobs);
        }
        if (siteIcons_) {
            std::error_code ignored;
            fs::remove_all(*siteIcons_, ignored);
        }
    }
    try {
        // Gives the freed pages back to the file system; the history is already empty.
        db_->exec("VACUUM");
    } catch (const SQLiteError&) {
    }
    scrubLog();
}

std::int64_t HistoryStore::unusedSince(std::int64_t now, std::int64_t seconds) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t millis = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &millis)) {
        return seconds > 0 ? lowest : highest;
    }
    std::int64_t cutoff = 0;
    if (__builtin_sub_overflow(now, millis, &cutoff)) {
        return millis > 0 ? lowest : highest;
    }
    return cutoff;
}

std::int64_t HistoryStore::trim(const StorageLimits& limits, std::int64_t now) {
    if (!limits.maxBytes && !limits.maxAgeSeconds) {
        return 0;
    }
    const auto newest =
        db_->scalarInt("SELECT id FROM items ORDER BY last_used_at DESC, id DESC LIMIT 1");
    if (!newest) {
        return 0;
    }
    std::vector<std::int64_t> doomed;
    if (limits.maxAgeSeconds) {
        const std::int64_t cutoff = unusedSince(now, *limits.maxAgeSeconds);
        auto statement = db_->prepare("SELECT id FROM items WHERE last_used_at < ? AND id != ?" +
                                      unpinnedClause());
        statement.bind({SQLValue::integer(cutoff), SQLValue::integer(*newest)});
        while (statement.step()) {
            doomed.push_back(statement.int64(0));
        }
    }
    if (limits.maxBytes) {
        const std::int64_t total = totalBytes();
        if (total > *limits.maxBytes) {
            const std::set<std::int64_t> aged(doomed.begin(), doomed.end());
            std::int64_t already = 0;
            {
                auto size = db_->prepare("SELECT byte_size FROM items WHERE id = ?");
                for (const std::int64_t id : aged) {
                    size.bind({SQLValue::integer(id)});
                    if (size.step()) {
                        already += size.int64(0);
                    }
                }
            }
            const std::int64_t pinnedBytes =
                pins_ ? db_->scalarInt("SELECT coalesce(sum(i.byte_size), 0) FROM items i "
                                       "JOIN pins p ON p.item_id = i.id")
                            .value_or(0)
                      : 0;
            std::int64_t remaining = total - pinnedBytes - already;
            auto oldest = db_->prepare("SELECT id, byte_size FROM items WHERE id != ?" +
                                       unpinnedClause() + " ORDER BY last_used_at ASC, id ASC");
            oldest.bind({SQLValue::integer(*newest)});
            while (remaining > *limits.maxBytes && oldest.step()) {
                const std::int64_t id = oldest.int64(0);
                if (aged.contains(id)) {
                    continue;
                }
                doomed.push_back(id);
                remaining -= oldest.int64(1);
            }
        }
    }
    remove(doomed);
    return static_cast<std::int64_t>(doomed.size());
}

} // namespace hollowmere
