/*
 * Checks that the X window manager is handling events by asking it for the frame extents of a
 * hidden probe window. windowManagerAnswers interns the two atoms, creates an unmapped 1x1 window
 * that reports property changes, and sends _NET_REQUEST_FRAME_EXTENTS to the root again and again;
 * propertyChanged drains events and polls the socket until _NET_FRAME_EXTENTS changes on the probe
 * or the round ends. One overall deadline bounds every round, and any connection error ends the
 * probe with false.
 */
#include "WindowManagerProbe.hpp"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace hollowmere::test {
namespace {

// Deleter for unique_ptr, so every return path closes the connection.
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// only_if_exists is 0, so a missing atom is created; a failed reply yields XCB_ATOM_NONE, and the
// reply is released with free.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether a PropertyNotify for `property` on `window` arrives before `deadline`.
bool propertyChanged(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                     std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit only marks events sent by another client, so masking it lets a property
            // notification match however it was delivered.
            const bool answer = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                                reinterpret_cast<xcb_property_notify_event_t*>(event)->window ==
                                    window &&
                                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom ==
                                    property;
            // Each event is freed, including ones that are not the answer.
            std::free(event);
            if (answer) {
                return true;
            }
        }
        if (xcb_connection_has_error(c)) {
            return false;
        }
        // Whole milliseconds left, truncated: 0.9 ms left counts as 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // poll sleeps until the socket has data or the time left runs out; its result is not
        // needed because the loop checks events and the deadline again.
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
}

} // namespace

bool windowManagerAnswers(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // xcb_connect returns a connection object even when it fails, so failure is read from
    // xcb_connection_has_error.
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) {
        return false;
    }
    // Only the first screen is probed.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE) {
        return false;
    }
    // An unmapped window of our own: the manager answers the request by setting its frame
    // extents, and nothing appears on the screen.
    const xcb_window_t probe = xcb_generate_id(c);
    // Without this mask the probe would get no PropertyNotify when the manager sets its extents.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    using namespace std::chrono_literals;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        // Sent to the root with the substructure masks, the way a window manager receives client
        // requests.
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        // Each round waits at most 100 ms or until the deadline: a 10000 ms limit allows about 100
        // requests.
        const auto retry = std::chrono::steady_clock::now() + 100ms;
        answered = propertyChanged(c, probe, extents, std::min(retry, deadline));
        if (xcb_connection_has_error(c)) {
            return false;
        }
    }
    // Reached on success or timeout; on an error return the disconnect removes the probe with the
    // connection.
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return answered;
}

} // namespace hollowmere::test
