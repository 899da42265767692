// Waits until the window manager on $DISPLAY answers requests: exits 0 once it does, 1 when it
// has not within the given number of milliseconds (default 10000).
#include "support/WindowManagerProbe.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
    const long limit = argc > 1 ? std::atol(argv[1]) : 10000;
    return hollowmere::test::windowManagerAnswers(std::chrono::milliseconds(limit)) ? 0 : 1;
}
