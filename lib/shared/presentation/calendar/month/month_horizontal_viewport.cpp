/*
 * Shows months as pages side by side, where scroll offset 0 is middlePage, the anchor month. Every
 * offset change lays out the pages in view and reports a new nearest page. A scroll comes either
 * from a user drag, which settle() finishes on a whole page, or from navigate(), which follows the
 * controller; both finish in notice(). While target_ is set a navigation is under way and passing
 * pages leave the controller alone. remembered_ holds the date of a page for the length of a
 * scroll, and navigationGeneration_ tells a current navigation from an outdated one.
 */
#include "shared/presentation/calendar/month/month_horizontal_viewport.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/view.h"
#include "shared/presentation/common/input/calendar_interaction.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const ui::CubicBezier kPageEaseOutCubic{0.215, 0.61, 0.355, 1.0};
// A release faster than this turns to the next page in its direction.
constexpr double kFlingSpeed = 365; // px/s
constexpr qint64 kSpeedWindowMicros = 100'000;

// Counts months from a common zero, so differences are page distances: March 2024 is 2024 * 12 + 2
// = 24290.
qint64 pageMonthIndex(const CivilDate &m) { return qint64(m.year) * 12 + m.month - 1; }

} // namespace

MonthHorizontalViewport::MonthHorizontalViewport(MonthCalendarController &controller, PageBuilder builder,
                                                 QWidget *parent, Clock &clock)
    : QWidget(parent), controller_(controller), builder_(std::move(builder)), clock_(clock),
      anchor_(monthStartDate(controller.selectedDate())), displayed_(controller.selectedDate())
{
    setObjectName(QStringLiteral("month-horizontal-pager"));
    scroll_ = std::make_shared<ui::ScrollPosition>(clock_);
    offsetSubscription_ = scroll_->listenOffset([this] {
        layoutPages();
        // The nearest page changes when the offset passes the middle between two pages, so the
        // month can change in mid-drag, before the release.
        const qint64 nearest = std::clamp<qint64>(qint64(std::lround(pagePosition())), firstPage(), lastPage());
        if (nearest != nearest_) {
            nearest_ = nearest;
            pageChanged(nearest);
        }
    });
    noticeSubscription_ = scroll_->listen([this](const ui::ScrollNotice &n) { notice(n); });
    controllerSubscription_ = controller_.listen([this] { controllerChanged(); });

    drags_ = new ui::GestureDetector(this);
    auto *drag = drags_->add(std::make_unique<ui::DragRecognizer>(clock_));
    drag->axis = Qt::Horizontal;
    drag->slop = ui::kTouchSlop;
    // Shared by the four callbacks of one drag. It stays false for a mouse drag where
    // CalendarInteraction uses the pointer, and the later callbacks then do nothing.
    auto active = std::make_shared<bool>(false);
    drag->onStart = [this, active](const ui::DragDetails &d) {
        *active = !(d.device == ui::PointerDevice::mouse && CalendarInteraction::usesPointer(this));
        if (!*active)
            return;
        beginUserDrag();
        samples_.push_back({clock_.now(), d.position.x()});
    };
    drag->onUpdate = [this, active](const ui::DragDetails &d) {
        if (!*active || !dragging_)
            return;
        samples_.push_back({clock_.now(), d.position.x()});
        userDragBy(d.delta.x());
    };
    drag->onEnd = [this, active](const ui::DragDetails &) {
        if (!std::exchange(*active, false) || !dragging_)
            return;
        double velocity = 0;
        if (samples_.size() >= 2) {
            // The speed runs from the oldest sample within 100 ms of the last one. With x = 300 at
            // 0 ms, 260 at 50 ms and 200 at 140 ms, the first sample is too old and the result is
            // -60 px in 90 ms, about -667 px/s. A single sample gives 0.
            const Sample &last = samples_.back();
            const Sample *first = &last;
            for (const Sample &s : samples_)
                if (last.at.micros() - s.at.micros() <= kSpeedWindowMicros) {
                    first = &s;
                    break;
                }
            const qint64 micros = last.at.micros() - first->at.micros();
            if (micros > 0)
                velocity = (last.x - first->x) * 1e6 / double(micros);
        }
        samples_.clear();
        endUserDrag(velocity);
    };
    drag->onCancel = [this, active] {
        samples_.clear();
        if (std::exchange(*active, false))
            cancelPageDrag();
    };
}

MonthHorizontalViewport::~MonthHorizontalViewport()
{
    // The subscriptions go first so that nothing dispose() reports can call back into this object.
    controllerSubscription_.reset();
    offsetSubscription_.reset();
    noticeSubscription_.reset();
    scroll_->dispose();
}

CivilDate MonthHorizontalViewport::monthAt(qint64 page) const { return shiftCalendarMonth(anchor_, page - middlePage); }

CivilDate MonthHorizontalViewport::dateAt(qint64 page) const
{
    // A remembered date wins, then the displayed one for the current page while no navigation
    // runs. Other pages take the selected day cut to the month's length: with the 31st selected,
    // April shows the 30th.
    if (auto it = remembered_.constFind(page); it != remembered_.cend())
        return *it;
    if (page == current_ && !target_)
        return displayed_;
    const CivilDate month = monthAt(page);
    return CivilDate{month.year, month.month,
                     std::min(controller_.selectedDate().day, CivilDate::daysInMonth(month.year, month.month))};
}

// The range ends at January of year 1 and December 9999, counted from the anchor. For an anchor of
// March 2024 the first page is middlePage - 24278.
qint64 MonthHorizontalViewport::firstPage() const { return middlePage + pageMonthIndex(CivilDate{1, 1, 1}) - pageMonthIndex(anchor_); }
qint64 MonthHorizontalViewport::lastPage() const { return middlePage + pageMonthIndex(CivilDate{9999, 12, 1}) - pageMonthIndex(anchor_); }

double MonthHorizontalViewport::pagePosition() const
{
    // With a width of 400, an offset of 600 is middlePage + 1.5. Before there is a width, the
    // current page stands in and avoids a division by 0.
    return width() > 0 ? middlePage + scroll_->offset() / width() : double(current_);
}

QWidget *MonthHorizontalViewport::pageWidget(qint64 page) const
{
    const auto it = pages_.find(page);
    return it == pages_.end() ? nullptr : it->second.second.data();
}

void MonthHorizontalViewport::invalidate()
{
    for (auto &[page, entry] : pages_)
        if (entry.second) {
            entry.second->hide();
            ui::markUnmounted(entry.second);
            // Deferred deletion keeps the page alive until control is back in the event loop, so a
            // call from inside it can finish.
            entry.second->deleteLater();
        }
    pages_.clear();
    layoutPages();
}


void MonthHorizontalViewport::layoutPages()
{
    const int w = width();
    if (w <= 0)
        return;
    // The range is in pixels and depends on the width, so it is set again on each layout.
    scroll_->applyRange(double(firstPage() - middlePage) * w, double(lastPage() - middlePage) * w);
    const double position = pagePosition();
    // Floor and ceil give one page at rest and two while scrolling: position 7 builds page 7,
    // position 7.4 builds 7 and 8.
    const qint64 from = std::max(firstPage(), qint64(std::floor(position)));
    const qint64 to = std::min(lastPage(), qint64(std::ceil(position)));
    std::map<qint64, std::pair<CivilDate, QPointer<QWidget>>> kept;
    std::vector<QPointer<QWidget>> dropped;
    for (qint64 page = from; page <= to; ++page) {
        const CivilDate date = dateAt(page);
        std::pair<CivilDate, QPointer<QWidget>> entry{date, nullptr};
        if (auto it = pages_.find(page); it != pages_.end()) {
            // A page whose date changed is built again.
            if (it->second.first == date)
                entry = it->second;
            else
                dropped.push_back(it->second.second);
            // Pages still in view move from pages_ to kept, so whatever remains in pages_ after
            // the loop has left the view.
            pages_.erase(it);
        }
        if (!entry.second)
            entry.second = builder_ ? builder_(monthAt(page), date, this) : new QWidget(this);
        if (entry.second->parentWidget() != this)
            entry.second->setParent(this);
        const int x = int(std::lround(double(page - middlePage) * w - scroll_->offset()));
        entry.second->setGeometry(x, 0, w, height());
        if (!entry.second->isVisibleTo(this))
            entry.second->show();
        kept[page] = entry;
    }
    for (auto &[page, entry] : pages_)
        dropped.push_back(entry.second);
    pages_ = std::move(kept);
    for (const QPointer<QWidget> &widget : dropped) {
        if (!widget)
            continue;
        widget->hide();
        ui::markUnmounted(widget);
        widget->deleteLater();
    }
}

void MonthHorizontalViewport::pageChanged(qint64 page)
{
    current_ = page;
    // A navigation may pass several months on its way; selecting each would overwrite the date it
    // is heading for.
    if (target_)
        return;
    controller_.browseMonth(monthAt(page), true);
    // Selected after browseMonth() so that the remembered date decides. Dragging away and back
    // within one scroll returns to the day that page showed.
    if (auto it = remembered_.constFind(page); it != remembered_.cend())
        controller_.selectDate(*it);
    displayed_ = controller_.selectedDate();
    remembered_.insert(page, displayed_);
    layoutPages();
}

void MonthHorizontalViewport::beginUserDrag()
{
    if (width() <= 0)
        return;
    // Ends a navigation's animation first; its end no longer counts.
    awaited_.reset();
    scroll_->beginDrag();
    scrolling_ = true;
    if (dragging_)
        return;
    dragging_ = true;
    // The date is settled before target_ and remembered_ are cleared, because dateAt() depends on
    // both. displayed_ counts only if it lies in this page's month, since pageChanged() moves
    // current_ during a navigation without updating displayed_.
    const qint64 page = std::clamp<qint64>(qint64(std::lround(pagePosition())), firstPage(), lastPage());
    CivilDate date;
    if (auto it = remembered_.constFind(page); it != remembered_.cend())
        date = *it;
    else if (page == current_ && monthStartDate(displayed_) == monthAt(page))
        date = displayed_;
    else
        date = dateAt(page);
    const bool hadTarget = target_.has_value();
    ++navigationGeneration_;
    target_.reset();
    remembered_.clear();
    remembered_.insert(page, date);
    current_ = page;
    nearest_ = page;
    displayed_ = date;
    if (hadTarget) {
        // The user's grab wins over the navigation under way.
        controller_.selectDate(date);
        controller_.browseMonth(monthAt(page));
    }
    layoutPages();
}

void MonthHorizontalViewport::userDragBy(double dx)
{
    if (dragging_)
        scroll_->dragBy(-dx);
}

void MonthHorizontalViewport::endUserDrag(double velocity)
{
    if (!dragging_)
        return;
    qint64 page = qint64(std::lround(pagePosition()));
    if (std::abs(velocity) >= kFlingSpeed) {
        const double position = pagePosition();
        // From position 12.3 a fast release to the left goes to 13 and one to the right to 12; a
        // slow one goes to the nearest, 12. Exactly on page 12 the two flings give 13 and 11.
        page = velocity < 0 ? qint64(std::floor(position)) + 1 : qint64(std::ceil(position)) - 1;
    }
    settle(page);
}

void MonthHorizontalViewport::cancelPageDrag()
{
    if (!scroll_->hasDimensions() || !dragging_)
        return;
    settle();
}

void MonthHorizontalViewport::settle(std::optional<qint64> page)
{
    const qint64 to = std::clamp<qint64>(page.value_or(qint64(std::lround(pagePosition()))), firstPage(), lastPage());
    // Set before endDrag(), so that notice() ignores the end of the user's scroll and waits for
    // the end of the settle.
    settling_ = true;
    dragging_ = false;
    scroll_->endDrag();
    scroll_->animateTo(double(to - middlePage) * width(), settleMs, ui::Curve::easeOut);
    // Without a running animation no later end can be counted on, so it is reported by hand and
    // the scroll state is still cleared.
    if (!scroll_->isAnimating()) {
        settling_ = false;
        notice({ui::ScrollPhase::end, ui::ScrollOrigin::program, scroll_->offset(), 0});
    }
}

void MonthHorizontalViewport::notice(const ui::ScrollNotice &n)
{
    if (n.phase == ui::ScrollPhase::start) {
        scrolling_ = true;
        return;
    }
    if (n.phase != ui::ScrollPhase::end)
        return;
    if (settling_ && n.origin == ui::ScrollOrigin::user)
        return; // the settle that follows the drag ends this scroll
    if (awaited_ && n.origin == ui::ScrollOrigin::program) {
        // The wait is used up even if the generation is old; an outdated navigation then leaves
        // target_ to the newer one.
        const int generation = *std::exchange(awaited_, std::nullopt);
        if (generation == navigationGeneration_ && target_) {
            const qint64 target = *target_;
            const qint64 landed = std::clamp<qint64>(qint64(std::lround(pagePosition())), firstPage(), lastPage());
            // Landing on another page than the target makes that page's date the selection.
            // dateAt() is asked before target_ is reset, because afterwards it could return the
            // old displayed_ for the current page.
            const CivilDate date = landed == target ? controller_.selectedDate() : dateAt(landed);
            target_.reset();
            current_ = landed;
            nearest_ = landed;
            displayed_ = date;
            if (landed != target) {
                controller_.selectDate(date);
                controller_.browseMonth(monthAt(landed));
            }
            remembered_.clear();
        }
    }
    settling_ = false;
    scrolling_ = false;
    dragging_ = false;
    // If a newer navigation still has a target, its remembered dates must survive this end.
    if (!target_) {
        remembered_.clear();
        displayed_ = controller_.selectedDate();
    }
    layoutPages();
}

void MonthHorizontalViewport::navigate()
{
    if (!ui::isMounted(this) || !scroll_->hasDimensions())
        return;
    const int generation = ++navigationGeneration_;
    const CivilDate selected = controller_.selectedDate();
    const qint64 target =
        std::clamp<qint64>(middlePage + calendarMonthDistance(anchor_, selected), firstPage(), lastPage());
    const double from = pagePosition();
    dragging_ = false;
    target_ = target;
    // Stored before the layout so that the target page is built with the selected date.
    remembered_.insert(target, selected);
    layoutPages();
    const double offset = double(target - middlePage) * width();
    // Only targets within jumpPages are animated; farther ones jump, which avoids building every
    // month between.
    if (controller_.animated() && std::abs(double(target) - from) <= jumpPages) {
        scroll_->animateTo(offset, navigationMs, kPageEaseOutCubic);
        if (scroll_->isAnimating()) {
            // Set after animateTo(), so an end reported while it starts finds no wait or an older
            // generation and cannot complete this navigation.
            awaited_ = generation;
            return;
        }
    } else {
        scroll_->jumpTo(offset);
    }
    awaited_ = generation;
    notice({ui::ScrollPhase::end, ui::ScrollOrigin::program, scroll_->offset(), 0});
}

void MonthHorizontalViewport::controllerChanged()
{
    if (controller_.navigationRevision() != lastNavigation_ && shown_) {
        lastNavigation_ = controller_.navigationRevision();
        // The controller already holds the new selection, so the page being left keeps its own
        // date here and is not redrawn with the new one on the way out.
        if (!remembered_.contains(current_))
            remembered_.insert(current_, displayed_);
        QPointer<MonthHorizontalViewport> self(this);
        ui::FrameScheduler::instance().addPostFrameCallback([self] {
            if (self)
                self->navigate();
        });
        return;
    }
    // During a scroll the change is not applied at once; notice() reads the selected date when the
    // scroll ends.
    if (!scrolling_) {
        displayed_ = controller_.selectedDate();
        remembered_.clear();
        layoutPages();
    }
}

void MonthHorizontalViewport::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int oldWidth = event->oldSize().width();
    if (oldWidth > 0 && width() > 0 && oldWidth != width()) {
        // Keeps the same page in view. At width 400 an offset of 800 is two pages from the anchor;
        // at 600 it must become 1200, or the view would stand between two months.
        const double page = scroll_->offset() / oldWidth;
        scroll_->correctBy(page * width() - scroll_->offset());
    }
    layoutPages();
}

void MonthHorizontalViewport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // Navigations from before the first show count as seen, so they start no scroll.
    lastNavigation_ = controller_.navigationRevision();
    layoutPages();
    QPointer<MonthHorizontalViewport> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (self)
            self->controller_.browseMonth(self->anchor_);
    });
}
