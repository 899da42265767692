#pragma once

#include <Qt>

#include <cstdint>
#include <optional>

namespace hollowmere {

// A key pressed in one of our windows, as Qt reports it, read the way shortcuts are stored.
struct KeyPress {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    std::uint32_t nativeScanCode = 0; // the X11 key code; 0 when unknown

    // The key's position (Hotkey::keyCode) from its X11 key code; absent when unknown.
    std::optional<std::uint32_t> position() const;
    // Qt's Ctrl, Shift, Alt and Meta (Super) as Hotkey modifier flags; other modifiers are
    // dropped.
    static std::uint32_t hotkeyModifiers(Qt::KeyboardModifiers modifiers);
};

} // namespace hollowmere
