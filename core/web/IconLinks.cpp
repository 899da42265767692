/*
 * Finds a page's icon links without an HTML parser: the body becomes bounded UTF-8 text, is
 * scanned for "<link" tags, and each tag's rel, href and sizes are read with PCRE2 patterns
 * compiled once. The href is percent-encoded and resolved against the base URL with uriparser, and
 * the results are sorted by claimed size. Hosts are compared as ASCII-only lower-cased names, with
 * numeric hosts matching only themselves.
 */
#include "core/web/IconLinks.hpp"

#include "core/analysis/Unicode.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <uriparser/Uri.h>
#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <new>

namespace hollowmere::IconLinks {

namespace {

// The page as UTF-8 text, cut after maxPageUTF16Units code units (never inside a character).
std::string pageText(std::string_view body) {
    std::string text;
    std::size_t units = 0;
    if (Unicode::isValidUTF8(body)) {
        std::size_t offset = 0;
        while (offset < body.size()) {
            const Unicode::Scalar scalar = Unicode::decode(body, offset);
            // Scalars above U+FFFF take a surrogate pair in UTF-16, so they count twice; the loop
            // stops before the scalar that would pass the limit, so with 199,999 units used an
            // emoji that would reach 200,001 is left out.
            units += scalar.value > 0xFFFF ? 2 : 1;
            if (units > maxPageUTF16Units)
                break;
            offset += scalar.length;
        }
        text.assign(body.substr(0, offset));
    } else {
        // Latin-1 maps every byte to the code point of the same number, all in one unit.
        for (std::size_t i = 0; i < body.size() && i < maxPageUTF16Units; ++i)
            Unicode::append(text, static_cast<unsigned char>(body[i]));
    }
    return text;
}

bool isWordCharacter(char32_t c) {
    // ASCII letters, digits and "_" as in \w; other characters by Unicode category: letters,
    // nonspacing marks, numbers and connector punctuation.
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
        return true;
    default:
        return false;
    }
}

bool startsWithLinkTag(std::string_view text, std::size_t at) {
    static constexpr std::string_view open = "<link";
    // at always points at a '<' found by the caller, so it is below size here; only ASCII capitals
    // are folded, so "<LINK" and "<Link" both match.
    if (text.size() - at < open.size())
        return false;
    for (std::size_t i = 0; i < open.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != open[i])
            return false;
    }
    return true;
}

// Every "<link" tag up to its first ">", the name ending at a word boundary. A plain scan
// rather than a pattern: a page full of unclosed "<link" openings stays linear.
std::vector<std::string_view> linkTags(std::string_view text) {
    std::vector<std::string_view> tags;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        if (!startsWithLinkTag(text, at)) {
            ++at;
            continue;
        }
        const std::size_t afterName = at + 5;
        // A word character right after the name, as in "<linked" or "<link_2", means another tag
        // name and the scan moves on; at + 5 lies past five ASCII bytes, so it starts a character
        // of the valid UTF-8 text.
        if (afterName < text.size() && isWordCharacter(Unicode::decode(text, afterName).value)) {
            at = afterName;
            continue;
        }
        // The tag ends at the first '>', even one inside a quoted attribute value.
        const std::size_t close = text.find('>', afterName);
        if (close == std::string_view::npos)
            break; // no later tag can close either
        tags.push_back(text.substr(at, close + 1 - at));
        at = close + 1;
    }
    return tags;
}

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The attribute's value pattern: double-quoted, single-quoted, or bare up to white space or ">".
std::unique_ptr<pcre2_code, CodeFree> compileAttribute(std::string_view name) {
    // For "href" this is \bhref\s*=\s* and three alternative groups; PCRE2_UCP makes \b and \s
    // follow Unicode properties and PCRE2_CASELESS accepts any case, so HREF = '/a.png' fills the
    // second group.
    const std::string pattern = "\\b" + std::string(name) +
                                "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error, &offset,
                                     nullptr);
    if (code == nullptr)
        throw std::bad_alloc(); // the patterns are fixed; only memory can fail
    return std::unique_ptr<pcre2_code, CodeFree>(code);
}

const pcre2_code* attributePattern(std::string_view name) {
    // Function-local statics compile each pattern once per process with thread-safe
    // initialization; any name other than "rel" or "href" gets the sizes pattern.
    static const auto rel = compileAttribute("rel");
    static const auto href = compileAttribute("href");
    static const auto sizes = compileAttribute("sizes");
    return name == "rel" ? rel.get() : name == "href" ? href.get() : sizes.get();
}

std::string replaceAmpersands(std::string value) {
    static constexpr std::string_view entity = "&amp;";
    std::size_t at = 0;
    while ((at = value.find(entity, at)) != std::string::npos) {
        // Stepping past the inserted "&" decodes one level only: "&amp;amp;" becomes "&amp;".
        value.replace(at, entity.size(), "&");
        ++at;
    }
    return value;
}

// The first value of the attribute in the tag (valid UTF-8), "&amp;" read as "&".
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    std::unique_ptr<pcre2_match_data, MatchDataFree> match(
        pcre2_match_data_create(4, nullptr));
    if (!match)
        throw std::bad_alloc();
    // PCRE2_NO_UTF_CHECK relies on the tag being a slice of pageText's valid UTF-8, cut at ASCII
    // characters.
    const int rc = pcre2_match(attributePattern(name), reinterpret_cast<PCRE2_SPTR>(tag.data()),
                               tag.size(), 0, PCRE2_NO_UTF_CHECK, match.get(), nullptr);
    if (rc < 0)
        return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    for (int group = 1; group <= 3; ++group) {
        const PCRE2_SIZE start = ovector[2 * group];
        // rc is one more than the highest group that matched and only one alternative can match,
        // so the first set group is the value; href="" gives an empty string.
        if (group < rc && start != PCRE2_UNSET)
            return replaceAmpersands(std::string(tag.substr(start, ovector[2 * group + 1] - start)));
    }
    return std::nullopt;
}

std::optional<std::int64_t> leadingSize(const std::string& sizes) {
    const std::string lowered = Unicode::lowercased(sizes);
    // The digits before the first 'x', after lower-casing: "32x32" gives 32 and "16X16 32x32"
    // gives 16; "any" and "x32" give none.
    const std::string_view number = std::string_view(lowered).substr(0, lowered.find('x'));
    if (number.empty() || !std::all_of(number.begin(), number.end(),
                                       [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars refuses a number beyond int64, such as twenty nines, which then counts as no size
    // at all.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

bool isURLCharacter(unsigned char c) {
    // Space, control bytes, DEL, every byte of a non-ASCII character and the listed ASCII
    // characters fall outside; "%" stays, so existing escapes pass through unchanged.
    if (c <= 0x20 || c >= 0x7F)
        return false;
    return std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string encodeForURL(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isURLCharacter(c)) {
            out += ch;
        } else {
            // Each byte is encoded on its own in upper-case hex, so "é" (C3 A9 in UTF-8) becomes
            // "%C3%A9" and a space "%20".
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

// The parsed URI points into `text`, which it therefore owns.
struct ParsedURI {
    std::string text;
    UriUriA uri{};
    bool valid = false;
    explicit ParsedURI(std::string source) : text(std::move(source)) {
        const char* error = nullptr;
        valid = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error) ==
                URI_SUCCESS;
    }
    ~ParsedURI() {
        if (valid)
            uriFreeUriMembersA(&uri);
    }
    // With copying deleted and a destructor declared no move is generated either, so the ranges
    // can only ever point into this object's own string.
    ParsedURI(const ParsedURI&) = delete;
    ParsedURI& operator=(const ParsedURI&) = delete;
};

bool isASCIIWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimASCIIWhitespace(std::string_view text) {
    while (!text.empty() && isASCIIWhitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isASCIIWhitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isNumericHost(std::string_view host) {
    if (host.ends_with('.'))
        host.remove_suffix(1);
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return !last.empty() &&
           std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::optional<std::string> resolve(std::string_view reference, std::string_view baseURL) {
    // Surrounding ASCII whitespace is removed before encoding, so " /favicon.ico " resolves as
    // "/favicon.ico" rather than with "%20".
    const std::string trimmed(trimASCIIWhitespace(reference));
    if (trimmed.empty())
        return std::nullopt;
    const ParsedURI base{std::string(baseURL)};
    const ParsedURI relative{encodeForURL(trimmed)};
    if (!base.valid || !relative.valid || base.uri.scheme.first == nullptr)
        return std::nullopt;
    UriUriA absolute{};
    if (uriAddBaseUriExA(&absolute, &relative.uri, &base.uri, URI_RESOLVE_STRICTLY) !=
        URI_SUCCESS) {
        // The output structure is freed on this failure path as well as after conversion.
        uriFreeUriMembersA(&absolute);
        return std::nullopt;
    }
    std::optional<std::string> result;
    int length = 0;
    // The required length leaves out the terminator, so the buffer gets one more byte; written
    // counts the terminator, which the resize drops.
    if (uriToStringCharsRequiredA(&absolute, &length) == URI_SUCCESS) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        int written = 0;
        if (uriToStringA(text.data(), &absolute, length + 1, &written) == URI_SUCCESS) {
            text.resize(static_cast<std::size_t>(written > 0 ? written - 1 : 0));
            result = std::move(text);
        }
    }
    uriFreeUriMembersA(&absolute);
    return result;
}

std::vector<IconCandidate> candidates(std::string_view body, std::string_view baseURL) {
    const std::string text = pageText(body);
    std::vector<IconCandidate> found;
    for (const std::string_view tag : linkTags(text)) {
        const auto rel = attribute(tag, "rel");
        if (!rel)
            continue;
        // Matching by substring accepts "icon", "shortcut icon" and "apple-touch-icon" but skips
        // "mask-icon".
        const std::string relation = Unicode::lowercased(*rel);
        if (relation.find("icon") == std::string::npos ||
            relation.find("mask") != std::string::npos)
            continue;
        const auto href = attribute(tag, "href");
        if (!href)
            continue;
        auto url = resolve(*href, baseURL);
        if (!url)
            continue;
        std::optional<std::int64_t> size;
        // An unreadable sizes value such as "any" falls back like a missing one: 180 for
        // apple-touch, else 32.
        if (const auto sizes = attribute(tag, "sizes"))
            size = leadingSize(*sizes);
        if (!size)
            size = relation.find("apple-touch") != std::string::npos ? appleTouchSize
                                                                      : defaultSize;
        found.push_back({std::move(*url), *size});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const IconCandidate& a, const IconCandidate& b) { return a.size > b.size; });
    return found;
}

std::optional<std::string> site(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.')
        return std::nullopt;
    std::string lowered;
    lowered.reserve(host.size());
    for (char c : host) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        // Only ASCII case is folded; any other byte, such as a port colon, a bracket or non-ASCII,
        // refuses the host: "Example.COM" gives "example.com", "[::1]" gives none.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return std::nullopt;
        lowered += c;
    }
    return lowered;
}

bool belongsToSite(std::string_view host, std::string_view siteName) {
    auto h = site(host);
    auto s = site(siteName);
    if (!h || !s)
        return false;
    // "example.com." names the same host as "example.com".
    for (std::string* name : {&*h, &*s})
        if (name->size() > 1 && name->ends_with('.'))
            name->pop_back();
    // A lone "." keeps its dot, because only names longer than one character lose it.
    if (*h == *s)
        return true;
    if (isNumericHost(*h) || isNumericHost(*s))
        return false;
    // The leading dot keeps "notexample.com" from matching "example.com", while "cdn.example.com"
    // matches.
    if (h->ends_with("." + *s))
        return true;
    return h->find('.') != std::string::npos && s->ends_with("." + *h);
}

} // namespace hollowmere::IconLinks
