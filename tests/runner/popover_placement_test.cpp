#include "runner/popover_placement.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using runner::BuildPopoverRegion;
using runner::PlacePopover;
using runner::PopoverEntry;

namespace {

// One monitor of 1920 x 1080 logical pixels with a 40-high panel at the
// bottom, the main window at (10, 10), all at scale s.
runner::PlacementDesktop placementDesktopAt(double s)
{
    const auto scaled = [s](int x, int y, int w, int h) {
        return QRect(int(x * s), int(y * s), int(w * s), int(h * s));
    };
    runner::PlacementDesktop desktop;
    desktop.scale = s;
    desktop.mainClient = QRectF(10 * s, 10 * s, 1280 * s, 720 * s);
    desktop.monitors = {{scaled(0, 0, 1920, 1080), scaled(0, 0, 1920, 1040)}};
    desktop.primarySize = scaled(0, 0, 1920, 1080).size();
    return desktop;
}

struct PlacementCase {
    const char *what;
    QSizeF size;
    std::optional<QRectF> anchor; // logical
    double bottomRow = 0;
    bool preferRight = false;
    QRectF body; // logical
    std::string edge;
    QPointF tip;
};

} // namespace

// The placement rules over one work area (usable 8..1912 x 8..1032), each
// case at scale 1 and at 1.5: every length of the rules scales with s.
TEST(PopoverPlacement, PlacesBesideAboveOrBelowTheAnchor)
{
    const PlacementCase cases[] = {
        {"wider than the usable width: exactly R - L wide, at L", {3000, 300}, std::nullopt, 0, false,
         {8, 220, 1904, 300}, "", {}},
        {"no anchor: centred on the main window", {412, 300}, std::nullopt, 0, false, {444, 220, 412, 300}, "", {}},
        {"at the right edge with room on the left: left of it", {412, 300}, QRectF(1850, 500, 60, 40), 0, false,
         {1420, 370, 412, 300}, "right", {1850, 520}},
        {"room on both sides and preferring the right: right of it", {412, 300}, QRectF(700, 500, 60, 40), 0, true,
         {778, 370, 412, 300}, "left", {760, 520}},
        {"room only on the left but preferring the right: right, clamped", {412, 300}, QRectF(1500, 500, 60, 40), 0,
         true, {1500, 370, 412, 300}, "left", {1482, 520}},
        {"room only on the left: left of it", {412, 300}, QRectF(1500, 500, 60, 40), 0, false, {1070, 370, 412, 300},
         "right", {1500, 520}},
        {"no room on either side: right while its gap lies over the anchor", {412, 300}, QRectF(100, 300, 1700, 40), 0,
         false, {1500, 170, 412, 300}, "left", {1482, 320}},
        {"fits neither side: below, with the arrow up", {1000, 300}, QRectF(900, 500, 60, 40), 0, false,
         {430, 558, 1000, 300}, "up", {930, 540}},
        {"below near the bottom: not pushed back up", {1800, 900}, QRectF(900, 400, 60, 40), 0, false,
         {30, 458, 1800, 900}, "up", {930, 440}},
        {"an anchor taller than 0.55 of the usable height counts 28 high", {1800, 300}, QRectF(900, 20, 60, 1000), 0,
         false, {30, 66, 1800, 300}, "up", {930, 48}},
        {"a bottom row: above and left of the anchor's centre, no arrow", {412, 300}, QRectF(500, 300, 100, 60), 40,
         false, {158, 50, 412, 300}, "", {}},
    };
    for (const double s : {1.0, 1.5}) {
        const runner::PlacementDesktop desktop = placementDesktopAt(s);
        for (const PlacementCase &c : cases) {
            PopoverEntry entry;
            entry.width = c.size.width();
            entry.height = c.size.height();
            if (c.anchor) {
                entry.hasAnchor = true;
                entry.anchor = QRectF(c.anchor->x() * s, c.anchor->y() * s, c.anchor->width() * s,
                                      c.anchor->height() * s);
            }
            entry.anchorBottomRowHeight = c.bottomRow;
            entry.preferRightOfAnchor = c.preferRight;
            PlacePopover(entry, desktop);
            const std::string what = std::string(c.what) + " at " + std::to_string(s);
            EXPECT_DOUBLE_EQ(entry.body.x(), c.body.x() * s) << what;
            EXPECT_DOUBLE_EQ(entry.body.y(), c.body.y() * s) << what;
            EXPECT_DOUBLE_EQ(entry.body.width(), c.body.width() * s) << what;
            EXPECT_DOUBLE_EQ(entry.body.height(), c.body.height() * s) << what;
            EXPECT_EQ(entry.edge, c.edge) << what;
            if (c.edge.empty()) {
                EXPECT_EQ(entry.frame, entry.body) << what;
                continue;
            }
            EXPECT_DOUBLE_EQ(entry.tip.x(), c.tip.x() * s) << what;
            EXPECT_DOUBLE_EQ(entry.tip.y(), c.tip.y() * s) << what;
            const QRectF &b = entry.body;
            const QPointF &t = entry.tip;
            EXPECT_EQ(entry.frame, QRectF(QPointF(std::min(b.left(), t.x()), std::min(b.top(), t.y())),
                                          QPointF(std::max(b.right(), t.x()), std::max(b.bottom(), t.y()))))
                << what;
        }
    }
}

// Without any monitor the primary screen's size stands for the work area.
TEST(PopoverPlacement, WithoutMonitorsThePrimaryScreenIsTheWorkArea)
{
    runner::PlacementDesktop desktop;
    desktop.mainClient = QRectF(0, 0, 100, 100);
    desktop.primarySize = QSize(800, 600);
    PopoverEntry entry;
    entry.width = 2000;
    entry.height = 2000;
    PlacePopover(entry, desktop);
    EXPECT_EQ(entry.body, QRectF(8, 8, 784, 584));
}

namespace {

struct RegionCase {
    const char *what;
    double scale;
    QRectF body;
    std::string edge;
    QPointF tip;
    QPoint origin;
    QRect bounds;
    std::vector<QPoint> in, out;
};

} // namespace

// The shape of one popover: its body with rounded corners, pixel exact, and
// the arrow, pinned away from the corners. A pixel is in when its centre is.
TEST(PopoverPlacement, RegionIsTheRoundedBodyAndItsArrow)
{
    const RegionCase cases[] = {
        {"no arrow: corners of 24 round the body", 1, {100.4, 50.6, 200, 100}, "", {}, {0, 0}, {100, 51, 200, 100},
         {{109, 51}, {100, 63}, {150, 51}, {299, 100}, {150, 150}}, {{108, 51}, {100, 51}, {300, 100}, {150, 151}}},
        {"relative to the surface's origin", 1, {100, 100, 200, 100}, "", {}, {40, 30}, {60, 70, 200, 100},
         {{160, 120}, {60, 120}}, {{260, 120}, {59, 120}}},
        {"corners of 36 at 1.5", 1.5, {150, 150, 300, 150}, "", {}, {0, 0}, {150, 150, 300, 150},
         {{168, 150}, {150, 168}}, {{160, 150}, {150, 160}}},
        {"arrow on the left, at the tip's height", 1, {100, 100, 200, 300}, "left", {82, 250}, {0, 0},
         {83, 100, 217, 300}, {{83, 249}, {99, 240}, {99, 263}}, {{82, 249}, {99, 235}, {99, 265}}},
        {"a tip above the body: the arrow 26 below the corner", 1, {100, 100, 200, 300}, "left", {82, 90}, {0, 0},
         {83, 92, 217, 308}, {{99, 126}, {99, 130}, {95, 110}}, {{99, 110}, {99, 100}, {99, 141}}},
        {"a tip above the body at 1.5: 39 below the corner", 1.5, {150, 150, 300, 450}, "left", {123, 135}, {0, 0},
         {124, 137, 326, 463}, {{149, 189}, {149, 200}}, {{149, 150}, {149, 215}}},
        {"arrow up", 1, {100, 118, 200, 100}, "up", {150, 100}, {0, 0}, {100, 101, 200, 117},
         {{149, 101}, {150, 101}, {137, 117}}, {{150, 100}, {135, 117}}},
        {"arrow down on a short side: pinned at half the side", 1, {100, 100, 40, 100}, "down", {130, 218}, {0, 0},
         {100, 100, 40, 118}, {{108, 200}, {129, 217}}, {{106, 200}, {135, 200}}},
    };
    for (const RegionCase &c : cases) {
        PopoverEntry entry;
        entry.body = c.body;
        entry.edge = c.edge;
        entry.tip = c.tip;
        const QRegion region = BuildPopoverRegion(entry, c.origin, c.scale);
        EXPECT_EQ(region.boundingRect(), c.bounds) << c.what;
        for (const QPoint &p : c.in)
            EXPECT_TRUE(region.contains(p)) << c.what << ": (" << p.x() << ", " << p.y() << ") should be in";
        for (const QPoint &p : c.out)
            EXPECT_FALSE(region.contains(p)) << c.what << ": (" << p.x() << ", " << p.y() << ") should be out";
        // The same pixels as Qt's union of its rows one by one.
        QRegion rows;
        for (const QRect &r : region)
            for (int y = r.top(); y <= r.bottom(); ++y)
                rows += QRect(r.x(), y, r.width(), 1);
        EXPECT_TRUE((rows ^ region).isEmpty()) << c.what;
    }
}

// Regions of several popovers unite with the main area into one shape.
TEST(PopoverPlacement, RegionsUniteIntoTheSurfaceShape)
{
    QRegion shape(QRect(1000, 100, 1280, 720));
    std::vector<QRegion> parts;
    for (int id = 1; id <= 8; ++id) {
        PopoverEntry entry;
        entry.body = QRectF(58 + 100 * id, 60 * id - 100, 412, id % 2 ? 300 : 520);
        entry.edge = "left";
        entry.tip = QPointF(40 + 100 * id, 60 * id + 15);
        parts.push_back(BuildPopoverRegion(entry, {0, 0}, 1));
        shape += parts.back();
    }
    for (const QRegion &part : parts)
        EXPECT_TRUE((part - shape).isEmpty());
    EXPECT_TRUE(shape.contains(QPoint(1500, 400)));
}
