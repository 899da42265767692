#pragma once

#include "app/platform/ActiveWindow.hpp"
#include "app/platform/Clipboard.hpp"
#include "app/platform/Workspace.hpp"

#include <memory>
#include <optional>
#include <string>

namespace hollowmere {

// The desktop services the application uses, from the backend linked into the program.
struct Desktop {
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<ActiveWindow> activeWindow;
    std::unique_ptr<Workspace> workspace;
};

// Implemented once per backend (the X11 one in the program, the fake one in tests).
namespace DesktopBackend {

// The Qt platform plugin the backend works with ("xcb"), set before the application object is
// made so that Qt and the backend speak to the same display; null leaves Qt's own choice.
const char* qtPlatformName();

// Before the application object exists: a one-line reason when no desktop can be reached.
std::optional<std::string> unavailableReason();

// After the application object exists, on the GUI thread.
std::unique_ptr<Desktop> create();

} // namespace DesktopBackend

} // namespace hollowmere
