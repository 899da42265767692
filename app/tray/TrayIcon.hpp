#pragma once

#include <QIcon>
#include <QImage>

// The tray's picture: a rounded tile in the brand accent holding a light clipboard with two
// wavy lines and a clip (the drawing of the installed symbolic icon), with the number of
// entries a step paste has left as a badge. The panel's colour need not follow the
// application's theme, so the tile, not the theme, gives the contrast: it reads on light and
// dark panels alike.
namespace hollowmere::TrayIcon {

// Drawn for `size` x `size` pixels, in the accent shade of the dark or light theme. `count` >= 1
// adds the badge.
QImage draw(int size, bool dark, int count);

// The drawing at every size a tray may ask for. Without a badge the icon also carries the name
// of the installed symbolic icon, which a StatusNotifierItem host may use instead to draw it in
// its own panel colours.
QIcon icon(bool dark, int count);

// The themed name the icon carries: the application id followed by "-symbolic".
QString symbolicName();

} // namespace hollowmere::TrayIcon
