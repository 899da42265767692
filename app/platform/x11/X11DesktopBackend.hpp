#pragma once

#include "app/platform/Desktop.hpp"

namespace hollowmere {

// The X server of $DISPLAY, through xcb and Qt's "xcb" platform.
const DesktopBackend& x11DesktopBackend();

} // namespace hollowmere
