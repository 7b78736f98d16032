/*
 * Turns small tables of events into a day's timeline and compares the outcome as text. A row's
 * events pass through timelineEvents into DayTimelineLayout::build together with a date, a zone
 * and a minimum drawn length, and timelineText writes the result back as one line. Positions are
 * minutes of the day from 0 to 1440, so the expected strings can be worked out by hand. A second
 * table checks how a position on that scale is rounded to a minute.
 */
#include "shared/services/layout/day_timeline_layout.h"

#include "shared/models/calendar_event.h"

#include <gtest/gtest.h>

namespace day_timeline_test {

// Times are UTC instants, or ten-character dates for all-day events. The members with defaults
// come last, so a row can stop after its end.
struct Item {
    const char *id;
    const char *start;
    const char *end;
    const char *title = "";
    const char *occurrenceKey = nullptr;
    bool deleted = false;
};

std::vector<CalendarEvent> timelineEvents(const std::vector<Item> &items)
{
    std::vector<CalendarEvent> out;
    for (const Item &i : items) {
        CalendarEvent::Fields f;
        f.id = QString::fromLatin1(i.id);
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QString::fromLatin1(i.title);
        f.start = QString::fromLatin1(i.start);
        f.end = QString::fromLatin1(i.end);
        // A date such as "2024-05-06" has ten characters and an instant has more. Unreadable texts
        // such as "bad" or "nope" therefore count as timed events, and the tables expect them to
        // be missing from the result.
        f.allDay = f.start.size() == 10;
        // Left unset for a null key, and timelineText then prints the bare id without a slash.
        if (i.occurrenceKey)
            f.occurrenceKey = QString::fromLatin1(i.occurrenceKey);
        if (i.deleted)
            f.deletedAt = Instant::fromSeconds(1);
        out.emplace_back(std::move(f));
    }
    return out;
}

// "<id> <start>-<end>/<visual end> <column>/<count>", "<" and ">" for the
// continuation flags; timed events in layout order, then "all-day:" and their ids
// with their occurrence keys.
std::string timelineText(const DayTimelineLayout &layout)
{
    QStringList parts;
    for (const DayTimelineEventLayout &e : layout.timed) {
        // Whole minutes print without a decimal point while a half shows, so 10:00:30 reads as
        // 600.5 and 11:00 as 660.
        QString text = QStringLiteral("%1 %2-%3/%4 %5/%6")
                           .arg(e.event.id())
                           .arg(e.startMinute)
                           .arg(e.endMinute)
                           .arg(e.visualEndMinute)
                           .arg(e.column)
                           .arg(e.columnCount);
        if (e.continuesBefore)
            text += QLatin1Char('<');
        if (e.continuesAfter)
            text += QLatin1Char('>');
        parts << text;
    }
    // Written only when there is something to list, so the timed cases need no empty "all-day:" at
    // their end.
    if (!layout.allDay.empty()) {
        QStringList ids;
        for (const CalendarEvent &e : layout.allDay)
            ids << e.id() + (e.occurrenceKey() ? QLatin1Char('/') + *e.occurrenceKey() : QString());
        parts << QStringLiteral("all-day: ") + ids.join(QLatin1Char(' '));
    }
    return parts.join(QStringLiteral(" | ")).toStdString();
}

TEST(DayTimelineLayout, BuildsClustersAndColumns)
{
    struct Case {
        const char *name;
        const char *date;
        // Minutes follow this zone: 01:00Z is 10:00 in Tokyo, minute 600. When clocks go back
        // inside an event, its end is the start plus the time elapsed: from the first 01:30 to the
        // second 01:15 is 45 minutes, so 90 becomes 135, where the wall clock would give 75,
        // before the start. A day of 23 or 25 hours still fills 0 to 1440.
        const char *zone;
        std::vector<Item> events;
        // The count after the slash is shared by a whole cluster. With A 540-600, B 570-630 and C
        // 600-660, C takes column 0 again because A is over, yet B still links it to the others,
        // so it counts two columns as well.
        const char *expected;
        // Shortest drawn length in minutes, which also decides overlap. A ends at 550 but is drawn
        // to 570 with a minimum of 30, so B at 555 needs a second column; with 15 it is drawn to
        // 555, just where B starts, and both get the full width.
        double minimum = 30;
    } cases[] = {
        {"23:30 to 00:30, first day", "2024-05-06", "UTC",
         {{"A", "2024-05-06T23:30:00.000Z", "2024-05-07T00:30:00.000Z"}}, "A 1410-1440/1440 0/1>"},
        {"23:30 to 00:30, second day", "2024-05-07", "UTC",
         {{"A", "2024-05-06T23:30:00.000Z", "2024-05-07T00:30:00.000Z"}}, "A 0-30/30 0/1<"},
        {"zero length", "2024-05-06", "Asia/Tokyo",
         {{"A", "2024-05-06T01:00:00.000Z", "2024-05-06T01:00:00.000Z"}}, "A 600-600/630 0/1"},
        {"seconds are a fraction of a minute", "2024-05-06", "UTC",
         {{"A", "2024-05-06T10:00:30.000Z", "2024-05-06T11:00:00.000Z"}}, "A 600.5-660/660 0/1"},
        {"an end at the day's midnight belongs to the day before", "2024-05-07", "UTC",
         {{"A", "2024-05-06T23:00:00.000Z", "2024-05-07T00:00:00.000Z"},
          {"Z", "2024-05-07T00:00:00.000Z", "2024-05-07T00:00:00.000Z"}},
         "Z 0-0/30 0/1"},
        {"the day before ends at 1440 without running on", "2024-05-06", "UTC",
         {{"A", "2024-05-06T23:00:00.000Z", "2024-05-07T00:00:00.000Z"},
          {"Z", "2024-05-07T00:00:00.000Z", "2024-05-07T00:00:00.000Z"}},
         "A 1380-1440/1440 0/1"},
        {"a cluster of three in two columns", "2024-05-06", "UTC",
         {{"C", "2024-05-06T10:00:00.000Z", "2024-05-06T11:00:00.000Z"},
          {"B", "2024-05-06T09:30:00.000Z", "2024-05-06T10:30:00.000Z"},
          {"A", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z"}},
         "A 540-600/600 0/2 | B 570-630/630 1/2 | C 600-660/660 0/2"},
        {"an event starting where the cluster ends starts a new one", "2024-05-06", "UTC",
         {{"A", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z"},
          {"B", "2024-05-06T09:30:00.000Z", "2024-05-06T10:00:00.000Z"},
          {"C", "2024-05-06T10:00:00.000Z", "2024-05-06T11:00:00.000Z"}},
         "A 540-600/600 0/2 | B 570-600/600 1/2 | C 600-660/660 0/1"},
        {"a short event is drawn for the minimum and overlaps", "2024-05-06", "UTC",
         {{"A", "2024-05-06T09:00:00.000Z", "2024-05-06T09:10:00.000Z"},
          {"B", "2024-05-06T09:15:00.000Z", "2024-05-06T09:45:00.000Z"}},
         "A 540-550/570 0/2 | B 555-585/585 1/2"},
        {"with a minimum of 15 it does not", "2024-05-06", "UTC",
         {{"A", "2024-05-06T09:00:00.000Z", "2024-05-06T09:10:00.000Z"},
          {"B", "2024-05-06T09:15:00.000Z", "2024-05-06T09:45:00.000Z"}},
         "A 540-550/555 0/1 | B 555-585/585 0/1", 15},
        {"of equal starts the longer takes column 0", "2024-05-06", "UTC",
         {{"A", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z"},
          {"B", "2024-05-06T09:00:00.000Z", "2024-05-06T11:00:00.000Z"}},
         "B 540-660/660 0/2 | A 540-600/600 1/2"},
        {"equal in time, by title", "2024-05-06", "UTC",
         {{"A", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z", "b"},
          {"B", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z", "a"}},
         "B 540-600/600 0/2 | A 540-600/600 1/2"},
        // The clock goes back from 02:00 to 01:00: from the first 01:30 to the second 01:15.
        {"the clock set back inside the event", "2024-11-03", "America/New_York",
         {{"A", "2024-11-03T05:30:00.000Z", "2024-11-03T06:15:00.000Z"}}, "A 90-135/135 0/1"},
        {"a day of 25 hours", "2024-11-03", "America/New_York",
         {{"A", "2024-11-03T04:00:00.000Z", "2024-11-04T05:00:00.000Z"}}, "A 0-1440/1440 0/1"},
        {"a day of 23 hours", "2024-03-10", "America/New_York",
         {{"A", "2024-03-10T05:00:00.000Z", "2024-03-11T04:00:00.000Z"},
          {"B", "2024-03-11T03:30:00.000Z", "2024-03-11T04:30:00.000Z"}},
         "A 0-1440/1440 0/2 | B 1410-1440/1440 1/2>"},
        {"unreadable, reversed and deleted events are left out", "2024-05-06", "UTC",
         {{"A", "2024-05-06T09:00:00.000Z", "soon"},
          {"B", "2024-05-06T10:00:00.000Z", "2024-05-06T09:00:00.000Z"},
          {"C", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z", "", nullptr, true},
          {"D", "nope", "nope"},
          {"E", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z"}},
         "E 540-600/600 0/1"},
        {"all-day events touching the day, in their order", "2024-05-06", "UTC",
         {{"K", "2024-05-06", "2024-05-07", "", "k2"},
          {"K", "2024-05-06", "2024-05-07", "", "k1"},
          {"T", "2024-05-05", "2024-05-08", "b"},
          {"S", "2024-05-06", "2024-05-07", "a"},
          {"Y", "2024-05-06", "2024-05-07", "b"},
          {"X", "2024-05-06", "2024-05-07", "b"},
          {"O", "2024-05-05", "2024-05-06"},
          {"U", "bad", "2024-05-07"}},
         "all-day: T K/k1 K/k2 S X Y"},
    };
    for (const Case &c : cases) {
        // The parsed date is dereferenced without a check, so a date in the table has to be valid.
        const DayTimelineLayout layout = DayTimelineLayout::build(
            *CivilDate::parse(QString::fromLatin1(c.date)), timelineEvents(c.events), QString::fromLatin1(c.zone),
            c.minimum);
        EXPECT_EQ(timelineText(layout), c.expected) << c.name;
    }
}

// Snapping goes to the nearest quarter hour, halves upwards: 7.4 gives 0 and 7.5 gives 15.
// Selection goes down to the half hour, so 59.9 gives 30. Both stay inside the day: 1439 would
// snap to 1440 but is held at 1425, selection stops at 1410, and negative positions give 0.
TEST(DayTimelineLayout, SnapAndSelectionMinutes)
{
    struct Case {
        double position;
        int snap, selection;
    } cases[] = {
        {7.4, 0, 0}, {7.5, 15, 0}, {22.4, 15, 0}, {59.9, 60, 30}, {1439, 1425, 1410},
        {1500, 1425, 1410}, {-1, 0, 0}, {-20, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DayTimelineLayout::snapMinute(c.position), c.snap) << c.position;
        EXPECT_EQ(DayTimelineLayout::selectionMinute(c.position), c.selection) << c.position;
    }
}

} // namespace day_timeline_test
