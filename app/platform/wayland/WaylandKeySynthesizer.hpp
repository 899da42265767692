#pragma once

#include "app/platform/KeySynthesizer.hpp"

#include <memory>
#include <string>
#include <thread>

namespace hollowmere {

// Key presses through the compositor's zwp_virtual_keyboard_manager_v1 (wlroots compositors
// offer it), on a connection and thread of their own: the keystroke gets a keymap made for it,
// uploaded before its keys. Where the manager is not offered it cannot paste, and the desktop
// portal's keyboard (PortalKeySynthesizer) is the way left.
class WaylandKeySynthesizer final : public KeySynthesizer {
  public:
    // Never null: without a compositor or a virtual keyboard it reports that it can't paste.
    // `display` names the compositor's socket; null: $WAYLAND_DISPLAY.
    static std::unique_ptr<WaylandKeySynthesizer> open(const char* display = nullptr);
    ~WaylandKeySynthesizer() override;

    bool isAvailable() const override;
    // Wayland tells a client the modifiers only while one of its windows has the keyboard (the
    // open panel); otherwise none are taken as held: the virtual keyboard sends a modifier
    // state of its own, so what the user holds does not mix into the keystroke.
    std::uint32_t heldModifiers() override;
    void postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void postCharacterKeystroke(char32_t character, std::uint32_t carbonModifiers) override;
    std::string method() const override;

    struct Shared;

  private:
    explicit WaylandKeySynthesizer(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace hollowmere
