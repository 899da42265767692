#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <filesystem>
#include <vector>

namespace hollowmere::PanelIcons {

// The panel's monochrome symbols.
enum class Symbol {
    search,    // magnifying glass beside the search field
    clipboard, // a row without a picture of its own
    missing,   // a file that was moved or deleted
    stepPaste, // the footer while step-paste digits are collected
    pin,       // a pinned entry's row
};

// From the icon theme when it has the symbol, else the application's own drawing, so that a bare
// desktop shows it too.
QIcon icon(Symbol symbol);

// The symbol drawn in one colour (theme symbols come in whatever colour the theme draws them),
// `size` logical pixels square at the device pixel ratio given.
QPixmap tinted(Symbol symbol, int size, const QColor& colour, qreal devicePixelRatio);

// The first of `names` the icon theme has, else `otherwise`.
QIcon fromThemeOr(const std::vector<const char*>& names, const QIcon& otherwise);

// Paints every opaque pixel of `pixmap` in `colour`, keeping its shape and edges.
void tint(QPixmap& pixmap, const QColor& colour);

// The icon the desktop shows for a file of this name (by its MIME type), or for a folder. Asks
// nothing of the file itself, so it also answers for files that are gone.
QIcon fileIcon(const std::filesystem::path& path, bool isDirectory);

} // namespace hollowmere::PanelIcons
