// The application windows on the desktop, from the window manager's client list, with this test
// playing the window manager.
#include "app/platform/x11/X11ActiveWindow.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace hollowmere {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

TEST(X11WindowList, ListsTheClientsIdentifiedAsTheWindowInFront) {
    const auto tracker = X11ActiveWindow::create();
    ASSERT_TRUE(tracker);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto window = [&] {
        const xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    };
    const auto setAtoms = [&](xcb_window_t id, const char* property, const char* value) {
        const xcb_atom_t set = atom(c, value);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, property), XCB_ATOM_ATOM, 32, 1,
                            &set);
    };

    const xcb_window_t editor = window();
    const char wmClass[] = "editor\0Editor";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, editor, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    const std::uint32_t pid = 4242;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, editor, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    const xcb_window_t notes = window();
    const std::string notesId = "org.example.Notes.desktop";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, notes, atom(c, "_KDE_NET_WM_DESKTOP_FILE"),
                        atom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(notesId.size()),
                        notesId.data());
    const xcb_window_t dock = window();
    setAtoms(dock, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_window_t desktop = window();
    setAtoms(desktop, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_window_t hidden = window();
    setAtoms(hidden, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_window_t gone = window();
    xcb_destroy_window(c, gone);
    const xcb_window_t silent = window();

    const std::vector<xcb_window_t> clients{notes, dock, editor, gone, desktop, hidden, silent};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_CLIENT_LIST"),
                        XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(clients.size()),
                        clients.data());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const std::vector<AppWindow> expected{
        {notes, 0, "org.example.Notes"},
        {editor, 4242, "Editor"},
        {silent, 0, std::nullopt},
    };
    EXPECT_EQ(tracker->windows(), expected);

    // A window manager that keeps no list: no windows.
    xcb_delete_property(c, root, atom(c, "_NET_CLIENT_LIST"));
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_TRUE(tracker->windows().empty());
    xcb_disconnect(c);
}

} // namespace
} // namespace hollowmere
