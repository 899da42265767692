#pragma once

#include "app/platform/TranslatingKeyboardLayout.hpp"

#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace hollowmere {

// The look-ups against the keyboard layout the session configures through the XKB_DEFAULT_*
// variables (the way wlroots compositors are told their layout), else the system's default one.
class WaylandKeyboardLayout final : public TranslatingKeyboardLayout {
  public:
    // Absent when no keymap can be compiled.
    static std::unique_ptr<WaylandKeyboardLayout> open();
    ~WaylandKeyboardLayout() override;

    // The XKB name of the symbol the key at `keyCode` (a position) gives with no modifier
    // ("v", "Return", "comma"), the way desktops write key triggers; absent for no symbol.
    std::optional<std::string> symbolName(std::uint32_t keyCode) const;

  protected:
    std::optional<std::string> translate(std::uint32_t keyCode, bool withCommand) const override;

  private:
    WaylandKeyboardLayout() = default;

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

} // namespace hollowmere
