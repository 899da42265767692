#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

// A web link recognised in a text entry.
struct WebLink {
    // The trimmed text, with the ASCII characters browsers percent-encode in a path, query
    // or fragment (| ^ { } [ ] " < > `, a stray %, a second #) escaped; non-ASCII text is
    // kept as written. Ready to be opened.
    std::string url;
    std::string host; // as written, case kept, percent escapes decoded
    std::string scheme;

    bool operator==(const WebLink&) const = default;
};

namespace Keywords {

inline constexpr std::string_view image = "image img picture png";

// "link url <host>" for a web link, "color colour" for a short colour text, else absent.
std::optional<std::string> forText(std::string_view text);

// The web link a text is, if it is one (http or https with a host, no inner whitespace).
std::optional<WebLink> link(std::string_view text);

// "file", then each item's extension and category words, without repeats.
std::string forFiles(const std::vector<std::filesystem::path>& urls);

} // namespace Keywords
} // namespace hollowmere
