#pragma once

#include <xcb/xcb.h>

namespace hollowmere {

// The display connection Qt itself reads, for requests that must come from the client that
// owns the windows; null when Qt does not run on X11.
xcb_connection_t* qtConnection();

} // namespace hollowmere
