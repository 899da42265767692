#pragma once

#include "app/platform/Desktop.hpp"

namespace hollowmere {

// The in-process desktop of the tests, under Qt's own platform choice.
const DesktopBackend& fakeDesktopBackend();

} // namespace hollowmere
