/*
 * Works out where the agenda card sits over the month grid, how it grows, moves and shrinks, and
 * how viewport points map into its content. The layout object collects inputs through setters, and
 * layout() turns them into results: it asks the anchor provider for the date's cell, resolves a
 * geometry, blends it with the previous one during a move, then derives the animated rectangle and
 * two transforms. Painting and hit testing read those results, so a changed input reaches the
 * placement only with the next layout(). Some setters snapshot the last pass's results, so their
 * order relative to layout() matters.
 */
#include "shared/presentation/calendar/agenda/month_agenda_popover_geometry.h"

#include "shared/app/animation.h"

#include <algorithm>
#include <cmath>

namespace {

using G = MonthAgendaPopoverGeometry;

// Like std::clamp, but a lower bound above the upper one wins instead of being undefined.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

bool isFiniteValue(double v) { return std::isfinite(v); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

QRectF lerpRect(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(lerp(a.left(), b.left(), t), lerp(a.top(), b.top(), t), lerp(a.width(), b.width(), t),
                  lerp(a.height(), b.height(), t));
}

// A quarter of the extent up to 10, so two margins never take more than half: 24 gives 6, and 40
// or more gives 10.
double marginFor(double extent) { return std::min(extent / 4, 10.0); }

double easeInOut(double t) { return ui::curveAt(ui::Curve::easeInOut, t); }

} // namespace

// Sizes the card, picks its side, clamps it inside the margins and then places the arrow. In a 400
// by 800 viewport with a cell from (0, 100) to (50, 140) and 200 of content, it wants 214, finds
// 90 above and 650 underneath, and lands at (10, 140) sized 300 by 214.
std::optional<MonthAgendaPopoverGeometry> MonthAgendaPopoverGeometry::resolve(const std::optional<QRectF> &anchor,
                                                                             QSizeF viewport, double contentHeight)
{
    const double width = viewport.width();
    const double height = viewport.height();
    if (!isFiniteValue(width) || !isFiniteValue(height) || width <= 0 || height <= 0 || !anchor)
        return std::nullopt;
    const QRectF &r = *anchor;
    if (!isFiniteValue(r.left()) || !isFiniteValue(r.top()) || !isFiniteValue(r.right()) || !isFiniteValue(r.bottom()) || !(r.left() < r.right())
        || !(r.top() < r.bottom()))
        return std::nullopt;
    // A cell that only touches the viewport's edge counts as outside.
    if (!(r.right() > 0 && r.left() < width && r.bottom() > 0 && r.top() < height))
        return std::nullopt;

    const double content = isFiniteValue(contentHeight) ? std::max(contentHeight, 0.0) : 0.0;
    const double a = marginFor(width);
    const double b = marginFor(height);
    const double w = std::min(widthFraction * width, width - 2 * a);
    const double wanted = content + arrowHeight;
    const double above = std::max(r.top() - b, 0.0);
    const double underneath = std::max(height - b - r.bottom(), 0.0);
    // The least worth showing: a short list needs just its own height, a longer one at least 66,
    // plus the arrow strip.
    const double least = std::min(content, minimumBodyHeight) + arrowHeight;

    // Above wins whenever the full height fits there. Otherwise the card goes below, even with
    // less room, unless that side cannot hold the least height and above has more.
    bool below = wanted > above;
    if (below && underneath < least && above > underneath)
        below = false;
    const double available = below ? underneath : above;
    // The least height may exceed the room on the chosen side; the card then overlaps the cell,
    // and the clamp on its top keeps it inside the margins.
    const double h = std::min(std::max(height - 2 * b, 0.0), std::min(wanted, std::max(least, available)));

    const double centre = r.center().x();
    const double left = clampTo(centre - w / 2, a, width - a - w);
    const double top = clampTo(below ? r.bottom() : r.top() - h, b, std::max(b, height - b - h));
    const double k = std::min(w / 2, arrowInset);

    MonthAgendaPopoverGeometry g;
    g.rect = QRectF(left, top, w, h);
    g.below = below;
    // The tip follows the cell's centre but stays clear of the rounded corners: centre 25 with
    // left 10 gives 15, raised to 22. A card narrower than 44 gets equal bounds, which centre the
    // tip.
    g.arrowX = clampTo(centre - left, k, w - k);
    g.anchorPoint = QPointF(centre, below ? r.bottom() : r.top());
    return g;
}

MonthAgendaPopoverGeometry MonthAgendaPopoverGeometry::movedFrom(const MonthAgendaPopoverGeometry &previous,
                                                                 QSizeF viewport, double t) const
{
    // Blends the two rectangles, then fits size and position to the current viewport again, as the
    // previous geometry may come from another size.
    const QRectF r = lerpRect(previous.rect, rect, t);
    const double a = marginFor(viewport.width());
    const double b = marginFor(viewport.height());
    const double w = std::min(r.width(), viewport.width() - 2 * a);
    const double h = std::min(r.height(), viewport.height() - 2 * b);
    const double left = clampTo(r.left(), a, std::max(a, viewport.width() - a - w));
    const double top = clampTo(r.top(), b, std::max(b, viewport.height() - b - h));
    const double k = std::min(w / 2, arrowInset);

    MonthAgendaPopoverGeometry g;
    g.rect = QRectF(left, top, w, h);
    // The side cannot be blended, so the arrow is on the target's side from the start of the move.
    g.below = below;
    g.arrowX = clampTo(previous.arrowX + (arrowX - previous.arrowX) * t, k, w - k);
    g.anchorPoint = QPointF(lerp(previous.anchorPoint.x(), anchorPoint.x(), t),
                            lerp(previous.anchorPoint.y(), anchorPoint.y(), t));
    return g;
}

QRectF MonthAgendaPopoverGeometry::bodyRect() const
{
    return QRectF(rect.left(), rect.top() + (below ? arrowHeight : 0), rect.width(),
                  std::max(rect.height() - arrowHeight, 0.0));
}

QPainterPath MonthAgendaPopoverGeometry::path() const
{
    const double W = rect.width();
    const double H = rect.height();
    const double s = std::min(H, arrowHeight);
    const double bodyTop = below ? s : 0;
    const double bodyHeight = std::max(H - s, 0.0);
    // Half the body's shorter side is the limit, so a tiny body still gets valid corners.
    const double radius = std::min(std::min(W, bodyHeight) / 2, maximumRadius);
    const double f = std::min(W / 2, arrowHalfWidth);

    // One fill: the arrow's base meets the body's edge, so winding keeps them seamless.
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    outline.addRoundedRect(QRectF(0, bodyTop, W, bodyHeight), radius, radius);
    // The body's edge that carries the arrow. For a card above its cell and 214 high, the base is
    // at 200 and the tip at 214.
    const double base = below ? s : H - s;
    outline.moveTo(arrowX - f, base);
    outline.lineTo(arrowX, below ? 0 : H);
    outline.lineTo(arrowX + f, base);
    outline.closeSubpath();
    return outline;
}

// Layout ---------------------------------------------------------------------

QRectF MonthAgendaPopoverLayout::previewRect(QSizeF viewport)
{
    // An 88 by 40 box whose right and bottom edges lie 12 inside the viewport's.
    return QRectF(std::max(viewport.width() - 100, 0.0), std::max(viewport.height() - 52, 0.0),
                  std::min(viewport.width(), 88.0), std::min(viewport.height(), 40.0));
}

bool MonthAgendaPopoverLayout::setContentHeight(double height)
{
    if (height == contentHeight_)
        return false;
    contentHeight_ = height;
    return true;
}

bool MonthAgendaPopoverLayout::setProgress(double progress)
{
    progress = std::clamp(isFiniteValue(progress) ? progress : 0.0, 0.0, 1.0);
    if (progress == progress_)
        return false;
    const bool up = progress > progress_;
    if (up != opening_) {
        // Turning back: the card goes on from wherever it is now.
        reversalRect_ = progress_ > 0 ? std::optional(animated_) : std::nullopt;
        // A later layout() measures the way back from here: turned at 0.6 and now at 0.3, the card
        // is halfway to the preview, before easing.
        reversalProgress_ = progress_;
        opening_ = up;
    }
    progress_ = progress;
    return true;
}

bool MonthAgendaPopoverLayout::setMovement(double movement)
{
    if (movement == movement_)
        return false;
    movement_ = movement;
    return true;
}

bool MonthAgendaPopoverLayout::setSelection(CivilDate date)
{
    if (selection_ && *selection_ == date)
        return false;
    // Must run before the layout() for the new date, while geometry_ still holds the old place. A
    // geometry caught in mid-move is taken as it is, so a quick second choice starts from there.
    // The first selection has nothing to move from.
    if (selection_)
        previous_ = geometry_;
    selection_ = date;
    return true;
}

bool MonthAgendaPopoverLayout::setFromPreview(bool fromPreview)
{
    if (fromPreview == fromPreview_)
        return false;
    fromPreview_ = fromPreview;
    return true;
}

bool MonthAgendaPopoverLayout::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_)
        return false;
    reduceMotion_ = reduce;
    return true;
}

void MonthAgendaPopoverLayout::layout(QSizeF viewport)
{
    std::optional<G> g = G::resolve(anchor_ ? anchor_() : std::nullopt, viewport, contentHeight_);
    if (g)
        lastResolved_ = g;
    else if (!opening_ && progress_ > 0)
        // A closing card whose date scrolled away finishes where it was.
        g = lastResolved_;
    if (g && previous_ && movement_ < 1)
        g = g->movedFrom(*previous_, viewport, movement_);
    geometry_ = g;

    // Without a geometry paints() is false, so the animated rectangle and the transforms just keep
    // their last values.
    if (!g) {
        childSize_ = QSizeF(G::widthFraction * viewport.width(), contentHeight_);
        return;
    }
    const QRectF body = g->bodyRect();
    // The content is laid out no smaller than 144 by 66 and scaled into the body: a body 72 wide
    // gets a child 144 wide at scale 0.5.
    childSize_ = QSizeF(std::max(body.width(), G::minimumChildWidth), std::max(body.height(), G::minimumChildHeight));

    const QRectF preview = previewRect(viewport);
    if (reduceMotion_) {
        animated_ = g->rect;
    } else if (!reversalRect_) {
        QRectF start = preview;
        if (!fromPreview_) {
            // Without the preview the card grows out of the cell: a 300 by 200 card starts as 90
            // by 60 around the anchor point.
            start = QRectF(0, 0, g->rect.width() * 0.3, g->rect.height() * 0.3);
            start.moveCenter(g->anchorPoint);
        }
        animated_ = lerpRect(start, g->rect, easeInOut(progress_));
    } else {
        const double p0 = reversalProgress_;
        const double denominator = opening_ ? 1 - p0 : p0;
        const double fraction
            = denominator == 0 ? 1.0 : std::clamp((opening_ ? progress_ - p0 : p0 - progress_) / denominator, 0.0, 1.0);
        animated_ = lerpRect(*reversalRect_, opening_ ? g->rect : preview, easeInOut(fraction));
    }
    // At either end the turn is over; dropping the rectangle lets the next run start from the
    // normal origin.
    if (progress_ == 0 || progress_ == 1)
        reversalRect_.reset();

    const double sx = g->rect.width() > 0 ? animated_.width() / g->rect.width() : 1.0;
    const double sy = g->rect.height() > 0 ? animated_.height() / g->rect.height() : 1.0;
    // Points are scaled first and translated after, so the geometry's origin lands on the animated
    // top-left. A 300 wide card shown 150 wide at x 40 maps its right edge to 190.
    outer_ = QTransform::fromTranslate(animated_.left(), animated_.top());
    outer_.scale(sx, sy);
    child_ = QTransform::fromTranslate(0, g->below ? G::arrowHeight : 0);
    child_.scale(childSize_.width() > 0 ? body.width() / childSize_.width() : 1.0,
                 childSize_.height() > 0 ? body.height() / childSize_.height() : 1.0);
}

bool MonthAgendaPopoverLayout::paints() const { return visible_ && geometry_ && progress_ > 0 && hasChild_; }

// With reduced motion the card does not fade either: it is opaque at any progress that paints.
int MonthAgendaPopoverLayout::alpha() const { return reduceMotion_ ? 255 : int(std::lround(progress_ * 255)); }

QPainterPath MonthAgendaPopoverLayout::outline() const
{
    if (!paints())
        return {};
    return outer_.map(geometry_->path());
}

std::optional<QPointF> MonthAgendaPopoverLayout::childPointAt(QPointF point) const
{
    if (!paints() || !outer_.isInvertible())
        return std::nullopt;
    // The hit test runs on the unscaled outline, arrow included. A hit on a top arrow therefore
    // gives a negative y in child coordinates.
    const QPointF local = outer_.inverted().map(point);
    if (!geometry_->path().contains(local))
        return std::nullopt;
    const QTransform product = productTransform();
    if (!product.isInvertible())
        return std::nullopt;
    return product.inverted().map(point);
}
