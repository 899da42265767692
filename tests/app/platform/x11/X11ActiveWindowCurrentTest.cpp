// The window in front as the server has it at the moment of asking, not as the watching
// thread last saw it: a copy made right after a window came to the front belongs to it.
#include "X11ActiveWindowFixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hollowmere {
namespace {

using test::atom;
using X11ActiveWindowCurrent = test::X11ActiveWindowFixture;

TEST_F(X11ActiveWindowCurrent, FollowsTheServerAtOnce) {
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t appIdAtom = atom(c, "_GTK_APPLICATION_ID");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

    // Played as a window manager would, each change followed at once by the question.
    for (int i = 0; i < 10; ++i) {
        const xcb_window_t window = test::createWindow(c, root);
        const std::string appId = "org.example.Front" + std::to_string(i);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, appIdAtom, utf8, 8,
                            static_cast<std::uint32_t>(appId.size()), appId.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, active, XCB_ATOM_WINDOW, 32, 1,
                            &window);
        // The server has made both changes before we ask.
        sync();

        const auto front = tracker->current();
        ASSERT_TRUE(front.has_value()) << i;
        EXPECT_EQ(front->windowId, window) << i;
        EXPECT_EQ(front->appId, appId) << i;
    }
}

} // namespace
} // namespace hollowmere
