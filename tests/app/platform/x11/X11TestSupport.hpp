#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <string>

namespace hollowmere::test {

// Runs a shell command against the test's X server; true when it exits with 0.
bool sh(const std::string& command);

// Runs the Qt event loop until `done` holds or `limit` has passed; answers `done()`. The
// default is generous: a loaded machine can take seconds to start a client, and a condition
// that holds ends the wait at once.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(30));

// Starts a window manager for the rest of this test process, once, and waits until it runs:
// with it there is a window in front (_NET_ACTIVE_WINDOW) and new windows get the focus.
bool ensureWindowManager();
// Stops it; main() calls this before the application object goes.
void stopWindowManager();

// The atom called `name` on the server of `c`, made if need be; XCB_ATOM_NONE without an answer.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name);

// A 10x10 window below `parent`, not mapped: enough to carry the properties a test sets.
xcb_window_t createWindow(xcb_connection_t* c, xcb_window_t parent);

// Runs the Qt event loop for a while (to let events that should not come arrive).
void settle(std::chrono::milliseconds time = std::chrono::milliseconds(300));

} // namespace hollowmere::test
