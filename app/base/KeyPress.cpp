/*
 * Reads a key press as Qt reports it into the key position and the modifier flags that stored
 * hotkeys use.
 */
#include "app/base/KeyPress.hpp"

#include "app/platform/KeyPositions.hpp"
#include "core/input/Hotkey.hpp"

namespace hollowmere {

std::optional<std::uint32_t> KeyPress::position() const {
    // Only codes 1 to 255 fit the byte that KeyPositions::position takes, and 0 means unknown.
    if (nativeScanCode == 0 || nativeScanCode > 255)
        return std::nullopt;
    return KeyPositions::position(static_cast<std::uint8_t>(nativeScanCode));
}

// Qt's Ctrl sets cmdKey and Meta sets controlKey; for example, Ctrl+Shift gives cmdKey | shiftKey.
std::uint32_t KeyPress::hotkeyModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= Hotkey::cmdKey;
    if (modifiers & Qt::ShiftModifier)
        flags |= Hotkey::shiftKey;
    if (modifiers & Qt::AltModifier)
        flags |= Hotkey::optionKey;
    if (modifiers & Qt::MetaModifier)
        flags |= Hotkey::controlKey;
    return flags;
}

} // namespace hollowmere
