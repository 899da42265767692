#pragma once

#include "cli/CliError.hpp"
#include "core/store/HistoryStore.hpp"
#include "core/store/SQLiteError.hpp"

#include <filesystem>
#include <memory>

namespace hollowmere::HistoryAccess {

enum class Mode {
    read,   // an existing history, through a read-only connection: nothing is created or changed
    change, // an existing history, read-write
    create, // read-write, created when missing
};

std::filesystem::path databaseFile(const std::filesystem::path& directory);

// Opens the history in `directory`. Every failure is a CliError with status cannotOpen that
// names the path; a file that is not an SQLite database is refused before anything is opened.
std::unique_ptr<HistoryStore> open(const std::filesystem::path& directory, Mode mode);

// A failure of `action` (e.g. "delete entries") on an open history, as the user should see it.
CliError describe(const SQLiteError& error, const std::string& action,
                  const std::filesystem::path& directory);

// The format version recorded in the database file, which may be newer than this program's.
std::int64_t fileSchemaVersion(const HistoryStore& store);

// Bytes taken by the database file with its write-ahead log and shared-memory files.
std::int64_t databaseBytes(const std::filesystem::path& directory);

// Bytes of every regular file below the blob folder; symbolic links are not followed.
std::int64_t blobBytes(const HistoryStore& store);

} // namespace hollowmere::HistoryAccess
