/*
 * Checks how MonthCalendarLayout turns an event's start and end into the first and last day it
 * covers in a display zone, and how it decides whether an event is done on a given day. rangeEvent
 * builds the events from plain date texts, and rangeDay turns the expected texts into days to
 * compare with. The tests share no state, so they can run in any order.
 */
#include "shared/services/layout/month_calendar_layout.h"

#include "shared/models/calendar_event.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

CalendarEvent rangeEvent(const char *start, const char *end, bool allDay, bool recurring = false)
{
    CalendarEvent::Fields f;
    f.id = QStringLiteral("e1");
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.start = QString::fromLatin1(start);
    f.end = QString::fromLatin1(end);
    f.allDay = allDay;
    CalendarEvent e(f);
    if (recurring)
        e = e.copyWith({.recurrence = std::make_shared<const Json>(Json{{"frequency", "DAILY"}})});
    return e;
}

// The parse result is dereferenced unchecked, so the text must be a valid date.
CivilDate rangeDay(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }

} // namespace

TEST(MonthCalendarLayout, DateRange)
{
    struct Case {
        const char *start, *end;
        bool allDay;
        const char *zone;
        const char *first, *last;
    } cases[] = {
        {"2024-05-01", "2024-05-02", true, "UTC", "2024-05-01", "2024-05-01"},
        {"2024-05-01", "2024-05-01", true, "UTC", "2024-05-01", "2024-05-01"},
        {"2024-05-01", "2024-05-04", true, "Asia/Tokyo", "2024-05-01", "2024-05-03"},
        // 22:00 to midnight Tokyo time: the first day only.
        {"2024-05-01T13:00:00.000Z", "2024-05-01T15:00:00.000Z", false, "Asia/Tokyo", "2024-05-01", "2024-05-01"},
        // Zero length at midnight covers its day.
        {"2024-05-01T15:00:00.000Z", "2024-05-01T15:00:00.000Z", false, "Asia/Tokyo", "2024-05-02", "2024-05-02"},
        {"2024-05-01T13:00:00.000Z", "2024-05-01T15:00:01.000Z", false, "Asia/Tokyo", "2024-05-01", "2024-05-02"},
        // The same instants in another zone fall on other days.
        {"2024-05-01T23:30:00.000Z", "2024-05-02T00:30:00.000Z", false, "America/New_York", "2024-05-01",
         "2024-05-01"},
    };
    // The end is exclusive: all-day 05-01 to 05-04 covers 05-01 to 05-03. A timed end just one
    // second past Tokyo midnight, 15:00:01Z, already adds the next day.
    for (const Case &c : cases) {
        const auto [first, last] =
            MonthCalendarLayout::dateRange(rangeEvent(c.start, c.end, c.allDay), QString::fromLatin1(c.zone));
        EXPECT_EQ(first, rangeDay(c.first)) << c.start;
        EXPECT_EQ(last, rangeDay(c.last)) << c.start;
    }
    // Neither text can be read as a time, and that has to surface as an error instead of some
    // default day.
    EXPECT_THROW(MonthCalendarLayout::dateRange(rangeEvent("soon", "later", false), QStringLiteral("UTC")), FormatError);
}

TEST(MonthCalendarLayout, IsCompleted)
{
    // The three sources disagree on purpose: the flag says done, one day is listed as done and
    // another as not done. A day in incompleteDates beats the flag.
    const CalendarEvent single = rangeEvent("2024-05-01", "2024-05-04", true)
                                     .copyWith({.completed = true,
                                                .completedDates = QSet<QString>{"2024-05-02"},
                                                .incompleteDates = QSet<QString>{"2024-05-03"}});
    EXPECT_TRUE(MonthCalendarLayout::isCompleted(single, rangeDay("2024-05-01"), false)); // its own flag
    EXPECT_TRUE(MonthCalendarLayout::isCompleted(single, rangeDay("2024-05-02"), false));
    EXPECT_FALSE(MonthCalendarLayout::isCompleted(single, rangeDay("2024-05-03"), false));
    // Account data is per day only.
    EXPECT_FALSE(MonthCalendarLayout::isCompleted(single, rangeDay("2024-05-01"), true));
    EXPECT_TRUE(MonthCalendarLayout::isCompleted(single, rangeDay("2024-05-02"), true));

    // For a recurring event the flag is ignored even when signed out; a day counts as done when
    // completedDates names it.
    const CalendarEvent series = rangeEvent("2024-05-01", "2024-05-02", true, true)
                                     .copyWith({.completed = true, .completedDates = QSet<QString>{"2024-05-08"}});
    EXPECT_FALSE(MonthCalendarLayout::isCompleted(series, rangeDay("2024-05-01"), false));
    EXPECT_TRUE(MonthCalendarLayout::isCompleted(series, rangeDay("2024-05-08"), false));
}
