#pragma once

#include "core/Bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hollowmere {

// The history's large contents as files below one root: hh/h.png, hh/h-low.jpg, files/UUID/.
class BlobStore {
public:
    // Creates the root (mode 0700) when missing; throws std::filesystem::filesystem_error.
    explicit BlobStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // "hh/<64 hex digits>.png"
    static std::string relativePath(const Bytes& hash);
    std::filesystem::path url(const std::string& relativePath) const;
    // Whether a stored relative path names something strictly below the root, by its text.
    static bool staysBelowRoot(const std::string& relativePath);
    // Where a stored path lies, when it stays below the root and no folder on the way there is
    // a symbolic link or something other than a folder; absent otherwise. A damaged history
    // must not make the store read, write or delete anything outside its folder.
    std::optional<std::filesystem::path> safeURL(const std::string& relativePath) const;

    // Atomic, owner-only; an existing target is left untouched. Throws on failure.
    void write(const Bytes& data, const std::string& relativePath);
    // The blob's bytes; absent unless it is a regular file (a symbolic link is not followed).
    std::optional<Bytes> read(const std::string& relativePath) const;
    // Removes files or whole directories; errors are ignored.
    void remove(const std::vector<std::string>& relativePaths);
    void deleteAll();
    // Removes everything not named in `keeping`; returns how many items were removed.
    std::int64_t sweepOrphans(const std::set<std::string>& keeping);

private:
    std::filesystem::path root_;
};

} // namespace hollowmere
