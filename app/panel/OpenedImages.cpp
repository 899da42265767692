/*
 * Finds a folder private to the user and writes image entries there as PNG files. folder() first
 * tries a Hollowmere directory in the runtime directory, then one under the cache directory, and
 * checks each level with privateDirectory. write() calls folder() again for every file it writes.
 */
#include "app/panel/OpenedImages.hpp"

#include "core/store/OwnerOnlyFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace hollowmere::OpenedImages {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> variable(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty or relative values are ignored, so a path never resolves against the working
    // directory.
    if (!value || !*value || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

// A directory we own and nobody else may enter; made when missing.
bool privateDirectory(const fs::path& path) {
    // An entry that already exists gets past mkdir through EEXIST and is then judged by the lstat
    // checks.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat: a symbolic link planted in its place is refused, not followed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Any group or other permission bit means refusal: an existing directory with mode 0750, for
    // example, fails.
    return (st.st_mode & 077) == 0;
}

} // namespace

std::optional<fs::path> folder() {
    if (const auto runtime = variable("XDG_RUNTIME_DIR")) {
        std::error_code error;
        if (fs::is_directory(*runtime, error) && privateDirectory(*runtime / "Hollowmere"))
            return *runtime / "Hollowmere";
    }
    fs::path cache;
    if (const auto home = variable("XDG_CACHE_HOME"))
        cache = *home;
    else if (const auto user = variable("HOME"))
        cache = *user / ".cache";
    else
        return std::nullopt;
    try {
        OwnerOnlyFiles::createDirectories(cache / "Hollowmere");
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    // Both levels are checked, so a directory that already exists with wider permissions is
    // refused.
    if (!privateDirectory(cache / "Hollowmere") ||
        !privateDirectory(cache / "Hollowmere" / "opened"))
        return std::nullopt;
    return cache / "Hollowmere" / "opened";
}

std::optional<fs::path> write(std::int64_t entryId, const Bytes& png) {
    const auto directory = folder();
    if (!directory)
        return std::nullopt;
    const fs::path file = *directory / ("Hollowmere image " + std::to_string(entryId) + ".png");
    try {
        OwnerOnlyFiles::writeAtomically(file, png);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    return file;
}

} // namespace hollowmere::OpenedImages
