#pragma once

#include "X11TestSupport.hpp"
#include "app/platform/x11/X11ActiveWindow.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace hollowmere::test {

// The window tracker, with the test playing the window manager on a connection of its own.
class X11ActiveWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        tracker = X11ActiveWindow::create();
        ASSERT_TRUE(tracker);
        wm = xcb::Connection::open();
        ASSERT_TRUE(wm);
        c = wm->get();
        root = wm->root();
    }

    // A round trip: the server has made every change sent before it.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    std::unique_ptr<X11ActiveWindow> tracker;
    std::unique_ptr<xcb::Connection> wm;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

} // namespace hollowmere::test
