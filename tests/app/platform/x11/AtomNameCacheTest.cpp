#include "app/platform/x11/AtomNameCache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hollowmere {
namespace {

// An owner that offers new long type names on every copy fills the cache without end unless it
// is bounded; the names in use stay, and both directions always agree.
TEST(AtomNameCacheTest, StaysWithinItsBoundsAndKeepsTheNamesInUse) {
    AtomNameCache cache(8, 1000);
    cache.insert(1, "UTF8_STRING");
    for (xcb_atom_t atom = 100; atom < 10'100; ++atom) {
        cache.insert(atom, "x-junk-" + std::to_string(atom) + std::string(atom % 300, 'y'));
        ASSERT_EQ(cache.name(1), "UTF8_STRING") << "a name in use is kept";
        ASSERT_LE(cache.size(), 8u);
        ASSERT_LE(cache.bytes(), 1000u);
    }
    EXPECT_EQ(cache.atom("UTF8_STRING"), 1u);
    EXPECT_EQ(cache.name(100), std::nullopt) << "the least recently used went";
    EXPECT_EQ(cache.atom("x-junk-100"), std::nullopt);

    const std::string newest = "x-junk-10099" + std::string(10099 % 300, 'y');
    EXPECT_EQ(cache.atom(newest), 10099u);

    cache.insert(5, std::string(1001, 'z'));
    EXPECT_EQ(cache.name(5), std::nullopt) << "a name above the whole budget is not kept";

    // An atom seen again with another name (a new server) leaves no stale pairing behind.
    cache.insert(1, "TEXT");
    EXPECT_EQ(cache.atom("UTF8_STRING"), std::nullopt);
    EXPECT_EQ(cache.name(1), "TEXT");
    cache.insert(2, "TEXT");
    EXPECT_EQ(cache.name(1), std::nullopt);
    EXPECT_EQ(cache.atom("TEXT"), 2u);
}

} // namespace
} // namespace hollowmere
