/*
 * Checks PasteChord::forApplication against a table of application ids. No id, an empty id and
 * ordinary applications get Ctrl+V. The listed terminals get Ctrl+Shift+V, and the X terminals get
 * Shift+Insert. Matching ignores case and a ".desktop" suffix. The "xterminal" row shows that a
 * name only partly matching a terminal does not count.
 */
#include "app/capture/PasteChord.hpp"
#include "core/input/Hotkey.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

TEST(PasteChord, TerminalsGetTheirPasteChord) {
    const PasteChord ctrlV{PasteChord::Key::v, Hotkey::cmdKey, false};
    const PasteChord ctrlShiftV{PasteChord::Key::v, Hotkey::cmdKey | Hotkey::shiftKey, false};
    const PasteChord shiftInsert{PasteChord::Key::insert, Hotkey::shiftKey, true};
    const std::pair<std::optional<std::string_view>, PasteChord> cases[] = {
        {std::nullopt, ctrlV},
        {"org.gnome.TextEditor", ctrlV},
        {"firefox", ctrlV},
        {"", ctrlV},
        {"org.gnome.Terminal", ctrlShiftV},
        {"org.gnome.Terminal.desktop", ctrlShiftV},
        {"Gnome-terminal", ctrlShiftV},
        {"konsole", ctrlShiftV},
        {"Alacritty", ctrlShiftV},
        {"kitty", ctrlShiftV},
        {"XTerm", shiftInsert},
        {"debian-uxterm.desktop", shiftInsert},
        {"URxvt", shiftInsert},
        {"xterminal", ctrlV}, // names are matched whole
    };
    for (const auto& [id, chord] : cases) {
        EXPECT_EQ(PasteChord::forApplication(id), chord) << (id ? *id : "(none)");
    }
}

} // namespace
} // namespace hollowmere
