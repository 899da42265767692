#pragma once

#include "app/platform/ActiveWindow.hpp"
#include "app/platform/Clipboard.hpp"
#include "app/platform/InstalledApps.hpp"
#include "app/platform/Launcher.hpp"
#include "app/platform/WindowManager.hpp"
#include "app/platform/Workspace.hpp"
// Keyboard input services.
#include "app/platform/GlobalShortcut.hpp"
#include "app/platform/KeyObserver.hpp"
#include "app/platform/KeySynthesizer.hpp"
#include "app/platform/KeyboardCapture.hpp"
#include "core/input/KeyboardLayout.hpp"

#include <memory>
#include <optional>
#include <string>

namespace hollowmere {

// The desktop services the application uses, from the backend linked into the program.
struct Desktop {
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<ActiveWindow> activeWindow;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<Launcher> launcher;
    // Shared: readings in the background keep it alive until they end.
    std::shared_ptr<const InstalledApps> installedApps;

    // Keyboard input: the global shortcut, made-up and watched key presses, the layout's
    // look-ups, and the whole keyboard for the open panel.
    std::unique_ptr<GlobalShortcut> globalShortcut;
    std::unique_ptr<KeySynthesizer> keySynthesizer;
    std::unique_ptr<KeyObserver> keyObserver;
    std::unique_ptr<KeyboardLayout> keyboardLayout;
    std::unique_ptr<KeyboardCapture> keyboardCapture;

    // A Wayland session whose compositor lets no clipboard manager in runs the X11 backend:
    // only the copies of X11 programs (through XWayland) are seen, which the settings say.
    bool seesOnlyX11Copies = false;
};

// One way of reaching the desktop. Each backend library gives one (X11, Wayland, the tests'
// fake); the program picks among them at start.
struct DesktopBackend {
    // Its name, as HOLLOWMERE_BACKEND names it ("x11", "wayland", "fake").
    const char* name;
    // The Qt platform plugin the backend works with ("xcb", "wayland"), set before the
    // application object is made so that Qt and the backend speak to the same display; null
    // leaves Qt's own choice.
    const char* qtPlatformName;
    // Before the GUI application object exists (a core one with the translations does): a
    // one-line reason, in the user's language, when this session offers the backend no desktop
    // it can serve.
    std::optional<std::string> (*unavailableReason)();
    // After the application object exists, on the GUI thread; null when it fails.
    std::unique_ptr<Desktop> (*create)();
};

} // namespace hollowmere
