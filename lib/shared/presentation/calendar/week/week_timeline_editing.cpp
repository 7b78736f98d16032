// The week timeline's editing: the date regions of its header, all-day and
// grid columns, the selected half hour, drag-to-create and edge resizing
// through the pointer editor, and events dragged over it and dropped.

#include "shared/presentation/calendar/week/week_timeline.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/dates/timeline_feedback.h"
#include "shared/presentation/calendar/week/week_agenda_layout.h"
#include "shared/presentation/calendar/week/week_drop_highlight.h"
#include "shared/presentation/calendar/week/week_timeline_header.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/events/mirvo_event_service.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// Id and occurrence key must both match, because two occurrences may share an id. Two events
// without a key match on the id alone.
bool weekTimelineSameOccurrence(const CalendarEvent &a, const CalendarEvent &b)
{
    return a.id() == b.id() && a.occurrenceKey() == b.occurrenceKey();
}

// Keeps a child as large as its host (a date region under a cell's texts).
class WeekTimelineFill final : public QObject {
public:
    // The filter is a child of the widget it sizes, so it dies with that widget and Qt drops it
    // from the host. That is why callers create it with a bare new and keep no pointer.
    WeekTimelineFill(QWidget *host, QWidget *child) : QObject(child), host_(host), child_(child)
    {
        host->installEventFilter(this);
        // The filter only hears later resizes, so the size the host already has is applied here.
        child->setGeometry(host->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == host_ && event->type() == QEvent::Resize)
            child_->setGeometry(host_->rect());
        // The event is passed on, so the host still handles its own resize.
        return false;
    }

private:
    QWidget *host_;
    QWidget *child_;
};

} // namespace

// ---- building

void WeekTimeline::buildEditing()
{
    // The four lists grow by one entry per pass, so index d means the same day in columns_,
    // columnRegions_, columnDrags_ and pressed_. Code that adds or removes a column must keep them
    // in step.
    for (int d = 0; d < 7; ++d) {
        auto *column = new QWidget(grid());
        column->setObjectName(QStringLiteral("week-timeline-column-%1").arg(d));
        // Innermost first: the date region inside, then the press memory, then the drag.
        auto *region = new CalendarDateGestureRegion(new QWidget, {.date = config_.dates.value(d)}, column);
        new WeekTimelineFill(column, region);
        auto *pressed = new ui::PointerListener(column);
        // The region's tap and timed-add callbacks carry no position, so the press is remembered
        // here in grid coordinates. gridTap and the timed add of dateRegion read it back to find
        // the minute.
        pressed->onDown = [this, d](const ui::PointerEvent &e) {
            pressed_[d] = grid()->mapFrom(grid()->window(), e.position);
        };
        // The detector starts empty. configureColumns finds it again as a direct child of the
        // column and adds or removes the create drag there, so it must stay a direct child.
        new ui::GestureDetector(column);
        column->show();
        columns_ << column;
        columnRegions_ << region;
        // Null means that this column has no create drag yet.
        columnDrags_ << nullptr;
        pressed_ << QPointF();
    }

    selectionBlock_ = new TimelineSelectionBlock(QStringLiteral("week-timeline-selection"),
                                                 QStringLiteral("week-timeline-create"), grid());
    rangePreview_ = new TimelineRangePreview(0, 0, grid());
    rangePreview_->setObjectName(QStringLiteral("week-timeline-range"));
    rangePreview_->hide();
    dropLabel_ = new TimelineDropTimeLabel(QStringLiteral("week-timeline-drop-time"), 6, grid());
    upArrow_ = new TimelineScrollArrow(-1, QStringLiteral("week-timeline-scroll-up"), scrollBox_);
    downArrow_ = new TimelineScrollArrow(1, QStringLiteral("week-timeline-scroll-down"), scrollBox_);

    // Every event payload; in the touch layout timed ones only.
    ui::DropTarget::Config drops;
    // desktop_ is read at the time of the drag, so a change of layout needs no new drop target.
    drops.willAccept = [this](const ui::DragData &data, QPointF) {
        const std::optional<CalendarEvent> event = month_drag::droppedEvent(data);
        return event && (desktop_ || !event->allDay());
    };
    drops.onMove = [this](const ui::DragData &data, QPointF at) {
        if (const std::optional<CalendarEvent> event = month_drag::droppedEvent(data))
            moveDrag(*event, at);
    };
    drops.onLeave = [this](const ui::DragData &) { finishDrag(); };
    drops.onAccept = [this](const ui::DragData &data, QPointF at) { acceptDropData(data, at); };
    new ui::DropTarget(grid(), drops);
    // Subscribing comes last because the listeners place the label and the arrows, which must
    // exist by then.
    listenDrag();
}

void WeekTimeline::configureColumns()
{
    // This can run again with each new configuration. The entry in columnDrags_ records whether
    // the recogniser is already there, so a repeated call neither adds a second one nor removes
    // one that is gone.
    for (int d = 0; d < columns_.size(); ++d) {
        columnRegions_[d]->setConfig(dateRegion(d, Area::grid));
        auto *detector = columns_[d]->findChild<ui::GestureDetector *>(QString(), Qt::FindDirectChildrenOnly);
        // Without the drag, vertical drags scroll the hours.
        if (canCreateRange() && !columnDrags_[d]) {
            auto *drag = detector->add(std::make_unique<ui::DragRecognizer>(*clock_));
            drag->axis = Qt::Vertical;
            drag->onStart = [this, d](const ui::DragDetails &details) {
                // The selected slot is cleared first, so the selection block and the growing range
                // preview are not shown together.
                select(std::nullopt);
                editor()->startCreate(d, details.position);
            };
            // Later moves pass a position and no day: the day was fixed when startCreate was
            // called.
            drag->onUpdate = [this](const ui::DragDetails &details) { editor()->move(details.position); };
            drag->onEnd = [this](const ui::DragDetails &) { endCreate(); };
            drag->onCancel = [this] { editor()->cancel(); };
            columnDrags_[d] = drag;
        } else if (!canCreateRange() && columnDrags_[d]) {
            // The entry is emptied in the same step, so no pointer to the removed recogniser stays
            // behind and a later call can add a new one.
            detector->remove(std::exchange(columnDrags_[d], nullptr));
        }
    }

    // The selection takes its own taps only off the desktop; there clicks reach the column below.
    selectionBlock_->setAttribute(Qt::WA_TransparentForMouseEvents, desktop_);
    // Moving to the desktop layout deletes the detector together with its tap handlers, and the
    // null left behind lets the touch layout build it again.
    if (desktop_) {
        delete std::exchange(selectionGestures_, nullptr);
    } else if (!selectionGestures_) {
        selectionGestures_ = new ui::GestureDetector(selectionBlock_);
        auto *tap = selectionGestures_->add(std::make_unique<ui::TapRecognizer>(*clock_));
        // The selection is read when the tap arrives, so one detector serves whichever slot is
        // selected at that time.
        tap->onTap = [this] {
            if (selection_)
                createAtMinute(selection_->day, selection_->minute);
        };
        auto *twice = selectionGestures_->add(std::make_unique<ui::DoubleTapRecognizer>(*clock_));
        twice->onDoubleTap = [this] {
            if (selection_ && config_.onShowDay)
                config_.onShowDay(config_.dates.value(selection_->day));
        };
    }
    configureDateRegions();
}

// Builds the whole gesture set for one day from the current layout and painting state. The
// callbacks look up config_ when they run, but which of them exist is fixed here, so a change of
// desktop_ or painting needs configureDateRegions or configureColumns again.
CalendarDateGestureRegion::Config WeekTimeline::dateRegion(int day, Area area) const
{
    const CivilDate date = config_.dates.value(day);
    CalendarDateGestureRegion::Config c{.date = date, .longPressDurationMs = 500};
    // A date outside the calendar keeps its region but gets no tap, add or menu callbacks, and is
    // not marked as selected.
    if (!week_agenda::inCalendar(date))
        return c;
    c.selected = date == config_.selectedDate;
    // The callbacks run long after this const method returns and call non-const methods, hence the
    // cast. The guarded pointer turns null when the timeline is destroyed, and a late gesture then
    // does nothing.
    const QPointer<WeekTimeline> self(const_cast<WeekTimeline *>(this));
    const auto tapDate = [self, date] {
        if (self && self->config_.onDateTap)
            self->config_.onDateTap(date);
    };
    switch (area) {
    case Area::header: c.onTap = tapDate; break;
    // In the touch layout a single tap on an all-day cell does nothing unless painting is on. The
    // double tap below still shows the day there.
    case Area::allDay:
        if (desktop_ || config_.painting)
            c.onTap = tapDate;
        break;
    case Area::grid:
        // The grid passes the column index instead of the date, because gridTap also needs the
        // remembered press of that column.
        c.onTap = [self, day] {
            if (self)
                self->gridTap(day);
        };
        break;
    }
    if (!desktop_ && !config_.painting)
        c.onDoubleTap = [self, date] {
            if (self && self->config_.onShowDay)
                self->config_.onShowDay(date);
        };
    if (!config_.painting) {
        // In the grid the add takes its minute from the remembered press. The header and all-day
        // areas have no time, so they report the date, and only when onAddDate is set.
        if (area == Area::grid)
            c.onTimedAdd = [self, day] {
                if (self)
                    self->createAtMinute(day, self->minuteForTap(day, self->pressed_.value(day)));
            };
        else if (config_.onAddDate)
            c.onTimedAdd = [self, date] {
                if (self && self->config_.onAddDate)
                    self->config_.onAddDate(date);
            };
    }
    // The menu callbacks are set for all three areas, while painting too. They do not depend on
    // the layout.
    c.onDateMenu = [self](CivilDate at, QPointF position) {
        if (self && self->config_.onBeginMenu)
            self->config_.onBeginMenu(at, position);
    };
    c.onDateMenuMove = [self](QPointF position) {
        if (self && self->config_.onMenuUpdate)
            self->config_.onMenuUpdate(position);
    };
    c.onDateMenuEnd = [self] {
        if (self && self->config_.onMenuEnd)
            self->config_.onMenuEnd();
    };
    c.onDateMenuCancel = [self] {
        if (self && self->config_.onMenuCancel)
            self->config_.onMenuCancel();
    };
    return c;
}

void WeekTimeline::configureDateRegions()
{
    // A region per header and all-day cell, under the cell's texts and chips
    // (which let presses through), made once per cell: a double click spans
    // the rebuild its first click causes.
    const auto attach = [this](QList<QPointer<CalendarDateGestureRegion>> &regions, int day, QWidget *cell, Area area) {
        // The lists start empty and grow up to the index asked for, so the first pass fills them
        // and later passes reuse the entries.
        while (regions.size() <= day)
            regions << nullptr;
        // Without an all-day row there is no cell, so the entry is cleared and allDayRegion
        // returns null for that day.
        if (!cell) {
            regions[day] = nullptr;
            return;
        }
        CalendarDateGestureRegion *region = regions[day];
        // A region counts as current only while it sits in this very cell. A rebuilt cell is a
        // different parent, and a destroyed region has already turned its entry null; both cases
        // lead to a new region.
        if (!region || region->parentWidget() != cell) {
            region = new CalendarDateGestureRegion(new QWidget, dateRegion(day, area), cell);
            new WeekTimelineFill(cell, region);
            region->show();
            regions[day] = region;
            // The drop target is attached together with a new region only. Doing it on every call
            // would pile up targets and highlights in a cell that is kept.
            attachDateDrop(cell, day, area);
        } else {
            region->setConfig(dateRegion(day, area));
        }
        // Lowered on every pass, because widgets added to the cell since the last one must stay
        // above the region.
        region->lower();
        // A kept cell may now stand for another date, so the highlight's object name is written
        // again from the current week.
        if (auto *highlight = cell->findChild<WeekDropHighlight *>(QString(), Qt::FindDirectChildrenOnly))
            highlight->setObjectName(QStringLiteral("week-timeline-%1-drop-%2")
                                         .arg(area == Area::header ? QStringLiteral("date") : QStringLiteral("all-day"),
                                              config_.dates.value(day).toString()));
    };
    for (int d = 0; d < 7; ++d) {
        attach(headerRegions_, d, headers_->cells().value(d), Area::header);
        attach(allDayRegions_, d, allDayRows_ > 0 ? allDay_->cell(d) : nullptr, Area::allDay);
    }
}

// Called once for a cell. The date is looked up through the day index when a drag arrives, so a
// cell that stays while the week changes reports the date it shows at that time.
void WeekTimeline::attachDateDrop(QWidget *cell, int day, Area area)
{
    // Desktop only: a date move of any dragged event, outlined while over it.
    auto *highlight = new WeekDropHighlight(cell);
    highlight->setObjectName(QStringLiteral("week-timeline-%1-drop-%2")
                                 .arg(area == Area::header ? QStringLiteral("date") : QStringLiteral("all-day"),
                                      config_.dates.value(day).toString()));
    // The drop callbacks may run when the highlight is already gone, so they hold a guarded
    // pointer.
    const QPointer<WeekDropHighlight> box(highlight);
    new WeekTimelineFill(cell, highlight);
    ui::DropTarget::Config c;
    c.willAccept = [this, day](const ui::DragData &data, QPointF) {
        return desktop_ && week_agenda::inCalendar(config_.dates.value(day))
            && month_drag::droppedEvent(data).has_value();
    };
    c.onMove = [box](const ui::DragData &, QPointF) {
        if (box) {
            box->show();
            box->raise();
        }
    };
    c.onLeave = [box](const ui::DragData &) {
        if (box)
            box->hide();
    };
    c.onAccept = [this, box, day](const ui::DragData &data, QPointF) {
        if (box)
            box->hide();
        // Tracking ends before the drop is reported, so the callback meets a timeline with no
        // hover and no running scroll. The argument leaves the held card's vertical shift as it
        // is.
        finishDrag(true);
        const CivilDate date = config_.dates.value(day);
        // The callback is copied, so the drop can still be reported if the configuration is
        // replaced while it is being handled.
        const auto drop = config_.onDrop;
        month_drag::acceptDrop(
            [drop](const CalendarEvent &event, const CivilDate &on) {
                // The empty minute marks a move by date alone, unlike a timed drop on the grid.
                if (drop)
                    drop(event, on, std::nullopt);
            },
            data, date);
    };
    new ui::DropTarget(cell, std::move(c));
}

void WeekTimeline::placeColumns()
{
    const int height = int(std::round(24 * hourHeight_));
    for (int d = 0; d < columns_.size(); ++d) {
        // Day d lies between edges d and d + 1, so seven days need eight edges. A column without a
        // right edge is hidden.
        if (d + 1 >= edges_.size()) {
            columns_[d]->hide();
            continue;
        }
        // Both edges are rounded and the width is their difference, so neighbours meet exactly.
        // With edges 56, 156.4 and 256.8 the second column starts at 156 and is 101 wide, ending
        // at 257 where the next begins. Rounding the width 100.4 by itself would leave a gap of
        // one pixel.
        const int left = int(std::round(edges_[d]));
        columns_[d]->setGeometry(left, 0, int(std::round(edges_[d + 1])) - left, height);
        columns_[d]->show();
        // The columns stay at the bottom of the grid, so cards and overlays above them get the
        // pointer first.
        columns_[d]->lower();
    }
}

void WeekTimeline::placeEditing()
{
    // The order sets the stacking: the selection, the range preview and the drop label raise
    // themselves when shown, so the now line is raised after them, and the drop label once more to
    // lie above the line.
    placeColumns();
    placeSelection();
    placeRangePreview();
    placeDropLabel();
    placeArrows();
    nowLine_->raise();
    dropLabel_->raise();
}

// ---- the selected half hour

int WeekTimeline::minuteForTap(int day, QPointF position) const
{
    // The selection is drawn an hour high although slots are finer. On the desktop, with 1 pixel a
    // minute and a slot at 540, a click at y 580 still returns 540, so a second click in the lower
    // half of the block does not move it.
    const double mh = minuteHeight();
    // A click inside the shown block keeps its slot.
    if (desktop_ && selection_ && selection_->day == day && position.y() >= selection_->minute * mh
        && position.y() < (selection_->minute + 60) * mh)
        return selection_->minute;
    return DayTimelineLayout::selectionMinute(position.y() / mh);
}

void WeekTimeline::gridTap(int day)
{
    // The minute is taken before onDateTap runs, because that callback may give the timeline a new
    // configuration and with it another height or selection.
    const int minute = minuteForTap(day, pressed_.value(day));
    const QPointer<WeekTimeline> self(this);
    if (config_.onDateTap)
        config_.onDateTap(config_.dates.value(day));
    // The callback may also have destroyed the timeline, so the guard is checked before any member
    // is touched.
    if (self && !config_.painting)
        select(Slot{day, minute});
}

void WeekTimeline::createAtMinute(int day, int minute)
{
    // Everything needed after onDateTap is copied first. The date tap may replace the
    // configuration or destroy the timeline, and the creation is still reported with the date and
    // minute that were pressed.
    const CivilDate date = config_.dates.value(day);
    const QPointer<WeekTimeline> self(this);
    const auto create = config_.onCreateAt;
    if (config_.onDateTap)
        config_.onDateTap(date);
    if (self)
        select(std::nullopt);
    if (create)
        create(date, minute);
}

void WeekTimeline::select(std::optional<Slot> slot)
{
    // An unchanged slot causes no new placement, so callers may clear the selection freely, as
    // setHover does on each change.
    if (selection_ == slot)
        return;
    selection_ = slot;
    placeSelection();
}

void WeekTimeline::placeSelection()
{
    // The slot itself is kept while it is hidden by painting or missing edges, so a later
    // placement can show it again.
    if (!selection_ || config_.painting || selection_->day + 1 >= edges_.size()) {
        selectionBlock_->hide();
        return;
    }
    const int d = selection_->day;
    const double mh = minuteHeight();
    const double top = selection_->minute * mh + 1;
    // The block is an hour high less a pixel at either end, cut at midnight. At an hour height of
    // 60, minute 1410 gives min(58, 1440 - 1410 - 2) = 28. The floor of 4 keeps it visible at
    // small heights.
    const double height = std::max(4.0, std::min(hourHeight_ - 2, 24 * hourHeight_ - selection_->minute * mh - 2));
    selectionBlock_->setGeometry(
        QRectF(edges_[d] + 1, top, std::max(0.0, edges_[d + 1] - edges_[d] - 2), height).toRect());
    selectionBlock_->setDate(config_.dates.value(d), viewStrings(this).t(QStringLiteral("ui.week.timeline.new_event")));
    selectionBlock_->show();
    selectionBlock_->raise();
}

// ---- drag-to-create and resizing

void WeekTimeline::endCreate()
{
    // finishCreate may return nothing, and then no event is reported. The minutes come from the
    // editor, not from the position where the pointer was released.
    const std::optional<TimelinePointerEditor::CreateResult> result = editor()->finishCreate();
    if (result && config_.onCreateRange)
        config_.onCreateRange(config_.dates.value(result->dayIndex), result->startMinute, result->endMinute);
}

void WeekTimeline::placeRangePreview()
{
    // editor_ is tested directly, because calling editor() would create the editor just to learn
    // that no range is being drawn.
    const std::optional<int> day = editor_ ? editor_->createDay() : std::nullopt;
    const std::optional<TimelineMinuteRange> range = editor_ ? editor_->createRange() : std::nullopt;
    if (!day || !range || *day + 1 >= edges_.size()) {
        rangePreview_->hide();
        return;
    }
    const double mh = minuteHeight();
    rangePreview_->setRange(range->start, range->end);
    // The preview is inset by a pixel on each side and never lower than 4. At an hour height of 20
    // a quarter hour is 5 pixels, less 2 is 3, so 4 is used.
    rangePreview_->setGeometry(QRectF(edges_[*day] + 1, range->start * mh + 1,
                                      std::max(0.0, edges_[*day + 1] - edges_[*day] - 2),
                                      std::max(4.0, (range->end - range->start) * mh - 2))
                                   .toRect());
    rangePreview_->show();
    rangePreview_->raise();
}

void WeekTimeline::editorChanged()
{
    // A live resize moves its block; a range changed by value. The grid draws
    // again only where a block moved: the range preview and the live cards are
    // widgets of their own.
    QHash<QString, QRect> before;
    // The old places are noted before layoutBlocks replaces blocks_. They are compared as whole
    // pixels, so a shift that rounds to the same rectangle repaints nothing.
    for (const Block &b : blocks_)
        before.insert(b.key, b.rect.toRect());
    layoutBlocks();
    placeLive();
    placeRangePreview();
    QRegion moved;
    for (const Block &b : blocks_) {
        const QRect now = b.rect.toRect();
        const auto was = before.constFind(b.key);
        if (was == before.cend()) {
            moved += now;
            continue;
        }
        // A moved block needs both areas drawn: the old one to wipe it and the new one to show it.
        if (*was != now)
            moved += QRegion(*was) + now;
        // Matched blocks are taken out, so what remains after the loop are the blocks that no
        // longer exist, and their old areas are repainted too.
        before.erase(was);
    }
    for (const QRect &gone : std::as_const(before))
        moved += gone;
    if (!moved.isEmpty())
        grid()->update(moved);
}

bool WeekTimeline::resizableBlock(const Block &block) const
{
    // Resizing needs the pointer layout and a timed event. These cheap tests come first, so the
    // event service is asked only when its answer matters.
    if (!pointer_ || block.entry.event.allDay())
        return false;
    return MirvoContext::mirvoEvents(const_cast<WeekTimeline *>(this))->canEdit(block.entry.event);
}

TimelineResizableEvent::Config WeekTimeline::resizeConfig(const Block &block)
{
    const DayTimelineEventLayout &entry = block.entry;
    TimelineResizeTarget target{block.resizeKey,   entry.event,       block.day,
                                TimelineEdge::end, entry.startMinute, entry.endMinute};
    const QPointer<WeekTimeline> self(this);
    // Each flag is true when the event does not continue past that side of the day. An event
    // running over midnight therefore has one false flag in each of the two days.
    return {target, block.rect.height(), !entry.continuesBefore, !entry.continuesAfter,
            [self](const TimelineResizeTarget &t, int minute) {
                if (self && self->config_.onResize)
                    self->config_.onResize(t.event, self->config_.dates.value(t.dayIndex), t.edge, minute);
            }};
}

bool WeekTimeline::pinnedBlock(const Block &block) const
{
    // The date is compared as well, because an occurrence that spans several days has a block on
    // each of them and the pin means just one.
    const std::optional<Config::Pinned> &pin = config_.pinned;
    return pin && block.entry.event.id() == pin->eventId && block.entry.event.occurrenceKey() == pin->occurrenceKey
        && config_.dates.value(block.day) == pin->date;
}

// ---- events dragged over the timeline

void WeekTimeline::listenDrag()
{
    // A notifier is subscribed to again only when its pointer differs from the one already
    // listened to, so repeated calls with the same notifiers change nothing. A notifier that is
    // taken away leaves an empty subscription.
    if (listenedDragged_ != config_.draggedEvent) {
        listenedDragged_ = config_.draggedEvent;
        draggedListener_ = listenedDragged_ ? listenedDragged_->listen([this] { dragChanged(); }) : Subscription();
    }
    if (listenedPointer_ != config_.dragPointer) {
        listenedPointer_ = config_.dragPointer;
        pointerListener_ = listenedPointer_ ? listenedPointer_->listen([this] { pointerChanged(); }) : Subscription();
    }
    // A new grab offset is handled like a pointer move, because the minute under the card's top
    // depends on both.
    if (listenedGrab_ != config_.dragGrabOffset) {
        listenedGrab_ = config_.dragGrabOffset;
        grabListener_ = listenedGrab_ ? listenedGrab_->listen([this] { pointerChanged(); }) : Subscription();
    }
}

std::optional<CalendarEvent> WeekTimeline::draggedInForce() const
{
    // The screen's drag wins over what this timeline noted from its own drop target. The pointer
    // and the grab offset below follow the same order, so hover and drop work from the same
    // source.
    if (config_.draggedEvent && config_.draggedEvent->value())
        return config_.draggedEvent->value();
    return localDragged_;
}

std::optional<QPointF> WeekTimeline::pointerInForce() const
{
    if (config_.dragPointer && config_.dragPointer->value())
        return config_.dragPointer->value();
    return localPointer_;
}

QPointF WeekTimeline::dragAnchor() const
{
    if (config_.dragGrabOffset && config_.dragGrabOffset->value())
        return *config_.dragGrabOffset->value();
    return localGrab_;
}

bool WeekTimeline::dragTracked() const { return draggedInForce().has_value(); }

QPointF WeekTimeline::positionFromDetails(QPointF position) const
{
    // The drop target's own position is used only when the screen publishes no pointer. Otherwise
    // a drop could land on another quarter hour than the one just previewed.
    if (config_.dragPointer && config_.dragPointer->value())
        return *config_.dragPointer->value();
    return position;
}

bool WeekTimeline::gridLaidOut() const
{
    return grid() && grid()->isVisible() && !grid()->size().isEmpty() && !edges_.isEmpty();
}

int WeekTimeline::dayAt(double x) const
{
    // The first column whose right edge lies beyond x wins, so a shared edge belongs to the later
    // day: with edges 50, 150 and 250, x = 150 gives day 1. The gutter falls to day 0, and
    // anything past the last edge to the last day.
    for (int i = 0; i + 1 < edges_.size(); ++i)
        if (edges_[i + 1] > x)
            return i;
    return std::max(0, int(edges_.size()) - 2);
}

std::optional<int> WeekTimeline::minuteAt(QPointF globalPosition, bool preview) const
{
    if (!gridLaidOut())
        return std::nullopt;
    // The time is read at the top of the held card, not at the pointer. With the pointer at grid y
    // 400, a grab 10 below the card's top and 1 pixel a minute, y is 390, which is 6:30.
    const double y = grid()->mapFrom(grid()->window(), globalPosition).y() - dragAnchor().y();
    // A preview still gets a minute when the card's top is above midnight, so the label stays
    // visible. A drop there gets none, and acceptDropData then gives it up.
    if (y >= 0 || preview)
        return DayTimelineLayout::snapMinute(y / minuteHeight());
    return std::nullopt;
}

void WeekTimeline::updateDragFeedback(QPointF globalPointer)
{
    if (!gridLaidOut())
        return;
    const double y = grid()->mapFrom(grid()->window(), globalPointer).y() - dragAnchor().y();
    const double quarter = 15 * minuteHeight();
    // At 1 pixel a minute a quarter is 15 pixels: y = 100 rounds to 7 quarters, 105, and the card
    // is shifted by 5. Above midnight y is left alone, which makes the shift zero.
    const double snapped = y >= 0 ? std::round(y / quarter) * quarter : y;
    double delta = snapped - y;
    // Far from a line the card follows the pointer freely.
    if (std::abs(delta) >= 8)
        delta = 0;
    // Zero is reported too, because it takes back the shift of an earlier move.
    if (config_.onDragFeedbackOffset)
        config_.onDragFeedbackOffset(QPointF(0, delta));
}

void WeekTimeline::captureDragAnchor(const CalendarEvent &event)
{
    // A grab offset from the screen is exact and dragAnchor prefers it, so nothing is estimated
    // here.
    if (config_.dragGrabOffset && config_.dragGrabOffset->value())
        return;
    std::optional<QPointF> pointer;
    if (const std::optional<QPointF> global = pointerInForce(); global && gridLaidOut())
        pointer = grid()->mapFrom(grid()->window(), *global);
    const double mh = minuteHeight();
    // The estimate is the middle of the block as drawn: a day 100 wide shared by two columns gives
    // 100 / 2 - 2 = 48, so the grab is 24 from the left. Without all eight edges the width counts
    // as 0.
    const auto centre = [this](int day, const DayTimelineEventLayout &entry) {
        const double width = edges_.size() == 8
            ? std::max(0.0, (edges_[day + 1] - edges_[day]) / std::max(1, entry.columnCount) - 2)
            : 0;
        return QPointF(width / 2,
                       week_timeline::blockHeight(entry.startMinute, entry.visualEndMinute, hourHeight_) / 2);
    };
    // An occurrence can have blocks on several days with different heights. The one under the
    // pointer decides at once, and the first one found is the fallback.
    std::optional<QPointF> first;
    for (int d = 0; d < int(layouts_.size()); ++d)
        for (const DayTimelineEventLayout &entry : layouts_[size_t(d)].timed) {
            if (!weekTimelineSameOccurrence(entry.event, event))
                continue;
            if (!first)
                first = centre(d, entry);
            const double top = entry.startMinute * mh + 1;
            const double height = week_timeline::blockHeight(entry.startMinute, entry.visualEndMinute, hourHeight_);
            if (pointer && edges_.size() == 8 && dayAt(pointer->x()) == d && pointer->y() >= top
                && pointer->y() <= top + height) {
                localGrab_ = centre(d, entry);
                return;
            }
        }
    // An event with no timed block in this week gets a zero offset, so its time is read at the
    // pointer itself.
    localGrab_ = first.value_or(QPointF());
}

void WeekTimeline::dragChanged()
{
    // An emptied notifier means that the screen's drag is over, so all tracking is wound up.
    if (!config_.draggedEvent || !config_.draggedEvent->value()) {
        finishDrag();
        return;
    }
    // The anchor comes before pointerChanged, which needs it to work out the minute. The arrows
    // are placed again at the end, because pointerChanged returns early when there is no pointer
    // yet or the event is all-day.
    captureDragAnchor(*config_.draggedEvent->value());
    beginAutoScroll();
    pointerChanged();
    placeArrows();
}

void WeekTimeline::pointerChanged()
{
    if (!config_.dragPointer || !config_.dragPointer->value())
        return;
    // The pointer is noted before the checks below, so the local copy is current even when the
    // hover does not change.
    localPointer_ = config_.dragPointer->value();
    const std::optional<CalendarEvent> dragged = draggedInForce();
    if (!dragged || dragged->allDay() || !gridLaidOut() || scrollBox_->size().isEmpty())
        return;
    placeArrows();
    // Outside the scroll box or over the gutter the last hover stays as it was; it is cleared by
    // finishDrag or forgetDrag.
    const QPointF inBox = scrollBox_->mapFrom(scrollBox_->window(), *localPointer_);
    if (inBox.x() < gutter_ || inBox.x() >= scrollBox_->width() || inBox.y() < 0 || inBox.y() >= scrollBox_->height())
        return;
    // The scroll box and the grid share their horizontal axis.
    const int day = dayAt(inBox.x());
    updateDragFeedback(*localPointer_);
    const std::optional<int> minute = minuteAt(*localPointer_, true);
    // The hover is set only when the day or the quarter hour changes, so small pointer moves do
    // not place the label again.
    if (day != hoverDay_ || minute != hoverMinute_)
        setHover(day, minute);
}

void WeekTimeline::moveDrag(const CalendarEvent &event, QPointF globalPosition)
{
    // The anchor is captured on the first move of a drag that the screen does not publish. Later
    // moves find localDragged_ set and keep it, so the card's top does not jump.
    if (!localDragged_ && !(config_.draggedEvent && config_.draggedEvent->value()))
        captureDragAnchor(event);
    localDragged_ = event;
    localPointer_ = positionFromDetails(globalPosition);
    if (gridLaidOut()) {
        // An all-day event lands on a date alone: no time to show.
        if (!event.allDay()) {
            const int day = dayAt(grid()->mapFrom(grid()->window(), *localPointer_).x());
            updateDragFeedback(*localPointer_);
            const std::optional<int> minute = minuteAt(*localPointer_, true);
            if (day != hoverDay_ || minute != hoverMinute_)
                setHover(day, minute);
        }
        // Scrolling starts for all-day events too, although they show no time.
        beginAutoScroll();
    }
    placeArrows();
}

void WeekTimeline::acceptGridDrop(const CalendarEvent &event, QPointF globalPosition)
{
    // The event is wrapped as drag data so that a direct call takes the same path as a real drop.
    acceptDropData(ui::DragData::of(event), globalPosition);
}

void WeekTimeline::acceptDropData(const ui::DragData &data, QPointF globalPosition)
{
    const std::optional<CalendarEvent> event = month_drag::droppedEvent(data);
    const QPointF position = positionFromDetails(globalPosition);
    if (!event || !gridLaidOut()) {
        finishDrag();
        return;
    }
    // The date and the minute are worked out before finishDrag, which may reset the grab offset
    // that minuteAt subtracts.
    const CivilDate date = config_.dates.value(dayAt(grid()->mapFrom(grid()->window(), position).x()));
    std::optional<int> minute;
    // On the desktop an all-day event skips this block and is dropped with an empty minute, as a
    // move by date.
    if (!(desktop_ && event->allDay())) {
        minute = minuteAt(position, false);
        // Timed ones only, and only when the card's top is inside the day.
        if (event->allDay() || !minute) {
            finishDrag();
            return;
        }
    }
    // The screen's pin keeps the held card where it shows it: the snap stays until the screen's drag ends.
    finishDrag(true);
    // The drag has already been wound up at this point, so a date outside the calendar ends it
    // without reporting anything.
    if (!week_agenda::inCalendar(date))
        return;
    const auto drop = config_.onDrop;
    month_drag::acceptDrop(
        [drop, minute](const CalendarEvent &dropped, const CivilDate &on) {
            if (drop)
                drop(dropped, on, minute);
        },
        data, date);
}

void WeekTimeline::setHover(std::optional<int> day, std::optional<int> minute)
{
    // There is no comparison here: callers check for a change first, and hoverBuilds_ counts each
    // call.
    hoverDay_ = day;
    hoverMinute_ = minute;
    ++hoverBuilds_;
    select(std::nullopt);
    placeDropLabel();
}

void WeekTimeline::placeDropLabel()
{
    if (!hoverDay_ || !hoverMinute_ || *hoverDay_ + 1 >= edges_.size()) {
        dropLabel_->hide();
        return;
    }
    const int d = *hoverDay_;
    // The text is set before the width is read, because the placement below depends on the size of
    // the label.
    dropLabel_->setText(timeline_drop::timeText(config_.dates.value(d), *hoverMinute_, use24Hour_, locale_));
    const double width = dropLabel_->width();
    const std::optional<QPointF> pointer = pointerInForce();
    const double x = pointer && gridLaidOut() ? grid()->mapFrom(grid()->window(), *pointer).x()
                                              : (edges_[d] + edges_[d + 1]) / 2;
    // The label follows the pointer but stays between the gutter and the last edge. The inner max
    // keeps the upper bound from falling below the lower one in a narrow grid, which std::clamp
    // does not allow.
    const double left = std::clamp(x - width / 2, gutter_, std::max(gutter_, edges_.last() - width));
    // The label sits 18 pixels above the landing line: at 1 pixel a minute and a label height of
    // 20, minute 540 gives 502. Minute 15 would give -23, so it stops at 2.
    const double top = std::max(2.0, *hoverMinute_ * minuteHeight() - dropLabel_->height() - 18);
    dropLabel_->move(QPointF(left, top).toPoint());
    dropLabel_->show();
    dropLabel_->raise();
}

void WeekTimeline::placeArrows()
{
    const bool tracked = dragTracked();
    const QSize box = scrollBox_->size();
    const double current = offset();
    // Half a pixel of slack keeps rounding from showing an arrow when the hours are already at the
    // top or the bottom.
    const bool up = tracked && current > 0.5;
    const bool down = tracked && current < week_timeline::gridHeight(hourHeight_) - box.height() - 0.5;
    int step = 0;
    if (const std::optional<QPointF> pointer = pointerInForce(); tracked && pointer)
        step = timeline_drop::scrollStep(scrollBox_->mapFrom(scrollBox_->window(), *pointer), QSizeF(box));
    for (TimelineScrollArrow *arrow : {upArrow_, downArrow_}) {
        const bool shown = arrow == upArrow_ ? up : down;
        // The sign of the step says which way the pointer asks to scroll, so at most one arrow is
        // lit, and none while the step is zero.
        arrow->setLit(step == arrow->direction() * timeline_drop::scrollStepPixels);
        if (shown) {
            arrow->placeIn(box);
            // Over the hours once; a raise repaints even in place.
            if (arrow->isHidden())
                arrow->raise();
        }
        arrow->setVisible(shown);
    }
}

void WeekTimeline::beginAutoScroll()
{
    // A running timer is left alone. Drag moves call this again and again, and restarting it each
    // time would push the next tick back for as long as the pointer moves.
    if (!autoScroll_.isActive())
        autoScroll_.start(timeline_drop::scrollIntervalMs, [this] { autoScrollTick(); });
}

void WeekTimeline::autoScrollTick()
{
    // Periodic: each tick arms the next.
    autoScroll_.start(timeline_drop::scrollIntervalMs, [this] { autoScrollTick(); });
    // The next tick is already armed, so the returns below skip just this one and scrolling
    // resumes once the pointer is back in place. Stopping is left to finishDrag and forgetDrag.
    const std::optional<QPointF> pointer = pointerInForce();
    if (!pointer || scrollBox_->size().isEmpty() || !attached())
        return;
    const int step =
        timeline_drop::scrollStep(scrollBox_->mapFrom(scrollBox_->window(), *pointer), QSizeF(scrollBox_->size()));
    if (step == 0)
        return;
    QScrollBar *bar = scroll_->verticalScrollBar();
    const int next = std::clamp(bar->value() + step, bar->minimum(), bar->maximum());
    // At either end the bar does not move, so the hover needs no new calculation.
    if (next == bar->value())
        return;
    bar->setValue(next);
    // The hours moved under a pointer that stood still.
    if (config_.dragPointer && config_.dragPointer->value())
        pointerChanged();
    else if (ui::DragSession *session = ui::DragSession::current())
        session->refresh();
}

// Several paths lead here, some of them twice for one drag, such as a drop followed by the screen
// emptying its notifier. A repeated call finds the state already cleared and changes nothing more
// in it.
void WeekTimeline::finishDrag(bool keepFeedbackShift)
{
    autoScroll_.stop();
    localDragged_.reset();
    if (!keepFeedbackShift && config_.onDragFeedbackOffset)
        config_.onDragFeedbackOffset(QPointF());
    localPointer_.reset();
    // While the screen's drag goes on, the estimated grab is kept. If the card comes back over the
    // grid, moveDrag does not capture it again, and a cleared grab would shift the landing time.
    if (!config_.draggedEvent || !config_.draggedEvent->value())
        localGrab_ = QPointF();
    // The label is placed again and the build counted only if there was a hover to clear.
    if (hoverDay_ || hoverMinute_) {
        hoverDay_.reset();
        hoverMinute_.reset();
        ++hoverBuilds_;
        placeDropLabel();
    }
    // This comes after localDragged_ is cleared, so the arrows disappear unless the screen still
    // publishes a dragged event.
    placeArrows();
}

void WeekTimeline::forgetDrag()
{
    // Unlike finishDrag, this drops the grab even while the screen's drag runs, clears the
    // selected slot, and reports no feedback shift to the screen.
    autoScroll_.stop();
    localDragged_.reset();
    localPointer_.reset();
    localGrab_ = QPointF();
    hoverDay_.reset();
    hoverMinute_.reset();
    select(std::nullopt);
    placeDropLabel();
    placeArrows();
}

// ---- where the pointer reaches a block

QWidget *WeekTimeline::buildLiveFrame(const Block &block, bool resizable)
{
    const QRect box = block.rect.toRect();
    const CivilDate date = config_.dates.value(block.day);
    // Without an event builder an empty widget stands in for the card, in both branches, so the
    // caller still gets a frame.
    if (resizable) {
        // The resizable block is the frame itself: its card, preview and handles.
        QWidget *card = config_.eventBuilder
            ? config_.eventBuilder(block.entry.event, date, DayEventPresentation::timeline, box.height(), false, grid())
            : new QWidget(grid());
        return new TimelineResizableEvent(editor(), resizeConfig(block), card, grid());
    }
    auto *frame = new QWidget(grid());
    QWidget *card = config_.eventBuilder
        ? config_.eventBuilder(block.entry.event, date, DayEventPresentation::timeline, box.height(), false, frame)
        : new QWidget(frame);
    // The builder may return a card with another parent. Qt hides a widget when its parent
    // changes, so show() has to come after this.
    card->setParent(frame);
    // The position is relative to the frame, so the card starts at its origin. The plain frame
    // itself gets no geometry here; the caller has to place it.
    card->setGeometry(QRect(QPoint(), box.size()));
    card->show();
    return frame;
}

// ---- parts (tests)

QWidget *WeekTimeline::gridColumn(int day) const { return columns_.value(day); }

// An index outside the list gives null instead of failing, here and in the accessors around it.
CalendarDateGestureRegion *WeekTimeline::columnRegion(int day) const { return columnRegions_.value(day); }

// The entry is also null once the region has been destroyed along with its header cell.
CalendarDateGestureRegion *WeekTimeline::headerRegion(int day) const { return headerRegions_.value(day); }

CalendarDateGestureRegion *WeekTimeline::allDayRegion(int day) const { return allDayRegions_.value(day); }
