#pragma once

#include <cstdint>
#include <optional>

namespace hollowmere::KeyPositions {

// Shortcuts and key look-ups name keys by position (the key codes of Hotkey). X servers number
// keys by the kernel's input codes plus 8, which also name positions, so one fixed table
// translates between the two whatever layout is active.

// The X11 key code of the key at that position; absent for positions a PC keyboard lacks
// (the function key, for one).
std::optional<std::uint8_t> x11KeyCode(std::uint32_t position);

// The position of an X11 key code; absent for keys without one (Print, Scroll Lock and the
// like have positions; media and vendor keys do not).
std::optional<std::uint32_t> position(std::uint8_t x11KeyCode);

} // namespace hollowmere::KeyPositions
