#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

// A top-level window of some application, as the desktop reports it.
struct AppWindow {
    // The desktop's handle of the window (an X11 window id); never 0 for a real window.
    std::uint64_t windowId = 0;
    // Process id of the window's owner, 0 when the window does not say.
    std::int64_t pid = 0;
    // The application id: the desktop-file id the window names or that matches its class,
    // else its window class; absent when the window tells none of these.
    std::optional<std::string> appId;

    bool operator==(const AppWindow&) const = default;
};

// The window in front and activation. GUI thread.
class ActiveWindow : public QObject {
    Q_OBJECT

  public:
    ~ActiveWindow() override = default;

    // The window in front now, absent when there is none.
    virtual std::optional<AppWindow> current() const = 0;

    // Asks the window manager to bring the window to the front and give it the focus.
    virtual void activate(const AppWindow& window) = 0;

    // The application windows on the desktop as the window manager lists them, in its order,
    // identified as the window in front is; panels, docks, the desktop and windows kept out of
    // the taskbar are left out. Empty when the window manager keeps no list.
    virtual std::vector<AppWindow> windows() const = 0;

    // Whether this desktop tells which window is in front at all; where it does not, copies
    // cannot be told apart by application (the ignore list cannot match).
    virtual bool tellsFront() const { return true; }

  signals:
    // Another window came to the front (not emitted when the front becomes empty).
    void activated(const hollowmere::AppWindow& window);

  protected:
    ActiveWindow() = default;
};

} // namespace hollowmere

Q_DECLARE_METATYPE(hollowmere::AppWindow)
