#pragma once

#include "app/platform/GlobalShortcut.hpp"

namespace hollowmere {

// Wayland lets no client take a key for the whole desktop: the compositor's own key binding
// runs `hollowmere --toggle` instead. Taking the shortcut succeeds and does nothing, so the
// settings keep the user's choice for the desktops that can.
class WaylandGlobalShortcut final : public GlobalShortcut {
    Q_OBJECT

  public:
    std::optional<Refusal> grab(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void ungrab() override {}
    bool takesKeys() const override { return false; }

  private:
    bool explained_ = false;
};

} // namespace hollowmere
