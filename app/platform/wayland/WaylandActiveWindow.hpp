#pragma once

#include "app/platform/ActiveWindow.hpp"

#include <memory>
#include <thread>

namespace hollowmere {

// The window in front, from the compositor's zwlr_foreign_toplevel_manager_v1 (wlroots
// compositors offer it) on a connection and thread of their own: the activated toplevel, named
// by its app id, which on Wayland is the desktop-file id. Windows of this program are told by
// its own app id. Where the manager is not offered the window in front is never known, so the
// ignore list cannot match and copies are kept (secret markers still keep passwords out).
class WaylandActiveWindow final : public ActiveWindow {
    Q_OBJECT

  public:
    // Never null. `display` names the compositor's socket; null: $WAYLAND_DISPLAY.
    static std::unique_ptr<WaylandActiveWindow> create(const char* display = nullptr);
    ~WaylandActiveWindow() override;

    std::optional<AppWindow> current() const override;
    void activate(const AppWindow& window) override;
    std::vector<AppWindow> windows() const override;
    bool tellsFront() const override;

    struct Shared;

  private:
    explicit WaylandActiveWindow(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace hollowmere
