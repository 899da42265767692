/*
 * Works out what to show in the file manager for recorded paths: the ones that still exist, or
 * failing that, the nearest surviving folder above the first path.
 */
#include "app/panel/FileReveal.hpp"

#include <system_error>

namespace hollowmere::FileReveal {

namespace fs = std::filesystem;

namespace {

bool pathExists(const fs::path& path) {
    std::error_code error;
    // Using symlink_status means a link whose target is gone still counts as existing; a lookup
    // error counts as absent.
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

std::optional<fs::path> nearestExistingFolder(const fs::path& path) {
    fs::path folder = path.lexically_normal().parent_path();
    // The root itself is never returned: for "/a/b.txt" with no /a, the loop ends and the result
    // is absent.
    while (!folder.empty() && folder != folder.root_path()) {
        std::error_code error;
        if (fs::is_directory(folder, error))
            return folder;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

Plan plan(const std::vector<fs::path>& paths) {
    Plan result;
    for (const auto& path : paths) {
        if (pathExists(path))
            result.select.push_back(path);
    }
    if (result.select.empty() && !paths.empty())
        result.openFolder = nearestExistingFolder(paths.front());
    return result;
}

} // namespace hollowmere::FileReveal
