#pragma once

#include "app/platform/ActiveWindow.hpp"
#include "app/platform/xdg/DesktopEntries.hpp"

#include <memory>
#include <mutex>
#include <thread>

namespace hollowmere {

namespace xcb {
class Connection;
}

// The window manager's _NET_ACTIVE_WINDOW, watched on a thread with a connection of its own. A
// window it names that no longer exists (destroyed while in front) counts as no window.
// The application id is the desktop-file id the window names (_GTK_APPLICATION_ID,
// _KDE_NET_WM_DESKTOP_FILE), else the one whose StartupWMClass or id matches its WM_CLASS
// (DesktopEntries), else its window class.
class X11ActiveWindow : public ActiveWindow {
    Q_OBJECT

  public:
    // Absent when the display cannot be reached.
    static std::unique_ptr<X11ActiveWindow> create();
    ~X11ActiveWindow() override;

    std::optional<AppWindow> current() const override;
    void activate(const AppWindow& window) override;
    // _NET_CLIENT_LIST; desktop files are not read for it (it runs on the GUI thread).
    std::vector<AppWindow> windows() const override;

  private:
    struct Atoms;
    X11ActiveWindow(std::unique_ptr<xcb::Connection> connection, std::unique_ptr<Atoms> atoms,
                    int wakeRead, int wakeWrite);
    void run();
    // `mayReadFiles` false: the desktop entries are not read again (for the GUI thread).
    std::optional<AppWindow> resolve(std::uint32_t window, bool mayReadFiles = true);
    // The application id from a window's properties: the desktop-file id it names, else the
    // entry matching its WM_CLASS, else its class; empty when it tells none of these.
    std::string appIdOf(std::string named, std::string kdeNamed, const std::string& wmClass,
                        bool mayReadFiles) const;
    std::uint32_t activeWindowId();

    std::unique_ptr<xcb::Connection> connection_;
    std::unique_ptr<Atoms> atoms_;
    mutable DesktopEntries entries_;
    int wake_[2];
    mutable std::mutex mutex_;
    std::optional<AppWindow> current_;
    std::thread thread_;
};

} // namespace hollowmere
