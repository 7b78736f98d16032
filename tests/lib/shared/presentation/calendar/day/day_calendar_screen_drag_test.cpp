/*
 * Drags event cards around the day screen with real window mouse events on a fake clock, then
 * checks the selected day, the question sheet and the stored event. A test stores events first,
 * opens a screen with openDay, finds a card, lifts it with pickUp, moves it with glide and
 * releases it. The screen and the test share one controller, so a drag can also start from the
 * controller or from a foreign source widget. Events live in the repository and outlast a reopened
 * screen, so a move made in one loop pass is still there in the next.
 */
#include "day_picker_fixture.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/navigator.h"
#include "shared/app/page_view.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/day/day_screen_rules.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/calendar_dates.h"
#include "support/calendar_drag_support.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using day_picker_testing::DayPickerFixture;

// The day screen as the home page of a root navigator (so the hub's sheets and
// confirmations open above it), sharing one controller with the test, which
// drags with the window's own mouse events on the fake clock.
class DayScreenDragTest : public DayPickerFixture {
public:
    // The screen was handed a raw pointer to the controller, so the controller goes last, after
    // the fixture's own teardown.
    void TearDown() override
    {
        DayPickerFixture::TearDown();
        controller.reset();
    }

    // Can be called again within a test: each call starts over on 10 March 2026 with a new window
    // and controller, while the stored events stay as they are. Cards and pages from an earlier
    // call must not be used afterwards.
    DayCalendarScreen *openDay(bool desktop, const char *modeName, QSize size = {420, 760})
    {
        // The old window goes before the controller is replaced below, because its screen still
        // points to the old one.
        window.reset();
        settle();
        settings(Json{{"japan", Json{{"dayDisplayMode", modeName}}}});
        controller = std::make_unique<MonthCalendarController>(CivilDate{2026, 3, 10});
        buildWindow(size, {.desktop = desktop});
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        DayCalendarScreenInputs in;
        in.controller = controller.get();
        in.onShowMonth = [] {};
        in.decorations = store.get();
        // The route's builder is what sets `day`, so `day` is returned only after the window is
        // shown and the clock has moved on.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this, in](QWidget *parent) {
            day = new DayCalendarScreen(in, parent, clock);
            return day;
        }));
        showWindow();
        advance(400);
        return day;
    }

    // The id doubles as the title. Start and end are UTC instants, so 00:00Z is 09:00 in Tokyo.
    static CalendarEvent timed(const char *id, const char *start, const char *end)
    {
        return CalendarEvent::fromJson(Json{{"id", id},       {"calendarId", "mirvo:LOCAL"}, {"title", id},
                                            {"start", start}, {"end", end},                  {"allDay", false},
                                            {"notes", ""},    {"location", ""},              {"completed", false},
                                            {"reminders", Json::array()}});
    }
    // Reads the repository and not the card, so it tells what was really saved. An unknown id
    // marks the test as failed but does not stop it; the caller gets a placeholder with empty
    // times.
    CalendarEvent stored(const char *id) const
    {
        for (const CalendarEvent &e : repository->workspace().events())
            if (e.id() == QLatin1String(id))
                return e;
        ADD_FAILURE() << "no event " << id;
        return timed(id, "", "");
    }
    // Turns the stored UTC start into Tokyo wall time with padded hours and minutes:
    // 2026-03-10T20:00:00Z becomes "2026-03-11 05:00", already the next day.
    QString startInTokyo(const char *id) const
    {
        const ZonedDateTime at = CalendarDates::inZone(stored(id).start(), QStringLiteral("Asia/Tokyo"));
        return QStringLiteral("%1 %2:%3")
            .arg(at.date().toString())
            .arg(at.hour(), 2, 10, QLatin1Char('0'))
            .arg(at.minute(), 2, 10, QLatin1Char('0'));
    }

    // The visible card of an event, scrolled into view.
    DayEventCard *card(const char *id)
    {
        // More than one card may carry the same id, so hidden ones are passed over. A card that is
        // merely scrolled out of sight still counts as visible here.
        for (DayEventCard *c : day->findChildren<DayEventCard *>())
            if (c->config().event.id() == QLatin1String(id) && c->isVisibleTo(window.get())) {
                // Only the nearest enclosing scroll area is moved. The settle below comes before
                // the return, so that positions taken from the card match the scrolled layout.
                for (QWidget *w = c->parentWidget(); w; w = w->parentWidget())
                    if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
                        scroll->ensureWidgetVisible(c, 0, 0);
                        break;
                    }
                settle();
                return c;
            }
        return nullptr;
    }
    QPoint centreOf(QWidget *w) const { return at(w, QPointF(w->width() / 2.0, w->height() / 2.0)); }
    QWidget *named(const char *name) const { return day->findChild<QWidget *>(QString::fromLatin1(name)); }

    // Presses the card and lifts it: the mouse drags on the desktop at once, a
    // touch host after the hold. Ends 30 to the right of the press.
    QPoint pickUp(DayEventCard *c, bool desktop)
    {
        // The returned point is where the mouse now is; pass it on to glide as its start, or the
        // pointer would jump. Three moves of 10 px, 16 ms apart, are sent rather than a single
        // leap.
        const QPoint from = centreOf(c);
        press(from);
        if (!desktop)
            advance(ui::kLongPressTimeoutMs + 50);
        for (int dx = 10; dx <= 30; dx += 10) {
            clock.advance(16);
            moveTo(from + QPoint(dx, 0));
            settle();
        }
        return from + QPoint(30, 0);
    }
    // Six equal moves, 96 ms in all, which is well short of the second between two day turns. The
    // last one lands exactly on `to`; a 120 px way goes 20, 40, 60 and so on.
    void glide(QPoint from, QPoint to)
    {
        for (int i = 1; i <= 6; ++i) {
            clock.advance(16);
            moveTo(from + (to - from) * i / 6);
            settle();
        }
    }

    // The hub's sheet for a drop: open or not.
    bool dropSheetShown() const { return testing_support::dropSheetShown(); }
    // A missing row ends only this helper, not the test that called it, so the expectations after
    // it still run.
    void choose(const char *key)
    {
        ASSERT_TRUE(testing_support::clickMenuRow(key)) << "no row " << key;
        advance(400);
    }

    // The test owns the controller. The window owns the navigator, so `nav` is valid only until
    // the next openDay; `day` turns null by itself when its screen is destroyed.
    std::unique_ptr<MonthCalendarController> controller;
    ui::Navigator *nav = nullptr;
    QPointer<DayCalendarScreen> day;
};

const char *const kNine = "2026-03-10T00:00:00Z"; // 09:00 in Tokyo
// 10:00 in Tokyo, so an event from kNine to kTen lasts one hour.
const char *const kTen = "2026-03-10T01:00:00Z";

// pickUp has already moved the card 30 px sideways, so a case with 0 down shows that this shift
// alone does not count as a new time on a touch host. No answer is chosen in the sheet, which is
// why the event stays at 09:00 in every case.
TEST_F(DayScreenDragTest, PuttingATimedCardBackOnItsMinuteIsNothingOffTheDesktopAndAQuestionOnIt)
{
    addEvents({timed("plan", kNine, kTen)});
    struct Case {
        bool desktop;
        int down; // how far the card goes down the timeline
        bool asked;
    } cases[] = {{false, 0, false}, {true, 0, true}, {false, 120, true}};
    for (const Case &c : cases) {
        openDay(c.desktop, "timelineBlocks");
        DayEventCard *block = card("plan");
        ASSERT_NE(block, nullptr) << c.desktop;
        const QPoint held = pickUp(block, c.desktop);
        ASSERT_TRUE(day->draggedEvent().has_value()) << c.desktop;
        glide(held, held + QPoint(0, c.down));
        release(held + QPoint(0, c.down));
        advance(400);
        EXPECT_EQ(dropSheetShown(), c.asked) << c.desktop << " " << c.down;
        EXPECT_FALSE(day->draggedEvent().has_value());
        EXPECT_EQ(startInTokyo("plan"), QStringLiteral("2026-03-10 09:00"));
    }
}

TEST_F(DayScreenDragTest, HoldingACardOnADayEdgeTurnsADayAtOnceThenEverySecondAndDropsUnderTheCardTop)
{
    addEvents({timed("plan", kNine, kTen)});
    openDay(false, "timelineBlocks");
    EXPECT_FALSE(named("day-drag-next")->isVisible());
    DayEventCard *block = card("plan");
    ASSERT_NE(block, nullptr);
    // Taken before the drag, while the card is still on the page being shown.
    const double blockHeight = block->height();
    QPoint pointer = pickUp(block, false);
    QWidget *next = named("day-drag-next");
    ASSERT_TRUE(next->isVisible());
    // The first turn, from the 10th to the 11th, comes during the glide itself. Each further
    // second on the edge then adds one day: the 12th, then the 13th.
    const QPoint edge = centreOf(next);
    glide(pointer, edge);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 11}));
    advance(1000);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 12}));
    advance(1000);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 13}));

    // Off the edge the days stand still; back on it they move again at once.
    const QPoint inside = edge - QPoint(150, 0);
    // 2500 ms would be enough for two more turns if the repeat were still running.
    glide(edge, inside);
    advance(2500);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 13}));
    EXPECT_FALSE(day->edgeSwitchDirection().has_value());
    glide(inside, edge);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 14}));

    // Released on the edge: the day then selected, at the minute under the
    // card's top (the card is held by its middle), not the pointer's.
    auto *timeline = qobject_cast<DayTimeline *>(day->pageView()->pageWidget(day_pages::indexOf({2026, 3, 14})));
    // The page of the 14th is the one under the pointer now, so its minutes are the ones that
    // count.
    ASSERT_NE(timeline, nullptr);
    // Held by its middle, the card has its top half its height above the pointer.
    const int underTop = timeline->minuteAt(QPointF(edge) - QPointF(0, blockHeight / 2));
    // If both points gave the same minute, the check of the stored start could not tell the card's
    // top from the pointer.
    ASSERT_NE(underTop, timeline->minuteAt(QPointF(edge)));
    // Released without letting the clock run on, so the next turn, due a second after the last,
    // cannot change the day first.
    release(edge);
    advance(400);
    ASSERT_TRUE(dropSheetShown());
    choose("day-drop-move");
    EXPECT_EQ(startInTokyo("plan"),
              QStringLiteral("2026-03-14 %1:%2").arg(underTop / 60, 2, 10, QLatin1Char('0')).arg(underTop % 60, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 14}));
}

// From Tuesday the 10th to Thursday the 12th is two whole days; a picker cell has no time of its
// own, so 09:00 is kept.
TEST_F(DayScreenDragTest, ACardReleasedOnAnotherDayOfThePickerMovesThereWholeDays)
{
    addEvents({timed("plan", kNine, kTen)});
    openDay(false, "allEventsList");
    DayEventCard *row = card("plan");
    ASSERT_NE(row, nullptr);
    const QPoint held = pickUp(row, false);
    ASSERT_NE(day->datePicker()->monthPanel(), nullptr);
    const QPoint thursday = centreOf(day->datePicker()->monthPanel()->cellOf({2026, 3, 12}));
    glide(held, thursday);
    release(thursday);
    advance(400);
    ASSERT_TRUE(dropSheetShown());
    choose("day-drop-move");
    EXPECT_EQ(startInTokyo("plan"), QStringLiteral("2026-03-12 09:00"));
}

TEST_F(DayScreenDragTest, OnlyThePagedModesHaveDayEdgesAndADeletableEventHasTheDeleteTarget)
{
    addEvents({timed("plan", kNine, kTen)});
    for (DayDisplayMode m : kDayDisplayModes) {
        // The name's bytes are a temporary that lives until the end of this statement, which is
        // long enough for openDay to read them.
        openDay(true, dayDisplayModeName(m).toUtf8().constData(), {900, 700});
        // Started through the shared controller with no mouse involved: the screen must show its
        // targets from the controller's state alone.
        controller->startEventDrag(stored("plan"), CivilDate{2026, 3, 10});
        settle();
        ASSERT_TRUE(day->draggedEvent().has_value());
        EXPECT_EQ(named("day-drag-previous")->isVisible(), isPagedDayDisplayMode(m)) << dayDisplayModeName(m).toStdString();
        EXPECT_EQ(named("day-drag-next")->isVisible(), isPagedDayDisplayMode(m)) << dayDisplayModeName(m).toStdString();
        EXPECT_TRUE(named("day-drag-delete")->isVisible());
        controller->endEventDrag();
        settle();
        EXPECT_FALSE(day->draggedEvent().has_value());
        EXPECT_FALSE(named("day-drag-delete")->isVisible());
        EXPECT_FALSE(named("day-drag-next")->isVisible());
    }
}

// The deletion is only asked for, never confirmed, so the event is still there for the second
// pass. Two routes means the home page plus one confirmation.
TEST_F(DayScreenDragTest, ReleasingOnTheDeleteTargetAsksTheHubOnceAndNothingElseActs)
{
    addEvents({timed("plan", kNine, kTen)});
    for (bool desktop : {false, true}) {
        openDay(desktop, "allEventsList", {420, 760});
        DayEventCard *row = card("plan");
        ASSERT_NE(row, nullptr);
        const QPoint held = pickUp(row, desktop);
        QWidget *bin = named("day-drag-delete");
        ASSERT_TRUE(bin->isVisible()) << desktop;
        glide(held, centreOf(bin));
        release(centreOf(bin));
        advance(400);
        // One confirmation of the deletion above the screen, and no drop sheet.
        EXPECT_EQ(nav->routes().size(), 2) << desktop;
        EXPECT_FALSE(dropSheetShown()) << desktop;
        EXPECT_TRUE(day->dropHandled());
        EXPECT_FALSE(day->draggedEvent().has_value());
        EXPECT_FALSE(controller->dragHolder().value().has_value());
    }
}

// The drop moves the event by the days between the drag's origin and the 10th. Origin the 9th
// gives one day forward, so the 11th becomes the 12th; with no origin the event's own day, the
// 11th, is used, giving one day back to the 10th. A foreign identity gets no question and no move.
TEST_F(DayScreenDragTest, ADragSharedByAnotherViewBringsItsOriginAndIdentityAndNoGrabOffset)
{
    // 05:00 on the 11th in Tokyo.
    addEvents({timed("plan", "2026-03-10T20:00:00Z", "2026-03-10T21:00:00Z"), timed("own", kNine, kTen)});
    struct Case {
        std::optional<CivilDate> origin;
        std::optional<QString> identity;
        CivilDate expectedOrigin;
        bool asked;
        const char *movedTo; // the start after "move" onto the 10th
    } cases[] = {
        {CivilDate{2026, 3, 9}, std::nullopt, {2026, 3, 9}, true, "2026-03-12 05:00"},
        {std::nullopt, std::nullopt, {2026, 3, 11}, true, "2026-03-10 05:00"},
        {CivilDate{2026, 3, 9}, QStringLiteral("someone-else"), {2026, 3, 9}, false, "2026-03-11 05:00"},
    };
    for (const Case &c : cases) {
        // An earlier case may have moved the event, so its times are put back to 05:00 on the 11th
        // before each case.
        testing_support::await(repository->commit([](const Workspace &w) {
            std::vector<CalendarEvent> all(w.events().begin(), w.events().end());
            for (CalendarEvent &e : all)
                if (e.id() == QLatin1String("plan"))
                    e = e.copyWith({.start = QStringLiteral("2026-03-10T20:00:00Z"), .end = QStringLiteral("2026-03-10T21:00:00Z")});
            return w.copyWith({.events = all});
        }));
        openDay(true, "allEventsList", {900, 700});
        // A drag of the screen's own card leaves a grab offset behind.
        DayEventCard *own = card("own");
        ASSERT_NE(own, nullptr);
        const QPoint held = pickUp(own, true);
        // Without a real offset here, finding none during the shared drag further down would prove
        // nothing.
        ASSERT_NE(day->grabOffset(), QPointF());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        release(held);
        advance(400);

        auto *source = new testing_support::SharedCalendarDragSource(window.get(), controller.get(), stored("plan"),
                                                                     c.origin, c.identity);
        const QPoint from = centreOf(source);
        press(from);
        glide(from, from + QPoint(0, 30));
        ASSERT_TRUE(day->draggedEvent().has_value());
        EXPECT_EQ(day->draggedEvent()->id(), QStringLiteral("plan"));
        EXPECT_EQ(day->dragOrigin(), c.expectedOrigin);
        // A source that names no identity is taken to belong to the screen's own event service.
        EXPECT_EQ(day->dragIdentity(), c.identity.value_or(MirvoContext::mirvoEvents(day)->identity()));
        EXPECT_EQ(day->grabOffset(), QPointF());
        const QPoint over = centreOf(day->body());
        glide(from + QPoint(0, 30), over);
        release(over);
        advance(400);
        ASSERT_EQ(dropSheetShown(), c.asked) << c.movedTo;
        if (c.asked)
            choose("day-drop-move");
        EXPECT_EQ(startInTokyo("plan"), QString::fromLatin1(c.movedTo));
        EXPECT_FALSE(day->draggedEvent().has_value());
    }
}

// Both events start on the 8th in Tokyo and are dropped on the 10th. The all-day one shifts by two
// days and keeps a plain date as its start; the timed one takes its minute from the pointer
// itself, since a shared drag has no grab offset.
TEST_F(DayScreenDragTest, OnTheTimelineBodyASharedAllDayEventMovesWholeDaysAndATimedOneTakesTheMinuteUnderIt)
{
    addEvents({allDayEvent("trip", "2026-03-08", "2026-03-09"),
               timed("call", "2026-03-08T00:00:00Z", "2026-03-08T01:00:00Z")});
    for (const char *id : {"trip", "call"}) {
        openDay(true, "timelineBlocks", {900, 700});
        auto *timeline = qobject_cast<DayTimeline *>(day->pageView()->pageWidget(day_pages::indexOf({2026, 3, 10})));
        ASSERT_NE(timeline, nullptr);
        auto *source = new testing_support::SharedCalendarDragSource(window.get(), controller.get(), stored(id),
                                                                     CivilDate{2026, 3, 8}, std::nullopt);
        const QPoint from = centreOf(source);
        const QPoint over = centreOf(timeline->content()->parentWidget());
        press(from);
        glide(from, over);
        release(over);
        advance(400);
        ASSERT_TRUE(dropSheetShown()) << id;
        // Read before the move is chosen, so it describes the timeline as it stood at the drop.
        const int minute = timeline->minuteAt(QPointF(over));
        choose("day-drop-move");
        if (stored(id).allDay()) {
            EXPECT_EQ(stored(id).start(), QStringLiteral("2026-03-10"));
        } else {
            EXPECT_EQ(startInTokyo(id), QStringLiteral("2026-03-10 %1:%2")
                                            .arg(minute / 60, 2, 10, QLatin1Char('0'))
                                            .arg(minute % 60, 2, 10, QLatin1Char('0')));
        }
    }
}

TEST_F(DayScreenDragTest, EscapeEndsADesktopDragWithoutADrop)
{
    addEvents({timed("plan", kNine, kTen)});
    openDay(true, "allEventsList", {900, 700});
    DayEventCard *row = card("plan");
    ASSERT_NE(row, nullptr);
    QPoint held = pickUp(row, true);
    ASSERT_TRUE(controller->dragHolder().value().has_value());
    // The pointer is followed wherever it goes.
    const QPoint onward = held + QPoint(0, 40);
    glide(held, onward);
    ASSERT_TRUE(day->dragPosition().has_value());
    EXPECT_EQ(day->dragPosition()->toPoint(), onward);

    // The mouse button stays down: Escape has to end the drag by itself, in the screen and in the
    // shared controller alike.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(day->draggedEvent().has_value());
    EXPECT_FALSE(controller->dragHolder().value().has_value());
    EXPECT_FALSE(named("day-drag-next")->isVisible());
    // The rest of that press moves nothing and drops nowhere.
    const QPoint edge = at(day->body(), QPointF(day->body()->width() - 12, day->body()->height() / 2.0));
    glide(onward, edge);
    // Longer than the second between two turns, so a drag that was still alive would have changed
    // the day.
    advance(1500);
    release(edge);
    advance(400);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 10}));
    EXPECT_FALSE(dropSheetShown());
    EXPECT_EQ(nav->routes().size(), 1);
    EXPECT_EQ(startInTokyo("plan"), QStringLiteral("2026-03-10 09:00"));
}

} // namespace
