/*
 * Shows the civil calendar as one long vertical list of month blocks, building widgets for the
 * months near the visible band and releasing the rest. Positions are measured from an anchor month
 * whose top is offset 0, and exist in two forms: logical, as if no agenda were open, and actual,
 * with the inline agenda's height inserted under the selected week. Each offset change lays out
 * the months and then reports the month at the probe line. Navigations run with reporting held
 * back, and generation counters make results of superseded navigations and anchors drop out.
 * Controller and input changes meet in one routine that corrects the offset, refreshes blocks and
 * navigates after the frame.
 */
#include "shared/presentation/calendar/month/month_continuous_viewport.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/app/view.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

const CivilDate kFirstMonth{1, 1, 1};
const CivilDate kLastMonth{9999, 12, 1};

// An ease-out cubic: quick start, long landing.
const ui::CubicBezier kEaseOutCubic{0.215, 0.61, 0.355, 1.0};

// Consecutive months get consecutive numbers, so a loop can cross a year end by adding one.
// December 2024 gives 2024 * 12 + 11 = 24299, and monthOfIndex turns it back: 24299 / 12 = 2024,
// remainder 11, month 12.
qint64 monthIndex(const CivilDate &m) { return qint64(m.year) * 12 + m.month - 1; }
CivilDate monthOfIndex(qint64 i) { return CivilDate{int(i / 12), int(i % 12) + 1, 1}; }

// The day is set to 1 before clamping, so the result can be compared and indexed as a month
// whatever day came in.
CivilDate clampMonth(const CivilDate &m)
{
    const CivilDate first{m.year, m.month, 1};
    return std::clamp(first, kFirstMonth, kLastMonth);
}

} // namespace

MonthContinuousViewport::MonthContinuousViewport(MonthCalendarController &controller, Inputs inputs,
                                                 MonthBuilder builder, VisibleMonthChanged onVisibleMonthChanged,
                                                 QWidget *parent, Clock &clock)
    : QWidget(parent), controller_(controller), clock_(clock), inputs_(std::move(inputs)),
      builder_(std::move(builder)), onVisibleMonthChanged_(std::move(onVisibleMonthChanged)),
      anchor_(clampMonth(controller.selectedDate())), selection_(controller.selectedDate()), settle_(clock)
{
    setObjectName(QStringLiteral("month-continuous-viewport"));
    // The position must exist before the handlers below are installed, since they use scroll_
    // without a null check.
    attach(std::make_shared<ui::ScrollPosition>(clock_));

    wheel_ = new ui::PointerListener(this);
    wheel_->onScroll = [this](const ui::PointerEvent &event) {
        if (event.phase != ui::PointerPhase::scroll)
            return;
        const QPointF delta = event.scrollDelta;
        // Mostly horizontal scrolls are left to others. A tie such as (3, -3) counts as vertical.
        if (std::abs(delta.y()) < std::abs(delta.x()) || delta.y() == 0)
            return;
        QPointer<MonthContinuousViewport> self(this);
        // The scroll is applied from the resolver's callback and not here, so the viewport may be
        // gone by then; returning false reports that nothing was done.
        ui::PointerRouter::instance().signalResolver().registerHandler(event, [self](const ui::PointerEvent &e) {
            if (!self || !ui::isMounted(self))
                return false;
            self->scroll_->wheel(e.scrollDelta.y());
            return true;
        });
    };

    // Touch drags scroll (any device in the touch layout); a mouse drag with a
    // pointer is the content's (event drags).
    drags_ = new ui::GestureDetector(this);
    auto *drag = drags_->add(std::make_unique<ui::DragRecognizer>(clock_));
    drag->axis = Qt::Vertical;
    drag->slop = ui::kTouchSlop;
    // Holds the position the drag began on. If a reanchor replaces scroll_ during the drag,
    // updates still go to the old position and do not move the new one. Empty means this drag is
    // not ours.
    auto dragged = std::make_shared<std::shared_ptr<ui::ScrollPosition>>();
    drag->onStart = [this, dragged](const ui::DragDetails &details) {
        dragged->reset();
        if (details.device == ui::PointerDevice::mouse && CalendarInteraction::usesPointer(this))
            return;
        *dragged = scroll_;
        scroll_->beginDrag();
    };
    drag->onUpdate = [dragged](const ui::DragDetails &details) {
        // The content follows the finger: moving it down by 20 passes -20, towards earlier months.
        if (*dragged)
            (*dragged)->dragBy(-details.delta.y());
    };
    auto finish = [dragged] {
        // The exchange empties the holder first, so endDrag runs at most once per drag even if
        // both end and cancel arrive.
        if (auto position = std::exchange(*dragged, nullptr))
            position->endDrag();
    };
    drag->onEnd = [finish](const ui::DragDetails &) { finish(); };
    drag->onCancel = finish;

    // The current inputs are passed as the old ones, so a controller notice compares equal on
    // every input and just the selection and navigation can differ.
    controllerSubscription_ = controller_.listen([this] { changed(inputs_, true); });
}

MonthContinuousViewport::~MonthContinuousViewport()
{
    // The timer and the subscriptions go before the position is disposed, so nothing raised by the
    // disposal calls back into a viewport that is being destroyed.
    settle_.stop();
    controllerSubscription_.reset();
    offsetSubscription_.reset();
    noticeSubscription_.reset();
    scroll_->dispose();
}

MonthCalendarGeometry MonthContinuousViewport::geometry() const
{
    return MonthCalendarGeometry(inputs_.firstWeekday, inputs_.rowHeight, MonthCalendarGeometry::kTitleHeight,
                                 inputs_.leadingWeekInPreviousMonth);
}

bool MonthContinuousViewport::desktopHost() const { return DesktopPanelRoute::isDesktopHost(const_cast<MonthContinuousViewport *>(this)); }

// Runs fn once the current frame is done, or drops it if the viewport has been deleted meanwhile.
// Callbacks may therefore capture this, but must read the state again, because it can change
// before they run.
void MonthContinuousViewport::afterFrame(std::function<void()> fn)
{
    QPointer<MonthContinuousViewport> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, fn = std::move(fn)] {
        if (self)
            fn();
    });
}

void MonthContinuousViewport::attach(std::shared_ptr<ui::ScrollPosition> position)
{
    // Unsubscribed first, so that disposing the old position cannot send its last notices here.
    offsetSubscription_.reset();
    noticeSubscription_.reset();
    if (scroll_) {
        // The old position goes after the frame: deferred work may still hold it.
        std::shared_ptr<ui::ScrollPosition> old = std::move(scroll_);
        old->dispose();
        ui::FrameScheduler::instance().addPostFrameCallback([old] {});
    }
    scroll_ = std::move(position);
    offsetSubscription_ = scroll_->listenOffset([this] {
        // Blocks are placed before the visible month is reported, so the receiver finds the
        // widgets for the new offset.
        layoutMonths();
        scrolled();
    });
    noticeSubscription_ = scroll_->listen([this](const ui::ScrollNotice &n) { scrollNotice(n); });
}

// Offsets ------------------------------------------------------------------

std::optional<double> MonthContinuousViewport::insertion(const CivilDate &date, double height,
                                                         const MonthCalendarGeometry &g) const
{
    if (!(height > 0))
        return std::nullopt;
    const CivilDate owner = g.ownerMonth(date);
    return g.monthTop(anchor_, owner) + MonthCalendarGeometry::kTitleHeight +
           double(g.weekIndex(date, owner) + 1) * g.weekRowHeight();
}

// Takes the agenda out of an actual offset. With the agenda at 500 and 300 high, 400 stays 400 and
// 900 becomes 600. Anything inside the agenda, such as 650, becomes 499.99, just above the
// insertion point, so it still counts as the selected week and not the row below.
double MonthContinuousViewport::logicalWith(double a, const CivilDate &date, double height,
                                            const MonthCalendarGeometry &g) const
{
    const std::optional<double> at = insertion(date, height, g);
    if (!at || a <= *at)
        return a;
    if (a >= *at + height)
        return a - height;
    return *at - 0.01;
}

double MonthContinuousViewport::actualWith(double l, const CivilDate &date, double height,
                                           const MonthCalendarGeometry &g) const
{
    const std::optional<double> at = insertion(date, height, g);
    // An offset exactly at the insertion point lies below the agenda, so a month that starts right
    // after the selected week is pushed down too.
    return at && l >= *at ? l + height : l;
}

double MonthContinuousViewport::logical(double a) const
{
    return logicalWith(a, controller_.selectedDate(), inputs_.inlineAgendaHeight, geometry());
}

double MonthContinuousViewport::actual(double l) const
{
    return actualWith(l, controller_.selectedDate(), inputs_.inlineAgendaHeight, geometry());
}

double MonthContinuousViewport::actualTop(const CivilDate &month) const { return actual(geometry().monthTop(anchor_, month)); }

double MonthContinuousViewport::blockHeight(const CivilDate &month) const
{
    const MonthCalendarGeometry g = geometry();
    // The agenda belongs to the month that owns the selected week, which can differ from the month
    // the date falls in. This has to agree with insertion(), or blocks would overlap or leave a
    // gap.
    const bool holdsAgenda = inputs_.inlineAgendaHeight > 0 && g.ownerMonth(controller_.selectedDate()) == month;
    return g.monthHeight(month) + (holdsAgenda ? inputs_.inlineAgendaHeight : 0);
}

// Layout -------------------------------------------------------------------

void MonthContinuousViewport::release(Block &block)
{
    // A null widget is accepted, so a block can be released twice. The deletion is deferred, which
    // lets a call still running inside the widget return first; until then it is hidden and marked
    // unmounted.
    if (!block.widget)
        return;
    block.widget->hide();
    ui::markUnmounted(block.widget);
    block.widget->deleteLater();
    block.widget = nullptr;
}

void MonthContinuousViewport::invalidate()
{
    for (auto &[index, block] : blocks_)
        release(block);
    blocks_.clear();
    layoutMonths();
}

void MonthContinuousViewport::layoutMonths()
{
    // Moving the scroll position below can notify the offset listener, which calls this method
    // again. The flag makes that inner call return, so blocks_ is not changed during the pass.
    if (layingOut_)
        return;
    layingOut_ = true;
    // A correction waiting for this list moves it before anything is placed.
    if (pendingCorrection_) {
        const auto [generation, target] = *std::exchange(pendingCorrection_, std::nullopt);
        // A target is measured from the anchor it was computed for, so it is dropped if the anchor
        // changed since. A running navigation picks its own offset and also wins.
        if (generation == anchorGeneration_ && !navigating_ && scroll_->hasDimensions() &&
            std::abs(target - scroll_->offset()) > 0.01) {
            scroll_->correctBy(target - scroll_->offset());
            afterFrame([this] { scrolled(); });
        }
    }
    const MonthCalendarGeometry g = geometry();
    const double viewHeight = height();
    // The list ends with the years a civil date can have.
    const double min = actualTop(kFirstMonth);
    const double max = actualTop(kLastMonth) + blockHeight(kLastMonth) - viewHeight;
    // The lower bound is usually negative, since months before the anchor lie above offset 0. The
    // upper bound is raised to the lower one if the view is taller than the list, so the range
    // cannot invert.
    scroll_->applyRange(min, std::max(min, max));

    const double offset = scroll_->offset();
    // Months within this margin above and below the view are built too, so a short scroll meets
    // widgets that already exist.
    const double extent = preparedRows * inputs_.rowHeight;
    const double low = offset - extent, high = offset + viewHeight + extent;
    std::map<qint64, Block> kept;
    // Searching from the range's start at the earliest keeps the lookup from asking for a month
    // before the first one. The lookup works on logical offsets, hence the conversion.
    const CivilDate first = clampMonth(g.monthAtOffset(anchor_, logical(std::max(low, min))));
    // The preparer gets all missing months in one list before the builder is called for them
    // singly. The bounds here must match those of the loop below, or a month would be built
    // unprepared.
    if (preparer_) {
        QList<CivilDate> building;
        for (qint64 i = monthIndex(first); i <= monthIndex(kLastMonth); ++i) {
            const CivilDate month = monthOfIndex(i);
            const double top = actualTop(month);
            if (top >= high)
                break;
            const auto it = blocks_.find(i);
            if (top + blockHeight(month) > low && (it == blocks_.end() || !it->second.widget))
                building << month;
        }
        if (!building.isEmpty())
            preparer_(building);
    }
    for (qint64 i = monthIndex(first); i <= monthIndex(kLastMonth); ++i) {
        const CivilDate month = monthOfIndex(i);
        const double top = actualTop(month);
        if (top >= high)
            break;
        const double bottom = top + blockHeight(month);
        if (bottom <= low)
            continue;
        Block block;
        // Reused blocks move out of blocks_ into kept. What remains in blocks_ after the loop is
        // outside the band and is released.
        if (auto it = blocks_.find(i); it != blocks_.end()) {
            block = it->second;
            blocks_.erase(it);
        }
        if (!block.widget) {
            block.widget = builder_ ? builder_(month, this) : new QWidget(this);
            // The geometry set below is in this widget's coordinates, so a widget built with
            // another parent is moved here. setParent hides a widget, which the show below makes
            // good.
            if (block.widget->parentWidget() != this)
                block.widget->setParent(this);
        }
        // Both edges are floored and the height is their difference, so neighbours share an edge.
        // Edges at 100.4 and 300.7 give a block from 100 to 300, and the next one starts at 300;
        // rounding the height separately could open a one pixel gap.
        const int y0 = int(std::floor(top - offset));
        const int y1 = int(std::floor(bottom - offset));
        block.widget->setGeometry(0, y0, width(), y1 - y0);
        if (!block.widget->isVisibleTo(this))
            block.widget->show();
        kept[i] = block;
    }
    for (auto &[index, block] : blocks_)
        release(block);
    blocks_ = std::move(kept);
    layingOut_ = false;
}

// Includes the months in the margin outside the view, in calendar order because the map is keyed
// by month index.
QList<CivilDate> MonthContinuousViewport::builtMonths() const
{
    QList<CivilDate> out;
    for (const auto &[index, block] : blocks_)
        if (block.widget)
            out << monthOfIndex(index);
    return out;
}

QWidget *MonthContinuousViewport::monthWidget(const CivilDate &month) const
{
    // The day is dropped, so any date of the month finds its block. Null means the month is not
    // built at present.
    const auto it = blocks_.find(monthIndex(CivilDate{month.year, month.month, 1}));
    return it == blocks_.end() ? nullptr : it->second.widget.data();
}

void MonthContinuousViewport::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutMonths();
}

void MonthContinuousViewport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows keep the scroll position; the initial placement happens once.
    if (shown_)
        return;
    shown_ = true;
    lastNavigation_ = controller_.navigationRevision();
    layoutMonths();
    // The first move to the selected date waits for the frame and jumps without animation.
    afterFrame([this] { navigate(std::nullopt, false, true); });
}

// Scrolling ----------------------------------------------------------------

void MonthContinuousViewport::scrolled(bool commitSelection)
{
    // Nothing is reported during a navigation, or while the controller has asked for one that has
    // not started yet. The old offset would otherwise be announced as the visible month and could
    // override the month just asked for.
    if (navigating_ || !inputs_.active || !ui::isMounted(this) || !scroll_->hasDimensions() ||
        controller_.navigationRevision() != lastNavigation_)
        return;
    // The month is read at a line a little below the top edge, so it changes before the next block
    // reaches the edge itself.
    const CivilDate month = clampMonth(geometry().monthAtOffset(anchor_, logical(scroll_->offset() + probeLine)));
    if (onVisibleMonthChanged_)
        onVisibleMonthChanged_(month, commitSelection);
}

void MonthContinuousViewport::scrollNotice(const ui::ScrollNotice &notice)
{
    // This comes before the checks below because navigating_ is still set here, and they would
    // swallow the end that the navigation waits for.
    if (notice.phase == ui::ScrollPhase::end && awaitedNavigation_) {
        // The navigation's animation ended, or a newer move ended it.
        finishNavigation(*std::exchange(awaitedNavigation_, std::nullopt));
        return;
    }
    if (!inputs_.active || navigating_) {
        settle_.stop();
        userScrolled_ = false;
        return;
    }
    switch (notice.phase) {
    case ui::ScrollPhase::start:
    case ui::ScrollPhase::update:
        settle_.stop();
        // A programmatic update leaves the mark alone, so a user's drag followed by other movement
        // still counts as the user's at the end.
        if (notice.origin == ui::ScrollOrigin::user)
            userScrolled_ = true;
        break;
    case ui::ScrollPhase::end:
        if (userScrolled_ && desktopHost()) {
            const CivilDate selected = controller_.selectedDate();
            // The visible month is committed as a selection once the list has rested for settleMs.
            // A new start or update stops the timer, and a selection made in the meantime or
            // renewed movement makes it do nothing.
            settle_.start(settleMs, [this, selected] {
                if (controller_.selectedDate() == selected && scroll_->hasDimensions() && !scroll_->activity())
                    scrolled(true);
            });
        }
        userScrolled_ = false;
        break;
    }
}

bool MonthContinuousViewport::hasPendingSettle() const { return settle_.isActive(); }

void MonthContinuousViewport::scrollBy(double delta)
{
    if (scroll_->hasDimensions() && !navigating_)
        scroll_->jumpTo(scroll_->offset() + delta);
}

void MonthContinuousViewport::revealSelectedDate() { navigate(true, true, false); }

std::optional<QRectF> MonthContinuousViewport::selectedDateRect(const MonthWeekColumns &columns) const
{
    if (!scroll_->hasDimensions() || columns.widths.size() < 7)
        return std::nullopt;
    const MonthCalendarGeometry g = geometry();
    const CivilDate selected = controller_.selectedDate();
    // The second modulo keeps the column in 0 to 6, as C++ remainders can be negative: weekday 1
    // with first weekday 7 gives -6, then 1.
    const int column = ((selected.weekday() - inputs_.firstWeekday) % 7 + 7) % 7;
    const CivilDate owner = g.ownerMonth(selected);
    // The logical top serves as the actual one here, because the agenda opens below the selected
    // row and does not shift it.
    const double top = g.monthTop(anchor_, owner) + MonthCalendarGeometry::kTitleHeight +
                       double(g.weekIndex(selected, owner)) * g.weekRowHeight() - scroll_->offset();
    return QRectF(columns.edges[column], top, columns.widths[column], g.weekRowHeight());
}

// Navigation ---------------------------------------------------------------

void MonthContinuousViewport::navigate(std::optional<bool> animated, bool ensureVisibleOnly, bool initial)
{
    if (!ui::isMounted(this) || !scroll_->hasDimensions())
        return;
    settle_.stop();
    userScrolled_ = false;
    const int generation = ++navigationGeneration_;
    awaitedNavigation_.reset();
    const bool recenter = !ensureVisibleOnly && controller_.recenter();
    const bool alignTop = !ensureVisibleOnly && controller_.alignToTop() && desktopHost();
    const MonthCalendarGeometry g = geometry();
    const CivilDate selected = controller_.selectedDate();
    const CivilDate owner = clampMonth(g.ownerMonth(selected));
    // A far target gets a new anchor instead of a long scroll. The navigation then starts over
    // after the frame, measured from that anchor, and navigating_ stays set in between.
    if (std::abs(calendarMonthDistance(anchor_, owner)) > reanchorMonths) {
        reanchor(owner);
        afterFrame([this, initial] { navigate(std::nullopt, false, initial); });
        return;
    }
    const double rowHeight = g.weekRowHeight();
    const qint64 week = g.weekIndex(selected, owner);
    const double top =
        actual(g.monthTop(anchor_, owner) + MonthCalendarGeometry::kTitleHeight + double(week) * rowHeight);
    const double offset = scroll_->offset();
    const double viewHeight = height();
    // A row that is partly hidden, or closer to an edge than visibilityBand, counts as outside.
    const bool outside =
        top < offset + visibilityBand || top + rowHeight > offset + viewHeight - visibilityBand;
    if (initial || recenter || alignTop || outside) {
        // With a row at 1000, rows of 100 and a view of 700, centring gives 1000 - 600 / 2 = 700,
        // so the row shows at 300 to 400. Otherwise a later week leaves one row of context above
        // it, target 900, and the first week goes to the top edge.
        double target = top;
        if (alignTop)
            target = top;
        else if (recenter)
            target = top - (viewHeight - rowHeight) / 2;
        else if (week >= 1)
            target = top - rowHeight;
        navigating_ = true;
        const bool animate = !initial && animated.value_or(controller_.animated());
        // Distances of three view heights or more jump, so an animation does not run through many
        // months that would each have to be built.
        if (animate && std::abs(target - offset) < 3 * viewHeight) {
            scroll_->animateTo(target, navigationMs, kEaseOutCubic);
            // awaitedNavigation_ is set after animateTo, so an end notice raised for the movement
            // being replaced cannot finish this navigation. If no animation started, control falls
            // through and finishes at once.
            if (scroll_->isAnimating()) {
                // Waits for the scroll's end: its own, or the one a newer move makes.
                awaitedNavigation_ = generation;
                return;
            }
        } else {
            scroll_->jumpTo(target);
        }
    }
    finishNavigation(generation);
}

void MonthContinuousViewport::finishNavigation(int generation)
{
    // A newer navigation or reanchor has taken over, and clearing navigating_ now would let its
    // intermediate offsets be reported.
    if (generation != navigationGeneration_)
        return;
    awaitedNavigation_.reset();
    navigating_ = false;
    scrolled();
}

// Makes another month the origin and starts a fresh scroll position. Offsets from the old anchor
// mean nothing afterwards, so both generations advance and the pending correction goes. It leaves
// navigating_ set; the caller must navigate or clear it after the frame.
void MonthContinuousViewport::reanchor(const CivilDate &month, double initialOffset)
{
    settle_.stop();
    pendingCorrection_.reset();
    anchor_ = clampMonth(month);
    ++anchorGeneration_;
    ++navigationGeneration_;
    awaitedNavigation_.reset();
    navigating_ = true;
    auto position = std::make_shared<ui::ScrollPosition>(clock_);
    // The offset is set before attaching, so the listeners do not see the new position at 0 first.
    position->correctBy(initialOffset);
    attach(std::move(position));
    layoutMonths();
}

// Changes ------------------------------------------------------------------

void MonthContinuousViewport::setInputs(Inputs inputs)
{
    // inputs_ already holds the new values when changed() runs, since its geometry helpers read
    // them; the old ones travel as the argument.
    const Inputs old = std::exchange(inputs_, std::move(inputs));
    changed(old, false);
}

void MonthContinuousViewport::changed(const Inputs &old, bool)
{
    // Before the first show there is no offset to keep, so just the selection is remembered.
    if (!shown_) {
        selection_ = controller_.selectedDate();
        return;
    }
    const bool navigationChanged = controller_.navigationRevision() != lastNavigation_;
    const bool becameActive = !old.active && inputs_.active && desktopHost();
    if (navigationChanged || !inputs_.active || becameActive) {
        userScrolled_ = false;
        settle_.stop();
        pendingCorrection_.reset();
    }
    const CivilDate selected = controller_.selectedDate();
    // selection_ is the last selection laid out. It is overwritten below, but the old week's block
    // still has to be found.
    const CivilDate previous = selection_;
    if (selected != selection_)
        settle_.stop();
    const bool geometryChanged = old.firstWeekday != inputs_.firstWeekday ||
                                 old.leadingWeekInPreviousMonth != inputs_.leadingWeekInPreviousMonth ||
                                 old.rowHeight != inputs_.rowHeight;
    const MonthCalendarGeometry oldGeometry(old.firstWeekday, old.rowHeight, MonthCalendarGeometry::kTitleHeight,
                                            old.leadingWeekInPreviousMonth);
    const bool layoutChanged = geometryChanged || selected != selection_ ||
                               old.inlineAgendaHeight != inputs_.inlineAgendaHeight;
    if (geometryChanged) {
        // Keeps the same fraction of the visible month at the top.
        const CivilDate visible = clampMonth(controller_.visibleMonth());
        const double l = scroll_->hasDimensions()
                             ? logicalWith(scroll_->offset(), selection_, old.inlineAgendaHeight, oldGeometry)
                             : 0;
        // If the view's top is 150 into a month 600 high, the fraction is 0.25; when new rows make
        // that month 400 high, the list restarts 100 below its top. The old offset is read with
        // the old selection, agenda height and geometry, as that is what it was laid out with.
        const double fraction = (l - oldGeometry.monthTop(anchor_, visible)) / oldGeometry.monthHeight(visible);
        for (auto &[index, block] : blocks_)
            release(block);
        blocks_.clear();
        reanchor(visible, fraction * geometry().monthHeight(visible));
    } else if (!navigationChanged && !navigating_ && scroll_->hasDimensions() &&
               (selected != selection_ || old.inlineAgendaHeight != inputs_.inlineAgendaHeight)) {
        // Keeps the row at the top in place when the agenda opens, closes or moves. With a 300
        // high agenda at 500 and an offset of 900, the logical offset is 600; after closing, the
        // actual offset is 600 as well. layoutMonths() below applies it.
        const double l = logicalWith(scroll_->offset(), selection_, old.inlineAgendaHeight, oldGeometry);
        pendingCorrection_ = std::make_pair(anchorGeneration_, actual(l));
    }
    selection_ = selected;
    if (layoutChanged && !geometryChanged) {
        // Only the blocks showing the old or the new selected week change
        // content (its highlight, the inline agenda under it); the others move.
        const MonthCalendarGeometry &g = geometry();
        std::set<qint64> stale;
        auto showing = [&](const CivilDate &date) {
            stale.insert(monthIndex(clampMonth(g.ownerMonth(date))));
            // A week across two months has a row in each block.
            const CivilDate weekStart = date.addDays(-((date.weekday() - inputs_.firstWeekday + 7) % 7));
            for (const CivilDate &d : {weekStart, weekStart.addDays(6)})
                stale.insert(monthIndex(clampMonth(CivilDate{d.year, d.month, 1})));
        };
        if (selected != previous)
            showing(previous);
        showing(selected);
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            // A stale block survives if the refresher can update its widget in place and returns
            // true. Otherwise it is dropped, and layoutMonths() builds it again if it is still in
            // the band.
            if (stale.contains(it->first) &&
                !(refresher_ && it->second.widget && refresher_(it->second.widget))) {
                release(it->second);
                it = blocks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    layoutMonths();

    // Also false if the agenda was animating before, so the end of its animation brings the
    // selection back into view even with the same layout key.
    const bool keyUnchanged = old.agendaLayoutKey == inputs_.agendaLayoutKey && !old.agendaAnimating;
    afterFrame([this, navigationChanged, becameActive, geometryChanged, keyUnchanged] {
        if (navigationChanged || becameActive) {
            // Taken over just before navigating. Until then the differing revision keeps
            // scrolled() quiet.
            lastNavigation_ = controller_.navigationRevision();
            navigate();
        } else if (geometryChanged) {
            // reanchor() left this set; clearing it after the frame lets reports resume from the
            // new position.
            navigating_ = false;
            scrolled();
        } else if (inputs_.keepSelectionVisible && inputs_.agendaVisible && !inputs_.agendaAnimating &&
                   !navigating_ && !keyUnchanged) {
            navigate(std::nullopt, true, false);
        }
    });
}
