#pragma once

#include "app/platform/KeyboardCapture.hpp"

namespace hollowmere {

// Under a Wayland compositor the keyboard belongs to the window that has the focus: the panel
// asks for the focus, and the compositor gives it to a newly shown window.
class WaylandKeyboardCapture final : public KeyboardCapture {
  public:
    Result capture(QWindow& window) override;
    void release() override {}
};

} // namespace hollowmere
