#include "app/platform/x11/X11WindowManager.hpp"

#include "app/platform/x11/QtConnection.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace hollowmere {

namespace {

constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
constexpr std::uint32_t netWmStateAdd = 1;
// Source indication of a request made by an ordinary application.
constexpr std::uint32_t sourceApplication = 1;

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    xcb::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (geometry)
        return geometry->root;
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t d0, std::uint32_t d1 = 0, std::uint32_t d2 = 0,
                std::uint32_t d3 = 0) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = d0;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

} // namespace

xcb_atom_t X11WindowManager::atom(xcb_connection_t* c, const std::string& name) const {
    if (const auto it = atoms_.find(name); it != atoms_.end())
        return it->second;
    xcb::Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (value != XCB_ATOM_NONE)
        atoms_[name] = value;
    return value;
}

void X11WindowManager::keepAboveEverything(QWindow& window) {
    xcb_connection_t* c = qtConnection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t wmState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t wmDesktop = atom(c, "_NET_WM_DESKTOP");
    const std::vector<xcb_atom_t> wanted{
        atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_STICKY"),
        atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};

    if (window.isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        const xcb_window_t root = rootOf(c, id);
        for (std::size_t i = 0; i < wanted.size(); i += 2)
            sendToRoot(c, root, id, wmState, netWmStateAdd, wanted[i], wanted[i + 1],
                       sourceApplication);
        sendToRoot(c, root, id, wmDesktop, allDesktops, sourceApplication);
        xcb_flush(c);
        return;
    }

    // Before mapping, the hints are the window's own properties; Qt adds its states to them.
    std::vector<xcb_atom_t> states;
    xcb::Reply<xcb_get_property_reply_t> current(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, wmState, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (current && current->format == 32 && current->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        states.assign(data, data + xcb_get_property_value_length(current.get()) / 4);
    }
    for (const xcb_atom_t state : wanted) {
        if (state != XCB_ATOM_NONE &&
            std::find(states.begin(), states.end(), state) == states.end())
            states.push_back(state);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, wmState, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, wmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

bool X11WindowManager::isCompositing() const {
    xcb_connection_t* c = qtConnection();
    if (!c)
        return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S" + std::to_string(screen));
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace hollowmere
