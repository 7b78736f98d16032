/*
 * Shows one selected day, either as swipeable pages (timeline, grouped or plain list) or as one
 * continuous list, under a date picker. The selected date belongs to a shared controller: taps,
 * swipes and wheel steps change it there, and its notification comes back through navigate(),
 * which moves the pages and asks for a rebuild. rebuild() reads the display mode and filter from
 * the workspace settings, gives the lasting parts a new configuration, replaces the small controls
 * and ends in layoutParts(). Choosing a mode or filter therefore just stores a preference. While
 * the screen is hidden, date changes are noted and caught up once it is shown again. Paint mode,
 * the date menu and event dragging are kept in helper objects that the child widgets call into.
 */
#include "shared/presentation/calendar/day/day_calendar_screen.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/overlay.h"
#include "shared/app/page_view.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"
#include "shared/presentation/calendar/actions/calendar_display_mode_menu.h"
#include "shared/presentation/calendar/actions/calendar_paint_mode.h"
#include "shared/presentation/calendar/actions/calendar_screen_drag.h"
#include "shared/presentation/calendar/actions/calendar_week_number_header.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/actions/desktop_date_wheel_region.h"
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"
#include "shared/presentation/calendar/agenda/day_continuous_list.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/day/day_date_picker.h"
#include "shared/presentation/calendar/day/day_grouped_view.h"
#include "shared/presentation/calendar/day/day_screen_rules.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/presentation/calendar/decorations/calendar_action_panel.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/week/week_calendar_route.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/macos_form_controls.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Read afresh wherever it is needed, so a stored preference takes effect at the next rebuild
// without a copy to keep in step.
const AppSettings &screenSettings(QWidget *w) { return MirvoContext::repo(w).workspace().settings(); }

// The centred no-events line over an empty page: lets every press through.
QLabel *centredLine(const QString &text, bool desktop, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFont(pixelFont(label->font(), desktop ? 12 : 14));
    return label;
}

// Lays its first child over the whole and keeps the others on top.
class FillStack : public QWidget {
public:
    using QWidget::QWidget;
    // The stack does no placing of its own: whoever sets this callback positions the children. It
    // stays empty until set, and resizes before that move nothing.
    std::function<void(QSize)> onResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (onResize)
            onResize(size());
    }
};

} // namespace

DayCalendarScreen::DayCalendarScreen(DayCalendarScreenInputs inputs, QWidget *parent, Clock &clock)
    : ui::View(parent), inputs_(std::move(inputs)), clock_(&clock),
      dropController_(std::make_unique<DayTimelineDropController>()),
      directional_(std::make_unique<CalendarDirectionalMenuController>()), clockTimer_(clock), edgeTimer_(clock)
{
    setObjectName(QStringLiteral("day-calendar-screen"));
    // Paint mode reaches the screen through these hooks. An open date menu is closed before
    // painting starts, and each change asks for a rebuild, because the callbacks on cards, picker
    // and pages differ while painting.
    CalendarPaintMode::Host paintHost;
    paintHost.view = this;
    paintHost.barName = QStringLiteral("day-paint-overlay");
    paintHost.select = [this](const CivilDate &d) { inputs_.controller->selectDate(d); };
    paintHost.beforeStart = [this] { cancelDateMenu(); };
    paintHost.changed = [this] { markNeedsRebuild(); };
    paint_ = std::make_unique<CalendarPaintMode>(std::move(paintHost));
    paint_->setStore(inputs_.decorations);
    // Taken over at the start so that refreshes made before this screen existed do not count as
    // new in navigate().
    lastRefresh_ = inputs_.controller->refreshRevision();
    active_ = ui::tickersEnabled(this);
    tickerListener_ = ui::tickerModeChanges().listen([this] { activeChanged(); });
    // On return to the foreground the timer is restarted first, then the date is checked at once,
    // since midnight may have passed while the timer was stopped. A hidden screen skips both the
    // check and the controller refresh.
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] {
        syncClock();
        if (ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed && active_) {
            refreshClock();
            inputs_.controller->refresh();
        }
    });
    listenController();
    setUpDragging();
    listenSources();
    // The key joins the time zone and today's date in that zone. refreshClock() builds it the same
    // way and compares, so the two forms must stay equal.
    const QString zone = MirvoContext::repo(this).workspace().settings().timezone();
    clockKey_ = zone + QLatin1Char(':') + CalendarDates::now(zone).date().toString();
    // Called by hand as well as from the listener, so that a request placed on the controller
    // before this screen existed is looked at too.
    handleAction();
    syncClock();
    markNeedsRebuild();
}

// The order matters. Painting and dragging are ended while the child widgets still exist, then the
// children go, and the members they point into are destroyed last.
DayCalendarScreen::~DayCalendarScreen()
{
    paint_->end();
    tearDownDragging();
    // The parts use the drop controller and the drag values, which go with the members.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    // Both views were descendants of this screen and have just been deleted with it, so the
    // pointers must not be used again.
    pages_ = nullptr;
    list_ = nullptr;
    clockTimer_.stop();
    directional_->dispose();
}

// Starts from the builders already installed and replaces just the day entry, so those of the
// other calendar screens are kept. An update meant for a widget of another class is ignored by the
// cast.
void DayCalendarScreen::installBuilder()
{
    CalendarScreenBuilders builders = CalendarScreenBuilders::current();
    builders.day.build = [](const DayCalendarScreenInputs &in, QWidget *parent) -> QWidget * {
        return new DayCalendarScreen(in, parent);
    };
    builders.day.update = [](QWidget *screen, const DayCalendarScreenInputs &in) {
        if (auto *day = qobject_cast<DayCalendarScreen *>(screen))
            day->setInputs(in);
    };
    CalendarScreenBuilders::install(std::move(builders));
}

void DayCalendarScreen::setInputs(DayCalendarScreenInputs inputs)
{
    // Compared before the move, because afterwards inputs_ already holds the new controller and
    // the change could not be seen.
    const bool another = inputs.controller != inputs_.controller;
    inputs_ = std::move(inputs);
    paint_->setStore(inputs_.decorations);
    // A new controller has its own date, drag and action holders. Painting that began under the
    // old one is ended, the listeners are replaced, and the waiting action and the current date
    // are picked up by hand.
    if (another) {
        paint_->end();
        listenController();
        handleAction();
        navigate();
    }
    markNeedsRebuild();
}

// Assigning the three listener fields replaces earlier subscriptions, so this can be called again
// when the controller changes.
void DayCalendarScreen::listenController()
{
    MonthCalendarController *c = inputs_.controller;
    controllerListener_ = c->listen([this] { navigate(); });
    // The constructor registers this listener before setUpDragging() runs, hence the test of
    // drag_.
    dragListener_ = c->dragHolder().listen([this] {
        if (drag_)
            drag_->sharedDragChanged();
    });
    actionListener_ = c->actionHolder().listen([this] { handleAction(); });
}

void DayCalendarScreen::listenSources()
{
    // The repository comes through the app scope; the account and its engine are watched here.
    accountSources_.watch(this, [this] { markNeedsRebuild(); });
    if (inputs_.decorations)
        decorationsListener_ = inputs_.decorations->listen([this] { markNeedsRebuild(); });
}

// The screen holds no mode of its own; the settings decide. The cast is there because the settings
// lookup takes a non-const widget, and nothing is changed through it.
DayDisplayMode DayCalendarScreen::mode() const
{
    return dayDisplayModeOf(screenSettings(const_cast<DayCalendarScreen *>(this)));
}

std::vector<std::pair<DayDisplayMode, bool>> DayCalendarScreen::modeEntries() const
{
    const DayDisplayMode current = mode();
    std::vector<std::pair<DayDisplayMode, bool>> out;
    for (DayDisplayMode m : kDayDisplayModes)
        out.emplace_back(m, m == current);
    return out;
}

std::vector<CalendarEvent> DayCalendarScreen::eventsOn(const CivilDate &date)
{
    const QString key = date.toString();
    if (const auto it = cache_.constFind(key); it != cache_.cend())
        return *it;
    const auto service = MirvoContext::mirvoEvents(this);
    const AppSettings &settings = screenSettings(this);
    const QString zone = settings.timezone();
    const bool todoList = dayDisplayModeOf(settings) == DayDisplayMode::infiniteScrollList && settings.useEventsAsTodos();
    // Both ends are midnights worked out in the zone, not a start plus 24 hours. On a day when the
    // clocks change the range is then 23 or 25 hours long and still ends where the next day
    // begins.
    const Instant start = CalendarDates::fromCivil(date, 0, zone);
    const Instant end = CalendarDates::fromCivil(date.addDays(1), 0, zone);
    const std::vector<CalendarEvent> range = service->eventsInRange(start, end, true);
    std::vector<CalendarEvent> events = MonthCalendarProjection::eventsOnDay(
        range, date, todoList || settings.showCompleted(), service->isAccountSource(), zone);
    if (todoList)
        events = dayTodoFiltered(std::move(events), dayTodoFilterOf(settings));
    cache_.insert(key, events);
    return events;
}

// Brings all parts in line with the current settings, date and paint state. The picker, body and
// main view are kept where possible, while the mode button and filter bar are made anew. The
// layout comes last because it depends on which parts now exist.
void DayCalendarScreen::rebuild()
{
    ++builds_;
    cache_.clear();
    const auto service = MirvoContext::mirvoEvents(this);
    const AppSettings &settings = screenSettings(this);
    const DayDisplayMode current = dayDisplayModeOf(settings);
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    const bool todo = current == DayDisplayMode::infiniteScrollList && settings.useEventsAsTodos();
    // The menu was opened under another identity of the event service, so it is closed rather than
    // left to act on the present one.
    if (menuIdentity_ && *menuIdentity_ != service->identity())
        cancelDateMenu();

    // lastMode_ is empty on the first build, which therefore does not count as a mode change.
    const bool modeChanged = lastMode_ && *lastMode_ != current;
    lastMode_ = current;

    QPalette pal = palette();
    pal.setColor(QPalette::Window, desktop && (current == DayDisplayMode::allEventsList || current == DayDisplayMode::infiniteScrollList)
                                       ? DayEventCard::duoAgendaBackgroundColor(this)
                                       : ui::roleColor(ui::Theme::of(this).scheme().surface));
    setPalette(pal);
    setAutoFillBackground(true);

    // Off the desktop: the week-number band above the picker.
    if (!desktop && !weekHeader_) {
        weekHeader_ = new CalendarWeekNumberHeader(inputs_.controller, [this] { openYearWeeks(); }, this);
        weekHeader_->show();
    } else if (desktop && weekHeader_) {
        delete std::exchange(weekHeader_, nullptr);
    }
    if (weekHeader_)
        weekHeader_->update();

    DayDatePicker::Config pc;
    pc.date = inputs_.controller->selectedDate();
    pc.onSelect = [this](CivilDate d) { select(d); };
    pc.onReturn = [this] { returnToSource(); };
    // While painting, the picker gets no add callback, so a press on a date cannot create an
    // event.
    if (!paint_->painting())
        pc.onAdd = [this](CivilDate d) { addDate(d); };
    pc.onDrop = [this](const CalendarEvent &e, CivilDate d) { dropEvent(e, d); };
    // An event that cannot itself be edited is still accepted as long as some calendar can be
    // written to.
    pc.canDrop = [this](const CalendarEvent &e) {
        const auto s = MirvoContext::mirvoEvents(this);
        return s->canEdit(e) || !s->writableCalendars().empty();
    };
    // The picker receives addresses of values inside drag_, not copies. drag_ must outlive the
    // picker, which is why the destructor deletes the child widgets itself.
    pc.draggedEvent = &drag_->dragged();
    pc.dragPosition = &drag_->position();
    pc.decorations = inputs_.decorations;
    pc.onDateMenu = [this](CivilDate d, QPointF p) { beginDateMenu(d, p); };
    pc.onDateMenuMove = [this](QPointF p) { directional_->update(p); };
    pc.onDateMenuEnd = [this] { cancelDateMenu(); };
    pc.onDateMenuCancel = [this] { cancelDateMenu(); };
    pc.paintMode = paint_->painting();
    pc.onPaintDate = [this](CivilDate d) { paintDate(d); };
    pc.desktop = desktop;
    if (desktop)
        pc.onOpenWeeks = [this] { openYearWeeks(); };
    if (!picker_) {
        picker_ = new DayDatePicker(pc, this);
        picker_->show();
    } else {
        picker_->setConfig(pc);
    }

    if (!body_) {
        auto *stack = new FillStack(this);
        stack->setObjectName(QStringLiteral("day-body-drop-target"));
        // layoutParts() sets the body's size and is called again from here when that size changes.
        // The inner call sets the same geometry, for which Qt sends no further resize event, so
        // the recursion ends.
        stack->onResize = [this](QSize) { layoutParts(); };
        body_ = stack;
        if (desktop) {
            // Plain wheel turns over the body move the day.
            DesktopDateWheelRegion::Config wc;
            wc.onStep = [this](int step) { shift(step); };
            // Asked at the time of the wheel turn, not fixed at creation. Wheel steps are off
            // while the screen is hidden, while painting, and during a drag, whether started here
            // or held by the shared controller; otherwise the day under the dragged event would
            // change.
            wc.enabled = [this] {
                return active_ && !paint_->painting() && !drag_->event() && !inputs_.controller->dragHolder().value();
            };
            wc.mouseWheelOnly = true;
            wheel_ = new DesktopDateWheelRegion(body_, wc, this);
            wheel_->show();
        }
        bodyCreated();
        body_->show();
    }
    // Handles a change from one paged mode to another. buildBody() would find pages_ set and
    // merely invalidate it; clearing it here makes buildBody() create a new view that opens on the
    // selected date. Changes between pages and list are dealt with in buildBody().
    if (modeChanged && isPagedDayDisplayMode(current) && pages_) {
        pages_->deleteLater();
        pages_ = nullptr;
    }
    buildBody(current, todo, desktop);
    buildFilterBar(todo, desktop);
    buildModeControl(desktop, current);
    layoutParts();
}

// Leaves exactly one of pages_ and list_ set, and layoutParts() relies on that when it picks the
// content widget. The view being dropped uses deleteLater(), so it lives on until the event loop
// runs, but its pointer is cleared at once and no later step touches it.
void DayCalendarScreen::buildBody(DayDisplayMode current, bool todo, bool desktop)
{
    (void)todo;
    (void)desktop;
    const CivilDate selected = inputs_.controller->selectedDate();
    if (isPagedDayDisplayMode(current)) {
        if (list_) {
            list_->deleteLater();
            list_ = nullptr;
            listKey_.clear();
        }
        if (!pages_) {
            // Each page index stands for one date, converted by day_pages both ways. The view
            // starts at the index of the selected date, so no jump is needed after creation.
            pages_ = new ui::PageView(
                [this](qint64 index, QWidget *parent) { return buildPage(day_pages::dateOf(index), parent); }, 0,
                day_pages::lastIndex(), day_pages::indexOf(selected), body_, *clock_);
            pages_->setObjectName(QStringLiteral("day-page-view"));
            // The subscription must outlast this function yet end with the view. The handler for
            // destroyed holds the shared pointer and resets it then.
            auto sub = std::make_shared<Subscription>(pages_->listenPage([this](const qint64 &page) {
                // The date is shared with other users of the controller, so a page change in a
                // hidden screen must not move it.
                if (!active_)
                    return;
                // While this flag is up, navigate() does not move the pages: the change came from
                // the pages themselves, and jumping would interfere with the swipe that caused it.
                fromView_ = true;
                inputs_.controller->jumpToDate(day_pages::dateOf(page), {.animated = false});
                fromView_ = false;
            }));
            connect(pages_, &QObject::destroyed, pages_, [sub] { sub->reset(); });
            pages_->show();
        } else {
            // The page position is not touched here; following the selected date is the job of
            // navigate().
            pages_->invalidate();
        }
        return;
    }
    if (pages_) {
        pages_->deleteLater();
        pages_ = nullptr;
    }
    // The key decides whether the list can be kept. With listGeneration_ at 3 it begins
    // day-continuous-3-; a recentring refresh raises the counter to 4, the keys differ, and the
    // list is replaced by one built from the new config. A change of mode has the same effect
    // through the second part.
    const QString key = QStringLiteral("day-continuous-%1-%2").arg(listGeneration_).arg(dayDisplayModeName(current));
    DayContinuousList::Config lc;
    lc.date = selected;
    lc.eventsOn = [this](const CivilDate &d) {
        const auto events = eventsOn(d);
        return QList<CalendarEvent>(events.begin(), events.end());
    };
    lc.eventBuilder = [this](const CalendarEvent &e, const CivilDate &d, DayEventPresentation p, QWidget *parent) {
        return eventCard(e, d, p, parent);
    };
    lc.onVisibleDateChanged = [this](const CivilDate &d) {
        // As with the pages, scrolling in a hidden list leaves the shared date alone.
        if (!active_)
            return;
        fromView_ = true;
        inputs_.controller->jumpToDate(d);
        fromView_ = false;
    };
    lc.onReturnToSource = [this] { returnToSource(); };
    lc.onSelectDate = [this](const CivilDate &d) { select(d); };
    if (!paint_->painting())
        lc.onAddDate = [this](const CivilDate &d) { addDate(d); };
    lc.onDateMenu = [this](const CivilDate &d, QPointF p) { beginDateMenu(d, p); };
    lc.onDateMenuUpdate = [this](QPointF p) { directional_->update(p); };
    lc.onDateMenuEnd = [this] { cancelDateMenu(); };
    lc.onDateMenuCancel = [this] { cancelDateMenu(); };
    lc.onPaintDate = [this](const CivilDate &d) { paintDate(d); };
    lc.onDropEvent = [this](const CalendarEvent &e, const CivilDate &d) { dropEvent(e, d); };
    lc.painting = paint_->painting();
    lc.strips = current == DayDisplayMode::infiniteStrips;
    lc.decorations = inputs_.decorations;
    // Addresses inside drag_, as for the picker, so the list must be gone before drag_ is.
    lc.draggedEvent = &drag_->dragged();
    lc.dragPosition = &drag_->position();
    if (list_ && listKey_ != key) {
        list_->deleteLater();
        list_ = nullptr;
    }
    if (!list_) {
        list_ = new DayContinuousList(lc, body_, *clock_);
        list_->setObjectName(key);
        listKey_ = key;
        list_->show();
    } else {
        list_->setConfig(lc);
    }
}

// Builds the widget for one date of the page view. The timeline mode returns a timeline by itself;
// the other paged modes return a stack with a summary line, the content, and a centred line when
// the day is empty. Paint state and mode are read now, so a page already built keeps its old
// callbacks until it is built again.
QWidget *DayCalendarScreen::buildPage(const CivilDate &date, QWidget *parent)
{
    const std::vector<CalendarEvent> events = eventsOn(date);
    const DayDisplayMode current = mode();
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    if (current == DayDisplayMode::timelineBlocks) {
        DayTimeline::Config tc;
        tc.date = date;
        tc.events = events;
        tc.eventBuilder = [this, date](const CalendarEvent &e, bool, QWidget *p) {
            return eventCard(e, date, DayEventPresentation::timeline, p);
        };
        tc.onCreateAt = [this, date](int minute) {
            runDetached(DayEventActions(this, inputs_.decorations, [this] { startPainting(); }).create(date, {.minute = minute}));
        };
        tc.onCreateRange = [this, date](int start, int end) {
            // Minutes count from the start of the day. A range drawn from 540 to 630 becomes an
            // event at minute 540 lasting 90 minutes.
            runDetached(DayEventActions(this, inputs_.decorations, [this] { startPainting(); })
                            .create(date, {.durationMinutes = end - start, .minute = start}));
        };
        tc.onDrop = [this, date](const CalendarEvent &e, int minute) { dropEvent(e, date, minute); };
        tc.onResize = [this, date](const CalendarEvent &e, TimelineEdge edge, int minute) {
            runDetached(DayEventActions(this, inputs_.decorations, [this] { startPainting(); }).resize(e, date, edge, minute));
        };
        if (desktop)
            tc.dragGrabOffset = [this] { return grabOffset(); };
        // One controller, owned by the screen, is handed to the timeline of every page, so the
        // timelines must be deleted before it.
        tc.dropController = dropController_.get();
        tc.initialMinute = topMinute_;
        // Remembers the scroll position so that a page built later opens at the same time of day.
        // Just the selected day's timeline may write it; a neighbouring page reporting its own
        // position would otherwise overwrite it. A recentring refresh clears the value.
        tc.onVisibleMinuteChanged = [this, date](double minute) {
            if (date == inputs_.controller->selectedDate())
                topMinute_ = minute;
        };
        // While painting, a press colours the date and the menu is not offered. Otherwise a double
        // tap on empty space adds an event on the desktop but leaves the day view elsewhere.
        if (paint_->painting())
            tc.onPaintDate = [this, date] { paintDate(date); };
        else {
            if (desktop)
                tc.onEmptyDoubleTap = [this, date] { addDate(date); };
            else
                tc.onEmptyDoubleTap = [this] { returnToSource(); };
            tc.onDateMenu = [this, date](QPointF p) { beginDateMenu(date, p); };
        }
        tc.onDirectionalMove = [this](QPointF p) { directional_->update(p); };
        tc.onDateMenuEnd = [this] { cancelDateMenu(); };
        tc.onDateMenuCancel = [this] { cancelDateMenu(); };
        auto *timeline = new DayTimeline(tc, parent, *clock_);
        timeline->setObjectName(QStringLiteral("day-timeline-%1-%2").arg(date.toString()).arg(listGeneration_));
        return timeline;
    }

    auto *page = new FillStack(parent);
    page->setObjectName(QStringLiteral("day-page-") + date.toString());
    // A day without events gets no summary line on top; the centred label created below shows the
    // text instead.
    QWidget *top = events.empty() ? nullptr : summary(date, events, page);
    QWidget *content = nullptr;
    if (current == DayDisplayMode::calendarGrouped) {
        DayGroupedView::Config gc;
        gc.day = date;
        gc.events = events;
        gc.cardBuilder = [this](const CalendarEvent &e, const CivilDate &d, DayEventPresentation p, QWidget *parent) {
            return eventCard(e, d, p, parent);
        };
        gc.onAddInCalendar = [this, date](const QString &calendarId) {
            runDetached(DayEventActions(this, inputs_.decorations, [this] { startPainting(); })
                            .create(date, {.calendarId = calendarId}));
        };
        // Puts the date gestures behind the grouped content, so free space there answers like free
        // space in the other layouts.
        gc.backgroundBuilder = [this, date](QWidget *child, QWidget *parent) { return dateGestures(date, child, parent); };
        content = new DayGroupedView(gc, page);
    } else {
        auto *scroll = new QScrollArea(page);
        scroll->setObjectName(QStringLiteral("day-list-") + date.toString());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto *column = new QWidget;
        column->setAutoFillBackground(false);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const CalendarEvent &e : events)
            layout->addWidget(eventCard(e, date, DayEventPresentation::list, column));
        // The stretch of 1 lets this filler take all the height left below the cards, so the empty
        // area reacts to date gestures. When the cards fill the page, a strip of 48 pixels still
        // remains after the last one.
        auto *filler = new QWidget;
        filler->setMinimumHeight(48);
        layout->addWidget(dateGestures(date, filler, column), 1);
        scroll->setWidget(column);
        content = scroll;
    }
    QLabel *empty = events.empty() ? centredLine(daySummaryText(MirvoContext::strings(this), events, false), desktop, page)
                                   : nullptr;
    if (empty) {
        empty->setObjectName(QStringLiteral("day-summary-") + date.toString());
        QPalette p = empty->palette();
        p.setColor(QPalette::WindowText, ui::roleColor(ui::Theme::of(this).scheme().onSurfaceVariant));
        empty->setPalette(p);
    }
    // The summary takes its own height and the content the rest: in a page 600 high, a summary of
    // 44 leaves the content at y 44 with 556. The empty label covers the whole page and is raised
    // above the content, which still gets the presses. The captured widgets are children of the
    // page and go with it.
    page->onResize = [top, content, empty](QSize size) {
        int y = 0;
        if (top) {
            const int h = std::max(top->minimumHeight(), top->sizeHint().height());
            top->setGeometry(0, 0, size.width(), h);
            y = h;
        }
        content->setGeometry(0, y, size.width(), std::max(0, size.height() - y));
        if (empty) {
            empty->setGeometry(QRect(QPoint(0, 0), size));
            empty->raise();
        }
    };
    return page;
}

QWidget *DayCalendarScreen::summary(const CivilDate &date, const std::vector<CalendarEvent> &events, QWidget *parent)
{
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    const bool todo = screenSettings(this).useEventsAsTodos();
    auto *label = new QLabel(daySummaryText(MirvoContext::strings(this), events, todo && !events.empty()));
    label->setObjectName(QStringLiteral("day-summary-") + date.toString());
    label->setFont(pixelFont(label->font(), desktop ? 12 : 14));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ui::roleColor(ui::Theme::of(this).scheme().onSurfaceVariant));
    label->setPalette(p);
    if (desktop) {
        label->setContentsMargins(12, 6, 12, 6);
        label->setMinimumHeight(30);
        label->setAlignment(Qt::AlignVCenter | (events.empty() ? Qt::AlignHCenter : Qt::AlignLeft));
    } else {
        label->setFixedHeight(44);
        label->setAlignment(Qt::AlignCenter);
    }
    // The line is wrapped so that a press on the summary acts on the date just like one on the
    // empty area below the events.
    return dateGestures(date, label, parent);
}

// Shared by the summary line, the grouped background and the filler under the list. The callbacks
// are chosen from the paint state at build time, so a change of that state takes effect once the
// region is built again.
QWidget *DayCalendarScreen::dateGestures(const CivilDate &date, QWidget *child, QWidget *parent)
{
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    CalendarDateGestureRegion::Config c;
    c.date = date;
    c.longPressDurationMs = 500;
    c.selected = date == inputs_.controller->selectedDate();
    if (paint_->painting()) {
        c.onTap = [this, date] { paintDate(date); };
    } else {
        if (!desktop)
            c.onDoubleTap = [this] { returnToSource(); };
        else
            c.onTimedAdd = [this, date] { addDate(date); };
        c.onDateMenu = [this](CivilDate d, QPointF p) { beginDateMenu(d, p); };
        c.onDateMenuMove = [this](QPointF p) { directional_->update(p); };
        c.onDateMenuEnd = [this] { cancelDateMenu(); };
        c.onDateMenuCancel = [this] { cancelDateMenu(); };
    }
    auto *region = new CalendarDateGestureRegion(child, c, parent);
    return region;
}

// Builds the card for pages and continuous list alike. Everything it can do is fixed in the config
// before the card is created, including the drag wiring that wireCard() adds.
QWidget *DayCalendarScreen::eventCard(const CalendarEvent &event, const CivilDate &day,
                                      DayEventPresentation presentation, QWidget *parent)
{
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    DayEventCard::Config c;
    c.event = event;
    c.day = day;
    // Card callbacks start detached tasks that can still be running when the screen is deleted, so
    // they hold a guarded pointer and test it instead of capturing this.
    QPointer<DayCalendarScreen> self(this);
    auto *decorations = inputs_.decorations;
    // A new actions object is made for each use, so a card stores just the guarded screen pointer
    // and the decoration store.
    auto actions = [self, decorations] {
        return DayEventActions(self, decorations, [self] {
            if (self)
                self->startPainting();
        });
    };
    // While painting, a tap on a card colours the day beneath it. The editor, menu, completion,
    // deletion and dragging are all left unset.
    if (paint_->painting()) {
        c.onTap = [self, day] {
            if (self)
                self->paintDate(day);
        };
    } else {
        c.onTap = [self, day, event] {
            if (self)
                runDetached(toggleEventEditor(self, day, event));
        };
        c.onSecondaryTap = [actions, event, day] { runDetached(actions().menu(event, day)); };
        c.onComplete = [actions, event, day] { runDetached(actions().complete(event, day)); };
        c.onDelete = [actions, event] { runDetached(actions().deleteEvent(event)); };
        drag_->wireCard(c, event, day);
    }
    const bool listLike = presentation == DayEventPresentation::list || presentation == DayEventPresentation::grouped;
    // On the desktop, grouped cards are drawn in the list form; the other presentations pass
    // through unchanged.
    c.presentation = desktop && listLike ? DayEventPresentation::list : presentation;
    c.duoAgenda = desktop && listLike;
    c.minListHeight = mode() == DayDisplayMode::infiniteScrollList ? 48 : 40;
    auto *card = new DayEventCard(c, parent);
    // An event spanning several days has a card on each of them, so the day is part of the name to
    // keep the cards apart.
    card->setObjectName(QStringLiteral("day-event-%1-%2").arg(day.toString(), MonthCalendarLayout::eventKey(event)));
    return card;
}

// The button is replaced at each rebuild because its glyph follows the mode. The desktop button
// opens a sheet and the other one its own menu, but both end in chooseMode(). Code that keeps a
// pointer to the button must expect it to vanish.
void DayCalendarScreen::buildModeControl(bool desktop, DayDisplayMode current)
{
    delete std::exchange(modeButton_, nullptr);
    const AppStrings strings = MirvoContext::strings(this);
    const QString tooltip = strings.t(QStringLiteral("ui.day.calendar.day_display_mode"));
    if (desktop) {
        auto *button = new CalendarDesktopModeButton(QStringLiteral("day-display-mode"), dayDisplayModeGlyph(current),
                                                     tooltip, body_);
        connect(button, &QAbstractButton::clicked, this, [this] { runDetached(chooseDesktopMode()); });
        modeButton_ = button;
    } else {
        CalendarDisplayModeMenu<DayDisplayMode>::Config menu;
        menu.key = QStringLiteral("day-display-mode");
        menu.glyph = dayDisplayModeGlyph(current);
        menu.tooltip = tooltip;
        menu.onSelected = [this](const DayDisplayMode &m) { chooseMode(m); };
        // The entries are read when the menu asks for them, so the check mark follows the mode
        // stored at that moment.
        menu.itemBuilder = [this] {
            const AppStrings strings = MirvoContext::strings(this);
            std::vector<CalendarDisplayModeItem<DayDisplayMode>> items;
            for (auto [m, checked] : modeEntries())
                items.push_back({m, strings.t(dayDisplayModeLabelKey(m)),
                                 QStringLiteral("day-display-mode-") + dayDisplayModeName(m), dayDisplayModeGlyph(m),
                                 checked});
            return items;
        };
        modeButton_ = new CalendarDisplayModeMenu<DayDisplayMode>(std::move(menu), body_);
    }
    modeButton_->show();
}

void DayCalendarScreen::buildFilterBar(bool todo, bool desktop)
{
    (void)desktop;
    if (!todo) {
        delete std::exchange(filter_, nullptr);
        return;
    }
    const AppStrings strings = MirvoContext::strings(this);
    const int value = dayTodoFilterOf(screenSettings(this));
    MacOSFormSegmentedControl::Config fc;
    fc.segments = {{0, strings.t(QStringLiteral("reminders.smart.all"))},
                   {1, strings.t(QStringLiteral("todo.filter.incomplete"))},
                   {2, strings.t(QStringLiteral("reminders.show.completed"))}};
    fc.selected = value;
    fc.onChanged = [this](const QVariant &v) {
        runDetached(storePreference(QStringLiteral("todoFilterMode"), Json(v.toInt())));
    };
    delete std::exchange(filter_, nullptr);
    filter_ = new MacOSFormSegmentedControl(fc, body_);
    filter_->setObjectName(QStringLiteral("day-todo-filter"));
    filter_->show();
}

void DayCalendarScreen::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    layoutParts();
}

// Places the parts from top to bottom and may be called before some of them exist; without a body
// it stops after the picker. The order of the raise() calls leaves the mode button above the
// filter bar, and both above the content.
void DayCalendarScreen::layoutParts()
{
    int y = 0;
    const int w = width();
    if (weekHeader_) {
        weekHeader_->setGeometry(0, 0, w, CalendarWeekNumberHeader::height);
        y += CalendarWeekNumberHeader::height;
    }
    if (picker_) {
        const int h = picker_->heightForWidth(w);
        picker_->setGeometry(0, y, w, h);
        y += h;
    }
    if (!body_)
        return;
    (wheel_ ? wheel_ : body_)->setGeometry(0, y, w, std::max(0, height() - y));
    // Read after the geometry above is set. With a wheel region, that region is what gets sized
    // and the body follows inside it.
    const QSize size = body_->size();
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    // The filter bar takes a strip of 44 pixels off the content. In a body of 800 by 600 the
    // content is 556 high and the bar sits at y 562 with height 32, leaving 6 pixels above and
    // below. Its width is 672 on the desktop and 688 elsewhere.
    const int inset = filter_ ? 44 : 0;
    QWidget *content = pages_ ? static_cast<QWidget *>(pages_) : list_;
    if (content)
        content->setGeometry(0, 0, size.width(), std::max(0, size.height() - inset));
    if (filter_) {
        const int left = 56, right = desktop ? 72 : 56;
        const int fw = std::max(0, size.width() - left - right);
        filter_->setGeometry(left, size.height() - 44 + 6, fw, 32);
        filter_->raise();
    }
    if (auto *menu = dynamic_cast<CalendarDisplayModeButton *>(modeButton_)) {
        menu->placeIn(size);
        menu->raise();
    } else if (auto *button = dynamic_cast<CalendarDesktopModeButton *>(modeButton_)) {
        button->placeIn(size);
        button->raise();
    }
    layoutDragControls();
}

// Runs on every controller notification, whether the change came from this screen or from
// elsewhere.
void DayCalendarScreen::navigate()
{
    if (!isMounted(this))
        return;
    MonthCalendarController *c = inputs_.controller;
    // Handled before the test for a hidden screen, so a recentring refresh that arrives while
    // hidden still takes effect later: the raised generation replaces the list, and the cleared
    // minute drops the remembered scroll position.
    if (c->refreshRevision() != lastRefresh_) {
        lastRefresh_ = c->refreshRevision();
        if (c->recenter()) {
            ++listGeneration_;
            topMinute_.reset();
        }
    }
    // A hidden screen builds no pages for dates nobody sees (the month's edge
    // paging moves the date at every step).
    if (!active_) {
        // Noted so that activeChanged() calls this method again when the screen is shown. Several
        // changes while hidden cost one catch-up to the latest date.
        followPending_ = true;
        return;
    }
    followPending_ = false;
    // The pages are moved just for changes that did not start in them, and not when they already
    // show the right date.
    if (!fromView_ && pages_ && isPagedDayDisplayMode(mode())) {
        const qint64 index = day_pages::indexOf(c->selectedDate());
        if (pages_->currentPage() != index)
            pages_->jumpToPage(index);
    }
    markNeedsRebuild();
}

void DayCalendarScreen::handleAction()
{
    MonthCalendarController *controller = inputs_.controller;
    // The request is tied to the controller it was read from. The test passed along refuses it if
    // the inputs have since switched to another controller or the screen is hidden;
    // activeChanged() tries again on showing.
    CalendarPaintMode::takeRequest(
        this, controller, [this, controller] { return inputs_.controller == controller && active_; },
        [this] { startPainting(); });
}

// Ticks within the same day find an equal key and do nothing. Once midnight passes in the
// configured zone, or the zone itself changes, the key differs, the cached events are dropped and
// the screen is rebuilt for the new day.
void DayCalendarScreen::refreshClock()
{
    if (!isMounted(this))
        return;
    const QString zone = screenSettings(this).timezone();
    const QString key = zone + QLatin1Char(':') + CalendarDates::now(zone).date().toString();
    if (key != clockKey_) {
        clockKey_ = key;
        cache_.clear();
        markNeedsRebuild();
    }
}

// The timer is set again from inside its own callback, so it goes on ticking until syncClock()
// stops it.
void DayCalendarScreen::armClock()
{
    clockTimer_.start(clockIntervalMs, [this] {
        armClock();
        refreshClock();
    });
}

void DayCalendarScreen::syncClock()
{
    const auto state = ui::AppLifecycle::instance().state();
    const bool foreground = state == ui::AppLifecycleState::resumed;
    if (active_ && foreground) {
        // A running timer is left alone, since starting it again would push the next tick back.
        if (!clockTimer_.isActive())
            armClock();
    } else {
        clockTimer_.stop();
    }
}

void DayCalendarScreen::activeChanged()
{
    const bool now = ui::tickersEnabled(this);
    // The listener may fire without a change for this screen; everything below must run just on a
    // real switch.
    if (now == active_)
        return;
    // The menu and any drag are ended while active_ is still true, before the screen counts as
    // hidden.
    if (active_ && !now) {
        cancelDateMenu();
        drag_->hidden();
    }
    active_ = now;
    syncClock();
    // Catches up on what was skipped while hidden: the date that moved, the day that may have
    // changed with the timer stopped, and a paint request that was not taken.
    if (active_) {
        if (followPending_)
            navigate();
        refreshClock();
        handleAction();
    }
}

// Goes through the controller and not straight to the pages, which follow when the notification
// reaches navigate().
void DayCalendarScreen::select(const CivilDate &date) { inputs_.controller->jumpToDate(date); }

void DayCalendarScreen::shift(qint64 days)
{
    // When shifted() yields no date the step is dropped and the selection stays.
    if (const auto d = day_pages::shifted(inputs_.controller->selectedDate(), days))
        select(*d);
}

void DayCalendarScreen::addDate(const CivilDate &date)
{
    select(date);
    runDetached(DayEventActions(this, inputs_.decorations, [this] { startPainting(); }).create(date));
}

// The return callback has priority and the month callback is the fallback. With neither set, just
// the menu is closed.
void DayCalendarScreen::returnToSource()
{
    cancelDateMenu();
    if (inputs_.onReturn)
        inputs_.onReturn();
    else if (inputs_.onShowMonth)
        inputs_.onShowMonth();
}

void DayCalendarScreen::showMonth()
{
    cancelDateMenu();
    if (inputs_.onShowMonth)
        inputs_.onShowMonth();
}

void DayCalendarScreen::showWeek(const CivilDate &date)
{
    // Selected first because the week view opened below works from the same controller and takes
    // its date from there.
    select(date);
    if (inputs_.onShowWeek) {
        inputs_.onShowWeek();
        return;
    }
    runDetached(WeekCalendarRoute::open(this, inputs_.controller, inputs_.decorations));
}

void DayCalendarScreen::openYearWeeks()
{
    if (inputs_.onOpenYear) {
        inputs_.onOpenYear();
        return;
    }
    // The guarded pointer is a parameter, not a capture. The lambda object is destroyed when this
    // method returns, while the coroutine may still be waiting; parameters are kept in the
    // coroutine's own frame, captures are not.
    auto run = [](QPointer<DayCalendarScreen> self) -> Task<> {
        Task<std::optional<CivilDate>> year = YearCalendarScreen::open(
            self, self->inputs_.controller->selectedDate(), YearCalendarScreen::weeksSegment);
        const std::optional<CivilDate> chosen = co_await std::move(year);
        // The screen may have been closed while the year view was open, and the result is empty
        // when no date was picked.
        if (self && isMounted(self) && chosen)
            self->select(*chosen);
    };
    runDetached(run(QPointer<DayCalendarScreen>(this)));
}

// Just stores the choice. The view changes when the settings update leads to a rebuild, where
// mode() returns the new value.
void DayCalendarScreen::chooseMode(DayDisplayMode m)
{
    cancelDateMenu();
    runDetached(storePreference(QStringLiteral("dayDisplayMode"), Json(dayDisplayModeName(m).toStdString())));
}

Task<> DayCalendarScreen::storePreference(QString key, Json value)
{
    QPointer<DayCalendarScreen> self(this);
    WorkspaceRepository *repo = &MirvoContext::repo(this);
    Json change{{"japan", Json{{key.toStdString(), value}}}};
    Task<> run = runMutation(this, [repo, change]() -> Task<> { co_await repo->updateSettings(change); });
    co_await std::move(run);
}

Task<> DayCalendarScreen::chooseDesktopMode()
{
    cancelDateMenu();
    // The wait below lasts as long as the sheet is open, and the screen can be deleted meanwhile.
    // The guard is tested before any member is used again.
    ui::ViewGuard guard(this);
    const DayDisplayMode current = mode();
    const AppStrings strings = MirvoContext::strings(this);
    AdaptiveFormSheetOptions options;
    if (modeButton_ && modeButton_->isVisible())
        {
        // A rebuild while the sheet is open deletes this button. The anchor then gives no
        // rectangle, and as long as the button exists its position is worked out anew at each
        // call.
        QPointer<QWidget> button(modeButton_);
        options.anchor = [button]() -> std::optional<QRectF> {
            if (!button)
                return std::nullopt;
            return QRectF(button->mapToGlobal(QPoint(0, 0)), button->size());
        };
    }
    auto builder = [current, strings](QWidget *parent) -> QWidget * {
        auto *content = new QWidget(parent);
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(6, 8, 6, 8);
        layout->setSpacing(2);
        auto *title = new QLabel(strings.t(QStringLiteral("ui.day.calendar.day_display_mode")), content);
        title->setContentsMargins(10, 2, 10, 6);
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        layout->addWidget(title);
        for (DayDisplayMode m : kDayDisplayModes) {
            auto *row = new CalendarModeChoiceRow(QStringLiteral("macos-day-mode-") + dayDisplayModeName(m),
                                                  strings.t(dayDisplayModeLabelKey(m)), dayDisplayModeGlyph(m),
                                                  m == current, content);
            // The row closes its route with the mode as an integer, which is turned back into the
            // enum after the wait. Closing the sheet without a choice gives no value and leaves
            // the mode as it is.
            QObject::connect(row, &QAbstractButton::clicked, row, [row, m] { ui::popRouteOf(row, int(m)); });
            layout->addWidget(row);
        }
        return content;
    };
    Task<std::optional<int>> sheet = showAdaptiveFormSheet<int>(builder, this, options);
    const std::optional<int> chosen = co_await std::move(sheet);
    if (!guard || !chosen)
        co_return;
    chooseMode(DayDisplayMode(*chosen));
}

void DayCalendarScreen::beginDateMenu(const CivilDate &date, QPointF position)
{
    if (!active_)
        return;
    // While painting, the menu gesture colours the date like a tap, so no menu opens over the
    // paint bar.
    if (paint_->painting()) {
        paintDate(date);
        return;
    }
    // The date is selected before the menu opens, so the screen already shows the day that the
    // menu's choices act on.
    inputs_.controller->jumpToDate(date);
    const QPointer<DayCalendarScreen> self(this);
    CalendarDateMenuRequest r;
    r.view = this;
    r.decorations = inputs_.decorations;
    r.guide = directional_.get();
    r.date = date;
    r.position = position;
    r.onStartPainting = [self] {
        if (self)
            self->startPainting();
    };
    r.onPaintFrom = [self](const CivilDate &d) {
        if (!self)
            return;
        // Selecting comes before painting starts, so the screen is on the date from which painting
        // begins.
        self->inputs_.controller->selectDate(d);
        self->startPainting(d);
    };
    r.onShowWeek = [self, date] {
        if (self)
            self->showWeek(date);
    };
    r.onShowMonth = [self] {
        if (self)
            self->showMonth();
    };
    r.onAnswered = [self] {
        if (self)
            self->menuIdentity_.reset();
    };
    // A value here means a menu is open, and rebuild() compares it with the service's identity. It
    // is cleared when the menu is answered or cancelled.
    menuIdentity_ = openCalendarDateMenu(std::move(r));
}

// Closes the guide and forgets the identity together, so rebuild() does not find a stale one. Many
// paths call it without knowing whether a menu is open.
void DayCalendarScreen::cancelDateMenu()
{
    directional_->dismiss();
    menuIdentity_.reset();
}

bool DayCalendarScreen::painting() const { return paint_->painting(); }

std::optional<quint32> DayCalendarScreen::paintColor() const { return paint_->color(); }

// The painting state lives in paint_; this and the neighbouring methods pass through to it. Its
// changed hook then triggers the rebuild that swaps the callbacks of picker, pages and cards.
void DayCalendarScreen::startPainting(std::optional<CivilDate> target) { paint_->start(target); }

void DayCalendarScreen::paintDate(const CivilDate &date) { paint_->paint(date); }
