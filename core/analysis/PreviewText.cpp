#include "core/analysis/PreviewText.hpp"

#include "core/analysis/Unicode.hpp"

#include <algorithm>

namespace hollowmere::PreviewText {

std::string make(std::string_view text, std::int64_t limit) {
    std::string result;
    if (limit <= 0) {
        return result;
    }
    result.reserve(std::min(static_cast<std::size_t>(limit), text.size()));

    Unicode::GraphemeCounter characters;
    bool previousWasWhitespace = true;
    std::size_t offset = 0;
    // Stops before the first scalar that would start character limit + 1, so a huge text costs
    // no more than its beginning, and the last character keeps its combining marks (a flag is
    // never cut in half).
    while (offset < text.size()) {
        const Unicode::Scalar scalar = Unicode::decode(text, offset);
        const bool whitespace = Unicode::isWhitespaceOrNewline(scalar.value);
        if (!whitespace || !previousWasWhitespace) {
            const char32_t appended = whitespace ? U' ' : scalar.value;
            if (characters.count() >= limit && characters.wouldBreakBefore(appended)) {
                break;
            }
            Unicode::append(result, appended);
            characters.add(appended);
        }
        offset += scalar.length;
        previousWasWhitespace = whitespace;
    }
    return std::string(Unicode::trimWhitespace(result));
}

std::int64_t lineCount(std::string_view text) {
    return 1 + static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace hollowmere::PreviewText
