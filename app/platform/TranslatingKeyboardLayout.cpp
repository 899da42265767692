/*
 * Builds the KeyboardLayout look-ups on one backend question, translate(): what the key at a
 * position types. keyName prefers Hotkey's names for special keys, then names a key by its
 * unmodified text with control characters trimmed. keyCode scans positions for the one that types
 * a character. eventMatches tries the event's own text first and falls back to keyCode with
 * Command held. Comparisons lowercase through QString, so non-ASCII letters fold too. keyName and
 * keyCode call refresh() before translating.
 */
#include "app/platform/TranslatingKeyboardLayout.hpp"

#include "core/input/Hotkey.hpp"

#include <QString>

namespace hollowmere {

namespace {

std::string lowercased(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

bool isControl(char32_t c) {
    // C0 controls below 0x20, then DEL and the C1 range 0x7F to 0x9F.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Keys such as Return or Tab "type" control characters; they are named, not printed.
std::string trimmedControls(const std::string& text) {
    const std::u32string chars = QString::fromStdString(text).toStdU32String();
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && isControl(chars[begin])) {
        ++begin;
    }
    while (end > begin && isControl(chars[end - 1])) {
        --end;
    }
    return QString::fromStdU32String(chars.substr(begin, end - begin)).toStdString();
}

} // namespace

std::optional<std::string> TranslatingKeyboardLayout::keyName(std::uint32_t keyCode) const {
    if (const auto special = Hotkey::specialKeyName(keyCode)) {
        return std::string(*special);
    }
    // Above 0xFFFF only the special keys handled above have names; such positions are never
    // translated.
    if (keyCode > 0xFFFF) {
        return std::nullopt;
    }
    refresh();
    const auto typed = translate(keyCode, false);
    if (!typed) {
        return std::nullopt;
    }
    std::string name = trimmedControls(*typed);
    // A key whose text is nothing but control characters, such as a lone tab, trims to empty and
    // gets no name.
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::uint16_t> TranslatingKeyboardLayout::keyCode(std::string_view character,
                                                                bool withCommand) const {
    refresh();
    const std::string wanted = lowercased(character);
    // The first position from 0 to 127 whose text matches case-insensitively wins; positions from
    // 128 up are never tried.
    for (std::uint16_t code = 0; code < 128; ++code) {
        const auto typed = translate(code, withCommand);
        if (typed && !typed->empty() && lowercased(*typed) == wanted) {
            return code;
        }
    }
    return std::nullopt;
}

bool TranslatingKeyboardLayout::eventMatches(const KeyEvent& event,
                                             std::string_view character) const {
    // Only the event's text is lowercased here, not `character`, so this quick match succeeds only
    // for a lowercase `character`.
    if (lowercased(event.charactersIgnoringModifiers) == character) {
        return true;
    }
    // Falls back to the position that types `character` with Command's modifier held, so a press
    // of that key still matches.
    const auto code = keyCode(character, true);
    return code && *code == event.keyCode;
}

} // namespace hollowmere
