/*
 * Builds the Wayland desktop backend: a check that explains why this session cannot be used, a
 * factory that assembles the Desktop's services, and one backend record that pairs them. The
 * factory gives up with null when the clipboard or the keyboard layout cannot be opened; every
 * other service is then made unconditionally. Keys are synthesized through the compositor's
 * virtual keyboard when it has one, else through the desktop portal, whose restore token is read
 * from and kept in a file.
 */
#include "app/platform/wayland/WaylandDesktopBackend.hpp"

#include "app/platform/wayland/PortalKeySynthesizer.hpp"
#include "app/platform/wayland/RestoreTokenFile.hpp"
#include "app/platform/wayland/WaylandActiveWindow.hpp"
#include "app/platform/wayland/WaylandClipboard.hpp"
#include "app/platform/wayland/WaylandGlobalShortcut.hpp"
#include "app/platform/wayland/WaylandKeyObserver.hpp"
#include "app/platform/wayland/WaylandKeySynthesizer.hpp"
#include "app/platform/wayland/WaylandKeyboardCapture.hpp"
#include "app/platform/wayland/WaylandKeyboardLayout.hpp"
#include "app/platform/wayland/WaylandWindowManager.hpp"
#include "app/platform/xdg/FreedesktopLauncher.hpp"
#include "app/platform/xdg/FreedesktopWorkspace.hpp"
#include "app/platform/xdg/XdgInstalledApps.hpp"

#include <QCoreApplication>

#include <cstdlib>

namespace hollowmere {

namespace {

// An empty WAYLAND_DISPLAY counts as unset; otherwise the clipboard's own probe of the compositor
// gives the reason, or none when it is usable.
std::optional<std::string> unavailableReason() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display)
        return QCoreApplication::translate("DesktopBackend",
                                           "no Wayland session: WAYLAND_DISPLAY is not set")
            .toStdString();
    return WaylandClipboard::unavailableReason();
}

// The compositor's virtual keyboard where it offers one (no question to the user); else the
// desktop portal's keyboard, which asks the user once.
std::unique_ptr<KeySynthesizer> keySynthesizer() {
    auto keyboard = WaylandKeySynthesizer::open();
    if (keyboard->isAvailable())
        return keyboard;
    // Shared with the callback below, so the file stays alive as long as the portal synthesizer
    // keeps that callback and can store a newer token later.
    auto file = std::make_shared<RestoreTokenFile>();
    PortalKeySynthesizer::Tokens tokens{file->read(),
                                        [file](const std::string& token) { file->keep(token); }};
    return std::make_unique<PortalKeySynthesizer>(std::move(tokens));
}

std::unique_ptr<Desktop> create() {
    auto desktop = std::make_unique<Desktop>();
    desktop->clipboard = WaylandClipboard::create();
    desktop->keyboardLayout = WaylandKeyboardLayout::open();
    // Both are required, so the remaining services are never built for a session that cannot be
    // used.
    if (!desktop->clipboard || !desktop->keyboardLayout)
        return nullptr;
    desktop->activeWindow = WaylandActiveWindow::create();
    desktop->workspace = std::make_unique<FreedesktopWorkspace>();
    desktop->windowManager = std::make_unique<WaylandWindowManager>();
    desktop->launcher = std::make_unique<FreedesktopLauncher>();
    desktop->installedApps = std::make_shared<XdgInstalledApps>();
    desktop->globalShortcut = std::make_unique<WaylandGlobalShortcut>();
    desktop->keySynthesizer = keySynthesizer();
    desktop->keyObserver = std::make_unique<WaylandKeyObserver>();
    desktop->keyboardCapture = std::make_unique<WaylandKeyboardCapture>();
    return desktop;
}

} // namespace

const DesktopBackend& waylandDesktopBackend() {
    // A function-local static: built on the first call, the same object on every later call.
    static const DesktopBackend backend{"wayland", "wayland", unavailableReason, create};
    return backend;
}

} // namespace hollowmere
