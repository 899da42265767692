#pragma once

#include "core/Bytes.hpp"
#include "core/store/ClipKind.hpp"
#include "core/store/PageCursor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

// One history entry as a list row.
struct ClipItem {
    std::int64_t id = 0;
    ClipKind kind = ClipKind::text;
    std::string preview;
    std::int64_t lineCount = 1;
    std::optional<Bytes> thumbnail;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::int64_t byteSize = 0;
    std::optional<std::string> sourceBundleID;
    std::int64_t createdAt = 0;
    std::int64_t lastUsedAt = 0;
    std::int64_t copyCount = 1;
    // Kept by the user: never trimmed, its cached content never cleared.
    bool pinned = false;
    // A file entry's first few file names, read with the row so that naming the row needs no
    // further read; fewer than lineCount when the entry holds more files.
    std::vector<std::string> fileNames;

    PageCursor cursor() const { return PageCursor{lastUsedAt, id}; }

    bool operator==(const ClipItem&) const = default;
};

} // namespace hollowmere

template <> struct std::hash<hollowmere::Bytes> {
    std::size_t operator()(const hollowmere::Bytes& bytes) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

template <> struct std::hash<hollowmere::ClipItem> {
    std::size_t operator()(const hollowmere::ClipItem& item) const noexcept;
};
