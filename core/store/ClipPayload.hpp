#pragma once

#include "core/Bytes.hpp"
#include "core/store/ClipKind.hpp"
#include "core/store/StoredCopy.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

// The full content of one entry: what capture hands the store, and what the store gives back.
struct ClipPayload {
    ClipKind kind = ClipKind::text;
    std::optional<std::string> text;
    std::optional<Bytes> rtf;
    std::optional<Bytes> html;
    std::optional<Bytes> png;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<Bytes> thumbnail;
    std::optional<StoredCopy> copy;
    std::vector<std::filesystem::path> copiedFileURLs;
    bool isLowRes = false;

    ClipPayload() = default;
    ClipPayload(ClipKind kind, std::optional<std::string> text, std::optional<Bytes> rtf,
                std::optional<Bytes> html, std::optional<Bytes> png,
                std::optional<std::int64_t> width, std::optional<std::int64_t> height,
                std::optional<Bytes> thumbnail);

    // Named fromText because `text` is the field.
    static ClipPayload fromText(std::string text, std::optional<Bytes> rtf = std::nullopt,
                                std::optional<Bytes> html = std::nullopt);
    // Paths are joined by a line feed, in order, without a trailing one.
    static ClipPayload files(const std::vector<std::filesystem::path>& urls,
                             std::optional<Bytes> thumbnail = std::nullopt,
                             std::optional<StoredCopy> copy = std::nullopt);

    // The paths of a file entry; empty pieces between line feeds are dropped.
    std::vector<std::filesystem::path> fileURLs() const;
    // What to put back on the clipboard: each original that still exists, else its kept copy.
    std::vector<std::filesystem::path> usableFileURLs() const;

    bool operator==(const ClipPayload&) const = default;
};

} // namespace hollowmere
