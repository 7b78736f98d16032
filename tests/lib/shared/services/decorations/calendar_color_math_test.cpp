/*
 * Compares the contrast ratio of two ARGB colours with a table of known values, to within 0.01,
 * and asks again with the colours swapped, which must give the same ratio.
 */
#include "shared/services/decorations/calendar_color_math.h"

#include <gtest/gtest.h>

namespace {

// Published figures of the contrast formula; the ratio ignores alpha and order.
TEST(CalendarColorMath, ContrastRatioMatchesThePublishedFigures)
{
    using calendar_colors::contrastRatio;
    // The greys 0x77 and 0x76 lie on either side of a ratio of 4.5 against white.
    const struct {
        quint32 a, b;
        double ratio;
    } cases[] = {
        {0xFF000000, 0xFFFFFFFF, 21.0},
        {0xFFFFFFFF, 0xFFFFFFFF, 1.0},
        {0xFF777777, 0xFFFFFFFF, 4.48},
        {0xFF767676, 0xFFFFFFFF, 4.54},
        {0xFFF44336, 0xFFFFFFFF, 3.68},
        {0x00000000, 0xFFFFFFFF, 21.0},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " on " << c.b;
        EXPECT_DOUBLE_EQ(contrastRatio(c.a, c.b), contrastRatio(c.b, c.a));
    }
}

} // namespace
