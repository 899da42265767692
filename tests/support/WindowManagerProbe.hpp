#pragma once

#include <chrono>

namespace hollowmere::test {

// Whether the window manager on $DISPLAY answers a request within `limit`: it has left its
// start-up and handles events. Announcing itself on the root window is not enough: openbox does
// that early, and a window mapped during the rest of its start-up can wait unmanaged until some
// later event wakes it. The request is repeated until answered, so such a wait cannot stall it.
bool windowManagerAnswers(std::chrono::milliseconds limit);

} // namespace hollowmere::test
