#pragma once

#include "core/Bytes.hpp"
#include "core/store/SQLValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hollowmere {

// Everything of one deleted entry, held in memory so that the deletion can be undone: its row
// as it was, its full-text row, its pin and its blob files. It is never written anywhere:
// deleting is how the user gets rid of a secret, and a copy on disk would defeat that.
struct DeletedEntry {
    // One thing below the blob root: a file with its bytes, a folder, or a symbolic link with
    // its target in `data`.
    struct BlobFile {
        enum class Type { file, directory, symlink };
        std::string relativePath;
        Type type = Type::file;
        Bytes data;
        unsigned mode = 0600;
        bool operator==(const BlobFile&) const = default;
    };

    std::int64_t id = 0;
    // Every column of the row by name, the id included.
    std::vector<std::pair<std::string, SQLValue>> columns;
    std::optional<std::string> fullText;
    // Whether the search had to read the row's text itself (see the store's coverage list).
    bool unindexed = false;
    std::optional<std::int64_t> pinnedAt;
    // The blob or kept copy the row names, parents before children.
    std::vector<BlobFile> files;

    bool operator==(const DeletedEntry&) const = default;
};

} // namespace hollowmere
