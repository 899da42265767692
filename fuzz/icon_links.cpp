// Icon links of a fetched web page: whatever the page holds, every candidate is an absolute
// http(s) or other parsed URL, sizes are never negative, the list is ordered largest first,
// and resolving a candidate against the page gives it back unchanged.

#include "FuzzCheck.hpp"

#include "core/web/IconLinks.hpp"

#include <cstdint>
#include <string_view>

using namespace hollowmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view base = "https://example.com/dir/page.html";
    const auto candidates = IconLinks::candidates(page, base);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const IconCandidate& candidate = candidates[i];
        FUZZ_CHECK(!candidate.url.empty());
        FUZZ_CHECK(candidate.size >= 0);
        if (i > 0) {
            FUZZ_CHECK(candidates[i - 1].size >= candidate.size);
        }
        // An absolute URL resolves to itself: the reader hands out nothing half-resolved.
        const auto again = IconLinks::resolve(candidate.url, base);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == candidate.url);
    }
    // The site rule takes any host text.
    if (const auto site = IconLinks::site(page)) {
        FUZZ_CHECK(!site->empty() && site->size() <= 253);
        FUZZ_CHECK(IconLinks::belongsToSite(*site, *site));
    }
    return 0;
}
