// The window in front as the X11 backend tracks it, with this test playing the window manager.
#include "app/platform/x11/X11ActiveWindow.hpp"
#include "X11TestSupport.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace hollowmere {
namespace {

using test::waitFor;

class X11ActiveWindowTest : public ::testing::Test {
  protected:
    xcb_window_t makeWindow() {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, wm->root(), 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char wmClass[] = "editor\0Editor";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        sync();
        return window;
    }
    // What a window manager does when the focus moves.
    void setActive(xcb_window_t window) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, wm->root(), activeAtom, XCB_ATOM_WINDOW, 32,
                            1, &window);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    std::uint64_t front() const {
        const auto window = tracker->current();
        return window ? window->windowId : 0;
    }

    std::unique_ptr<xcb::Connection> wm = xcb::Connection::open();
    xcb_connection_t* c = wm->get();
    xcb_atom_t activeAtom = [this] {
        xcb::Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr));
        return reply->atom;
    }();
    std::unique_ptr<X11ActiveWindow> tracker = X11ActiveWindow::create();
};

TEST_F(X11ActiveWindowTest, AWindowDestroyedWhileInFrontLeavesNoneInFront) {
    const xcb_window_t editor = makeWindow();
    setActive(editor);
    ASSERT_TRUE(waitFor([&] { return front() == editor; }));
    EXPECT_EQ(tracker->current()->appId, "Editor");

    // The window manager leaves _NET_ACTIVE_WINDOW naming the destroyed window.
    xcb_destroy_window(c, editor);
    sync();
    EXPECT_TRUE(waitFor([&] { return !tracker->current(); }));

    // A window already gone when it is named is no window either.
    const xcb_window_t gone = makeWindow();
    xcb_destroy_window(c, gone);
    setActive(gone);
    const xcb_window_t next = makeWindow();
    setActive(next);
    ASSERT_TRUE(waitFor([&] { return front() == next; }));
    setActive(gone);
    EXPECT_TRUE(waitFor([&] { return !tracker->current(); }));
}

} // namespace
} // namespace hollowmere
