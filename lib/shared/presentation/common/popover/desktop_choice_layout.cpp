/*
 * Computes where a choice of a given height lies beside its anchor, and where its arrow points.
 * make() clamps the anchor first; the side is then chosen from the room above and below, which in
 * turn limits the height and fixes the top edge. place() repeats the rules of the single methods
 * in one pass, so a change to either must be made in both or their answers drift apart.
 */
#include "shared/presentation/common/popover/desktop_choice_layout.h"

#include <algorithm>

namespace {

// Bounds that cross (content wider than the bounds): the lower one wins.
double keepInside(double value, double low, double high) { return std::max(low, std::min(value, high)); }

struct Room {
    double above;
    double below;
};

Room roomAround(const QRectF &bounds, const QRectF &anchor)
{
    // For bounds from 0 to 800 and an anchor from 300 to 340 this gives 300 above and 460 below.
    return {std::max(0.0, anchor.top() - bounds.top()), std::max(0.0, bounds.bottom() - anchor.bottom())};
}

} // namespace

DesktopChoiceLayout DesktopChoiceLayout::make(const QRectF &bounds, const QRectF &anchor,
                                              std::optional<double> anchorBottomRowHeight,
                                              std::optional<QSizeF> pointerMenuSize, double arrowHeight)
{
    const auto x = [&](double v) { return keepInside(v, bounds.left(), bounds.right()); };
    const auto y = [&](double v) { return keepInside(v, bounds.top(), bounds.bottom()); };
    // Each edge is clamped alone, so an anchor wholly outside collapses onto the border: 1100 to
    // 1200 in bounds ending at 1000 becomes a zero-width anchor at 1000.
    const QRectF clamped(QPointF(x(anchor.left()), y(anchor.top())), QPointF(x(anchor.right()), y(anchor.bottom())));
    return {bounds, clamped, anchorBottomRowHeight, pointerMenuSize, arrowHeight};
}

double DesktopChoiceLayout::width() const
{
    return std::min(pointerMenuSize ? pointerMenuSize->width() : defaultWidth, bounds.width());
}

bool DesktopChoiceLayout::below() const
{
    const Room room = roomAround(bounds, anchor);
    if (pointerMenuSize) {
        // A context menu opens above the pointer whenever it fits there.
        if (room.above >= pointerMenuSize->height() + arrowHeight)
            return false;
        // Reached when the menu does not fit above; the larger side wins and a tie stays above. A
        // 200 high menu with an 18 arrow needs 218 above.
        return room.below > room.above;
    }
    if (anchorBottomRowHeight)
        return false;
    // 240 below is enough even with 600 above; 200 below still wins over 150 above.
    return room.below >= roomBelow || room.below >= room.above;
}

double DesktopChoiceLayout::left() const
{
    const double w = width();
    const double c = anchor.center().x();
    double x = c - w / 2;
    if (pointerMenuSize) {
        x = c;
        // Near the right edge the menu turns to the pointer's left.
        if (c + w > bounds.right() && c - w >= bounds.left())
            x = c - w;
    }
    return keepInside(x, bounds.left(), bounds.right() - w);
}

// Clamping moves the content but not the tip: with the anchor centre at 50 and the left edge held
// at 0, the offset is 50 rather than half the width.
double DesktopChoiceLayout::arrowOffset() const { return anchor.center().x() - left(); }

double DesktopChoiceLayout::maxHeight() const
{
    const Room room = roomAround(bounds, anchor);
    // Content lined up by its bottom row may cover the anchor, so the full height of the bounds
    // counts.
    const double available = anchorBottomRowHeight ? bounds.height() : (below() ? room.below : room.above);
    return std::min(largestHeight, std::max(0.0, available));
}

QPointF DesktopChoiceLayout::position(double childHeight) const
{
    const double x = left();
    if (!anchorBottomRowHeight)
        return {x, below() ? anchor.bottom() : anchor.top() - childHeight};
    // The content's bottom row is centred on the anchor.
    const double r = *anchorBottomRowHeight;
    // With centre 400, row 40, no arrow and height 300 the top is 120, so the row spans 380 to
    // 420.
    const double y = anchor.center().y() + r / 2 + arrowHeight - childHeight;
    return {x, keepInside(y, bounds.top(), std::max(bounds.top(), bounds.bottom() + arrowHeight - childHeight))};
}

DesktopChoiceLayout::Placement DesktopChoiceLayout::place(double naturalHeight) const
{
    // The rules above in one pass, each input read once.
    const Room room = roomAround(bounds, anchor);
    const double w = width();
    bool isBelow;
    if (pointerMenuSize)
        isBelow = room.above < pointerMenuSize->height() + arrowHeight && room.below > room.above;
    else
        isBelow = !anchorBottomRowHeight && (room.below >= roomBelow || room.below >= room.above);
    const double available = anchorBottomRowHeight ? bounds.height() : (isBelow ? room.below : room.above);
    // The height is limited before y is computed, because a choice above the anchor subtracts it.
    // The inner maximum keeps the clamp's upper limit from falling below zero.
    const double h = std::clamp(naturalHeight, 0.0, std::min(largestHeight, std::max(0.0, available)));
    const double c = anchor.center().x();
    double x = c - w / 2;
    if (pointerMenuSize) {
        x = c;
        if (c + w > bounds.right() && c - w >= bounds.left())
            x = c - w;
    }
    x = keepInside(x, bounds.left(), bounds.right() - w);
    double y;
    if (!anchorBottomRowHeight) {
        y = isBelow ? anchor.bottom() : anchor.top() - h;
    } else {
        y = keepInside(anchor.center().y() + *anchorBottomRowHeight / 2 + arrowHeight - h, bounds.top(),
                        std::max(bounds.top(), bounds.bottom() + arrowHeight - h));
    }
    return {QRectF(x, y, w, h), isBelow, c - x};
}
