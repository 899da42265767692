// Another client holding a global shortcut: grabs Ctrl+Alt plus the key with the given X11
// key code on the root window, prints "grabbed" or "taken" (someone else holds it), and
// keeps a successful grab until it is killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    const int keyCode = argc > 1 ? std::atoi(argv[1]) : 55; // v under the evdev rules
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "key_grabber: no display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                                  static_cast<xcb_keycode_t>(keyCode),
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::printf("%s\n", error ? "taken" : "grabbed");
    std::fflush(stdout);
    if (error) {
        return 1;
    }
    for (;;) {
        pause();
    }
}
