#pragma once

#include "app/platform/SystemShortcuts.hpp"

namespace hollowmere {

// X11 has no service for switching the desktop's shortcuts off one by one. While the panel is
// open it grabs the keyboard instead, which keeps them from firing.
class X11SystemShortcuts final : public SystemShortcuts {
  public:
    bool isAvailable() const override { return false; }
    bool isEnabled(int) const override { return true; }
    int setEnabled(int, bool) override { return -1; }
};

} // namespace hollowmere
