#pragma once

#include "app/platform/WindowManager.hpp"

namespace hollowmere {

// Under a Wayland compositor the panel is an ordinary top-level window, placed by the compositor
// and of a fixed size while shown, so that tiling compositors float it; every Wayland compositor
// composites, so translucency always shows what lies behind.
class WaylandWindowManager final : public WindowManager {
  public:
    void keepAboveEverything(QWindow&) override {}
    bool isCompositing() const override { return true; }
    bool floatsOnlyFixedSizeWindows() const override { return true; }
};

} // namespace hollowmere
