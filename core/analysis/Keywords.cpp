#include "core/analysis/Keywords.hpp"

#include "core/analysis/ColorParser.hpp"
#include "core/analysis/FileTypes.hpp"
#include "core/analysis/Unicode.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <system_error>

namespace hollowmere::Keywords {

namespace {

constexpr std::int64_t maxLinkLength = 4096;
constexpr std::int64_t maxColourTextLength = 64;

bool containsWhitespace(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const auto scalar = Unicode::decode(text, offset);
        if (Unicode::isWhitespaceOrNewline(scalar.value)) {
            return true;
        }
        offset += scalar.length;
    }
    return false;
}

constexpr char hexDigits[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char byte) {
    out += '%';
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Links are often copied as browsers take them rather than as the URI syntax allows: with
// | ^ { } [ ] " < > ` in the path, query or fragment, a % that starts no escape, or a second
// #. Browsers percent-encode those before a request; so does this, leaving valid escapes,
// non-ASCII text and the authority as written (a host holding such characters is no host).
// A backslash is left too: browsers read it as a slash, not as itself.
std::string escapeBrowserCharacters(std::string_view link) {
    const std::size_t authority = link.find("://") + 3;
    const std::size_t rest = std::min(link.find_first_of("/?#", authority), link.size());
    std::string out(link.substr(0, rest));
    out.reserve(link.size());
    bool inFragment = false;
    for (std::size_t i = rest; i < link.size(); ++i) {
        const char c = link[i];
        bool escape = false;
        if (c == '#') {
            escape = inFragment;
            inFragment = true;
        } else if (c == '%') {
            escape = i + 2 >= link.size() || !isHexDigit(link[i + 1]) || !isHexDigit(link[i + 2]);
        } else {
            escape = std::string_view("\"<>^`{|}[]").find(c) != std::string_view::npos;
        }
        if (escape) {
            appendEscaped(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

// The parser takes URIs only, so non-ASCII bytes (an IRI, as links are often written) are
// percent-encoded too, as a browser would before a request.
std::string encodeNonASCII(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            appendEscaped(out, byte);
        }
    }
    return out;
}

// The host with percent escapes decoded; absent when it decodes to something no host can be
// (control characters, whitespace, invalid UTF-8), which would also break the keyword list.
std::optional<std::string> decodedHost(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr || range.first == range.afterLast) {
        return std::nullopt;
    }
    std::string host(range.first, range.afterLast);
    const char* end = uriUnescapeInPlaceExA(host.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    host.resize(static_cast<std::size_t>(end - host.data()));
    if (host.empty() || !Unicode::isValidUTF8(host) || containsWhitespace(host) ||
        std::any_of(host.begin(), host.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return std::nullopt;
    }
    return host;
}

// The extension after the last dot of the last path component, ignoring trailing slashes;
// a leading dot (a hidden file) starts no extension.
std::string_view pathExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

void addWord(std::vector<std::string>& words, std::string word) {
    if (std::find(words.begin(), words.end(), word) == words.end()) {
        words.push_back(std::move(word));
    }
}

std::vector<const char*> categoryWords(const std::string& ext, bool isDirectory) {
    if (ext == "app") {
        return {"app", "application"};
    }
    if (isDirectory && ext.empty()) {
        return {"folder"};
    }
    const auto type = FileTypes::typeForExtension(ext);
    if (!type) {
        return {};
    }
    switch (FileTypes::category(*type)) {
    case FileTypes::Category::none:
        return {};
    case FileTypes::Category::app:
        return {"app", "application"};
    case FileTypes::Category::image:
        return {"image", "img", "picture"};
    case FileTypes::Category::video:
        return {"video", "movie"};
    case FileTypes::Category::audio:
        return {"audio", "sound"};
    case FileTypes::Category::pdf:
        return {"pdf", "document"};
    case FileTypes::Category::archive:
        return {"archive", "zip"};
    case FileTypes::Category::sourceCode:
        return {"code"};
    case FileTypes::Category::document:
        return {"document"};
    }
    return {};
}

} // namespace

std::optional<WebLink> link(std::string_view text) {
    const std::string_view trimmed = Unicode::trimWhitespaceAndNewlines(text);
    if (Unicode::hasMoreGraphemesThan(trimmed, maxLinkLength) || containsWhitespace(trimmed) ||
        !Unicode::isValidUTF8(trimmed)) {
        return std::nullopt;
    }
    if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) {
        return std::nullopt;
    }
    std::string escaped = escapeBrowserCharacters(trimmed);
    const std::string uriText = encodeNonASCII(escaped);
    UriUriA uri;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, uriText.data(), uriText.data() + uriText.size(),
                             &errorPosition) != URI_SUCCESS) {
        return std::nullopt;
    }
    auto host = decodedHost(uri.hostText);
    const std::string scheme(uri.scheme.first, uri.scheme.afterLast);
    uriFreeUriMembersA(&uri);
    if (!host) {
        return std::nullopt;
    }
    return WebLink{std::move(escaped), std::move(*host), scheme};
}

std::optional<std::string> forText(std::string_view text) {
    if (const auto web = link(text)) {
        return "link url " + web->host;
    }
    if (Unicode::hasMoreGraphemesThan(text, maxColourTextLength)) {
        return std::nullopt;
    }
    if (ColorParser::parse(text)) {
        return std::string("color colour");
    }
    return std::nullopt;
}

std::string forFiles(const std::vector<std::filesystem::path>& urls) {
    std::vector<std::string> words{"file"};
    for (const auto& url : urls) {
        const std::string& path = url.native();
        std::string ext(pathExtension(path));
        // Keywords are text: an extension that is not UTF-8 gives no word.
        ext = Unicode::isValidUTF8(ext) ? Unicode::lowercased(ext) : std::string();
        if (!ext.empty()) {
            addWord(words, ext);
        }
        std::error_code error;
        const bool isDirectory =
            (!path.empty() && path.back() == '/') || std::filesystem::is_directory(url, error);
        for (const char* word : categoryWords(ext, isDirectory)) {
            addWord(words, word);
        }
    }
    std::string joined;
    for (const auto& word : words) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += word;
    }
    return joined;
}

} // namespace hollowmere::Keywords
