#pragma once

#include "app/platform/KeySynthesizer.hpp"

namespace hollowmere {

// No made-up key presses reach other programs here: entries are put on the clipboard for the
// user to paste.
class WaylandKeySynthesizer final : public KeySynthesizer {
  public:
    bool isAvailable() const override { return false; }
    std::uint32_t heldModifiers() override { return 0; }
    void postKeystroke(std::uint32_t, std::uint32_t) override {}
    void postCharacterKeystroke(char32_t, std::uint32_t) override {}
};

} // namespace hollowmere
