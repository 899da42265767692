#pragma once

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace hollowmere::xcb {

// Replies and errors of xcb are malloc'ed.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// A connection of its own to the display of $DISPLAY.
class Connection {
  public:
    // Absent when the display cannot be reached.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }

  private:
    Connection(xcb_connection_t* connection, xcb_window_t root)
        : connection_(connection), root_(root) {}

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

// The keys down now, indexed by X11 key code.
using KeySet = std::bitset<256>;
std::optional<KeySet> keysDown(xcb_connection_t* connection);

// Which X11 modifier bits and keys stand for the four shortcut modifiers on this server, read
// from its modifier and keyboard mappings (Alt and Super may sit on any of Mod1 to Mod5).
struct ModifierMap {
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t numLock = XCB_MOD_MASK_2;
    std::uint16_t scrollLock = 0;
    // A key that sets each modifier, to press it.
    xcb_keycode_t controlKey = 37;
    xcb_keycode_t shiftKey = 50;
    xcb_keycode_t altKey = 64;
    xcb_keycode_t superKey = 133;
    // The key codes of each of the eight modifier bits.
    std::array<std::vector<xcb_keycode_t>, 8> keysOfModifier;

    // Falls back to the usual assignment when the server does not answer.
    static ModifierMap query(xcb_connection_t* connection);

    // X11 modifier bits of Hotkey flags.
    std::uint16_t maskOf(std::uint32_t carbonModifiers) const;
    // Hotkey flags of X11 modifier bits; lock bits and unmapped bits are dropped.
    std::uint32_t carbonOf(std::uint16_t mask) const;
    // Hotkey flags of the modifier keys in `keys`.
    std::uint32_t carbonOfKeys(const KeySet& keys) const;
};

} // namespace hollowmere::xcb
