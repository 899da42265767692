#pragma once

#include "core/store/ClipItem.hpp"
#include "core/store/Statement.hpp"
#include "core/store/StoreText.hpp"

#include <cstddef>

// Pieces of SQL shared by the store's source files; not part of the store's interface.
namespace hollowmere::sql {

// The columns of every query that returns list rows, in ClipItem's field order.
inline constexpr const char* itemColumns =
    "i.id, i.kind, i.preview, i.line_count, i.thumbnail, i.width, i.height, i.byte_size,\n"
    "i.source_bundle_id, i.created_at, i.last_used_at, i.copy_count,\n"
    // The start of a file entry's path list: a row needs only its first few names, and a list
    // can hold thousands of paths.
    "CASE WHEN i.kind = 2 THEN substr(i.text, 1, 4096) END";

// How many columns itemColumns names: a query that reads more puts them after these.
inline constexpr int itemColumnCount = 13;

// How many of a file entry's names a row carries, and how many characters of its path list are
// read for them (the 4096 above).
inline constexpr std::size_t fileNamesPerRow = 5;
inline constexpr std::size_t filePathsRead = 4096;

// The UTF-8 length of the text plus the thumbnail's length: the part of byte_size that stays
// when cached content is dropped.
inline constexpr const char* textAndThumbnailBytes =
    "length(CAST(coalesce(text, '') AS BLOB)) + coalesce(length(thumbnail), 0)";

inline ClipItem readItem(const Statement& row) {
    ClipItem item;
    item.id = row.int64(0);
    item.kind = clipKindFromColumn(row.int64(1));
    item.preview = row.text(2).value_or(std::string());
    item.lineCount = row.int64(3);
    item.thumbnail = row.blob(4);
    item.width = row.optInt(5);
    item.height = row.optInt(6);
    item.byteSize = row.int64(7);
    item.sourceBundleID = row.text(8);
    item.createdAt = row.int64(9);
    item.lastUsedAt = row.int64(10);
    item.copyCount = row.int64(11);
    if (const auto paths = row.text(12)) {
        // Fewer bytes than the characters read means the whole list was read.
        item.fileNames =
            StoreText::fileNames(*paths, paths->size() < filePathsRead, fileNamesPerRow);
    }
    return item;
}

} // namespace hollowmere::sql
