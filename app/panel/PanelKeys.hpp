#pragma once

#include "app/base/KeyPress.hpp"
#include "core/input/Hotkey.hpp"
#include "core/input/KeyboardLayout.hpp"

#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>

// What a key pressed in the open panel does. Keys are recognised by position where it matters
// (the digit row, the keypad), and letters by the key that types them on the first Latin
// layout, so the shortcuts work on a Russian or Greek layout too.
namespace hollowmere::PanelKeys {

// The search field's state, for the delete keys at its edges.
struct Field {
    bool empty = true;
    bool cursorAtStart = true;
    bool cursorAtEnd = true;
    bool hasSelection = false;
};

struct Command {
    enum class Kind {
        none,      // not the panel's: the search field gets it
        swallow,   // consumed silently (deleting past the field's edge)
        pasteRow,  // value: the row index
        stepDigit, // value: the digit
        cycleMode, // value: 1 backwards, 0 forwards
        copy,
        open,
        reveal,
        hide,
        move, // value: the distance
        paste,
        pastePlain, // the selected text entry without its rich-text and HTML forms
        deleteEntry,
        undoDelete,
        togglePin,
        rowMenu,
    };
    Kind kind = Kind::none;
    std::int64_t value = 0;
    bool operator==(const Command&) const = default;
};

// Moving by this much reaches the first or the last row.
inline constexpr std::int64_t jump = (std::int64_t{1} << 62) - 1;
inline constexpr std::int64_t page = 8;

// `shortcut`: the global shortcut, which reaches the panel while it holds the keyboard and then
// closes it.
Command commandFor(const KeyPress& press, const Field& field, const KeyboardLayout& layout,
                   const std::optional<Hotkey>& shortcut);

// The digit 1-9 of a main-row digit key, from its position whatever the layout types there;
// of a keypad key only when it types that digit (Num Lock on); without a position, from the key
// it reports.
std::optional<int> digitOf(const KeyPress& press);

} // namespace hollowmere::PanelKeys
