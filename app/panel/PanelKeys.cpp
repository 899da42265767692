/*
 * Turns one key press in the open panel into a Command. commandFor tries its cases in a fixed
 * order, and the first match wins. It checks the global shortcut first, so pressing it again hides
 * the panel. Then come Ctrl or Alt with a digit, Tab, Ctrl and Ctrl+Shift letters matched through
 * the keyboard layout, and last the named keys. Anything else gives none, leaving the key to the
 * search field. Only Shift, Ctrl, Alt and Meta count when modifiers are compared.
 */
#include "app/panel/PanelKeys.hpp"

#include <algorithm>
#include <array>

namespace hollowmere::PanelKeys {

namespace {

// Positions of the keypad digits 1 to 9.
constexpr std::array<std::uint32_t, 9> keypadDigits{83, 84, 85, 86, 87, 88, 89, 91, 92};

// Masks off every other modifier bit (for example Qt's keypad flag), so Ctrl with a keypad digit
// still compares equal to Ctrl alone.
constexpr Qt::KeyboardModifiers relevant =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

Qt::KeyboardModifiers held(const KeyPress& press) {
    return press.modifiers & relevant;
}

// The layout decides from the key's position and, for Qt keys A to Z, the lower-case letter Qt
// reports; with no position only that letter can match.
bool isLetter(const KeyPress& press, const KeyboardLayout& layout, char letter) {
    const char lower[2] = {letter, 0};
    KeyboardLayout::KeyEvent event;
    if (const auto position = press.position())
        event.keyCode = static_cast<std::uint16_t>(*position);
    else
        event.keyCode = 0xFFFF; // matches no key position
    if (press.key >= Qt::Key_A && press.key <= Qt::Key_Z)
        event.charactersIgnoringModifiers =
            std::string(1, static_cast<char>('a' + press.key - Qt::Key_A));
    return layout.eventMatches(event, lower);
}

} // namespace

std::optional<int> digitOf(const KeyPress& press) {
    // The main digit row counts by position first, whatever character the layout puts there.
    if (const auto position = press.position()) {
        if (const auto digit = Hotkey::digitForKeyCode(static_cast<std::uint16_t>(*position)))
            return digit;
        // A keypad key is a digit only while it types one: with Num Lock off the same keys
        // are arrows, Home, End and Page Up/Down.
        const auto it = std::find(keypadDigits.begin(), keypadDigits.end(), *position);
        // An entry's index plus one is its digit (the fifth entry gives 5). It counts only when
        // the key also reports that digit, and it is never used when the position is not in the
        // table.
        const int digit = static_cast<int>(it - keypadDigits.begin()) + 1;
        if (it != keypadDigits.end() && press.key == Qt::Key_0 + digit)
            return digit;
        return std::nullopt;
    }
    // With no position, Qt's keys 1 to 9 give their digit; 0 never does.
    if (press.key >= Qt::Key_1 && press.key <= Qt::Key_9)
        return press.key - Qt::Key_0;
    return std::nullopt;
}

Command commandFor(const KeyPress& press, const Field& field, const KeyboardLayout& layout,
                   const std::optional<Hotkey>& shortcut) {
    using Kind = Command::Kind;
    const Qt::KeyboardModifiers mods = held(press);
    const int key = press.key;

    if (shortcut) {
        const auto position = press.position();
        // The shortcut's modifiers are converted into the Hotkey's own form before comparing, so
        // the chord that opened the panel closes it.
        if (position && *position == shortcut->keyCode &&
            KeyPress::hotkeyModifiers(mods) == shortcut->carbonModifiers)
            return {Kind::hide};
    }
    // Ctrl+1 pastes row 0 and Alt+1 adds step digit 1. A digit with other modifiers falls through,
    // so a plain digit is typed into the search field.
    if (const auto digit = digitOf(press)) {
        if (mods == Qt::ControlModifier)
            return {Kind::pasteRow, *digit - 1};
        if (mods == Qt::AltModifier)
            return {Kind::stepDigit, *digit};
    }
    // Shift+Tab may come as Backtab or as Tab with Shift; both give 1, backwards.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return {Kind::cycleMode, (key == Qt::Key_Backtab || (mods & Qt::ShiftModifier)) ? 1 : 0};
    if (mods == Qt::ControlModifier) {
        if (isLetter(press, layout, 'c'))
            return {Kind::copy};
        if (isLetter(press, layout, 'o'))
            return {Kind::open};
        if (isLetter(press, layout, 'n'))
            return {Kind::move, 1};
        if (isLetter(press, layout, 'p'))
            return {Kind::move, -1};
        if (isLetter(press, layout, 'z'))
            return {Kind::undoDelete};
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (isLetter(press, layout, 'f'))
            return {Kind::reveal};
        // Ctrl+P moves up; with Shift it pins. No text field uses it.
        if (isLetter(press, layout, 'p'))
            return {Kind::togglePin};
    }
    switch (key) {
    case Qt::Key_Escape:
        return {Kind::hide};
    case Qt::Key_Down:
        if (mods == Qt::NoModifier)
            return {Kind::move, 1};
        // Moving by jump reaches the last row, and by -jump the first.
        if (mods == Qt::ControlModifier)
            return {Kind::move, jump};
        break;
    case Qt::Key_Up:
        if (mods == Qt::NoModifier)
            return {Kind::move, -1};
        if (mods == Qt::ControlModifier)
            return {Kind::move, -jump};
        break;
    case Qt::Key_End:
        if (mods == Qt::ControlModifier)
            return {Kind::move, jump};
        break;
    case Qt::Key_Home:
        if (mods == Qt::ControlModifier)
            return {Kind::move, -jump};
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier)
            return {Kind::paste};
        if (mods == Qt::ShiftModifier)
            return {Kind::pastePlain};
        break;
    case Qt::Key_Menu:
        if (mods == Qt::NoModifier)
            return {Kind::rowMenu};
        break;
    case Qt::Key_F10:
        // The keyboard's other way to a context menu where there is no Menu key.
        if (mods == Qt::ShiftModifier)
            return {Kind::rowMenu};
        break;
    case Qt::Key_Delete:
        // Shift+Del is Cut in a text field: with text selected there, the field takes it.
        if (mods == Qt::ShiftModifier)
            return field.hasSelection ? Command{Kind::none} : Command{Kind::deleteEntry};
        // Del with nothing after the cursor (empty field, or cursor at the end with no selection)
        // is swallowed rather than passed to the field; otherwise the field deletes.
        if ((mods == Qt::NoModifier || mods == Qt::ControlModifier) &&
            (field.empty || (field.cursorAtEnd && !field.hasSelection)))
            return {Kind::swallow};
        break;
    case Qt::Key_Backspace:
        // The same for Backspace at the field's start, including with Ctrl or Ctrl+Shift.
        if ((mods == Qt::NoModifier || mods == Qt::ControlModifier ||
             mods == (Qt::ControlModifier | Qt::ShiftModifier)) &&
            (field.empty || (field.cursorAtStart && !field.hasSelection)))
            return {Kind::swallow};
        break;
    // Page keys move by page whatever modifiers are held.
    case Qt::Key_PageUp:
        return {Kind::move, -page};
    case Qt::Key_PageDown:
        return {Kind::move, page};
    default:
        break;
    }
    return {Kind::none};
}

} // namespace hollowmere::PanelKeys
