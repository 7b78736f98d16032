#include "shared/presentation/common/popover/desktop_popover_geometry.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

namespace {

using G = DesktopPopoverGeometry;

// Bounds that may cross (bounds narrower than the arrow zone, an empty body):
// the lower one wins, where std::clamp would be undefined.
double keepPopoverBetween(double value, double low, double high) { return std::max(low, std::min(value, high)); }

// A rectangle by its edges, kept as given (an anchor outside the bounds leaves it inverted).
struct Edges {
    double left, top, right, bottom;
    double centreX() const { return (left + right) / 2; }
    double centreY() const { return (top + bottom) / 2; }
    double height() const { return bottom - top; }
};

} // namespace

QRectF DesktopPopoverGeometry::frame() const
{
    return QRectF(QPointF(std::min(rect.left(), tip.x()), std::min(rect.top(), tip.y())),
                  QPointF(std::max(rect.right(), tip.x()), std::max(rect.bottom(), tip.y())));
}

QMarginsF DesktopPopoverGeometry::padding() const
{
    switch (direction) {
    case AxisDirection::left:
        return {arrowZone, 0, 0, 0};
    case AxisDirection::up:
        return {0, arrowZone, 0, 0};
    case AxisDirection::right:
        return {0, 0, arrowZone, 0};
    case AxisDirection::down:
        break;
    }
    return {0, 0, 0, arrowZone};
}

DesktopPopoverGeometry DesktopPopoverGeometry::resolve(const QRectF &anchor, QSizeF preferredSize, const QRectF &bounds,
                                                       bool preferRightOfAnchor)
{
    Edges v{std::max(anchor.left(), bounds.left()), std::max(anchor.top(), bounds.top()),
            std::min(anchor.right(), bounds.right()), std::min(anchor.bottom(), bounds.bottom())};
    double w = std::min(preferredSize.width(), bounds.width());
    double h = std::min(preferredSize.height(), bounds.height());
    const auto besideTop = [&] { return keepPopoverBetween(v.centreY() - h / 2, bounds.top(), bounds.bottom() - h); };

    if (preferRightOfAnchor) {
        // Near the right edge the popover slides left over the anchor rather than changing sides.
        w = std::min(w, std::max(1.0, bounds.width() - arrowZone));
        const double tipX = keepPopoverBetween(v.right, bounds.left(), std::max(bounds.left(), bounds.right() - w - arrowZone));
        return {QRectF(tipX + arrowZone, besideTop(), w, h), AxisDirection::left, QPointF(tipX, v.centreY())};
    }

    const double spaceLeft = std::max(0.0, v.left - bounds.left() - arrowZone);
    const double spaceRight = std::max(0.0, bounds.right() - v.right - arrowZone);
    const double best = std::max(spaceLeft, spaceRight);
    // No side fits a tall anchor (a whole day column): only its top strip counts.
    if (w > best && v.height() > tallAnchorRatio * bounds.height())
        v.bottom = v.top + tallAnchorStrip;
    const double spaceAbove = std::max(0.0, v.top - bounds.top() - arrowZone);
    const double spaceBelow = std::max(0.0, bounds.bottom() - v.bottom - arrowZone);

    if (best >= w) {
        if (spaceRight >= w)
            return {QRectF(v.right + arrowZone, besideTop(), w, h), AxisDirection::left, QPointF(v.right, v.centreY())};
        return {QRectF(v.left - arrowZone - w, besideTop(), w, h), AxisDirection::right, QPointF(v.left, v.centreY())};
    }
    const bool below = spaceBelow >= spaceAbove;
    h = std::min(h, below ? spaceBelow : spaceAbove);
    const double left = keepPopoverBetween(v.centreX() - w / 2, bounds.left(), bounds.right() - w);
    if (below)
        return {QRectF(left, v.bottom + arrowZone, w, h), AxisDirection::up, QPointF(v.centreX(), v.bottom)};
    return {QRectF(left, v.top - arrowZone - h, w, h), AxisDirection::down, QPointF(v.centreX(), v.top)};
}

std::optional<DesktopPopoverGeometry> nativeGeometry_(const NativePopoverLayout &layout)
{
    if (!layout.edge || !layout.tip)
        return std::nullopt;
    return DesktopPopoverGeometry{layout.body, *layout.edge, *layout.tip};
}

BorderSide BorderSide::scale(double factor) const
{
    if (factor <= 0)
        return {color, 0, Style::none};
    return {color, std::max(0.0, width * factor), style};
}

namespace {

// The outline of the body rounded `radius` with the arrow let into one edge,
// traced clockwise: `crossIn`, the tip and `crossOut` are where the triangle
// leaves and rejoins the body edge, in the order the trace passes them.
QPainterPath tracedOutline(const QRectF &body, double radius, AxisDirection side, QPointF crossIn, QPointF tip,
                           QPointF crossOut)
{
    const double d = 2 * radius;
    QPainterPath path;
    path.moveTo(body.left() + radius, body.top());
    if (side == AxisDirection::up) {
        path.lineTo(crossIn);
        path.lineTo(tip);
        path.lineTo(crossOut);
    }
    path.lineTo(body.right() - radius, body.top());
    path.arcTo(QRectF(body.right() - d, body.top(), d, d), 90, -90);
    if (side == AxisDirection::right) {
        path.lineTo(crossIn);
        path.lineTo(tip);
        path.lineTo(crossOut);
    }
    path.lineTo(body.right(), body.bottom() - radius);
    path.arcTo(QRectF(body.right() - d, body.bottom() - d, d, d), 0, -90);
    if (side == AxisDirection::down) {
        path.lineTo(crossIn);
        path.lineTo(tip);
        path.lineTo(crossOut);
    }
    path.lineTo(body.left() + radius, body.bottom());
    path.arcTo(QRectF(body.left(), body.bottom() - d, d, d), 270, -90);
    if (side == AxisDirection::left) {
        path.lineTo(crossIn);
        path.lineTo(tip);
        path.lineTo(crossOut);
    }
    path.lineTo(body.left(), body.top() + radius);
    path.arcTo(QRectF(body.left(), body.top(), d, d), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

QPainterPath DesktopPopoverBorder::getOuterPath(const QRectF &rect, Qt::LayoutDirection) const
{
    const bool vertical = direction_ == AxisDirection::up || direction_ == AxisDirection::down;
    QRectF body = rect;
    switch (direction_) {
    case AxisDirection::left:
        body.setLeft(rect.left() + G::arrowZone);
        break;
    case AxisDirection::up:
        body.setTop(rect.top() + G::arrowZone);
        break;
    case AxisDirection::right:
        body.setRight(rect.right() - G::arrowZone);
        break;
    case AxisDirection::down:
        body.setBottom(rect.bottom() - G::arrowZone);
        break;
    }
    const double start = vertical ? body.left() : body.top();
    const double length = vertical ? body.width() : body.height();
    const double margin = std::min(G::largestArrowMargin, length / 2);
    const double base = keepPopoverBetween(start + arrowOffset_, start + margin, start + length - margin);
    // The tip keeps its offset even where the base had to move.
    const double along = (vertical ? rect.left() : rect.top()) + arrowOffset_;
    const double half = G::arrowBaseHalfWidth;
    const double inset = G::arrowBaseInset;

    // The base corners (before, after: in the order of the coordinate along the
    // edge), 0.5 inside the body, and the tip on the frame's edge.
    QPointF before, after, tip;
    switch (direction_) {
    case AxisDirection::up:
        before = {base - half, body.top() + inset};
        after = {base + half, body.top() + inset};
        tip = {along, rect.top()};
        break;
    case AxisDirection::down:
        before = {base - half, body.bottom() - inset};
        after = {base + half, body.bottom() - inset};
        tip = {along, rect.bottom()};
        break;
    case AxisDirection::left:
        before = {body.left() + inset, base - half};
        after = {body.left() + inset, base + half};
        tip = {rect.left(), along};
        break;
    case AxisDirection::right:
        before = {body.right() - inset, base - half};
        after = {body.right() - inset, base + half};
        tip = {rect.right(), along};
        break;
    }

    // Where each side of the triangle crosses the body's edge: the union's outline
    // runs along the edge to there and out to the tip.
    const double share = inset / (inset + G::arrowZone);
    const QPointF crossBefore = before + (tip - before) * share;
    const QPointF crossAfter = after + (tip - after) * share;
    const double radius = std::min({G::bodyRadius, body.width() / 2, body.height() / 2});
    const double first = vertical ? crossBefore.x() : crossBefore.y();
    const double last = vertical ? crossAfter.x() : crossAfter.y();
    // Within half a pixel of a corner the arc lies within a hundredth of a pixel of the edge.
    constexpr double slack = 0.5;
    const bool straight = radius > 0 && first >= start + radius - slack && last <= start + length - radius + slack;
    if (straight) {
        // Clockwise: the top and right edges are passed forwards, the bottom and left ones backwards.
        const bool forwards = direction_ == AxisDirection::up || direction_ == AxisDirection::right;
        return forwards ? tracedOutline(body, radius, direction_, crossBefore, tip, crossAfter)
                        : tracedOutline(body, radius, direction_, crossAfter, tip, crossBefore);
    }
    // A body too small for the arrow, or a tip far to one side: the general union.
    QPainterPath rounded;
    rounded.addRoundedRect(body, G::bodyRadius, G::bodyRadius);
    QPainterPath arrow;
    arrow.addPolygon(QPolygonF{before, tip, after, before});
    arrow.closeSubpath();
    return rounded.united(arrow);
}

void DesktopPopoverBorder::paint(QPainter &painter, const QRectF &rect, Qt::LayoutDirection textDirection) const
{
    if (side_.style == BorderSide::Style::none)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(side_.color, side_.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(getOuterPath(rect, textDirection));
    painter.restore();
}

QPainterPath RoundedRectangleBorder::getOuterPath(const QRectF &rect, Qt::LayoutDirection) const
{
    QPainterPath path;
    path.addRoundedRect(rect, radius_, radius_);
    return path;
}

void RoundedRectangleBorder::paint(QPainter &painter, const QRectF &rect, Qt::LayoutDirection) const
{
    if (side_.style == BorderSide::Style::none)
        return;
    // The outline lies inside the rectangle.
    const double inset = side_.width / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(side_.color, side_.width));
    painter.setBrush(Qt::NoBrush);
    const double radius = std::max(0.0, radius_ - inset);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

QPainterPath shapeOuterPath(const PopoverShape &shape, const QRectF &rect)
{
    return std::visit([&](const auto &s) { return s.getOuterPath(rect); }, shape);
}

void paintShape(QPainter &painter, const PopoverShape &shape, const QRectF &rect)
{
    std::visit([&](const auto &s) { s.paint(painter, rect); }, shape);
}

PopoverShape popoverShape_(const std::optional<DesktopPopoverGeometry> &geometry, const std::optional<QColor> &outline)
{
    const BorderSide side = outline ? BorderSide{*outline, 1, BorderSide::Style::solid} : BorderSide::none();
    if (!geometry)
        return RoundedRectangleBorder(G::bodyRadius, side);
    const QRectF frame = geometry->frame();
    const bool vertical = geometry->direction == AxisDirection::up || geometry->direction == AxisDirection::down;
    const double offset = vertical ? geometry->tip.x() - frame.left() : geometry->tip.y() - frame.top();
    return DesktopPopoverBorder(geometry->direction, offset, side);
}

PopoverShape shadowShape_(const PopoverShape &shape)
{
    if (const auto *arrow = std::get_if<DesktopPopoverBorder>(&shape))
        return DesktopPopoverBorder(arrow->direction(), arrow->arrowOffset());
    const auto &rounded = std::get<RoundedRectangleBorder>(shape);
    return RoundedRectangleBorder(rounded.radius());
}
