#include "core/store/BlobStore.hpp"

#include "core/analysis/ContentHasher.hpp"
#include "core/store/OwnerOnlyFiles.hpp"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hollowmere {

namespace fs = std::filesystem;

bool BlobStore::staysBelowRoot(const std::string& relativePath) {
    const fs::path p = fs::path(relativePath).lexically_normal();
    if (p.empty() || p.is_absolute() || p == ".") {
        return false;
    }
    return *p.begin() != "..";
}

BlobStore::BlobStore(fs::path root) : root_(std::move(root)) {
    OwnerOnlyFiles::createDirectories(root_);
}

std::string BlobStore::relativePath(const Bytes& hash) {
    const std::string hex = ContentHasher::hex(hash);
    return hex.substr(0, 2) + "/" + hex + ".png";
}

fs::path BlobStore::url(const std::string& relativePath) const {
    // Appending, never replacing: an absolute-looking path still lands below the root.
    return root_ / fs::path(relativePath).relative_path();
}

std::optional<fs::path> BlobStore::safeURL(const std::string& relativePath) const {
    if (!staysBelowRoot(relativePath)) {
        return std::nullopt;
    }
    const fs::path relative = fs::path(relativePath).lexically_normal();
    // Every folder between the root and the item; the root itself may be a link on purpose.
    fs::path folder = root_;
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end();
         ++part) {
        if (part->empty()) {
            continue;
        }
        folder /= *part;
        std::error_code ec;
        const auto type = fs::symlink_status(folder, ec).type();
        if (type == fs::file_type::not_found) {
            break; // nothing further down exists yet
        }
        if (ec || type != fs::file_type::directory) {
            return std::nullopt;
        }
    }
    return root_ / relative;
}

void BlobStore::write(const Bytes& data, const std::string& relativePath) {
    const auto safe = safeURL(relativePath);
    if (!safe) {
        throw fs::filesystem_error("blob path outside the blob folder", root_, relativePath,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    const fs::path& target = *safe;
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec) {
        return; // a name identifies its content: never rewritten
    }
    OwnerOnlyFiles::createDirectories(target.parent_path());
    OwnerOnlyFiles::writeAtomically(target, data);
}

std::optional<Bytes> BlobStore::read(const std::string& relativePath) const {
    const auto safe = safeURL(relativePath);
    if (!safe) {
        return std::nullopt;
    }
    // Non-blocking so that a stray FIFO cannot hang the reader; only regular files are blobs,
    // and a link put in a blob's place is not followed out of the folder.
    const int fd = ::open(safe->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    ::close(fd);
    return data;
}

void BlobStore::remove(const std::vector<std::string>& relativePaths) {
    for (const auto& relativePath : relativePaths) {
        // The last part itself may be a link: removing it removes the link only.
        const auto safe = safeURL(relativePath);
        if (!safe) {
            continue;
        }
        std::error_code ec;
        fs::remove_all(*safe, ec);
    }
}

void BlobStore::deleteAll() {
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        children.push_back(it->path());
    }
    for (const auto& child : children) {
        fs::remove_all(child, ec);
    }
}

std::int64_t BlobStore::sweepOrphans(const std::set<std::string>& keeping) {
    std::int64_t removed = 0;
    std::error_code ec;

    // Kept copies are whole directories named by their row. A link in the place of their
    // folder is not followed: what it leads to is not the history's to delete.
    std::vector<fs::path> copies;
    const bool copiesFolder =
        fs::symlink_status(root_ / "files", ec).type() == fs::file_type::directory;
    ec.clear();
    for (fs::directory_iterator it(root_ / "files", ec), end; copiesFolder && !ec && it != end;
         it.increment(ec)) {
        copies.push_back(it->path());
    }
    ec.clear();
    for (const auto& copy : copies) {
        if (keeping.contains("files/" + copy.filename().string())) {
            continue;
        }
        std::error_code removeError;
        fs::remove_all(copy, removeError);
        if (!removeError) {
            ++removed;
        }
    }

    // Everything else: only regular files go; directories stay, even empty ones.
    const fs::path base = root_.lexically_normal();
    std::vector<fs::path> strays;
    fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (it.depth() == 0 && path.filename() == "files") {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code statusError;
        if (it->symlink_status(statusError).type() != fs::file_type::regular || statusError) {
            continue;
        }
        const std::string key = path.lexically_normal().lexically_relative(base).generic_string();
        if (!keeping.contains(key)) {
            strays.push_back(path);
        }
    }
    for (const auto& stray : strays) {
        std::error_code removeError;
        if (fs::remove(stray, removeError) && !removeError) {
            ++removed;
        }
    }
    return removed;
}

} // namespace hollowmere
