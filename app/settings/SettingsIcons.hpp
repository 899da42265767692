#pragma once

#include <QColor>
#include <QIcon>

// The settings window's symbols: from the desktop's icon theme, else drawn from the bundled
// outlines in the given colour (the palette's text colour, so that they suit light and dark).
namespace hollowmere::SettingsIcons {

enum class Symbol { general, ignored, storage, add, remove, app, allowed };

QIcon icon(Symbol symbol, const QColor& colour);

} // namespace hollowmere::SettingsIcons
