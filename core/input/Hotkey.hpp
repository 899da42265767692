#pragma once

#include "core/HashCombine.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hollowmere {

// The global shortcut that opens the panel: a key position plus a modifier mask.
//
// keyCode is a macOS virtual key code. Those codes name positions on the keyboard (0 is the key
// left of S, 9 the one right of C, 18 the main-row 1), not characters, which keeps a stored
// shortcut on the same physical key whatever layout is active; the desktop backend translates
// positions to its own key codes with a fixed table.
//
// carbonModifiers uses the flag values below; they are also the stored form. On Linux the four
// flags stand for: cmdKey = Ctrl, shiftKey = Shift, optionKey = Alt, controlKey = Super.
struct Hotkey {
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    static constexpr std::uint32_t cmdKey = 0x100;
    static constexpr std::uint32_t shiftKey = 0x200;
    static constexpr std::uint32_t optionKey = 0x800;
    static constexpr std::uint32_t controlKey = 0x1000;

    // Key codes of the main-row digit keys 1 to 9, in digit order (the codes themselves are not).
    static constexpr std::array<std::uint16_t, 9> digitKeyCodes{18, 19, 20, 21, 23, 22, 26, 28, 25};

    // The symbol shown for a key whose printed character says nothing (Return, arrows, F-keys).
    static std::optional<std::string_view> specialKeyName(std::uint32_t keyCode);
    // 1 to 9 for the main-row digit keys, absent for every other key (0 and the keypad too).
    static std::optional<int> digitForKeyCode(std::uint16_t keyCode);

    // A shortcut needs Ctrl, Alt or Super: Shift alone would swallow typing.
    bool isValid() const;

    // The modifiers the way Linux desktops write shortcuts: "Super+Ctrl+Alt+Shift", each flag
    // under its Linux meaning; empty when none.
    std::string modifierText() const;
    // "Ctrl+Shift+V": modifierText and the key joined with "+"; the key is its word name
    // (specialKeyText), else keyName uppercased, else "#" and the decimal key code.
    std::string displayText(std::optional<std::string_view> keyName) const;
    // Word names of the special keys ("Return", "PgUp", "Left"), as Qt spells them.
    static std::optional<std::string_view> specialKeyText(std::uint32_t keyCode);

    // The stored form: {"keyCode":..,"carbonModifiers":..}, keyCode first.
    std::string toJSON() const;
    // Absent unless text is a JSON object holding both members as integers that fit 32 unsigned
    // bits; other members are ignored.
    static std::optional<Hotkey> fromJSON(std::string_view text);

    bool operator==(const Hotkey&) const = default;
};


} // namespace hollowmere

template <> struct std::hash<hollowmere::Hotkey> {
    std::size_t operator()(const hollowmere::Hotkey& h) const noexcept {
        std::size_t seed = 0;
        hollowmere::hashCombineValue(seed, h.keyCode);
        hollowmere::hashCombineValue(seed, h.carbonModifiers);
        return seed;
    }
};
