/*
 * Scrolls a list that extends both ways from an anchor, laying out child widgets around the
 * visible part. Wheel and touch input move a ScrollPosition; its offset listener runs layoutItems,
 * which walks down from index 0 and up from index -1, corrects the offset and places the widgets.
 * Measured heights outlive the widgets, so distant items can be passed over unbuilt. Positions are
 * content coordinates with 0 at the anchor and negative values above it.
 */
#include "shared/app/two_sided_scroll_view.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"

#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace ui {

TwoSidedScrollView::TwoSidedScrollView(QWidget *parent, Clock &clock) : View(parent), clock_(&clock)
{
    setObjectName(QStringLiteral("two-sided-scroll-view"));
    position_ = std::make_shared<ScrollPosition>(*clock_);
    attachPosition();

    wheelListener_ = new PointerListener(this);
    wheelListener_->onScroll = [this](const PointerEvent &event) {
        if (!userScroll_ || event.phase != PointerPhase::scroll)
            return;
        const QPointF delta = event.scrollDelta;
        // Mostly sideways scrolling is not taken here; equal parts count as vertical.
        if (std::abs(delta.y()) < std::abs(delta.x()) || delta.y() == 0)
            return;
        // The handler may be called after this view is gone; the guard then reads as empty and the
        // event is declined.
        const ViewGuardOf self(this);
        PointerRouter::instance().signalResolver().registerHandler(event, [self](const PointerEvent &e) {
            if (!self)
                return false;
            self->onWheel(e.scrollDelta.y());
            return true;
        });
    };

    // Touch and stylus drags scroll; a mouse drag is the content's (event drags).
    drags_ = new GestureDetector(this);
    auto *drag = drags_->add(std::make_unique<DragRecognizer>(*clock_));
    drag->slop = kTouchSlop;
    // The position a running touch drag moves, and along which axis.
    struct Dragged {
        std::shared_ptr<ScrollPosition> position;
        bool vertical = true;
    };
    // Held jointly by the callbacks below, which outlive this constructor.
    auto dragged = std::make_shared<Dragged>();
    drag->onStart = [this, dragged](const DragDetails &details) {
        dragged->position.reset();
        if (!userScroll_ || details.device == PointerDevice::mouse)
            return;
        // The axis is chosen once, by the larger part of the starting movement, and holds until
        // the drag ends. A sideways drag goes to the position crossAxis_ gives for that point, and
        // moves nothing when there is none.
        dragged->vertical = std::abs(details.delta.y()) >= std::abs(details.delta.x());
        if (dragged->vertical)
            dragged->position = position_;
        else if (crossAxis_)
            dragged->position = crossAxis_(QPointF(mapFrom(window(), details.position.toPoint())));
        if (dragged->position)
            dragged->position->beginDrag();
    };
    drag->onUpdate = [dragged](const DragDetails &details) {
        // Content follows the finger: moving up by 10 is a delta of -10 and adds 10 to the offset.
        if (dragged->position)
            dragged->position->dragBy(dragged->vertical ? -details.delta.y() : -details.delta.x());
    };
    auto finish = [dragged] {
        // Emptied before endDrag runs, so an end and a cancel for the same drag cannot finish it
        // twice.
        if (auto position = std::exchange(dragged->position, nullptr))
            position->endDrag();
    };
    drag->onEnd = [finish](const DragDetails &) { finish(); };
    drag->onCancel = finish;
}

TwoSidedScrollView::~TwoSidedScrollView()
{
    // Dropped first, so nothing the position does while disposing can start a layout in a view
    // being destroyed.
    offsetListener_.reset();
    position_->dispose();
}

void TwoSidedScrollView::attachPosition()
{
    offsetListener_ = position_->listenOffset([this] {
        if (!layingOut_)
            layoutItems();
    });
}

void TwoSidedScrollView::setItemCounts(qint64 fromAnchor, qint64 beforeAnchor)
{
    fromAnchor = qMax<qint64>(fromAnchor, 0);
    beforeAnchor = qMax<qint64>(beforeAnchor, 0);
    if (fromAnchor == fromAnchor_ && beforeAnchor == beforeAnchor_)
        return;
    fromAnchor_ = fromAnchor;
    beforeAnchor_ = beforeAnchor;
    // Indices keep their meaning: a layout drops what no longer exists.
    layoutItems();
}

void TwoSidedScrollView::setBuilder(Builder builder)
{
    builder_ = std::move(builder);
    markNeedsRebuild();
}

void TwoSidedScrollView::setLeadingInset(double inset)
{
    if (inset == inset_)
        return;
    inset_ = inset;
    layoutItems();
}

void TwoSidedScrollView::setCacheExtent(double extent)
{
    if (extent == cacheExtent_)
        return;
    cacheExtent_ = extent;
    layoutItems();
}

void TwoSidedScrollView::setIdentity(const QString &identity)
{
    if (identity == identity_)
        return;
    identity_ = identity;
    resetViewport();
}

void TwoSidedScrollView::resetViewport()
{
    for (auto &[index, item] : items_)
        release(item);
    items_.clear();
    // Unlike rebuild, this forgets the heights too: the same index may now stand for another item.
    heights_.clear();
    // The old position goes after the next frame: deferred work that still
    // holds it can tell it from the new one.
    offsetListener_.reset();
    std::shared_ptr<ScrollPosition> old = std::move(position_);
    old->dispose();
    FrameScheduler::instance().addPostFrameCallback([old] {});
    position_ = std::make_shared<ScrollPosition>(*clock_);
    attachPosition();
    layoutItems();
}

double TwoSidedScrollView::measure(QWidget *widget) const
{
    if (!widget)
        return 0;
    // Height for width comes first, then the size hint. A hint of -1, as a plain QWidget without a
    // layout gives, ends as 0; a hint of 30 under a minimum height of 48 ends as 48.
    int h = widget->hasHeightForWidth() ? widget->heightForWidth(width()) : -1;
    if (h < 0)
        h = widget->sizeHint().height();
    // A fixed or bounded height wins over the hint.
    return qBound(widget->minimumHeight(), qMax(h, 0), widget->maximumHeight());
}

double TwoSidedScrollView::showPart(QWidget *widget, double top, double height, double offset, double low, double high,
                                    PartialItem::Growth &growth) const
{
    auto *part = dynamic_cast<PartialItem *>(widget);
    if (!part)
        return height;
    // The window is handed over relative to the item's top. With a top of 1000, an offset of 1200,
    // a view of 600 and a cache extent of 250, the item gets -50 to 1050 to fill and 200 to 800 as
    // visible. It is measured again because filling may change its height.
    growth = part->showPart({low - top, high - top, offset - top, offset + this->height() - top});
    return measure(widget);
}

QWidget *TwoSidedScrollView::build(qint64 index)
{
    QWidget *widget = builder_ ? builder_(index, this) : nullptr;
    if (!widget)
        widget = new QWidget(this);
    if (widget->parentWidget() != this)
        widget->setParent(this);
    ++buildCount_;
    return widget;
}

void TwoSidedScrollView::release(Item &item)
{
    if (!item.widget)
        return;
    // Later: the item may be handling the event that moved the list.
    item.widget->hide();
    markUnmounted(item.widget);
    item.widget->deleteLater();
    item.widget = nullptr;
}

// Drops the widgets but keeps heights and position, so the layout that follows can still skip
// distant items and stay where it was.
void TwoSidedScrollView::rebuild()
{
    for (auto &[index, item] : items_)
        release(item);
    items_.clear();
    layoutItems();
}

// Finds the items for the current offset, then places them. Each pass walks down and up from the
// anchor, skips items whose known height puts them outside the window, and builds or reuses the
// rest. Height changes outside the view are gathered in `correction`, so what is on screen does
// not jump. Geometry is set only after the passes, when the offset has settled or the passes have
// run out.
void TwoSidedScrollView::layoutItems()
{
    if (layingOut_)
        return;
    FramePhase phase;
    layingOut_ = true;
    const double viewHeight = height();
    std::map<qint64, Item> kept;

    // Takes the item out of items_, so whatever is left there after the passes is no longer wanted
    // and can be released. An entry whose widget is gone is built anew.
    auto take = [this](qint64 index) -> Item {
        if (auto it = items_.find(index); it != items_.end()) {
            Item item = it->second;
            items_.erase(it);
            if (item.widget)
                return item;
        }
        return Item{build(index), 0, 0};
    };

    // Applying the range can move the offset, which leaves the window just filled in the wrong
    // place. The limit of four ends the loop even if heights keep shifting it.
    for (int pass = 0; pass < 4; ++pass) {
        // Another pass starts from what the last one kept.
        for (auto &[index, item] : kept)
            items_[index] = item;
        kept.clear();
        double offset = position_->offset();
        double low = offset - cacheExtent_;
        double high = offset + viewHeight + cacheExtent_;
        double correction = 0;

        // From the anchor down.
        std::optional<double> forwardBottom;
        double y = inset_;
        for (qint64 i = 0;; ++i) {
            // Only reaching the last item tells where the content ends. Stopping at `high` leaves
            // forwardBottom empty, and the range stays open on that side.
            if (i >= fromAnchor_) {
                forwardBottom = y;
                break;
            }
            if (y >= high)
                break;
            const auto cached = heights_.constFind(i);
            // An item with no known height is built even above the window, since the tops of those
            // after it depend on it.
            if (cached != heights_.constEnd() && y + *cached <= low) {
                y += *cached;
                continue;
            }
            Item item = take(i);
            double h = measure(item.widget);
            // An item measured for the first time counts as unchanged and brings no correction.
            const double old = cached != heights_.constEnd() ? *cached : h;
            heights_.insert(i, h);
            if (h != old && y < offset && y + old <= offset) {
                // Wholly above the view, on the anchor's side: keep what shows still.
                const double dh = h - old;
                // If the item grows from 40 to 60 at an offset of 500, the offset becomes 520 and
                // the items after it stay put on screen. The window edges move along, so the rest
                // of the walk tests against the corrected window.
                correction += dh, offset += dh, low += dh, high += dh;
            }
            PartialItem::Growth growth;
            if (const double shown = showPart(item.widget, y, h, offset, low, high, growth); shown != h) {
                heights_.insert(i, shown);
                // Rows above the view pushed what shows down: keep it still. An
                // item wholly above the view moves what shows by all it grew.
                const double dh = y + h <= offset ? shown - h : growth.aboveView;
                correction += dh, offset += dh, low += dh, high += dh;
                h = shown;
            }
            item.top = y;
            item.height = h;
            kept[i] = item;
            y += h;
        }

        // From the anchor up.
        std::optional<double> backwardTop;
        // Here y is the bottom edge of the next item up. This side starts at 0 and the other at
        // inset_, so the inset lies between index -1 and index 0.
        y = 0;
        for (qint64 j = 1;; ++j) {
            if (j > beforeAnchor_) {
                backwardTop = y;
                break;
            }
            if (y <= low)
                break;
            const qint64 index = -j;
            const auto cached = heights_.constFind(index);
            // With an offset of -1000, a view of 600 and a cache extent of 250, `high` is -150.
            // Item -1 with a known height of 100 has its top at -100, so it is skipped.
            if (cached != heights_.constEnd() && y - *cached >= high) {
                y -= *cached;
                continue;
            }
            Item item = take(index);
            double h = measure(item.widget);
            const double old = cached != heights_.constEnd() ? *cached : h;
            heights_.insert(index, h);
            if (h != old && y > offset + viewHeight && y - old >= offset + viewHeight) {
                // Wholly below the view, on the anchor's side.
                const double dh = h - old;
                // The signs are reversed from the walk down: growth here pushes the items further
                // up to smaller coordinates, so the offset has to shrink by the same amount.
                correction -= dh, offset -= dh, low -= dh, high -= dh;
            }
            PartialItem::Growth growth;
            if (const double shown = showPart(item.widget, y - h, h, offset, low, high, growth); shown != h) {
                heights_.insert(index, shown);
                // Growing upwards, rows below the view pushed what shows up; an
                // item wholly below the view by all it grew.
                const double dh = y - h >= offset + viewHeight ? shown - h : growth.belowView;
                correction -= dh, offset -= dh, low -= dh, high -= dh;
                h = shown;
            }
            item.top = y - h;
            item.height = h;
            kept[index] = item;
            y -= h;
        }

        // Applied before the range, so that clamping works on the corrected offset and a
        // correction alone does not cause another pass.
        if (correction != 0)
            position_->correctBy(correction);
        const double min = backwardTop ? *backwardTop : -ScrollPosition::unbounded;
        // Content ending at 1500 in a view of 600 can scroll to 900. Content shorter than the view
        // gives 0, and the minimum is kept at or below 0, so the range is never inverted.
        const double max = forwardBottom ? qMax(0.0, *forwardBottom - viewHeight) : ScrollPosition::unbounded;
        const double before = position_->offset();
        position_->applyRange(qMin(min, 0.0), max);
        if (position_->offset() == before)
            break;
    }

    for (auto &[index, item] : items_)
        release(item);
    items_ = std::move(kept);

    const double offset = position_->offset();
    const int w = width();
    for (auto &[index, item] : items_) {
        if (!item.widget)
            continue;
        // Both edges are floored instead of the height, so neighbours share an edge: a top of 10.5
        // and a height of 20.5 cover 10 to 31, and the next item starts at 31. Floor also keeps
        // this true for negative tops, where a plain cast would round the other way.
        const int top = int(std::floor(item.top - offset));
        const int bottom = int(std::floor(item.top + item.height - offset));
        item.widget->setGeometry(0, top, w, bottom - top);
        // A child added to a parent already on screen stays hidden until it is shown.
        if (!item.widget->isVisibleTo(this))
            item.widget->show();
    }
    // Cleared before the signal, so a listener that scrolls or changes the list gets a new layout.
    layingOut_ = false;
    laidOut_.fire();
}

// In ascending order, negative indices first; includes items kept in the cache extent, outside the
// visible part.
QList<qint64> TwoSidedScrollView::builtIndices() const
{
    QList<qint64> out;
    for (const auto &[index, item] : items_)
        if (item.widget)
            out << index;
    return out;
}

QWidget *TwoSidedScrollView::itemWidget(qint64 index) const
{
    const auto it = items_.find(index);
    return it == items_.end() ? nullptr : it->second.widget.data();
}

// In this view's coordinates and not rounded to pixels, unlike the widget's geometry. Empty for an
// item that is not built, even if its height is known.
std::optional<QRectF> TwoSidedScrollView::itemRect(qint64 index) const
{
    const auto it = items_.find(index);
    if (it == items_.end() || !it->second.widget)
        return std::nullopt;
    return QRectF(0, it->second.top - position_->offset(), width(), it->second.height);
}

QList<TwoSidedScrollView::Placed> TwoSidedScrollView::placedItems() const
{
    QList<Placed> out;
    const double offset = position_->offset();
    for (const auto &[index, item] : items_)
        if (item.widget)
            out.append({index, QRectF(0, item.top - offset, width(), item.height)});
    return out;
}

void TwoSidedScrollView::onWheel(double delta)
{
    position_->wheel(delta);
}

void TwoSidedScrollView::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    // Height for width depends on the new width, so the items taken up are measured again.
    layoutItems();
}

void TwoSidedScrollView::paintEvent(QPaintEvent *event)
{
    FramePhase phase;
    View::paintEvent(event);
}

} // namespace ui
