/*
 * Tests the day screen from outside: each test stores settings and events, opens the screen in a
 * window, then acts through the shared controller, the page view, the wheel, the clock or a tap
 * and reads the screen's state back. Settings choose the mode, and the mode decides whether a page
 * view or a continuous list exists. The selected date lives in the controller, so it is checked
 * there after paging and on the page view after a jump. Changes reach the widgets only once
 * settle() has run, and the counters of builds and list generations show how much work a change
 * caused.
 */
#include "day_picker_fixture.h"

#include "shared/app/overlay.h"
#include "shared/app/page_view.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/agenda/day_continuous_list.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/day/day_screen_rules.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/presentation/calendar/actions/calendar_display_mode_menu.h"
#include "shared/presentation/common/kit/macos_form_controls.h"

#include <QLabel>
#include <QWheelEvent>

namespace {

using day_picker_testing::DayPickerFixture;

// The day screen in a window like the root's, over the picker fixture's
// repository and store, sharing one controller with the test.
class DayScreenTest : public DayPickerFixture {
public:
    // The window owns the screen, so the pointer is only cleared here. The controller goes last
    // because the screen was handed a raw pointer to it and may use it until the base teardown is
    // over.
    void TearDown() override
    {
        screen = nullptr;
        DayPickerFixture::TearDown();
        controller.reset();
    }

    // Can be called repeatedly in one test. Settings and events stored earlier stay in force, so a
    // mode written before the call is the one the screen opens in; the window, screen and
    // controller are new each time.
    DayCalendarScreen *openScreen(bool desktop, CivilDate date = {2026, 3, 10}, QSize size = {420, 760})
    {
        // The old screen is a child of the old window and holds a raw pointer to the old
        // controller, so the window must be gone before the controller is replaced below.
        window.reset();
        settle();
        controller = std::make_unique<MonthCalendarController>(date);
        buildWindow(size, {.desktop = desktop});
        DayCalendarScreenInputs in;
        in.controller = controller.get();
        in.onShowMonth = [this] { ++monthShown; };
        in.decorations = store.get();
        screen = new DayCalendarScreen(in, window.get(), clock);
        screen->setGeometry(QRect(QPoint(0, 0), size));
        showWindow();
        settle();
        return screen;
    }

    // Changes the mode through the stored setting and not through the screen, so the open screen
    // has to notice it by itself. Other keys under "japan" are kept, which the filter test relies
    // on.
    void mode(const char *name)
    {
        settings(Json{{"japan", Json{{"dayDisplayMode", name}}}});
        settle();
    }

    // The id doubles as the title. Times are UTC, so "2026-03-10T01:00:00Z" is 10:00 on the same
    // day in Tokyo.
    static CalendarEvent timedEvent(const char *id, const char *start, const char *end, bool completed = false)
    {
        return CalendarEvent::fromJson(Json{{"id", id},       {"calendarId", "mirvo:LOCAL"}, {"title", id},
                                            {"start", start}, {"end", end},                  {"allDay", false},
                                            {"notes", ""},    {"location", ""},              {"completed", completed},
                                            {"reminders", Json::array()}});
    }

    std::unique_ptr<MonthCalendarController> controller;
    DayCalendarScreen *screen = nullptr;
    int monthShown = 0;
};

TEST_F(DayScreenTest, AMissingOrUnknownModeShowsTheListAndTheMenusCheckIt)
{
    // The empty entry stores nothing and so stands for a missing setting. It has to come first,
    // because the values stored by later rounds would still be there.
    for (const char *stored : {"", "bogus", "allEventsList"}) {
        if (*stored)
            settings(Json{{"japan", Json{{"dayDisplayMode", stored}}}});
        openScreen(false);
        EXPECT_EQ(screen->mode(), DayDisplayMode::allEventsList) << stored;
        // The menu is a class template, which cannot carry Q_OBJECT, so qobject_cast is not
        // available here.
        auto *menu = dynamic_cast<CalendarDisplayModeMenu<DayDisplayMode> *>(screen->modeControl());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->items().size(), 5u);
        for (const auto &entry : menu->items())
            EXPECT_EQ(entry.checked, entry.value == DayDisplayMode::allEventsList) << stored;
        // The list of all events is a paged mode: it has a page view and no continuous list.
        ASSERT_NE(screen->pageView(), nullptr);
        EXPECT_EQ(screen->continuousList(), nullptr);
    }
}

TEST_F(DayScreenTest, PagedModesOpenOnTheSelectedDateAndContinuousModesGetTheirOwnList)
{
    openScreen(false);
    mode("infiniteScrollList");
    ASSERT_NE(screen->continuousList(), nullptr);
    EXPECT_EQ(screen->pageView(), nullptr);
    // The object name serves as the list's identity, and it ends with the mode. It is copied
    // because the list itself may be gone after the next mode change.
    const QString firstKey = screen->continuousList()->objectName();
    EXPECT_TRUE(firstKey.endsWith(QStringLiteral("-infiniteScrollList"))) << firstKey.toStdString();

    mode("infiniteStrips");
    ASSERT_NE(screen->continuousList(), nullptr);
    EXPECT_NE(screen->continuousList()->objectName(), firstKey);
    EXPECT_TRUE(screen->continuousList()->config().strips);

    // The date moves while no page view exists, so the view created by the next mode change has to
    // take its first page from the controller.
    controller->jumpToDate(CivilDate{2026, 5, 20});
    settle();
    mode("timelineBlocks");
    ASSERT_NE(screen->pageView(), nullptr);
    EXPECT_EQ(screen->pageView()->currentPage(), day_pages::indexOf({2026, 5, 20}));
    EXPECT_NE(qobject_cast<DayTimeline *>(screen->pageView()->pageWidget(day_pages::indexOf({2026, 5, 20}))),
              nullptr);
}

// A page index counts days from 1 January of year 1, which is page 0. Opening on 2 January
// therefore gives page 1, with a single page left before the start.
TEST_F(DayScreenTest, PagingMovesTheSharedDateAndStopsAtTheFirstCivilDay)
{
    openScreen(false, {1, 1, 2});
    ui::PageView *pages = screen->pageView();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentPage(), 1);
    pages->jumpToPage(0);
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{1, 1, 1}));
    // An index below the first page must leave the date where it was.
    pages->jumpToPage(-1);
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{1, 1, 1}));
    // The wheel's shift never leaves the years 1..9999 either.
    screen->shift(-1);
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{1, 1, 1}));
    // A date chosen elsewhere turns the page.
    controller->jumpToDate(CivilDate{1, 1, 9});
    settle();
    // 9 January is eight days after page 0.
    EXPECT_EQ(screen->pageView()->currentPage(), 8);
}

TEST_F(DayScreenTest, WithToDosOnlyTheContinuousListFiltersAndShowsTheBar)
{
    // Completed events are hidden by this switch. The continuous list's own filter overrides it
    // below: mode 2 shows just the completed event and mode 0 shows both.
    settings(Json{{"useEventsAsTodos", true}, {"showCompleted", false}});
    addEvents({timedEvent("open", "2026-03-10T01:00:00Z", "2026-03-10T02:00:00Z"),
               timedEvent("done", "2026-03-10T03:00:00Z", "2026-03-10T04:00:00Z", true)});
    openScreen(false);
    // Asks the screen again on each call, so one lambda serves before and after every change of
    // settings.
    auto ids = [this] {
        std::vector<QString> out;
        for (const auto &e : screen->eventsOn({2026, 3, 10}))
            out.push_back(e.id());
        return out;
    };
    // The list mode follows showCompleted and never filters; no bar.
    EXPECT_EQ(screen->filterBar(), nullptr);
    EXPECT_EQ(ids(), std::vector<QString>{"open"});

    settings(Json{{"japan", Json{{"dayDisplayMode", "infiniteScrollList"}, {"todoFilterMode", 2}}}});
    ASSERT_NE(screen->filterBar(), nullptr);
    EXPECT_EQ(screen->filterBar()->selected().toInt(), 2);
    EXPECT_EQ(ids(), std::vector<QString>{"done"});
    settings(Json{{"japan", Json{{"todoFilterMode", 0}}}});
    EXPECT_EQ(ids(), (std::vector<QString>{"open", "done"}));

    // The strips use the continuous list too, yet they get no bar.
    mode("infiniteStrips");
    EXPECT_EQ(screen->filterBar(), nullptr);
}

TEST_F(DayScreenTest, AnEmptyDayShowsOnlyTheCentredLine)
{
    openScreen(false);
    QWidget *page = screen->pageView()->pageWidget(screen->pageView()->currentPage());
    ASSERT_NE(page, nullptr);
    auto *line = page->findChild<QLabel *>(QStringLiteral("day-summary-2026-03-10"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("No events"));
    // The label covers the whole page, as the geometry check below shows, so without this
    // attribute it would take the presses meant for the page.
    EXPECT_TRUE(line->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(line->geometry(), page->rect());
}

TEST_F(DayScreenTest, AShownScreenRebuildsWithinAMinuteOfMidnightAndOnAZoneChange)
{
    clock.setNow(Instant::fromMillis(1767279540000)); // 2026-01-01 23:59 in Tokyo
    openScreen(false);
    EXPECT_TRUE(screen->clockRunning());
    // Builds are compared with a count taken after opening, because the number needed to open the
    // screen is not fixed here.
    const int builds = screen->builds();
    // One interval leads from 23:59 to 00:00 on 2 January in Tokyo. The new day must cost exactly
    // one build.
    clock.advance(DayCalendarScreen::clockIntervalMs);
    settle();
    EXPECT_EQ(screen->builds(), builds + 1);
    // Another minute of the same day changes nothing.
    clock.advance(DayCalendarScreen::clockIntervalMs);
    settle();
    EXPECT_EQ(screen->builds(), builds + 1);
    // A new display zone is a new day key.
    const int zoneBuilds = screen->builds();
    // After two intervals it is 00:01 on 2 January in Tokyo but 15:01 on 1 January in London, so
    // the current day changes with the zone.
    settings(Json{{"timezone", "Europe/London"}});
    EXPECT_GT(screen->builds(), zoneBuilds);
    // A change of the current day does not move the selected date.
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 10}));

    // Hidden, the clock stops; shown again it runs.
    ui::setTickersEnabled(screen, false);
    settle();
    EXPECT_FALSE(screen->clockRunning());
    ui::setTickersEnabled(screen, true);
    settle();
    EXPECT_TRUE(screen->clockRunning());
}

TEST_F(DayScreenTest, AForcedRecenteringJumpStartsTheListsAgainAndForgetsTheTopMinute)
{
    openScreen(false);
    mode("infiniteScrollList");
    // The generation and the list's name are two views of the same restart: both must change on a
    // forced recentering, and the name must stay on a plain jump.
    const int generation = screen->listGeneration();
    const QString key = screen->continuousList()->objectName();
    controller->jumpToDate(CivilDate{2026, 3, 12}, {.force = true, .recenter = true});
    settle();
    EXPECT_EQ(screen->listGeneration(), generation + 1);
    EXPECT_NE(screen->continuousList()->objectName(), key);
    EXPECT_FALSE(screen->rememberedTopMinute().has_value());
    // A plain jump keeps the list.
    const QString kept = screen->continuousList()->objectName();
    controller->jumpToDate(CivilDate{2026, 3, 13});
    settle();
    EXPECT_EQ(screen->continuousList()->objectName(), kept);
}

TEST_F(DayScreenTest, AHiddenScreenBuildsNothingForTheDateAndFollowsItOnceShown)
{
    openScreen(false);
    ui::setTickersEnabled(screen, false);
    settle();
    // The baselines are read after hiding has settled, so work caused by the hiding itself is not
    // counted.
    const int builds = screen->builds();
    const int generation = screen->listGeneration();
    const qint64 page = screen->pageView()->currentPage();
    // The recentering jump is followed by a plain one. The restart must survive the second jump,
    // while the date to show later is the second one.
    controller->jumpToDate(CivilDate{2026, 3, 14}, {.force = true, .recenter = true});
    controller->jumpToDate(CivilDate{2026, 3, 20});
    settle();
    EXPECT_EQ(screen->builds(), builds);
    EXPECT_EQ(screen->pageView()->currentPage(), page);
    // The recentering asked for while hidden still starts the lists again.
    EXPECT_EQ(screen->listGeneration(), generation + 1);

    ui::setTickersEnabled(screen, true);
    settle();
    EXPECT_GT(screen->builds(), builds);
    EXPECT_EQ(screen->pageView()->currentPage(), day_pages::indexOf(CivilDate{2026, 3, 20}));
    EXPECT_NE(screen->findChild<QLabel *>(QStringLiteral("day-summary-2026-03-20")), nullptr);
    // Showing the screen must not count the recentering a second time.
    EXPECT_EQ(screen->listGeneration(), generation + 1);
}

TEST_F(DayScreenTest, TheDesktopWheelMovesTheDayButNotWhileAnEventIsDragged)
{
    openScreen(true, {2026, 3, 10}, {900, 700});
    QWidget *body = screen->body();
    // Sends one notch of a plain mouse wheel: 120 units of angle, no pixel delta and no scroll
    // phase. The negative value moves a day forward. A second of test time then passes, which
    // keeps the turns apart.
    auto turn = [&] {
        const QPointF local(200, 200);
        QWheelEvent event(local, body->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(body, &event);
        clock.advance(1000);
        settle();
    };
    turn();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 11}));
    controller->startEventDrag(timedEvent("e", "2026-03-10T01:00:00Z", "2026-03-10T02:00:00Z"));
    turn();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 11}));
    controller->endEventDrag();
    turn();
    // The result is the 12th and not the 13th, so the turn made during the drag was dropped, not
    // saved up.
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 12}));
}

TEST_F(DayScreenTest, AToolbarPaintRequestPaintsOnlyOnATapAndACardTapPaintsItsDay)
{
    testing_support::await(store->initialize());
    addEvents({timedEvent("Standup", "2026-03-10T00:30:00Z", "2026-03-10T01:00:00Z")});
    openScreen(false);
    // Frames now run only through runFrame(), so the test decides when work waiting for a frame
    // takes place. This has to be set before the request.
    ui::FrameScheduler::instance().setHeld(true);
    controller->requestAction();
    settle();
    ui::FrameScheduler::instance().runFrame();
    settle();
    ASSERT_TRUE(screen->painting());
    // The request is used up once painting starts, so it cannot start painting again.
    EXPECT_FALSE(controller->actionHolder().value().has_value());
    // The built-in palette's second entry comes first; nothing is painted yet.
    EXPECT_EQ(screen->paintColor(), store->displayPalette()[1].color());
    EXPECT_TRUE(store->dates().isEmpty());

    QWidget *page = screen->pageView()->pageWidget(screen->pageView()->currentPage());
    DayEventCard *card = page->findChild<DayEventCard *>();
    ASSERT_NE(card, nullptr);
    // The click goes to the window and not to the card, so Qt finds the receiver by position as it
    // would for a real click.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at(card, QPointF(card->width() / 2.0, card->height() / 2.0)));
    advance(400);
    EXPECT_EQ(store->dates().value(QStringLiteral("2026-03-10")), store->displayPalette()[1].color());
}

// Renders of the five modes (MIRVO_RENDER_DIR): desktop in English and
// Japanese, and the phone host.
TEST_F(DayScreenTest, RendersOfTheFiveModes)
{
    // An unset variable reads as empty, so an ordinary run skips the test.
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "no render folder";
    settings(Json{{"useEventsAsTodos", true}});
    addEvents({timedEvent("Standup", "2026-03-10T00:30:00Z", "2026-03-10T01:00:00Z"),
               timedEvent("Design review", "2026-03-10T04:00:00Z", "2026-03-10T05:30:00Z", true),
               timedEvent("Dentist", "2026-03-10T07:00:00Z", "2026-03-10T08:00:00Z"),
               allDayEvent("Holiday trip", "2026-03-10", "2026-03-12"),
               timedEvent("Gym", "2026-03-11T09:00:00Z", "2026-03-11T10:00:00Z")});
    struct Host {
        const char *name;
        bool desktop;
        const char *language;
        QSize size;
    } hosts[] = {{"desktop-en", true, "en", {900, 720}}, {"desktop-ja", true, "ja", {900, 720}},
                 {"phone", false, "en", {400, 780}}};
    for (const Host &host : hosts) {
        settings(Json{{"language", host.language}});
        for (DayDisplayMode m : kDayDisplayModes) {
            // The mode is stored before opening, so each picture shows a screen built in that mode
            // and not one switched into it.
            settings(Json{{"japan", Json{{"dayDisplayMode", dayDisplayModeName(m).toStdString()}}}});
            openScreen(host.desktop, {2026, 3, 10}, host.size);
            advance(600);
            // save() returns false when the folder does not exist, so a wrong path fails the test.
            EXPECT_TRUE(window->grab().toImage().save(
                QDir(dir).filePath(QStringLiteral("day-%1-%2.png").arg(host.name, dayDisplayModeName(m)))));
        }
    }
}

} // namespace
