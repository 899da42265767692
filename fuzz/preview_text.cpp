// Preview text and line counts over arbitrary bytes (clipboard text need not be valid UTF-8).
// The first two bytes choose the character limit, the rest is the text.

#include "FuzzCheck.hpp"

#include "core/analysis/PreviewText.hpp"
#include "core/analysis/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

using namespace hollowmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Mostly small limits, where cutting happens; now and then none at all.
    const std::int64_t limit = static_cast<std::int64_t>((data[0] << 8 | data[1]) % 600) - 20;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string preview = PreviewText::make(text, limit);
    FUZZ_CHECK(Unicode::isValidUTF8(preview));
    FUZZ_CHECK(!Unicode::hasMoreGraphemesThan(preview, std::max<std::int64_t>(limit, 0)));
    // One line: no line breaks, no run of spaces, nothing to trim at either end.
    FUZZ_CHECK(Unicode::trimWhitespaceAndNewlines(preview) == preview);
    for (std::size_t offset = 0; offset < preview.size();) {
        const auto scalar = Unicode::decode(preview, offset);
        FUZZ_CHECK(!Unicode::isWhitespaceOrNewline(scalar.value) || scalar.value == U' ');
        offset += scalar.length;
    }
    FUZZ_CHECK(preview.find("  ") == std::string::npos);
    // Making a preview of a preview changes nothing.
    if (limit > 0) {
        FUZZ_CHECK(PreviewText::make(preview, limit) == preview);
    }

    const auto lines = PreviewText::lineCount(text);
    FUZZ_CHECK(lines == 1 + static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')));

    // Decoding forwards and backwards agree, and always advance.
    std::size_t forward = 0;
    std::size_t scalars = 0;
    while (forward < text.size()) {
        const auto scalar = Unicode::decode(text, forward);
        FUZZ_CHECK(scalar.length >= 1 && forward + scalar.length <= text.size());
        forward += scalar.length;
        ++scalars;
    }
    std::size_t backward = text.size();
    std::size_t scalarsBack = 0;
    while (backward > 0) {
        const auto scalar = Unicode::decodeBefore(text, backward);
        FUZZ_CHECK(scalar.length >= 1 && scalar.length <= backward);
        backward -= scalar.length;
        ++scalarsBack;
    }
    FUZZ_CHECK(scalars == scalarsBack);

    // Trimming returns a piece of the text; lowercasing yields valid UTF-8.
    const auto trimmed = Unicode::trimWhitespaceAndNewlines(text);
    FUZZ_CHECK(trimmed.data() >= text.data() &&
               trimmed.data() + trimmed.size() <= text.data() + text.size());
    FUZZ_CHECK(Unicode::isValidUTF8(Unicode::lowercased(text)));
    return 0;
}
