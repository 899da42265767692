#pragma once

#include "cli/CliError.hpp"
#include "core/store/FileCopyPolicy.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hollowmere {

// The program's standard streams and what they are connected to.
struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool inIsTerminal = false;
    bool outIsTerminal = false;
    std::size_t outColumns = 0; // width of the terminal on standard output; 0 when not one
};

namespace Commands {

// The application's default size bound of kept file copies.
inline constexpr std::int64_t defaultMaxCopyBytes = FileCopyPolicy::defaultMaxBytes;
inline constexpr std::int64_t defaultLimit = 50;

struct AddOptions {
    std::optional<std::string> text; // read from standard input when absent (text entries)
    std::optional<std::filesystem::path> html;
    std::optional<std::filesystem::path> rtf;
    std::optional<std::filesystem::path> image;
    std::vector<std::filesystem::path> files;
    bool keepCopy = false;
    std::int64_t maxCopyBytes = defaultMaxCopyBytes;
    std::optional<std::string> source;
    bool json = false;
};

struct ListOptions {
    std::int64_t limit = defaultLimit;
    std::optional<std::string> after;
    bool pinned = false; // pinned entries only
    bool json = false;
};

struct SearchOptions {
    std::string query;
    std::string mode = "fuzzy";
    std::int64_t limit = defaultLimit;
    std::optional<std::string> after;
    bool json = false;
};

struct GetOptions {
    enum class Form { content, html, rtf };
    std::int64_t id = 0;
    std::optional<std::filesystem::path> out; // standard output when absent or "-"
    Form form = Form::content;
};

struct TrimOptions {
    std::optional<std::int64_t> maxBytes;
    std::optional<std::int64_t> maxAgeSeconds;
};

struct CacheClearOptions {
    std::optional<std::int64_t> unusedForSeconds;
    std::optional<std::int64_t> largerThanBytes;
    bool images = false;
};

// Each command opens the history in `directory` and reports through `io`. Failures are thrown
// as CliError; what a command prints on success is part of its contract with scripts.
void add(const std::filesystem::path& directory, const AddOptions& options, Io& io);
void list(const std::filesystem::path& directory, const ListOptions& options, Io& io);
void search(const std::filesystem::path& directory, const SearchOptions& options, Io& io);
void get(const std::filesystem::path& directory, const GetOptions& options, Io& io);
void touch(const std::filesystem::path& directory, std::int64_t id, Io& io);
void remove(const std::filesystem::path& directory, const std::vector<std::int64_t>& ids, Io& io);
void clear(const std::filesystem::path& directory, bool confirmed, bool includePinned, Io& io);
void pin(const std::filesystem::path& directory, const std::vector<std::int64_t>& ids, Io& io);
void unpin(const std::filesystem::path& directory, const std::vector<std::int64_t>& ids, Io& io);
void trim(const std::filesystem::path& directory, const TrimOptions& options, Io& io);
void cacheUsage(const std::filesystem::path& directory, bool json, Io& io);
void cacheClear(const std::filesystem::path& directory, const CacheClearOptions& options, Io& io);
void sweep(const std::filesystem::path& directory, Io& io);
void stats(const std::filesystem::path& directory, bool json, Io& io);

} // namespace Commands
} // namespace hollowmere
