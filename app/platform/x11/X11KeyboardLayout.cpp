#include "app/platform/x11/X11KeyboardLayout.hpp"

#include "app/platform/KeyPositions.hpp"

#include "app/platform/x11/XcbXkb.hpp"
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace hollowmere {

namespace {

// The positions of the letter keys A to Z of an ANSI keyboard.
constexpr std::array<std::uint32_t, 26> letterPositions{
    0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
    0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06};

std::optional<xkb_keysym_t> symAt(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                                  xkb_level_index_t level) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms) < 1) {
        return std::nullopt;
    }
    return syms[0];
}

// A layout types Latin when most letter keys give a to z on their first level: Dvorak and
// AZERTY do, Cyrillic and Greek layouts do not.
bool typesLatin(xkb_keymap* keymap, xkb_layout_index_t layout) {
    int latin = 0;
    for (auto position : letterPositions) {
        const auto key = KeyPositions::x11KeyCode(position);
        if (!key || layout >= xkb_keymap_num_layouts_for_key(keymap, *key)) {
            continue;
        }
        const auto sym = symAt(keymap, *key, layout, 0);
        if (sym && *sym >= XKB_KEY_a && *sym <= XKB_KEY_z) {
            ++latin;
        }
    }
    return latin > static_cast<int>(letterPositions.size()) / 2;
}

} // namespace

std::unique_ptr<X11KeyboardLayout> X11KeyboardLayout::open() {
    auto connection = xcb::Connection::open();
    if (!connection) {
        return nullptr;
    }
    if (!xkb_x11_setup_xkb_extension(
            connection->get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return nullptr;
    }
    auto layout = std::unique_ptr<X11KeyboardLayout>(new X11KeyboardLayout(std::move(connection)));
    if (!layout->context_ || layout->device_ < 0 || !layout->load()) {
        return nullptr;
    }
    return layout;
}

X11KeyboardLayout::X11KeyboardLayout(std::unique_ptr<xcb::Connection> connection)
    : connection_(std::move(connection)) {
    xcb_connection_t* c = connection_->get();
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    device_ = xkb_x11_get_core_keyboard_device_id(c);
    if (device_ >= 0) {
        // Only keymap replacements matter here; group switches do not change the answers.
        const std::uint16_t events =
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const std::uint16_t parts =
            XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        xcb_xkb_select_events(c, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, events,
                              parts, parts, nullptr);
        xcb_flush(c);
    }
}

X11KeyboardLayout::~X11KeyboardLayout() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

bool X11KeyboardLayout::load() const {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_->get(), device_,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        return false;
    }
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    lookupLayout_ = 0;
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap_); ++layout) {
        if (typesLatin(keymap_, layout)) {
            lookupLayout_ = layout;
            break;
        }
    }
    return true;
}

void X11KeyboardLayout::refresh() const {
    xcb_connection_t* c = connection_->get();
    bool changed = false;
    while (auto* raw = xcb_poll_for_event(c)) {
        xcb::Reply<xcb_generic_event_t> event(raw);
        changed = true; // only XKB keymap notifications are selected
    }
    if (changed) {
        load();
    }
}

std::optional<std::string> X11KeyboardLayout::translate(std::uint32_t keyCode,
                                                        bool withCommand) const {
    const auto key = KeyPositions::x11KeyCode(keyCode);
    if (!key || !keymap_) {
        return std::nullopt;
    }
    const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    const xkb_mod_mask_t held = (withCommand && control != XKB_MOD_INVALID) ? (1u << control) : 0;
    xkb_state_update_mask(state_, held, 0, 0, 0, 0, lookupLayout_);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, *key);
    if (layout == XKB_LAYOUT_INVALID) {
        return std::nullopt;
    }
    const xkb_level_index_t level = xkb_state_key_get_level(state_, *key, layout);
    // The symbol itself, not xkb_state_key_get_utf8: that one turns Ctrl+V into a control
    // character, while the question is which letter the key is.
    const auto sym = symAt(keymap_, *key, layout, level);
    if (!sym) {
        return std::nullopt;
    }
    char buffer[64] = {};
    const int size = xkb_keysym_to_utf8(*sym, buffer, sizeof buffer);
    if (size <= 1) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(size - 1));
}

} // namespace hollowmere
