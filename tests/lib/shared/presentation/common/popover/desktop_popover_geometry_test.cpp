/*
 * Checks where a desktop popover goes in relation to its anchor and what outline it gets there.
 * Anchors, sizes and bounds from a table go through DesktopPopoverGeometry::resolve, and the
 * resulting body, arrow direction and tip are compared with numbers worked out by hand.
 * DesktopPopoverBorder is tested by itself, first by probing single points of its path, then by
 * comparing its filled pixels with a union made by Qt. The last tests follow a geometry into the
 * shape that is painted and shadowed. Three distances recur: 18 for the arrow zone, 12 for the
 * corner radius and 14 for half the arrow's base.
 */
#include "shared/presentation/common/popover/desktop_popover_geometry.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <random>

namespace {

const char *directionName(AxisDirection d)
{
    switch (d) {
    case AxisDirection::up:
        return "up";
    case AxisDirection::right:
        return "right";
    case AxisDirection::down:
        return "down";
    case AxisDirection::left:
        break;
    }
    return "left";
}

// The filled pixels of a path in a frame, without antialiasing.
QImage filledPopoverPath(const QPainterPath &path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts uninitialised, so without this two images of the same path could differ
    // in pixels that neither one painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillPath(path, Qt::black);
    return image;
}

// Adds the comparison's bool, 1 for each unequal pixel. The range comes from a alone, so b must
// have the same size.
int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

} // namespace

// In the first row the anchor ends at x = 500, so the tip is there and the body starts 18 further
// on, at 518. Its height of 200 is centred on y = 320 and so starts at 220. The right side has
// 1000 - 518 = 482 free, enough for 300. In the third row the sides leave 382 and 282 for a width
// of 600, so the body goes below, from 340 + 18 = 358.
TEST(DesktopPopoverGeometry, PlacesBesideThenBelowOrAboveTheAnchor)
{
    const QRectF bounds(0, 0, 1000, 800);
    // The tall anchor with no free side leaves 332 on either hand for a width of 400, so a strip
    // 28 high at its top serves as the anchor: the tip is at 50 + 28 = 78 and the body starts at
    // 96. Where height runs short, the body shrinks: above an anchor at 650 it gets 650 - 18 = 632
    // of the 700 asked for.
    const struct {
        const char *name;
        QRectF anchor;
        QSizeF size;
        // Keeps the body to the right even where it does not fit. Beside an anchor ending at 960
        // it would reach 978 + 300, so it slides back to 1000 - 300 = 700 and takes the tip along
        // to 682.
        bool preferRight;
        QRectF rect;
        AxisDirection direction;
        QPointF tip;
    } rows[] = {
        {"room on both sides: right", {400, 300, 100, 40}, {300, 200}, false, {518, 220, 300, 200}, AxisDirection::left, {500, 320}},
        {"room only on the left: left", {800, 300, 100, 40}, {300, 200}, false, {482, 220, 300, 200}, AxisDirection::right, {800, 320}},
        {"room on neither side: below", {300, 300, 300, 40}, {600, 200}, false, {150, 358, 600, 200}, AxisDirection::up, {450, 340}},
        {"more room above: above", {300, 600, 300, 40}, {600, 200}, false, {150, 382, 600, 200}, AxisDirection::down, {450, 600}},
        {"a tall anchor with no side free: its top strip", {350, 50, 300, 700}, {400, 200}, false, {300, 96, 400, 200}, AxisDirection::up, {500, 78}},
        {"a tall anchor with a side free stays beside it", {100, 50, 100, 700}, {300, 200}, false, {218, 300, 300, 200}, AxisDirection::left, {200, 400}},
        {"a short space shortens the height only", {300, 650, 300, 40}, {600, 700}, false, {150, 0, 600, 632}, AxisDirection::down, {450, 650}},
        {"the width is limited by the bounds alone", {300, 300, 300, 40}, {1200, 700}, false, {0, 358, 1000, 442}, AxisDirection::up, {450, 340}},
        {"beside, kept inside the bounds vertically", {400, 10, 100, 20}, {300, 200}, false, {518, 0, 300, 200}, AxisDirection::left, {500, 20}},
        {"an anchor reaching outside counts inside", {-50, 300, 100, 40}, {300, 200}, false, {68, 220, 300, 200}, AxisDirection::left, {50, 320}},
        {"preferring the right", {100, 300, 100, 40}, {300, 200}, true, {218, 220, 300, 200}, AxisDirection::left, {200, 320}},
        {"preferring the right near the right edge slides over the anchor", {900, 300, 60, 40}, {300, 200}, true, {700, 220, 300, 200}, AxisDirection::left, {682, 320}},
        {"bounds narrower than the arrow zone", {2, 2, 4, 4}, {300, 200}, true, {18, 0, 1, 10}, AxisDirection::left, {0, 4}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name picks its bounds: a name starting with "bounds narrower" is resolved
        // within 10 by 10, so renaming that row changes what it tests.
        const QRectF b = QString::fromLatin1(row.name).startsWith("bounds narrower") ? QRectF(0, 0, 10, 10) : bounds;
        const DesktopPopoverGeometry g = DesktopPopoverGeometry::resolve(row.anchor, row.size, b, row.preferRight);
        EXPECT_EQ(g.rect, row.rect) << g.rect.x() << "," << g.rect.y() << " " << g.rect.width() << "x" << g.rect.height();
        EXPECT_EQ(g.direction, row.direction) << directionName(g.direction);
        EXPECT_EQ(g.tip, row.tip) << g.tip.x() << "," << g.tip.y();
    }
}

// The frame is the body stretched to the tip: with the body from x = 518 and the tip at 500 it is
// 318 wide. The padding is that same gap of 18, on the arrow's side only.
TEST(DesktopPopoverGeometry, FrameTakesInTheTipAndPaddingKeepsContentOutOfTheArrowZone)
{
    const DesktopPopoverGeometry right{{518, 220, 300, 200}, AxisDirection::left, {500, 320}};
    EXPECT_EQ(right.frame(), QRectF(500, 220, 318, 200));
    EXPECT_EQ(right.padding(), QMarginsF(18, 0, 0, 0));
    const DesktopPopoverGeometry above{{150, 382, 600, 200}, AxisDirection::down, {450, 600}};
    EXPECT_EQ(above.frame(), QRectF(150, 382, 600, 218));
    EXPECT_EQ(above.padding(), QMarginsF(0, 0, 0, 18));
    EXPECT_EQ((DesktopPopoverGeometry{{0, 18, 10, 10}, AxisDirection::up, {5, 0}}.padding()), QMarginsF(0, 18, 0, 0));
    EXPECT_EQ((DesktopPopoverGeometry{{0, 0, 10, 10}, AxisDirection::right, {28, 5}}.padding()), QMarginsF(0, 0, 18, 0));

    // A native host's layout gives the same geometry when it reports an arrow.
    NativePopoverLayout layout{4, QRectF(518, 220, 300, 200), AxisDirection::left, QPointF(500, 320)};
    EXPECT_EQ(nativeGeometry_(layout), right);
    // Tip and edge are both needed; with either one gone the result is no geometry at all.
    layout.tip.reset();
    EXPECT_EQ(nativeGeometry_(layout), std::nullopt);
    layout.tip = QPointF(500, 320);
    layout.edge.reset();
    EXPECT_EQ(nativeGeometry_(layout), std::nullopt);
}

// The base's centre stays 12 + 14 = 26 from each end of the edge, corner radius plus half the
// base, which keeps the arrow off the rounded corners. On an edge of 300 an offset of 290 puts the
// base at 274; the tip stays at 290, so the arrow leans.
TEST(DesktopPopoverBorder, TheBaseKeepsItsMarginWhileTheTipKeepsItsOffset)
{
    // A 300 x 200 body below (up) or right of (left) an arrow zone of 18.
    const struct {
        AxisDirection direction;
        QRectF frame;
        double offset;
        double base; // where the base's centre must be, along the edge
    } rows[] = {
        {AxisDirection::up, {0, 0, 300, 218}, 10, 26},
        {AxisDirection::up, {0, 0, 300, 218}, 290, 274},
        {AxisDirection::up, {0, 0, 300, 218}, 150, 150},
        {AxisDirection::left, {0, 0, 318, 200}, 10, 26},
        {AxisDirection::left, {0, 0, 318, 200}, 195, 174},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(directionName(row.direction)) + " at " + std::to_string(row.offset));
        const QPainterPath path = DesktopPopoverBorder(row.direction, row.offset).getOuterPath(row.frame);
        const bool up = row.direction == AxisDirection::up;
        // A point `along` the edge, `out` beyond the body's edge into the arrow zone.
        const auto at = [&](double along, double out) { return up ? QPointF(along, 18 - out) : QPointF(18 - out, along); };
        EXPECT_TRUE(path.contains(at(row.base, 0.6)));
        // The base spans 14 either side of its centre (its sides lean towards the tip).
        EXPECT_TRUE(path.contains(at(row.base - 12, 0.05)));
        EXPECT_TRUE(path.contains(at(row.base + 12, 0.05)));
        EXPECT_FALSE(path.contains(at(row.base - 16.5, 0.3)));
        EXPECT_FALSE(path.contains(at(row.base + 16.5, 0.3)));
        // The tip sits at the offset on the frame's edge.
        const double towardsBase = row.base >= row.offset ? 1 : -1;
        // At 17.5 out the arrow is only about 0.8 wide and shifted a little towards its base. With
        // the tip at 10 and the base at 26 it covers roughly 10.06 to 10.83, so 10.3 is inside and
        // 9.4 outside.
        EXPECT_TRUE(path.contains(at(row.offset + 0.3 * towardsBase, 17.5)));
        EXPECT_FALSE(path.contains(at(row.offset - 0.6 * towardsBase, 17.5)));
        EXPECT_EQ(path.boundingRect().adjusted(-0.01, -0.01, 0.01, 0.01).contains(row.frame.adjusted(0.02, 0.02, -0.02, -0.02)), true);
    }
}

TEST(DesktopPopoverBorder, TheTracedOutlineIsTheUnionOfBodyAndArrow)
{
    // Every side, arrows near, at and beyond the ends, bodies down to smaller than the arrow.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 120; ++i) {
        // The cast needs the four directions numbered 0 to 3. As i % 10 == 0 leaves i even and i %
        // 10 == 5 leaves it odd, small widths fall on directions 0 and 2, small heights on 1 and
        // 3.
        const auto direction = AxisDirection(i % 4);
        const bool vertical = direction == AxisDirection::up || direction == AxisDirection::down;
        const double w = i % 10 == 0 ? 20 + unit(random) * 30 : 80 + unit(random) * 320;
        const double h = i % 10 == 5 ? 20 + unit(random) * 30 : 80 + unit(random) * 320;
        const QRectF frame(0, 0, w + (vertical ? 0 : 18), h + (vertical ? 18 : 0));
        const double length = vertical ? frame.width() : frame.height();
        const double offset = -20 + unit(random) * (length + 40);
        const DesktopPopoverBorder border(direction, offset);
        SCOPED_TRACE(std::string(directionName(direction)) + " offset " + std::to_string(offset) + " in "
                     + std::to_string(frame.width()) + "x" + std::to_string(frame.height()));

        // The general union of the two shapes.
        QRectF body = frame;
        if (direction == AxisDirection::up)
            body.setTop(18);
        if (direction == AxisDirection::down)
            body.setBottom(frame.bottom() - 18);
        if (direction == AxisDirection::left)
            body.setLeft(18);
        if (direction == AxisDirection::right)
            body.setRight(frame.right() - 18);
        const double start = vertical ? body.left() : body.top();
        const double span = vertical ? body.width() : body.height();
        // On a short edge the margin stops at half the span, which keeps the clamp's limits in
        // order. From a start of 0, a span of 100 lets c run from 26 to 74, while a span of 30
        // fixes it at 15 whatever the offset.
        const double m = std::min(26.0, span / 2);
        const double c = std::max(start + m, std::min(start + offset, start + span - m));
        const double along = (vertical ? frame.left() : frame.top()) + offset;
        QPolygonF triangle;
        switch (direction) {
        case AxisDirection::up:
            // The base lies half a point inside the body, so the two shapes overlap and unite into
            // one outline instead of merely touching along an edge.
            triangle << QPointF(c - 14, body.top() + 0.5) << QPointF(along, frame.top()) << QPointF(c + 14, body.top() + 0.5);
            break;
        case AxisDirection::down:
            triangle << QPointF(c - 14, body.bottom() - 0.5) << QPointF(along, frame.bottom()) << QPointF(c + 14, body.bottom() - 0.5);
            break;
        case AxisDirection::left:
            triangle << QPointF(body.left() + 0.5, c - 14) << QPointF(frame.left(), along) << QPointF(body.left() + 0.5, c + 14);
            break;
        case AxisDirection::right:
            triangle << QPointF(body.right() - 0.5, c - 14) << QPointF(frame.right(), along) << QPointF(body.right() - 0.5, c + 14);
            break;
        }
        QPainterPath rounded;
        rounded.addRoundedRect(body, 12, 12);
        QPainterPath arrow;
        arrow.addPolygon(triangle);
        arrow.closeSubpath();
        const QPainterPath expected = rounded.united(arrow);

        // The 2 extra pixels take in the fraction that int() drops. A tip beyond the frame's ends
        // is cut off alike in both images.
        const QSize size(int(frame.width()) + 2, int(frame.height()) + 2);
        // Only the flattening of the corner arcs may differ; a base or tip out of place costs far more.
        EXPECT_LE(differingPixels(filledPopoverPath(border.getOuterPath(frame), size), filledPopoverPath(expected, size)), 8);
    }
}

TEST(DesktopPopoverBorder, PaintsItsOutlineOnlyAndScalesOnlyTheOutline)
{
    const QRectF frame(0, 0, 200, 118);
    QImage image(200, 118, QImage::Format_ARGB32_Premultiplied);
    const auto paintedPixels = [&](const PopoverShape &shape) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintShape(p, shape, frame);
        // Painting has to be finished before the image's pixels are read.
        p.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) != 0;
        return count;
    };
    const DesktopPopoverBorder bare(AxisDirection::up, 100);
    EXPECT_EQ(paintedPixels(bare), 0);
    EXPECT_EQ(paintedPixels(RoundedRectangleBorder(12)), 0);
    EXPECT_FALSE(bare.getOuterPath(frame).isEmpty()); // still the clip
    EXPECT_EQ(bare.getInnerPath(frame), bare.getOuterPath(frame));
    EXPECT_EQ(bare.dimensions(), QMarginsF());

    const DesktopPopoverBorder outlined(AxisDirection::up, 100, BorderSide{QColor(0xFF336699u), 1, BorderSide::Style::solid});
    EXPECT_GT(paintedPixels(outlined), 400);
    EXPECT_GT(paintedPixels(RoundedRectangleBorder(12, outlined.side())), 400);

    // Scaling changes the line's width from 1 to 2 but leaves the arrow's offset at 100. A factor
    // of 0 turns the style to none.
    const DesktopPopoverBorder twice = outlined.scale(2);
    EXPECT_EQ(twice.side().width, 2);
    EXPECT_EQ(twice.direction(), AxisDirection::up);
    EXPECT_EQ(twice.arrowOffset(), 100);
    EXPECT_EQ(outlined.scale(0).side().style, BorderSide::Style::none);
}

// Without a geometry the shape is a plain rounded rectangle. With one it is the arrow border, its
// offset measured from the frame's start to the tip: 450 - 150 = 300 for the popover below, 320 -
// 220 = 100 for the one beside.
TEST(PopoverShape, ArrowWhereThereIsGeometryAndShadowsWithoutTheOutline)
{
    const QColor outline(0x52, 0, 0, 0);
    const PopoverShape plain = popoverShape_(std::nullopt, outline);
    ASSERT_TRUE(std::holds_alternative<RoundedRectangleBorder>(plain));
    EXPECT_EQ(std::get<RoundedRectangleBorder>(plain).radius(), 12);
    EXPECT_EQ(std::get<RoundedRectangleBorder>(plain).side(), (BorderSide{outline, 1, BorderSide::Style::solid}));
    EXPECT_EQ(std::get<RoundedRectangleBorder>(popoverShape_(std::nullopt)).side().style, BorderSide::Style::none);

    const DesktopPopoverGeometry below{{150, 358, 600, 200}, AxisDirection::up, {450, 340}};
    const DesktopPopoverGeometry beside{{518, 220, 300, 200}, AxisDirection::left, {500, 320}};
    EXPECT_EQ(popoverShape_(below, outline),
              PopoverShape(DesktopPopoverBorder(AxisDirection::up, 300, BorderSide{outline, 1, BorderSide::Style::solid})));
    EXPECT_EQ(popoverShape_(beside), PopoverShape(DesktopPopoverBorder(AxisDirection::left, 100)));

    EXPECT_EQ(shadowShape_(popoverShape_(below, outline)), PopoverShape(DesktopPopoverBorder(AxisDirection::up, 300)));
    EXPECT_EQ(shadowShape_(plain), PopoverShape(RoundedRectangleBorder(12)));
    EXPECT_EQ(shapeOuterPath(popoverShape_(below), below.frame()), DesktopPopoverBorder(AxisDirection::up, 300).getOuterPath(below.frame()));
}
