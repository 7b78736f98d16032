#pragma once

#include "shared/presentation/common/popover/native_popover_layout.h"

#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <variant>

class QPainter;

// Where a popover goes beside its anchor: its content box, the side that
// carries the arrow and the point on the anchor's edge the arrow touches. Pure
// arithmetic over rectangles (placement runs on every anchor sync and never lays
// widgets out).
struct DesktopPopoverGeometry {
    // The arrow zone beside the body, and the gap to the anchor.
    static constexpr double arrowZone = 18;
    static constexpr double arrowBaseHalfWidth = 14;
    // The arrow's base lies this far inside the body, so the two fill as one.
    static constexpr double arrowBaseInset = 0.5;
    static constexpr double bodyRadius = 12;
    // The arrow's base keeps at least this far from either end of its edge.
    static constexpr double largestArrowMargin = 26;
    // An anchor taller than this share of the bounds (a day column) is placed by its top strip.
    static constexpr double tallAnchorRatio = 0.55;
    static constexpr double tallAnchorStrip = 28;

    // The content box, outside the arrow zone.
    QRectF rect;
    AxisDirection direction = AxisDirection::left;
    QPointF tip;

    // `rect` enlarged to take in `tip` (and so the arrow zone).
    QRectF frame() const;
    // 18 on the arrow side, to apply inside the frame so content keeps out of the arrow zone.
    QMarginsF padding() const;

    // Places a popover of at most `preferredSize` beside `anchor` within
    // `bounds` (one coordinate system). With `preferRightOfAnchor` it stays on the
    // anchor's right, sliding over it near the right edge.
    static DesktopPopoverGeometry resolve(const QRectF &anchor, QSizeF preferredSize, const QRectF &bounds,
                                          bool preferRightOfAnchor = false);

    bool operator==(const DesktopPopoverGeometry &) const = default;
};

// The geometry of a layout a native host placed: none without an arrow side or tip.
std::optional<DesktopPopoverGeometry> nativeGeometry_(const NativePopoverLayout &layout);

// An outline: colour, width and whether it is drawn at all.
struct BorderSide {
    enum class Style { none, solid };

    QColor color = Qt::black;
    double width = 1;
    Style style = Style::solid;

    static BorderSide none() { return {Qt::black, 0, Style::none}; }
    // The width times the factor; a factor of 0 or less draws nothing.
    BorderSide scale(double factor) const;
    bool operator==(const BorderSide &) const = default;
};

// The popover's outline with its arrow: the body (the rectangle less the arrow
// zone on the arrow side, rounded 12) joined with a triangle whose tip sits at
// `arrowOffset` along the arrow edge (from the frame's left for up and down,
// from its top for left and right). Its dimensions are zero: it takes no room
// of its own.
class DesktopPopoverBorder {
public:
    DesktopPopoverBorder(AxisDirection direction, double arrowOffset, BorderSide side = BorderSide::none())
        : direction_(direction), arrowOffset_(arrowOffset), side_(side)
    {
    }

    AxisDirection direction() const { return direction_; }
    double arrowOffset() const { return arrowOffset_; }
    const BorderSide &side() const { return side_; }
    QMarginsF dimensions() const { return {}; }

    QPainterPath getOuterPath(const QRectF &rect, Qt::LayoutDirection textDirection = Qt::LeftToRight) const;
    QPainterPath getInnerPath(const QRectF &rect, Qt::LayoutDirection textDirection = Qt::LeftToRight) const
    {
        return getOuterPath(rect, textDirection);
    }
    // Strokes the outer path with the outline; nothing when it has none.
    void paint(QPainter &painter, const QRectF &rect, Qt::LayoutDirection textDirection = Qt::LeftToRight) const;
    // Scales the outline only.
    DesktopPopoverBorder scale(double factor) const { return {direction_, arrowOffset_, side_.scale(factor)}; }

    bool operator==(const DesktopPopoverBorder &) const = default;

private:
    AxisDirection direction_;
    double arrowOffset_;
    BorderSide side_;
};

// A rounded rectangle with an optional outline (a popover without an arrow).
class RoundedRectangleBorder {
public:
    explicit RoundedRectangleBorder(double radius, BorderSide side = BorderSide::none()) : radius_(radius), side_(side) {}

    double radius() const { return radius_; }
    const BorderSide &side() const { return side_; }

    QPainterPath getOuterPath(const QRectF &rect, Qt::LayoutDirection = Qt::LeftToRight) const;
    void paint(QPainter &painter, const QRectF &rect, Qt::LayoutDirection = Qt::LeftToRight) const;
    RoundedRectangleBorder scale(double factor) const { return RoundedRectangleBorder(radius_ * factor, side_.scale(factor)); }

    bool operator==(const RoundedRectangleBorder &) const = default;

private:
    double radius_;
    BorderSide side_;
};

// The shapes a popover surface takes.
using PopoverShape = std::variant<RoundedRectangleBorder, DesktopPopoverBorder>;

QPainterPath shapeOuterPath(const PopoverShape &shape, const QRectF &rect);
void paintShape(QPainter &painter, const PopoverShape &shape, const QRectF &rect);

// A popover's shape: a rectangle rounded 12 without geometry, else the arrow
// border pointing at the geometry's tip; outlined 1 wide in the colour when one is given.
PopoverShape popoverShape_(const std::optional<DesktopPopoverGeometry> &geometry,
                           const std::optional<QColor> &outline = std::nullopt);
// The same shape without its outline: what shadows are painted with.
PopoverShape shadowShape_(const PopoverShape &shape);
