#pragma once

#include "app/platform/GlobalShortcut.hpp"
#include "app/platform/x11/XcbSupport.hpp"

#include <memory>
#include <vector>

class QSocketNotifier;

namespace hollowmere {

// The global shortcut as passive key grabs on the root window, on a connection of its own
// whose events the GUI thread reads.
class X11GlobalShortcut final : public GlobalShortcut {
  public:
    // Absent when the display cannot be reached.
    static std::unique_ptr<X11GlobalShortcut> open();
    ~X11GlobalShortcut() override;

    std::optional<Refusal> grab(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void ungrab() override;

  private:
    explicit X11GlobalShortcut(std::unique_ptr<xcb::Connection> connection);
    void readEvents();

    struct Grab {
        xcb_keycode_t key = 0;
        std::uint16_t modifiers = 0;
        std::uint16_t ignored = 0; // lock bits that may be on or off
        std::vector<std::uint16_t> variants;
    };

    std::unique_ptr<xcb::Connection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<Grab> grab_;
    bool keyDown_ = false;
};

} // namespace hollowmere
