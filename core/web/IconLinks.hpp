#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hollowmere {

// An icon a web page declares: an absolute URL and the size in pixels it claims (or is given).
struct IconCandidate {
    std::string url;
    std::int64_t size = 0;

    bool operator==(const IconCandidate&) const = default;
};

// Reading website icons out of web pages, and the rules for which hosts belong to a site.
// Pure functions; safe on any thread.
namespace IconLinks {

// Only this much of a page is read, counted in UTF-16 code units.
inline constexpr std::size_t maxPageUTF16Units = 200'000;
inline constexpr std::int64_t appleTouchSize = 180;
inline constexpr std::int64_t defaultSize = 32;

// The icon links of a page body (any bytes: UTF-8 when valid, else read as ISO Latin-1),
// resolved against `baseURL` (absolute), largest first; equal sizes keep page order. Every
// <link> whose rel contains "icon" but not "mask" and whose href resolves counts; the size is
// the leading number of `sizes`, else 180 for an apple-touch icon and 32 for any other.
std::vector<IconCandidate> candidates(std::string_view body, std::string_view baseURL);

// `reference` resolved against the absolute `baseURL`, in absolute form; absent when either
// cannot be parsed. Characters a URL cannot hold (spaces, non-ASCII) are percent-encoded first,
// as browsers do.
std::optional<std::string> resolve(std::string_view reference, std::string_view baseURL);

// The site of a link's host: the host lower-cased, when it has 1 to 253 characters, all ASCII
// letters, digits, "." or "-", and does not begin with "."; else absent.
std::optional<std::string> site(std::string_view host);

// Whether a request to `host` stays with `site` (both as site() gives them): the site itself,
// a subdomain of it, or a domain it is a subdomain of (not a bare top-level name). Numeric
// hosts (addresses) only match themselves.
bool belongsToSite(std::string_view host, std::string_view site);

} // namespace IconLinks
} // namespace hollowmere
