// The window in front as the server has it at the moment of asking, not as the watching
// thread last saw it: a copy made right after a window came to the front belongs to it.
#include "app/platform/x11/X11ActiveWindow.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace hollowmere {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

TEST(X11ActiveWindowCurrent, FollowsTheServerAtOnce) {
    const auto tracker = X11ActiveWindow::create();
    ASSERT_TRUE(tracker);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t appIdAtom = atom(c, "_GTK_APPLICATION_ID");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

    // Played as a window manager would, each change followed at once by the question.
    for (int i = 0; i < 10; ++i) {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string appId = "org.example.Front" + std::to_string(i);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, appIdAtom, utf8, 8,
                            static_cast<std::uint32_t>(appId.size()), appId.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, active, XCB_ATOM_WINDOW, 32, 1,
                            &window);
        // A round trip: the server has made both changes before we ask.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

        const auto front = tracker->current();
        ASSERT_TRUE(front.has_value()) << i;
        EXPECT_EQ(front->windowId, window) << i;
        EXPECT_EQ(front->appId, appId) << i;
    }
    xcb_disconnect(c);
}

} // namespace
} // namespace hollowmere
