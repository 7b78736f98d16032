/*
 * Shows one week at a time from a strip of three pages: the middle page holds the week at
 * anchorStart_, the outer two the weeks beside it. The controller's selected date leads: taps,
 * wheel steps and menus ask it to jump, and its listener moves the anchor to follow. A finished
 * swipe runs the other way, moving the anchor first and then the controller's date. Changes in
 * settings, events, drags or the clock mark the view for a rebuild, which reads the events afresh
 * and refills the built pages as an hour grid or as agenda views.
 */
#include "shared/presentation/calendar/week/week_calendar_screen.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/page_view.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"
#include "shared/presentation/calendar/actions/calendar_paint_mode.h"
#include "shared/presentation/calendar/actions/calendar_screen_drag.h"
#include "shared/presentation/calendar/actions/calendar_week_number_header.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/actions/desktop_date_wheel_region.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/calendar/week/week_calendar_header.h"
#include "shared/presentation/calendar/week/week_timeline.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/weather/weather_service.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

// ---- the pages' rules

CivilDate week_pages::pageStart(const CivilDate &anchor, int index) { return anchor.addDays(7 * index - 7); }

// Picks the date to select once a swipe has landed on the week starting at `first`. The result
// lies within that week, so the anchor and the selection agree afterwards.
CivilDate week_pages::settleDate(WeekDisplayMode mode, const CivilDate &first, const CivilDate &today,
                                 const CivilDate &selected, int firstWeekday)
{
    // The grid selects today when the new week holds it, and otherwise the week's first day; the
    // old selection plays no part.
    if (mode == WeekDisplayMode::grid)
        return first <= today && today < first.addDays(7) ? today : first;
    // The other modes keep the weekday. Adding 7 before the modulo keeps the offset from going
    // negative: weekday 1 with firstWeekday 7 gives (1 - 7 + 7) % 7 = 1, the second day of the
    // week.
    return first.addDays((selected.weekday() - firstWeekday + 7) % 7);
}

// Moves by whole weeks, so the weekday stays the same. An empty result means the target is outside
// the calendar, and shift() then leaves the selection alone.
std::optional<CivilDate> week_pages::shifted(const CivilDate &selected, qint64 weeks)
{
    const CivilDate date = selected.addDays(7 * weeks);
    if (!week_agenda::inCalendar(date))
        return std::nullopt;
    return date;
}

namespace {

// Holds what a page shows over its whole size: the agenda views or the grid's slot.
class WeekPageSlot : public QWidget {
public:
    using QWidget::QWidget;
    // May stay empty; it is called after the widget already has its new size.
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

// One of the three pages: its week and what shows it.
class WeekCalendarScreen::Page final : public QWidget {
public:
    explicit Page(QWidget *parent) : QWidget(parent) {}

    QWidget *content() const { return content_; }
    bool agenda() const { return agenda_; }

    // Expects a non-null widget made as a child of this page, because its geometry is set in the
    // page's own coordinates. The previous content is retired here, so callers must not delete it
    // themselves.
    void setContent(QWidget *content, bool agenda)
    {
        if (content_) {
            // Later: it may be handling the press that replaced it.
            content_->hide();
            // Deletion waits for the event loop, so the old content is marked as gone now, before
            // anything still queued for it can run.
            ui::markUnmounted(content_);
            content_->deleteLater();
        }
        content_ = content;
        // updatePage() reads this flag to know which kind of content it may reuse.
        agenda_ = agenda;
        content_->setGeometry(rect());
        content_->show();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (content_)
            content_->setGeometry(rect());
    }

private:
    // A guarded pointer: it turns null if the content is destroyed by someone else, and the checks
    // above then skip it.
    QPointer<QWidget> content_;
    bool agenda_ = false;
};

// Empty services select the defaults: the shared clock and the real weather loader.
WeekCalendarScreen::WeekCalendarScreen(WeekCalendarScreenInputs inputs, QWidget *parent)
    : WeekCalendarScreen(std::move(inputs), parent, Services{})
{
}

// The order of the steps matters: settings and paint mode come first, then the page area, the
// dragging and the pager, and the listeners only once everything they touch exists.
WeekCalendarScreen::WeekCalendarScreen(WeekCalendarScreenInputs inputs, QWidget *parent, Services services)
    : ui::View(parent), inputs_(std::move(inputs)), clock_(services.clock ? services.clock : &Clock::instance()),
      weatherLoader_(std::move(services.weather)), directional_(std::make_unique<CalendarDirectionalMenuController>()),
      clockTimer_(*clock_), edgeRepeat_(*clock_), edgeStop_(*clock_)
{
    setObjectName(QStringLiteral("week-calendar-screen"));
    setAutoFillBackground(true);
    if (!weatherLoader_) {
        weatherLoader_ = [](QString language, QString query, AppSettings settings) {
            return MonthCalendarMetadata::loadWeather(std::move(language), std::move(query), std::move(settings));
        };
    }
    settings_ = std::make_unique<LiveSettingsController>(MirvoContext::repo(this));
    decorations_ = inputs_.decorations;
    CalendarPaintMode::Host paintHost;
    paintHost.view = this;
    paintHost.barName = QStringLiteral("week-paint-overlay");
    paintHost.select = [this](const CivilDate &d) { inputs_.controller->jumpToDate(d); };
    paintHost.beforeStart = [this] { cancelMenu(); };
    paintHost.changed = [this] { markNeedsRebuild(); };
    // The paint bar shows only while this screen is active and no other route covers it;
    // activeChanged() asks for a new check through syncBar().
    paintHost.barAllowed = [this] { return active_ && onTopOfNavigator(); };
    paint_ = std::make_unique<CalendarPaintMode>(std::move(paintHost));
    paint_->setStore(decorations_);
    // firstWeekday_ and anchorStart_ belong together: the anchor is the start of a week counted
    // from this weekday. applyContext() changes both at once.
    firstWeekday_ = int(storedSettings().firstWeekday());
    anchorStart_ = CalendarDates::weekStart(inputs_.controller->selectedDate(), firstWeekday_);
    // Starting from the controller's current revision keeps a refresh that happened before this
    // screen existed from being taken for a new one in navigate().
    seenRefresh_ = inputs_.controller->refreshRevision();
    active_ = ui::tickersEnabled(this);

    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("week-calendar-column"));
    auto *rows = new QVBoxLayout(column_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *area = new WeekPageSlot(column_);
    area->setObjectName(QStringLiteral("week-page-area"));
    // The area can be resized before makePager() has run, hence the check on the pager.
    area->onResize = [this](QSize size) {
        if (pager_)
            pager_->setGeometry(QRect(QPoint(), size));
        placeModeControl();
        layoutDragControls();
    };
    pageArea_ = area;
    rows->addWidget(pageArea_, 1);
    // On desktop hosts a plain wheel over the screen steps a week.
    DesktopDateWheelRegion::Config wc;
    wc.onStep = [this](int step) { shift(step); };
    // The wheel must not change the week under a running gesture: it is off while painting, while
    // a card of this screen is dragged, and while the controller's shared drag holder has
    // something in it.
    wc.enabled = [this] {
        return active_ && !paint_->painting() && !drag_->event() && !inputs_.controller->dragHolder().value();
    };
    wc.mouseWheelOnly = true;
    wheel_ = new DesktopDateWheelRegion(column_, wc, this);
    // Comes before makePager(), which asks drag_ whether an event is held.
    setUpDragging();
    makePager();

    settingsListener_ = settings_->listen([this] { markNeedsRebuild(); });
    // While an event is held the pages cannot be swiped, so the drag does not turn the week by
    // accident. Releasing it gives the swipe back.
    draggedListener_ = drag_->dragged().listen([this] {
        if (pager_)
            pager_->setUserScrollEnabled(!drag_->event());
        layoutDragControls();
        markNeedsRebuild();
    });
    tickerListener_ = ui::tickerModeChanges().listen([this] { activeChanged(); });
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] { lifecycleChanged(); });
    listenController();
    listenSources();
    if (decorations_) {
        // A store that cannot load shows no painted days.
        Task<> loading = decorations_->initialize();
        runDetached(std::move(loading), [](const QString &) {});
    }
    // The listener only reports later changes, so a paint request already waiting on the
    // controller is picked up here.
    handleAction();
    syncClock();
    markNeedsRebuild();
}

WeekCalendarScreen::~WeekCalendarScreen()
{
    tearDownDragging();
    paint_->end();
    // The listeners go before the widgets, so that nothing announced during the teardown reaches a
    // half-destroyed screen.
    lifecycleListener_.reset();
    tickerListener_.reset();
    controllerListener_.reset();
    actionListener_.reset();
    clockTimer_.stop();
    // A weather answer still on its way is dropped.
    ++weatherGeneration_;
    // The pages call into the screen and read its drag values, which go with the members.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    // The pager was one of the widgets just deleted, so the pointer is cleared before the
    // remaining steps.
    pager_ = nullptr;
    directional_->dispose();
    drag_->dispose();
    dragShift_.dispose();
    // Writes what is still pending at once.
    settings_->dispose();
}

// Takes the builders in force, replaces only the week entry and installs the set again, so the
// entries for other views are kept.
void WeekCalendarScreen::installBuilder()
{
    CalendarScreenBuilders builders = CalendarScreenBuilders::current();
    builders.week.build = [](const WeekCalendarScreenInputs &in, QWidget *parent) -> QWidget * {
        return new WeekCalendarScreen(in, parent);
    };
    builders.week.update = [](QWidget *screen, const WeekCalendarScreenInputs &in) {
        // A widget of another class is left untouched.
        if (auto *week = qobject_cast<WeekCalendarScreen *>(screen))
            week->setInputs(in);
    };
    CalendarScreenBuilders::install(std::move(builders));
}

// Takes new inputs for a living screen. With the same controller only the callbacks and the like
// are exchanged; another controller also needs new listeners, a look at its waiting request and a
// move to its week.
void WeekCalendarScreen::setInputs(WeekCalendarScreenInputs inputs)
{
    // Compared before the move below overwrites the old controller.
    const bool another = inputs.controller != inputs_.controller;
    inputs_ = std::move(inputs);
    if (another) {
        paint_->end();
        // The strip follows the controller it was made with.
        delete std::exchange(weekNumber_, nullptr);
        listenController();
        handleAction();
        // The new controller's selected date may lie in another week, and nothing has been
        // announced yet that would move the anchor there.
        navigate();
    }
    markNeedsRebuild();
}

void WeekCalendarScreen::listenController()
{
    // Assigning the three subscriptions replaces the earlier ones, so a controller that was
    // swapped out no longer drives this screen.
    MonthCalendarController *c = inputs_.controller;
    controllerListener_ = c->listen([this] { navigate(); });
    actionListener_ = c->actionHolder().listen([this] { handleAction(); });
    sharedDragListener_ = c->dragHolder().listen([this] { drag_->sharedDragChanged(); });
}

void WeekCalendarScreen::listenSources()
{
    // The repository comes through the app scope; the account and its engine are watched here.
    accountSources_.watch(this, [this] { markNeedsRebuild(); });
    if (decorations_)
        decorationsListener_ = decorations_->listen([this] { markNeedsRebuild(); });
}

// ---- what is in force

AppSettings WeekCalendarScreen::settingsInForce() const { return settings_->settings(); }

// The settings as the repository holds them, while settingsInForce() goes through settings_, which
// can have changes still waiting to be written.
const AppSettings &WeekCalendarScreen::storedSettings() const
{
    return MirvoContext::repo(const_cast<WeekCalendarScreen *>(this)).workspace().settings();
}

WeekDisplayMode WeekCalendarScreen::mode() const { return WeekDisplayMode::of(settingsInForce()); }

QString WeekCalendarScreen::layoutStyle() const { return weekListLayoutStyleOf(settingsInForce()); }

// ---- the pages

void WeekCalendarScreen::makePager()
{
    // A second call replaces the pager, as applyContext() does when the first weekday changes.
    if (pager_) {
        // After the frame: the old one may be running the event that replaced it.
        ui::PageView *old = std::exchange(pager_, nullptr);
        // Without this the old pager, alive until its deferred deletion, could still write
        // pageIndex_ or ask for a settle.
        pageListener_.reset();
        pagerScrollListener_.reset();
        old->hide();
        old->deleteLater();
    }
    // The pager has pages 0 to 2 and rests on 1. Every change of week ends with a return to the
    // middle, so there is a page to swipe to on both sides.
    pageIndex_ = 1;
    pager_ = new ui::PageView([this](qint64 index, QWidget *parent) { return buildPage(index, parent); }, 0, 2, 1,
                              pageArea_, *clock_);
    pager_->setObjectName(QStringLiteral("week-page-view"));
    pager_->setGeometry(QRect(QPoint(), pageArea_->size()));
    // A pager made in the middle of a drag has to start locked, since the drag listener only acts
    // on the next change.
    pager_->setUserScrollEnabled(!drag_->event());
    pageListener_ = pager_->listenPage([this](const qint64 &page) { pageIndex_ = int(page); });
    pagerScrollListener_ = pager_->position().listen([this](const ui::ScrollNotice &notice) {
        if (notice.phase == ui::ScrollPhase::end)
            pagerScrolled(true);
    });
    pager_->show();
    // A new sibling is stacked on top and would cover the mode button.
    if (modeButton_)
        modeButton_->raise();
}

// Asks for a settle after a scroll has ended away from the middle page. settlePending_ keeps it to
// one callback however many scroll ends arrive before the frame.
void WeekCalendarScreen::pagerScrolled(bool ended)
{
    if (!ended || !active_ || settlePending_ || pageIndex_ == 1)
        return;
    settlePending_ = true;
    QPointer<WeekCalendarScreen> self(this);
    // The settle moves the pager itself, so it waits until the frame is over instead of running
    // inside the pager's own notice. The screen may be gone by then, hence the guarded pointer.
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (self)
            self->settlePage();
    });
}

// Turns the page the user swiped to into the new middle page: the anchor takes that page's week,
// the controller gets a date in it, and the pager jumps back to page 1.
void WeekCalendarScreen::settlePage()
{
    // Cleared before any of the early returns, or a settle that gave up would block all later
    // ones.
    settlePending_ = false;
    if (!isMounted(this) || !active_ || !pager_ || pageIndex_ == 1)
        return;
    // Still moving (the pager's own settle took over): its end asks again.
    if (pager_->position().activity())
        return;
    // With the anchor on Monday 2 June and a swipe to page 2, the offset is 7 * 2 - 7 = 7 days, so
    // the new week starts on 9 June. Page 0 would give -7 days, 26 May.
    const CivilDate first = week_pages::pageStart(anchorStart_, pageIndex_);
    // Today is taken in the time zone of the settings, not that of the machine.
    const CivilDate today = CalendarDates::now(storedSettings().timezone()).date();
    const CivilDate date =
        week_pages::settleDate(mode(), first, today, inputs_.controller->selectedDate(), firstWeekday_);
    // The swipe went past the edge of the calendar: the pager goes back to the middle and both the
    // anchor and the selection stay as they were.
    if (!week_agenda::inCalendar(date)) {
        pageIndex_ = 1;
        pager_->jumpToPage(1);
        return;
    }
    // jumpToDate() makes the controller notify navigate(). The flag keeps that call from moving
    // the anchor or the pager while both are being set here; its refresh check and rebuild still
    // happen.
    suppressNavigation_ = true;
    anchorStart_ = first;
    pageIndex_ = 1;
    inputs_.controller->jumpToDate(date, {.animated = false});
    pager_->jumpToPage(1);
    suppressNavigation_ = false;
    // The middle page still shows the old week until the rebuild fills it from the new anchor.
    markNeedsRebuild();
}

// The pager calls this for a page it needs. A page made after the first build is filled right
// away, because a rebuild only visits the pages that exist when it runs.
QWidget *WeekCalendarScreen::buildPage(qint64 index, QWidget *parent)
{
    auto *page = new Page(parent);
    page->setObjectName(QStringLiteral("week-page-%1").arg(index));
    // Before the screen's first build its pages stay empty: that build fills them once.
    if (builds_ > 0)
        updatePage(int(index), page);
    return page;
}

// Fills one page with the week that its index stands for at the current anchor, reusing what the
// page shows when it fits and replacing it otherwise.
void WeekCalendarScreen::updatePage(int index, Page *page)
{
    const CivilDate first = week_pages::pageStart(anchorStart_, index);
    QList<CivilDate> days;
    for (int i = 0; i < 7; ++i)
        days << first.addDays(i);
    const WeekDisplayMode current = mode();
    if (current == WeekDisplayMode::grid) {
        // Each week its own grid, so it keeps its own state.
        const QString key = QStringLiteral("week-grid-") + first.toString();
        auto *timeline = page->agenda() ? nullptr : qobject_cast<WeekTimeline *>(page->content());
        // The object name carries the first day of the week, so a grid is reused only for that
        // same week. After a swipe from 2 June to 9 June the middle page finds the old name and
        // gets a new grid.
        if (timeline && timeline->objectName() == key) {
            timeline->setConfig(timelineConfig(days));
        } else {
            timeline = gridSlot(days, page);
            page->setContent(timeline, false);
        }
        // Built with the page, so the new week shows whole in the next frame.
        timeline->rebuildIfNeeded();
        return;
    }
    WeekAgendaViews::Config config = agendaConfig(days, current == WeekDisplayMode::rows);
    auto *views = page->agenda() ? qobject_cast<WeekAgendaViews *>(page->content()) : nullptr;
    // Agenda views are reused for any week and for both agenda layouts; only coming from the grid
    // makes new ones.
    if (views) {
        views->setConfig(std::move(config));
    } else {
        views = new WeekAgendaViews(std::move(config), page, *clock_);
        page->setContent(views, true);
    }
    // Built with the page, so the new week shows whole in the next frame.
    views->rebuildIfNeeded();
}

// The grid of a week: its hour timeline.
WeekTimeline *WeekCalendarScreen::gridSlot(const QList<CivilDate> &days, QWidget *parent)
{
    auto *timeline = new WeekTimeline(timelineConfig(days), parent, *clock_);
    timeline->setObjectName(QStringLiteral("week-grid-") + days.first().toString());
    return timeline;
}

// Gathers all the grid needs for one week. It is made anew at each update, so values such as the
// paint state are those of the current rebuild.
WeekTimeline::Config WeekCalendarScreen::timelineConfig(const QList<CivilDate> &days)
{
    WeekTimeline::Config c;
    c.dates = days;
    c.selectedDate = inputs_.controller->selectedDate();
    const CivilDate first = days.first();
    c.events = events(first);
    c.eventBuilder = [this](const CalendarEvent &event, const CivilDate &date, DayEventPresentation presentation,
                            double height, bool pinned, QWidget *parent) {
        return eventCard(event, date, presentation, height, pinned, parent);
    };
    // Starts from the stored height; a change made in the grid goes back to the settings through
    // storeHourHeight().
    c.hourHeight = storedHourHeight();
    c.onHourHeightChanged = [this](double height) { storeHourHeight(height); };
    c.decorations = decorations_;
    c.weather = weather_;
    c.onShowWeather = [this](const CivilDate &d) { showWeather(d); };
    // navigate() raises this count when the controller asks for a recenter, so a changed number is
    // the signal to the grid.
    c.recenterCount = recenterCount_;
    c.onTopMinuteChanged = [this, first](double minute) {
        // Only the week of the selected date speaks for the screen.
        if (first == CalendarDates::weekStart(inputs_.controller->selectedDate(), firstWeekday_))
            topMinute_ = minute;
    };
    // Shared by the weeks, so a newly made grid can open at the time of day the last one was
    // scrolled to.
    c.rememberedTopMinute = topMinute_;
    c.onDateTap = [this](const CivilDate &d) { dateTap(d); };
    c.onShowDay = [this](const CivilDate &d) { showDay(d); };
    c.painting = paint_->painting();
    // Left empty while painting, so the grid has no add action to offer then.
    if (!c.painting)
        c.onAddDate = [this](const CivilDate &d) { addDate(d); };
    // Stays set in paint mode, where a tap on an hour paints the whole day and the minute is
    // ignored.
    c.onCreateAt = [this](const CivilDate &d, int minute) {
        if (paint_->painting())
            paint(d);
        else
            runDetached(actions().create(d, {.minute = minute}));
    };
    // The range arrives as minutes of the day and becomes a start and a length: 540 to 600 gives
    // minute 540 and a duration of 60.
    c.onCreateRange = [this](const CivilDate &d, int start, int end) {
        runDetached(actions().create(d, {.durationMinutes = end - start, .minute = start}));
    };
    c.onResize = [this](const CalendarEvent &event, const CivilDate &d, TimelineEdge edge, int minute) {
        runDetached(actions().resize(event, d, edge, minute));
    };
    c.onDrop = [this](const CalendarEvent &event, const CivilDate &d, std::optional<int> minute) {
        drop(event, d, minute);
    };
    c.onBeginMenu = [this](const CivilDate &d, QPointF at) { beginMenu(d, at); };
    c.onMenuUpdate = [this](QPointF at) { directional_->update(at); };
    c.onMenuEnd = [this] { cancelMenu(); };
    c.onMenuCancel = [this] { cancelMenu(); };
    // These point into drag_, so the grid must be destroyed before it; the destructor deletes the
    // pages first for this reason.
    c.draggedEvent = &drag_->dragged();
    c.dragPointer = &drag_->position();
    c.dragGrabOffset = &drag_->grabOffset();
    // The grid reports how far the dragged card is shifted, and the cards read it back through the
    // pointer set in eventCard().
    c.onDragFeedbackOffset = [this](QPointF shift) { dragShift_.setValue(shift); };
    if (pinned_)
        c.pinned = WeekTimeline::Config::Pinned{pinned_->event.id(), pinned_->event.occurrenceKey(), pinned_->date};
    return c;
}

double WeekCalendarScreen::storedHourHeight() const
{
    // The bag keeps only a number in range under this key.
    return storedSettings().japan().value<double>(QStringLiteral("weekViewHourHeight"));
}

void WeekCalendarScreen::storeHourHeight(double height)
{
    const QPointer<WeekCalendarScreen> self(this);
    runDetached(runMutation(this, [self, height]() -> Task<> {
        // The body may run after the screen is gone, and the repository is looked up through the
        // screen.
        if (!self)
            co_return;
        // Names only the one nested key, the same one that storedHourHeight() reads back.
        Task<> write = MirvoContext::repo(self).updateSettings(Json{{"japan", Json{{"weekViewHourHeight", height}}}});
        co_await std::move(write);
    }));
}

WeekAgendaViews::Config WeekCalendarScreen::agendaConfig(const QList<CivilDate> &days, bool rows)
{
    WeekAgendaViews::Config c;
    c.days = days;
    c.selectedDate = inputs_.controller->selectedDate();
    c.rows = rows;
    c.painting = paint_->painting();
    c.layoutStyle = layoutStyle();
    const CivilDate first = days.first();
    // Holds the first day of its own page, so each day is looked up in that page's week whatever
    // week is selected by then.
    c.eventsOn = [this, first](const CivilDate &date) -> QList<CalendarEvent> {
        if (!week_agenda::inCalendar(date))
            return {};
        // Holding the shared list keeps it alive while it is read, even if a rebuild clears the
        // cache in the meantime.
        const auto week = events(first);
        return eventsOn(date, *week);
    };
    c.eventBuilder = [this](const CalendarEvent &event, const CivilDate &date, DayEventPresentation presentation,
                            double height, bool pinned, QWidget *parent) {
        return eventCard(event, date, presentation, height, pinned, parent);
    };
    c.onDateTap = [this](const CivilDate &d) { dateTap(d); };
    c.onShowDay = [this](const CivilDate &d) { showDay(d); };
    if (!paint_->painting())
        c.onAddDate = [this](const CivilDate &d) { addDate(d); };
    c.onDrop = [this](const CalendarEvent &event, const CivilDate &d) { drop(event, d); };
    c.decorations = decorations_;
    c.onShowWeather = [this](const CivilDate &d) { showWeather(d); };
    c.onBeginMenu = [this](const CivilDate &d, QPointF at) { beginMenu(d, at); };
    c.onUpdateMenu = [this](QPointF at) { directional_->update(at); };
    c.onEndMenu = [this] { cancelMenu(); };
    c.onCancelMenu = [this] { cancelMenu(); };
    c.draggedEvent = &drag_->dragged();
    c.weatherByDate = weather_;
    // Kept in the screen and not in the views, so scroll positions outlast views that are
    // replaced.
    c.scrollOffsets = &offsets_;
    return c;
}

// The cast relies on buildPage() making nothing but Page widgets. The result is null without a
// pager, for a page not built yet and for a page still empty.
QWidget *WeekCalendarScreen::pageContent(int index) const
{
    auto *page = pager_ ? static_cast<Page *>(pager_->pageWidget(index)) : nullptr;
    return page ? page->content() : nullptr;
}

WeekAgendaViews *WeekCalendarScreen::agendaViews(int index) const
{
    return qobject_cast<WeekAgendaViews *>(pageContent(index));
}

WeekTimeline *WeekCalendarScreen::timeline(int index) const { return qobject_cast<WeekTimeline *>(pageContent(index)); }

// Answers from a cache keyed by the first day of the week, which rebuild() empties. Several cards
// and days of one week thus share a single query per build.
std::shared_ptr<const std::vector<CalendarEvent>> WeekCalendarScreen::events(const CivilDate &first)
{
    const QString key = first.toString();
    if (const auto it = weekEvents_.constFind(key); it != weekEvents_.cend())
        return *it;
    // Only the days of the calendar: a week beside its first or last day asks for less.
    const CivilDate from = std::max(first, CivilDate{1, 1, 1});
    // The upper bound is the day after the last one. A week starting on 27 December 9999 would end
    // on 3 January 10000 and is cut to 1 January, which leaves five days.
    const CivilDate to = std::min(first.addDays(7), CivilDate{10000, 1, 1});
    std::vector<CalendarEvent> found;
    const auto service = MirvoContext::mirvoEvents(this);
    // Noted here for eventsOn(), which passes it to the projection; the week's events therefore
    // have to be fetched before its days are filtered.
    signedIn_ = service->isAccountSource();
    // A week wholly outside the calendar has its bounds crossed or equal after the clipping. It
    // gets an empty list without a query, and that is cached too.
    if (from < to) {
        const QString zone = storedSettings().timezone();
        found = service->eventsInRange(CalendarDates::fromCivil(from, 0, zone), CalendarDates::fromCivil(to, 0, zone), true);
    }
    auto shared = std::make_shared<const std::vector<CalendarEvent>>(std::move(found));
    weekEvents_.insert(key, shared);
    return shared;
}

// Picks one day's events out of a week already fetched. Both the stored choice about completed
// events and the time zone decide what belongs to the day.
QList<CalendarEvent> WeekCalendarScreen::eventsOn(const CivilDate &date, const std::vector<CalendarEvent> &weekEvents) const
{
    const AppSettings &stored = storedSettings();
    const std::vector<CalendarEvent> day =
        MonthCalendarProjection::eventsOnDay(weekEvents, date, stored.showCompleted(), signedIn_, stored.timezone());
    return QList<CalendarEvent>(day.begin(), day.end());
}

// ---- cards

QWidget *WeekCalendarScreen::eventCard(const CalendarEvent &event, const CivilDate &date,
                                       DayEventPresentation presentation, double height, bool pinnedPreview,
                                       QWidget *parent)
{
    DayEventCard::Config c;
    c.event = event;
    c.day = date;
    c.presentation = presentation;
    c.minListHeight = 40;
    c.weekCard = true;
    c.duoAgenda = false;
    // Only list rows take the height they are given; in the other presentations it is not passed
    // on.
    if (presentation == DayEventPresentation::list)
        c.fixedHeight = height;
    c.weekTimeline = presentation == DayEventPresentation::timeline;
    c.dragOffset = &dragShift_;
    const QPointer<WeekCalendarScreen> self(this);
    if (pinnedPreview) {
        // The held copy of a dropped card answers nothing.
    } else if (paint_->painting()) {
        // In paint mode a tap on a card paints its day instead of opening the event, and the card
        // gets no menu, completion, deletion or drag.
        c.onTap = [self, date] {
            if (self)
                self->paint(date);
        };
    } else {
        auto *decorations = decorations_;
        // Makes the actions when a callback runs and not with the card, so a card that is only
        // looked at costs nothing here.
        auto actions = [self, decorations] {
            return DayEventActions(self, decorations, [self] {
                if (self)
                    self->startPainting();
            });
        };
        c.onTap = [self, date, event] {
            if (self)
                runDetached(toggleEventEditor(self, date, event));
        };
        c.onSecondaryTap = [actions, event, date] { runDetached(actions().menu(event, date)); };
        c.onComplete = [actions, event, date] { runDetached(actions().complete(event, date)); };
        c.onDelete = [actions, event] { runDetached(actions().deleteEvent(event)); };
        drag_->wireCard(c, event, date);
    }
    auto *card = new DayEventCard(std::move(c), parent);
    // The date is part of the name because an event that spans several days has a card on each of
    // them.
    card->setObjectName(QStringLiteral("week-event-%1-%2").arg(date.toString(), MonthCalendarLayout::eventKey(event)));
    if (presentation == DayEventPresentation::list) {
        // A list row's text grows only so far with the text size.
        const double cap = height > 34 ? 1.15 : 1.0;
        // The cap only lowers the scale. With a text scale of 1.3, a row 40 high is drawn at 1.15
        // and a row 34 high at 1.0, since the limit of 34 itself counts as low; a scale of 1.1 in
        // the high row stays as it is.
        ui::ThemeData theme = ui::Theme::of(this);
        if (theme.textScale > cap) {
            theme.textScale = cap;
            new ui::Theme(card, theme);
        }
    }
    // Drawn in the frame its list is drawn in.
    card->rebuildIfNeeded();
    return card;
}

// ---- following the controller

void WeekCalendarScreen::navigate()
{
    if (!isMounted(this))
        return;
    MonthCalendarController *c = inputs_.controller;
    // The controller notifies for many reasons; the revision tells a real refresh from a mere
    // change of date, so one refresh recenters at most once.
    if (c->refreshRevision() != seenRefresh_) {
        seenRefresh_ = c->refreshRevision();
        if (c->recenter()) {
            ++recenterCount_;
            // Forgotten so that the old scroll position does not compete with the recenter.
            topMinute_.reset();
        }
    }
    // Skipped while settlePage() is moving the anchor and the pager itself.
    if (!suppressNavigation_) {
        const CivilDate week = CalendarDates::weekStart(c->selectedDate(), firstWeekday_);
        // A new selection within the week shown leaves the pager alone; only another week brings
        // it back to the middle page.
        if (week != anchorStart_) {
            anchorStart_ = week;
            pageIndex_ = 1;
            if (pager_)
                pager_->jumpToPage(1);
        }
    }
    markNeedsRebuild();
}

// Runs at the start of each rebuild, before the pages are filled, and brings the screen's state in
// line with the account and settings now in force.
void WeekCalendarScreen::applyContext(const AppSettings &settings)
{
    const QString identity = MirvoContext::mirvoEvents(this)->identity();
    // Joins everything that gives a running gesture its meaning: account, display mode, list
    // style, first weekday and time zone. If any of them changes, the open menu, the drag and the
    // pinned card are dropped; the first build has nothing to compare with.
    const QString signature = identity + QLatin1Char(':') + WeekDisplayMode::of(settings).name() + QLatin1Char(':') +
                              weekListLayoutStyleOf(settings) + QLatin1Char(':') +
                              QString::number(settings.firstWeekday()) + QLatin1Char(':') + settings.timezone();
    if (signature_ && *signature_ != signature) {
        cancelMenu();
        finishDrag();
        dropPin();
    }
    signature_ = signature;
    // The same selected date can fall in a week with another start: Wednesday 4 June 2025 belongs
    // to the week of 2 June when weeks start on Monday and to that of 1 June when they start on
    // Sunday. The pager is made anew for the shifted weeks.
    if (int(settings.firstWeekday()) != firstWeekday_) {
        firstWeekday_ = int(settings.firstWeekday());
        anchorStart_ = CalendarDates::weekStart(inputs_.controller->selectedDate(), firstWeekday_);
        makePager();
    }
    // A menu opened under another account must not act on the events of this one.
    if (menuIdentity_ && *menuIdentity_ != identity)
        cancelMenu();
    // Cheap to call at each rebuild: it only loads when its key has changed.
    refreshWeather();
}

void WeekCalendarScreen::rebuild()
{
    // Another view is shown in place of a built week: it builds again when it
    // comes back, before it is shown where it can (its parts then show with it).
    if (builds_ > 0 && !active_ && !isVisible()) {
        rebuildWhenShown_ = true;
        return;
    }
    rebuildWhenShown_ = false;
    ++builds_;
    // Makes each rebuild read the events again; without it a changed event would never show.
    weekEvents_.clear();
    const AppSettings settings = settingsInForce();
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    // Must precede the loop over the pages, since it can replace the pager and move the anchor.
    applyContext(settings);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::roleColor(ui::Theme::of(this).scheme().surface));
    setPalette(pal);

    buildHeader(desktop);
    for (qint64 index : pager_->builtPages())
        updatePage(int(index), static_cast<Page *>(pager_->pageWidget(index)));
    buildModeControl(desktop);
    paint_->syncBar();
    layoutParts();
    layoutDragControls();
}

void WeekCalendarScreen::showEvent(QShowEvent *event)
{
    ui::View::showEvent(event);
    buildIfDeferred();
}

// Makes up for a rebuild that was put off while the screen was hidden. Called both when the widget
// is shown and when it becomes active, whichever comes first.
void WeekCalendarScreen::buildIfDeferred()
{
    if (!rebuildWhenShown_)
        return;
    // The skipped rebuild() may have used up the earlier mark, so it is set again before the build
    // is run at once.
    markNeedsRebuild();
    rebuildIfNeeded();
}

void WeekCalendarScreen::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    layoutParts();
}

void WeekCalendarScreen::layoutParts()
{
    wheel_->setGeometry(rect());
}

// ---- dates

void WeekCalendarScreen::shift(int steps)
{
    // A step that would leave the calendar does nothing.
    if (const auto date = week_pages::shifted(inputs_.controller->selectedDate(), steps))
        inputs_.controller->jumpToDate(*date);
}

// Selects the day, or paints it while paint mode is on; days outside the calendar do not react.
void WeekCalendarScreen::dateTap(const CivilDate &date)
{
    if (!week_agenda::inCalendar(date))
        return;
    if (paint_->painting()) {
        paint(date);
        return;
    }
    inputs_.controller->jumpToDate(date);
}

void WeekCalendarScreen::addDate(const CivilDate &date)
{
    if (!week_agenda::inCalendar(date))
        return;
    // The day is selected first, so the calendar already stands on it while the new event is
    // created.
    inputs_.controller->jumpToDate(date);
    const QPointer<WeekCalendarScreen> self(this);
    runDetached(DayEventActions(this, decorations_, [self] {
                    if (self)
                        self->startPainting();
                }).create(date));
}

void WeekCalendarScreen::showDay(const CivilDate &date)
{
    if (!week_agenda::inCalendar(date))
        return;
    cancelMenu();
    // Selecting comes before the callback, so the opener finds the date on the controller when it
    // switches views.
    inputs_.controller->jumpToDate(date);
    if (inputs_.onShowDay)
        inputs_.onShowDay(date);
}

void WeekCalendarScreen::showMonth(const CivilDate &date)
{
    if (!week_agenda::inCalendar(date))
        return;
    cancelMenu();
    inputs_.controller->jumpToDate(date);
    if (inputs_.onShowMonth)
        inputs_.onShowMonth(date);
}

// Opens the date menu for a held day. In paint mode the same press paints the day, and an inactive
// screen ignores it.
void WeekCalendarScreen::beginMenu(const CivilDate &date, QPointF position)
{
    if (!active_ || !week_agenda::inCalendar(date))
        return;
    if (paint_->painting()) {
        paint(date);
        return;
    }
    inputs_.controller->jumpToDate(date);
    const QPointer<WeekCalendarScreen> self(this);
    CalendarDateMenuRequest r;
    r.view = this;
    r.decorations = decorations_;
    // The same object gets the pointer moves from the onMenuUpdate and onUpdateMenu callbacks, so
    // the press that opened the menu can go on to steer it.
    r.guide = directional_.get();
    r.date = date;
    r.position = position;
    r.onStartPainting = [self] {
        if (self)
            self->startPainting();
    };
    // Starts painting with the given day as its target, while the plain start above has none.
    r.onPaintFrom = [self](const CivilDate &d) {
        if (!self)
            return;
        self->inputs_.controller->jumpToDate(d);
        self->startPainting(d);
    };
    r.onShowDay = [self, date] {
        if (self)
            self->showDay(date);
    };
    r.onShowMonth = [self, date] {
        if (self)
            self->showMonth(date);
    };
    // Once answered the menu no longer counts as open, and a later change of account has nothing
    // to cancel.
    r.onAnswered = [self] {
        if (self)
            self->menuIdentity_.reset();
    };
    // Remembers the identity the menu was opened under, for the comparison in applyContext().
    menuIdentity_ = openCalendarDateMenu(std::move(r));
}

void WeekCalendarScreen::cancelMenu()
{
    directional_->dismiss();
    menuIdentity_.reset();
}

void WeekCalendarScreen::openYearWeeks()
{
    // An opener that brings its own handler takes over completely; the year page below is only for
    // screens without one.
    if (inputs_.onOpenYearWeeks) {
        inputs_.onOpenYearWeeks();
        return;
    }
    // The pointer is passed as an argument and not captured: arguments are copied into the
    // coroutine, while captures would vanish with this local lambda at the first suspension.
    auto run = [](QPointer<WeekCalendarScreen> self) -> Task<> {
        MonthCalendarController *controller = self->inputs_.controller;
        Task<std::optional<CivilDate>> year =
            YearCalendarScreen::open(self, controller->selectedDate(), YearCalendarScreen::weeksSegment);
        const std::optional<CivilDate> chosen = co_await std::move(year);
        // The screen may have gone while the year page was open, and closing that page without a
        // choice leaves the selection alone.
        if (self && isMounted(self) && chosen)
            self->inputs_.controller->jumpToDate(*chosen, {.force = true, .recenter = true});
    };
    runDetached(run(QPointer<WeekCalendarScreen>(this)));
}

// ---- painting

void WeekCalendarScreen::handleAction()
{
    MonthCalendarController *controller = inputs_.controller;
    // The condition lets a request through only while the screen is active and still uses the
    // controller it came from. An inactive screen asks again in activeChanged().
    CalendarPaintMode::takeRequest(
        this, controller, [this, controller] { return inputs_.controller == controller && active_; },
        [this] { startPainting(); });
}

bool WeekCalendarScreen::onTopOfNavigator() const
{
    const ui::Route *route = ui::Route::of(const_cast<WeekCalendarScreen *>(this));
    // A screen that sits in no route has nothing above it and counts as being on top.
    return !route || route->isCurrent();
}

bool WeekCalendarScreen::painting() const { return paint_->painting(); }
std::optional<quint32> WeekCalendarScreen::paintColor() const { return paint_->color(); }
std::optional<CivilDate> WeekCalendarScreen::paintTarget() const { return paint_->target(); }
QWidget *WeekCalendarScreen::paintOverlay() const { return paint_->bar(); }

void WeekCalendarScreen::startPainting(std::optional<CivilDate> target) { paint_->start(target); }

void WeekCalendarScreen::paint(const CivilDate &date)
{
    if (week_agenda::inCalendar(date))
        paint_->paint(date);
}

// ---- clock, lifecycle, activity

void WeekCalendarScreen::syncClock()
{
    const bool foreground = ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed;
    if (active_ && foreground) {
        // A running timer is left alone, so repeated calls do not keep pushing the next tick away.
        if (!clockTimer_.isActive())
            armClock();
    } else {
        clockTimer_.stop();
    }
}

void WeekCalendarScreen::armClock()
{
    // Periodic: each tick arms the next one first.
    clockTimer_.start(clockIntervalMs, [this] {
        armClock();
        // This rebuild is also how a new day is noticed without any input, as it leads to
        // refreshWeather(), whose key holds today's date.
        if (isMounted(this))
            markNeedsRebuild();
    });
}

void WeekCalendarScreen::lifecycleChanged()
{
    syncClock();
    const ui::AppLifecycleState state = ui::AppLifecycle::instance().state();
    // Time has passed in the background, so an active screen has its controller refresh on return.
    if (state == ui::AppLifecycleState::resumed && active_)
        inputs_.controller->refresh();
    else if (state == ui::AppLifecycleState::inactive || state == ui::AppLifecycleState::paused
             || state == ui::AppLifecycleState::hidden) {
        // The gesture will not get its normal end once the app loses the foreground, so menu, drag
        // and pinned card are ended here.
        cancelMenu();
        finishDrag();
        dropPin();
    }
}

void WeekCalendarScreen::activeChanged()
{
    const bool now = ui::tickersEnabled(this);
    // The listener hears of ticker changes in general; those that leave this screen's own state as
    // it was end here.
    if (now == active_)
        return;
    if (active_ && !now) {
        cancelMenu();
        drag_->hidden();
        dropPin();
    }
    // Set before the calls below, because syncClock(), the paint bar's check and handleAction()
    // all read it.
    active_ = now;
    syncClock();
    paint_->syncBar();
    if (active_) {
        buildIfDeferred();
        refreshWeather();
        handleAction();
    }
}

// ---- weather

void WeekCalendarScreen::refreshWeather(bool force)
{
    if (!isMounted(this))
        return;
    const AppSettings &stored = storedSettings();
    const QString query = weatherLocationRequestValue(stored);
    const QString language = MirvoContext::strings(this).languageCode();
    const QString zone = stored.timezone();
    const bool show = stored.japan().value<bool>(QStringLiteral("showWeather"));
    // The key joins what the request depends on with today's date in the settings' zone, so a
    // change of place or language, or a new day, leads to a new load.
    const QString key = QStringList{show ? QStringLiteral("true") : QStringLiteral("false"), query, language, zone,
                                    CalendarDates::now(zone).date().toString()}
                            .join(QLatin1Char(':'));
    if (!force && weatherKey_ == key)
        return;
    // Weather of another place or day is dropped at once. A forced load under the same key keeps
    // the old values until the answer is there.
    if (weatherKey_ != key)
        weather_.clear();
    weatherKey_ = key;
    // Each load gets its own number, and only the answer to the latest one is accepted.
    const int generation = ++weatherGeneration_;
    runDetached(fetchWeather(generation, key, language, query, stored));
}

// The arguments are taken by value because the coroutine outlives the call, while the caller holds
// its settings only by reference.
Task<> WeekCalendarScreen::fetchWeather(int generation, QString key, QString language, QString query,
                                        AppSettings settings)
{
    const ui::ViewGuardOf self(this);
    MonthWeatherByDate answer;
    try {
        Task<MonthWeatherByDate> loading = weatherLoader_(std::move(language), std::move(query), std::move(settings));
        answer = co_await std::move(loading);
    } catch (const std::exception &) {
        // Silent: the pages show no weather.
        co_return;
    }
    // The screen may be gone, or a newer load may have started during the wait; a late answer must
    // not overwrite the newer one.
    if (!self || self->weatherGeneration_ != generation || self->weatherKey_ != key)
        co_return;
    // An unchanged answer saves a rebuild of all the pages.
    if (self->weather_ == answer)
        co_return;
    self->weather_ = std::move(answer);
    self->markNeedsRebuild();
}

void WeekCalendarScreen::showWeather(const CivilDate &date)
{
    (void)date;
    auto run = [](QPointer<WeekCalendarScreen> self) -> Task<> {
        Task<> page = showCalendarWeather(self);
        co_await std::move(page);
        // Forced, because the key is often the same as before the weather page was opened and an
        // ordinary refresh would then do nothing.
        if (self && isMounted(self))
            self->refreshWeather(true);
    };
    runDetached(run(QPointer<WeekCalendarScreen>(this)));
}
