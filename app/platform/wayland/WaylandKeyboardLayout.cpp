#include "app/platform/wayland/WaylandKeyboardLayout.hpp"

#include "app/platform/KeyPositions.hpp"

#include <xkbcommon/xkbcommon.h>

namespace hollowmere {

std::unique_ptr<WaylandKeyboardLayout> WaylandKeyboardLayout::open() {
    auto layout = std::unique_ptr<WaylandKeyboardLayout>(new WaylandKeyboardLayout());
    layout->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!layout->context_)
        return nullptr;
    // Null names: the XKB_DEFAULT_* variables, else the built-in defaults.
    layout->keymap_ = xkb_keymap_new_from_names(layout->context_, nullptr,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!layout->keymap_)
        return nullptr;
    layout->state_ = xkb_state_new(layout->keymap_);
    if (!layout->state_)
        return nullptr;
    return layout;
}

WaylandKeyboardLayout::~WaylandKeyboardLayout() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::optional<std::string> WaylandKeyboardLayout::translate(std::uint32_t keyCode,
                                                            bool withCommand) const {
    // Wayland keymaps number keys as X11 does (evdev code plus 8).
    const auto key = KeyPositions::x11KeyCode(keyCode);
    if (!key)
        return std::nullopt;
    const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    const xkb_mod_mask_t held = (withCommand && control != XKB_MOD_INVALID) ? (1u << control) : 0;
    xkb_state_update_mask(state_, held, 0, 0, 0, 0, 0);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, *key);
    if (layout == XKB_LAYOUT_INVALID)
        return std::nullopt;
    const xkb_level_index_t level = xkb_state_key_get_level(state_, *key, layout);
    const xkb_keysym_t* syms = nullptr;
    // The symbol, not the text: Ctrl+V would give a control character, while the question is
    // which letter the key is.
    if (xkb_keymap_key_get_syms_by_level(keymap_, *key, layout, level, &syms) < 1)
        return std::nullopt;
    char buffer[64] = {};
    const int size = xkb_keysym_to_utf8(syms[0], buffer, sizeof buffer);
    if (size <= 1)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(size - 1));
}

std::optional<std::string> WaylandKeyboardLayout::symbolName(std::uint32_t keyCode) const {
    const auto key = KeyPositions::x11KeyCode(keyCode);
    if (!key)
        return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, *key, 0, 0, &syms) < 1)
        return std::nullopt;
    char buffer[64] = {};
    if (xkb_keysym_get_name(syms[0], buffer, sizeof buffer) <= 0)
        return std::nullopt;
    return std::string(buffer);
}

} // namespace hollowmere
