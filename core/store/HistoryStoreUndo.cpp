/*
 * Removes an entry while keeping what is needed to put it back, and restores it later.
 * removeKeepingUndo copies every column of the row, its full-text body, its unindexed mark, its
 * pin time and the files under its blob path into a DeletedEntry before calling remove. restore
 * writes back only the blob files that are missing, then reinserts the row and its side rows in
 * one transaction, deleting the files it wrote if either step throws. If an entry with the same
 * content hash exists by then, restore returns that entry instead.
 */
#include "core/store/HistoryStore.hpp"

#include "core/store/OwnerOnlyFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

using BlobFile = DeletedEntry::BlobFile;

// Reads the path's own mode bits, links not followed, or gives 0600 when lstat fails.
unsigned permissionsOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0600;
}

// The blob file or folder at `relativePath` with everything below it, links not followed.
std::vector<BlobFile> readBlobTree(const BlobStore& blobs, const std::string& relativePath) {
    std::vector<BlobFile> files;
    // A path safeURL rejects yields no files at all.
    const auto top = blobs.safeURL(relativePath);
    if (!top) {
        return files;
    }
    std::error_code ec;
    const auto type = fs::symlink_status(*top, ec).type();
    if (type == fs::file_type::regular) {
        if (auto data = blobs.read(relativePath)) {
            files.push_back({relativePath, BlobFile::Type::file, std::move(*data),
                             permissionsOf(*top)});
        }
        return files;
    }
    if (type != fs::file_type::directory) {
        return files; // missing, or something no entry made: nothing to bring back
    }
    files.push_back({relativePath, BlobFile::Type::directory, {}, permissionsOf(*top)});
    // A walk error ends the loop quietly and keeps what was read. Parents are listed before their
    // contents, the order in which writeBlobTree creates them.
    for (fs::recursive_directory_iterator it(*top, ec), end; !ec && it != end; it.increment(ec)) {
        // E.g. relativePath ab/cd with an entry at ab/cd/x/y.png gives ab/cd/x/y.png.
        const std::string relative =
            relativePath + "/" + it->path().lexically_relative(*top).generic_string();
        std::error_code statusError;
        const auto entryType = it->symlink_status(statusError).type();
        if (entryType == fs::file_type::directory) {
            files.push_back({relative, BlobFile::Type::directory, {}, permissionsOf(it->path())});
        } else if (entryType == fs::file_type::symlink) {
            // A link keeps its target text as data; its mode is not applied on restore.
            const std::string target = fs::read_symlink(it->path(), statusError).native();
            files.push_back({relative, BlobFile::Type::symlink, Bytes(target.begin(), target.end()),
                             0777});
        } else if (entryType == fs::file_type::regular) {
            if (auto data = blobs.read(relative)) {
                files.push_back({relative, BlobFile::Type::file, std::move(*data),
                                 permissionsOf(it->path())});
            }
        }
    }
    return files;
}

// Writes the files back; throws filesystem_error, leaving what it wrote for the caller.
void writeBlobTree(const BlobStore& blobs, const std::vector<BlobFile>& files) {
    for (const auto& file : files) {
        const auto target = blobs.safeURL(file.relativePath);
        if (!target) {
            throw fs::filesystem_error("blob path outside the blob folder", blobs.root(),
                                       file.relativePath,
                                       std::make_error_code(std::errc::invalid_argument));
        }
        switch (file.type) {
        case BlobFile::Type::directory:
            OwnerOnlyFiles::createDirectories(*target);
            break;
        case BlobFile::Type::file:
            OwnerOnlyFiles::createDirectories(target->parent_path());
            OwnerOnlyFiles::writeAtomically(*target, file.data);
            // Never more open than the owner's: the history is private.
            fs::permissions(*target, static_cast<fs::perms>(file.mode & 0700));
            break;
        case BlobFile::Type::symlink:
            OwnerOnlyFiles::createDirectories(target->parent_path());
            fs::create_symlink(std::string(file.data.begin(), file.data.end()), *target);
            break;
        }
    }
    // Folders get their modes last: one without write permission must be filled first.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (it->type == BlobFile::Type::directory) {
            // The first loop already threw for any path safeURL rejects, so this dereference has a
            // value.
            fs::permissions(*blobs.safeURL(it->relativePath),
                            static_cast<fs::perms>(it->mode & 0700));
        }
    }
}

} // namespace

// Returns nullopt for an unknown id and changes nothing.
std::optional<DeletedEntry> HistoryStore::removeKeepingUndo(std::int64_t id) {
    DeletedEntry entry;
    entry.id = id;
    std::optional<std::string> blobPath;
    {
        auto row = db_->prepare("SELECT * FROM items WHERE id = ?");
        row.bind({SQLValue::integer(id)});
        if (!row.step()) {
            return std::nullopt;
        }
        // SELECT * keeps every column by name, so restore can rebuild the row without a fixed
        // column list.
        for (int c = 0; c < row.columnCount(); ++c) {
            entry.columns.emplace_back(row.columnName(c), row.value(c));
            if (entry.columns.back().first == "blob_path") {
                blobPath = row.text(c);
            }
        }
    }
    {
        auto fullText = db_->prepare("SELECT body FROM items_fts WHERE rowid = ?");
        fullText.bind({SQLValue::integer(id)});
        if (fullText.step()) {
            entry.fullText = fullText.text(0);
        }
    }
    // The side tables are read only when the store has them.
    if (fullTextCoverage_) {
        entry.unindexed =
            db_->scalarInt("SELECT 1 FROM items_unindexed WHERE id = ?", {SQLValue::integer(id)})
                .has_value();
    }
    if (pins_) {
        entry.pinnedAt =
            db_->scalarInt("SELECT pinned_at FROM pins WHERE item_id = ?", {SQLValue::integer(id)});
    }
    if (blobPath) {
        entry.files = readBlobTree(*blobs_, *blobPath);
    }
    // Everything is captured before this call, since afterwards the row is gone.
    remove({id});
    return entry;
}

// Puts a deleted entry back and returns it as stored; throws when the entry lacks its hash or the
// file or database step fails.
ClipItem HistoryStore::restore(const DeletedEntry& entry) {
    const auto column = [&](const std::string& name) -> const SQLValue* {
        for (const auto& [key, value] : entry.columns) {
            if (key == name) {
                return &value;
            }
        }
        return nullptr;
    };
    const SQLValue* hash = column("content_hash");
    if (!hash) {
        throw SQLiteError(-1, "deleted entry without its content hash");
    }
    if (const auto existing = db_->scalarInt("SELECT id FROM items WHERE content_hash = ?", {*hash})) {
        // Copied again since it was deleted: that entry holds the content now.
        return item(*existing).value();
    }
    // If the old id now belongs to another row, the id column is left out and SQLite assigns a new
    // one.
    const bool idTaken =
        db_->scalarInt("SELECT 1 FROM items WHERE id = ?", {SQLValue::integer(entry.id)})
            .has_value();

    // Files before the row, as for a new entry: a row never names a blob that is not there.
    // Paths that hold something already are left to it (blob names identify their content).
    std::vector<DeletedEntry::BlobFile> missing;
    for (const auto& file : entry.files) {
        const auto target = blobs_->safeURL(file.relativePath);
        std::error_code ec;
        // A path safeURL rejects also goes into missing, so writeBlobTree throws on it and the
        // restore fails.
        if (!target || fs::symlink_status(*target, ec).type() == fs::file_type::not_found) {
            missing.push_back(file);
        }
    }
    const auto removeWritten = [&] {
        std::vector<std::string> written;
        for (const auto& file : missing) {
            // Keeps only top-level paths, e.g. ab/cd and ab/cd/x.png reduce to ab/cd, so each tree
            // is removed once.
            if (std::none_of(written.begin(), written.end(), [&](const std::string& parent) {
                    return file.relativePath.starts_with(parent + "/");
                })) {
                written.push_back(file.relativePath);
            }
        }
        blobs_->remove(written);
    };
    try {
        writeBlobTree(*blobs_, missing);
    } catch (...) {
        removeWritten();
        throw;
    }

    std::int64_t id = 0;
    try {
        id = db_->transaction([&] {
            std::string names;
            std::string marks;
            std::vector<SQLValue> values;
            for (const auto& [name, value] : entry.columns) {
                if (name == "id" && idTaken) {
                    continue;
                }
                // Names are quoted, e.g. id and kind give "id", "kind" with marks ?, ?.
                names += (names.empty() ? "\"" : ", \"") + name + "\"";
                marks += marks.empty() ? "?" : ", ?";
                values.push_back(value);
            }
            db_->prepare("INSERT INTO items (" + names + ") VALUES (" + marks + ")").run(values);
            const std::int64_t newId = db_->scalarInt("SELECT last_insert_rowid()").value_or(0);
            if (entry.fullText) {
                db_->prepare("INSERT INTO items_fts(rowid, body) VALUES (?, ?)")
                    .run({SQLValue::integer(newId), SQLValue::text(*entry.fullText)});
            }
            if (fullTextCoverage_) {
                // Sets the unindexed mark back as captured, whatever the insert left in that
                // table.
                db_->prepare(entry.unindexed
                                 ? "INSERT OR IGNORE INTO items_unindexed(id) VALUES (?)"
                                 : "DELETE FROM items_unindexed WHERE id = ?")
                    .run({SQLValue::integer(newId)});
            }
            // A pin comes back only if this store has pins.
            if (entry.pinnedAt && pins_) {
                db_->prepare("INSERT OR IGNORE INTO pins(item_id, pinned_at) VALUES (?, ?)")
                    .run({SQLValue::integer(newId), SQLValue::integer(*entry.pinnedAt)});
            }
            return newId;
        });
    } catch (...) {
        removeWritten();
        throw;
    }
    // A blob_path column holding SQL null names no blob, so nothing is reported.
    if (const SQLValue* path = column("blob_path");
        path && !std::holds_alternative<SQLValue::Null>(path->value)) {
        noteRowWithBlob(id);
    }
    auto restored = item(id);
    if (!restored) {
        throw SQLiteError(-1, "restored entry not found");
    }
    return std::move(*restored);
}

} // namespace hollowmere
