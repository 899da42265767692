#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// Showing recorded paths in the file manager, when some may be gone.
namespace hollowmere::FileReveal {

struct Plan {
    // The paths that still exist: shown selected.
    std::vector<std::filesystem::path> select;
    // When none exists: the nearest folder that still does above the first path.
    std::optional<std::filesystem::path> openFolder;
    bool operator==(const Plan&) const = default;
};

// Reads the file system; off the GUI thread.
Plan plan(const std::vector<std::filesystem::path>& paths);

// The nearest existing folder above `path`: its parent, else the parent's parent, and so on;
// absent on reaching "/".
std::optional<std::filesystem::path> nearestExistingFolder(const std::filesystem::path& path);

} // namespace hollowmere::FileReveal
