/*
 * Checks byte counts formatted for US English: singular and plural bytes, then decimal units of
 * 1,000 with one fractional digit.
 */
#include "app/base/ByteSizeText.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

TEST(ByteSizeTextTest, SizesAreDecimal) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(byteSizeText(1, english), "1 byte");
    EXPECT_EQ(byteSizeText(999, english), "999 bytes");
    EXPECT_EQ(byteSizeText(1'500, english), "1.5 kB");
    EXPECT_EQ(byteSizeText(2'000'000'000, english), "2.0 GB");
}

} // namespace
} // namespace hollowmere
