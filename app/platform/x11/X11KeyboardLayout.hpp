#pragma once

#include "app/platform/TranslatingKeyboardLayout.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <memory>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace hollowmere {

// The look-ups against the X server's keymap, through xkbcommon. The keymap is fetched again
// whenever the server reports a new one, so a layout change is seen at the next look-up.
class X11KeyboardLayout final : public TranslatingKeyboardLayout {
  public:
    // Absent when the display cannot be reached or has no XKB.
    static std::unique_ptr<X11KeyboardLayout> open();
    ~X11KeyboardLayout() override;

  protected:
    std::optional<std::string> translate(std::uint32_t keyCode, bool withCommand) const override;
    void refresh() const override;

  private:
    explicit X11KeyboardLayout(std::unique_ptr<xcb::Connection> connection);
    bool load() const;

    std::unique_ptr<xcb::Connection> connection_;
    std::int32_t device_ = -1;
    xkb_context* context_ = nullptr;
    mutable xkb_keymap* keymap_ = nullptr;
    mutable xkb_state* state_ = nullptr;
    // The first layout (XKB group) that types Latin letters, else the first one: a keyboard
    // with Cyrillic letters only still names its keys.
    mutable std::uint32_t lookupLayout_ = 0;
};

} // namespace hollowmere
