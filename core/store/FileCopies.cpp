#include "core/store/FileCopies.hpp"

#include "core/store/OwnerOnlyFiles.hpp"

#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hollowmere::FileCopies {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A random version-4 UUID in its uppercase text form.
std::optional<std::string> newUUID() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        return std::nullopt;
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 0x0f]);
    }
    return out;
}

// The name a copied item keeps: its last path component, ignoring a trailing slash.
std::string itemName(const fs::path& url) {
    fs::path p = url.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) {
        p = p.parent_path();
    }
    const std::string name = p.filename().string();
    return name == "." || name == ".." ? std::string() : name;
}

// The size an item counts for: its bytes for a file, the link itself for a symbolic link.
std::int64_t ownSize(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
}

void copyFileContents(int in, int out, const fs::path& target) {
    bool kernelCopy = true;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        ssize_t n = 0;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EPERM)) {
                kernelCopy = false;
                continue;
            }
        } else {
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0) {
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w =
                        ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
                    if (w < 0 && errno != EINTR) {
                        fail("cannot write copy", target, errno);
                    }
                    done += w > 0 ? w : 0;
                }
            }
        }
        if (n == 0) {
            return;
        }
        if (n < 0 && errno != EINTR) {
            fail("cannot copy", target, errno);
        }
    }
}

void copyFile(const fs::path& source, const fs::path& target) {
    // No following links and no blocking: the item must still be the regular file we measured.
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) {
        fail("cannot open", source, errno);
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(in);
        fail("not a regular file", source, error != 0 ? error : EINVAL);
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           st.st_mode & 0700);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        fail("cannot create", target, error);
    }
    try {
        copyFileContents(in, out, target);
    } catch (...) {
        ::close(in);
        ::close(out);
        throw;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::close(in);
    if (::close(out) != 0) {
        fail("cannot close", target, errno);
    }
}

void copyLink(const fs::path& source, const fs::path& target) {
    fs::create_symlink(fs::read_symlink(source), target);
}

// Copies one item (file, link or folder with all it holds) to `target`, owner-only. Links are
// copied as links, never followed; anything else (sockets, pipes, devices) fails the copy.
void copyItem(const fs::path& source, const fs::path& target) {
    auto copyOne = [](const fs::path& from, const fs::path& to) {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) {
            fail("cannot read", from, errno);
        }
        if (S_ISREG(st.st_mode)) {
            copyFile(from, to);
        } else if (S_ISLNK(st.st_mode)) {
            copyLink(from, to);
        } else if (S_ISDIR(st.st_mode)) {
            if (::mkdir(to.c_str(), 0700) != 0) {
                fail("cannot create directory", to, errno);
            }
        } else {
            fail("cannot copy special file", from, ENOTSUP);
        }
        return S_ISDIR(st.st_mode);
    };
    if (!copyOne(source, target)) {
        return;
    }
    for (fs::recursive_directory_iterator it(source), end; it != end; ++it) {
        copyOne(it->path(), target / it->path().lexically_relative(source));
    }
}

// Whether `inner` lies within the folder `outer`. Copying outer into inner would copy the copy
// again level after level, writing many times the measured size before the path grows too long.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path in = fs::weakly_canonical(inner, ec);
    if (ec) {
        return false;
    }
    const fs::path out = fs::canonical(outer, ec);
    if (ec) {
        return false;
    }
    auto o = out.begin();
    auto i = in.begin();
    for (; o != out.end(); ++o, ++i) {
        if (i == in.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

void syncFileSystem(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

} // namespace

std::optional<StoredCopy> make(const std::vector<fs::path>& urls, const FileCopyPolicy& policy,
                               const BlobStore& blobs) {
    // With nothing to copy no folder would be made, and a row must not name a missing one.
    if (policy.maxBytes < 1 || urls.empty()) {
        return std::nullopt;
    }
    const auto size = totalSize(urls, policy.maxBytes);
    if (!size) {
        return std::nullopt;
    }
    const auto uuid = newUUID();
    if (!uuid) {
        return std::nullopt;
    }
    const std::string relativePath = "files/" + *uuid;
    const auto safeDir = blobs.safeURL(relativePath);
    if (!safeDir) {
        return std::nullopt;
    }
    const fs::path& dir = *safeDir;
    try {
        for (std::size_t i = 0; i < urls.size(); ++i) {
            const std::string name = itemName(urls[i]);
            if (name.empty() || isWithin(dir, urls[i])) {
                fail("cannot copy", urls[i], EINVAL);
            }
            const fs::path sub = dir / std::to_string(i);
            OwnerOnlyFiles::createDirectories(sub);
            copyItem(urls[i], sub / name);
        }
    } catch (...) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        return std::nullopt;
    }
    // The row that names this copy is committed next; the copy must be on disk before it.
    syncFileSystem(dir);
    return StoredCopy{relativePath, *size, std::nullopt};
}

std::optional<std::int64_t> totalSize(const std::vector<fs::path>& urls, std::int64_t limit) {
    std::int64_t total = 0;
    // Checked before adding, so the running total can never overflow.
    auto add = [&](std::int64_t size) {
        if (size > limit - total) {
            return false;
        }
        total += size;
        return true;
    };
    for (const auto& url : urls) {
        struct stat st {};
        if (::lstat(url.c_str(), &st) != 0) {
            return std::nullopt;
        }
        if (S_ISDIR(st.st_mode)) {
            std::error_code ec;
            fs::recursive_directory_iterator it(url, ec);
            if (ec) {
                return std::nullopt;
            }
            for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
                struct stat item {};
                if (!add(::lstat(it->path().c_str(), &item) == 0 ? ownSize(item) : 0)) {
                    return std::nullopt;
                }
            }
            if (ec) { // a folder below could not be read: its size is unknown
                return std::nullopt;
            }
        }
        if (!add(S_ISDIR(st.st_mode) ? 0 : ownSize(st))) {
            return std::nullopt;
        }
    }
    return total;
}

std::vector<fs::path> urls(const StoredCopy& copy, const std::vector<fs::path>& originals,
                           const BlobStore& blobs) {
    std::vector<fs::path> out;
    // A damaged row may name a place outside the blob folder: such a copy is no copy.
    if (!BlobStore::staysBelowRoot(copy.relativePath)) {
        return out;
    }
    const fs::path base = blobs.url(copy.relativePath);
    out.reserve(originals.size());
    for (std::size_t i = 0; i < originals.size(); ++i) {
        out.push_back(base / std::to_string(i) / itemName(originals[i]));
    }
    return out;
}

} // namespace hollowmere::FileCopies
