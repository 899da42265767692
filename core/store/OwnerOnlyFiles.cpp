/*
 * Creates owner-only directories and replaces files in one step, flushing the parent directory
 * after each mkdir or rename so that the new entry survives a crash. Failures are thrown as
 * std::filesystem::filesystem_error built from errno; only syncDirectory ignores them.
 */
#include "core/store/OwnerOnlyFiles.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace hollowmere::OwnerOnlyFiles {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// "a/b/" has an empty filename, so it becomes "a/b"; "/" has no relative path and is kept as it
// is.
fs::path withoutTrailingSeparator(fs::path path) {
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

} // namespace

void syncDirectory(const fs::path& dir) {
    // An empty path means the current directory, which is the parent of a one-part relative path;
    // a failure to open or sync is ignored.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void createDirectories(const fs::path& dir) {
    std::vector<fs::path> missing;
    // Walks upward and collects each path that is not yet a directory, stopping at one that is or
    // at the root; a status error counts as missing.
    for (fs::path p = withoutTrailingSeparator(dir); !p.empty();) {
        std::error_code ec;
        if (fs::is_directory(fs::status(p, ec))) {
            break;
        }
        missing.push_back(p);
        if (!p.has_relative_path()) {
            break;
        }
        p = p.parent_path();
    }
    // Creates from the outermost missing parent inward and syncs each parent so that the new entry
    // is durable.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            const int error = errno;
            std::error_code ec;
            // Another process may have created it meanwhile; anything else in the way is fatal.
            if (error != EEXIST || !fs::is_directory(fs::status(*it, ec))) {
                fail("cannot create directory", *it, error == EEXIST ? ENOTDIR : error);
            }
            continue;
        }
        syncDirectory(it->parent_path());
    }
}

void writeAtomically(const fs::path& target, const Bytes& data) {
    const fs::path dir = target.parent_path();
    // The temporary sits in the target's own directory, so the rename stays on one filesystem and
    // replaces the target in one step; mkostemp fills in the XXXXXX.
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        fail("cannot create temporary file", temp, errno);
    }
    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(what, target, error);
    };
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            abandon("cannot write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        abandon("cannot flush", errno);
    }
    // The descriptor is gone here whether or not close succeeded, so only the temporary is
    // removed.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("cannot close", target, error);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("cannot rename", target, error);
    }
    syncDirectory(dir);
}

} // namespace hollowmere::OwnerOnlyFiles
