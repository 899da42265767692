/*
 * Opens the history database for the command line and turns SQLite and file system failures into
 * CliError messages that name the file and suggest a next step. open checks the directory, whether
 * the file is there and its SQLite header before any connection is made. It then opens the history
 * read-only or read-write and maps a SQLiteError through openFailure. describe does the same
 * mapping for failures on a history that is already open, with the attempted action in the
 * message. The remaining functions measure a history: the schema version recorded in the file, and
 * the bytes used by the database files and by the blob folder.
 */
#include "cli/HistoryAccess.hpp"

#include "cli/Texts.hpp"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace hollowmere::HistoryAccess {

namespace fs = std::filesystem;
using CliTexts::arg;
using CliTexts::tr;

namespace {

// Only the primary result code says what kind of failure it was.
int primaryCode(const SQLiteError& error) {
    // A negative code is passed on whole; otherwise only the low byte is kept, so an extended code
    // such as SQLITE_BUSY_SNAPSHOT counts as SQLITE_BUSY.
    return error.code < 0 ? error.code : error.code & 0xff;
}

// Both codes mean another connection holds a lock, so both get the same "try again in a moment"
// message.
bool isBusy(const SQLiteError& error) {
    const int code = primaryCode(error);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// SQLite treats an empty file as an empty database; anything else must start with its magic
// header. Checked before opening so that a foreign file is reported without being touched.
bool looksLikeSQLite(const fs::path& file) {
    // Every doubtful case returns true so that SQLite decides. False comes only from a file that
    // opens and whose first 16 bytes are too few or differ from the header. For example, a 10-byte
    // text file reads 10 bytes, fails the gcount test and is refused.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
        return true; // not readable as a plain file: let SQLite report why
    }
    if (size == 0) {
        return true;
    }
    static constexpr char magic[16] = "SQLite format 3"; // includes the terminating NUL
    std::array<char, 16> header{};
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return true;
    }
    in.read(header.data(), header.size());
    return in.gcount() == static_cast<std::streamsize>(header.size()) &&
           std::memcmp(header.data(), magic, header.size()) == 0;
}

// Picks the message by primary code, with busy tested first; every branch uses status cannotOpen,
// as the header promises for open. SQLITE_READONLY is singled out only in read mode, where the
// message asks for a writing command to create or upgrade the format first.
CliError openFailure(const SQLiteError& error, const fs::path& file, Mode mode) {
    if (isBusy(error)) {
        return CliError(ExitStatus::cannotOpen,
                        arg(tr("the history in %1 is busy (%2): another program holds it locked; "
                               "try again in a moment"),
                            {file.string(), error.description()}));
    }
    if (primaryCode(error) == SQLITE_CORRUPT || primaryCode(error) == SQLITE_NOTADB) {
        return CliError(ExitStatus::cannotOpen,
                        arg(tr("cannot open the history in %1: it is damaged (%2); restore it "
                               "from a backup, or move it aside to start a new one"),
                            {file.string(), error.description()}));
    }
    if (mode == Mode::read && primaryCode(error) == SQLITE_READONLY) {
        return CliError(ExitStatus::cannotOpen,
                        arg(tr("cannot read the history in %1 without changing it (%2): its "
                               "format has to be created or upgraded first; start Hollowmere "
                               "once or run a command that changes the history"),
                            {file.string(), error.description()}));
    }
    return CliError(ExitStatus::cannotOpen,
                    arg(tr("cannot open the history in %1 (%2); check that it is a Hollowmere "
                           "history you may read and write, or pass --data with another "
                           "directory"),
                        {file.string(), error.description()}));
}

} // namespace

fs::path databaseFile(const fs::path& directory) {
    return HistoryStore::databaseFile(directory);
}

std::unique_ptr<HistoryStore> open(const fs::path& directory, Mode mode) {
    const fs::path file = databaseFile(directory);
    std::error_code ec;
    // Create mode skips these checks. Read and change refuse a missing history here, before any
    // connection exists, so neither of them ends up creating one. With an error code passed,
    // is_directory and exists return false when they fail, and that is reported as missing.
    if (mode != Mode::create) {
        if (!fs::is_directory(directory, ec)) {
            throw CliError(ExitStatus::cannotOpen,
                           arg(tr("no history in %1: the directory does not exist; pass --data "
                                  "with the directory of an existing history, or add an entry "
                                  "first"),
                               {directory.string()}));
        }
        if (!fs::exists(file, ec)) {
            throw CliError(ExitStatus::cannotOpen,
                           arg(tr("no history in %1: it holds no %2; pass --data with the "
                                  "directory of an existing history, or add an entry first"),
                               {directory.string(), HistoryStore::databaseFileName}));
        }
    }
    // This runs in every mode, create included, so an existing file without the SQLite header is
    // never handed to SQLite to open or write.
    if (fs::exists(file, ec) && !looksLikeSQLite(file)) {
        throw CliError(ExitStatus::cannotOpen,
                       arg(tr("%1 is not an SQLite database; nothing was changed: move it aside "
                              "or pass --data with another directory"),
                           {file.string()}));
    }
    try {
        // A SQLiteError thrown by either way of opening becomes a CliError through openFailure; a
        // filesystem_error gets a message about the directory and its permissions.
        if (mode == Mode::read) {
            return HistoryStore::openReadOnly(directory);
        }
        // A command does not spend seconds making a missing search index of an older history;
        // the application makes it, and searches read every entry until then.
        return std::make_unique<HistoryStore>(directory, HistoryStore::SearchIndexes::later);
    } catch (const SQLiteError& error) {
        throw openFailure(error, file, mode);
    } catch (const fs::filesystem_error& error) {
        throw CliError(ExitStatus::cannotOpen,
                       arg(tr("cannot open the history in %1 (%2); check the directory and its "
                              "permissions"),
                           {directory.string(), error.code().message()}));
    }
}

// Returns the error rather than throwing it, so the caller decides when to raise it. Busy, damaged
// and permission failures share status cannotOpen with open. A full disk and anything else use
// failed, and only the full-disk message leaves out the file.
CliError describe(const SQLiteError& error, const std::string& action, const fs::path& directory) {
    const fs::path file = databaseFile(directory);
    if (isBusy(error)) {
        return CliError(ExitStatus::cannotOpen,
                        arg(tr("cannot %1: the history in %2 is busy (%3): another program holds "
                               "it locked; try again in a moment"),
                            {action, file.string(), error.description()}));
    }
    const int code = primaryCode(error);
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        return CliError(ExitStatus::cannotOpen,
                        arg(tr("cannot %1: the history in %2 is damaged (%3); restore it from a "
                               "backup"),
                            {action, file.string(), error.description()}));
    }
    if (code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN) {
        return CliError(ExitStatus::cannotOpen,
                        arg(tr("cannot %1 in %2 (%3); check the permissions of the history and "
                               "its directory"),
                            {action, file.string(), error.description()}));
    }
    if (code == SQLITE_FULL) {
        return CliError(ExitStatus::failed,
                        arg(tr("cannot %1 (%2); free some disk space and try again"),
                            {action, error.description()}));
    }
    return CliError(ExitStatus::failed,
                    arg(tr("cannot %1 in %2 (%3)"), {action, file.string(), error.description()}));
}

std::int64_t fileSchemaVersion(const HistoryStore& store) {
    // user_version is the integer SQLite keeps in the database header; a missing result counts as
    // 0.
    return store.db()->scalarInt("PRAGMA user_version").value_or(0);
}

// Adds the sizes of the file and of its -wal and -shm siblings. A file that is absent or
// unreadable adds nothing, so a history without a write-ahead log, or no history at all, is
// measured without error (0 for none).
std::int64_t databaseBytes(const fs::path& directory) {
    std::int64_t total = 0;
    const fs::path file = databaseFile(directory);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path path = file;
        path += suffix;
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (!ec) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

std::int64_t blobBytes(const HistoryStore& store) {
    std::int64_t total = 0;
    std::error_code ec;
    // Directories that cannot be entered are skipped. Any other iteration error ends the loop and
    // returns the sum so far, while an error on a single entry only leaves that entry out.
    fs::recursive_directory_iterator it(store.blobs()->root(),
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        // is_regular_file follows a link, so the is_symlink test keeps a link to a file from
        // adding that file's size.
        if (it->is_regular_file(entryError) && !it->is_symlink(entryError)) {
            const auto size = it->file_size(entryError);
            if (!entryError) {
                total += static_cast<std::int64_t>(size);
            }
        }
    }
    return total;
}

} // namespace hollowmere::HistoryAccess
