/*
 * Checks how IconLinks finds icon links in an HTML page, resolves them against the page's address,
 * and decides a host's site and whether another host belongs to it. Each test feeds strings to the
 * static functions and compares the result with an expected vector or optional. The page tests
 * share one base address inside /blog/, so relative hrefs show whether resolution uses the page's
 * directory.
 */
#include "core/web/IconLinks.hpp"

#include <gtest/gtest.h>

namespace hollowmere {

// Lets GoogleTest print a candidate as its address and size in failure messages; it sits in the
// library's namespace so argument-dependent lookup finds it.
void PrintTo(const IconCandidate& candidate, std::ostream* out) {
    *out << candidate.url << " (" << candidate.size << ")";
}

namespace {

using Candidates = std::vector<IconCandidate>;

// An href without a leading slash resolves into this page's /blog/ directory, as b.png does below,
// while "../up.png" climbs out of it to the root.
constexpr std::string_view base = "https://www.example.com/blog/post.html";

TEST(IconLinks, OrdersCandidatesBySizeAndDropsMaskIcons) {
    const std::string page = R"(<html><head>
        <link rel="icon" sizes="16x16" href="/16.png">
        <link rel="mask-icon" href="/mask.svg" color="#000">
        <link rel="apple-touch-icon" href="/touch.png">
        <link rel="shortcut icon" href="/plain.ico">
        <link rel="stylesheet" href="/site.css">
        <LINK REL="ICON" SIZES="16X16 32x32" HREF="/upper.png">
        <link rel="icon" sizes="any" href="/any.svg">
        <link rel="apple-touch-icon-precomposed" sizes="152x152" href="/152.png">
        </head></html>)";
    // Expected order: the apple-touch icon without sizes counts as 180 and comes before 152; the
    // size-less shortcut icon and the "any" one both count as 32 and keep their page order; both
    // 16-pixel links come last. The mask icon and the stylesheet yield nothing, and the upper-case
    // tag is expected at 16.
    EXPECT_EQ(IconLinks::candidates(page, base),
              (Candidates{{"https://www.example.com/touch.png", 180},
                          {"https://www.example.com/152.png", 152},
                          {"https://www.example.com/plain.ico", 32},
                          {"https://www.example.com/any.svg", 32},
                          {"https://www.example.com/16.png", 16},
                          {"https://www.example.com/upper.png", 16}}))
        << "largest first, page order among equals; no size or a size that is not a number "
           "gives 180 for apple-touch and 32 otherwise";
}

TEST(IconLinks, ReadsEveryAttributeForm) {
    struct Case {
        std::string tag;
        std::optional<IconCandidate> expected;
    };
    const std::vector<Case> cases = {
        {"<link rel=icon href=/a.png>", IconCandidate{"https://www.example.com/a.png", 32}},
        {"<link rel='icon' href='b.png?x=1&amp;y=2'>",
         IconCandidate{"https://www.example.com/blog/b.png?x=1&y=2", 32}},
        {"<link\n  rel = \"icon\"\n  href = \"//cdn.example.net/c.png\" sizes=48x48/>",
         IconCandidate{"https://cdn.example.net/c.png", 48}},
        {"<link href=\"../up.png\" rel=\"icon\">", IconCandidate{"https://www.example.com/up.png", 32}},
        {"<link rel=\"icon\" href=\" /spaced name.png \">",
         IconCandidate{"https://www.example.com/spaced%20name.png", 32}},
        {"<link rel=\"icon\" href=\"/b\xC3\xBC\x63her.png\">",
         IconCandidate{"https://www.example.com/b%C3%BCcher.png", 32}},
        {"<link rel=\"icon\" href=\"data:image/png;base64,AAAA\">",
         IconCandidate{"data:image/png;base64,AAAA", 32}},
        {"<link rel=\"icon\" href=\"\">", std::nullopt},
        {"<link rel=\"icon\">", std::nullopt},
        {"<link href=\"/x.png\">", std::nullopt},
        {"<link rel=\"icon\" href=\"http://[broken/x.png\">", std::nullopt},
        {"<linked rel=\"icon\" href=\"/x.png\">", std::nullopt},
        {"<link rel=\"icon\" href=\"/never-closed.png\"", std::nullopt},
        {"<link rel=\"icon\" sizes=\"-16x16\" href=\"/neg.png\">",
         IconCandidate{"https://www.example.com/neg.png", 32}},
        {"<link rel=\"icon\" sizes=\"99999999999999999999x1\" href=\"/huge.png\">",
         IconCandidate{"https://www.example.com/huge.png", 32}},
        {"<link rel=\"icon\" sizes=\"64\" href=\"/64.png\">",
         IconCandidate{"https://www.example.com/64.png", 64}},
    };
    for (const Case& c : cases) {
        const Candidates found = IconLinks::candidates(c.tag, base);
        // An empty expectation means the tag yields no candidate at all: an empty or missing href,
        // no rel, a host that does not parse, another tag name, or a tag never closed.
        EXPECT_EQ(found, c.expected ? Candidates{*c.expected} : Candidates{}) << c.tag;
    }
}

TEST(IconLinks, DecodesLatin1AndReadsOnlyTheStartOfLongPages) {
    // Not UTF-8: the lone 0xE9 makes the page Latin-1, so the href keeps its "é".
    const std::string latin1 = "<p>caf\xE9</p><link rel=icon href=/caf\xE9.png>";
    EXPECT_EQ(IconLinks::candidates(latin1, base),
              (Candidates{{"https://www.example.com/caf%C3%A9.png", 32}}));

    const std::string link = "<link rel=icon href=/late.png>";
    const auto pageWith = [&](const std::string& filler) {
        return filler + link;
    };
    // Filler of this many units plus the link fills the limit exactly; with 'a' each byte is one
    // UTF-16 unit, so the link still fits.
    const std::size_t room = IconLinks::maxPageUTF16Units - link.size();
    // Each of these characters is one UTF-16 unit in 3 bytes, or two units in 4 bytes.
    EXPECT_EQ(IconLinks::candidates(pageWith(std::string(room, 'a')), base).size(), 1u);
    std::string bmp;
    for (std::size_t i = 0; i < room; ++i)
        bmp += "\xE2\x82\xAC"; // €
    // The euro signs take three times as many bytes as the 'a' filler but the same number of
    // units, so the link is still read.
    EXPECT_EQ(IconLinks::candidates(pageWith(bmp), base).size(), 1u)
        << "the limit counts code units, not bytes";
    // One unit more pushes the end of the link past the limit, so nothing is found.
    EXPECT_TRUE(IconLinks::candidates(pageWith(std::string(room + 1, 'a')), base).empty());
    std::string astral;
    // room/2+1 surrogate pairs are at least room+1 units: with room 10 that is 6 characters, 12
    // units, so the link falls outside.
    for (std::size_t i = 0; i < room / 2 + 1; ++i)
        astral += "\xF0\x9F\x98\x80"; // 😀, a surrogate pair
    EXPECT_TRUE(IconLinks::candidates(pageWith(astral), base).empty());
}

// About 2 MiB of opening tags whose href quote never closes; the expected result is simply that
// nothing is found.
TEST(IconLinks, StaysLinearOnPagesOfUnclosedTags) {
    std::string page;
    while (page.size() < 2 * 1024 * 1024)
        page += "<link rel=\"icon\" href=\"";
    // Quadratic scanning would take minutes here; the test only needs to finish.
    EXPECT_TRUE(IconLinks::candidates(page, base).empty());
}

// resolve needs an absolute base; a path-only base or an empty reference yields nothing.
TEST(IconLinks, ResolvesAgainstAbsoluteBasesOnly) {
    EXPECT_EQ(IconLinks::resolve("/favicon.ico", "https://example.com/"),
              "https://example.com/favicon.ico");
    EXPECT_EQ(IconLinks::resolve("/favicon.ico", "/relative/base"), std::nullopt);
    EXPECT_EQ(IconLinks::resolve("", "https://example.com/"), std::nullopt);
}

// Expected: the site is the lower-cased host; ASCII names, punycode, IPv4 and localhost pass; an
// underscore, raw non-ASCII, a leading dot, an empty host and an IPv6 literal fail; 253 characters
// pass and 254 fail.
TEST(IconLinks, SiteRule) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Example.COM", "example.com"},
        {"xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"127.0.0.1", "127.0.0.1"},
        {"localhost", "localhost"},
        {"under_score.example.com", std::nullopt},
        {"b\xC3\xBC\x63her.de", std::nullopt},
        {".example.com", std::nullopt},
        {"", std::nullopt},
        {"::1", std::nullopt},
        {std::string(253, 'a'), std::string(253, 'a')},
        {std::string(254, 'a'), std::nullopt},
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(IconLinks::site(host), expected) << host;
}

TEST(IconLinks, HostsThatBelongToASite) {
    struct Case {
        std::string host, site;
        bool belongs;
    };
    const std::vector<Case> cases = {
        {"example.com", "example.com", true},
        {"EXAMPLE.com.", "example.com", true},
        {"www.example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {"static.example.com", "www.example.com", false},
        {"com", "example.com", false},
        {"example.org", "example.com", false},
        {"badexample.com", "example.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"0.0.1", "127.0.0.1", false},
        {"x.127.0.0.1", "127.0.0.1", false},
        {"localhost", "www.example.com", false},
        {"a_b.example.com", "example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IconLinks::belongsToSite(c.host, c.site), c.belongs) << c.host << " / " << c.site;
}

} // namespace
} // namespace hollowmere
