#include "app/platform/fake/FakeKeyboardLayout.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

TEST(KeyboardLayoutLookups, KeyNames) {
    FakeKeyboardLayout layout;
    layout.keys[0x30] = {"\t", "\t"};       // Tab: a special name wins over what it types
    layout.keys[0x32] = {"\x1b`\x7f", "`"}; // control characters around a printable one
    layout.keys[0x2A] = {"\x01", "\x01"};   // prints nothing
    layout.keys[0x27] = {"é", "é"};

    EXPECT_EQ(layout.keyName(0x00), "a");
    EXPECT_EQ(layout.keyName(0x24), "↩");
    EXPECT_EQ(layout.keyName(0x30), "⇥");
    EXPECT_EQ(layout.keyName(0x32), "`");
    EXPECT_EQ(layout.keyName(0x2A), std::nullopt);
    EXPECT_EQ(layout.keyName(0x27), "é");
    EXPECT_EQ(layout.keyName(0x44), std::nullopt) << "a key the layout does not have";
    EXPECT_EQ(layout.keyName(0x10000), std::nullopt);
}

TEST(KeyboardLayoutLookups, KeyCodeForCharacter) {
    FakeKeyboardLayout layout;
    EXPECT_EQ(layout.keyCode("v", true), 9);
    EXPECT_EQ(layout.keyCode("V", false), 9) << "compared lowercased";
    EXPECT_EQ(layout.keyCode("5", false), 0x17);
    EXPECT_EQ(layout.keyCode("€", false), std::nullopt);

    // A layout that switches to QWERTY while Command is held: "v" without Command is on the
    // key at position 0x2F, with Command on the V position.
    layout.keys[0x09] = {"k", "v"};
    layout.keys[0x2F] = {"v", "."};
    EXPECT_EQ(layout.keyCode("v", false), 0x2F);
    EXPECT_EQ(layout.keyCode("v", true), 0x09);

    // Two keys typing the same character: the lowest position wins.
    layout.keys[0x05] = {"v", "v"};
    EXPECT_EQ(layout.keyCode("v", true), 0x05);
}

TEST(KeyboardLayoutLookups, CyrillicOnlyLayoutHasNoV) {
    const FakeKeyboardLayout layout = FakeKeyboardLayout::cyrillicOnly();
    EXPECT_EQ(layout.keyCode("v", true), std::nullopt);
    EXPECT_EQ(layout.keyName(0x00), "ф");
    EXPECT_EQ(layout.keyCode("М", false), 9);
}

TEST(KeyboardLayoutLookups, EventMatches) {
    FakeKeyboardLayout layout;
    EXPECT_TRUE(layout.eventMatches({0x09, "V"}, "v")) << "by characters, lowercased";
    EXPECT_TRUE(layout.eventMatches({0x09, "м"}, "v")) << "by key: a Cyrillic input source";
    EXPECT_FALSE(layout.eventMatches({0x0B, "м"}, "v"));
    EXPECT_FALSE(layout.eventMatches({0x0B, "b"}, "v"));
}

} // namespace
} // namespace hollowmere
