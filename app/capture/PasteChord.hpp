#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hollowmere {

// The keystroke that makes an application paste the clipboard. Ctrl+V almost everywhere; but a
// terminal passes Ctrl+V to the program running in it (xterm even inserts a control character),
// so terminals get the chord they bind to paste.
struct PasteChord {
    enum class Key {
        v,      // the key that types "v"
        insert, // the Insert key
    };

    Key key = Key::v;
    // Hotkey flags.
    std::uint32_t carbonModifiers = 0;
    // Its paste reads the PRIMARY selection rather than the clipboard (xterm's and rxvt's
    // Shift+Insert), so the entry has to be offered there too.
    bool readsPrimary = false;

    // The chord for the application with this id (a desktop-file id or a window class, in any
    // case, with or without ".desktop"); Ctrl+V for unknown or absent ids.
    static PasteChord forApplication(std::optional<std::string_view> appId);

    bool operator==(const PasteChord&) const = default;
};

} // namespace hollowmere
