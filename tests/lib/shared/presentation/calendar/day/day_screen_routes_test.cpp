/*
 * Drives the real day screen and the week number header inside a navigator and checks which route
 * ends up on top, what the week route's own stack holds, and which date the shared controller has
 * selected. The fixture installs a day builder, so the week route can build day screens by itself.
 * A test calls openWindow first, because the other helpers use the home page, controller and
 * navigator it creates. Taps and input callbacks then start a navigation, settle lets it finish,
 * and the assertions read the routes and the controller. The last test follows the sharing path
 * instead, from stored events to the preview's data.
 */
#include "day_picker_fixture.h"

#include "shared/app/navigator.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/actions/calendar_week_number_header.h"
#include "shared/presentation/calendar/week/week_calendar_route.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/presentation/sharing/day_event_share.h"
#include "shared/presentation/sharing/event_share_preview_screen.h"

#include <QVBoxLayout>

namespace {

using day_picker_testing::DayPickerFixture;

// A window like the root's with a navigator whose first page is empty; the
// day builder makes the real day screen, the week builder is left out.
class DayRoutesTest : public DayPickerFixture {
public:
    // The builders are registered for as long as the installed object lives, so they must be in
    // place before a test opens a route that builds a day screen.
    void SetUp() override
    {
        DayPickerFixture::SetUp();
        CalendarScreenBuilders builders;
        builders.day.build = [](const DayCalendarScreenInputs &in, QWidget *parent) -> QWidget * {
            return new DayCalendarScreen(in, parent);
        };
        installed = std::make_unique<CalendarScreenBuilders::Installed>(builders);
    }

    // The base teardown runs while the builders and the controller still exist. Screens are given
    // the controller as a raw pointer, so it has to be the last thing to go.
    void TearDown() override
    {
        DayPickerFixture::TearDown();
        installed.reset();
        controller.reset();
    }

    // The theme, scope, interaction and message host are created with the window as parent, which
    // owns them, so the raw new calls need no delete. The controller starts on 10 March 2026, the
    // date the tests below count on.
    void openWindow(bool desktop = false)
    {
        controller = std::make_unique<MonthCalendarController>(CivilDate{2026, 3, 10});
        window = std::make_unique<QWidget>();
        window->resize(420, 760);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
        new ui::Theme(window.get(), data);
        AppServices services{repository.get(), &language, &account};
        services.decorations = store.get();
        new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), desktop ? CalendarInputMode::pointer : CalendarInputMode::touch);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        column->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            home = new QWidget(parent);
            return home;
        }));
        messages = new ui::MessageHost(window.get());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }

    // Needs openWindow first, since the route is opened from home. The opening is started detached
    // and settle lets the page arrive. The result is null when the top page is something other
    // than a week route, so callers assert on it.
    WeekCalendarRoute *pushWeekRoute()
    {
        runDetached(WeekCalendarRoute::open(home, controller.get(), store.get()));
        settle();
        return qobject_cast<WeekCalendarRoute *>(nav->currentRoute()->content());
    }

    // The id doubles as the title. Start and end are UTC instants, not local times, so the day an
    // event falls on depends on the zone it is shown in.
    static CalendarEvent timedShareEvent(const char *id, const char *start, const char *end)
    {
        return CalendarEvent::fromJson(Json{{"id", id},       {"calendarId", "mirvo:LOCAL"}, {"title", id},
                                            {"start", start}, {"end", end},                  {"allDay", false},
                                            {"notes", ""},    {"location", ""},              {"completed", false},
                                            {"reminders", Json::array()}});
    }

    // Gives null both when there is no current route and when its content is of another type, so
    // one ASSERT_NE checks that the expected page is on top.
    template <typename T>
    T *top() const
    {
        return nav->currentRoute() ? qobject_cast<T *>(nav->currentRoute()->content()) : nullptr;
    }

    std::unique_ptr<CalendarScreenBuilders::Installed> installed;
    std::unique_ptr<MonthCalendarController> controller;
    ui::Navigator *nav = nullptr;
    // Becomes null by itself when the page is destroyed; the page belongs to its parent and not to
    // the fixture.
    QPointer<QWidget> home;
};

TEST_F(DayRoutesTest, TheWeekRoutesDayOpensTheYearsWeeksAndSelectsTheChosenWeek)
{
    openWindow();
    WeekCalendarRoute *route = pushWeekRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(nav->currentRoute()->name(), WeekCalendarRoute::routeName);
    route->show(WeekCalendarRoute::dayView, controller->selectedDate());
    settle();
    auto *day = qobject_cast<DayCalendarScreen *>(route->screen());
    ASSERT_NE(day, nullptr);
    // Without this callback the tap on the header has to go through the navigator, which is the
    // path under test. The next test covers the other branch.
    EXPECT_FALSE(day->inputs().onOpenYear);
    auto *header = day->findChild<CalendarWeekNumberHeader *>();
    ASSERT_NE(header, nullptr);
    tap(at(header, QPointF(header->width() / 2.0, header->rect().center().y())));

    auto *year = top<YearCalendarScreen>();
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->segmentIndex(), YearCalendarScreen::weeksSegment);
    EXPECT_EQ(year->date(), (CivilDate{2026, 3, 10}));
    // Guards the read of index 20 below.
    ASSERT_GT(year->weekStarts().size(), 20u);
    const CivilDate chosen = year->weekStarts()[20];
    year->choose(chosen);
    settle();
    EXPECT_EQ(controller->selectedDate(), chosen);
    // Back in the route, still on the day.
    EXPECT_EQ(top<WeekCalendarRoute>(), route);
    // Choosing a week closes the year page but leaves the week route's own stack as it was, with
    // the day still above the week.
    EXPECT_EQ(route->stack(), (QStringList{WeekCalendarRoute::weekView, WeekCalendarRoute::dayView}));
}

TEST_F(DayRoutesTest, AYearRequestWithItsCallbackLeavesTheRoutesAlone)
{
    openWindow();
    int opened = 0;
    DayCalendarScreenInputs in;
    in.controller = controller.get();
    in.onShowMonth = [] {};
    // With this callback set, the header's tap must end here. The counter shows that it ran
    // exactly once.
    in.onOpenYear = [&opened] { ++opened; };
    in.decorations = store.get();
    auto *screen = new DayCalendarScreen(in, home);
    screen->setGeometry(home->rect());
    screen->show();
    settle();
    auto *header = screen->findChild<CalendarWeekNumberHeader *>();
    ASSERT_NE(header, nullptr);
    tap(at(header, QPointF(header->width() / 2.0, header->rect().center().y())));
    EXPECT_EQ(opened, 1);
    // One route means just the home page. A year page pushed in spite of the callback would make
    // it two.
    EXPECT_EQ(nav->routes().size(), 1);
}

TEST_F(DayRoutesTest, AWeekNumberHeaderWithoutCallbackOpensTheYearAndRecentersOnItsAnswer)
{
    openWindow();
    // The empty second argument is the missing callback, so the header itself opens the year page
    // and handles the answer.
    auto *header = new CalendarWeekNumberHeader(controller.get(), {}, home);
    header->setGeometry(0, 0, 420, CalendarWeekNumberHeader::height);
    header->show();
    settle();
    tap(at(header, QPointF(header->rect().center())));
    auto *year = top<YearCalendarScreen>();
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->segmentIndex(), YearCalendarScreen::weeksSegment);
    // 1 August 2026 is a Saturday. The equality below therefore also shows that the chosen date
    // reaches the controller as it is, and is not moved back to a Sunday or Monday.
    year->choose(CivilDate{2026, 8, 1});
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 8, 1}));
    EXPECT_TRUE(controller->recenter());
}

TEST_F(DayRoutesTest, TheDayInTheWeekRouteStepsThroughTheRoutesViews)
{
    openWindow();
    WeekCalendarRoute *route = pushWeekRoute();
    ASSERT_NE(route, nullptr);
    // The 12th differs from the controller's 10th, so the last check on the selected date can tell
    // whether the day's own date was carried through.
    route->show(WeekCalendarRoute::dayView, CivilDate{2026, 3, 12});
    settle();
    auto *day = qobject_cast<DayCalendarScreen *>(route->screen());
    ASSERT_NE(day, nullptr);
    // Its week request runs inside the day screen it replaces.
    day->inputs().onShowWeek();
    settle();
    EXPECT_EQ(route->stack(), (QStringList{"week", "day", "week"}));
    route->back();
    settle();
    // The earlier pointer belonged to a screen the route has since replaced, so the current one is
    // fetched again after each step back.
    day = qobject_cast<DayCalendarScreen *>(route->screen());
    ASSERT_NE(day, nullptr);
    // The month of the day's date; the day's own back returns to it.
    day->inputs().onShowMonth();
    settle();
    EXPECT_EQ(route->stack(), (QStringList{"week", "day", "month"}));
    route->back();
    settle();
    day = qobject_cast<DayCalendarScreen *>(route->screen());
    ASSERT_NE(day, nullptr);
    day->inputs().onReturn();
    settle();
    // The day's return drops it from the stack and uncovers the week at the bottom.
    EXPECT_EQ(route->stack(), (QStringList{"week"}));
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 12}));
    // Home and the week route. The week, day and month views changed inside the route and added no
    // pages to the navigator.
    EXPECT_EQ(nav->routes().size(), 2);
}

// In Tokyo, nine hours ahead of UTC, 10 March runs from 15:00Z on the 9th up to, but not
// including, 15:00Z on the 10th. The early event starts exactly on the lower bound and counts; the
// next one starts half an hour past the upper bound and does not.
TEST_F(DayRoutesTest, SharingADayPreviewsThatCivilDayInTheSettingsZone)
{
    addEvents({
        timedShareEvent("late", "2026-03-10T14:30:00Z", "2026-03-10T14:45:00Z"),   // 23:30 in Tokyo
        timedShareEvent("next", "2026-03-10T15:30:00Z", "2026-03-10T16:00:00Z"),   // 00:30 on the 11th
        timedShareEvent("early", "2026-03-09T15:00:00Z", "2026-03-09T16:00:00Z"),  // 00:00 on the 10th
        allDayEvent("holiday", "2026-03-10", "2026-03-11"),
    });
    openWindow();
    runDetached(showDayEventShare(home, CivilDate{2026, 3, 10}));
    settle();
    auto *preview = top<EventSharePreviewScreen>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(nav->currentRoute()->name(), EventSharePreviewScreen::routeName);
    QStringList ids;
    for (const CalendarEvent &e : preview->data().events)
        ids << e.id();
    // Sorted so that the check is about which events are shared, not about their order in the
    // preview.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"early", "holiday", "late"}));
    EXPECT_EQ(preview->data().dates, QStringList{"2026-03-10"});
    EXPECT_EQ(preview->data().zone, QStringLiteral("Asia/Tokyo"));
    EXPECT_FALSE(preview->data().calendarNames.value(QStringLiteral("mirvo:LOCAL")).isEmpty());
}

} // namespace
