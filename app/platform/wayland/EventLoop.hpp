#pragma once

#include <functional>

struct wl_display;

namespace hollowmere::wayland {

// The loop of a thread that owns a Wayland connection: runs `work` (requests other threads
// queued), flushes, waits for the compositor or for `wake` (an eventfd other threads write to)
// and dispatches what arrived. Returns when `work` answers false (asked to stop): true; or when
// the connection breaks: false.
bool runEventLoop(wl_display* display, int wake, const std::function<bool()>& work);

} // namespace hollowmere::wayland
