#pragma once

#include "app/platform/ActiveWindow.hpp"

#include <vector>

namespace hollowmere {

// The window in front as a test sets it; activation requests are recorded and obeyed.
class FakeActiveWindow : public ActiveWindow {
    Q_OBJECT

  public:
    std::optional<AppWindow> current() const override { return current_; }
    void activate(const AppWindow& window) override;
    std::vector<AppWindow> windows() const override { return windows_; }
    bool tellsFront() const override { return tellsFront_; }
    // A desktop that never says which window is in front.
    void setTellsFront(bool tells) { tellsFront_ = tells; }

    // The user brings `window` to the front (or leaves no window in front).
    void setCurrent(std::optional<AppWindow> window);

    const std::vector<AppWindow>& activations() const { return activations_; }
    // The windows open on the desktop.
    void setWindows(std::vector<AppWindow> windows) { windows_ = std::move(windows); }

  private:
    std::vector<AppWindow> windows_;
    std::optional<AppWindow> current_;
    bool tellsFront_ = true;
    std::vector<AppWindow> activations_;
};

} // namespace hollowmere
