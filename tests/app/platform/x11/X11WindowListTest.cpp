// The application windows on the desktop, from the window manager's client list, with this test
// playing the window manager.
#include "X11ActiveWindowFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hollowmere {
namespace {

using test::atom;
using X11WindowList = test::X11ActiveWindowFixture;

// Builds one window per kind of client, publishes them on the root as `_NET_CLIENT_LIST`, and
// expects `tracker->windows()` to keep only the application windows, in list order: `notes`,
// `editor`, `silent`. The dock, the desktop, the one that skips the taskbar and the destroyed one
// are dropped.
TEST_F(X11WindowList, ListsTheClientsIdentifiedAsTheWindowInFront) {
    const auto window = [&] { return test::createWindow(c, root); };
    // Writes a one-element list of format 32 and type ATOM, naming the atom `value`, into
    // `property` of `id`.
    const auto setAtoms = [&](xcb_window_t id, const char* property, const char* value) {
        const xcb_atom_t set = atom(c, value);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, property), XCB_ATOM_ATOM, 32, 1,
                            &set);
    };

    const xcb_window_t editor = window();
    // WM_CLASS holds the instance and then the class, each ending in a null. `sizeof` counts the
    // final null, so 14 bytes reach the server. The expected app id "Editor" is the class part.
    const char wmClass[] = "editor\0Editor";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, editor, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    // Shows up as the pid of the `editor` entry in `expected`.
    const std::uint32_t pid = 4242;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, editor, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    const xcb_window_t notes = window();
    // The expected app id is this value without its ".desktop" ending.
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
    // Destroyed but still named in the client list below, so the lookup must survive a window that
    // is gone.
    xcb_destroy_window(c, gone);
    // Has no class, pid or desktop file: it is still listed, with pid 0 and no app id.
    const xcb_window_t silent = window();

    // The result follows this order, not the order of creation, so `notes` comes before `editor`.
    const std::vector<xcb_window_t> clients{notes, dock, editor, gone, desktop, hidden, silent};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_CLIENT_LIST"),
                        XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(clients.size()),
                        clients.data());
    // Makes sure the server has handled every request above before the tracker reads them back.
    sync();

    const std::vector<AppWindow> expected{
        {notes, 0, "org.example.Notes"},
        {editor, 4242, "Editor"},
        {silent, 0, std::nullopt},
    };
    EXPECT_EQ(tracker->windows(), expected);

    // A window manager that keeps no list: no windows.
    xcb_delete_property(c, root, atom(c, "_NET_CLIENT_LIST"));
    // Without the sync the tracker could still read the deleted list.
    sync();
    EXPECT_TRUE(tracker->windows().empty());
}

} // namespace
} // namespace hollowmere
