#pragma once

#include "app/panel/PanelPreview.hpp"
#include "core/search/SearchMode.hpp"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The rules that decide what the panel's rows, preview and footer say, as plain functions.
namespace hollowmere::PanelTexts {

// --- Rows ------------------------------------------------------------------------------------

// The picture a row shows, the first that applies.
enum class RowIcon {
    thumbnail, // an image or file entry whose thumbnail decodes
    colour,    // a text that names a colour: a swatch
    website,   // a link with a known website icon
    app,       // the icon of the application it was copied from
    generic,   // the clipboard symbol
};
struct RowIconFacts {
    bool isImageOrFile = false;
    bool thumbnailDecodes = false;
    bool namesColour = false;
    bool isText = false;
    bool hasWebsiteIcon = false;
    bool hasAppIcon = false;
};
RowIcon rowIcon(const RowIconFacts& facts);

// The positions (from 1) at which the row with this index appears among the step-paste digits:
// digits 1, 3, 1 put positions 1 and 3 on the first row and 2 on the third.
std::vector<int> stepPositions(const std::vector<int>& digits, std::int64_t rowIndex);
// "Ctrl+1" to "Ctrl+9" for the first nine rows; none from the tenth on.
std::optional<QString> digitBadge(std::int64_t rowIndex);

// What a screen reader says for a row: its kind and preview ("Link, https://…",
// "Image, 1920 × 1080", "2 files: hosts + 1 more"), whether it is pinned, and its place among
// the rows listed ("3 of 60").
QString rowAccessibleName(const ClipItem& item, std::int64_t index, std::int64_t count,
                          const QLocale& locale = QLocale());

// What an empty list says.
QString emptyListText(const std::string& query, const std::optional<std::string>& filterLabel);

// --- Search-mode badge -----------------------------------------------------------------------

QString modeTooltip(SearchMode mode);
// "Invalid pattern"; else the type filter's and the mode's labels ("Images · Fuzzy"); else the
// mode's label.
QString modeLabel(SearchMode mode, const std::optional<std::string>& filterLabel,
                  bool invalidPattern);

// The badge as a screen reader says it: "Search mode: Fuzzy", with the type filter in use, or
// "Invalid pattern".
QString modeAccessibleName(SearchMode mode, const std::optional<std::string>& filterLabel,
                           bool invalidPattern);

// --- Preview pane ----------------------------------------------------------------------------

// The info bar's description of the entry: "1,234 characters, 12 lines · rich text",
// "640×480 · 52.1 kB", "PDF document · 1.2 MB", "4 files · 1 missing".
QString details(const PanelPreview& preview, const QLocale& locale = QLocale());

// "used 3×" from the second use on.
std::optional<QString> usage(std::int64_t copyCount);

// Whether a file entry's files are kept, and until when. `clearAfterSeconds` is the automatic
// cache clearing's age (absent when it is off).
QString keepStatus(const PanelPreview& preview, std::optional<std::int64_t> clearAfterSeconds,
                   const QLocale& locale = QLocale());

// A date as the locale abbreviates it, without the time ("Jan 5, 2025").
QString abbreviatedDate(std::int64_t millis, const QLocale& locale = QLocale());

// "just now" under a minute, else the locale's short relative form ("5 min. ago").
QString relativeTime(std::int64_t thenMillis, std::int64_t nowMillis,
                     const QLocale& locale = QLocale());

// A path link's tooltip, and the note after a path that is gone.
QString pathTooltip(bool exists);
QString notFoundNote();

// --- Footer ----------------------------------------------------------------------------------

struct KeyHint {
    QString key;
    QString label;
    bool operator==(const KeyHint&) const = default;
};
// The key hints in their order; open and file manager only when they apply. The pin key says
// what it does to the selected entry.
std::vector<KeyHint> footerHints(bool canOpen, bool isFile, bool pinned = false);
// "Step paste: 1 → 2 → 4"
QString stepPasteLine(const std::vector<int>& digits);
// The note on entries a regular expression could not decide ("3 entries not searched", "the
// pattern took too long on them"); none for 0.
std::optional<KeyHint> undecidedNote(std::int64_t undecided, const QLocale& locale = QLocale());
QString stepPasteHint();

} // namespace hollowmere::PanelTexts
