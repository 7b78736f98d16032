/*
 * Runs one list of month-screen steps in four windows (vertical or paged, desktop or touch) and,
 * after each step, compares what the window's backing store holds with a fresh drawing of it. The
 * events are added once and serve all four windows. Each window gets its own host frames and must
 * start with no difference, so a later one belongs to the step named in the trace. Steps run in
 * list order and build on the date and agenda state the previous step left.
 */
#include "month_screen_fixture.h"

#include "shared/presentation/calendar/month/month_calendar_view.h"

namespace {

using month_screen_testing::MonthScreenFixture;

// Callers pass UTC instants for timed events and plain dates for all-day ones. With the Tokyo zone
// 01:00Z is 10:00, so the timed events below stay on the day written in their strings.
CalendarEvent meeting(const QString &id, const char *start, const char *end, bool allDay = false)
{
    return CalendarEvent::fromJson(Json{{"id", id.toStdString()},
                                        {"calendarId", "mirvo:LOCAL"},
                                        {"title", "Meeting " + id.toStdString()},
                                        {"start", start},
                                        {"end", end},
                                        {"allDay", allDay},
                                        {"timeZone", "Asia/Tokyo"}});
}

using MonthRepaintTest = MonthScreenFixture;

// After each step the window shows what a full redraw shows: a part the step
// changed but left out of its repaint would stay stale on screen, which a
// grab, drawing everything anew, never shows. Frames come as the host view
// serves them, which draws the whole window only when nothing else paints.
TEST_F(MonthRepaintTest, EachStepRepaintsWhatItChanged)
{
    struct Step {
        const char *name;
        std::function<void(MonthRepaintTest &)> run;
    };
    // The order carries meaning: "a day of the same week" selects Wednesday 22 April because the
    // step before it left Monday 20 April selected. Moving a step changes what its neighbours
    // test.
    const std::vector<Step> steps{
        {"next month", [](MonthScreenFixture &t) { t.controller->nextMonth(false); }},
        {"a later month, animated",
         [](MonthScreenFixture &t) {
             t.controller->jumpToDate(CivilDate{2026, 5, 12}, {.animated = true});
             t.run(800);
         }},
        {"an earlier month, animated",
         [](MonthScreenFixture &t) {
             t.controller->jumpToDate(CivilDate{2026, 4, 20}, {.animated = true});
             t.run(800);
         }},
        {"a day of the same week",
         [](MonthScreenFixture &t) {
             t.controller->selectDate(CivilDate{2026, 4, 22});
         }},
        {"a day of another week",
         [](MonthScreenFixture &t) {
             t.controller->selectDate(CivilDate{2026, 4, 8});
         }},
        {"a day of another month",
         [](MonthScreenFixture &t) {
             t.controller->selectDate(CivilDate{2026, 3, 24});
         }},
        {"a far month",
         [](MonthScreenFixture &t) {
             t.controller->browseMonth(CivilDate{2026, 9, 1}, true);
         }},
        {"back",
         [](MonthScreenFixture &t) {
             t.controller->browseMonth(CivilDate{2026, 4, 1}, true);
         }},
        {"agenda hidden", [](MonthScreenFixture &t) { t.controller->setAgendaVisible(false); }},
        {"next month without agenda", [](MonthScreenFixture &t) { t.controller->nextMonth(false); }},
        {"agenda shown", [](MonthScreenFixture &t) { t.controller->setAgendaVisible(true); }},
    };
    addEvents({meeting(QStringLiteral("a"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"),
               meeting(QStringLiteral("b"), "2026-03-24T03:00:00.000Z", "2026-03-24T04:00:00.000Z"),
               meeting(QStringLiteral("c"), "2026-03-30", "2026-04-03", true),
               meeting(QStringLiteral("d"), "2026-04-14T01:00:00.000Z", "2026-04-14T05:00:00.000Z"),
               meeting(QStringLiteral("e"), "2026-05-06", "2026-05-07", true),
               meeting(QStringLiteral("f"), "2026-09-09T01:00:00.000Z", "2026-09-09T02:00:00.000Z")});
    for (const bool pagedLayout : {false, true}) {
        for (const bool desktop : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (pagedLayout ? "paged" : "vertical") << (desktop ? ", desktop" : ", touch"));
            settings(Json{{"scrollDirection", pagedLayout ? "horizontal" : "vertical"}});
            openMonth(desktop, QSize(1100, 760));
            serveFramesAsTheHost();
            controller->setAgendaVisible(true);
            frames();
            // A full synchronous paint brings the backing store level with the widgets before the
            // first comparison.
            window->repaint();
            ASSERT_EQ(stale(), QString());
            for (const Step &step : steps) {
                SCOPED_TRACE(step.name);
                const CivilDate before = controller->selectedDate();
                step.run(*this);
                frames();
                EXPECT_EQ(stale(), QString());
                // A step that moved nothing would pass the stale check without testing anything,
                // so the selection must differ. Steps whose name starts with "agenda" only toggle
                // the agenda and are exempt; "next month without agenda" starts otherwise and is
                // still checked.
                if (!std::string_view(step.name).starts_with("agenda"))
                    EXPECT_TRUE(controller->selectedDate() != before);
            }
            // The host frames were made for this window and go before it; `month` points into its
            // widget tree and is cleared before that tree is destroyed.
            hostFrames.reset();
            month = nullptr;
            window.reset();
            settle();
        }
    }
}

} // namespace
