/*
 * Translates Qt's current keyboard modifiers into Hotkey flags, or none when no window of the
 * application has focus.
 */
#include "app/platform/wayland/HeldModifiers.hpp"

#include "core/input/Hotkey.hpp"

#include <QGuiApplication>

namespace hollowmere::wayland {

std::uint32_t heldModifiers() {
    if (!QGuiApplication::focusWindow())
        return 0;
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    // Control becomes cmdKey and Meta becomes controlKey; PortalKeySynthesizer::post crosses them
    // back the same way when pressing keys.
    std::uint32_t flags = 0;
    if (held & Qt::ControlModifier)
        flags |= Hotkey::cmdKey;
    if (held & Qt::ShiftModifier)
        flags |= Hotkey::shiftKey;
    if (held & Qt::AltModifier)
        flags |= Hotkey::optionKey;
    if (held & Qt::MetaModifier)
        flags |= Hotkey::controlKey;
    return flags;
}

} // namespace hollowmere::wayland
