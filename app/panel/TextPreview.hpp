#pragma once

#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// How the preview pane shows a text entry. Characters are grapheme clusters, as everywhere in
// the history; invalid UTF-8 counts one character per bad byte.
namespace hollowmere::TextPreview {

// The pane shows at most this many characters: a text of megabytes still draws at once.
inline constexpr std::int64_t shownCharacters = 20'000;
// Only so many characters are looked at to decide on a monospaced font.
inline constexpr std::int64_t codeProbeCharacters = 4'000;

struct Measure {
    // Bytes of the text's first `limit` characters (all of it when it is no longer).
    std::size_t prefixBytes = 0;
    // Characters in the whole text.
    std::int64_t characters = 0;
    bool operator==(const Measure&) const = default;
};

// One pass over the text: where its first `limit` characters end, and how many it has.
Measure measure(std::string_view text, std::int64_t limit);

// The text as the pane shows it: whole up to shownCharacters; beyond, the first
// shownCharacters, a blank line and "… N more characters (pasted in full)", N grouped as the
// locale groups numbers.
QString shownText(std::string_view text, const Measure& measured,
                  const QLocale& locale = QLocale());

// Code gets a monospaced font: among the first codeProbeCharacters characters a tab, "{" or
// ";" right before a line break, or two non-empty lines that begin with two spaces.
bool looksLikeCode(std::string_view text);

} // namespace hollowmere::TextPreview
