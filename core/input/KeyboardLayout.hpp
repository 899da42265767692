#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hollowmere {

// Look-ups against the user's current keyboard layout. The desktop side implements them; they
// read the layout afresh on every call and are called on the UI thread only. Key codes are the
// same keyboard positions as Hotkey::keyCode.
class KeyboardLayout {
  public:
    // A key press as the look-ups need it.
    struct KeyEvent {
        std::uint16_t keyCode = 0;
        // What the key types with no modifier applied (UTF-8).
        std::string charactersIgnoringModifiers;
    };

    virtual ~KeyboardLayout() = default;

    // The text to show for a key: Hotkey::specialKeyName when it has one, else what the key
    // prints in the current layout that can type Latin letters (so a Cyrillic or Greek input
    // source still names the Latin letter), control characters trimmed; absent when it prints
    // nothing.
    virtual std::optional<std::string> keyName(std::uint32_t keyCode) const = 0;

    // The lowest key code (0 to 127) whose key, with Command held or not, types character,
    // compared lowercased; absent when no key does.
    virtual std::optional<std::uint16_t> keyCode(std::string_view character,
                                                 bool withCommand) const = 0;

    // Whether event is the key that types character: its unmodified characters, lowercased,
    // equal character, or its key code is keyCode(character, true).
    virtual bool eventMatches(const KeyEvent& event, std::string_view character) const = 0;

  protected:
    KeyboardLayout() = default;
    KeyboardLayout(const KeyboardLayout&) = default;
    KeyboardLayout& operator=(const KeyboardLayout&) = default;
};

} // namespace hollowmere
