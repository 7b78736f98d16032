/*
 * Checks the state behind the month view and its layout arithmetic, without drawing anything. The
 * controller tests move between dates and drag events while they count notifications and
 * revisions; a deferred end of a drag runs when the test drains the event queue. The geometry
 * tests treat the months as one continuous list measured from an anchor month, and check that
 * tops, heights and the month found at an offset agree with each other.
 */
#include "shared/app/frame_scheduler.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {
// Without a day this is the first of the month, the form in which the month functions return a
// month.
CivilDate d(int y, int m, int day = 1) { return CivilDate{y, m, day}; }

// Two calls with the same id give separate but equal events, which lets a test tell equality from
// identity.
CalendarEvent someEvent(const char *id)
{
    return CalendarEvent::fromJson(Json::parse(QStringLiteral(R"({"id":"%1","title":"x","start":"2024-01-01",
        "end":"2024-01-02","allDay":true,"calendarId":"c"})").arg(id).toStdString()));
}
} // namespace

// Shifting drops the day and carries over years: November 2024 plus 3 is February 2025, and
// January of year 0 minus 1 is December of year -1. The distance also ignores days: (2023 - 2024)
// * 12 + (1 - 3) = -14.
TEST(MonthFunctions, ShiftAndDistance)
{
    EXPECT_EQ(shiftCalendarMonth(d(2024, 11, 30), 3), d(2025, 2));
    EXPECT_EQ(shiftCalendarMonth(d(2024, 1, 31), -13), d(2022, 12));
    EXPECT_EQ(shiftCalendarMonth(d(0, 1), -1), d(-1, 12));
    EXPECT_EQ(monthStartDate(d(2024, 2, 29)), d(2024, 2));
    EXPECT_EQ(calendarMonthDistance(d(2024, 3, 15), d(2023, 1, 2)), -14);
}

TEST(MonthCalendarController, JumpsAndRevisions)
{
    MonthCalendarController c(d(2025, 1, 31));
    int notified = 0;
    const Subscription listening = c.listen([&] { ++notified; });

    c.jumpToDate(d(2025, 1, 31));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(c.navigationRevision(), 0);

    // Jumping to the date already selected does nothing unless it is forced, which raises both
    // counters; recentring raises only the navigation counter.
    c.jumpToDate(d(2025, 1, 31), {.force = true});
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(c.navigationRevision(), 1);
    EXPECT_EQ(c.refreshRevision(), 1);

    c.jumpToDate(d(2025, 1, 31), {.recenter = true});
    EXPECT_EQ(c.navigationRevision(), 2);
    EXPECT_EQ(c.refreshRevision(), 1);
    EXPECT_TRUE(c.recenter());

    // Browsing takes the month from its argument but the day from the selection: the 31st is cut
    // to 28 February, and the 10th is ignored. The navigation revision stays at 2.
    c.browseMonth(d(2025, 2, 10), true);
    EXPECT_EQ(c.selectedDate(), d(2025, 2, 28));
    EXPECT_EQ(c.visibleMonth(), d(2025, 2));
    EXPECT_EQ(c.navigationRevision(), 2);
    const int before = notified;
    c.browseMonth(d(2025, 2, 1), true); // nothing changes
    EXPECT_EQ(notified, before);

    MonthCalendarController leap(d(2024, 1, 31));
    leap.nextMonth();
    EXPECT_EQ(leap.selectedDate(), d(2024, 2, 29));
    EXPECT_TRUE(leap.animated());
    MonthCalendarController jan(d(2025, 1, 15));
    jan.previousMonth(false);
    EXPECT_EQ(jan.visibleMonth(), d(2024, 12));
    EXPECT_FALSE(jan.animated());

    c.selectDate(d(2025, 3, 3));
    EXPECT_EQ(c.visibleMonth(), d(2025, 2)); // selection alone does not scroll
    c.setAgendaVisible(false);
    c.hideAgenda();
    EXPECT_EQ(c.agendaVisible(), std::optional<bool>(false));
    EXPECT_EQ(c.requestAction(), MonthCalendarAction::paintDates);
    EXPECT_EQ(c.actionHolder().value(), std::optional(MonthCalendarAction::paintDates));
}

TEST(MonthCalendarController, DragHolderNotifiesOnlyForADifferentDrag)
{
    MonthCalendarController c(d(2025, 1, 1));
    int notified = 0;
    const Subscription listening = c.dragHolder().listen([&] { ++notified; });
    const CalendarEvent a = someEvent("A");
    const QString guest = QStringLiteral("guest");
    struct Step {
        const char *name;
        std::function<void()> run;
        bool notifies;
    };
    // The steps run in order on one controller, and each depends on the drag the former one left.
    // A start compares event, origin, source and offset with the current drag by value, so an
    // equal event built anew stays silent, while a start after a move notifies because the offset
    // is dropped.
    const Step steps[] = {
        {"start", [&] { c.startEventDrag(a, d(2025, 1, 5), guest); }, true},
        {"move", [&] { c.updateEventDrag(QPointF(3, 4)); }, true},
        {"move to the same point", [&] { c.updateEventDrag(QPointF(3, 4)); }, false},
        {"start again: the offset goes", [&] { c.startEventDrag(a, d(2025, 1, 5), guest); }, true},
        {"start again, unchanged", [&] { c.startEventDrag(a, d(2025, 1, 5), guest); }, false},
        {"the same event read again", [&] { c.startEventDrag(someEvent("A"), d(2025, 1, 5), guest); }, false},
        {"another origin", [&] { c.startEventDrag(a, d(2025, 1, 6), guest); }, true},
        {"another source", [&] { c.startEventDrag(a, d(2025, 1, 6), QStringLiteral("account")); }, true},
        {"the event edited", [&] { c.startEventDrag(a.copyWith({.title = QStringLiteral("y")}), d(2025, 1, 6),
                                                     QStringLiteral("account")); }, true},
        {"end", [&] { c.endEventDrag(); }, true},
        {"end again", [&] { c.endEventDrag(); }, false},
    };
    for (const Step &step : steps) {
        const int before = notified;
        step.run();
        EXPECT_EQ(notified - before, step.notifies ? 1 : 0) << step.name;
    }
    // The generation still counts every start and end, notified or not.
    EXPECT_EQ(c.dragGeneration(), 9);
}

TEST(MonthCalendarController, DragsAndDeferredEnd)
{
    MonthCalendarController c(d(2025, 1, 1));
    int dragChanges = 0;
    const Subscription dragListening = c.dragHolder().listen([&] { ++dragChanges; });

    c.updateEventDrag(QPointF(1, 2)); // no drag: nothing
    EXPECT_EQ(dragChanges, 0);

    c.startEventDrag(someEvent("A"), d(2025, 1, 5), QStringLiteral("guest"));
    c.updateEventDrag(QPointF(3, 4));
    ASSERT_TRUE(c.dragHolder().value());
    EXPECT_EQ(c.dragHolder().value()->offset, QPointF(3, 4));
    EXPECT_EQ(dragChanges, 2);

    // A drag started before the deferred end runs keeps running.
    c.endEventDragAfterPointerEvent();
    // B starts while the end meant for A is still queued, so that end must recognize that its drag
    // has been replaced.
    c.startEventDrag(someEvent("B"));
    testing_support::drainEvents();
    ASSERT_TRUE(c.dragHolder().value());
    EXPECT_EQ(c.dragHolder().value()->event.id(), "B");

    c.endEventDragAfterPointerEvent();
    EXPECT_TRUE(c.dragHolder().value()); // not before the current event is done
    testing_support::drainEvents();
    EXPECT_FALSE(c.dragHolder().value());

    // After disposal, or destruction, a queued end does nothing.
    auto gone = std::make_unique<MonthCalendarController>(d(2025, 1, 1));
    gone->startEventDrag(someEvent("C"));
    gone->endEventDragAfterPointerEvent();
    // The controller is destroyed with an end still in the queue; draining the queue afterwards
    // must not reach into the freed object.
    gone.reset();
    testing_support::drainEvents();
}

TEST(MonthCalendarGeometry, RowsAndDisplayedDates)
{
    // Weeks start on Monday here. September 2024 begins on a Sunday, so 6 empty cells and 30 days
    // make 36 cells, or 6 rows; February 2021 begins on a Monday and fills exactly 4. The end date
    // is exclusive.
    const MonthCalendarGeometry plain(1, 40);
    EXPECT_EQ(plain.weekCount(d(2024, 9)), 6);
    EXPECT_EQ(plain.weekCount(d(2021, 2)), 4);
    EXPECT_EQ(plain.firstDisplayedDate(d(2024, 9)), d(2024, 9, 1));
    EXPECT_EQ(plain.endDisplayedDate(d(2024, 9)), d(2024, 10, 1));

    // With the last argument true, a week belongs whole to the month its first day falls in.
    // September 2024 owns the weeks from the 2nd, 9th, 16th, 23rd and 30th, so it has 5 rows and
    // ends before 7 October, while 1 September falls to August.
    const MonthCalendarGeometry lead(1, 40, 26, true);
    EXPECT_EQ(lead.weekCount(d(2024, 9)), 5);
    EXPECT_EQ(lead.firstDisplayedDate(d(2024, 9)), d(2024, 9, 2));
    EXPECT_EQ(lead.endDisplayedDate(d(2024, 9)), d(2024, 10, 7));
    EXPECT_EQ(lead.ownerMonth(d(2024, 9, 1)), d(2024, 8));
    EXPECT_EQ(lead.ownerMonth(d(2024, 9, 2)), d(2024, 9));
    EXPECT_EQ(lead.weekIndex(d(2024, 9, 2), d(2024, 9)), 0);
    EXPECT_EQ(lead.weekIndex(d(2024, 10, 6), d(2024, 9)), 4);

    // Sunday first: September 2024 starts on its first cell.
    const MonthCalendarGeometry sunday(7, 40);
    EXPECT_EQ(sunday.weekCount(d(2024, 9)), 5);
    // With Monday first, the 30th sits in cell 6 + 29 = 35, and 35 / 7 gives row 5.
    EXPECT_EQ(plain.weekIndex(d(2024, 9, 30), d(2024, 9)), 5);
}

TEST(MonthCalendarGeometry, OffsetsAgreeWithTopsOverTwoCenturies)
{
    for (bool flag : {false, true}) {
        for (int firstWeekday : {1, 7}) {
            const MonthCalendarGeometry g(firstWeekday, 37.5, 26, flag);
            const CivilDate anchor = d(2026, 5);
            EXPECT_EQ(g.monthTop(anchor, anchor), 0);
            EXPECT_DOUBLE_EQ(g.monthTop(anchor, d(2026, 6)), g.monthHeight(anchor));
            // 1200 months either way are a century on each side of the anchor.
            for (int k = -1200; k <= 1200; ++k) {
                const CivilDate m = shiftCalendarMonth(anchor, k);
                const double top = g.monthTop(anchor, m);
                // Months must touch without gap or overlap: the next top is this top plus this
                // height. The top edge belongs to the month itself, and anything just above it to
                // the month before.
                ASSERT_DOUBLE_EQ(g.monthTop(anchor, shiftCalendarMonth(anchor, k + 1)) - top, g.monthHeight(m));
                ASSERT_EQ(g.monthAtOffset(anchor, top), m) << k;
                ASSERT_EQ(g.monthAtOffset(anchor, top - 1), shiftCalendarMonth(m, -1)) << k;
                ASSERT_EQ(g.monthAtOffset(anchor, top + g.monthHeight(m) - 0.5), m) << k;
            }
        }
    }
    // Far from the anchor the 400-year table repeats without drift.
    const MonthCalendarGeometry g(1, 40);
    // The Gregorian calendar repeats its dates and weekdays after 400 years, so both spans have
    // the same height.
    EXPECT_DOUBLE_EQ(g.monthTop(d(1600, 1), d(2000, 1)), g.monthTop(d(2000, 1), d(2400, 1)));
    EXPECT_EQ(g.monthAtOffset(d(2000, 1), g.monthTop(d(2000, 1), d(-3, 7))), d(-3, 7));
}

TEST(MonthCalendarGeometry, NonFiniteOffsetsReturnAnchorAtOnce)
{
    const MonthCalendarGeometry g(1, 40);
    // The time limit would expose a search that walks month by month towards an offset it can
    // never reach.
    const auto started = std::chrono::steady_clock::now();
    for (double y : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(g.monthAtOffset(d(2026, 3, 14), y), d(2026, 3));
    // A non-finite row height cannot place anything either.
    EXPECT_EQ(MonthCalendarGeometry(1, std::nan("")).monthAtOffset(d(2026, 3, 14), 500), d(2026, 3));
    // Huge finite offsets stop at the ends of the list.
    const CivilDate far = g.monthAtOffset(d(2026, 3), 1e300);
    // Only a lower bound is checked, not the exact last month of the list.
    EXPECT_GT(far.year, 90000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}
