#pragma once

#include "core/Bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

// Image entries opened from the panel go to a file that another application can open. The
// folder is the user's alone: $XDG_RUNTIME_DIR/Hollowmere, else $XDG_CACHE_HOME/Hollowmere/
// opened; never a shared /tmp path that someone else could have made first.
namespace hollowmere::OpenedImages {

// The folder, made with mode 0700 when missing; absent when no private folder can be had (one
// that exists but is not a directory of ours with mode 0700 is refused).
std::optional<std::filesystem::path> folder();

// Writes "Hollowmere image <id>.png" there, atomically and readable by the user only; absent
// on any failure. Any thread.
std::optional<std::filesystem::path> write(std::int64_t entryId, const Bytes& png);

} // namespace hollowmere::OpenedImages
