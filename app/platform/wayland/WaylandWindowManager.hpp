#pragma once

#include "app/platform/WindowManager.hpp"

namespace hollowmere {

// Under a Wayland compositor the panel is an ordinary top-level window, placed by the compositor;
// every Wayland compositor composites, so translucency always shows what lies behind.
class WaylandWindowManager final : public WindowManager {
  public:
    void keepAboveEverything(QWindow&) override {}
    bool isCompositing() const override { return true; }
};

} // namespace hollowmere
