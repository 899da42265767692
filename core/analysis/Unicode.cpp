/*
 * Decodes, encodes, trims, counts and lowercases UTF-8 text using utf8proc. Decoding walks scalars
 * forward or backward, and each invalid byte becomes U+FFFD of length 1, so every loop over a text
 * moves ahead even on broken input. The trim helpers walk scalars from either end with a
 * predicate. GraphemeCounter holds the previous scalar and utf8proc's break state, so clusters are
 * counted one scalar at a time and a caller can stop early.
 */
#include "core/analysis/Unicode.hpp"

#include <utf8proc.h>

namespace hollowmere::Unicode {

namespace {

const utf8proc_uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// A run of invalid bytes decodes to U+FFFD, which neither whitespace predicate accepts, so
// trimming stops there.
template <typename Predicate> std::string_view trimLeading(std::string_view text, Predicate pred) {
    std::size_t start = 0;
    while (start < text.size()) {
        const Scalar s = decode(text, start);
        if (!pred(s.value)) {
            break;
        }
        start += s.length;
    }
    return text.substr(start);
}

template <typename Predicate> std::string_view trimTrailing(std::string_view text, Predicate pred) {
    std::size_t end = text.size();
    while (end > 0) {
        const Scalar s = decodeBefore(text, end);
        if (!pred(s.value)) {
            break;
        }
        end -= s.length;
    }
    return text.substr(0, end);
}

} // namespace

// Needs offset < text.size(). A zero or negative utf8proc result (bad or truncated sequence) gives
// U+FFFD with length 1, so the caller skips one byte and resyncs.
Scalar decode(std::string_view text, std::size_t offset) {
    utf8proc_int32_t value = 0;
    const auto length = utf8proc_iterate(
        bytes(text) + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &value);
    if (length <= 0) {
        return {replacementCharacter, 1};
    }
    return {static_cast<char32_t>(value), static_cast<std::size_t>(length)};
}

// Needs end > 0. For "aé" (61 C3 A9) with end 3, start moves back to 1 and the decode gives length
// 2, reaching end, so it returns é. For "a" plus a lone A9 with end 2, start moves to 0 and 'a'
// ends at 1, not 2, so the result is U+FFFD of length 1, matching the forward walk.
Scalar decodeBefore(std::string_view text, std::size_t end) {
    // A valid sequence is at most four bytes: its lead byte sits within three continuation bytes
    // of the end. Anything else means the last byte was decoded on its own going forward too.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           isContinuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    // Cutting at end keeps the decode from running past the scalar being stepped over.
    const Scalar s = decode(text.substr(0, end), start);
    if (start + s.length == end) {
        return s;
    }
    return {replacementCharacter, 1};
}

void append(std::string& out, char32_t scalar) {
    utf8proc_uint8_t buffer[4];
    const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(scalar), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool isValidUTF8(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t value = 0;
        const auto length = utf8proc_iterate(
            bytes(text) + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &value);
        if (length <= 0) {
            return false;
        }
        offset += static_cast<std::size_t>(length);
    }
    return true;
}

// Accepts tab through carriage return, NEL, space, and the Unicode separator categories Zs, Zl and
// Zp.
bool isWhitespaceOrNewline(char32_t scalar) {
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) {
        return true;
    }
    if (scalar < 0x80) {
        return scalar == 0x20;
    }
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(scalar));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// Accepts only tab, space and Zs, so trimWhitespace keeps line breaks at the ends.
bool isWhitespace(char32_t scalar) {
    if (scalar == 0x09 || scalar == 0x20) {
        return true;
    }
    if (scalar < 0x80) {
        return false;
    }
    return utf8proc_category(static_cast<utf8proc_int32_t>(scalar)) == UTF8PROC_CATEGORY_ZS;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return trimTrailing(trimLeading(text, isWhitespaceOrNewline), isWhitespaceOrNewline);
}

std::string_view trimWhitespace(std::string_view text) {
    return trimTrailing(trimLeading(text, isWhitespace), isWhitespace);
}

std::string_view trimLeadingWhitespaceAndNewlines(std::string_view text) {
    return trimLeading(text, isWhitespaceOrNewline);
}

// The first scalar always starts a cluster. After that, state_ carries context such as
// regional-indicator pairs, so two flag halves count as one.
void GraphemeCounter::add(char32_t scalar) {
    if (count_ == 0 ||
        utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous_),
                                         static_cast<utf8proc_int32_t>(scalar), &state_)) {
        ++count_;
    }
    previous_ = scalar;
}

// Works on a copy of the state, so asking changes nothing, and add can still follow.
bool GraphemeCounter::wouldBreakBefore(char32_t scalar) const {
    if (count_ == 0) {
        return true;
    }
    std::int32_t state = state_;
    return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous_),
                                            static_cast<utf8proc_int32_t>(scalar), &state);
}

// Returns once the count passes limit, so a huge text costs only limit + 1 clusters. An empty text
// gives true only for a negative limit.
bool hasMoreGraphemesThan(std::string_view text, std::int64_t limit) {
    GraphemeCounter counter;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const Scalar s = decode(text, offset);
        counter.add(s.value);
        if (counter.count() > limit) {
            return true;
        }
        offset += s.length;
    }
    return counter.count() > limit;
}

// Maps each scalar on its own with utf8proc_tolower, so the byte length can change. Invalid bytes
// come out as U+FFFD.
std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const Scalar s = decode(text, offset);
        append(out,
               static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(s.value))));
        offset += s.length;
    }
    return out;
}

// Only A to Z change; every other byte, including UTF-8 sequences, passes through as is.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace hollowmere::Unicode
