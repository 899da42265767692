#include "app/platform/KeyPositions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace hollowmere {
namespace {

TEST(KeyPositions, KnownKeysLandOnTheirX11Codes) {
    // X11 key codes of a standard PC keyboard under the evdev rules.
    const std::pair<std::uint32_t, std::uint8_t> cases[] = {
        {0x00, 38},  // A
        {0x09, 55},  // V
        {0x12, 10},  // 1
        {0x19, 18},  // 9
        {0x1D, 19},  // 0
        {0x24, 36},  // Return
        {0x31, 65},  // Space
        {0x35, 9},   // Escape
        {0x37, 37},  // Ctrl (the Command position)
        {0x3A, 64},  // Alt
        {0x3B, 133}, // Super
        {0x72, 118}, // Insert
        {0x75, 119}, // Delete
        {0x7A, 67},  // F1
        {0x6F, 96},  // F12
        {0x7E, 111}, // Up
        {0x4C, 104}, // keypad Enter
    };
    for (const auto& [position, x11] : cases) {
        EXPECT_EQ(KeyPositions::x11KeyCode(position), x11) << "position " << position;
        EXPECT_EQ(KeyPositions::position(x11), position) << "x11 " << int(x11);
    }
}

TEST(KeyPositions, TableIsOneToOne) {
    std::set<std::uint8_t> seen;
    int mapped = 0;
    for (std::uint32_t position = 0; position < 256; ++position) {
        const auto x11 = KeyPositions::x11KeyCode(position);
        if (!x11) {
            continue;
        }
        ++mapped;
        EXPECT_TRUE(seen.insert(*x11).second) << "two positions on x11 key " << int(*x11);
        EXPECT_EQ(KeyPositions::position(*x11), position);
    }
    EXPECT_GT(mapped, 100);
}

TEST(KeyPositions, KeysWithoutCounterpartAreAbsent) {
    EXPECT_FALSE(KeyPositions::x11KeyCode(0x3F)); // the function key
    EXPECT_FALSE(KeyPositions::x11KeyCode(0x1000));
    EXPECT_FALSE(KeyPositions::position(0));
    EXPECT_FALSE(KeyPositions::position(7));
    EXPECT_FALSE(KeyPositions::position(255));
}

} // namespace
} // namespace hollowmere
