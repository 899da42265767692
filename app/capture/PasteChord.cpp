/*
 * Picks the paste keystroke for an application id. The id is lower-cased and loses a trailing
 * ".desktop", then matched exactly against two lists: terminals that paste with Ctrl+Shift+V, and
 * xterm-style terminals whose Shift+Insert reads PRIMARY. Every other id, and an absent one, gets
 * plain Ctrl+V.
 */
#include "app/capture/PasteChord.hpp"

#include "core/input/Hotkey.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace hollowmere {

namespace {

// Terminal emulators whose clipboard paste is Ctrl+Shift+V, by desktop-file id and window
// class (lower-cased).
constexpr std::string_view ctrlShiftV[] = {
    "org.gnome.terminal",
    "gnome-terminal",
    "gnome-terminal-server",
    "org.gnome.console",
    "kgx",
    "org.gnome.ptyxis",
    "ptyxis",
    "org.kde.konsole",
    "konsole",
    "org.kde.yakuake",
    "yakuake",
    "xfce4-terminal",
    "org.xfce.terminal",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "org.lxqt.qterminal",
    "com.gexperts.tilix",
    "tilix",
    "terminator",
    "guake",
    "tilda",
    "sakura",
    "terminology",
    "alacritty",
    "org.alacritty.alacritty",
    "kitty",
    "org.wezfurlong.wezterm",
    "wezterm",
    "st",
    "st-256color",
    "deepin-terminal",
    "com.raggesilver.blackbox",
    "blackbox",
    "cool-retro-term",
    "roxterm",
    "com.mitchellh.ghostty",
    "ghostty",
    "io.elementary.terminal",
    "contour",
    "org.contourterminal.contour",
    "tabby",
    "hyper",
    "termite",
    "zutty",
    "cosmic-term",
    "com.system76.cosmicterm",
};

// Terminals that have no clipboard paste key by default; their Shift+Insert pastes PRIMARY.
constexpr std::string_view shiftInsertPrimary[] = {
    "xterm",        "uxterm", "debian-xterm", "debian-uxterm", "urxvt",
    "rxvt-unicode", "rxvt",   "urxvt-tabbed", "urxvtc",
};

} // namespace

PasteChord PasteChord::forApplication(std::optional<std::string_view> appId) {
    if (!appId) {
        return {Key::v, Hotkey::cmdKey, false};
    }
    // Each byte goes through unsigned char so that std::tolower never gets a negative value.
    std::string id(*appId);
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::string_view suffix = ".desktop";
    // The size test keeps an id that is exactly ".desktop" whole instead of emptying it. For
    // example, "Org.Gnome.Terminal.desktop" becomes "org.gnome.terminal", which is listed.
    if (id.size() > suffix.size() && id.ends_with(suffix)) {
        id.resize(id.size() - suffix.size());
    }
    // Only whole-id matches count, so "xterm-foo" matches neither list.
    auto listed = [&](const auto& list) {
        return std::find(std::begin(list), std::end(list), id) != std::end(list);
    };
    if (listed(ctrlShiftV)) {
        return {Key::v, Hotkey::cmdKey | Hotkey::shiftKey, false};
    }
    if (listed(shiftInsertPrimary)) {
        // readsPrimary tells the caller to put the entry on PRIMARY as well.
        return {Key::insert, Hotkey::shiftKey, true};
    }
    return {Key::v, Hotkey::cmdKey, false};
}

} // namespace hollowmere
