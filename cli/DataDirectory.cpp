/*
 * Works out the data directory from environment lookups, falling back to the password database.
 * The overload without arguments supplies a getenv-based lookup, and any other lookup function can
 * be passed to the first overload.
 */
#include "cli/DataDirectory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace hollowmere::DataDirectory {

namespace fs = std::filesystem;

namespace {

constexpr const char* folderName = "Hollowmere";

// Unset, empty and relative values are all treated as absent. For example, HOME="home/me" is
// skipped.
std::optional<fs::path> absoluteValue(const Environment& environment, const std::string& name) {
    const auto value = environment(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    fs::path path(*value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::optional<fs::path> passwordDatabaseHome() {
    // sysconf returns -1 when the system sets no limit, and a 16384-byte buffer is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    // Any failure gives no value. That covers a nonzero return (including a buffer that is too
    // small), no entry for the effective user, or a home directory that is not absolute.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return fs::path(result->pw_dir);
}

} // namespace

std::optional<fs::path> resolve(const Environment& environment) {
    // XDG_DATA_HOME takes precedence over HOME. With HOME=/home/a and no XDG_DATA_HOME, the result
    // is /home/a/.local/share/Hollowmere.
    if (auto dataHome = absoluteValue(environment, "XDG_DATA_HOME")) {
        return *dataHome / folderName;
    }
    auto home = absoluteValue(environment, "HOME");
    if (!home) {
        home = passwordDatabaseHome();
    }
    if (!home) {
        return std::nullopt;
    }
    return *home / ".local" / "share" / folderName;
}

std::optional<fs::path> resolve() {
    return resolve([](const std::string& name) -> std::optional<std::string> {
        // A null pointer means the variable is unset. An empty value is passed on and rejected
        // later in absoluteValue.
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

} // namespace hollowmere::DataDirectory
