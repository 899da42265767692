#pragma once

#include "app/platform/KeySynthesizer.hpp"

#include <optional>
#include <vector>

namespace hollowmere {

class FakeKeyObserver;

// Records the keystrokes asked for. When `observer` is set, each keystroke also reaches it as
// own events, the way the X server hands made-up events to the recording.
class FakeKeySynthesizer final : public KeySynthesizer {
  public:
    struct Keystroke {
        std::optional<std::uint32_t> keyCode; // absent for a character keystroke
        char32_t character = 0;
        std::uint32_t carbonModifiers = 0;
        bool operator==(const Keystroke&) const = default;
    };

    bool isAvailable() const override { return available; }
    std::string method() const override { return way; }
    std::uint32_t heldModifiers() override { return held; }
    void postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void postCharacterKeystroke(char32_t character, std::uint32_t carbonModifiers) override;

    bool available = true;
    std::string way = "the X server's XTEST extension";
    std::uint32_t held = 0;
    std::vector<Keystroke> posted;
    FakeKeyObserver* observer = nullptr;
};

} // namespace hollowmere
