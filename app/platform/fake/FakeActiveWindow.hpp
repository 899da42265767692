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

    // The user brings `window` to the front (or leaves no window in front).
    void setCurrent(std::optional<AppWindow> window);

    const std::vector<AppWindow>& activations() const { return activations_; }

  private:
    std::optional<AppWindow> current_;
    std::vector<AppWindow> activations_;
};

} // namespace hollowmere
