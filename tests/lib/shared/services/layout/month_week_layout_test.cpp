/*
 * Exercises the month view's week layout: placing events as bars in rows under one to seven date
 * columns, laying a row out again from its own pieces, the keys and ordering behind the placing,
 * and moving an event to another day. Tables of EventRow go through make and makeAll into events,
 * settingsWith supplies the settings, and describe flattens a layout into one line of text that is
 * compared with the expected one. Placing follows the compare order, so a change in ordering or
 * keys also shows up in the week tests.
 */
#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace month_week_test {

// One event of a case. A ten-character start is an all-day date.
struct EventRow {
    const char *id;
    const char *start;
    // Exclusive for all-day events: 2024-05-07 to 2024-05-10 covers the 7th, 8th and 9th.
    const char *end;
    bool completed = false;
    QSet<QString> completedDates = {};
    bool repeats = false;
    // When null, the event gets no occurrence key, and a repeating event is then keyed by its
    // start text.
    const char *occurrenceKey = nullptr;
    const char *title = "";
    bool deleted = false;
};

CalendarEvent make(const EventRow &s)
{
    CalendarEvent::Fields f;
    // Ids are read as UTF-8 because the Compare test uses ids with characters beyond Latin-1; the
    // other texts are plain Latin-1.
    f.id = QString::fromUtf8(s.id);
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QString::fromLatin1(s.title);
    f.start = QString::fromLatin1(s.start);
    f.end = QString::fromLatin1(s.end);
    // "2024-05-07" has ten characters and makes an all-day event. Anything else is timed,
    // including unreadable texts such as "soon", which is how the failure tests get a timed event
    // with a bad start.
    f.allDay = f.start.size() == 10;
    f.completed = s.completed;
    f.completedDates = s.completedDates;
    if (s.repeats)
        f.recurrence = shared_json::share(Json{{"frequency", "DAILY"}});
    if (s.occurrenceKey)
        f.occurrenceKey = QString::fromLatin1(s.occurrenceKey);
    // The instant itself is arbitrary; having a deletion time is what marks the event as deleted.
    if (s.deleted)
        f.deletedAt = Instant::fromSeconds(1);
    return CalendarEvent(std::move(f));
}

std::vector<CalendarEvent> makeAll(const std::vector<EventRow> &rows)
{
    std::vector<CalendarEvent> out;
    for (const EventRow &s : rows)
        out.push_back(make(s));
    return out;
}

// Dereferences the parse result unchecked, so it must be given a valid date.
CivilDate day(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }

// Monday 2024-05-06 to Sunday 2024-05-12.
QList<CivilDate> mayWeek()
{
    // Column numbers in the expected texts are indexes into this list: 0 is Monday the 6th, 2 is
    // Wednesday the 8th, 6 is Sunday the 12th.
    QList<CivilDate> dates;
    for (int i = 0; i < 7; ++i)
        dates << day("2024-05-06").addDays(i);
    return dates;
}

// eventCount is the row budget for layouts whose options give no maxRows, so cases with empty
// options run with three rows. The cross-day switch sits in the nested "japan" object, unlike the
// other settings.
AppSettings settingsWith(const char *zone, bool crossDay, bool showCompleted, int eventCount = 3)
{
    return AppSettings::defaults().copyWith(Json{{"timezone", zone},
                                                 {"showCompleted", showCompleted},
                                                 {"eventCount", eventCount},
                                                 {"japan", Json{{"eventCrossDay", crossDay}}}});
}

// "<id> <first>-<last>@<row>", then "h" for a hidden piece, "<" and ">" for the
// continuation flags; pieces in placing order, joined by " | ".
std::string describe(const MonthWeekLayout &layout)
{
    QStringList parts;
    // Segments are not sorted here, so comparing the text also checks the order in which the
    // layout placed them.
    for (const MonthEventSegment &s : layout.segments) {
        QString text = QStringLiteral("%1 %2-%3@%4").arg(s.event.id()).arg(s.startColumn).arg(s.endColumn).arg(s.row);
        if (!s.visible)
            text += QLatin1Char('h');
        if (s.continuesBefore)
            text += QLatin1Char('<');
        if (s.continuesAfter)
            text += QLatin1Char('>');
        parts << text;
    }
    return parts.join(QStringLiteral(" | ")).toStdString();
}

TEST(MonthWeekLayout, DateColumnsAreCheckedWithTheirMessages)
{
    const AppSettings settings = settingsWith("UTC", true, true);
    // One date more than the largest allowed week, and still consecutive, so that the count is
    // what gets rejected.
    QList<CivilDate> eight = mayWeek();
    eight << day("2024-05-13");
    struct Case {
        QList<CivilDate> dates;
        const char *message;
    } cases[] = {
        {{}, "A week must have one to seven date columns."},
        {eight, "A week must have one to seven date columns."},
        {{day("2024-05-01"), day("2024-05-03")}, "Week dates must be consecutive."},
        {{day("2024-05-02"), day("2024-05-01")}, "Week dates must be consecutive."},
    };
    // No events are passed, which leaves the date columns as the cause of the error.
    for (const Case &c : cases) {
        try {
            MonthCalendarLayout::week(c.dates, {}, settings, false);
            // Reached when nothing was thrown; without it a missing check would let the case pass
            // silently.
            ADD_FAILURE() << c.message;
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
    }
    // One column is a week too; month and year roll over between neighbours.
    EXPECT_EQ(MonthCalendarLayout::week({day("2024-05-01")}, {}, settings, false).overflow.size(), 1u);
    EXPECT_NO_THROW(MonthCalendarLayout::week({day("2024-12-31"), day("2025-01-01")}, {}, settings, false));
}

TEST(MonthWeekLayout, PlacesBarsByRowsPerColumn)
{
    struct Case {
        const char *name;
        // Events with equal key texts are merged before placing. Id "a|b" without a suffix gives
        // "a|b|", and id "a" with occurrence key "b|" gives the same text, so the later event
        // alone remains.
        std::vector<EventRow> events;
        AppSettings settings;
        // Reserved rows are taken from the top of a day and use up the budget. With maxRows 3 and
        // two rows reserved on the 8th, A gets row 2, the last visible one, while B and C land in
        // rows 3 and 4 and are hidden.
        MonthCalendarLayout::WeekOptions options;
        // A bar keeps its row until that row is taken on some day, then the rest looks for a new
        // one. A covers columns 1 to 3; with row 0 reserved in column 2 it stops after column 1,
        // and the rest goes to row 1 as "A 2-3@1<".
        const char *expected;
        // Hidden events per column. With a budget of 0, A covers columns 1 to 3 and B column 2,
        // which gives 0, 1, 2, 1, 0, 0, 0. Days with reserved rows add nothing by themselves.
        std::vector<int> overflow;
        // Last and defaulted, so that just the case about the whole-event flag has to spell it
        // out.
        bool signedIn = false;
    } cases[] = {
        {"all-day end one day after the start covers one day",
         {{"A", "2024-05-07", "2024-05-08"}},
         settingsWith("UTC", true, true), {}, "A 1-1@0", {0, 0, 0, 0, 0, 0, 0}},
        {"all-day end equal to the start covers one day",
         {{"A", "2024-05-07", "2024-05-07"}},
         settingsWith("UTC", true, true), {}, "A 1-1@0", {0, 0, 0, 0, 0, 0, 0}},
        {"22:00 to midnight in the display zone covers the first day only",
         {{"A", "2024-05-07T13:00:00.000Z", "2024-05-07T15:00:00.000Z"}},
         settingsWith("Asia/Tokyo", true, true), {}, "A 1-1@0", {0, 0, 0, 0, 0, 0, 0}},
        {"zero length at midnight covers its day",
         {{"A", "2024-05-07T15:00:00.000Z", "2024-05-07T15:00:00.000Z"}},
         settingsWith("Asia/Tokyo", true, true), {}, "A 2-2@0", {0, 0, 0, 0, 0, 0, 0}},
        {"without eventCrossDay every day is a piece of its own",
         {{"A", "2024-05-07", "2024-05-10"}},
         settingsWith("UTC", false, true), {}, "A 1-1@0> | A 2-2@0<> | A 3-3@0<", {0, 0, 0, 0, 0, 0, 0}},
        {"with eventCrossDay one bar",
         {{"A", "2024-05-05", "2024-05-10"}},
         settingsWith("UTC", true, true), {}, "A 0-3@0<", {0, 0, 0, 0, 0, 0, 0}},
        {"a reserved row on day two ends the bar; the rest searches its own row",
         {{"A", "2024-05-07", "2024-05-10"}},
         settingsWith("UTC", true, true), {.reservedRowsByDate = {{"2024-05-08", 1}}},
         "A 1-1@0> | A 2-3@1<", {0, 0, 0, 0, 0, 0, 0}},
        {"a bar placed earlier on day two ends the bar",
         {{"A", "2024-05-07", "2024-05-10", true}, {"B", "2024-05-08", "2024-05-09"}},
         settingsWith("UTC", true, true), {}, "B 2-2@0 | A 1-1@0> | A 2-3@1<", {0, 0, 0, 0, 0, 0, 0}},
        {"reserved rows count against the budget",
         {{"A", "2024-05-08T01:00:00.000Z", "2024-05-08T02:00:00.000Z"},
          {"B", "2024-05-08T03:00:00.000Z", "2024-05-08T04:00:00.000Z"},
          {"C", "2024-05-08T05:00:00.000Z", "2024-05-08T06:00:00.000Z"}},
         settingsWith("UTC", true, true), {.maxRows = 3, .reservedRowsByDate = {{"2024-05-08", 2}}},
         "A 2-2@2 | B 2-2@3h | C 2-2@4h", {0, 0, 2, 0, 0, 0, 0}},
        {"a bar cut by reserved rows goes on hidden, one day per piece",
         {{"A", "2024-05-07", "2024-05-10"}},
         settingsWith("UTC", true, true), {.maxRows = 2, .reservedRowsByDate = {{"2024-05-08", 2}}},
         "A 1-1@0> | A 2-2@2h<> | A 3-3@0<", {0, 0, 1, 0, 0, 0, 0}},
        {"a budget of 0 hides every piece and counts every event",
         {{"A", "2024-05-07", "2024-05-10"}, {"B", "2024-05-08", "2024-05-09"}},
         settingsWith("UTC", true, true), {.maxRows = 0},
         "A 1-1@0h> | A 2-2@0h<> | A 3-3@0h< | B 2-2@1h", {0, 1, 2, 1, 0, 0, 0}},
        {"the eventCount setting is the budget when none is given",
         {{"A", "2024-05-08", "2024-05-09"}, {"B", "2024-05-08", "2024-05-09"}, {"C", "2024-05-08", "2024-05-09"}},
         settingsWith("UTC", true, true, 2), {}, "A 2-2@0 | B 2-2@1 | C 2-2@2h", {0, 0, 1, 0, 0, 0, 0}},
        {"a hidden completed event is not counted",
         {{"A", "2024-05-08", "2024-05-09", true}},
         settingsWith("UTC", true, false), {.maxRows = 0}, "", {0, 0, 0, 0, 0, 0, 0}},
        {"signed in, the whole-event flag does not count",
         {{"A", "2024-05-08", "2024-05-09", true}},
         settingsWith("UTC", true, false), {}, "A 2-2@0", {0, 0, 0, 0, 0, 0, 0}, true},
        {"a series done on one day is left out of that day only",
         {{"S", "2024-05-07", "2024-05-10", false, {"2024-05-08"}, true}},
         settingsWith("UTC", true, false), {}, "S 1-1@0> | S 3-3@0<", {0, 0, 0, 0, 0, 0, 0}},
        {"a day left out of the visible dates breaks the bar",
         {{"A", "2024-05-07", "2024-05-10"}},
         settingsWith("UTC", true, true), {.visibleDates = QSet<QString>{"2024-05-07", "2024-05-09"}},
         "A 1-1@0> | A 3-3@0<", {0, 0, 0, 0, 0, 0, 0}},
        {"of two equal keys the later wins",
         {{"A", "2024-05-07", "2024-05-08"}, {"A", "2024-05-09", "2024-05-10"}},
         settingsWith("UTC", true, true), {}, "A 3-3@0", {0, 0, 0, 0, 0, 0, 0}},
        {"equal key texts are one occurrence, however id and suffix make them",
         {{"a|b", "2024-05-07", "2024-05-08"}, {"a", "2024-05-09", "2024-05-10", false, {}, false, "b|"}},
         settingsWith("UTC", true, true), {}, "a 3-3@0", {0, 0, 0, 0, 0, 0, 0}},
        {"deleted events are left out",
         {{"A", "2024-05-07", "2024-05-08", false, {}, false, nullptr, "", true}},
         settingsWith("UTC", true, true), {}, "", {0, 0, 0, 0, 0, 0, 0}},
        {"all-day before timed at 00:00 in the display zone, whatever the keys",
         {{"A", "2024-05-07T15:00:00.000Z", "2024-05-07T16:00:00.000Z"}, {"Z", "2024-05-08", "2024-05-09"}},
         settingsWith("Asia/Tokyo", true, true), {}, "Z 2-2@0 | A 2-2@1", {0, 0, 0, 0, 0, 0, 0}},
        {"equal starts go by key in code units",
         {{"b", "2024-05-08", "2024-05-09"}, {"B", "2024-05-08", "2024-05-09"}},
         settingsWith("UTC", true, true), {}, "B 2-2@0 | b 2-2@1", {0, 0, 0, 0, 0, 0, 0}},
        // Occurrences carry their series' completed days: on Wednesday the series
        // is open and keeps its early row; on Monday it is done and sorts last.
        {"a series done on Monday is open on Wednesday",
         {{"S", "2024-05-06T09:00:00.000Z", "2024-05-06T10:00:00.000Z", false, {"2024-05-06"}, true, "S/MON"},
          {"S", "2024-05-08T09:00:00.000Z", "2024-05-08T10:00:00.000Z", false, {"2024-05-06"}, true, "S/WED"},
          {"X", "2024-05-06T10:00:00.000Z", "2024-05-06T11:00:00.000Z"},
          {"Y", "2024-05-08T10:00:00.000Z", "2024-05-08T11:00:00.000Z"}},
         settingsWith("UTC", true, true), {}, "X 0-0@0 | S 2-2@0 | Y 2-2@1 | S 0-0@1", {0, 0, 0, 0, 0, 0, 0}},
    };
    // Hidden pieces are cut into single days, and a later day can be visible again: with two rows,
    // both reserved on the 8th, A is in row 0 on the 7th, hidden in row 2 on the 8th and back in
    // row 0 on the 9th.
    for (const Case &c : cases) {
        const MonthWeekLayout layout =
            MonthCalendarLayout::week(mayWeek(), makeAll(c.events), c.settings, c.signedIn, c.options);
        EXPECT_EQ(describe(layout), c.expected) << c.name;
        EXPECT_EQ(layout.overflow, c.overflow) << c.name;
    }
}

TEST(MonthWeekLayout, SegmentsNameTheirDaysAndVisibleOnesAreListed)
{
    // With a single row, e1 takes row 0 from the 7th to the 9th. That pushes e2 on the 7th and e3
    // on the 9th into row 1, where both are hidden.
    const MonthWeekLayout layout = MonthCalendarLayout::week(
        mayWeek(),
        makeAll({{"e1", "2024-05-07", "2024-05-10"}, {"e2", "2024-05-07", "2024-05-08"},
                 {"e3", "2024-05-09", "2024-05-10", false, {}, true}}),
        settingsWith("UTC", true, true), false, {.maxRows = 1});
    // Hidden pieces stay in segments, hence three; the assert also guards the indexing below.
    ASSERT_EQ(layout.segments.size(), 3u);
    // A segment key is the event key followed by the piece's first and last day. The last day is
    // inclusive, so an end of 2024-05-10 shows as 2024-05-09.
    EXPECT_EQ(layout.segments[0].key.toStdString(), "e1|:2024-05-07:2024-05-09");
    EXPECT_EQ(layout.segments[1].key.toStdString(), "e2|:2024-05-07:2024-05-07");
    // e3 repeats but has no occurrence key, so its start date stands in as the suffix of the event
    // key.
    EXPECT_EQ(layout.segments[2].key.toStdString(), "e3|2024-05-09:2024-05-09:2024-05-09");
    EXPECT_EQ(layout.maxRows, 1);
    // visibleSegments leaves out the two hidden pieces and keeps e1.
    const std::vector<MonthEventSegment> visible = layout.visibleSegments();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].key, layout.segments[0].key);
    EXPECT_EQ(layout.dates, mayWeek());
}

// A row laid out again from its own pieces places its events as laying them
// out from the events themselves would: pieces that run past the row, hidden
// ones, several pieces of one event and repeated occurrences included.
TEST(MonthWeekLayout, ARowLaidOutAgainPlacesItsEventsAsTheEventsWould)
{
    // Read in Tokyo time: "late" runs from 07:00 on the 6th to 11:00 on the 7th, and each "daily"
    // starts at 10:00, matching its key. "long" passes both edges of the week, "c" is done on its
    // day, and "gone" is deleted.
    const std::vector<CalendarEvent> events = makeAll({
        {"long", "2024-05-01", "2024-05-20"},
        {"trip", "2024-05-07", "2024-05-11"},
        {"late", "2024-05-05T22:00:00Z", "2024-05-07T02:00:00Z"},
        {"a", "2024-05-08", "2024-05-09"},
        {"b", "2024-05-08", "2024-05-09"},
        {"c", "2024-05-08", "2024-05-09", false, {"2024-05-08"}},
        {"daily", "2024-05-09T01:00:00Z", "2024-05-09T02:00:00Z", false, {}, true, "DAILY/20240509T100000/Asia/Tokyo"},
        {"daily", "2024-05-10T01:00:00Z", "2024-05-10T02:00:00Z", false, {}, true, "DAILY/20240510T100000/Asia/Tokyo"},
        {"gone", "2024-05-08", "2024-05-09", false, {}, false, nullptr, "", true},
    });
    struct Case {
        const char *name;
        bool crossDay;
        MonthCalendarLayout::WeekOptions options;
    };
    const Case cases[] = {
        {"fewer rows", true, {.maxRows = 1}},
        {"more rows", true, {.maxRows = 6}},
        {"a day's first row kept", true, {.maxRows = 2, .reservedRowsByDate = {{QStringLiteral("2024-05-08"), 1}}}},
        {"some days receive none",
         true,
         {.maxRows = 3,
          .visibleDates =
              QSet<QString>{QStringLiteral("2024-05-06"), QStringLiteral("2024-05-08"), QStringLiteral("2024-05-12")}}},
        {"one piece a day", false, {.maxRows = 2}},
    };
    for (const Case &c : cases) {
        // Completed events are switched off, so "c" must be missing from both layouts being
        // compared.
        const AppSettings settings = settingsWith("Asia/Tokyo", c.crossDay, false);
        // The first layout always uses three rows and no reserved or left-out days. On Wednesday
        // "long", "trip", "a" and "b" compete for them, so one is hidden; the case with six rows
        // works because the first layout still carries that hidden piece.
        const MonthWeekLayout first = MonthCalendarLayout::week(mayWeek(), events, settings, false, {.maxRows = 3});
        // The events are not passed again: weekAgain has just the earlier layout to work from, and
        // c.options replace the options that layout was made with.
        const MonthWeekLayout again = MonthCalendarLayout::weekAgain(first, settings, false, c.options);
        const MonthWeekLayout expected = MonthCalendarLayout::week(mayWeek(), events, settings, false, c.options);
        // The expected side is computed by week and not written out, so this test checks that the
        // two agree; whether week itself is right is left to the tables above.
        EXPECT_EQ(describe(again), describe(expected)) << c.name;
        EXPECT_EQ(again.overflow, expected.overflow) << c.name;
        EXPECT_EQ(again.maxRows, expected.maxRows) << c.name;
        // An assert, because the loop below indexes both lists with the same i.
        ASSERT_EQ(again.segments.size(), expected.segments.size()) << c.name;
        for (size_t i = 0; i < again.segments.size(); ++i)
            EXPECT_EQ(again.segments[i].key, expected.segments[i].key) << c.name;
    }
}

TEST(MonthWeekLayout, UnreadableTimesFail)
{
    // The start is readable and the end is not, so this fails only if the end is parsed too.
    EXPECT_THROW(MonthCalendarLayout::week(mayWeek(), makeAll({{"A", "2024-05-07T10:00:00Z", "later"}}),
                                           settingsWith("UTC", true, true), false),
                 FormatError);
    // A record replaced by a later one of the same key is never read.
    EXPECT_NO_THROW(MonthCalendarLayout::week(
        mayWeek(), makeAll({{"A", "soon", "later"}, {"A", "2024-05-07", "2024-05-08"}}),
        settingsWith("UTC", true, true), false));
}

// The suffix after the bar is the occurrence key if there is one, else the start of a repeating
// event, else nothing. A timed start goes in exactly as written, without conversion to a display
// zone.
TEST(MonthCalendarLayout, EventKey)
{
    struct Case {
        EventRow event;
        const char *key;
    } cases[] = {
        {{"e1", "2024-05-03", "2024-05-04", false, {}, true}, "e1|2024-05-03"},
        {{"e1", "2024-05-03", "2024-05-04"}, "e1|"},
        {{"e1", "2024-05-03", "2024-05-04", false, {}, true, "E1/20240503/ALLDAY"}, "e1|E1/20240503/ALLDAY"},
        {{"e1", "2024-05-03T01:00:00.000Z", "2024-05-03T02:00:00.000Z", false, {}, true},
         "e1|2024-05-03T01:00:00.000Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MonthCalendarLayout::eventKey(make(c.event)).toStdString(), c.key);
}

TEST(MonthCalendarLayout, Compare)
{
    using Options = MonthCalendarLayout::CompareOptions;
    struct Case {
        const char *name;
        EventRow a, b;
        Options options;
        // Expected sign of compare(a, b): negative puts a first. Only the sign is part of the
        // contract, not the size of the number.
        int sign;
    } cases[] = {
        {"earlier start first", {"B", "2024-05-07T01:00:00.000Z", "2024-05-07T02:00:00.000Z"},
         {"A", "2024-05-07T03:00:00.000Z", "2024-05-07T04:00:00.000Z"}, {}, -1},
        {"all-day at the same instant first", {"Z", "2024-05-07", "2024-05-08"},
         {"A", "2024-05-06T15:00:00.000Z", "2024-05-06T16:00:00.000Z"}, {}, -1},
        {"done after open", {"A", "2024-05-07", "2024-05-08", true}, {"B", "2024-05-08", "2024-05-09"}, {}, 1},
        {"done ignored without completion", {"A", "2024-05-07", "2024-05-08", true},
         {"B", "2024-05-08", "2024-05-09"}, {.considerCompletion = false}, -1},
        {"signed in, the whole-event flag is not done", {"A", "2024-05-07", "2024-05-08", true},
         {"B", "2024-05-08", "2024-05-09"}, {.signedIn = true}, -1},
        {"series done on another day is open", {"S", "2024-05-08", "2024-05-09", false, {"2024-05-06"}, true, "S/WED"},
         {"Y", "2024-05-09", "2024-05-10"}, {}, -1},
        {"series done on its own day is done", {"S", "2024-05-06", "2024-05-07", false, {"2024-05-06"}, true, "S/MON"},
         {"X", "2024-05-07", "2024-05-08"}, {}, 1},
        {"then keys by code units", {"b", "2024-05-07", "2024-05-08"}, {"B", "2024-05-07", "2024-05-08"}, {}, 1},
        {"beyond Latin-1 too", {"\u0190a", "2024-05-07", "2024-05-08"}, {"\u0130b", "2024-05-07", "2024-05-08"}, {}, 1},
        {"an id that begins another", {"ab", "2024-05-07", "2024-05-08"}, {"a", "2024-05-07", "2024-05-08"}, {}, -1},
        {"the bar after an id", {"a", "2024-05-07", "2024-05-08"}, {"a}", "2024-05-07", "2024-05-08"}, {}, -1},
        {"the same occurrence", {"A", "2024-05-07", "2024-05-08"}, {"A", "2024-05-07", "2024-05-08"}, {}, 0},
    };
    // Whole keys are compared, with the bar included. "ab|" comes before "a|" because 'b' (0x62)
    // is below '|' (0x7C), and "a|" comes before "a}|" because '}' is 0x7D. Comparing bare ids
    // would put "a" before "ab".
    for (const Case &c : cases) {
        // The zone matters for all-day events, which start at local midnight: 2024-05-07 in Tokyo
        // is 2024-05-06T15:00Z, the same instant as the timed event in the second case, so being
        // all-day decides.
        const int result = MonthCalendarLayout::compare(make(c.a), make(c.b), QStringLiteral("Asia/Tokyo"), c.options);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name;
        // Swapping the arguments must flip the sign and leave 0 at 0; sorting with an order that
        // broke this would give unreliable results.
        const int reverse = MonthCalendarLayout::compare(make(c.b), make(c.a), QStringLiteral("Asia/Tokyo"), c.options);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.name;
    }
    // The starts differ and could settle the order alone, yet the unreadable end still has to
    // fail.
    EXPECT_THROW(MonthCalendarLayout::compare(make({"A", "2024-05-07T01:00:00.000Z", "later"}),
                                              make({"B", "2024-05-07", "2024-05-08"}), QStringLiteral("UTC")),
                 FormatError);
}

TEST(MoveMonthCalendarEvent, MovesByWholeDaysKeepingWallTimeAndLength)
{
    struct Case {
        const char *name;
        EventRow event;
        const char *target;
        // The day on which the event was picked up; null means its own first day in the zone.
        const char *from;
        const char *start, *end;
    } cases[] = {
        // 09:30-10:15 in Berlin, three days on across the change to summer time on 31 March.
        {"timed across the spring change", {"A", "2024-03-29T08:30:00.000Z", "2024-03-29T09:15:00.000Z"},
         "2024-04-01", nullptr, "2024-04-01T07:30:00.000Z", "2024-04-01T08:15:00.000Z"},
        // 23:00 to 02:00, picked up on its second day.
        {"dragged from its second day", {"A", "2024-03-29T22:00:00.000Z", "2024-03-30T01:00:00.000Z"},
         "2024-04-02", "2024-03-30", "2024-04-01T21:00:00.000Z", "2024-04-02T00:00:00.000Z"},
        {"to the microsecond, the month rolling over",
         {"A", "2024-01-31T08:30:05.123456Z", "2024-01-31T09:00:00.000Z"}, "2024-02-01", nullptr,
         "2024-02-01T08:30:05.123456Z", "2024-02-01T09:00:00.000Z"},
        {"all-day keeps its days", {"A", "2024-03-30", "2024-04-01"}, "2024-04-05", nullptr, "2024-04-05",
         "2024-04-07"},
    };
    // The shift is the number of days from the picked-up day to the target, applied to the local
    // times. In the second case 30 March to 2 April is three days, so 23:00 on 29 March becomes
    // 23:00 on 1 April, which is 21:00Z in summer time instead of 22:00Z.
    for (const Case &c : cases) {
        const CalendarEvent moved =
            moveMonthCalendarEvent(make(c.event), day(c.target), QStringLiteral("Europe/Berlin"),
                                   c.from ? std::optional<CivilDate>(day(c.from)) : std::nullopt);
        // Compared as text, so the written precision counts too: a start given with six decimals
        // keeps all six.
        EXPECT_EQ(moved.start().toStdString(), c.start) << c.name;
        EXPECT_EQ(moved.end().toStdString(), c.end) << c.name;
    }
}

TEST(MoveMonthCalendarEvent, KeepsEveryOtherFieldAndAZeroMoveIsTheSameValue)
{
    // Sets the optional fields that a move could lose: completed days, recurrence, occurrence key
    // and title.
    const CalendarEvent event = make({"A", "2024-03-29T08:30:00.000Z", "2024-03-29T09:15:00.000Z", false,
                                      {"2024-03-29"}, true, "A/20240329T093000/Europe/Berlin", "Standup"});
    const QString zone = QStringLiteral("Europe/Berlin");
    // 08:30Z is 09:30 in Berlin on the same date, so the target is the event's own day and the
    // shift is zero.
    EXPECT_TRUE(moveMonthCalendarEvent(event, day("2024-03-29"), zone).isSameRecord(event));
    // The event does not lie on 3 April, but picking it up and dropping it on the same day is
    // still a shift of zero.
    EXPECT_TRUE(moveMonthCalendarEvent(event, day("2024-04-03"), zone, day("2024-04-03")).isSameRecord(event));

    const CalendarEvent moved = moveMonthCalendarEvent(event, day("2024-04-03"), zone);
    // Five days on, 09:30 in Berlin is 07:30Z, because summer time has begun in between.
    EXPECT_EQ(moved.start().toStdString(), "2024-04-03T07:30:00.000Z");
    EXPECT_EQ(moved.end().toStdString(), "2024-04-03T08:15:00.000Z");
    EXPECT_EQ(moved.title(), event.title());
    // The key goes on naming the original time, 09:30 on 29 March; moving the event must not
    // rewrite it.
    EXPECT_EQ(moved.occurrenceKey(), event.occurrenceKey());
    EXPECT_EQ(moved.completedDates(), event.completedDates());
    EXPECT_NE(moved.recurrence(), nullptr);

    EXPECT_THROW(moveMonthCalendarEvent(make({"A", "soon", "later"}), day("2024-04-03"), zone), FormatError);
}

} // namespace month_week_test
