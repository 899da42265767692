// What the panel asks of the X server: the whole keyboard while open, a window that stays
// above everything on every workspace, and whether a compositor runs.
#include "X11TestSupport.hpp"
#include "app/platform/x11/X11KeyboardCapture.hpp"
#include "app/platform/x11/X11WindowManager.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hollowmere {
namespace {

using test::atom;
using test::waitFor;

// Reads up to 64 32-bit values of a window property over the given connection. It returns an empty
// list when there is no reply or the format is not 32-bit. The byte length is divided by 4, so a
// single CARDINAL in _NET_WM_DESKTOP gives 4 bytes and one element.
std::vector<std::uint32_t> property(xcb_connection_t* c, xcb_window_t window,
                                    const std::string& name) {
    xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(c, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

bool has(const std::vector<std::uint32_t>& values, std::uint32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Another client of the same display.
struct Client {
    // A separate X connection, so grabs and property reads come from a client other than Qt's.
    Client() : connection(xcb::Connection::open()) {}
    xcb_connection_t* get() const { return connection->get(); }
    std::uint8_t grabKeyboard() {
        xcb::Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
            get(),
            xcb_grab_keyboard(get(), 0, connection->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr));
        // 0xFF means no reply arrived; the X grab statuses the tests compare with are all smaller
        // values.
        return reply ? reply->status : 0xFF;
    }
    void ungrabKeyboard() {
        xcb_ungrab_keyboard(get(), XCB_CURRENT_TIME);
        // Flushed so the ungrab reaches the server before the capture tries again.
        xcb_flush(get());
    }
    std::unique_ptr<xcb::Connection> connection;
};

std::unique_ptr<QWindow> shownWindow() {
    auto window = std::make_unique<QWindow>();
    window->resize(200, 100);
    window->show();
    // Waits until the window is exposed before returning, because a keyboard grab needs a window
    // that is viewable.
    EXPECT_TRUE(waitFor([&] { return window->isExposed(); }));
    return window;
}

TEST(PanelDesktopX11, TheKeyboardIsTakenOnceOthersLetGoAndGivenBack) {
    auto window = shownWindow();
    Client other;
    X11KeyboardCapture capture;

    // Another client holds the keyboard (as the global shortcut does while its key is down).
    ASSERT_EQ(other.grabKeyboard(), XCB_GRAB_STATUS_SUCCESS);
    EXPECT_EQ(capture.capture(*window), KeyboardCapture::Result::busy);
    other.ungrabKeyboard();
    // Retried until it succeeds, because the other client's ungrab reaches the server
    // asynchronously.
    EXPECT_TRUE(
        waitFor([&] { return capture.capture(*window) == KeyboardCapture::Result::captured; }));

    // While the panel holds it, nobody else gets it; afterwards they do.
    EXPECT_EQ(other.grabKeyboard(), XCB_GRAB_STATUS_ALREADY_GRABBED);
    capture.release();
    // The release may also land later, so the other client retries its grab.
    EXPECT_TRUE(waitFor([&] { return other.grabKeyboard() == XCB_GRAB_STATUS_SUCCESS; }));
    other.ungrabKeyboard();
}

TEST(PanelDesktopX11, APanelWindowIsMarkedToStayAboveOnEveryWorkspace) {
    Client observer;
    X11WindowManager manager;
    QWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(200, 100);
    // create() gives a native window id without mapping it, so the properties are set before the
    // window manager sees the window.
    window.create();
    manager.keepAboveEverything(window);
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Flushed on Qt's connection, not yet applied when this one asks at once.
    const std::vector<std::uint32_t> allDesktops{0xFFFFFFFF};
    // In EWMH, a _NET_WM_DESKTOP of 0xFFFFFFFF means the window appears on all desktops.
    waitFor([&] { return property(observer.get(), id, "_NET_WM_DESKTOP") == allDesktops; });
    const auto states = property(observer.get(), id, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(has(states, atom(observer.get(), state))) << state;
    EXPECT_EQ(property(observer.get(), id, "_NET_WM_DESKTOP"), allDesktops);

    // The window manager keeps them once the window is on screen.
    ASSERT_TRUE(test::ensureWindowManager());
    window.show();
    EXPECT_TRUE(waitFor([&] {
        const auto shown = property(observer.get(), id, "_NET_WM_STATE");
        return has(shown, atom(observer.get(), "_NET_WM_STATE_ABOVE")) &&
               has(shown, atom(observer.get(), "_NET_WM_STATE_SKIP_TASKBAR"));
    }));
}

TEST(PanelDesktopX11, ACompositorIsSeenByItsSelection) {
    X11WindowManager manager;
    // No client owns the screen-0 compositing-manager selection yet.
    EXPECT_FALSE(manager.isCompositing());

    Client compositor;
    xcb_connection_t* c = compositor.get();
    // A 1x1 input-only window whose only job is to own _NET_WM_CM_S0, which is how EWMH
    // compositors announce themselves on screen 0.
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, compositor.connection->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, owner, atom(c, "_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    xcb_flush(c);
    // Polled because the new owner becomes visible to the manager's connection only after the
    // server has processed it.
    EXPECT_TRUE(waitFor([&] { return manager.isCompositing(); }));
}

} // namespace
} // namespace hollowmere
