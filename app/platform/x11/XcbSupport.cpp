#include "app/platform/x11/XcbSupport.hpp"

#include "core/input/Hotkey.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>

namespace hollowmere::xcb {

std::unique_ptr<Connection> Connection::open() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(connection, screens.data->root));
}

Connection::~Connection() {
    xcb_disconnect(connection_);
}

std::optional<KeySet> keysDown(xcb_connection_t* connection) {
    Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    KeySet keys;
    for (int byte = 0; byte < 32; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            if (reply->keys[byte] & (1u << bit)) {
                keys.set(static_cast<std::size_t>(byte * 8 + bit));
            }
        }
    }
    return keys;
}

ModifierMap ModifierMap::query(xcb_connection_t* connection) {
    ModifierMap map;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto minKey = setup->min_keycode;
    const auto maxKey = setup->max_keycode;
    auto modCookie = xcb_get_modifier_mapping(connection);
    auto symCookie = xcb_get_keyboard_mapping(connection, minKey,
                                              static_cast<std::uint8_t>(maxKey - minKey + 1));
    Reply<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(connection, modCookie, nullptr));
    Reply<xcb_get_keyboard_mapping_reply_t> syms(
        xcb_get_keyboard_mapping_reply(connection, symCookie, nullptr));
    if (!mods || !syms) {
        return map;
    }
    const xcb_keycode_t* modKeys = xcb_get_modifier_mapping_keycodes(mods.get());
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(syms.get());
    const int perKey = syms->keysyms_per_keycode;
    const int symCount = xcb_get_keyboard_mapping_keysyms_length(syms.get());

    auto keyHas = [&](xcb_keycode_t key, std::initializer_list<xcb_keysym_t> wanted) {
        if (key < minKey || key > maxKey) {
            return false;
        }
        const int first = (key - minKey) * perKey;
        for (int i = 0; i < perKey && first + i < symCount; ++i) {
            for (auto w : wanted) {
                if (keysyms[first + i] == w) {
                    return true;
                }
            }
        }
        return false;
    };

    bool altFound = false;
    bool superFound = false;
    bool numFound = false;
    for (int mod = 0; mod < 8; ++mod) {
        map.keysOfModifier[static_cast<std::size_t>(mod)].clear();
        const auto bit = static_cast<std::uint16_t>(1u << mod);
        for (int i = 0; i < mods->keycodes_per_modifier; ++i) {
            const xcb_keycode_t key = modKeys[mod * mods->keycodes_per_modifier + i];
            if (key == 0) {
                continue;
            }
            map.keysOfModifier[static_cast<std::size_t>(mod)].push_back(key);
            if (mod == 0 && map.keysOfModifier[0].size() == 1) {
                map.shiftKey = key;
            }
            if (mod == 2 && map.keysOfModifier[2].size() == 1) {
                map.controlKey = key;
            }
            if (mod < 3) {
                continue;
            }
            if (!altFound && keyHas(key, {XKB_KEY_Alt_L, XKB_KEY_Alt_R})) {
                altFound = true;
                map.alt = bit;
                map.altKey = key;
            }
            if (!superFound && keyHas(key, {XKB_KEY_Super_L, XKB_KEY_Super_R})) {
                superFound = true;
                map.super = bit;
                map.superKey = key;
            }
            if (!numFound && keyHas(key, {XKB_KEY_Num_Lock})) {
                numFound = true;
                map.numLock = bit;
            }
            if (map.scrollLock == 0 && keyHas(key, {XKB_KEY_Scroll_Lock})) {
                map.scrollLock = bit;
            }
        }
    }
    // Prefer the left-hand keys for pressing: that is what users press.
    for (int mod = 3; mod < 8; ++mod) {
        const auto bit = static_cast<std::uint16_t>(1u << mod);
        for (auto key : map.keysOfModifier[static_cast<std::size_t>(mod)]) {
            if (bit == map.alt && keyHas(key, {XKB_KEY_Alt_L})) {
                map.altKey = key;
            }
            if (bit == map.super && keyHas(key, {XKB_KEY_Super_L})) {
                map.superKey = key;
            }
        }
    }
    if (!numFound) {
        map.numLock = 0;
    }
    return map;
}

std::uint16_t ModifierMap::maskOf(std::uint32_t carbon) const {
    std::uint16_t mask = 0;
    if (carbon & Hotkey::cmdKey) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (carbon & Hotkey::shiftKey) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (carbon & Hotkey::optionKey) {
        mask |= alt;
    }
    if (carbon & Hotkey::controlKey) {
        mask |= super;
    }
    return mask;
}

std::uint32_t ModifierMap::carbonOf(std::uint16_t mask) const {
    std::uint32_t carbon = 0;
    if (mask & XCB_MOD_MASK_CONTROL) {
        carbon |= Hotkey::cmdKey;
    }
    if (mask & XCB_MOD_MASK_SHIFT) {
        carbon |= Hotkey::shiftKey;
    }
    if (alt != 0 && (mask & alt)) {
        carbon |= Hotkey::optionKey;
    }
    if (super != 0 && (mask & super)) {
        carbon |= Hotkey::controlKey;
    }
    return carbon;
}

std::uint32_t ModifierMap::carbonOfKeys(const KeySet& keys) const {
    std::uint16_t mask = 0;
    for (int mod = 0; mod < 8; ++mod) {
        for (auto key : keysOfModifier[static_cast<std::size_t>(mod)]) {
            if (keys.test(key)) {
                mask |= static_cast<std::uint16_t>(1u << mod);
            }
        }
    }
    return carbonOf(mask);
}

} // namespace hollowmere::xcb
