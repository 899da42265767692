/*
 * Tests for the SQLite wrapper. They cover the text of SQLiteError, opening a connection in memory
 * or from a file (read-only or not), how exec and prepare report errors, and how ended statements
 * are reused. They also cover scalar reads, binding, the column readers for text, blobs and NULL,
 * and the transaction helper's commit, rollback and error precedence. Most tests start from
 * memoryDatabase, a fresh connection with a table t. File tests open two connections on one
 * TempDir path and switch to WAL so a reader and a writer can work side by side.
 */
#include "core/store/Database.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace hollowmere;

namespace {

// The columns a, b and c have no declared type, so each test can store any kind of value in them.
std::shared_ptr<Database> memoryDatabase() {
    auto db = std::make_shared<Database>();
    db->exec("CREATE TABLE t (a, b, c)");
    return db;
}

} // namespace

// description() and what() both read "SQLite error <code>: <message>", so code 1 with message M
// gives "SQLite error 1: M".
TEST(SQLiteErrorTest, DescriptionJoinsCodeAndMessage) {
    const SQLiteError error(1, "M");
    EXPECT_EQ(error.description(), "SQLite error 1: M");
    EXPECT_STREQ(error.what(), "SQLite error 1: M");
}

// A default-constructed Database has no path and still runs queries; scalarInt returns the first
// column of the first row, here 42.
TEST(DatabaseTest, OpensInMemoryWithoutPath) {
    Database db;
    EXPECT_FALSE(db.path());
    EXPECT_EQ(db.scalarInt("SELECT 40 + 2"), 42);
}

// A read-only open must not create the file: it throws SQLITE_CANTOPEN with a non-empty message,
// and the path still does not exist afterwards.
TEST(DatabaseTest, ReadOnlyOpenOfMissingFileFails) {
    test::TempDir dir;
    const auto path = (dir / "missing.sqlite").string();
    try {
        Database db(path, true);
        FAIL() << "opened a missing file read-only";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code, SQLITE_CANTOPEN);
        EXPECT_FALSE(error.message.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// In WAL mode the read-only connection opens beside the writer and sees its committed row, while
// an INSERT through the reader throws.
TEST(DatabaseTest, ReadOnlyConnectionSeesWritesAndRefusesItsOwn) {
    test::TempDir dir;
    const auto path = (dir / "h.sqlite").string();
    Database writer(path);
    writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (5);");
    Database reader(path, true);
    EXPECT_EQ(reader.path(), path);
    EXPECT_EQ(reader.scalarInt("SELECT x FROM t"), 5);
    EXPECT_THROW(reader.exec("INSERT INTO t VALUES (6)"), SQLiteError);
}

// An unknown table surfaces as SQLITE_ERROR, and the message keeps SQLite's own text, which names
// the table.
TEST(DatabaseTest, ExecReportsSQLiteErrors) {
    Database db;
    try {
        db.exec("SELECT * FROM nowhere");
        FAIL();
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code, SQLITE_ERROR);
        EXPECT_NE(error.message.find("nowhere"), std::string::npos);
    }
}

// Only the first statement is compiled, so the trailing DROP TABLE never runs and t keeps its one
// row. Empty text, or text that is only a comment, compiles to no statement and throws instead of
// returning an empty statement.
TEST(DatabaseTest, PrepareCompilesOnlyTheFirstStatement) {
    auto db = memoryDatabase();
    auto statement = db->prepare("INSERT INTO t VALUES (1, 2, 3); DROP TABLE t");
    statement.run({});
    EXPECT_EQ(db->scalarInt("SELECT count(*) FROM t"), 1);
    EXPECT_THROW(db->prepare(""), SQLiteError);
    EXPECT_THROW(db->prepare("-- only a comment"), SQLiteError);
}

// Ended statements are kept compiled for their next use: a kept statement must not keep its
// read snapshot, must follow schema changes, and may outlive its connection.
TEST(DatabaseTest, EndedStatementsAreKeptWithoutTheirSnapshot) {
    test::TempDir dir;
    const auto path = (dir / "h.sqlite").string();
    Database writer(path);
    writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);");
    // Shared, so it can be reset at the end while a statement it prepared is still alive.
    auto reader = std::make_shared<Database>(path, true);
    sqlite3_stmt* first = nullptr;
    {
        auto rows = reader->prepare("SELECT x FROM t");
        rows.bind({});
        ASSERT_TRUE(rows.step()); // left mid-way, as a search stopped early leaves it
        // The raw handle is kept so a later prepare of the same text can be checked for reuse.
        first = rows.handle();
    }
    // If the ended statement still held its read snapshot, the reader would keep seeing two rows;
    // a count of 3 shows the snapshot was released when rows went out of scope.
    writer.exec("INSERT INTO t VALUES (3)");
    EXPECT_EQ(reader->scalarInt("SELECT count(*) FROM t"), 3);
    {
        auto again = reader->prepare("SELECT x FROM t");
        auto twin = reader->prepare("SELECT x FROM t");
        // The first prepare takes back the cached handle. A second prepare of the same text, made
        // while the first is still in use, gets a fresh compile, so one handle is never handed out
        // twice.
        EXPECT_EQ(again.handle(), first);
        EXPECT_NE(twin.handle(), first);
        again.bind({});
        ASSERT_TRUE(again.step());
        // The reused statement starts again from the first row, not from where the earlier use
        // stopped.
        EXPECT_EQ(again.int64(0), 1);
    }

    // The same text over a table made again with other columns.
    writer.exec("CREATE TABLE u (a); INSERT INTO u VALUES (7)");
    EXPECT_EQ(writer.scalarInt("SELECT * FROM u"), 7);
    writer.exec("DROP TABLE u; CREATE TABLE u (b, a); INSERT INTO u VALUES (8, 9)");
    // The same text now runs against u rebuilt as (b, a), so SELECT * yields b first; 8 rather
    // than 9 shows the kept statement followed the new schema.
    EXPECT_EQ(writer.scalarInt("SELECT * FROM u"), 8);
    // Single statements run by exec are kept too, and still report their errors.
    writer.exec("BEGIN");
    // A second BEGIN inside an open transaction fails, and the kept statement that exec runs still
    // reports it.
    EXPECT_THROW(writer.exec("BEGIN"), SQLiteError);
    writer.exec("COMMIT");

    // Ends after its connection: finalized then, not given back to a cache that is gone.
    auto outliving = reader->prepare("SELECT x FROM t");
    // The connection's last owner is dropped while outliving still holds a statement; the
    // statement must still answer columnCount and finalize on its own later.
    reader.reset();
    EXPECT_EQ(outliving.columnCount(), 1);
}

// No row gives nullopt because t is empty, a NULL value gives 0, and parameters bind by position:
// 21 * 2 = 42.
TEST(DatabaseTest, ScalarIntNoRowAndNull) {
    auto db = memoryDatabase();
    EXPECT_EQ(db->scalarInt("SELECT a FROM t"), std::nullopt);
    EXPECT_EQ(db->scalarInt("SELECT NULL"), 0);
    EXPECT_EQ(db->scalarInt("SELECT ? * 2", {SQLValue::integer(21)}), 42);
}

// Each run binds from scratch. The second run supplies only a, so b and c come back NULL rather
// than keeping the earlier null and 3.
TEST(StatementTest, RebindClearsEarlierParameters) {
    auto db = memoryDatabase();
    auto insert = db->prepare("INSERT INTO t VALUES (?, ?, ?)");
    insert.run({SQLValue::text("x"), SQLValue::null(), SQLValue::integer(3)});
    insert.run({SQLValue::text("y")});

    auto select = db->prepare("SELECT a, b, c FROM t ORDER BY rowid");
    select.bind({});
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), "x");
    EXPECT_TRUE(select.isNull(1));
    EXPECT_EQ(select.int64(2), 3);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), "y");
    EXPECT_TRUE(select.isNull(1));
    EXPECT_TRUE(select.isNull(2));
    // On a NULL column optInt gives nullopt while int64 gives 0.
    EXPECT_EQ(select.optInt(2), std::nullopt);
    EXPECT_EQ(select.int64(2), 0);
    EXPECT_FALSE(select.step());

    // Binding four values to three placeholders throws instead of dropping the extra value.
    EXPECT_THROW(insert.bind({SQLValue::integer(1), SQLValue::integer(2), SQLValue::integer(3),
                              SQLValue::integer(4)}),
                 SQLiteError);
}

// An empty blob reads back as an empty Bytes, and only a NULL column gives nullopt; typeof shows
// the empty value was stored as a blob, not as NULL.
TEST(StatementTest, BlobsEmptyAndNull) {
    auto db = memoryDatabase();
    db->prepare("INSERT INTO t VALUES (?, ?, ?)")
        .run({SQLValue::blob({}), SQLValue::null(), SQLValue::blob({0, 1, 255})});
    auto select = db->prepare("SELECT a, b, c, typeof(a) FROM t");
    select.bind({});
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.blob(0), Bytes{});
    EXPECT_EQ(select.blob(1), std::nullopt);
    EXPECT_EQ(select.blob(2), (Bytes{0, 1, 255}));
    EXPECT_EQ(select.text(3), "blob");
}

// Text is bound and read with an explicit length, so the NUL at byte 6 does not cut the string
// short; the stored value is 12 bytes.
TEST(StatementTest, TextKeepsEmbeddedNulBytes) {
    auto db = memoryDatabase();
    const std::string withNul("before\0after", 12);
    db->prepare("INSERT INTO t (a) VALUES (?)").run({SQLValue::text(withNul)});
    auto select = db->prepare("SELECT a, length(CAST(a AS BLOB)) FROM t");
    select.bind({});
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), withNul);
    EXPECT_EQ(select.int64(1), 12);
    // withTextBytes passes the callback a view of the column's bytes and returns whatever the
    // callback returns.
    EXPECT_EQ(select.withTextBytes(0, [](std::string_view v) { return std::string(v); }), withNul);
}

// NULL and '' both give an empty view while text() still tells them apart; 'héllo' is 6 bytes
// because é takes two bytes in UTF-8.
TEST(StatementTest, WithTextBytesGivesEmptyViewForNullAndEmpty) {
    auto db = memoryDatabase();
    auto select = db->prepare("SELECT NULL, '', 'héllo'");
    select.bind({});
    ASSERT_TRUE(select.step());
    EXPECT_TRUE(select.withTextBytes(0, [](std::string_view v) { return v.empty(); }));
    EXPECT_TRUE(select.withTextBytes(1, [](std::string_view v) { return v.empty(); }));
    EXPECT_EQ(select.withTextBytes(2, [](std::string_view v) { return v.size(); }), 6u);
    EXPECT_EQ(select.text(1), "");
    EXPECT_EQ(select.text(0), std::nullopt);
}

// transaction returns what the body returns and commits the body's writes.
TEST(TransactionTest, CommitsAndReturnsResult) {
    auto db = memoryDatabase();
    const int result = db->transaction([&] {
        db->exec("INSERT INTO t VALUES (1, 1, 1)");
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(db->scalarInt("SELECT count(*) FROM t"), 1);
}

// A throwing body rolls back its insert, and the body's own exception type reaches the caller.
TEST(TransactionTest, BodyErrorRollsBackAndIsRethrown) {
    auto db = memoryDatabase();
    EXPECT_THROW(db->transaction([&] {
        db->exec("INSERT INTO t VALUES (1, 1, 1)");
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(db->scalarInt("SELECT count(*) FROM t"), 0);
}

// The body ends the transaction itself, so the helper's ROLLBACK fails. The error thrown is the
// body's (code -1, message "first"), not the rollback's.
TEST(TransactionTest, FailingRollbackKeepsTheFirstError) {
    auto db = memoryDatabase();
    try {
        db->transaction([&] {
            db->exec("INSERT INTO t VALUES (1, 1, 1)");
            // Ending the transaction inside the body makes the later ROLLBACK fail.
            db->exec("COMMIT");
            throw SQLiteError(-1, "first");
        });
        FAIL();
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(error.message, "first");
    }
}

// Starting a transaction inside another throws SQLiteError, and that error rolls back the outer
// transaction, leaving t empty.
TEST(TransactionTest, NestedTransactionFailsAndOuterRollsBack) {
    auto db = memoryDatabase();
    EXPECT_THROW(db->transaction([&] {
        db->exec("INSERT INTO t VALUES (1, 1, 1)");
        db->transaction([] {});
    }),
                 SQLiteError);
    EXPECT_EQ(db->scalarInt("SELECT count(*) FROM t"), 0);
}

// first holds the write lock through BEGIN IMMEDIATE, so second's transaction cannot take it and
// gives up with SQLITE_BUSY. The final ROLLBACK releases the lock before both connections close.
TEST(DatabaseTest, BusyWriterGivesUpWithBusyError) {
    test::TempDir dir;
    const auto path = (dir / "h.sqlite").string();
    Database first(path);
    first.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x);");
    Database second(path);
    first.exec("BEGIN IMMEDIATE");
    try {
        second.transaction([] {});
        FAIL();
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code, SQLITE_BUSY);
    }
    first.exec("ROLLBACK");
}
