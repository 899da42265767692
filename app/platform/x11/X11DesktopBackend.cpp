/*
 * Makes the X server of $DISPLAY available as a desktop backend: a single descriptor carries the
 * names "x11" and "xcb", a probe that explains why the display cannot be used, and a factory that
 * assembles a Desktop from X11 and freedesktop parts. The probe opens a throwaway connection only
 * to test reachability and XFIXES. The factory gives up and returns null as soon as a required
 * part cannot be opened.
 */
#include "app/platform/x11/X11DesktopBackend.hpp"

#include "app/platform/x11/X11ActiveWindow.hpp"
#include "app/platform/x11/X11Clipboard.hpp"
#include "app/platform/x11/X11GlobalShortcut.hpp"
#include "app/platform/x11/X11KeyObserver.hpp"
#include "app/platform/x11/X11KeySynthesizer.hpp"
#include "app/platform/x11/X11KeyboardCapture.hpp"
#include "app/platform/x11/X11KeyboardLayout.hpp"
#include "app/platform/x11/X11WindowManager.hpp"
#include "app/platform/xdg/FreedesktopLauncher.hpp"
#include "app/platform/xdg/FreedesktopWorkspace.hpp"
#include "app/platform/xdg/XdgInstalledApps.hpp"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace hollowmere {

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(DesktopBackend)
};

// Returns no reason when the display is usable; the DISPLAY text is kept only to name it in the
// messages.
std::optional<std::string> unavailableReason() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return Texts::tr("no X11 display: DISPLAY is not set").toStdString();
    const QString name = QString::fromLocal8Bit(display);
    // xcb_connect returns a connection object even on failure, so it is always disconnected below,
    // on both the error and the success paths.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::optional<std::string> reason;
    if (xcb_connection_has_error(connection)) {
        reason = Texts::tr("cannot open the X11 display %1").arg(name).toStdString();
    } else {
        const xcb_query_extension_reply_t* xfixes =
            xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            reason =
                Texts::tr("the X11 display %1 lacks the XFIXES extension").arg(name).toStdString();
    }
    xcb_disconnect(connection);
    return reason;
}

// An early return drops the partly built Desktop, and its unique_ptr members free whatever was
// already opened.
std::unique_ptr<Desktop> create() {
    auto desktop = std::make_unique<Desktop>();
    desktop->clipboard = X11Clipboard::create();
    desktop->activeWindow = X11ActiveWindow::create();
    if (!desktop->clipboard || !desktop->activeWindow)
        return nullptr;
    desktop->workspace = std::make_unique<FreedesktopWorkspace>();
    desktop->windowManager = std::make_unique<X11WindowManager>();
    desktop->launcher = std::make_unique<FreedesktopLauncher>();
    desktop->installedApps = std::make_shared<XdgInstalledApps>();

    auto synthesizer = X11KeySynthesizer::open();
    desktop->globalShortcut = X11GlobalShortcut::open();
    desktop->keyboardLayout = X11KeyboardLayout::open();
    if (!synthesizer || !desktop->globalShortcut || !desktop->keyboardLayout)
        return nullptr;
    // The observer recognises the synthesizer's events by its connection.
    desktop->keyObserver = std::make_unique<X11KeyObserver>(synthesizer->clientIdBase());
    // The move comes only after clientIdBase has been read from the synthesizer.
    desktop->keySynthesizer = std::move(synthesizer);
    desktop->keyboardCapture = std::make_unique<X11KeyboardCapture>();
    return desktop;
}

} // namespace

const DesktopBackend& x11DesktopBackend() {
    // A function-local static, built once on first call.
    static const DesktopBackend backend{"x11", "xcb", unavailableReason, create};
    return backend;
}

} // namespace hollowmere
