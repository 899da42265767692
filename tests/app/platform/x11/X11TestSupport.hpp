#pragma once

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

// Runs the Qt event loop for a while (to let events that should not come arrive).
void settle(std::chrono::milliseconds time = std::chrono::milliseconds(300));

} // namespace hollowmere::test
