#pragma once

#include <cstdint>
#include <string>

namespace hollowmere {

// Key presses made up for other applications (the paste keystroke). GUI thread.
class KeySynthesizer {
  public:
    virtual ~KeySynthesizer() = default;

    // Whether made-up key presses reach other applications at all. Pasting into another
    // application is offered only when they do.
    virtual bool isAvailable() const = 0;

    // The way made-up key presses reach other applications here, as the settings name it ("the
    // X server's XTEST extension"), whether or not this session offers it.
    virtual std::string method() const = 0;

    // The modifiers the user holds down now, as Hotkey flags.
    virtual std::uint32_t heldModifiers() = 0;

    // Presses the modifiers (Hotkey flags), presses and releases the key at `keyCode` (a key
    // position), then releases the modifiers.
    virtual void postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;

    // The same for the key that types `character` when no key of the layout types it (a
    // layout without Latin letters has no "v"): a spare key is lent that character for the
    // keystroke and given back afterwards.
    virtual void postCharacterKeystroke(char32_t character, std::uint32_t carbonModifiers) = 0;

  protected:
    KeySynthesizer() = default;
};

} // namespace hollowmere
