#pragma once

#include "app/platform/WindowManager.hpp"

#include <vector>

namespace hollowmere {

// Records which windows were asked to stay above; compositing and tiling are what the test
// says.
class FakeWindowManager final : public WindowManager {
  public:
    void keepAboveEverything(QWindow& window) override { keptAbove.push_back(&window); }
    bool isCompositing() const override { return compositing; }
    bool floatsOnlyFixedSizeWindows() const override { return tiling; }

    bool compositing = false;
    bool tiling = false;
    std::vector<QWindow*> keptAbove;
};

} // namespace hollowmere
