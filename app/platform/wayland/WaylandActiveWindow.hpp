#pragma once

#include "app/platform/ActiveWindow.hpp"

namespace hollowmere {

// The window in front on a compositor that does not tell clients about other programs'
// windows: never known, so the ignore list cannot match and copies are kept (secret markers
// still keep passwords out).
class WaylandActiveWindow final : public ActiveWindow {
    Q_OBJECT

  public:
    std::optional<AppWindow> current() const override { return std::nullopt; }
    void activate(const AppWindow&) override {}
    std::vector<AppWindow> windows() const override { return {}; }
};

} // namespace hollowmere
