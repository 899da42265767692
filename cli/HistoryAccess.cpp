#include "cli/HistoryAccess.hpp"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace hollowmere::HistoryAccess {

namespace fs = std::filesystem;

namespace {

// Only the primary result code says what kind of failure it was.
int primaryCode(const SQLiteError& error) {
    return error.code < 0 ? error.code : error.code & 0xff;
}

bool isBusy(const SQLiteError& error) {
    const int code = primaryCode(error);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// SQLite treats an empty file as an empty database; anything else must start with its magic
// header. Checked before opening so that a foreign file is reported without being touched.
bool looksLikeSQLite(const fs::path& file) {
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

CliError openFailure(const SQLiteError& error, const fs::path& file, Mode mode) {
    if (isBusy(error)) {
        return CliError(ExitStatus::cannotOpen,
                        "the history in " + file.string() + " is busy (" + error.description() +
                            "): another program holds it locked; try again in a moment");
    }
    if (primaryCode(error) == SQLITE_CORRUPT || primaryCode(error) == SQLITE_NOTADB) {
        return CliError(ExitStatus::cannotOpen,
                        "cannot open the history in " + file.string() + ": it is damaged (" +
                            error.description() +
                            "); restore it from a backup, or move it aside to start a new one");
    }
    if (mode == Mode::read && primaryCode(error) == SQLITE_READONLY) {
        return CliError(ExitStatus::cannotOpen,
                        "cannot read the history in " + file.string() + " without changing it (" +
                            error.description() +
                            "): its format has to be created or upgraded first; start Hollowmere "
                            "once or run a command that changes the history");
    }
    return CliError(ExitStatus::cannotOpen,
                    "cannot open the history in " + file.string() + " (" + error.description() +
                        "); check that it is a Hollowmere history you may read and write, or "
                        "pass --data with another directory");
}

} // namespace

fs::path databaseFile(const fs::path& directory) {
    return HistoryStore::databaseFile(directory);
}

std::unique_ptr<HistoryStore> open(const fs::path& directory, Mode mode) {
    const fs::path file = databaseFile(directory);
    std::error_code ec;
    if (mode != Mode::create) {
        if (!fs::is_directory(directory, ec)) {
            throw CliError(ExitStatus::cannotOpen,
                           "no history in " + directory.string() +
                               ": the directory does not exist; pass --data with the directory "
                               "of an existing history, or add an entry first");
        }
        if (!fs::exists(file, ec)) {
            throw CliError(ExitStatus::cannotOpen,
                           "no history in " + directory.string() + ": it holds no " +
                               HistoryStore::databaseFileName +
                               "; pass --data with the directory of an existing history, or add "
                               "an entry first");
        }
    }
    if (fs::exists(file, ec) && !looksLikeSQLite(file)) {
        throw CliError(ExitStatus::cannotOpen,
                       file.string() +
                           " is not an SQLite database; nothing was changed: move it aside or "
                           "pass --data with another directory");
    }
    try {
        if (mode == Mode::read) {
            return HistoryStore::openReadOnly(directory);
        }
        // A command does not spend seconds making a missing search index of an older history;
        // the application makes it, and searches read every entry until then.
        return std::make_unique<HistoryStore>(directory, HistoryStore::SearchIndexes::later);
    } catch (const SQLiteError& error) {
        throw openFailure(error, file, mode);
    } catch (const fs::filesystem_error& error) {
        throw CliError(ExitStatus::cannotOpen, "cannot open the history in " + directory.string() +
                                                   " (" + error.code().message() +
                                                   "); check the directory and its permissions");
    }
}

CliError describe(const SQLiteError& error, const std::string& action, const fs::path& directory) {
    const fs::path file = databaseFile(directory);
    if (isBusy(error)) {
        return CliError(ExitStatus::cannotOpen,
                        "cannot " + action + ": the history in " + file.string() + " is busy (" +
                            error.description() +
                            "): another program holds it locked; try again in a moment");
    }
    const int code = primaryCode(error);
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        return CliError(ExitStatus::cannotOpen,
                        "cannot " + action + ": the history in " + file.string() + " is damaged (" +
                            error.description() + "); restore it from a backup");
    }
    if (code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN) {
        return CliError(ExitStatus::cannotOpen,
                        "cannot " + action + " in " + file.string() + " (" + error.description() +
                            "); check the permissions of the history and its directory");
    }
    if (code == SQLITE_FULL) {
        return CliError(ExitStatus::failed, "cannot " + action + " (" + error.description() +
                                                "); free some disk space and try again");
    }
    return CliError(ExitStatus::failed,
                    "cannot " + action + " in " + file.string() + " (" + error.description() + ")");
}

std::int64_t fileSchemaVersion(const HistoryStore& store) {
    return store.db()->scalarInt("PRAGMA user_version").value_or(0);
}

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
    fs::recursive_directory_iterator it(store.blobs()->root(),
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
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
