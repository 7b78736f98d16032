#include "shared/presentation/common/kit/glyphs.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr int kMargin = 6;

// The glyph drawn in black into a box of `side` with a clear margin round it.
QImage drawn(Glyph glyph, int side)
{
    QImage image(side + 2 * kMargin, side + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintGlyph(p, glyph, QRectF(kMargin, kMargin, side, side), Qt::black);
    p.end();
    return image;
}

} // namespace

// Every glyph is seen in its box, and no stroke reaches past it.
TEST(Glyphs, EveryGlyphDrawsInsideItsBox)
{
    for (int value = 0; value <= int(Glyph::pushPinFilled); ++value) {
        SCOPED_TRACE(value);
        for (const int side : {16, 30}) {
            const QImage image = drawn(Glyph(value), side);
            int inside = 0;
            int outside = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) == 0)
                        continue;
                    const bool in = x >= kMargin && x < kMargin + side && y >= kMargin && y < kMargin + side;
                    ++(in ? inside : outside);
                }
            EXPECT_GT(inside, 0) << side;
            EXPECT_EQ(outside, 0) << side;
        }
    }
}

// The back-to-today arrow at its 30 pixels: a ring of radius 11.7 with its gap
// on the left and the head at the gap's upper end, its wing out at the upper left.
TEST(Glyphs, TheReturnArrowLeavesItsGapOnTheLeft)
{
    const QImage image = drawn(Glyph::returnArrow, 30);
    const QPointF c(kMargin + 15, kMargin + 15);
    const auto near = [&image](QPointF at) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (qAlpha(image.pixel(int(at.x()) + dx, int(at.y()) + dy)) > 0)
                    return true;
        return false;
    };
    EXPECT_FALSE(near(c + QPointF(-11.7, 0)));
    EXPECT_TRUE(near(c + QPointF(11.7, 0)));
    EXPECT_TRUE(near(c + QPointF(0, -11.7)));
    EXPECT_TRUE(near(c + QPointF(0, 11.7)));
    EXPECT_FALSE(near(c));
    EXPECT_TRUE(near(c + QPointF(-11, -10.7)));
    EXPECT_FALSE(near(c + QPointF(-11, 10.7)));
}

// Pinned, the pin's head is filled in; otherwise only its outline is drawn,
// and both draw the same outline and point.
TEST(Glyphs, ThePinnedPinHasItsHeadFilledIn)
{
    const QImage pin = drawn(Glyph::pushPin, 24);
    const QImage pinned = drawn(Glyph::pushPinFilled, 24);
    const auto alphaAt = [](const QImage &image, double x, double y) {
        return qAlpha(image.pixel(kMargin + int(x), kMargin + int(y)));
    };
    // Inside the head, between its sides at 10 and 14 and above the collar.
    EXPECT_EQ(alphaAt(pin, 12, 7), 0);
    EXPECT_EQ(alphaAt(pinned, 12, 7), 255);
    EXPECT_EQ(alphaAt(pinned, 12, 12.5), 255);
    // The point below the collar, and the space beside it.
    for (const QImage *image : {&pin, &pinned}) {
        EXPECT_GT(alphaAt(*image, 12, 18), 0);
        EXPECT_EQ(alphaAt(*image, 7, 18), 0);
    }
}
