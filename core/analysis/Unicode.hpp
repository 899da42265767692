#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Scalar-level helpers shared by the text analysers. Text is UTF-8; clipboard text is not
// guaranteed to be valid, so every invalid byte reads as one U+FFFD and decoding always advances.
namespace hollowmere::Unicode {

inline constexpr char32_t replacementCharacter = 0xFFFD;

struct Scalar {
    char32_t value = 0;
    std::size_t length = 0; // bytes consumed, at least 1 when any input remains
};

// The scalar starting at byte `offset` (which must be below text.size()).
Scalar decode(std::string_view text, std::size_t offset);
// The scalar ending at byte `end` (which must be above 0), consistent with forward decoding.
Scalar decodeBefore(std::string_view text, std::size_t end);

void append(std::string& out, char32_t scalar);

bool isValidUTF8(std::string_view text);

// Tab, line feed, vertical tab, form feed, carriage return, U+0085, and categories Zs, Zl, Zp.
bool isWhitespaceOrNewline(char32_t scalar);
// Category Zs and tab.
bool isWhitespace(char32_t scalar);

std::string_view trimWhitespaceAndNewlines(std::string_view text);
std::string_view trimWhitespace(std::string_view text);
std::string_view trimLeadingWhitespaceAndNewlines(std::string_view text);

// Counts extended grapheme clusters as scalars are appended one at a time.
class GraphemeCounter {
  public:
    void add(char32_t scalar);
    // Whether adding `scalar` next would start a new cluster (always true when empty).
    bool wouldBreakBefore(char32_t scalar) const;
    std::int64_t count() const { return count_; }

  private:
    std::int64_t count_ = 0;
    char32_t previous_ = 0;
    std::int32_t state_ = 0;
};

// Whether text holds more than `limit` grapheme clusters; reads no further than needed to know.
bool hasMoreGraphemesThan(std::string_view text, std::int64_t limit);

// Simple (one-to-one) Unicode lowercase mapping, scalar by scalar.
std::string lowercased(std::string_view text);
// Lowercases A-Z only.
std::string asciiLowercased(std::string_view text);

} // namespace hollowmere::Unicode
