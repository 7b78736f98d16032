/*
 * Drives a month agenda widget inside a shell page and checks what it shows, caches and reports.
 * Event lookups go to a table held by the fixture, while settings, sessions and saved events go
 * through the repository and account the fixture inherits, so a test can change either side and
 * compare. Frames are held back for the whole test: a change becomes visible only after settling
 * and running a frame by hand, which is why most steps end in a call to frame. The later tests
 * cover resting, the return button, drags and drops, and the agenda placed beside a calendar pane.
 */
#include "shared/app/app_lifecycle.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/workspace/adaptive_calendar_workspace.h"
#include "shared/presentation/calendar/agenda/calendar_agenda.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "support/calendar_shell_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>
#include <map>

namespace {

// A timed event of one hour on the given day, from 01:00 to 02:00 UTC. For id "a" on 14 March 2026
// the start is "2026-03-14T01:00:00.000Z" and the title "Event a".
CalendarEvent agendaEvent(const QString &id, const CivilDate &day, bool completed = false)
{
    const std::string date = day.toString().toStdString();
    return CalendarEvent::fromJson(Json{{"id", id.toStdString()},
                                        {"calendarId", "mirvo:LOCAL"},
                                        {"title", ("Event " + id).toStdString()},
                                        {"start", date + "T01:00:00.000Z"},
                                        {"end", date + "T02:00:00.000Z"},
                                        {"allDay", false},
                                        {"completed", completed}});
}

// The month agenda's events as a table the test fills; it counts its lookups
// and remembers whether completed events were asked for.
struct AgendaEvents {
    // A day without an entry reads as an empty list, so a test fills in only the days it cares
    // about.
    std::map<CivilDate, QList<CalendarEvent>> table;
    int lookups = 0;
    // Counted per day, because the list looks up other days too while it lays itself out; a cache
    // check must not be upset by those.
    std::map<CivilDate, int> lookupsOf;
    // Empty both before the first lookup and when a lookup passes no preference; a value of false
    // is something else.
    std::optional<bool> lastShowCompleted;

    // The returned builders keep a pointer to this object, so it has to outlive every use of them
    // and must not be moved.
    CalendarScreenBuilders builders()
    {
        CalendarScreenBuilders b;
        b.monthEventsOn = [this](QWidget *, const CivilDate &day, std::optional<bool> showCompleted) {
            ++lookups;
            ++lookupsOf[day];
            lastShowCompleted = showCompleted;
            return table.count(day) ? table.at(day) : QList<CalendarEvent>();
        };
        return b;
    }
};

class CalendarAgendaTest : public testing_support::CalendarShellFixture {
public:
    // From here on frames run only when a test asks for one, so the state between a change and its
    // frame can be checked.
    void SetUp() override
    {
        CalendarShellFixture::SetUp();
        ui::FrameScheduler::instance().setHeld(true);
    }
    // The window goes first, taking the page and the agenda with it while the controller, the
    // event table and the base fixture still stand. Settling then lets work that was already
    // posted finish before the base is torn down.
    void TearDown() override
    {
        window.reset();
        settle();
        CalendarShellFixture::TearDown();
        ui::FrameScheduler::instance().setHeld(false);
    }

    // Opens a page filled by the agenda alone, without margins, and runs the first frame, so on
    // return the agenda has been laid out.
    void show()
    {
        open([this](QWidget *page) {
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            agenda = new CalendarAgenda({&controller, nullptr, [this] { ++monthsShown; }}, page, clock);
            column->addWidget(agenda);
        });
        frame();
    }
    // Settling first delivers the pending work that may ask for a frame; settling again delivers
    // what the frame itself posted. With only one of the two, a check could read a half-applied
    // state.
    void frame()
    {
        settle();
        ui::FrameScheduler::instance().runFrame();
        settle();
    }
    // Waits for the write to finish before running the frame, so the frame already sees the new
    // settings.
    void settings(const Json &patch)
    {
        testing_support::await(repository->updateSettings(patch));
        frame();
    }
    // Reads through the agenda and not from the table, so the call can fill the agenda's day
    // cache. The cache test uses it for that effect and ignores the result.
    QStringList idsOn(const CivilDate &day)
    {
        QStringList ids;
        for (const CalendarEvent &e : agenda->eventsOn(day))
            ids.append(e.id());
        return ids;
    }

    MonthCalendarController controller{CivilDate{2026, 3, 14}};
    AgendaEvents events;
    // Declared after the table its builder points to, and so destroyed before it.
    CalendarScreenBuilders::Installed installed{events.builders()};
    QPointer<CalendarAgenda> agenda;
    int monthsShown = 0;
};

// The day the controller starts on, so it is the selected day and the list's first anchor.
constexpr CivilDate kMarch14{2026, 3, 14};

// The table returns both events whatever it is asked for, so any event missing from the result was
// dropped by the agenda's own filter.
TEST_F(CalendarAgendaTest, TheToDoFilterKeepsAllOpenOrCompletedEvents)
{
    events.table[kMarch14] = {agendaEvent("open", kMarch14), agendaEvent("done", kMarch14, true)};
    show();
    EXPECT_EQ(agenda->dateLabel()->text(), QStringLiteral("Sat, Mar 14, 2026"));
    // Without to-dos: no filter, the settings decide on completed events.
    EXPECT_FALSE(agenda->todoFilter());
    EXPECT_EQ(idsOn(kMarch14), (QStringList{"open", "done"}));
    // Checks that no preference was passed at all; an optional holding false would fail here.
    EXPECT_FALSE(events.lastShowCompleted);

    struct Case {
        int mode;
        QStringList shown;
    };
    // Mode 0 keeps both events, mode 1 only the open one and mode 2 only the completed one. The
    // order matters for the click below, which starts from mode 2 and so has to change both the
    // preference and the list.
    for (const Case &c : {Case{0, {"open", "done"}}, Case{1, {"open"}}, Case{2, {"done"}}}) {
        settings(Json{{"useEventsAsTodos", true}, {"japan", {{"todoFilterMode", c.mode}}}});
        ASSERT_TRUE(agenda->todoFilter());
        EXPECT_EQ(agenda->todoFilter()->selected(), QString::number(c.mode));
        EXPECT_EQ(idsOn(kMarch14), c.shown) << c.mode;
        // Completed events are asked for in each mode, even in mode 1 which then drops them; the
        // source is not where the to-do filter works.
        EXPECT_EQ(events.lastShowCompleted, true);
    }
    // Choosing a segment writes the preference.
    click(agenda->todoFilter()->segment(QStringLiteral("1")));
    settle();
    EXPECT_EQ(repository->workspace().settings().japan().value<qint64>(QStringLiteral("todoFilterMode")), 1);
    EXPECT_EQ(idsOn(kMarch14), (QStringList{"open"}));
}

// Covers three things in turn: a second read costs no lookup, a change of the source empties the
// caches, and a full cache gives up its oldest day.
TEST_F(CalendarAgendaTest, DaysAreCachedUntilTheSourceChangesAndOnly128AreKept)
{
    const CalendarEvent a = agendaEvent("a", kMarch14);
    events.table[kMarch14] = {a};
    show();
    QWidget *parent = agenda;
    EXPECT_EQ(idsOn(kMarch14), QStringList{"a"});
    // Taken after the first read, since showing the page may already have looked this day up. Only
    // the difference made by the second read counts.
    const int before = events.lookupsOf[kMarch14];
    EXPECT_EQ(idsOn(kMarch14), QStringList{"a"});
    EXPECT_EQ(events.lookupsOf[kMarch14], before);
    // The widget is deleted at once, yet the next line still finds the card cached: the cache
    // entry does not depend on the life of the widget handed out.
    delete agenda->eventCard(a, kMarch14, DayEventPresentation::strip, parent);
    EXPECT_TRUE(agenda->hasCachedCard(kMarch14, a, DayEventPresentation::strip));

    // Each part of the data source's fingerprint empties both caches.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"an event saved", [this] { testing_support::await(repository->saveEvent(agendaEvent("new", kMarch14))); }},
        {"the zone", [this] { testing_support::await(repository->updateSettings(Json{{"timezone", "Europe/Paris"}})); }},
        {"show completed", [this] { testing_support::await(repository->updateSettings(Json{{"showCompleted", false}})); }},
        {"a session", [this] { account.signIn(QStringLiteral("5")); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        // Puts the card back, as the previous change emptied the cache; without this the check
        // after the change would pass for nothing.
        delete agenda->eventCard(a, kMarch14, DayEventPresentation::strip, parent);
        const int lookups = events.lookupsOf[kMarch14];
        change();
        frame();
        EXPECT_FALSE(agenda->hasCachedCard(kMarch14, a, DayEventPresentation::strip));
        // Forces a read in case the frame did not look the day up itself. Either way the count has
        // to exceed the one taken before the change, and the events returned do not matter.
        idsOn(kMarch14);
        EXPECT_GT(events.lookupsOf[kMarch14], lookups);
    }

    // The oldest day goes first, with its cards; a later day and its cards stay.
    const CivilDate far{2030, 1, 1};
    idsOn(far);
    // The place of the far day in the cache, counted from the oldest. If 10 days are cached now,
    // nine of them are older than it.
    const int position = agenda->cachedDayCount();
    delete agenda->eventCard(a, far, DayEventPresentation::list, parent);
    idsOn(far.addDays(1));
    delete agenda->eventCard(a, far.addDays(1), DayEventPresentation::list, parent);
    // The far day and the one after it have been read, so the filler days start two days on and
    // none is read twice.
    int next = 2;
    while (agenda->cachedDayCount() < CalendarAgenda::cachedDays)
        idsOn(far.addDays(next++));
    // With the cache full, each new day pushes out one old day. With a position of 10 this loop
    // reads nine days and drops the nine older ones, leaving the far day as the oldest but still
    // present; the single read after it must drop exactly that day.
    for (int i = 1; i < position; ++i)
        idsOn(far.addDays(next++));
    EXPECT_TRUE(agenda->hasCachedDay(far));
    idsOn(far.addDays(next++));
    EXPECT_EQ(agenda->cachedDayCount(), CalendarAgenda::cachedDays);
    EXPECT_FALSE(agenda->hasCachedDay(far));
    EXPECT_FALSE(agenda->hasCachedCard(far, a, DayEventPresentation::list));
    EXPECT_TRUE(agenda->hasCachedDay(far.addDays(1)));
    EXPECT_TRUE(agenda->hasCachedCard(far.addDays(1), a, DayEventPresentation::list));
}

// Each case puts the same agenda to rest and wakes it again, so a case that failed to wake would
// also spoil the next one.
TEST_F(CalendarAgendaTest, ItRestsAndStopsItsClockWhileHiddenPausedOrCovered)
{
    show();
    EXPECT_TRUE(agenda->isActive());
    EXPECT_TRUE(agenda->clockRunning());

    struct Case {
        const char *name;
        std::function<void()> rest;
        std::function<void()> wake;
    };
    const std::vector<Case> cases = {
        {"app inactive", [] { ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::inactive); },
         [] { ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed); }},
        {"tickers off", [this] { ui::setTickersEnabled(home, false); }, [this] { ui::setTickersEnabled(home, true); }},
        {"a page over it", [this] { nav->pushRoute(ui::pageRoute(QStringLiteral("/over"), [](QWidget *p) { return new QWidget(p); })); },
         [this] { nav->pop(); }},
    };
    events.table[kMarch14] = {agendaEvent("a", kMarch14)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.rest();
        frame();
        EXPECT_FALSE(agenda->isActive());
        EXPECT_FALSE(agenda->clockRunning());
        // Resting, it computes nothing new.
        const int lookups = events.lookups;
        // This day was not read while the agenda was active, so it cannot come from the cache. The
        // table has nothing for it either, so the empty result alone proves little; the unchanged
        // lookup count is what shows that the source was not asked.
        EXPECT_TRUE(agenda->eventsOn(CivilDate{2027, 1, 1}).isEmpty());
        EXPECT_EQ(events.lookups, lookups);
        c.wake();
        advance(400);
        frame();
        EXPECT_TRUE(agenda->isActive());
        EXPECT_TRUE(agenda->clockRunning());
    }
    // The minute clock draws again and goes on.
    advance(CalendarAgenda::clockMs);
    EXPECT_TRUE(agenda->clockRunning());
}

TEST_F(CalendarAgendaTest, TheReturnButtonShowsWhileTheSelectedDayIsOffScreenAndRecentres)
{
    show();
    ASSERT_TRUE(agenda->list());
    EXPECT_FALSE(agenda->returnButton()->isVisible());
    const int generation = agenda->listGeneration();
    // Turns null when the list is destroyed, which later proves that the return button builds a
    // new list instead of scrolling the old one.
    QPointer<DayContinuousList> firstList = agenda->list();

    struct Case {
        DayDateRange range;
        bool shown;
        bool top;
    };
    // The selected day is 14 March. A range of 20 to 25 lies after it, so the button sits at the
    // top; 1 to 5 lies before it, so it sits at the bottom; 10 to 20 contains it and hides the
    // button.
    for (const Case &c : {Case{{{2026, 3, 20}, {2026, 3, 25}}, true, true}, Case{{{2026, 3, 1}, {2026, 3, 5}}, true, false},
                          Case{{{2026, 3, 10}, {2026, 3, 20}}, false, false}}) {
        // Reports the range through the list's own callback, so no real scrolling is needed to
        // reach each case.
        agenda->list()->config().onVisibleRangeChanged(c.range);
        frame();
        EXPECT_EQ(agenda->returnButton()->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(agenda->returnButton()->text(), QStringLiteral("Mar 14"));
            // The lower edge is worked out below as y plus height, because QRect::bottom() is one
            // pixel less than that.
            const QRect list = agenda->list()->geometry();
            if (c.top)
                EXPECT_EQ(agenda->returnButton()->y(), list.top() + 12);
            else
                EXPECT_EQ(agenda->returnButton()->y() + agenda->returnButton()->height(), list.y() + list.height() - 12);
        }
    }
    // The last case left the button hidden, so the selected day has to go off screen again before
    // there is something to click.
    agenda->list()->config().onVisibleRangeChanged({{2026, 4, 1}, {2026, 4, 9}});
    frame();
    click(agenda->returnButton());
    frame();
    EXPECT_EQ(agenda->listGeneration(), generation + 1);
    EXPECT_FALSE(firstList);
    EXPECT_EQ(agenda->list()->anchor(), kMarch14);
    EXPECT_FALSE(agenda->returnButton()->isVisible());

    // A forced jump that recentres starts the list again; a plain selection does not.
    controller.selectDate(CivilDate{2026, 3, 18});
    frame();
    EXPECT_EQ(agenda->listGeneration(), generation + 1);
    controller.jumpToDate(CivilDate{2026, 5, 2}, {.force = true, .recenter = true});
    frame();
    EXPECT_EQ(agenda->listGeneration(), generation + 2);
    EXPECT_EQ(agenda->list()->anchor(), (CivilDate{2026, 5, 2}));
}

// The card's callbacks are called directly, without mouse input, to follow the drag state in the
// controller and in the agenda.
TEST_F(CalendarAgendaTest, ADragFromACardKeepsItsDayAndEndsWhenTheAccountChanges)
{
    events.table[kMarch14] = {agendaEvent("a", kMarch14)};
    show();
    auto *card = static_cast<DayEventCard *>(agenda->eventCard(events.table[kMarch14].front(), kMarch14,
                                                               DayEventPresentation::list, agenda));
    // The name joins the day the card is shown on with the event's id and a closing bar. The 840
    // render test finds its card by the same name.
    EXPECT_EQ(card->objectName(), QStringLiteral("adaptive-agenda-event-2026-03-14-a|"));
    EXPECT_EQ(card->config().fixedHeight, CalendarAgenda::cardHeight);
    // The same id but two days later, so the origin checked further down can only come from the
    // event's start and not from the card's day.
    const CalendarEvent dragged = agendaEvent("a", CivilDate{2026, 3, 16});
    card->config().onDragStarted();
    ASSERT_TRUE(controller.dragHolder().value());
    EXPECT_EQ(agenda->dragOrigin(), kMarch14);
    EXPECT_EQ(agenda->dragIdentity(), QStringLiteral("guest"));
    card->config().onDragUpdate(QPointF(40, 80));
    EXPECT_EQ(controller.dragHolder().value()->offset, QPointF(40, 80));

    // Another account takes over during the drag: it ends.
    account.signIn(QStringLiteral("7"));
    settle();
    // Only settling happened since the sign-in, no frame: the end of the drag does not wait for
    // one.
    EXPECT_FALSE(controller.dragHolder().value());
    EXPECT_FALSE(agenda->dragOrigin());
    EXPECT_FALSE(agenda->dragIdentity());

    // A drag begun elsewhere starts from the event's own day.
    controller.startEventDrag(dragged);
    // Nothing settles in between, so the origin has to follow the controller at once.
    EXPECT_EQ(agenda->dragOrigin(), (CivilDate{2026, 3, 16}));
    ASSERT_TRUE(agenda->dragIdentity());
    controller.endEventDrag();
    EXPECT_FALSE(agenda->dragOrigin());
    delete card;
}

// Opens its own page instead of calling show, as the agenda is created here by the workspace.
TEST_F(CalendarAgendaTest, RendersBesideTheCalendarAt840)
{
    events.table[kMarch14] = {agendaEvent("a", kMarch14), agendaEvent("b", kMarch14, true)};
    events.table[kMarch14.addDays(1)] = {agendaEvent("c", kMarch14.addDays(1))};
    QPointer<AdaptiveCalendarWorkspace> workspace;
    open([&](QWidget *page) {
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        auto *calendar = new QLabel(QStringLiteral("calendar"));
        calendar->setAlignment(Qt::AlignCenter);
        workspace = new AdaptiveCalendarWorkspace(calendar, {&controller, nullptr, true, {}}, page);
        column->addWidget(workspace);
    }, QSize(840, 640));
    frame();
    advance(400);
    frame();
    ASSERT_TRUE(workspace->agenda());
    // Two panes of 410 take 820 of the 840 pixels, which leaves 20 that belong to neither.
    EXPECT_EQ(workspace->calendarPane()->width(), 410);
    EXPECT_EQ(workspace->agendaPane()->width(), 410);
    EXPECT_EQ(workspace->agenda()->width(), 410);
    EXPECT_TRUE(window->findChild<DayEventCard *>(QStringLiteral("adaptive-agenda-event-2026-03-14-a|")));
    saveRender(QStringLiteral("adaptive_workspace_agenda_840"));
}

} // namespace

namespace {

// The event keys of the menu rows on top of the navigator.
void pickAgendaDropRow(ui::Navigator *nav, const QString &key)
{
    // Returns right after the click, since the click may close the menu and take the rows being
    // walked with it.
    for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>()) {
        if (row->entry().key == key) {
            row->click();
            return;
        }
    }
    ADD_FAILURE() << "no row " << key.toStdString();
}

TEST_F(CalendarAgendaTest, ADropEndsTheDragAndMovesTheEventThroughTheActionHub)
{
    // Three days from the 13th, dragged by its card on the 14th onto the 16th. On a
    // touch host the move starts the event on the day it was dropped on.
    const CalendarEvent trip = CalendarEvent::fromJson(Json{{"id", "trip"},
                                                            {"calendarId", "mirvo:LOCAL"},
                                                            {"title", "Trip"},
                                                            {"start", "2026-03-13"},
                                                            {"end", "2026-03-16"},
                                                            {"allDay", true}});
    // Saved first and then read back, so the event that is dragged is the one the repository knows
    // and the move has something to change.
    testing_support::await(repository->saveEvent(trip));
    const CalendarEvent stored = repository->workspace().events()[0];
    events.table[kMarch14] = {stored};
    show();
    auto *card = static_cast<DayEventCard *>(agenda->eventCard(stored, kMarch14, DayEventPresentation::list, agenda));
    card->config().onDragStarted();
    agenda->list()->config().onDropEvent(stored, CivilDate{2026, 3, 16});
    // The drag is over before the question is asked.
    EXPECT_FALSE(controller.dragHolder().value());
    EXPECT_FALSE(agenda->dragOrigin());
    advance(400);
    // The page and the menu over it; the menu has to be on top, because the row is looked for in
    // the current route.
    ASSERT_EQ(nav->routes().size(), 2);
    pickAgendaDropRow(nav, QStringLiteral("day-drop-move"));
    advance(400);
    frame();
    const CalendarEvent moved = repository->workspace().events()[0];
    // The end of an all-day event is exclusive, so 13 to 16 covers three days. Starting on the
    // 16th, it ends on the 19th. Moving it by the distance of the drag, from the 14th to the 16th,
    // would have given 15 to 18 instead.
    EXPECT_EQ(moved.start(), QStringLiteral("2026-03-16"));
    EXPECT_EQ(moved.end(), QStringLiteral("2026-03-19"));
    delete card;
}

} // namespace
