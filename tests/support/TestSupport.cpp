/*
 * Creates scratch directories for tests and writes files into them. TempDir makes a unique
 * directory from a mkdtemp pattern; its destructor first adds owner permissions to every entry
 * below it so remove_all can delete what a test made read-only, and it reports errors only into an
 * error_code, so teardown never throws.
 */
#include "support/TestSupport.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace hollowmere::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hollowmere-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, so the changed string is the path that
    // gets stored.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore write permission on anything a test locked down, so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    // Parent directories are created first; a failed open or write leaves the stream failed, which
    // is reported as an exception.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace hollowmere::test
