/*
 * Draws the kit's icons as vector shapes on a 24-unit grid, so one description serves any size and
 * colour. pathOf turns a Glyph value into an outline plus solid parts, and paintGlyph scales that
 * into a box and inks it. The icon engine, GlyphView and IconButton all end in paintGlyph and
 * differ in where the colour and box come from. The two widgets look their colours up while
 * painting, so they keep no theme colours that could go stale. paintTintedIcon is the separate
 * route for an arbitrary QIcon, using its alpha as a stencil.
 */
#include "shared/presentation/common/kit/glyphs.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>
#include <cmath>

namespace {

// The outline of a glyph on the 24-unit grid: `path` stroked `width` wide
// (filled instead for `filled` shapes), and `fills`, parts always filled.
struct GlyphPath {
    QPainterPath path;
    bool filled = false;
    QPainterPath fills;
    // In grid units, so the stroke grows with the glyph: 2.0 in a 48-pixel box comes out 4 pixels
    // wide.
    double width = 2.0;
};

// The shaft is one subpath and the head another, drawn wing to tip to wing so the pen's round join
// shapes the point.
QPainterPath arrow(QPointF tail, QPointF head, QPointF wingA, QPointF wingB)
{
    QPainterPath p;
    p.moveTo(tail);
    p.lineTo(head);
    p.moveTo(wingA);
    p.lineTo(head);
    p.lineTo(wingB);
    return p;
}

// A map pin's outline, its round head centred at (12, 9.5).
void addPin(QPainterPath &p)
{
    // The outline starts and ends at the tip (12, 21.5). Control points directly above and below
    // (5.5, 9.5) and (18.5, 9.5) keep the tangent vertical there, so the head runs into the sides
    // without a kink.
    p.moveTo(12, 21.5);
    p.cubicTo(12, 21.5, 5.5, 14.5, 5.5, 9.5);
    p.cubicTo(5.5, 5.9, 8.4, 3, 12, 3);
    p.cubicTo(15.6, 3, 18.5, 5.9, 18.5, 9.5);
    p.cubicTo(18.5, 14.5, 12, 21.5, 12, 21.5);
    p.closeSubpath();
}

// A disc's outline and eight rays round it.
QPainterPath sunPath()
{
    QPainterPath p;
    p.addEllipse(QPointF(12, 12), 4, 4);
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees: ray 0 runs from (19, 12) to (21.5, 12). With a 2-wide stroke the
        // disc's ink ends 5 from the centre and a ray's round cap begins at 6, leaving one unit
        // clear.
        const double a = 45.0 * i * M_PI / 180;
        p.moveTo(12 + 7 * std::cos(a), 12 + 7 * std::sin(a));
        p.lineTo(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
    }
    return p;
}

// A disc with a smaller one taken out of its upper right: the crescent's outline.
QPainterPath crescentPath()
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 8.5, 8.5);
    QPainterPath bite;
    bite.addEllipse(QPointF(17, 7), 6.5, 6.5);
    // The bite's edge passes about 0.57 from the disc's centre (7.07 between centres less its
    // radius 6.5), so the crescent is about 9 units thick at its widest.
    return disc.subtracted(bite);
}

QPainterPath threeDotsPath()
{
    QPainterPath p;
    for (const double x : {5.0, 12.0, 19.0})
        p.addEllipse(QPointF(x, 12), 2, 2);
    return p;
}

// The measures of the 30-pixel back-to-today icon on this grid: a radius of
// 0.39 of the side, a 306-degree arc clockwise from -153 degrees (its gap on
// the left) stroked 1.8 wide, and at its start a head 4.5 along the arc and 3
// to each side, pointing back into the gap.
constexpr double returnArrowWidth = 1.8 * 24 / 30;

QPainterPath returnArrowPath()
{
    const double unit = 24.0 / 30;
    const double r = 0.39 * 24;
    const QRectF circle(12 - r, 12 - r, 2 * r, 2 * r);
    QPainterPath p;
    // Qt measures arc angles counter-clockwise, while cos and sin on a y-down grid turn clockwise.
    // The 153 here and the -153 below therefore name the same point, about (3.66, 7.75) at the
    // upper left. The negative sweep runs clockwise and leaves 54 degrees open.
    p.arcMoveTo(circle, 153);
    p.arcTo(circle, 153, -306);
    const double a = -153 * M_PI / 180;
    // n points outward from the centre through the start of the arc, and t runs along the tangent
    // against the sweep, into the gap. Subtracting t moves along the arc, so the wings lie behind
    // the tip at start: 3.6 units back and 2.4 to either side.
    const QPointF n(std::cos(a), std::sin(a));
    const QPointF t(std::sin(a), -std::cos(a));
    const QPointF start = QPointF(12, 12) + r * n;
    const QPointF back = start - 4.5 * unit * t;
    p.moveTo(back + 3 * unit * n);
    p.lineTo(start);
    p.lineTo(back - 3 * unit * n);
    return p;
}

// Builds the shape afresh on every call. The switch has no default, so a Glyph value without a
// case yields an empty path and paints nothing; a new value needs its case here.
GlyphPath pathOf(Glyph glyph)
{
    GlyphPath g;
    QPainterPath &p = g.path;
    // With the winding rule, overlapping solid parts drawn in the same direction stay solid. The
    // default odd-even rule would punch holes where they cross.
    g.fills.setFillRule(Qt::WindingFill);
    switch (glyph) {
    case Glyph::chevronLeft:
        p.moveTo(15, 6);
        p.lineTo(9, 12);
        p.lineTo(15, 18);
        break;
    case Glyph::chevronRight:
        p.moveTo(9, 6);
        p.lineTo(15, 12);
        p.lineTo(9, 18);
        break;
    // Two single chevrons set 6 units apart; the double right one below is built the same way.
    case Glyph::chevronDoubleLeft:
        p.moveTo(12, 6);
        p.lineTo(6, 12);
        p.lineTo(12, 18);
        p.moveTo(18, 6);
        p.lineTo(12, 12);
        p.lineTo(18, 18);
        break;
    case Glyph::chevronDoubleRight:
        p.moveTo(6, 6);
        p.lineTo(12, 12);
        p.lineTo(6, 18);
        p.moveTo(12, 6);
        p.lineTo(18, 12);
        p.lineTo(12, 18);
        break;
    case Glyph::palette: {
        // A rounded palette with a thumb hole at the lower right and four paint dots.
        p.moveTo(12, 3);
        p.cubicTo(7, 3, 3, 7, 3, 12);
        p.cubicTo(3, 17, 7, 21, 12, 21);
        p.cubicTo(13.4, 21, 14, 20, 13.6, 18.8);
        p.cubicTo(13.2, 17.6, 13.8, 16.4, 15.2, 16.4);
        p.lineTo(17, 16.4);
        p.cubicTo(19.2, 16.4, 21, 14.6, 21, 12.2);
        p.cubicTo(21, 7, 17, 3, 12, 3);
        p.closeSubpath();
        // These dots go into fills, so they are painted solid while the palette itself is stroked.
        for (const QPointF &dot : {QPointF(7.5, 11.5), QPointF(9.5, 7.5), QPointF(14.5, 7.5), QPointF(16.8, 11.2)})
            g.fills.addEllipse(dot, 1.4, 1.4);
        break;
    }
    case Glyph::sparkles: {
        // A large four-pointed star and a small one above it to the right.
        const auto star = [](QPainterPath &path, QPointF c, double r) {
            // The curves' control points sit close to the centre, which pulls the sides inward
            // between the four tips. For the large star k is 7 * 0.22 = 1.54, for the small one
            // 0.66.
            const double k = r * 0.22;
            path.moveTo(c.x(), c.y() - r);
            path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
            path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
            path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
            path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
            path.closeSubpath();
        };
        star(p, QPointF(10, 14), 7);
        // The small star goes into fills and comes out solid; the large one is outlined.
        star(g.fills, QPointF(18, 6), 3);
        break;
    }
    case Glyph::barChart:
        // Three bars rising from a base line.
        p.moveTo(3.5, 20.5);
        p.lineTo(20.5, 20.5);
        // All three bars end at y = 18. Their stroke reaches 19 and the base line's begins at
        // 19.5, so a thin gap remains between them.
        p.addRoundedRect(QRectF(5, 12, 3.5, 6), 0.8, 0.8);
        p.addRoundedRect(QRectF(10.25, 6, 3.5, 12), 0.8, 0.8);
        p.addRoundedRect(QRectF(15.5, 9, 3.5, 9), 0.8, 0.8);
        break;
    case Glyph::closeCircle: {
        // A filled disc with a thick cross cut out of it.
        g.filled = true;
        p.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath cross;
        cross.moveTo(8.4, 8.4);
        cross.lineTo(15.6, 15.6);
        cross.moveTo(15.6, 8.4);
        cross.lineTo(8.4, 15.6);
        // subtracted works on areas and bare lines have none, so the cross is first turned into a
        // 2.6-wide shape. What is cut away is a real hole: whatever lies behind the glyph shows
        // through it.
        QPainterPathStroker stroker;
        stroker.setWidth(2.6);
        stroker.setCapStyle(Qt::RoundCap);
        p = p.subtracted(stroker.createStroke(cross));
        break;
    }
    case Glyph::eye:
    case Glyph::eyeOff:
        p.moveTo(2.5, 12);
        // A quadratic curve reaches half way to its control point: the upper lid peaks at y =
        // 7.25, not 2.5, and the lower one at 16.75. The iris, from 9 to 15, fits between them.
        p.quadTo(12, 2.5, 21.5, 12);
        p.quadTo(12, 21.5, 2.5, 12);
        p.closeSubpath();
        p.addEllipse(QPointF(12, 12), 3, 3);
        if (glyph == Glyph::eyeOff) {
            p.moveTo(4, 4);
            p.lineTo(20, 20);
        }
        break;
    case Glyph::star:
    case Glyph::starFilled:
        g.filled = glyph == Glyph::starFilled;
        for (int i = 0; i < 10; ++i) {
            // Ten points 36 degrees apart alternate between the outer radius 9.2 and the inner
            // 3.9, starting straight up at (12, 3.6). The lowest points land near y = 20.2, so the
            // centre at 12.8 rather than 12 makes the star sit in the middle of the grid.
            const double r = i % 2 ? 3.9 : 9.2;
            const double a = (-90 + 36 * i) * M_PI / 180;
            const QPointF point(12 + r * std::cos(a), 12.8 + r * std::sin(a));
            // The first point must open the subpath; a lineTo on an empty path would draw from (0,
            // 0).
            i ? p.lineTo(point) : p.moveTo(point);
        }
        p.closeSubpath();
        break;
    case Glyph::personAdd:
        p.addEllipse(QPointF(9, 8), 3.5, 3.5);
        // The shoulders are the upper half of an ellipse, from (15.5, 20) over (9, 14.5) to (2.5,
        // 20). arcMoveTo goes first because arcTo joins the current point to the arc's start with
        // a line.
        p.arcMoveTo(QRectF(2.5, 14.5, 13, 11), 0);
        p.arcTo(QRectF(2.5, 14.5, 13, 11), 0, 180);
        p.moveTo(19, 7);
        p.lineTo(19, 13);
        p.moveTo(16, 10);
        p.lineTo(22, 10);
        break;
    case Glyph::cloudUpload: {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(2.5, 10, 8, 8));
        cloud.addEllipse(QRectF(7, 4.5, 10, 10));
        cloud.addEllipse(QRectF(13.5, 9, 8, 9));
        cloud.addRect(QRectF(6.5, 13, 11, 5));
        // simplified merges the overlapping pieces into one outline. Without it the stroke would
        // also trace the edges inside the cloud.
        p.addPath(cloud.simplified());
        p.addPath(arrow(QPointF(12, 21), QPointF(12, 12.5), QPointF(9, 15.5), QPointF(15, 15.5)));
        break;
    }
    case Glyph::logout:
        p.moveTo(11, 4);
        p.lineTo(5, 4);
        p.lineTo(5, 20);
        p.lineTo(11, 20);
        p.addPath(arrow(QPointF(9.5, 12), QPointF(20.5, 12), QPointF(16.5, 8), QPointF(16.5, 16)));
        break;
    case Glyph::sidebar:
        p.addRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
        p.moveTo(9.5, 5);
        p.lineTo(9.5, 19);
        break;
    case Glyph::arrowBack:
        p.moveTo(20, 12);
        p.lineTo(4.5, 12);
        p.moveTo(11, 5);
        p.lineTo(4, 12);
        p.lineTo(11, 19);
        break;
    case Glyph::check:
        p.moveTo(4.5, 12.5);
        p.lineTo(9.5, 17.5);
        p.lineTo(19.5, 7);
        break;
    case Glyph::checkCircle: {
        // A filled disc with the check cut out of it.
        g.filled = true;
        p.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath check;
        check.moveTo(6.6, 12.4);
        check.lineTo(10.2, 16);
        check.lineTo(17.6, 8.6);
        // As with the cross of closeCircle, the check becomes an area before it is subtracted.
        // This one has a corner, so the join is rounded as well as the ends.
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p = p.subtracted(stroker.createStroke(check));
        break;
    }
    case Glyph::edit:
        p.moveTo(4, 20);
        p.lineTo(4, 16.5);
        p.lineTo(15.5, 5);
        p.lineTo(19, 8.5);
        p.lineTo(7.5, 20);
        p.closeSubpath();
        // Marks off the end of the pencil. Both ends lie on the long sides, where x + y is 20.5
        // and 27.5; if the body moves, this line has to follow.
        p.moveTo(13, 7.5);
        p.lineTo(16.5, 11);
        break;
    case Glyph::calendar:
        p.addRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.moveTo(3.5, 10);
        p.lineTo(20.5, 10);
        p.moveTo(8, 3);
        p.lineTo(8, 7);
        p.moveTo(16, 3);
        p.lineTo(16, 7);
        break;
    case Glyph::dropDown:
        g.filled = true;
        p.moveTo(7, 10);
        p.lineTo(17, 10);
        p.lineTo(12, 15);
        p.closeSubpath();
        break;
    case Glyph::dropUp:
        g.filled = true;
        p.moveTo(7, 14);
        p.lineTo(17, 14);
        p.lineTo(12, 9);
        p.closeSubpath();
        break;
    case Glyph::info:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(12, 11);
        p.lineTo(12, 16.5);
        p.moveTo(12, 7.4);
        p.lineTo(12, 7.6);
        break;
    case Glyph::minus:
        p.moveTo(6, 12);
        p.lineTo(18, 12);
        break;
    case Glyph::plus:
        p.moveTo(6, 12);
        p.lineTo(18, 12);
        p.moveTo(12, 6);
        p.lineTo(12, 18);
        break;
    case Glyph::bell:
        p.moveTo(5, 17);
        p.lineTo(19, 17);
        p.lineTo(17.5, 15);
        p.lineTo(17.5, 10.5);
        p.cubicTo(17.5, 7, 15, 4.5, 12, 4.5);
        p.cubicTo(9, 4.5, 6.5, 7, 6.5, 10.5);
        p.lineTo(6.5, 15);
        p.closeSubpath();
        // A positive sweep from 180 passes through 270, the bottom, so this is the lower half of
        // the ellipse: the clapper hanging under the bell.
        p.arcMoveTo(QRectF(10, 18, 4, 3), 180);
        p.arcTo(QRectF(10, 18, 4, 3), 180, 180);
        break;
    case Glyph::people:
        p.addEllipse(QPointF(9, 8.5), 3, 3);
        p.arcMoveTo(QRectF(3, 14, 12, 10), 0);
        p.arcTo(QRectF(3, 14, 12, 10), 0, 180);
        // The second head runs counter-clockwise from its bottom over the right and the top to its
        // left. The quarter towards the front person stays open, and the shoulders below are
        // likewise just the right-hand quarter.
        p.arcMoveTo(QRectF(14, 6, 5, 5), 270);
        p.arcTo(QRectF(14, 6, 5, 5), 270, 270);
        p.arcMoveTo(QRectF(14, 14, 8, 10), 0);
        p.arcTo(QRectF(14, 14, 8, 10), 0, 90);
        break;
    case Glyph::lock:
        p.addRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // The arc ends at (8, 8.5) and (16, 8.5); the two short legs carry it down to the body's
        // top edge at 10.5.
        p.arcMoveTo(QRectF(8, 3.5, 8, 10), 0);
        p.arcTo(QRectF(8, 3.5, 8, 10), 0, 180);
        p.moveTo(8, 8.5);
        p.lineTo(8, 10.5);
        p.moveTo(16, 8.5);
        p.lineTo(16, 10.5);
        p.moveTo(12, 15.4);
        p.lineTo(12, 15.6);
        break;
    case Glyph::clock:
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.moveTo(12, 7);
        p.lineTo(12, 12);
        p.lineTo(15.5, 14);
        break;
    case Glyph::brush: {
        // A handle leaning right and the brush head at its lower end.
        p.moveTo(19.5, 4.5);
        p.lineTo(11.5, 12.5);
        QPainterPath head;
        head.moveTo(10.2, 11.6);
        head.cubicTo(7.6, 11.2, 6.2, 13.2, 6.0, 15.4);
        head.cubicTo(5.8, 17.4, 5.0, 18.6, 3.6, 19.4);
        head.cubicTo(6.6, 20.6, 10.6, 19.8, 12.0, 17.4);
        head.cubicTo(12.8, 16.0, 12.6, 14.0, 12.4, 13.8);
        head.closeSubpath();
        // The head is solid and the handle is a stroke, so they take different routes: this part
        // through fills, the handle through p.
        g.fills.addPath(head);
        break;
    }
    case Glyph::share:
        // Both ends of each link lie about 2.5 from a disc's centre, inside its radius of 2.8, so
        // the solid discs cover the joints.
        p.moveTo(8.6, 10.6);
        p.lineTo(15.4, 6.8);
        p.moveTo(8.6, 13.4);
        p.lineTo(15.4, 17.2);
        g.fills.addEllipse(QPointF(17.5, 5.5), 2.8, 2.8);
        g.fills.addEllipse(QPointF(6.5, 12), 2.8, 2.8);
        g.fills.addEllipse(QPointF(17.5, 18.5), 2.8, 2.8);
        break;
    case Glyph::list:
        for (double y : {6.5, 12.0, 17.5}) {
            p.moveTo(9, y);
            p.lineTo(20, y);
            g.fills.addEllipse(QPointF(4.8, y), 1.5, 1.5);
        }
        break;
    case Glyph::touch: {
        // A finger pointing up into the ring of the spot it touches.
        p.arcMoveTo(QRectF(5.0, 1.0, 11.0, 11.0), 15);
        // The ring is centred on x = 10.5, the same as the finger, and shows from 15 to 165
        // degrees, which is its upper part.
        p.arcTo(QRectF(5.0, 1.0, 11.0, 11.0), 15, 150);
        QPainterPath hand;
        // The finger, palm and thumb overlap. simplified follows the fill rule, so under the
        // odd-even default the overlaps would become holes.
        hand.setFillRule(Qt::WindingFill);
        hand.addRoundedRect(QRectF(8.8, 5.0, 3.4, 11.0), 1.7, 1.7);
        hand.addRoundedRect(QRectF(8.8, 11.0, 10.4, 11.0), 3.4, 3.4);
        hand.addRoundedRect(QRectF(5.6, 13.0, 4.4, 6.5), 2.2, 2.2);
        g.fills.addPath(hand.simplified());
        break;
    }
    case Glyph::arrowLeft: p = arrow({20, 12}, {4.5, 12}, {11, 5.5}, {11, 18.5}); break;
    case Glyph::arrowRight: p = arrow({4, 12}, {19.5, 12}, {13, 5.5}, {13, 18.5}); break;
    case Glyph::arrowUp: p = arrow({12, 20}, {12, 4.5}, {5.5, 11}, {18.5, 11}); break;
    case Glyph::arrowDown: p = arrow({12, 4}, {12, 19.5}, {5.5, 13}, {18.5, 13}); break;
    case Glyph::search:
        p.addEllipse(QPointF(10, 10), 6, 6);
        // The handle begins about 6.4 from the lens's centre, just past its radius of 6, so the
        // two strokes run together.
        p.moveTo(14.5, 14.5);
        p.lineTo(20, 20);
        break;
    case Glyph::clear:
        p.moveTo(6, 6);
        p.lineTo(18, 18);
        p.moveTo(18, 6);
        p.lineTo(6, 18);
        break;
    case Glyph::restore:
        // An arrow turning back round a clock face.
        p.arcMoveTo(QRectF(4, 4, 16, 16), 150);
        // Runs clockwise from about (5.1, 8) over the top and right, and leaves 60 degrees open on
        // the left, where the arrow head goes.
        p.arcTo(QRectF(4, 4, 16, 16), 150, -300);
        p.moveTo(2.5, 9);
        p.lineTo(5.2, 12.2);
        p.lineTo(8.4, 9.6);
        p.moveTo(12, 8);
        p.lineTo(12, 12);
        p.lineTo(15, 14);
        break;
    case Glyph::lightbulb: {
        // The bulb round the top, its neck, and the base below.
        const QRectF bulb(6, 3, 12, 12);
        p.arcMoveTo(bulb, -45);
        // Goes counter-clockwise from the lower right round the top to the lower left. The neck
        // then leads down and across, and closeSubpath draws its right side back up to the start.
        p.arcTo(bulb, -45, 270);
        p.lineTo(9.25, 17);
        p.lineTo(14.75, 17);
        p.closeSubpath();
        p.moveTo(9.5, 20.5);
        p.lineTo(14.5, 20.5);
        break;
    }
    case Glyph::unfoldMore:
        p.moveTo(7.5, 9.5);
        p.lineTo(12, 5);
        p.lineTo(16.5, 9.5);
        p.moveTo(7.5, 14.5);
        p.lineTo(12, 19);
        p.lineTo(16.5, 14.5);
        break;
    case Glyph::settings: {
        // A cog: eight teeth round a ring, a hole in the middle.
        QPainterPath cog;
        cog.setFillRule(Qt::WindingFill);
        for (int i = 0; i < 8; ++i) {
            QTransform turn;
            // Each call applies in front of the earlier ones, so a point is rotated first and then
            // moved to the centre. In the other order the teeth would swing round the grid's
            // corner.
            turn.translate(12, 12);
            turn.rotate(45.0 * i);
            QPainterPath tooth;
            // A tooth spans 5 to 10 units from the centre. Its inner 1.5 units lie inside the ring
            // of radius 6.5, so united melts ring and teeth into one body.
            tooth.addRoundedRect(QRectF(-2, -10, 4, 5), 1, 1);
            cog.addPath(turn.map(tooth));
        }
        QPainterPath ring;
        ring.addEllipse(QPointF(12, 12), 6.5, 6.5);
        cog = cog.united(ring);
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 12), 2.8, 2.8);
        g.filled = true;
        p = cog.subtracted(hole);
        break;
    }
    case Glyph::minusCircle:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(8, 12);
        p.lineTo(16, 12);
        break;
    case Glyph::plusCircle:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(8, 12);
        p.lineTo(16, 12);
        p.moveTo(12, 8);
        p.lineTo(12, 16);
        break;
    case Glyph::dragHandle:
        for (double y : {8.0, 12.0, 16.0}) {
            p.moveTo(5, y);
            p.lineTo(19, y);
        }
        break;
    case Glyph::sync:
        // Two arcs chasing each other round, each with its head.
        p.arcMoveTo(QRectF(4, 4, 16, 16), 200);
        p.arcTo(QRectF(4, 4, 16, 16), 200, -150);
        p.moveTo(16.2, 3.4);
        p.lineTo(18.6, 7.1);
        p.lineTo(14.5, 8.2);
        // The second arc and head are the first turned half round the centre: (x, y) becomes (24 -
        // x, 24 - y), as (16.2, 3.4) becomes (7.8, 20.6). Change both halves together.
        p.arcMoveTo(QRectF(4, 4, 16, 16), 20);
        p.arcTo(QRectF(4, 4, 16, 16), 20, -150);
        p.moveTo(7.8, 20.6);
        p.lineTo(5.4, 16.9);
        p.lineTo(9.5, 15.8);
        break;
    case Glyph::circle:
        p.addEllipse(QPointF(12, 12), 9, 9);
        break;
    case Glyph::checkCircleOutline:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(7.8, 12.3);
        p.lineTo(10.6, 15.1);
        p.lineTo(16.4, 9.3);
        break;
    case Glyph::squareFilled:
        g.filled = true;
        p.addRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
        break;
    case Glyph::squareCheck: {
        // A filled box with the check cut out of it.
        g.filled = true;
        p.addRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
        QPainterPath check;
        check.moveTo(7, 12.2);
        check.lineTo(10.4, 15.6);
        check.lineTo(17, 9);
        // The same cut as in checkCircle, with the stroke turned into an area before it is taken
        // out.
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p = p.subtracted(stroker.createStroke(check));
        break;
    }
    case Glyph::trash:
        // A lid with its handle over a can with two ribs.
        p.moveTo(4, 6.5);
        p.lineTo(20, 6.5);
        p.moveTo(9.5, 6.5);
        p.lineTo(9.5, 4);
        p.lineTo(14.5, 4);
        p.lineTo(14.5, 6.5);
        p.moveTo(6, 6.5);
        p.lineTo(7, 20);
        p.lineTo(17, 20);
        p.lineTo(18, 6.5);
        p.moveTo(10, 10);
        p.lineTo(10, 16.5);
        p.moveTo(14, 10);
        p.lineTo(14, 16.5);
        break;
    case Glyph::copy:
        p.addRoundedRect(QRectF(8.5, 8.5, 11.5, 11.5), 2, 2);
        // The rear sheet is drawn as an open line that stops 3 units short of the front one. After
        // the round cap and half the front stroke, one unit stays clear between them.
        p.moveTo(15.5, 5.5);
        p.lineTo(15.5, 5);
        p.cubicTo(15.5, 4.2, 14.8, 3.5, 14, 3.5);
        p.lineTo(5, 3.5);
        p.cubicTo(4.2, 3.5, 3.5, 4.2, 3.5, 5);
        p.lineTo(3.5, 14);
        p.cubicTo(3.5, 14.8, 4.2, 15.5, 5, 15.5);
        p.lineTo(5.5, 15.5);
        break;
    case Glyph::camera:
        p.moveTo(3, 8.5);
        p.cubicTo(3, 7.4, 3.9, 6.5, 5, 6.5);
        p.lineTo(7.8, 6.5);
        p.lineTo(9.5, 4);
        p.lineTo(14.5, 4);
        p.lineTo(16.2, 6.5);
        p.lineTo(19, 6.5);
        p.cubicTo(20.1, 6.5, 21, 7.4, 21, 8.5);
        p.lineTo(21, 17.5);
        p.cubicTo(21, 18.6, 20.1, 19.5, 19, 19.5);
        p.lineTo(5, 19.5);
        p.cubicTo(3.9, 19.5, 3, 18.6, 3, 17.5);
        p.closeSubpath();
        p.addEllipse(QPointF(12, 13), 3.5, 3.5);
        break;
    case Glyph::photoLibrary:
        // A picture with a mountain and a sun, a second frame behind it.
        p.addRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        // Only the left and bottom edges of the rear frame are drawn, since the front picture
        // would cover the rest.
        p.moveTo(3, 7);
        p.lineTo(3, 19);
        p.cubicTo(3, 20.1, 3.9, 21, 5, 21);
        p.lineTo(17, 21);
        p.moveTo(9, 15);
        p.lineTo(12.5, 10.5);
        p.lineTo(15, 13.5);
        p.lineTo(16.5, 12);
        p.lineTo(19, 15);
        g.fills.addEllipse(QPointF(16.5, 7.5), 1.5, 1.5);
        break;
    case Glyph::soundWave:
        // Bars of a level meter, tallest in the middle.
        for (const auto &[x, half] : {std::pair{4.0, 2.0}, {8.0, 5.0}, {12.0, 8.0}, {16.0, 5.0}, {20.0, 2.0}}) {
            // Each bar reaches half up and half down from the middle line: the one at x = 12 runs
            // from 4 to 20, the outer ones from 10 to 14.
            p.moveTo(x, 12 - half);
            p.lineTo(x, 12 + half);
        }
        break;
    case Glyph::mic:
        p.addRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        p.moveTo(5.5, 11);
        p.cubicTo(5.5, 14.8, 8.4, 17.5, 12, 17.5);
        p.cubicTo(15.6, 17.5, 18.5, 14.8, 18.5, 11);
        p.moveTo(12, 17.5);
        p.lineTo(12, 21);
        break;
    case Glyph::repeat:
        // Two arrows chasing each other round a loop.
        p.moveTo(5, 11);
        p.lineTo(5, 9.5);
        p.cubicTo(5, 8, 6, 7, 7.5, 7);
        p.lineTo(18, 7);
        p.moveTo(15, 4);
        p.lineTo(18, 7);
        p.lineTo(15, 10);
        // Mirrors the first arrow through the centre: (5, 11) becomes (19, 13) and (18, 7) becomes
        // (6, 17).
        p.moveTo(19, 13);
        p.lineTo(19, 14.5);
        p.cubicTo(19, 16, 18, 17, 16.5, 17);
        p.lineTo(6, 17);
        p.moveTo(9, 14);
        p.lineTo(6, 17);
        p.lineTo(9, 20);
        break;
    case Glyph::globe:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.addEllipse(QPointF(12, 12), 4, 9);
        // At 3 units above or below the centre a circle of radius 9 is about 8.5 wide to each
        // side, so these lines end on the rim.
        p.moveTo(3.5, 9);
        p.lineTo(20.5, 9);
        p.moveTo(3.5, 15);
        p.lineTo(20.5, 15);
        break;
    case Glyph::place:
        addPin(p);
        p.addEllipse(QPointF(12, 9.5), 2.5, 2.5);
        break;
    case Glyph::addLocation:
        addPin(p);
        // The plus is centred on the pin's head at (12, 9.5), with arms of 2.75.
        p.moveTo(12, 6.75);
        p.lineTo(12, 12.25);
        p.moveTo(9.25, 9.5);
        p.lineTo(14.75, 9.5);
        break;
    case Glyph::robot:
        // A rounded head with two eyes, ears on its sides and an antenna on top.
        p.addRoundedRect(QRectF(5, 8.5, 14, 11.5), 3, 3);
        p.moveTo(12, 8.5);
        p.lineTo(12, 5.5);
        p.moveTo(2.5, 12.5);
        p.lineTo(2.5, 16);
        p.moveTo(21.5, 12.5);
        p.lineTo(21.5, 16);
        p.moveTo(10, 17);
        p.lineTo(14, 17);
        g.fills.addEllipse(QPointF(12, 4), 1.5, 1.5);
        g.fills.addEllipse(QPointF(9.5, 13), 1.5, 1.5);
        g.fills.addEllipse(QPointF(14.5, 13), 1.5, 1.5);
        break;
    case Glyph::notes:
        p.addRoundedRect(QRectF(4.5, 3.5, 15, 17), 2, 2);
        p.moveTo(8, 8.5);
        p.lineTo(16, 8.5);
        p.moveTo(8, 12);
        p.lineTo(16, 12);
        p.moveTo(8, 15.5);
        p.lineTo(13, 15.5);
        break;
    case Glyph::calendarMonth:
        // Frame, rule and rings repeat the numbers of the calendar case; keep them equal if the
        // two icons should match. The six solid dots are what sets this one apart.
        p.addRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.moveTo(3.5, 10);
        p.lineTo(20.5, 10);
        p.moveTo(8, 3);
        p.lineTo(8, 7);
        p.moveTo(16, 3);
        p.lineTo(16, 7);
        for (const double y : {13.0, 17.0})
            for (const double x : {8.0, 12.0, 16.0})
                g.fills.addEllipse(QPointF(x, y), 1.1, 1.1);
        break;
    case Glyph::dot:
        g.filled = true;
        p.addEllipse(QPointF(12, 12), 8, 8);
        break;
    case Glyph::history:
        // A clock face whose rim turns back into an arrow.
        p.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 160);
        // Clockwise from 160 degrees, leaving a gap of 40 on the left beside the arrow head.
        p.arcTo(QRectF(3.5, 3.5, 17, 17), 160, -320);
        p.moveTo(3.5, 6.5);
        p.lineTo(3.9, 10.6);
        p.lineTo(7.9, 9.6);
        p.moveTo(12, 7.5);
        p.lineTo(12, 12);
        p.lineTo(15, 14);
        break;
    case Glyph::map:
        // A folded map of three panels.
        p.moveTo(3, 6);
        p.lineTo(9, 3.5);
        p.lineTo(15, 6);
        p.lineTo(21, 3.5);
        p.lineTo(21, 18);
        p.lineTo(15, 20.5);
        p.lineTo(9, 18);
        p.lineTo(3, 20.5);
        p.closeSubpath();
        // The folds join corners already on the outline, so they must move with it.
        p.moveTo(9, 3.5);
        p.lineTo(9, 18);
        p.moveTo(15, 6);
        p.lineTo(15, 20.5);
        break;
    case Glyph::pushPin:
    case Glyph::pushPinFilled:
        // A pin head over its flared collar and the point.
        if (glyph == Glyph::pushPinFilled) {
            // The body is filled through fills and not by setting filled, which would switch the
            // pen off and lose the needle and the bar on top, both plain lines.
            g.fills.moveTo(10, 3.5);
            g.fills.lineTo(14, 3.5);
            g.fills.lineTo(14, 10);
            g.fills.lineTo(17.5, 14.5);
            g.fills.lineTo(6.5, 14.5);
            g.fills.lineTo(10, 10);
            g.fills.closeSubpath();
        }
        p.moveTo(9, 3.5);
        p.lineTo(15, 3.5);
        p.moveTo(10, 3.5);
        p.lineTo(10, 10);
        p.lineTo(6.5, 14.5);
        p.lineTo(17.5, 14.5);
        p.lineTo(14, 10);
        p.lineTo(14, 3.5);
        p.moveTo(12, 14.5);
        p.lineTo(12, 21);
        break;
    case Glyph::sliders:
        // Three tracks, each with its knob at another place.
        p.moveTo(4, 6);
        p.lineTo(20, 6);
        p.moveTo(4, 12);
        p.lineTo(20, 12);
        p.moveTo(4, 18);
        p.lineTo(20, 18);
        p.addEllipse(QPointF(15, 6), 2, 2);
        p.addEllipse(QPointF(8, 12), 2, 2);
        p.addEllipse(QPointF(13, 18), 2, 2);
        break;
    case Glyph::windowMaximize:
        p.addRect(QRectF(5, 5, 14, 14));
        break;
    case Glyph::lightMode: p = sunPath(); break;
    case Glyph::darkMode: p = crescentPath(); break;
    case Glyph::moreHorizontal:
        g.filled = true;
        p = threeDotsPath();
        break;
    case Glyph::returnArrow:
        // 1.8 pixels of a 30-pixel icon are 1.44 grid units, thinner than the usual 2.
        g.width = returnArrowWidth;
        p = returnArrowPath();
        break;
    case Glyph::windowRestore:
        // The front window, and the edges of the one behind it above and right.
        p.addRect(QRectF(5, 8, 11, 11));
        // The rear window has the front's size, shifted by 3. Its line starts on the front's top
        // edge at (8, 8) and ends on its right edge at (16, 16), leaving out what is hidden.
        p.moveTo(8, 8);
        p.lineTo(8, 5);
        p.lineTo(19, 5);
        p.lineTo(19, 16);
        p.lineTo(16, 16);
        break;
    }
    return g;
}

} // namespace

// Fits the grid into the largest centred square of the box, so a glyph is not distorted. In a 30
// by 20 box the side is 20, the glyph starts 5 in from the left and the scale is 20 / 24, which
// makes a 2-unit stroke about 1.67 wide.
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color)
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const GlyphPath g = pathOf(glyph);
    const double side = std::min(box.width(), box.height());
    // The transform, pen, brush and render hint all change below; the restore at the end hands the
    // painter back as it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    if (g.filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    } else {
        painter.setPen(QPen(color, g.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(g.path);
    // Solid parts come after the outline and without a pen, so they keep their exact size instead
    // of growing by half a stroke.
    if (!g.fills.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(g.fills);
    }
    painter.restore();
}

namespace {

// Lets a glyph travel as a QIcon. It paints in black and ignores mode and state, so a disabled
// icon looks no different; paintTintedIcon can give it a colour, since that uses the alpha alone.
class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(Glyph glyph) : glyph_(glyph) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        paintGlyph(*painter, glyph_, rect, Qt::black);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Clearing to transparent also leaves the alpha as
        // the glyph's exact shape.
        image.fill(Qt::transparent);
        QPainter p(&image);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        // The painter has to let go of the image before it is converted.
        p.end();
        return QPixmap::fromImage(image);
    }
    QIconEngine *clone() const override { return new GlyphEngine(glyph_); }
    QString key() const override { return QStringLiteral("mirvo-glyph"); }

private:
    Glyph glyph_;
};

} // namespace

// The QIcon takes ownership of the engine.
QIcon glyphIcon(Glyph glyph) { return QIcon(new GlyphEngine(glyph)); }

// Renders the icon to an image, replaces its colours with the given one while keeping its alpha,
// and draws the result into the box. A multicoloured icon therefore becomes a flat silhouette.
void paintTintedIcon(QPainter &painter, const QIcon &icon, const QRectF &box, const QColor &color)
{
    if (icon.isNull() || box.width() <= 0 || box.height() <= 0)
        return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels so the icon stays sharp on dense screens, and rounded up: a side of
    // 20.5 at ratio 1.5 is 30.75 and becomes 31.
    const QSize pixels(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)));
    QImage mask = icon.pixmap(pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull())
        return;
    QPainter tint(&mask);
    // SourceIn keeps the new colour just where the mask has coverage, multiplied by the mask's
    // alpha, so soft edges survive and a translucent colour stays translucent.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(mask.rect(), color);
    tint.end();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawing into box rather than at a point scales the image back from device pixels, and also
    // stretches a pixmap that came back smaller than asked.
    painter.drawImage(box, mask);
    painter.restore();
}

// Without a role the glyph takes the widget's foreground colour from its palette.
GlyphView::GlyphView(Glyph glyph, int size, QWidget *parent) : GlyphView(glyph, size, nullptr, parent) {}

GlyphView::GlyphView(Glyph glyph, int size, Role role, QWidget *parent)
    : Themed(parent), glyph_(glyph), size_(size), role_(role)
{
    setFixedSize(size, size);
    // Clicks and hovering pass through to the widget underneath, so a glyph can sit on a clickable
    // parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setGlyph(Glyph glyph)
{
    glyph_ = glyph;
    update();
}

// An empty value drops the override and returns to the role's or palette's colour.
void GlyphView::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

void GlyphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // role_ points to a member of the colour scheme, not to a colour, so it is read from the
    // current theme at each paint. An explicit color_ wins over both fallbacks.
    const QColor fallback = role_ ? ui::roleColor(ui::Theme::read(this).scheme().*role_) : palette().color(foregroundRole());
    paintGlyph(p, glyph_, QRectF(rect()), color_.value_or(fallback));
}

IconButton::IconButton(Glyph glyph, const QString &tooltip, int glyphSize, QWidget *parent)
    : IconButton(glyph, tooltip, parent)
{
    glyphSize_ = glyphSize;
    // The constructor this delegates to ran without a size, so the size hint has changed since.
    updateGeometry();
}

IconButton::IconButton(Glyph glyph, const QString &tooltip, QWidget *parent) : Themed(parent), glyph_(glyph)
{
    setToolTip(tooltip);
    // The button draws a picture and no text, so the tooltip also serves as its name for screen
    // readers.
    setAccessibleName(tooltip);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    applyTheme(ui::Theme::read(this));
}

void IconButton::setGlyph(Glyph glyph)
{
    glyph_ = glyph;
    update();
}

void IconButton::setGlyphSize(int size)
{
    // An unset size compares unequal to any number, so the first explicit size goes through even
    // if it matches the theme's.
    if (glyphSize_ == size)
        return;
    glyphSize_ = size;
    updateGeometry();
    update();
}

void IconButton::setColorRole(GlyphView::Role role)
{
    // paintEvent reads through role_ without a check, so null is turned into the default role
    // here.
    role_ = role ? role : &ColorScheme::onSurfaceVariant;
    update();
}

double IconButton::glyphSize() const
{
    // A size set on the button wins; otherwise the theme decides, read anew on each call.
    return glyphSize_ ? double(*glyphSize_) : ui::Theme::read(this).theme.components.iconButtonSize;
}

QSize IconButton::sizeHint() const
{
    // Leaves 8 pixels on every side of the glyph: a 24-pixel glyph asks for a 40-pixel square.
    const int side = qRound(glyphSize()) + 16;
    return QSize(side, side);
}

// The theme can change the glyph size and with it the size hint. Colours need nothing here,
// because paintEvent reads them.
void IconButton::applyTheme(const ui::ThemeData &) { updateGeometry(); }

void IconButton::setColor(std::optional<QColor> color)
{
    color_ = std::move(color);
    update();
}

void IconButton::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &s = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // A faint disc marks hovering at 8 percent and pressing at 10; a disabled button shows
    // neither.
    if (isEnabled() && (underMouse() || isDown())) {
        QColor layer = ui::roleColor(s.onSurfaceVariant);
        layer.setAlphaF(isDown() ? 0.10f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(layer);
        p.drawEllipse(area.adjusted(1, 1, -1, -1));
    }
    // Qt sets this attribute on the window once focus is moved by keyboard, so a mouse click alone
    // doesn't bring up the ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        // The ring's pen is 2 wide and straddles the ellipse, so an inset of 1 keeps its outer
        // half inside the widget.
        p.drawEllipse(area.adjusted(1, 1, -1, -1));
    }
    QColor color = color_.value_or(ui::roleColor(s.*role_));
    // Being disabled overrides the role and an explicit colour alike.
    if (!isEnabled()) {
        color = ui::roleColor(s.onSurface);
        color.setAlphaF(0.38f);
    }
    const double icon = glyphSize();
    const QRectF box(area.center().x() - icon / 2, area.center().y() - icon / 2, icon, icon);
    paintGlyph(p, glyph_, box, color);
}
