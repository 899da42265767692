#pragma once

#include "core/Bytes.hpp"

#include <filesystem>

namespace hollowmere::OwnerOnlyFiles {

// The history holds the user's clipboard, secrets included, so everything the store creates is
// private to the user: directories 0700, files 0600.

// Creates `dir` and any missing parents with mode 0700; an existing directory is fine (its mode
// is left alone). Throws std::filesystem::filesystem_error.
void createDirectories(const std::filesystem::path& dir);

// Writes `data` to a temporary 0600 file beside `target`, flushes it to disk and renames it over
// `target`, so a reader (or a crash) never sees a partial file. Throws filesystem_error and leaves
// no temporary file behind.
void writeAtomically(const std::filesystem::path& target, const Bytes& data);

// Flushes a directory's entries to disk (after a rename or mkdir inside it); best effort.
void syncDirectory(const std::filesystem::path& dir);

} // namespace hollowmere::OwnerOnlyFiles
