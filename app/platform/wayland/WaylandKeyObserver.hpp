#pragma once

#include "app/platform/KeyObserver.hpp"

namespace hollowmere {

// Wayland shows no client the keys typed into other programs' windows: nothing is watched.
class WaylandKeyObserver final : public KeyObserver {
  public:
    bool start(std::uint32_t) override { return false; }
    void stop() override {}
    bool isEnabled() const override { return false; }
    bool restart() override { return false; }
};

} // namespace hollowmere
