#pragma once

#include <filesystem>
#include <string>

namespace hollowmere::test {

// A fresh directory below the system temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `contents` to `path`, creating parent directories.
void writeFile(const std::filesystem::path& path, const std::string& contents);

} // namespace hollowmere::test
