/*
 * Tests the on-disk layout HistoryStore keeps in its SQLite file. A new file must match
 * expectedSchema exactly, and a version-1 file written from versionOneScript is migrated to
 * version 2 with its keywords filled in. Newer and unreadable files are left as they are, and
 * read-only openings change nothing. Other tests check the triggers that keep total_bytes, the
 * full-text table and items_unindexed in step with items, owner-only file modes, and the
 * step-by-step build of the derived search objects while rows keep changing. The helpers read the
 * schema and rows through Database directly, so the checks do not rely on the store's own queries.
 */
#include "core/search/FullTextCandidates.hpp"
#include "core/search/SearchEngine.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/StoreTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace hollowmere;
using hollowmere::test::StoreFixture;
using hollowmere::test::TempDir;

namespace {

// The file format, written out independently of the store: a file that the store makes must
// hold exactly these statements.
const std::map<std::string, std::string> expectedSchema = {
    {"items",
     "CREATE TABLE items (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, content_hash BLOB NOT "
     "NULL UNIQUE, text TEXT, rtf BLOB, html BLOB, blob_path TEXT, thumbnail BLOB, width "
     "INTEGER, height INTEGER, byte_size INTEGER NOT NULL, preview TEXT NOT NULL, line_count "
     "INTEGER NOT NULL DEFAULT 1, source_bundle_id TEXT, created_at INTEGER NOT NULL, "
     "last_used_at INTEGER NOT NULL, copy_count INTEGER NOT NULL DEFAULT 1, keywords TEXT, "
     "copied_at INTEGER, low_res INTEGER NOT NULL DEFAULT 0)"},
    {"items_recency", "CREATE INDEX items_recency ON items(last_used_at DESC, id DESC)"},
    // Derived: the fuzzy ranking's columns, and the text rows the full-text table does not
    // wholly hold.
    {"items_fuzzy", "CREATE INDEX items_fuzzy ON items(last_used_at, copy_count, preview)"},
    {"items_recopied",
     "CREATE INDEX items_recopied ON items(copy_count, last_used_at) WHERE copy_count <> 1"},
    {"items_unindexed", "CREATE TABLE items_unindexed (id INTEGER PRIMARY KEY)"},
    {"items_unindexed_ai",
     "CREATE TRIGGER items_unindexed_ai AFTER INSERT ON items WHEN NEW.kind IN (0, 2) AND "
     "NEW.text IS NOT NULL BEGIN INSERT OR IGNORE INTO items_unindexed(id) VALUES (NEW.id); END"},
    {"items_unindexed_ad",
     "CREATE TRIGGER items_unindexed_ad AFTER DELETE ON items BEGIN DELETE FROM items_unindexed "
     "WHERE id = OLD.id; END"},
    // Beside the items: the entries the user keeps. Deleting an item deletes its pin.
    {"pins", "CREATE TABLE pins (item_id INTEGER PRIMARY KEY, pinned_at INTEGER NOT NULL)"},
    {"preview_packs", "CREATE TABLE preview_packs (first_id INTEGER PRIMARY KEY, last_id INTEGER "
                      "NOT NULL, body BLOB NOT NULL)"},
    {"preview_packs_ai",
     "CREATE TRIGGER preview_packs_ai AFTER INSERT ON items BEGIN DELETE FROM preview_packs WHERE "
     "first_id = (SELECT max(first_id) FROM preview_packs WHERE first_id <= NEW.id) AND last_id "
     ">= NEW.id; END"},
    {"preview_packs_ad",
     "CREATE TRIGGER preview_packs_ad AFTER DELETE ON items BEGIN DELETE FROM preview_packs WHERE "
     "first_id = (SELECT max(first_id) FROM preview_packs WHERE first_id <= OLD.id) AND last_id "
     ">= OLD.id; END"},
    {"preview_packs_au",
     "CREATE TRIGGER preview_packs_au AFTER UPDATE OF id, preview ON items BEGIN DELETE FROM "
     "preview_packs WHERE first_id = (SELECT max(first_id) FROM preview_packs WHERE first_id <= "
     "OLD.id) AND last_id >= OLD.id; DELETE FROM preview_packs WHERE first_id = (SELECT "
     "max(first_id) FROM preview_packs WHERE first_id <= NEW.id) AND last_id >= NEW.id; END"},
    {"pins_ad",
     "CREATE TRIGGER pins_ad AFTER DELETE ON items BEGIN DELETE FROM pins WHERE item_id = "
     "OLD.id; END"},
    {"meta", "CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)"},
    {"items_bytes_ai",
     "CREATE TRIGGER items_bytes_ai AFTER INSERT ON items BEGIN UPDATE meta SET value = value + "
     "NEW.byte_size WHERE key = 'total_bytes'; END"},
    {"items_bytes_ad",
     "CREATE TRIGGER items_bytes_ad AFTER DELETE ON items BEGIN UPDATE meta SET value = value - "
     "OLD.byte_size WHERE key = 'total_bytes'; END"},
    {"items_bytes_au",
     "CREATE TRIGGER items_bytes_au AFTER UPDATE OF byte_size ON items BEGIN UPDATE meta SET "
     "value = value - OLD.byte_size + NEW.byte_size WHERE key = 'total_bytes'; END"},
    {"items_fts", "CREATE VIRTUAL TABLE items_fts USING fts5(body, tokenize='trigram')"},
    {"items_fts_ad",
     "CREATE TRIGGER items_fts_ad AFTER DELETE ON items BEGIN DELETE FROM items_fts WHERE rowid "
     "= OLD.id; END"},
};

// A version-1 file as the first release wrote it.
const char* versionOneScript = R"sql(
CREATE TABLE items (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, content_hash BLOB NOT NULL UNIQUE, text TEXT, rtf BLOB, html BLOB, blob_path TEXT, thumbnail BLOB, width INTEGER, height INTEGER, byte_size INTEGER NOT NULL, preview TEXT NOT NULL, line_count INTEGER NOT NULL DEFAULT 1, source_bundle_id TEXT, created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL, copy_count INTEGER NOT NULL DEFAULT 1);
CREATE INDEX items_recency ON items(last_used_at DESC, id DESC);
CREATE TABLE meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT INTO meta(key, value) VALUES ('total_bytes', 0);
CREATE TRIGGER items_bytes_ai AFTER INSERT ON items BEGIN UPDATE meta SET value = value + NEW.byte_size WHERE key = 'total_bytes'; END;
CREATE TRIGGER items_bytes_ad AFTER DELETE ON items BEGIN UPDATE meta SET value = value - OLD.byte_size WHERE key = 'total_bytes'; END;
CREATE TRIGGER items_bytes_au AFTER UPDATE OF byte_size ON items BEGIN UPDATE meta SET value = value - OLD.byte_size + NEW.byte_size WHERE key = 'total_bytes'; END;
CREATE VIRTUAL TABLE items_fts USING fts5(body, tokenize='trigram');
CREATE TRIGGER items_fts_ad AFTER DELETE ON items BEGIN DELETE FROM items_fts WHERE rowid = OLD.id; END;
PRAGMA user_version = 1;
)sql";

// Turns each run of whitespace, newlines included, into one space, so stored SQL compares equal to
// the one-line strings in expectedSchema.
std::string collapseSpaces(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// name -> SQL of every schema object that is not an FTS5 shadow table or an automatic index.
std::map<std::string, std::string> schemaOf(Database& db) {
    std::map<std::string, std::string> schema;
    // AND binds tighter than OR, so this keeps rows with SQL whose names do not match items_fts_%,
    // plus items_fts_ad, which the LIKE would otherwise drop. The FTS5 shadow tables share that
    // prefix, and automatic indexes have NULL sql.
    auto statement = db.prepare("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL AND "
                                "name NOT LIKE 'items_fts_%' OR name = 'items_fts_ad'");
    statement.bind({});
    while (statement.step()) {
        // sql is NOT NULL for each row kept, so both optionals are dereferenced directly.
        schema[*statement.text(0)] = collapseSpaces(*statement.text(1));
    }
    return schema;
}

// Every row of every table, as text, for before/after comparisons.
std::string dumpRows(Database& db) {
    std::string dump;
    // items_fts is included so that any change to the full-text rows on reopen shows up in the
    // dump.
    for (const char* table : {"items", "meta", "items_fts"}) {
        auto statement =
            db.prepare(std::string("SELECT quote(rowid), * FROM ") + table + " ORDER BY rowid");
        statement.bind({});
        while (statement.step()) {
            dump += table;
            for (int i = 0; i < sqlite3_column_count(statement.handle()); ++i) {
                // NULL prints as the word NULL so it differs from empty text.
                dump += "|" + statement.text(i).value_or("NULL");
            }
            dump += "\n";
        }
    }
    return dump;
}

std::int64_t scalar(Database& db, const std::string& sql) {
    // A query with no row gives -1.
    return db.scalarInt(sql).value_or(-1);
}

std::shared_ptr<Database> versionOneFile(const std::filesystem::path& file) {
    // The caller must let go of this connection before the store opens the same file.
    auto db = std::make_shared<Database>(file.string());
    db->exec(versionOneScript);
    return db;
}

// Inserts a row the way version 1 did: no keywords, copied_at or low_res values, and no full-text
// row. The 32-byte hash repeats the id's low byte, so ids that differ modulo 256 keep content_hash
// unique. Kind 1 stores NULL text, byte_size is the text length, and the preview is the first 200
// characters.
void insertVersionOneRow(Database& db, std::int64_t id, int kind, const std::string& text) {
    db.prepare("INSERT INTO items (id, kind, content_hash, text, byte_size, preview, created_at, "
               "last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .run({SQLValue::integer(id), SQLValue::integer(kind),
              SQLValue::blob(Bytes(32, static_cast<std::uint8_t>(id))),
              kind == 1 ? SQLValue::null() : SQLValue::text(text),
              SQLValue::integer(static_cast<std::int64_t>(text.size())),
              SQLValue::text(text.substr(0, 200)), SQLValue::integer(id), SQLValue::integer(id)});
}

// Reads the keywords of the row with this id; NULL keywords give nullopt.
std::optional<std::string> keywordsOf(Database& db, std::int64_t id) {
    auto statement = db.prepare("SELECT keywords FROM items WHERE id = ?");
    statement.bind({SQLValue::integer(id)});
    statement.step();
    return statement.text(0);
}

} // namespace

// A fresh store writes user_version 2, exactly the expected objects, WAL journaling, and a meta
// table that holds only total_bytes = 0.
TEST(HistorySchemaTest, NewFileHasTheCurrentLayout) {
    StoreFixture fixture;
    Database& db = fixture.db();

    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 2);
    EXPECT_EQ(schemaOf(db), expectedSchema);
    EXPECT_EQ(fixture.textOf("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(fixture.textOf("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(db, "SELECT value FROM meta WHERE key = 'total_bytes'"), 0);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM meta"), 1);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM items"), 0);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM items_fts"), 0);

    // Column order, types, NOT NULL, defaults and the primary key, as the sqlite3 shell shows.
    std::vector<std::string> columns;
    auto info = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                           "pragma_table_info('items') ORDER BY cid");
    info.bind({});
    while (info.step()) {
        // Each column becomes "name type notnull default pk", with "-" for no default, to match
        // the expected list.
        columns.push_back(*info.text(0) + " " + *info.text(1) + " " + *info.text(2) + " " +
                          info.text(3).value_or("-") + " " + *info.text(4));
    }
    EXPECT_THAT(columns,
                ::testing::ElementsAre(
                    "id INTEGER 0 - 1", "kind INTEGER 1 - 0", "content_hash BLOB 1 - 0",
                    "text TEXT 0 - 0", "rtf BLOB 0 - 0", "html BLOB 0 - 0", "blob_path TEXT 0 - 0",
                    "thumbnail BLOB 0 - 0", "width INTEGER 0 - 0", "height INTEGER 0 - 0",
                    "byte_size INTEGER 1 - 0", "preview TEXT 1 - 0", "line_count INTEGER 1 1 0",
                    "source_bundle_id TEXT 0 - 0", "created_at INTEGER 1 - 0",
                    "last_used_at INTEGER 1 - 0", "copy_count INTEGER 1 1 0", "keywords TEXT 0 - 0",
                    "copied_at INTEGER 0 - 0", "low_res INTEGER 1 0 0"));
}

// The history is filled, has rows removed, is trimmed and is reopened before the checks, so the
// checks see a history that has been through each of these changes.
TEST(HistorySchemaTest, FilledHistoryPassesIntegrityCheck) {
    StoreFixture fixture;
    for (int i = 0; i < 50; ++i) {
        fixture.addText("entry number " + std::to_string(i), 1000 + i);
    }
    fixture.addImage(test::makePng(40, 30), 2000);
    fixture.store().remove({3, 4, 5});
    fixture.store().trim(StorageLimits{std::nullopt, 0}, 1030);
    fixture.reopen();
    EXPECT_EQ(fixture.textOf("PRAGMA integrity_check"), "ok");
    // FTS5's integrity-check command returns no row when the index is sound, which textOf shows as
    // "<no row>".
    EXPECT_EQ(fixture.textOf("INSERT INTO items_fts(items_fts) VALUES('integrity-check')"),
              "<no row>");
    EXPECT_EQ(fixture.scalar("SELECT value FROM meta"),
              fixture.scalar("SELECT SUM(byte_size) FROM items"));
}

// Seven version-1 rows cover the keyword cases; the connection writing them closes at the block's
// end, before the store opens the file and migrates it.
TEST(HistorySchemaTest, MigratesVersionOneFileWithKeywordBackfill) {
    TempDir dir;
    const auto file = dir / "history.sqlite";
    {
        auto db = versionOneFile(file);
        insertVersionOneRow(*db, 1, 1, "");
        insertVersionOneRow(*db, 2, 0, "https://Example.com/path?q=1");
        insertVersionOneRow(*db, 3, 0, "https://example.com/" + std::string(4980, 'a'));
        insertVersionOneRow(*db, 4, 0, "#ff8800");
        insertVersionOneRow(*db, 5, 0, std::string(100, 's'));
        insertVersionOneRow(*db, 6, 2, "/home/u/report.pdf");
        insertVersionOneRow(*db, 7, 0, "HTTP://example.org");
    }
    auto db = std::make_shared<Database>(file.string());
    HistoryStore store(db, std::make_shared<BlobStore>(dir / "blobs"));

    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 2);
    EXPECT_EQ(schemaOf(*db), expectedSchema);
    // An image row gets image words, a link gets link words and its host as written, and a hex
    // colour gets colour words. Plain text, text over 4096 characters and file entries (kind 2)
    // get none.
    EXPECT_EQ(keywordsOf(*db, 1), "image img picture png");
    EXPECT_EQ(keywordsOf(*db, 2), "link url Example.com");
    EXPECT_EQ(keywordsOf(*db, 3), std::nullopt); // over 4096 characters
    EXPECT_EQ(keywordsOf(*db, 4), "color colour");
    EXPECT_EQ(keywordsOf(*db, 5), std::nullopt);
    EXPECT_EQ(keywordsOf(*db, 6), std::nullopt); // file entries get none
    // Every migrated row gets NULL copied_at and low_res 0.
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM items WHERE copied_at IS NULL AND low_res = 0"), 7);
    // The migrated file reads like any other.
    EXPECT_EQ(store.page(std::nullopt, 10).size(), 7u);
    // The migration keeps total_bytes equal to the sum of byte_size.
    EXPECT_EQ(scalar(*db, "SELECT value FROM meta"),
              scalar(*db, "SELECT SUM(byte_size) FROM items"));
}

// Opening a file that is already current rewrites neither the schema nor any row of items, meta or
// items_fts.
TEST(HistorySchemaTest, ReopeningCurrentFileChangesNothing) {
    StoreFixture fixture;
    fixture.addText("first", 100);
    fixture.addText("https://example.com", 200);
    const auto schema = schemaOf(fixture.db());
    const auto rows = dumpRows(fixture.db());

    fixture.reopen();
    EXPECT_EQ(schemaOf(fixture.db()), schema);
    EXPECT_EQ(dumpRows(fixture.db()), rows);
}

// openReadOnly finds the database and blob root from the directory alone.
TEST(HistorySchemaTest, ReadOnlyOpeningReadsBesideTheWriterAndChangesNothing) {
    StoreFixture fixture;
    const auto first = fixture.addText("first", 100).item;
    const auto reader = HistoryStore::openReadOnly(fixture.directory());
    EXPECT_EQ(reader->item(first.id)->preview, "first");
    EXPECT_EQ(reader->blobs()->root(), fixture.blobRoot());

    // Writes through the read-only store throw SQLiteError and leave the writer's single row in
    // place.
    EXPECT_THROW(reader->insertOrTouch(ClipPayload::fromText("second"), std::nullopt, 200),
                 SQLiteError);
    EXPECT_THROW(reader->remove({first.id}), SQLiteError);
    EXPECT_EQ(fixture.scalar("SELECT count(*) FROM items"), 1);

    fixture.addText("third", 300);
    // The reader sees rows the writer adds after the reader opened.
    EXPECT_EQ(reader->count(), 2) << "the writer's later entries are seen";
}

// For each starting state, openReadOnly throws and the directory tree is the same before and
// after: nothing is created and a version-1 file is not upgraded.
TEST(HistorySchemaTest, ReadOnlyOpeningCreatesAndUpgradesNothing) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& directory)> prepare;
        int expectedCode;
    };
    const std::vector<Case> cases{
        {"no directory", [](const auto&) {}, SQLITE_CANTOPEN},
        {"no database",
         [](const auto& directory) { std::filesystem::create_directories(directory); },
         SQLITE_CANTOPEN},
        {"a version-1 database",
         [](const auto& directory) {
             std::filesystem::create_directories(directory);
             versionOneFile(HistoryStore::databaseFile(directory));
         },
         SQLITE_READONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto directory = dir / "history";
        c.prepare(directory);
        const auto before = test::listTree(dir.path());
        try {
            HistoryStore::openReadOnly(directory);
            ADD_FAILURE() << "opened";
        } catch (const SQLiteError& error) {
            // The low byte is the primary result code, so extended codes still match the expected
            // primary one.
            EXPECT_EQ(error.code & 0xff, c.expectedCode);
        }
        EXPECT_EQ(test::listTree(dir.path()), before);
        // A plain read-only open confirms the version-1 file still has user_version 1.
        if (c.expectedCode == SQLITE_READONLY) {
            Database file(HistoryStore::databaseFile(directory).string(), /*readOnly=*/true);
            EXPECT_EQ(scalar(file, "PRAGMA user_version"), 1);
        }
    }
}

// A file at user_version 3 opens without error and is left alone: no store objects are added, and
// its own table and row remain.
TEST(HistorySchemaTest, NewerVersionIsLeftAlone) {
    TempDir dir;
    const auto file = dir / "history.sqlite";
    {
        Database db(file.string());
        db.exec("CREATE TABLE future (x); INSERT INTO future VALUES (1); PRAGMA user_version = 3;");
    }
    auto db = std::make_shared<Database>(file.string());
    EXPECT_NO_THROW(HistoryStore(db, std::make_shared<BlobStore>(dir / "blobs")));
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master"), 1);
    EXPECT_EQ(scalar(*db, "SELECT x FROM future"), 1);
}

// Adding keywords beforehand makes the migration's ALTER TABLE fail with a duplicate column. The
// whole migration rolls back, leaving user_version 1, the 17 version-1 columns plus the added
// keywords (18), and the row's keywords still NULL.
TEST(HistorySchemaTest, FailedMigrationRollsBackToVersionOne) {
    TempDir dir;
    const auto file = dir / "history.sqlite";
    {
        auto db = versionOneFile(file);
        db->exec("ALTER TABLE items ADD COLUMN keywords TEXT");
        insertVersionOneRow(*db, 1, 1, "");
    }
    auto db = std::make_shared<Database>(file.string());
    try {
        HistoryStore store(db, std::make_shared<BlobStore>(dir / "blobs"));
        FAIL() << "opened a file whose migration fails";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code, SQLITE_ERROR);
        EXPECT_THAT(error.message, ::testing::HasSubstr("duplicate column name: keywords"));
    }
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_table_info('items')"), 18);
    EXPECT_EQ(scalar(*db, "SELECT keywords IS NULL FROM items WHERE id = 1"), 1);
}

// Rows and full-text rows are written directly, past the store.
TEST(HistorySchemaTest, TriggersKeepTotalBytesAndFullTextInStep) {
    StoreFixture fixture;
    Database& db = fixture.db();
    auto insert = db.prepare("INSERT INTO items (id, kind, content_hash, byte_size, preview, "
                             "created_at, last_used_at) VALUES (?, 0, ?, ?, '', 1, ?)");
    insert.run({SQLValue::integer(1), SQLValue::blob(Bytes{1}), SQLValue::integer(10),
                SQLValue::integer(1)});
    insert.run({SQLValue::integer(2), SQLValue::blob(Bytes{2}), SQLValue::integer(20),
                SQLValue::integer(2)});
    db.exec("INSERT INTO items_fts(rowid, body) VALUES (1, 'one'), (2, 'two')");
    db.exec("UPDATE items SET byte_size = 15 WHERE id = 1");
    db.exec("DELETE FROM items WHERE id = 2");

    // total_bytes follows the triggers: 10 + 20 on insert, +5 when row 1 goes from 10 to 15, then
    // -20 when row 2 is deleted, giving 15. The delete trigger also drops full-text row 2.
    EXPECT_EQ(fixture.store().totalBytes(), 15);
    EXPECT_EQ(scalar(db, "SELECT group_concat(rowid) FROM items_fts"), 1);
}

// For each unreadable file, opening the store throws with the matching primary code and a message,
// and the file's bytes stay exactly as written.
TEST(HistorySchemaTest, UnreadableDatabaseIsReportedAndLeftUntouched) {
    struct Case {
        const char* name;
        std::string contents;
        int code;
    };
    // A valid header followed by pages of garbage: SQLite sees a database it cannot read.
    std::string corrupt;
    {
        TempDir scratch;
        {
            Database db((scratch / "x.sqlite").string());
            db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
        }
        std::ifstream in(scratch / "x.sqlite", std::ios::binary);
        corrupt.assign(std::istreambuf_iterator<char>(in), {});
        // The first 100 bytes are SQLite's database header, so filling from offset 100 leaves the
        // header intact.
        for (std::size_t i = 100; i < corrupt.size(); ++i) {
            corrupt[i] = static_cast<char>(0xA5);
        }
    }
    const std::vector<Case> cases = {
        {"not a database", std::string(4096, 'x'), SQLITE_NOTADB},
        {"corrupt", corrupt, SQLITE_CORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::writeFile(dir / "history.sqlite", c.contents);
        try {
            HistoryStore store(dir.path());
            FAIL() << "opened an unreadable database";
        } catch (const SQLiteError& error) {
            // Only the primary code is compared, because corruption may be reported with an
            // extended code.
            EXPECT_EQ(error.code & 0xFF, c.code) << error.description();
            EXPECT_FALSE(error.message.empty());
        }
        std::ifstream in(dir / "history.sqlite", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.contents);
    }
}

// An exclusive transaction with an uncommitted insert blocks the store's open, which gives up with
// SQLITE_BUSY and "database is locked"; the holder can still commit afterwards.
TEST(HistorySchemaTest, DatabaseLockedBeyondTimeoutIsReported) {
    TempDir dir;
    Database holder((dir / "history.sqlite").string());
    holder.exec("CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");
    try {
        HistoryStore store(dir.path());
        FAIL() << "opened a database another connection holds exclusively";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code, SQLITE_BUSY);
        EXPECT_EQ(error.message, "database is locked");
    }
    holder.exec("COMMIT");
    EXPECT_EQ(holder.scalarInt("SELECT x FROM t"), 1);
}

// Under umask 022 new files would be 0644 and new folders 0755, so the owner-only modes checked
// here are set by the store itself. The earlier umask is restored at the end.
TEST(HistorySchemaTest, DataIsReadableByTheOwnerOnly) {
    const mode_t previous = ::umask(022);
    TempDir parent;
    const auto directory = parent / "deep" / "data";
    {
        HistoryStore store(directory);
        store.insertOrTouch(ClipPayload::fromText("secret"), std::nullopt, 1);
        ClipPayload image(ClipKind::image, std::nullopt, std::nullopt, std::nullopt,
                          test::makePng(8, 8), std::nullopt, std::nullopt, std::nullopt);
        const auto stored = store.insertOrTouch(image, std::nullopt, 2);
        // referencedBlobPaths gives paths relative to the blobs folder; its first entry is taken
        // as the image's blob.
        const auto blob = directory / "blobs" / *store.referencedBlobPaths().begin();

        // Owner-only modes hold for the directory, the database, its WAL and shared-memory files,
        // the blobs folder and the image blob.
        EXPECT_EQ(test::modeOf(directory), 0700u);
        EXPECT_EQ(test::modeOf(directory / "history.sqlite"), 0600u);
        EXPECT_EQ(test::modeOf(directory / "history.sqlite-wal"), 0600u);
        EXPECT_EQ(test::modeOf(directory / "history.sqlite-shm"), 0600u);
        EXPECT_EQ(test::modeOf(directory / "blobs"), 0700u);
        EXPECT_EQ(test::modeOf(blob), 0600u);
    }

    // A directory and database left too open by something else are tightened on the next open.
    ::chmod(directory.c_str(), 0755);
    ::chmod((directory / "history.sqlite").c_str(), 0644);
    {
        HistoryStore store(directory);
        // The reopened store restores 0700 and 0600 and still holds both entries.
        EXPECT_EQ(test::modeOf(directory), 0700u);
        EXPECT_EQ(test::modeOf(directory / "history.sqlite"), 0600u);
        EXPECT_EQ(store.count(), 2);
    }
    ::umask(previous);
}

// The list of text rows the full-text table does not wholly hold is derived: the store keeps it
// on insert and delete, and makes it again, from the rows, when it is missing or incomplete.
TEST(HistorySchemaTest, RowsOutsideTheFullTextIndexAreListedAndTheListIsRebuilt) {
    StoreFixture fixture;
    // Reads the ids in items_unindexed in ascending order.
    const auto listed = [&] {
        std::vector<std::int64_t> ids;
        auto statement = fixture.db().prepare("SELECT id FROM items_unindexed ORDER BY id");
        statement.bind({});
        while (statement.step()) {
            ids.push_back(statement.int64(0));
        }
        return ids;
    };
    // Short text is wholly indexed. The long text, the text with a NUL and row 100, written
    // without a full-text row, should be listed; the image is not text and should not be.
    const auto shortText = fixture.addText("short text", 1).item.id;
    const auto longText =
        fixture.addText(std::string(HistoryStore::fullTextLimit + 10, 'x'), 2).item.id;
    const auto withNul = fixture.addText(std::string("before\0after", 12), 3).item.id;
    fixture.addImage(hollowmere::test::makePng(4, 4), 4);
    insertVersionOneRow(fixture.db(), 100, 0, "written without the full-text row");
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{longText, withNul, 100}));

    // Removing an item drops it from the list through the delete trigger.
    fixture.store().remove({longText});
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{withNul, 100}));

    // Missing, or missing a trigger: made again on the next open, from the rows themselves.
    for (const char* damage : {"DROP TABLE items_unindexed", "DROP TRIGGER items_unindexed_ad"}) {
        SCOPED_TRACE(damage);
        fixture.db().exec(damage);
        // shortText loses its full-text row while the list or its trigger is missing, so only a
        // rebuild read from the rows themselves can list it.
        fixture.db().exec("DELETE FROM items_fts WHERE rowid = " + std::to_string(shortText));
        fixture.reopen();
        // The rebuilt list now includes shortText as well as withNul and 100.
        EXPECT_EQ(listed(), (std::vector<std::int64_t>{shortText, withNul, 100}));
        EXPECT_EQ(scalar(fixture.db(), "SELECT count(*) FROM sqlite_master WHERE name IN "
                                       "('items_unindexed_ai', 'items_unindexed_ad')"),
                  2);
    }
}

// An older history without the derived index and list opens at once when they are left for
// later; searches read every row meanwhile. Made in small steps, with rows added, removed and
// written without their full-text row between the steps, the list ends as the rows say, and
// every search along the way gives the same answer.
TEST(HistorySchemaTest, SearchIndexMadeInStepsFollowsTheRowsWrittenMeanwhile) {
    // Builds a history of zebra and horse entries, removes the derived search objects, and then
    // builds them back in small steps, some of them interrupted, while rows are added and removed
    // between steps. Every search along the way must give the same zebras.
    StoreFixture fixture;
    std::vector<std::pair<std::int64_t, std::int64_t>> zebras; // (last use, id)
    std::int64_t now = 0;
    // Gives each entry a new, ever-growing last-use time and records zebra entries as (last use,
    // id) for the expected order.
    const auto add = [&](HistoryStore& store, const std::string& text, bool zebra) {
        const auto id = store.insertOrTouch(ClipPayload::fromText(text), std::nullopt, ++now).item.id;
        if (zebra)
            zebras.emplace_back(now, id);
        return id;
    };
    // Every third of the 30 entries mentions zebra; two more zebra rows fall outside the full-text
    // index, one too long and one holding a NUL.
    for (int k = 0; k < 30; ++k) {
        add(fixture.store(), (k % 3 == 0 ? "a zebra, number " : "a horse, number ") + std::to_string(k),
            k % 3 == 0);
    }
    add(fixture.store(), std::string(HistoryStore::fullTextLimit + 10, 'x') + " zebra", true);
    add(fixture.store(), std::string("a zebra\0after", 13), true);
    // Dropping the two indexes, both list triggers and the list makes the file look like one made
    // before they existed.
    fixture.db().exec("DROP INDEX items_fuzzy; DROP INDEX items_recopied; "
                      "DROP TRIGGER items_unindexed_ai; "
                      "DROP TRIGGER items_unindexed_ad; DROP TABLE items_unindexed;");

    // With SearchIndexes::later the store opens without building them, reports the work as
    // pending, and full-text candidates are not available yet.
    HistoryStore store(fixture.directory(), HistoryStore::SearchIndexes::later);
    ASSERT_TRUE(store.searchIndexPending());
    EXPECT_FALSE(FullTextCandidates::available(*store.db()));
    // A build size of 4 spreads the work over many steps, which the later check of more than 8
    // steps relies on.
    store.setIndexBuildRows(4);

    SearchEngine engine(std::make_shared<Database>(
        (fixture.directory() / "history.sqlite").string(), /*readOnly=*/true));
    engine.setDirectScanRows(1); // past the newest row, the index narrows when it is there
    // Expected: every remaining zebra, newest last use first (ties broken by the higher id),
    // compared in exactly that order.
    const auto expectFound = [&] {
        auto expected = zebras;
        std::sort(expected.rbegin(), expected.rend());
        std::vector<std::int64_t> ids;
        for (const auto& [used, id] : expected)
            ids.push_back(id);
        const auto page = engine.search("zebra", SearchMode::words, 100);
        ASSERT_TRUE(page);
        std::vector<std::int64_t> found;
        for (const auto& item : page->items)
            found.push_back(item.id);
        EXPECT_EQ(found, ids);
    };
    // Before any step, searches must already find every zebra from the rows alone.
    expectFound();

    int steps = 0;
    int interrupted = 0;
    for (;;) {
        SCOPED_TRACE(steps);
        if (steps % 3 == 1) {
            // A step stopped part-way (the application stops one for a capture) leaves nothing
            // behind and is made again.
            int calls = 0; // once, part-way into the step's first statements
            // The progress handler runs every 5 VM instructions and returns 1 only on its second
            // call, interrupting the step once. A step that ends before that second call throws
            // nothing and is not counted.
            sqlite3_progress_handler(
                store.db()->handle(), 5,
                [](void* count) { return ++*static_cast<int*>(count) == 2 ? 1 : 0; }, &calls);
            try {
                store.buildSearchIndexStep();
            } catch (const SQLiteError& error) {
                EXPECT_EQ(error.code & 0xff, SQLITE_INTERRUPT);
                ++interrupted;
            }
            // The handler is cleared before the full step so that step cannot be interrupted.
            sqlite3_progress_handler(store.db()->handle(), 0, nullptr, nullptr);
        }
        // Each pass runs one full step, and the loop ends when a step reports done.
        const auto progress = store.buildSearchIndexStep();
        if (progress.done)
            break;
        // The loop stops at 100 steps so that a build that never finishes fails the test instead
        // of hanging.
        ASSERT_LT(++steps, 100);
        // After each step the search must still give the expected zebras.
        expectFound();
        // Between steps: a plain row, one beyond the index's cut, one written without its
        // full-text row, and a removal.
        switch (steps % 4) {
        case 0:
            add(store, "another zebra " + std::to_string(steps), true);
            break;
        case 1:
            add(store, std::string(HistoryStore::fullTextLimit, 'y') + " zebra " +
                           std::to_string(steps), true);
            break;
        case 2: {
            const auto id = add(store, "raw zebra " + std::to_string(steps), true);
            // The full-text row is removed right after the insert, leaving a text row the list
            // must still name.
            store.db()->exec("DELETE FROM items_fts WHERE rowid = " + std::to_string(id));
            break;
        }
        case 3:
            // Removes the oldest remaining zebra and drops it from the expected list too.
            store.remove({zebras.front().second});
            zebras.erase(zebras.begin());
            break;
        }
    }
    // More than 8 steps ran and more than 2 interrupted attempts threw, so interruption and
    // rerunning were both exercised.
    EXPECT_GT(steps, 8);
    EXPECT_GT(interrupted, 2);
    EXPECT_FALSE(store.searchIndexPending());
    EXPECT_TRUE(FullTextCandidates::available(*engine.database()));
    // A count of 2 means both indexes exist and no items_unindexed_next object was left behind.
    EXPECT_EQ(scalar(*store.db(), "SELECT count(*) FROM sqlite_master WHERE name LIKE "
                                  "'items_unindexed_next%' OR name IN ('items_fuzzy', "
                                  "'items_recopied')"),
              2);
    // The list holds exactly the text rows the full-text table does not wholly hold.
    const auto ids = [&](const std::string& sql) {
        std::vector<std::int64_t> out;
        auto statement = store.db()->prepare(sql);
        statement.bind({});
        while (statement.step())
            out.push_back(statement.int64(0));
        return out;
    };
    // The expected list is read straight from the rows: text over 65536 bytes, text holding a NUL
    // byte, or text with no full-text row.
    EXPECT_EQ(ids("SELECT id FROM items_unindexed ORDER BY id"),
              ids("SELECT id FROM items WHERE kind IN (0, 2) AND text IS NOT NULL AND "
                  "(length(CAST(text AS BLOB)) > 65536 OR instr(CAST(text AS BLOB), X'00') > 0 "
                  "OR id NOT IN (SELECT rowid FROM items_fts)) ORDER BY id"));
    // At least four rows are listed, so the comparison above is not between two empty lists.
    EXPECT_GE(ids("SELECT id FROM items_unindexed").size(), 4u);
    expectFound();
}

// A reader never writes the missing parts, and a new file has them at once.
TEST(HistorySchemaTest, ReadersLeaveAMissingSearchIndexAlone) {
    // After items_fuzzy is dropped, a store on a read-only connection neither reports a pending
    // build nor creates the index.
    StoreFixture fixture;
    fixture.addText("some text", 1);
    fixture.db().exec("DROP INDEX items_fuzzy");
    auto reader = std::make_shared<Database>((fixture.directory() / "history.sqlite").string(),
                                             /*readOnly=*/true);
    HistoryStore readOnly(reader, std::make_shared<BlobStore>(fixture.blobRoot()));
    EXPECT_FALSE(readOnly.searchIndexPending());
    EXPECT_EQ(scalar(*reader, "SELECT count(*) FROM sqlite_master WHERE name = 'items_fuzzy'"), 0);

    TempDir fresh;
    // A brand-new file gets all three derived objects at once even when later is asked for, so
    // nothing is pending.
    HistoryStore created(fresh.path(), HistoryStore::SearchIndexes::later);
    EXPECT_FALSE(created.searchIndexPending());
    EXPECT_EQ(scalar(*created.db(), "SELECT count(*) FROM sqlite_master WHERE name IN "
                                    "('items_fuzzy', 'items_recopied', 'items_unindexed')"),
              3);
}
