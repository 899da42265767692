/*
 * Converts the global shortcut between its stored JSON form and the text shown to the user. A
 * fixed table maps key positions to a symbol (specialKeyName) and a word name (specialKeyText).
 * displayText joins modifierText with keyLabel, which picks the word name, else the layout's key
 * name uppercased, else the key code. fromJSON parses with a callback that drops nested
 * containers, then reads both members through uint32Member's range checks.
 */
#include "core/input/Hotkey.hpp"

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include <algorithm>
#include <limits>

namespace hollowmere {

namespace {

// symbol is what specialKeyName returns and text what specialKeyText returns; for F-keys and Space
// the two are the same.
struct SpecialKey {
    std::uint32_t keyCode;
    std::string_view symbol;
    std::string_view text;
};

// The size must equal the entry count: a shorter list would leave default entries with key code 0
// and empty strings, which findSpecialKey would then return for key code 0.
constexpr std::array<SpecialKey, 27> specialKeys{{
    {36, "↩", "Return"}, {48, "⇥", "Tab"},     {49, "Space", "Space"}, {51, "⌫", "Backspace"},
    {53, "⎋", "Esc"},    {76, "⌤", "Enter"},   {96, "F5", "F5"},       {97, "F6", "F6"},
    {98, "F7", "F7"},    {99, "F3", "F3"},     {100, "F8", "F8"},      {101, "F9", "F9"},
    {103, "F11", "F11"}, {109, "F10", "F10"},  {111, "F12", "F12"},    {115, "↖", "Home"},
    {116, "⇞", "PgUp"},  {117, "⌦", "Del"},    {118, "F4", "F4"},      {119, "↘", "End"},
    {120, "F2", "F2"},   {121, "⇟", "PgDown"}, {122, "F1", "F1"},      {123, "←", "Left"},
    {124, "→", "Right"}, {125, "↓", "Down"},   {126, "↑", "Up"},
}};

const SpecialKey* findSpecialKey(std::uint32_t keyCode) {
    const auto it = std::find_if(specialKeys.begin(), specialKeys.end(),
                                 [&](const SpecialKey& k) { return k.keyCode == keyCode; });
    // The pointer refers into the static table, so it stays valid for the life of the program.
    return it == specialKeys.end() ? nullptr : &*it;
}

// Key names come from the keyboard layout and may be any letter ("é" on a French layout), so
// this is Unicode simple upper-casing; malformed UTF-8 becomes U+FFFD rather than passing
// through.
std::string uppercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t codepoint = 0;
        utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &codepoint);
        // A malformed sequence consumes exactly one byte and yields one U+FFFD, so the loop always
        // advances; a lone "\xC3" becomes a single U+FFFD.
        if (used <= 0) {
            codepoint = 0xFFFD;
            used = 1;
        } else {
            // Simple one-to-one mapping, so "é" becomes "É"; scalars with no uppercase form come
            // back unchanged.
            codepoint = utf8proc_toupper(codepoint);
        }
        utf8proc_uint8_t encoded[4];
        // Writes 1 to 4 bytes and returns how many, which is all that gets appended.
        const auto length = utf8proc_encode_char(codepoint, encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
        bytes += used;
        left -= used;
    }
    return out;
}

std::string keyLabel(std::uint32_t keyCode, std::optional<std::string_view> special,
                     std::optional<std::string_view> keyName) {
    // A special key's word name wins over the layout's name, so Return shows as "Return" and not
    // as a control character.
    if (special) {
        return std::string(*special);
    }
    if (keyName) {
        return uppercased(*keyName);
    }
    // For example key code 50 with no special name and no layout name gives "#50".
    return "#" + std::to_string(keyCode);
}

std::optional<std::uint32_t> uint32Member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) {
        return std::nullopt;
    }
    // Unsigned is tested first because nlohmann stores non-negative integers as unsigned; floats
    // pass neither test, so 3.0 is rejected, as are -1 and 4294967296.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(value);
        }
    } else if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value >= 0 && value <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(value);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> Hotkey::specialKeyName(std::uint32_t keyCode) {
    if (const auto* key = findSpecialKey(keyCode)) {
        return key->symbol;
    }
    return std::nullopt;
}

std::optional<std::string_view> Hotkey::specialKeyText(std::uint32_t keyCode) {
    if (const auto* key = findSpecialKey(keyCode)) {
        return key->text;
    }
    return std::nullopt;
}

std::optional<int> Hotkey::digitForKeyCode(std::uint16_t keyCode) {
    const auto it = std::find(digitKeyCodes.begin(), digitKeyCodes.end(), keyCode);
    if (it == digitKeyCodes.end()) {
        return std::nullopt;
    }
    // The index in digitKeyCodes is the digit minus one: key code 23 sits at index 4, giving 5.
    return static_cast<int>(it - digitKeyCodes.begin()) + 1;
}

bool Hotkey::isValid() const {
    // Shift by itself, or no modifier at all, is invalid; cmdKey|shiftKey (0x300) is valid.
    return (carbonModifiers & (cmdKey | optionKey | controlKey)) != 0;
}

std::string Hotkey::modifierText() const {
    // Qt's order (Meta, Ctrl, Alt, Shift), so the shortcut reads like the application's menus.
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> words{{
        {controlKey, "Super"},
        {cmdKey, "Ctrl"},
        {optionKey, "Alt"},
        {shiftKey, "Shift"},
    }};
    std::string out;
    // The order of words sets the output order: cmdKey|shiftKey gives "Ctrl+Shift".
    for (const auto& [flag, word] : words) {
        if (carbonModifiers & flag) {
            if (!out.empty()) {
                out += '+';
            }
            out += word;
        }
    }
    return out;
}

std::string Hotkey::displayText(std::optional<std::string_view> keyName) const {
    std::string out = modifierText();
    if (!out.empty()) {
        out += '+';
    }
    // With cmdKey|shiftKey, keyCode 9 and keyName "v", the result is "Ctrl+Shift+V".
    return out + keyLabel(keyCode, specialKeyText(keyCode), keyName);
}

std::string Hotkey::toJSON() const {
    // ordered_json keeps insertion order, which puts keyCode first in the stored form.
    nlohmann::ordered_json json;
    json["keyCode"] = keyCode;
    json["carbonModifiers"] = carbonModifiers;
    return json.dump();
}

std::optional<Hotkey> Hotkey::fromJSON(std::string_view text) {
    // Nested containers are dropped while parsing: only the two top-level numbers matter, and a
    // hostile document should not be able to build a large tree.
    const auto keepTopLevelOnly = [](int depth, nlohmann::json::parse_event_t event,
                                     nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        // Returning false for a container that opens below the top level discards it; depth 0 is
        // the top-level object itself, which is kept.
        return !(opens && depth > 0);
    };
    // With exceptions off, malformed text gives a discarded value, which the object test rejects.
    const auto json = nlohmann::json::parse(text, keepTopLevelOnly, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto keyCode = uint32Member(json, "keyCode");
    const auto carbonModifiers = uint32Member(json, "carbonModifiers");
    // Both members are required; any other members are ignored.
    if (!keyCode || !carbonModifiers) {
        return std::nullopt;
    }
    return Hotkey{*keyCode, *carbonModifiers};
}

} // namespace hollowmere
