#pragma once

#include <QIcon>
#include <QImage>

// The tray's picture: a clipboard outline with two wavy lines and a clip (the drawing of the
// installed symbolic icon), in one flat colour that stands out from the desktop's theme, with
// the number of entries a step paste has left as a badge.
namespace hollowmere::TrayIcon {

// Drawn for `size` x `size` pixels: light lines on a dark theme, dark ones on a light theme.
// `count` >= 1 adds the badge.
QImage draw(int size, bool dark, int count);

// Every size a tray may ask for, from 16 to 128 pixels.
QIcon icon(bool dark, int count);

} // namespace hollowmere::TrayIcon
