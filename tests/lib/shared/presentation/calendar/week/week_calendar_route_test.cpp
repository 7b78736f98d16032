/*
 * Drives the calendar route that opens on a week and can stack day and month views inside itself.
 * Opening it pushes one route over the home page, and moving between views then changes the
 * route's own stack while the navigator still holds two routes. The tests move forward through the
 * callbacks the route hands to its views and back through the header button or the navigator.
 * After each move they compare the stack, the title or the week's Monday with the controller's
 * date.
 */
#include "week_screen_fixture.h"

#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/week/week_calendar_route.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/page_header.h"

namespace {

using week_screen_testing::WeekScreenFixture;

// The week page over the home page; the day and month are stand-ins that
// keep the inputs the page gave them.
class WeekRouteTest : public WeekScreenFixture {
protected:
    void SetUp() override
    {
        WeekScreenFixture::SetUp();
        CalendarScreenBuilders b;
        b.day.build = [this](const DayCalendarScreenInputs &in, QWidget *parent) -> QWidget * {
            day = in;
            auto *w = new QWidget(parent);
            w->setObjectName(QStringLiteral("day-stand-in"));
            return w;
        };
        b.month.build = [this](const MonthCalendarScreenInputs &in, QWidget *parent) -> QWidget * {
            month = in;
            auto *w = new QWidget(parent);
            w->setObjectName(QStringLiteral("month-stand-in"));
            return w;
        };
        // The handle lives in a member because the day and month views are built long after SetUp
        // returns, when a test first shows one.
        installed = std::make_unique<CalendarScreenBuilders::Installed>(b);
    }
    void TearDown() override
    {
        WeekScreenFixture::TearDown();
        installed.reset();
    }

    // A helper that returns a value cannot use ASSERT macros, so a failed cast comes back as null
    // and the tests assert on it.
    WeekCalendarRoute *openRoute(CivilDate selected = {2026, 3, 10})
    {
        openWith(false, selected, QSize(420, 760), [](QWidget *home) { return new QWidget(home); });
        runDetached(WeekCalendarRoute::open(home, controller.get(), store.get()));
        frames();
        EXPECT_EQ(nav->currentRoute()->name(), WeekCalendarRoute::routeName);
        return qobject_cast<WeekCalendarRoute *>(nav->currentRoute()->content());
    }
    WeekCalendarScreen *week(WeekCalendarRoute *route) const { return qobject_cast<WeekCalendarScreen *>(route->screen()); }
    void back(WeekCalendarRoute *route)
    {
        route->header()->backButton()->click();
        frames();
    }

    std::unique_ptr<CalendarScreenBuilders::Installed> installed;
    // Filled at build time and not cleared when the view goes, so an engaged value proves that the
    // view was built, not that it is still on top.
    std::optional<DayCalendarScreenInputs> day;
    std::optional<MonthCalendarScreenInputs> month;
};

} // namespace

TEST_F(WeekRouteTest, ADayFromTheWeekAndBackShowTheDaysWeekAndASecondBackCloses)
{
    WeekCalendarRoute *route = openRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->objectName(), QStringLiteral("month-week-details"));
    ASSERT_NE(week(route), nullptr);
    EXPECT_FALSE(week(route)->inputs().onOpenYearWeeks);
    EXPECT_EQ(route->header()->title(), QStringLiteral("Tue, Mar 10, 2026"));

    // The 19th lies in the week after the one opened, so going back must show Monday the 16th
    // rather than the 9th.
    week(route)->showDay(CivilDate{2026, 3, 19});
    frames();
    EXPECT_EQ(route->stack(), (QStringList{"week", "day"}));
    EXPECT_EQ(route->screen()->objectName(), QStringLiteral("day-stand-in"));
    ASSERT_TRUE(day && day->onReturn && day->onShowWeek && day->onShowMonth);
    EXPECT_FALSE(day->onOpenYear);
    // The title follows the controller.
    EXPECT_EQ(route->header()->title(), QStringLiteral("Thu, Mar 19, 2026"));

    back(route);
    ASSERT_NE(week(route), nullptr);
    EXPECT_EQ(route->stack(), (QStringList{"week"}));
    EXPECT_EQ(week(route)->anchorStart(), (CivilDate{2026, 3, 16}));
    back(route);
    EXPECT_EQ(nav->routes().size(), 1);
}

TEST_F(WeekRouteTest, WeekDayMonthWeekTakeThreeBacksAndTheFourthClosesTheRefusedBackStepping)
{
    WeekCalendarRoute *route = openRoute();
    ASSERT_NE(route, nullptr);
    week(route)->showDay(CivilDate{2026, 3, 12});
    frames();
    ASSERT_TRUE(day);
    day->onShowMonth();
    frames();
    ASSERT_TRUE(month);
    EXPECT_TRUE(month->selected);
    EXPECT_FALSE(month->agendaBeside);
    EXPECT_FALSE(month->onOpenYear);
    EXPECT_EQ(month->exportSelection, nullptr);
    // The month's callback carries no date, so the week it opens takes the controller's: 2 April
    // is a Thursday, whose week starts on Monday 30 March.
    controller->jumpToDate(CivilDate{2026, 4, 2});
    month->onShowWeek();
    frames();
    EXPECT_EQ(route->stack(), (QStringList{"week", "day", "month", "week"}));
    ASSERT_NE(week(route), nullptr);
    EXPECT_EQ(week(route)->anchorStart(), (CivilDate{2026, 3, 30}));

    // The system back is refused while views are stacked, and steps back instead.
    for (const char *top : {"month", "day", "week"}) {
        EXPECT_FALSE(nav->maybePop());
        frames();
        EXPECT_EQ(route->stack().last(), QString::fromLatin1(top));
        EXPECT_EQ(nav->routes().size(), 2);
    }
    EXPECT_EQ(route->stack().size(), 1);
    // With one view left there is nothing to step back to, so the pop goes through and only the
    // home route remains.
    EXPECT_TRUE(nav->maybePop());
    frames();
    EXPECT_EQ(nav->routes().size(), 1);
}

TEST_F(WeekRouteTest, TheViewOnTopAgainOnlyMovesTheDate)
{
    WeekCalendarRoute *route = openRoute();
    ASSERT_NE(route, nullptr);
    // A guarded pointer tells a kept widget from a rebuilt one: it must still match after the date
    // moves.
    QPointer<QWidget> shown = route->screen();
    route->show(WeekCalendarRoute::weekView, CivilDate{2026, 4, 22});
    frames();
    EXPECT_EQ(route->stack(), (QStringList{"week"}));
    EXPECT_EQ(route->screen(), shown.data());
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 4, 22}));
    EXPECT_EQ(week(route)->anchorStart(), (CivilDate{2026, 4, 20}));

    route->show(WeekCalendarRoute::dayView, CivilDate{2026, 4, 23});
    frames();
    shown = route->screen();
    day->onShowWeek();
    frames();
    route->show(WeekCalendarRoute::weekView, CivilDate{2026, 4, 24});
    frames();
    EXPECT_EQ(route->stack(), (QStringList{"week", "day", "week"}));
    // The day's widget is destroyed once the week covers it, so a covered view does not live on
    // hidden in the stack.
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 4, 24}));
}
