#pragma once

#include "app/platform/Desktop.hpp"

namespace hollowmere {

// The Wayland compositor of $WAYLAND_DISPLAY, when it offers a data-control protocol, under
// Qt's "wayland" platform.
const DesktopBackend& waylandDesktopBackend();

} // namespace hollowmere
