#include "app/platform/x11/X11KeyboardCapture.hpp"

#include "app/platform/x11/QtConnection.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <QWindow>

namespace hollowmere {

KeyboardCapture::Result X11KeyboardCapture::capture(QWindow& window) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window.handle())
        return Result::failed;
    // Owner events: keys meant for the application's own other windows (a context menu of the
    // search field) still reach them.
    xcb::Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 1, static_cast<xcb_window_t>(window.winId()), XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (!reply)
        return Result::failed;
    switch (reply->status) {
    case XCB_GRAB_STATUS_SUCCESS:
        held_ = true;
        return Result::captured;
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
    case XCB_GRAB_STATUS_FROZEN:
    case XCB_GRAB_STATUS_NOT_VIEWABLE:
        return Result::busy;
    default:
        return Result::failed;
    }
}

void X11KeyboardCapture::release() {
    if (!held_)
        return;
    held_ = false;
    if (xcb_connection_t* c = qtConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

} // namespace hollowmere
