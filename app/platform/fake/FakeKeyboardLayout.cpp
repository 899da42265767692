/*
 * Builds key tables from one list of 36 key positions: the default constructor maps each to its US
 * letter or digit and adds Return and Space, cyrillicOnly maps the same positions to Russian
 * letters, and translate looks a position up.
 */
#include "app/platform/fake/FakeKeyboardLayout.hpp"

#include <array>
#include <utility>

namespace hollowmere {

namespace {

// Positions of the letter and digit keys of an ANSI keyboard and what they type in US QWERTY,
// and in the Russian layout.
constexpr std::array<std::tuple<std::uint32_t, const char*, const char*>, 36> usAndRussian{{
    {0x00, "a", "ф"}, {0x0B, "b", "и"}, {0x08, "c", "с"}, {0x02, "d", "в"}, {0x0E, "e", "у"},
    {0x03, "f", "а"}, {0x05, "g", "п"}, {0x04, "h", "р"}, {0x22, "i", "ш"}, {0x26, "j", "о"},
    {0x28, "k", "л"}, {0x25, "l", "д"}, {0x2E, "m", "ь"}, {0x2D, "n", "т"}, {0x1F, "o", "щ"},
    {0x23, "p", "з"}, {0x0C, "q", "й"}, {0x0F, "r", "к"}, {0x01, "s", "ы"}, {0x11, "t", "е"},
    {0x20, "u", "г"}, {0x09, "v", "м"}, {0x0D, "w", "ц"}, {0x07, "x", "ч"}, {0x10, "y", "н"},
    {0x06, "z", "я"}, {0x12, "1", "1"}, {0x13, "2", "2"}, {0x14, "3", "3"}, {0x15, "4", "4"},
    {0x17, "5", "5"}, {0x16, "6", "6"}, {0x1A, "7", "7"}, {0x1C, "8", "8"}, {0x19, "9", "9"},
    {0x1D, "0", "0"},
}};

} // namespace

FakeKeyboardLayout::FakeKeyboardLayout() {
    // The same text serves without and with Command, so Command changes nothing until a test edits
    // keys.
    for (const auto& [position, latin, cyrillic] : usAndRussian) {
        keys[position] = {latin, latin};
    }
    keys[0x24] = {"\r", "\r"}; // Return
    keys[0x31] = {" ", " "};   // Space
}

FakeKeyboardLayout FakeKeyboardLayout::cyrillicOnly() {
    // Starts from the default layout, so Return and Space stay; only the 36 letter and digit
    // positions are overwritten, and digits stay digits because the Russian column repeats them.
    FakeKeyboardLayout layout;
    for (const auto& [position, latin, cyrillic] : usAndRussian) {
        layout.keys[position] = {cyrillic, cyrillic};
    }
    return layout;
}

std::optional<std::string> FakeKeyboardLayout::translate(std::uint32_t keyCode,
                                                         bool withCommand) const {
    const auto it = keys.find(keyCode);
    // Positions absent from the table type nothing.
    if (it == keys.end()) {
        return std::nullopt;
    }
    return withCommand ? it->second.withCommand : it->second.plain;
}

} // namespace hollowmere
