/*
 * Checks Hotkey, a key code paired with a set of modifier bits. The tests cover display text, the
 * rule for a usable shortcut, the names of special keys, digit-key lookup, equality and hashing,
 * and the JSON form. The expected strings show how the named bits are displayed: cmdKey as Ctrl,
 * controlKey as Super, optionKey as Alt. Every display lists the modifiers in the order Super,
 * Ctrl, Alt, Shift.
 */
#include "core/input/Hotkey.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

using namespace hollowmere;
using namespace std::string_literals;

namespace {
constexpr std::uint32_t cmd = Hotkey::cmdKey;
constexpr std::uint32_t shift = Hotkey::shiftKey;
constexpr std::uint32_t option = Hotkey::optionKey;
constexpr std::uint32_t control = Hotkey::controlKey;
constexpr std::uint32_t allFour = cmd | shift | option | control;
// cmd | shift is 0x300, which is 768 in the JSON test; key code 9 carries the layout name "v" in
// the display test.
constexpr Hotkey ctrlShiftV{9, cmd | shift};
} // namespace

TEST(HotkeyTest, DisplayText) {
    // Each case gives a hotkey, the layout's name for its key (nullopt when it has none), and the
    // expected text. Without a name, a key that is not special shows as "#" and its code. An empty
    // name with no modifiers gives an empty string.
    const std::vector<std::tuple<Hotkey, std::optional<std::string_view>, std::string>> cases{
        {ctrlShiftV, "v", "Ctrl+Shift+V"},
        {{49, allFour}, "x", "Super+Ctrl+Alt+Shift+Space"},
        {{50, cmd}, std::nullopt, "Ctrl+#50"},
        // A special key ignores whatever name the layout gives.
        {{36, option}, "x", "Alt+Return"},
        {{126, control | cmd}, std::nullopt, "Super+Ctrl+Up"},
        {{122, shift}, "f1", "Shift+F1"},
        {{117, option | shift}, std::nullopt, "Alt+Shift+Del"},
        // Layout names are upper-cased beyond ASCII; bytes that are not UTF-8 are replaced.
        {{19, control}, "é", "Super+É"},
        {{41, option}, "ö", "Alt+Ö"},
        {{0, cmd}, std::string_view("a\xff"), "Ctrl+A\uFFFD"},
        {{0, 0}, "a", "A"},
        {{0, 0}, "", ""},
        // Flags outside the four modifiers show nothing.
        {{3, 0x1 | 0x400 | 0x10000}, "f", "F"},
    };
    for (const auto& [hotkey, keyName, words] : cases) {
        EXPECT_EQ(hotkey.displayText(keyName), words);
    }
    // modifierText is the prefix alone, with no trailing "+".
    EXPECT_EQ((Hotkey{0, allFour}).modifierText(), "Super+Ctrl+Alt+Shift");
    EXPECT_EQ((Hotkey{0, shift}).modifierText(), "Shift");
    EXPECT_EQ((Hotkey{0, 0}).modifierText(), "");
}

TEST(HotkeyTest, ValidNeedsCtrlAltOrSuper) {
    // Shift alone and unrelated flag bits never make a hotkey valid; any one of cmd, option or
    // control does, with or without shift.
    const std::vector<std::pair<std::uint32_t, bool>> cases{
        {0, false},     {shift, false},  {0x1 | 0x400, false},   {cmd, true},
        {option, true}, {control, true}, {shift | option, true}, {allFour, true},
    };
    for (const auto& [modifiers, valid] : cases) {
        EXPECT_EQ((Hotkey{0, modifiers}).isValid(), valid) << modifiers;
    }
}

TEST(HotkeyTest, SpecialKeys) {
    // Each entry holds a key code, the symbol form from specialKeyName and the word form from
    // specialKeyText.
    const std::vector<std::tuple<std::uint32_t, std::string_view, std::string_view>> known{
        {36, "↩", "Return"},  {48, "⇥", "Tab"},   {49, "Space", "Space"}, {51, "⌫", "Backspace"},
        {53, "⎋", "Esc"},     {76, "⌤", "Enter"}, {99, "F3", "F3"},       {103, "F11", "F11"},
        {111, "F12", "F12"},  {115, "↖", "Home"}, {116, "⇞", "PgUp"},     {119, "↘", "End"},
        {121, "⇟", "PgDown"}, {123, "←", "Left"}, {125, "↓", "Down"},
    };
    for (const auto& [code, symbol, text] : known) {
        EXPECT_EQ(Hotkey::specialKeyName(code), symbol) << code;
        EXPECT_EQ(Hotkey::specialKeyText(code), text) << code;
    }
    // Exactly the twelve function keys and fifteen others have names, and both forms agree on
    // which keys those are.
    int named = 0;
    std::unordered_set<std::string_view> names;
    // Scanning codes 0 to 299 shows that both lookups name the same 27 codes and that no two
    // symbols repeat.
    for (std::uint32_t code = 0; code < 300; ++code) {
        const auto symbol = Hotkey::specialKeyName(code);
        EXPECT_EQ(symbol.has_value(), Hotkey::specialKeyText(code).has_value()) << code;
        if (symbol) {
            ++named;
            names.insert(*symbol);
        }
    }
    EXPECT_EQ(named, 27);
    EXPECT_EQ(names.size(), 27u);
    // A code with bits above a special key's value, such as 0x10000 + 36, is not special, so the
    // whole code is looked up.
    for (const std::uint32_t code : {0u, 9u, 50u, 127u, 0x10000u + 36u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(Hotkey::specialKeyName(code)) << code;
    }
}

TEST(HotkeyTest, DigitKeys) {
    // Index 0 of digitKeyCodes holds the key for digit 1. The key codes are not in digit order: 22
    // gives 6 and 23 gives 5.
    for (std::size_t i = 0; i < Hotkey::digitKeyCodes.size(); ++i) {
        EXPECT_EQ(Hotkey::digitForKeyCode(Hotkey::digitKeyCodes[i]), static_cast<int>(i) + 1);
    }
    EXPECT_EQ(Hotkey::digitForKeyCode(18), 1);
    EXPECT_EQ(Hotkey::digitForKeyCode(23), 5);
    EXPECT_EQ(Hotkey::digitForKeyCode(22), 6);
    EXPECT_EQ(Hotkey::digitForKeyCode(25), 9);
    // The 0 key, the keypad digits and letters are not step-paste digits.
    for (const std::uint16_t code : {29, 82, 83, 84, 87, 91, 92, 0, 24, 27, 0xFFFF}) {
        EXPECT_FALSE(Hotkey::digitForKeyCode(code)) << code;
    }
}

TEST(HotkeyTest, EqualityAndHash) {
    // Equal hotkeys hash alike, and either field alone tells two hotkeys apart; the swapped pair
    // checks that the hash does not simply add or XOR the fields.
    const std::hash<Hotkey> hash;
    EXPECT_EQ(hash(Hotkey{9, 0x300}), hash(ctrlShiftV));
    EXPECT_NE(ctrlShiftV, (Hotkey{9, 0x100}));
    EXPECT_NE(ctrlShiftV, (Hotkey{8, 0x300}));
    // Swapped fields must not collide.
    EXPECT_NE(hash(Hotkey{1, 2}), hash(Hotkey{2, 1}));
}

TEST(HotkeyJSONTest, EncodesKeyCodeFirst) {
    // The output puts keyCode before carbonModifiers, and round trips hold up to the 32-bit
    // maximum in both fields.
    EXPECT_EQ(ctrlShiftV.toJSON(), R"({"keyCode":9,"carbonModifiers":768})");
    for (const Hotkey h : {ctrlShiftV, Hotkey{0, 0}, Hotkey{0xFFFFFFFF, 0xFFFFFFFF}}) {
        EXPECT_EQ(Hotkey::fromJSON(h.toJSON()), h);
    }
}

TEST(HotkeyJSONTest, DecodesOnlyObjectsWithBothUnsignedMembers) {
    // Decoding accepts either member order, surrounding whitespace and extra members. Each of the
    // two members must be a JSON integer from 0 to 4294967295. Null, strings, booleans, negatives,
    // fractions, out-of-range numbers, arrays, objects, non-object roots, truncated or trailing
    // text, an embedded NUL and invalid bytes all give nullopt.
    const std::vector<std::pair<std::string, std::optional<Hotkey>>> cases{
        {R"({"carbonModifiers":4096,"keyCode":18})", Hotkey{18, 4096}},
        {" {\n \"keyCode\" : 0 , \"carbonModifiers\" : 0 } ", Hotkey{0, 0}},
        {R"({"keyCode":4294967295,"carbonModifiers":256})", Hotkey{0xFFFFFFFF, 256}},
        {R"({"keyCode":9,"carbonModifiers":768,"extra":[1,{"a":2}]})", Hotkey{9, 768}},
        {R"({"keyCode":9})", std::nullopt},
        {R"({"carbonModifiers":768})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"keyCode":null,"carbonModifiers":768})", std::nullopt},
        {R"({"keyCode":"9","carbonModifiers":768})", std::nullopt},
        {R"({"keyCode":true,"carbonModifiers":768})", std::nullopt},
        {R"({"keyCode":-1,"carbonModifiers":768})", std::nullopt},
        {R"({"keyCode":9.5,"carbonModifiers":768})", std::nullopt},
        {R"({"keyCode":9,"carbonModifiers":4294967296})", std::nullopt},
        {R"({"keyCode":9,"carbonModifiers":1e400})", std::nullopt},
        {R"({"keyCode":[9],"carbonModifiers":768})", std::nullopt},
        {R"({"keyCode":{"v":9},"carbonModifiers":768})", std::nullopt},
        {R"([9,768])", std::nullopt},
        {R"(9)", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({"keyCode":9,"carbonModifiers":768)", std::nullopt},
        {R"({"keyCode":9,"carbonModifiers":768} trailing)", std::nullopt},
        {"", std::nullopt},
        {"{\"keyCode\":9,\0\"carbonModifiers\":768}"s, std::nullopt},
        {"\xff\xfe{", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Hotkey::fromJSON(text), expected) << text;
    }
}

TEST(HotkeyJSONTest, DeeplyNestedInputIsRejectedWithoutCrashing) {
    // 200000 nested arrays must be rejected without exhausting the stack. The same nesting under
    // an unrelated member does not stop the two wanted members from being read.
    const std::size_t depth = 200000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_FALSE(Hotkey::fromJSON(arrays));
    EXPECT_FALSE(Hotkey::fromJSON(R"({"keyCode":)" + arrays + R"(,"carbonModifiers":1})"));
    EXPECT_EQ(Hotkey::fromJSON(R"({"x":)" + arrays + R"(,"keyCode":1,"carbonModifiers":2})"),
              (Hotkey{1, 2}));
}
