/*
 * Checks how calendars, events and settings become the grid of one month: its days, its events in
 * order, its failures and its week rows with bars. Short Row entries become events through
 * eventOf, go through MonthCalendarProjection, often by way of mayOf, and come back as ids or as
 * text for comparison. Several tests hold two ways of building against each other, such as a
 * source read from the masters and one taken from an EventRangeIndex, or months built together and
 * alone. Where both ways could be wrong alike, literal dates or ids are checked too. The last test
 * takes its events from a running event service.
 */
#include "lib/shared/services/events/event_service_fixture.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/events/event_range_index.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/utils/iso8601.h"

#include <gtest/gtest.h>

namespace month_projection_test {

using event_service_testing::at;

// Without an end, so the number of occurrences follows from the grid alone: a series from 30 May
// shows four times in May's grid, which ends on 2 June.
const char *const kDailyRule =
    R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})";
// A series with this rule has to start on a Monday. The TUESDAY rows break that on purpose to get
// a failure.
const char *const kMondayRule =
    R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO","byWeekdays":[{"weekday":"MO"}],"end":{"type":"NEVER"}})";

// Dereferences the parsed date unchecked, so it is meant for valid literals.
CivilDate on(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }

// One event in short form. The members after the end have defaults; rows that need a title have to
// spell out calendar, rule and completed dates before it.
struct Row {
    const char *id;
    const char *start; // ten characters: all-day
    const char *end;
    const char *calendar = "mirvo:LOCAL";
    const char *rule = nullptr;
    // Days as yyyy-MM-dd in the zone of the display, on which a series counts as done. An
    // occurrence at 23:00Z on 9 May is at 08:00 on 10 May in Tokyo and is ticked off by
    // "2024-05-10".
    QSet<QString> completedDates = {};
    const char *title = "";
};

CalendarEvent eventOf(const Row &r)
{
    CalendarEvent::Fields f;
    f.id = QString::fromLatin1(r.id);
    f.calendarId = QString::fromLatin1(r.calendar);
    f.title = QString::fromLatin1(r.title);
    f.start = QString::fromLatin1(r.start);
    f.end = QString::fromLatin1(r.end);
    // Texts such as "soon" are not ten characters long and so make a timed event, whose times then
    // fail to parse. The BADTIME rows rely on this.
    f.allDay = f.start.size() == 10;
    // The zone in which a series repeats. Tests that need a series from elsewhere replace it with
    // copyWith afterwards.
    f.timeZone = QStringLiteral("Asia/Tokyo");
    // A value other than 0, so that a revision lost on the way from master to occurrence would be
    // noticed; the texts print 0 where there is none.
    f.localRevision = 4;
    f.completedDates = r.completedDates;
    // Without a rule the event stays a single one. The FORTNIGHTLY rule is well-formed JSON and
    // passes here; it is turned down only when the projection reads the series.
    if (r.rule)
        f.recurrence = shared_json::share(Json::parse(r.rule));
    return CalendarEvent(std::move(f));
}

// Keeps the order of the rows, which matters: of two masters with one id that both touch the grid,
// a build shows the later.
std::vector<CalendarEvent> eventsOf(const std::vector<Row> &rows)
{
    std::vector<CalendarEvent> out;
    for (const Row &r : rows)
        out.push_back(eventOf(r));
    return out;
}

// One shown calendar, one hidden and one whose id does not begin with "mirvo:". Tests that want
// the hidden one shown replace the entry at index 1, so it has to stay second.
std::vector<MirvoCalendar> projectionCalendars()
{
    return {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Mine"), 0xFF3366CC),
            MirvoCalendar(QStringLiteral("mirvo:HIDDEN"), QStringLiteral("Hidden"), 0xFF3366CC, false),
            MirvoCalendar(QStringLiteral("device:1"), QStringLiteral("Device"), 0xFF3366CC)};
}

// Tokyo and weeks from Monday are what the literal dates in the tests are reckoned with: May 2024
// then fills the rows from 29 April to 2 June. Callers put further changes on top with copyWith.
AppSettings projectionSettings(const char *scroll = "horizontal", bool leadingWeekToPrevious = false,
                               bool showCompleted = true)
{
    return AppSettings::defaults().copyWith(
        Json{{"timezone", "Asia/Tokyo"},
             {"firstWeekday", 1},
             {"scrollDirection", scroll},
             {"showCompleted", showCompleted},
             {"japan", Json{{"showLeadingPartialWeekInPreviousMonth", leadingWeekToPrevious}}}});
}

MonthCalendarProjection mayOf(const std::vector<Row> &rows, const AppSettings &settings = projectionSettings(),
                              const MonthCalendarProjection::Options &options = {})
{
    // The month is named by a day inside it. The current time is a different day, noon of 10 May
    // in Tokyo, so a test can tell today's cell from the day that was asked for.
    return MonthCalendarProjection::build(projectionCalendars(), eventsOf(rows), QStringLiteral("ja"), on("2024-05-17"),
                                          settings, ZonedDateTime(at("2024-05-10T03:00:00Z"),
                                                                  CalendarDates::zone(QStringLiteral("Asia/Tokyo"))),
                                          options);
}

// Repeats an id for each occurrence, so the length of a series can be read off the list. The mark
// follows completed() of the event itself: eventsOn returns a finished occurrence with it, while
// the list for the whole grid keeps the finished day in completedDates and shows the plain id.
QStringList ids(const std::vector<CalendarEvent> &events)
{
    QStringList out;
    for (const CalendarEvent &e : events)
        out << e.id() + (e.completed() ? QStringLiteral("(done)") : QString());
    return out;
}

// Which events got a bar in any row.
QSet<QString> barred(const MonthCalendarProjection &p)
{
    // A set, since an event running over several weeks has a segment in each. Segments count
    // whether or not their visible flag is set.
    QSet<QString> out;
    for (const MonthWeekLayout &w : p.weeks())
        for (const MonthEventSegment &s : w.segments)
            out.insert(s.event.id());
    return out;
}

TEST(MonthCalendarProjection, MonthBlockByScrollDirection)
{
    struct Case {
        const char *month;
        // 1 is Monday and 7 is Sunday: with 7 the grid for May 2024 starts on Sunday 28 April
        // instead of Monday 29 April.
        int firstWeekday;
        const char *scroll;
        // With vertical scrolling this hands a month's incomplete first week to the month before.
        // May 2024 then begins on 6 May, and in turn takes June's first days up to 2 June, which
        // leaves four rows.
        bool leadingWeekToPrevious;
        // The shown pair bounds days(), the row pair bounds the week rows. They part in vertical
        // scrolling: May shows the 1st to the 31st, while its rows still run in whole weeks from
        // 29 April to 2 June.
        const char *firstShown, *lastShown, *firstRow, *lastRow;
        // February 2021 starts on a Monday and has 28 days, so it fills exactly four rows.
        // February 2026 starts on a Sunday and needs a fifth.
        int rows;
    };
    const Case cases[] = {
        {"2024-05-17", 1, "horizontal", false, "2024-04-29", "2024-06-02", "2024-04-29", "2024-06-02", 5},
        {"2024-05-17", 1, "vertical", false, "2024-05-01", "2024-05-31", "2024-04-29", "2024-06-02", 5},
        {"2024-05-17", 1, "vertical", true, "2024-05-06", "2024-06-02", "2024-05-06", "2024-06-02", 4},
        // The preference alone moves nothing in horizontal scrolling.
        {"2024-05-17", 1, "horizontal", true, "2024-04-29", "2024-06-02", "2024-04-29", "2024-06-02", 5},
        // July 2024 starts on a Monday: nothing to hand to June.
        {"2024-07-31", 1, "vertical", true, "2024-07-01", "2024-08-04", "2024-07-01", "2024-08-04", 5},
        {"2024-05-01", 7, "horizontal", false, "2024-04-28", "2024-06-01", "2024-04-28", "2024-06-01", 5},
        {"2021-02-10", 1, "horizontal", false, "2021-02-01", "2021-02-28", "2021-02-01", "2021-02-28", 4},
        {"2026-02-10", 1, "vertical", false, "2026-02-01", "2026-02-28", "2026-01-26", "2026-03-01", 5},
    };
    for (const Case &c : cases) {
        // The weekday goes on top of the Monday that projectionSettings puts in.
        const AppSettings settings = projectionSettings(c.scroll, c.leadingWeekToPrevious)
                                         .copyWith(Json{{"firstWeekday", c.firstWeekday}});
        const MonthCalendarProjection p = MonthCalendarProjection::build(
            projectionCalendars(), {}, QStringLiteral("en"), on(c.month), settings, ZonedDateTime());
        SCOPED_TRACE(std::string(c.month) + " " + c.scroll + (c.leadingWeekToPrevious ? " leading" : ""));
        // Stops here if there are no days, because front() and back() of an empty list are
        // undefined. The same goes for the number of rows further down.
        ASSERT_FALSE(p.days().empty());
        EXPECT_EQ(p.days().front().key(), QString::fromLatin1(c.firstShown));
        EXPECT_EQ(p.days().back().key(), QString::fromLatin1(c.lastShown));
        // Right ends alone would not show a gap or a doubled day between them. From 29 April to 2
        // June this makes 35.
        EXPECT_EQ(qint64(p.days().size()), on(c.lastShown).dayNumber() - on(c.firstShown).dayNumber() + 1);
        ASSERT_EQ(int(p.weeks().size()), c.rows);
        EXPECT_EQ(p.weeks().front().dates.front(), on(c.firstRow));
        EXPECT_EQ(p.weeks().back().dates.back(), on(c.lastRow));
    }
}

TEST(MonthCalendarProjection, OnlyVisibleMirvoCalendarsCountAndHiddenCellsGetNoBars)
{
    // The first four differ only in their calendar: shown, hidden, not a Mirvo one, and one that
    // is not in the list of calendars. APRIL lies in the first row of May's grid but outside the
    // month.
    const std::vector<Row> rows = {
        {"MINE", "2024-05-10T01:00:00.000Z", "2024-05-10T02:00:00.000Z"},
        {"HIDDEN", "2024-05-10T01:00:00.000Z", "2024-05-10T02:00:00.000Z", "mirvo:HIDDEN"},
        {"DEVICE", "2024-05-10T01:00:00.000Z", "2024-05-10T02:00:00.000Z", "device:1"},
        {"UNKNOWN", "2024-05-10T01:00:00.000Z", "2024-05-10T02:00:00.000Z", "mirvo:ELSEWHERE"},
        {"APRIL", "2024-04-30", "2024-05-01"},
    };
    const MonthCalendarProjection horizontal = mayOf(rows);
    // Sorted by time and not in the order of the rows, where MINE comes first.
    EXPECT_EQ(ids(horizontal.events()), (QStringList{"APRIL", "MINE"}));
    EXPECT_EQ(barred(horizontal), (QSet<QString>{"APRIL", "MINE"}));

    // In vertical scrolling April's cells of the first row stay empty, though the
    // event lies in the grid's window.
    const MonthCalendarProjection vertical = mayOf(rows, projectionSettings("vertical"));
    EXPECT_EQ(ids(vertical.events()), (QStringList{"APRIL", "MINE"}));
    EXPECT_EQ(barred(vertical), (QSet<QString>{"MINE"}));
}

TEST(MonthCalendarProjection, ExpansionFailuresAreCollected)
{
    const std::vector<Row> rows = {
        {"DAILY", "2024-05-30T01:00:00.000Z", "2024-05-30T02:00:00.000Z", "mirvo:LOCAL", kDailyRule},
        // A Tuesday start for a Monday rule.
        {"TUESDAY", "2024-05-07T01:00:00.000Z", "2024-05-07T02:00:00.000Z", "mirvo:LOCAL", kMondayRule},
        {"UNREADABLE", "2024-05-07T01:00:00.000Z", "2024-05-07T02:00:00.000Z", "mirvo:LOCAL",
         R"({"specVersion":1,"frequency":"FORTNIGHTLY"})"},
        {"BADTIME", "soon", "later"},
        {"SINGLE", "2024-05-08", "2024-05-09"},
    };
    const MonthCalendarProjection p = mayOf(rows);
    // The ids come back in alphabetical order, whatever the order of the rows. One series that
    // cannot be expanded leaves the others untouched.
    EXPECT_EQ(p.failures().keys(), (QStringList{"BADTIME", "TUESDAY", "UNREADABLE"}));
    // 7 May 2024 is a Tuesday, so the start is not one of the days that the rule yields.
    EXPECT_EQ(p.failures().value("TUESDAY"), QStringLiteral("DTSTART does not match recurrence"));
    // Only the presence of a message is required here; its wording is left open.
    EXPECT_FALSE(p.failures().value("UNREADABLE").isEmpty());
    EXPECT_EQ(p.failures().value("BADTIME"), QStringLiteral("Invalid date format"));
    // The others are whole: the daily series from 05-30 to the grid's last day.
    EXPECT_EQ(ids(p.events()), (QStringList{"SINGLE", "DAILY", "DAILY", "DAILY", "DAILY"}));
    EXPECT_EQ(barred(p), (QSet<QString>{"SINGLE", "DAILY"}));
}

// One source read once serves month after month and any set of shown
// calendars, as a build from the masters would; a source read in another zone
// than the settings' is not used for placing.
TEST(MonthCalendarProjection, OneSourceServesEveryMonthAndCalendarSet)
{
    // Held by a shared pointer to a constant list, so the source and the plain build further down
    // read the very same events.
    const auto masters = std::make_shared<const std::vector<CalendarEvent>>(eventsOf({
        {"DAILY", "2024-05-30T01:00:00.000Z", "2024-05-30T02:00:00.000Z", "mirvo:LOCAL", kDailyRule},
        {"UNREADABLE", "2024-05-07T01:00:00.000Z", "2024-05-07T02:00:00.000Z", "mirvo:HIDDEN",
         R"({"specVersion":1,"frequency":"FORTNIGHTLY"})"},
        {"BADTIME", "soon", "later"},
        {"SINGLE", "2024-05-08", "2024-05-09"},
        {"JUNE", "2024-06-20T03:00:00.000Z", "2024-06-20T04:00:00.000Z"},
        {"AFTER", "2024-06-03", "2024-06-04"},
    }));
    const MonthCalendarProjection::Source source(masters, QStringLiteral("Asia/Tokyo"));
    std::vector<MirvoCalendar> allShown = projectionCalendars();
    // Built without the final false of projectionCalendars, which makes the calendar a shown one.
    allShown[1] = MirvoCalendar(QStringLiteral("mirvo:HIDDEN"), QStringLiteral("Hidden"), 0xFF3366CC);
    // May is asked for again after June, so that something kept from June's build would show up in
    // the last case.
    const struct {
        const char *month;
        bool hiddenShown;
        // A failure is reported only while its calendar is shown: UNREADABLE sits in the hidden
        // calendar and appears in the second case alone. The month plays no part, as BADTIME is
        // reported for June too.
        QStringList failures;
        QStringList events; // distinct, in order
    } cases[] = {
        {"2024-05-17", false, {"BADTIME"}, {"SINGLE", "DAILY"}},
        {"2024-05-17", true, {"BADTIME", "UNREADABLE"}, {"SINGLE", "DAILY"}},
        {"2024-06-10", false, {"BADTIME"}, {"DAILY", "AFTER", "JUNE"}},
        {"2024-05-17", false, {"BADTIME"}, {"SINGLE", "DAILY"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.month) + (c.hiddenShown ? " all shown" : ""));
        const std::vector<MirvoCalendar> calendars = c.hiddenShown ? allShown : projectionCalendars();
        const MonthCalendarProjection p = MonthCalendarProjection::build(
            calendars, source, QStringLiteral("ja"), on(c.month), projectionSettings(), std::nullopt, {});
        EXPECT_EQ(p.failures().keys(), c.failures);
        // Keeps the first of each id, which leaves the order of first appearance and drops the
        // repeats of the daily series.
        QStringList distinct = ids(p.events());
        distinct.removeDuplicates();
        EXPECT_EQ(distinct, c.events);
        const MonthCalendarProjection plain = MonthCalendarProjection::build(
            calendars, *masters, QStringLiteral("ja"), on(c.month), projectionSettings(), std::nullopt, {});
        // Compares the full lists with their repeats, so the number of occurrences has to agree as
        // well.
        EXPECT_EQ(ids(p.events()), ids(plain.events()));
    }

    // London's grid for May ends at 00:00 of 3 June there, before AFTER's day
    // begins; in Tokyo's reading the day began hours earlier.
    const AppSettings london = projectionSettings().copyWith(Json{{"timezone", "Europe/London"}});
    const MonthCalendarProjection p = MonthCalendarProjection::build(projectionCalendars(), source, QStringLiteral("en"),
                                                                     on("2024-05-17"), london, std::nullopt, {});
    // In numbers, the grid ends at 2024-06-02T23:00Z, and 3 June begins in Tokyo at
    // 2024-06-02T15:00Z, eight hours before that. Placed by the source's Tokyo reading, AFTER
    // would land in the grid.
    EXPECT_FALSE(ids(p.events()).contains(QStringLiteral("AFTER")));
}

// A source taken from the event service's index of the masters builds what one
// that reads the masters builds: the index's own reading where it has one, the
// master's where it has none (a stored occurrence of a series, an unreadable
// single event), an account's deleted masters left out.
TEST(MonthCalendarProjection, ASourceFromTheIndexBuildsWhatOneFromTheMastersBuilds)
{
    // MOVED has to stay the last row, because the next statement changes the list's last entry.
    std::vector<CalendarEvent> guest = eventsOf({
        {"DAILY", "2024-05-30T01:00:00.000Z", "2024-05-30T02:00:00.000Z", "mirvo:LOCAL", kDailyRule},
        {"TUESDAY", "2024-05-07T01:00:00.000Z", "2024-05-07T02:00:00.000Z", "mirvo:LOCAL", kMondayRule},
        {"UNREADABLE", "2024-05-07T01:00:00.000Z", "2024-05-07T02:00:00.000Z", "mirvo:HIDDEN",
         R"({"specVersion":1,"frequency":"FORTNIGHTLY"})"},
        {"BADTIME", "soon", "later"},
        {"SINGLE", "2024-05-08", "2024-05-09"},
        {"JUNE", "2024-06-20T03:00:00.000Z", "2024-06-20T04:00:00.000Z", "device:1"},
        {"MOVED", "2024-05-21T05:00:00.000Z", "2024-05-21T06:00:00.000Z", "mirvo:LOCAL", kDailyRule},
    });
    // Makes the row a stored occurrence: it carries a key for 20 May but takes place on the 21st.
    // Revision 2 sets it apart from the 4 that eventOf gives the rest.
    guest.back() = guest.back().copyWith({.localRevision = 2, .occurrenceKey = QStringLiteral("MOVED::2024-05-20")});
    std::vector<CalendarEvent> account = guest;
    // Added to the account's list only. Its day lies inside May's grid, so nothing but the
    // deletion mark keeps it out.
    account.push_back(eventOf({"GONE", "2024-05-09", "2024-05-10"}).copyWith({.deletedAt = at("2024-05-01T00:00:00Z")}));

    // Start and revision are part of the text, so an occurrence taken from the wrong master
    // differs even if its id is the same.
    auto text = [](const MonthCalendarProjection &p) {
        QStringList out;
        for (const CalendarEvent &e : p.events())
            out << e.id() + QLatin1Char('@') + e.start() + QLatin1Char('#') + QString::number(e.localRevision().value_or(0));
        return out.join(QLatin1Char(' ')).toStdString();
    };
    std::vector<MirvoCalendar> allShown = projectionCalendars();
    allShown[1] = MirvoCalendar(QStringLiteral("mirvo:HIDDEN"), QStringLiteral("Hidden"), 0xFF3366CC);
    const QString zone = QStringLiteral("Asia/Tokyo");
    for (const auto &[kind, list] : {std::pair{EventRangeIndex::Source::guest, guest},
                                     std::pair{EventRangeIndex::Source::account, account}}) {
        const auto masters = std::make_shared<const std::vector<CalendarEvent>>(list);
        const MonthCalendarProjection::Source read(masters, zone);
        // The index is made from the same list and for the same zone as the source that reads the
        // masters, which leaves the way of reading as the one difference between the two.
        const MonthCalendarProjection::Source taken(masters, std::make_shared<EventRangeIndex>(*masters, zone, kind));
        for (const char *month : {"2024-05-17", "2024-06-10"})
            for (const bool hiddenShown : {false, true}) {
                SCOPED_TRACE(std::string(kind == EventRangeIndex::Source::guest ? "guest " : "account ") + month +
                             (hiddenShown ? " all shown" : ""));
                const std::vector<MirvoCalendar> calendars = hiddenShown ? allShown : projectionCalendars();
                auto build = [&](const MonthCalendarProjection::Source &source) {
                    return MonthCalendarProjection::build(calendars, source, QStringLiteral("ja"), on(month),
                                                          projectionSettings(), std::nullopt, {});
                };
                const MonthCalendarProjection fromIndex = build(taken);
                const MonthCalendarProjection fromMasters = build(read);
                EXPECT_EQ(text(fromIndex), text(fromMasters));
                // Compares the messages too; the ids alone are checked against literals in the
                // next statement.
                EXPECT_EQ(fromIndex.failures(), fromMasters.failures());
                EXPECT_EQ(fromIndex.failures().keys(),
                          hiddenShown ? QStringList({"BADTIME", "TUESDAY", "UNREADABLE"})
                                      : QStringList({"BADTIME", "TUESDAY"}));
            }
        // The comparisons above would also hold if both ways lost MOVED or kept GONE, so May is
        // looked at once more for the ids themselves.
        const std::string may = text(MonthCalendarProjection::build(projectionCalendars(), taken, QStringLiteral("ja"),
                                                                    on("2024-05-17"), projectionSettings(),
                                                                    std::nullopt, {}));
        EXPECT_NE(may.find("MOVED@2024-05-21T05:00:00.000Z#2"), std::string::npos) << may;
        EXPECT_EQ(may.find("GONE"), std::string::npos) << may;
    }
}

// Declared ahead because projectionText uses it; the body follows with the tests of the week rows.
std::string layoutText(const MonthWeekLayout &w);

// Everything a projection shows, in order: its events with their texts, its
// failures, its days and its rows.
std::string projectionText(const MonthCalendarProjection &p)
{
    QStringList out;
    // Revision, key and completion are included beside the visible texts, so two projections that
    // look alike but carry different marks come out unequal.
    for (const CalendarEvent &e : p.events())
        out << QStringList{e.id(),
                           e.title(),
                           e.start(),
                           e.end(),
                           e.occurrenceKey().value_or(QString()),
                           e.completed() ? QStringLiteral("done") : QString(),
                           QString::number(e.localRevision().value_or(0))}
                   .join(QLatin1Char(','));
    for (auto it = p.failures().cbegin(); it != p.failures().cend(); ++it)
        out << QStringLiteral("failed ") + it.key() + QLatin1Char(':') + it.value();
    // Days outside the month are marked, so a projection built for the neighbouring month does not
    // pass for this one.
    for (const MonthDayInfo &d : p.days())
        out << d.key() + (d.inMonth ? QString() : QStringLiteral(" out"));
    const std::string text = out.join(QLatin1Char('\n')).toStdString();
    std::string rows;
    for (const MonthWeekLayout &w : p.weeks())
        rows += "\n" + layoutText(w);
    return text + rows;
}

// Months built together show what each shows built alone: singles on the
// windows' edges and across months, series expanded once over all the months
// (occurrences moved into another month, or far outside their own, cancelled,
// retitled), failures, repeated ids, hidden calendars; months side by side or apart.
TEST(MonthCalendarProjection, MonthsBuiltTogetherShowWhatEachShowsAlone)
{
    // DAILY and MONDAYS are changed further down through their indices 4 and 5, so new rows belong
    // after them. The second TWICE starts on a Wednesday under a Monday rule: one id then has both
    // a usable single event and a series that fails.
    std::vector<CalendarEvent> masters = eventsOf({
        {"AT_START", "2024-04-28T15:00:00.000Z", "2024-04-28T15:00:00.000Z"},
        {"AT_END", "2024-06-02T15:00:00.000Z", "2024-06-02T15:00:00.000Z"},
        {"ENDS_AT_START", "2024-04-28T14:00:00.000Z", "2024-04-28T15:00:00.000Z"},
        {"ACROSS", "2024-05-25", "2024-06-12"},
        {"DAILY",
         "2024-05-20T01:00:00.000Z",
         "2024-05-20T02:00:00.000Z",
         "mirvo:LOCAL",
         kDailyRule,
         {QStringLiteral("2024-05-31"), QStringLiteral("2024-06-02")}},
        {"MONDAYS", "2024-04-01", "2024-04-02", "mirvo:LOCAL", kMondayRule},
        {"UNREADABLE", "2024-05-07T01:00:00.000Z", "2024-05-07T02:00:00.000Z", "mirvo:LOCAL",
         R"({"specVersion":1,"frequency":"FORTNIGHTLY"})"},
        {"BADTIME", "soon", "later"},
        {"HIDDEN", "2024-05-08", "2024-05-09", "mirvo:HIDDEN", kDailyRule},
        {"TWICE", "2024-05-08T03:00:00.000Z", "2024-05-08T04:00:00.000Z"},
        {"TWICE", "2024-06-05T03:00:00.000Z", "2024-06-05T04:00:00.000Z", "mirvo:LOCAL", kMondayRule},
    });
    const AppSettings settings = projectionSettings();
    // Reads the occurrence keys from a real build instead of spelling them out. It sees masters by
    // reference, so it has to run before the exceptions are added, while the series are still as
    // the rules give them.
    const auto keysOf = [&](const char *id, const char *month) {
        QStringList keys;
        const MonthCalendarProjection p = MonthCalendarProjection::build(
            projectionCalendars(), masters, QStringLiteral("ja"), on(month), settings, std::nullopt, {});
        for (const CalendarEvent &e : p.events())
            if (e.id() == QLatin1String(id) && e.occurrenceKey())
                keys << *e.occurrenceKey();
        return keys;
    };
    const QStringList daily = keysOf("DAILY", "2024-05-17");
    const QStringList mondays = keysOf("MONDAYS", "2024-04-15");
    // Guards the indices used below. DAILY runs from 20 May to 2 June, 14 occurrences, so the
    // first, the last, [3] and [5] are four different ones. April's grid ends on 5 May and holds
    // five Mondays, so mondays[2] exists.
    ASSERT_GT(daily.size(), 8);
    ASSERT_GT(mondays.size(), 3);
    // Builds an exception that changes one occurrence, found by its key. Cancelling takes no
    // overrides and is written out directly below.
    const auto update = [](const char *id, const QString &key, Json overrides) {
        return Json{{"exceptionId", id},
                    {"occurrenceKey", key.toStdString()},
                    {"type", "UPDATE"},
                    {"overrides", std::move(overrides)}};
    };
    Json dailyChanges = Json::array();
    // The last of May to 3 June, the first to the middle of July.
    const auto movedTo = [](const char *start, const char *end) {
        const QString tokyo = QStringLiteral("Asia/Tokyo");
        return Json{{"start", CalendarEventCodec::endpoint(QString::fromLatin1(start), tokyo)},
                    {"end", CalendarEventCodec::endpoint(QString::fromLatin1(end), tokyo)}};
    };
    dailyChanges.push_back(update("D1", daily.last(), movedTo("2024-06-03T05:00:00.000Z", "2024-06-03T06:00:00.000Z")));
    // 16 July lies outside the grids of both May and June. An expansion that looked only near the
    // original day would miss it when July is built.
    dailyChanges.push_back(
        update("D2", daily.first(), movedTo("2024-07-16T05:00:00.000Z", "2024-07-16T06:00:00.000Z")));
    dailyChanges.push_back(update("D3", daily[3], Json{{"title", "retitled"}}));
    dailyChanges.push_back(Json{{"exceptionId", "D4"}, {"occurrenceKey", daily[5].toStdString()}, {"type", "CANCEL"}});
    masters[4] = masters[4].copyWith({.exceptions = shared_json::share(std::move(dailyChanges))});
    // Moves an all-day occurrence found in April to 30 May up to and including 1 June, since the
    // end date is exclusive. It then shows across the border of two months.
    masters[5] = masters[5].copyWith(
        {.exceptions = shared_json::share(Json::array(
             {update("M1", mondays[2], Json{{"startDate", "2024-05-30"}, {"endDateExclusive", "2024-06-02"}})}))});
    // Copies the list, so the exceptions have to be in place by now; later changes to masters
    // would reach neither source.
    const auto shared = std::make_shared<const std::vector<CalendarEvent>>(masters);
    const MonthCalendarProjection::Source read(shared, QStringLiteral("Asia/Tokyo"));
    const MonthCalendarProjection::Source indexed(
        shared,
        std::make_shared<EventRangeIndex>(*shared, QStringLiteral("Asia/Tokyo"), EventRangeIndex::Source::guest));
    std::vector<MirvoCalendar> allShown = projectionCalendars();
    allShown[1] = MirvoCalendar(QStringLiteral("mirvo:HIDDEN"), QStringLiteral("Hidden"), 0xFF3366CC);

    // Neighbouring months, months out of order with a gap, the same month twice, and a single one.
    // The result at position i has to be the month at position i, so neither sorting nor merging
    // may show.
    const std::vector<std::vector<const char *>> monthSets = {
        {"2024-04-01", "2024-05-01", "2024-06-01", "2024-07-01"},
        {"2024-07-01", "2024-05-01"},
        {"2024-05-01", "2024-05-01", "2024-06-01"},
        {"2024-06-01"},
    };
    for (const char *scroll : {"horizontal", "vertical"})
        for (const bool leading : {false, true})
            for (const bool hiddenShown : {false, true})
                for (const auto &set : monthSets) {
                    const AppSettings s = projectionSettings(scroll, leading).copyWith(Json{{"eventCount", 2}});
                    const std::vector<MirvoCalendar> calendars = hiddenShown ? allShown : projectionCalendars();
                    std::vector<CivilDate> months;
                    for (const char *m : set)
                        months.push_back(on(m));
                    // The same comparison for a source that reads the masters and one that takes
                    // the index's reading.
                    for (const MonthCalendarProjection::Source *source : {&read, &indexed}) {
                        SCOPED_TRACE(std::string(scroll) + (leading ? " leading" : "")
                                     + (hiddenShown ? " all shown" : "") + (source == &read ? " read" : " indexed")
                                     + " from " + set.front() + " of " + std::to_string(set.size()));
                        const std::vector<MonthCalendarProjection> together = MonthCalendarProjection::buildMonths(
                            calendars, *source, QStringLiteral("ja"), months, s, std::nullopt, {});
                        // The loop below indexes both lists by the same position, so a difference
                        // in length ends the test here.
                        ASSERT_EQ(together.size(), months.size());
                        for (size_t i = 0; i < months.size(); ++i)
                            EXPECT_EQ(projectionText(together[i]),
                                      projectionText(MonthCalendarProjection::build(
                                          calendars, *source, QStringLiteral("ja"), months[i], s, std::nullopt, {})))
                                << set[i];
                    }
                }
    // The moves reached the months they name.
    const std::vector<MonthCalendarProjection> summer =
        MonthCalendarProjection::buildMonths(projectionCalendars(), read, QStringLiteral("ja"),
                                             {on("2024-06-01"), on("2024-07-01")}, settings, std::nullopt, {});
    // Together and alone would still agree if both had dropped the moved occurrences, so their new
    // starts are looked for directly.
    EXPECT_NE(projectionText(summer[0]).find("2024-06-03T05:00:00.000Z"), std::string::npos);
    EXPECT_NE(projectionText(summer[1]).find("2024-07-16T05:00:00.000Z"), std::string::npos);
}

// The window runs from 00:00 of the grid's first day to 00:00 after its last, in the settings zone.
TEST(MonthCalendarProjection, ZeroLengthEventsAtTheWindowsEnds)
{
    // 00:00 of 29 April in Tokyo is 2024-04-28T15:00Z and 00:00 of 3 June is 2024-06-02T15:00Z.
    // The window takes in its start and leaves out its end: an empty event at the start belongs to
    // it, one at the end does not. An event with a length that ends at the start stays out too.
    const std::vector<Row> rows = {
        {"AT_START", "2024-04-28T15:00:00.000Z", "2024-04-28T15:00:00.000Z"},
        {"AT_END", "2024-06-02T15:00:00.000Z", "2024-06-02T15:00:00.000Z"},
        {"ENDS_AT_START", "2024-04-28T14:00:00.000Z", "2024-04-28T15:00:00.000Z"},
        {"BEFORE_END", "2024-06-02T14:59:59.000Z", "2024-06-02T14:59:59.000Z"},
    };
    EXPECT_EQ(ids(mayOf(rows).events()), (QStringList{"AT_START", "BEFORE_END"}));
}

// A source finds short single events by their start and looks at long ones
// every time: events of every length show where they touch the grid, and of
// two masters with one id the later wins whichever way it was found.
TEST(MonthCalendarProjection, SingleEventsOfEveryLengthShowWhereTheyTouchTheGrid)
{
    // May's grid in Tokyo: 2024-04-28T15:00Z to 2024-06-02T15:00Z.
    std::vector<Row> rows = {
        {"LONG_INTO", "2024-02-01T00:00:00.000Z", "2024-04-29T01:00:00.000Z"},
        {"TWICE", "2024-03-20", "2024-05-30", "mirvo:LOCAL", nullptr, {}, "first"},
        {"SHORT_INTO", "2024-03-01T00:00:00.000Z", "2024-04-28T16:00:00.000Z"},
        {"ENDS_AT_START", "2024-03-01T00:00:00.000Z", "2024-04-28T15:00:00.000Z"},
        {"DAILY", "2024-05-30T01:00:00.000Z", "2024-05-30T02:00:00.000Z", "mirvo:LOCAL", kDailyRule},
        {"TWICE2", "2024-05-21", "2024-05-22", "mirvo:LOCAL", nullptr, {}, "first"},
        {"YEAR", "2024-01-01", "2025-01-01"},
        {"SIXTY_TWO_INTO", "2024-03-01", "2024-05-02"},
        {"TWICE", "2024-05-20", "2024-05-21", "mirvo:LOCAL", nullptr, {}, "second"},
        {"AT_END", "2024-06-02T15:00:00.000Z", "2024-06-03T00:00:00.000Z"},
        {"LONG_AFTER", "2024-06-03", "2024-09-01"},
        {"TWICE2", "2024-04-01", "2024-06-30", "mirvo:LOCAL", nullptr, {}, "second"},
    };
    // TWICE has a long first master and a short second one, TWICE2 the reverse, so the later has
    // to win in both directions. Only masters touching the grid compete: June's grid begins on 27
    // May, after the second TWICE on 20 May but before the first one ends on 30 May, so there the
    // first is shown.
    const struct {
        const char *month;
        QStringList shown; // "id:title", sorted
    } cases[] = {
        {"2024-05-17",
         {"DAILY:", "LONG_INTO:", "SHORT_INTO:", "SIXTY_TWO_INTO:", "TWICE2:second", "TWICE:second", "YEAR:"}},
        // Only the first TWICE and the second TWICE2 touch June's grid.
        {"2024-06-10", {"AT_END:", "DAILY:", "LONG_AFTER:", "TWICE2:second", "TWICE:first", "YEAR:"}},
        {"2024-05-17",
         {"DAILY:", "LONG_INTO:", "SHORT_INTO:", "SIXTY_TWO_INTO:", "TWICE2:second", "TWICE:second", "YEAR:"}},
    };
    // The second time with starts too far apart to be filed by week.
    for (const bool far : {false, true}) {
        // Put in the middle of the list rather than at its end, so the positions of the later
        // masters shift. FAR touches neither month and appears in no expectation.
        if (far)
            rows.insert(rows.begin() + 3, Row{"FAR", "9000-01-01", "9000-01-02"});
        // Made anew in each round because rows has changed; within a round one source serves the
        // three cases.
        const MonthCalendarProjection::Source source(std::make_shared<const std::vector<CalendarEvent>>(eventsOf(rows)),
                                                     QStringLiteral("Asia/Tokyo"));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.month) + (far ? " with a far event" : ""));
            const MonthCalendarProjection p = MonthCalendarProjection::build(projectionCalendars(), source,
                                                                             QStringLiteral("ja"), on(c.month),
                                                                             projectionSettings(), std::nullopt, {});
            QStringList shown;
            for (const CalendarEvent &e : p.events())
                shown << e.id() + QLatin1Char(':') + e.title();
            // The daily series repeats its id, and the order is not the point here. After sorting,
            // "TWICE2:" stands before "TWICE:" because the character 2 comes before the colon.
            shown.removeDuplicates();
            shown.sort();
            EXPECT_EQ(shown, c.shown);
        }
    }
}

TEST(MonthCalendarProjection, OccurrencesCarryTheMastersMarksAndTheLaterKeyWins)
{
    // SERIES has two occurrences left in May's grid, 1 and 2 June, and the second is marked done.
    // The two TWIN masters are on different days, so it is their shared id that leaves one of
    // them.
    const std::vector<Row> rows = {
        {"SERIES", "2024-06-01T01:00:00.000Z", "2024-06-01T02:00:00.000Z", "mirvo:LOCAL", kDailyRule,
         {QStringLiteral("2024-06-02")}},
        {"TWIN", "2024-05-10T05:00:00.000Z", "2024-05-10T06:00:00.000Z", "mirvo:LOCAL", nullptr, {}, "first"},
        {"TWIN", "2024-05-11T05:00:00.000Z", "2024-05-11T06:00:00.000Z", "mirvo:LOCAL", nullptr, {}, "second"},
    };
    const MonthCalendarProjection p = mayOf(rows);
    // Open before done: the occurrence of 06-02 is done on its own day.
    EXPECT_EQ(ids(p.events()), (QStringList{"TWIN", "SERIES", "SERIES"}));
    EXPECT_EQ(p.events()[0].title(), QStringLiteral("second"));
    // Last in the list, as finished occurrences follow the open ones.
    const CalendarEvent &done = p.events()[2];
    EXPECT_EQ(done.start(), QStringLiteral("2024-06-02T01:00:00.000Z"));
    // The completed dates and the revision stand on the master only; the expansion has to carry
    // them over to the occurrence.
    EXPECT_EQ(done.completedDates(), QSet<QString>{"2024-06-02"});
    EXPECT_EQ(done.localRevision(), 4);
    EXPECT_TRUE(done.occurrenceKey());
}

TEST(MonthCalendarProjection, EventsOnDayJudgesEachDayAndKeepsTheFirstKey)
{
    // SERIES runs from 08:00 to 09:00 in Tokyo, so its first day there is 10 May although its UTC
    // start reads 9 May.
    const std::vector<Row> rows = {
        {"SERIES", "2024-05-09T23:00:00.000Z", "2024-05-10T00:00:00.000Z", "mirvo:LOCAL", kDailyRule,
         {QStringLiteral("2024-05-10")}},
        {"LATE", "2024-05-10T10:00:00.000Z", "2024-05-10T11:00:00.000Z"},
        {"ALLDAY", "2024-05-10", "2024-05-11"},
    };
    const MonthCalendarProjection p = mayOf(rows);
    // 08:00 in Tokyo, done that day: after the open ones, though it starts first.
    EXPECT_EQ(ids(p.eventsOn(on("2024-05-10"))), (QStringList{"ALLDAY", "LATE", "SERIES(done)"}));
    // The next occurrence is open again: being done is decided for the day asked about, not for
    // the series.
    EXPECT_EQ(ids(p.eventsOn(on("2024-05-11"))), (QStringList{"SERIES"}));
    // With the first flag false, finished events are dropped instead of being put last.
    EXPECT_EQ(ids(MonthCalendarProjection::eventsOnDay(p.events(), on("2024-05-10"), false, false,
                                                       QStringLiteral("Asia/Tokyo"))),
              (QStringList{"ALLDAY", "LATE"}));

    // The first of two with one key, unlike the build.
    std::vector<CalendarEvent> twins = {eventOf({"TWIN", "2024-05-10", "2024-05-11", "mirvo:LOCAL", nullptr, {}, "a"}),
                                        eventOf({"TWIN", "2024-05-12", "2024-05-13", "mirvo:LOCAL", nullptr, {}, "b"})};
    const std::vector<CalendarEvent> first =
        MonthCalendarProjection::eventsOnDay(twins, on("2024-05-10"), true, false, QStringLiteral("Asia/Tokyo"));
    // The title is read from the first entry, so an empty result has to end the test before that.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].title(), QStringLiteral("a"));
    // The second is not a candidate even on its own day.
    EXPECT_TRUE(
        MonthCalendarProjection::eventsOnDay(twins, on("2024-05-12"), true, false, QStringLiteral("Asia/Tokyo")).empty());
}

TEST(MonthCalendarProjection, DaysCarryTheirMetadata)
{
    MonthCalendarProjection::Options options;
    // Keyed by the day's text, the same form that MonthDayInfo::key() gives.
    options.dateBackgroundColors.insert(QStringLiteral("2024-05-03"), 0xFF4CAF50);
    options.dateBackgroundOpacity = 0.6;
    const AppSettings settings = projectionSettings().copyWith(Json{{"showHolidays", true}, {"showRokuyou", true}});
    const MonthCalendarProjection p = mayOf({}, settings, options);
    const QHash<QString, MonthDayInfo> byDay = p.dayInfo();
    // On a constant QHash the subscript returns a copy, and binding it to a constant reference
    // keeps that copy alive to the end of the test.
    const MonthDayInfo &may3 = byDay[QStringLiteral("2024-05-03")];
    EXPECT_EQ(may3.holiday, QStringLiteral("憲法記念日"));
    EXPECT_EQ(may3.backgroundColor, 0xFF4CAF50u);
    EXPECT_EQ(may3.backgroundOpacity, 0.6);
    EXPECT_TRUE(may3.rokuyou);
    // Follows the time that mayOf passes in, 10 May in Tokyo, and not 17 May, the day naming the
    // month.
    EXPECT_TRUE(byDay[QStringLiteral("2024-05-10")].isToday);
    // 30 April has a cell, as the horizontal grid starts on 29 April, but does not belong to the
    // month.
    EXPECT_FALSE(byDay[QStringLiteral("2024-04-30")].inMonth);
    EXPECT_TRUE(byDay[QStringLiteral("2024-05-31")].inMonth);
}

// Writes a row as "<key> <first column>-<last column>@<line>", then "h" for a bar that is not
// visible and "<" or ">" where it runs on past the row. The overflow numbers follow the bars.
std::string layoutText(const MonthWeekLayout &w)
{
    QStringList parts;
    for (const MonthEventSegment &s : w.segments)
        parts << QStringLiteral("%1 %2-%3@%4%5%6%7")
                     .arg(s.key)
                     .arg(s.startColumn)
                     .arg(s.endColumn)
                     .arg(s.row)
                     .arg(s.visible ? "" : "h")
                     .arg(s.continuesBefore ? "<" : "")
                     .arg(s.continuesAfter ? ">" : "");
    // Zeros are printed as well, so the numbers keep their positions and a row without bars still
    // gives a text to compare.
    for (int o : w.overflow)
        parts << QString::number(o);
    return parts.join(QStringLiteral(" | ")).toStdString();
}

// The rows take the sorted list with the days the sort read: the same bars as a
// row laying out the whole list itself.
TEST(MonthCalendarProjection, WeekRowsEqualRowsOfTheWholeList)
{
    // Picked for the ways a bar can be cut or ordered: LONG comes in from before the grid, END
    // runs out beyond it, OVERNIGHT goes from 22:00 to 11:00 in Tokyo, A and B start together with
    // different ends, and DAILY is finished on two days.
    const std::vector<Row> rows = {
        {"LONG", "2024-04-27", "2024-05-09"},
        {"OVERNIGHT", "2024-05-07T13:00:00.000Z", "2024-05-08T02:00:00.000Z"},
        {"DAILY", "2024-05-05T23:00:00.000Z", "2024-05-06T00:00:00.000Z", "mirvo:LOCAL", kDailyRule,
         {QStringLiteral("2024-05-07"), QStringLiteral("2024-05-09")}},
        {"A", "2024-05-08T01:00:00.000Z", "2024-05-08T02:00:00.000Z"},
        {"B", "2024-05-08T01:00:00.000Z", "2024-05-08T03:00:00.000Z"},
        {"C", "2024-05-08", "2024-05-10"},
        {"END", "2024-05-30", "2024-06-04"},
    };
    for (bool showCompleted : {true, false})
        for (const char *scroll : {"horizontal", "vertical"}) {
            const AppSettings settings = projectionSettings(scroll, false, showCompleted)
                                             .copyWith(Json{{"eventCount", 2}, {"japan", Json{{"eventCrossDay", true}}}});
            const MonthCalendarProjection p = mayOf(rows, settings);
            MonthCalendarLayout::WeekOptions options;
            // The set has to exist before days can be put in. It repeats the days that the
            // projection shows, so a row laid out here leaves the same cells empty: in vertical
            // scrolling those of April and June.
            options.visibleDates.emplace();
            for (const MonthDayInfo &d : p.days())
                options.visibleDates->insert(d.key());
            // The expected side lays out the whole event list for one week, without what the
            // projection kept from sorting.
            for (const MonthWeekLayout &w : p.weeks())
                EXPECT_EQ(layoutText(w),
                          layoutText(MonthCalendarLayout::week(w.dates, p.events(), settings, false, options)))
                    << scroll << (showCompleted ? "" : " hiding completed") << " " << w.dates.first().toString().toStdString();
        }
}

// A bar's days come from the times the expansion worked out rather than from its
// texts read again: rows equal rows laid out from the texts, across summer-time
// changes of the series' zone and the display's, ends at midnight, nights and
// moved occurrences.
TEST(MonthCalendarProjection, RowsFromTheExpansionsTimesEqualRowsFromTheTexts)
{
    std::vector<CalendarEvent> masters = eventsOf({
        // 17:00 to 19:30 in New York from before its change on 10 March: over
        // midnight in Berlin.
        {"NIGHTLY", "2024-03-07T22:00:00.000Z", "2024-03-08T00:30:00.000Z", "mirvo:LOCAL", kDailyRule},
        // 22:00 to midnight in Berlin, over its change on 31 March.
        {"LATE", "2024-03-20T21:00:00.000Z", "2024-03-20T23:00:00.000Z", "mirvo:LOCAL", kDailyRule},
        {"MONDAYS", "2024-03-04", "2024-03-06", "mirvo:LOCAL", kMondayRule},
        {"SINGLE", "2024-03-30T22:30:00.000Z", "2024-03-31T01:30:00.000Z"},
    });
    // Both series get the zone in which they repeat, in place of the Tokyo that eventOf sets.
    // NIGHTLY stays at 17:00 in New York, so its start moves from 22:00Z to 21:00Z on 10 March;
    // LATE stays at 22:00 in Berlin and moves from 21:00Z to 20:00Z on 31 March.
    masters[0] = masters[0].copyWith({.timeZone = QStringLiteral("America/New_York")});
    masters[1] = masters[1].copyWith({.timeZone = QStringLiteral("Europe/Berlin")});
    const AppSettings berlin = projectionSettings().copyWith(Json{{"timezone", "Europe/Berlin"}});
    const auto build = [&](const std::vector<CalendarEvent> &events, const AppSettings &settings, const char *month) {
        return MonthCalendarProjection::build(projectionCalendars(), events, QStringLiteral("en"), on(month), settings,
                                              std::nullopt, {});
    };
    // One night moved by 30 hours, one cancelled, one late evening retitled.
    const std::vector<CalendarEvent> plain = build(masters, berlin, "2024-03-15").events();
    QStringList nights, evenings;
    // Collects the occurrence keys of the two series from a build without exceptions, so that the
    // exceptions can name real occurrences.
    for (const CalendarEvent &e : plain) {
        if (e.id() == QLatin1String("NIGHTLY"))
            nights << *e.occurrenceKey();
        else if (e.id() == QLatin1String("LATE"))
            evenings << *e.occurrenceKey();
    }
    // Indices 4 and 6 are used below.
    ASSERT_GT(nights.size(), 8);
    // The found event is dereferenced unchecked, so the key has to come from plain. That list was
    // built beforehand and does not change when masters does.
    const auto occurrence = [&](const QString &key) {
        return *std::find_if(plain.begin(), plain.end(),
                             [&](const CalendarEvent &e) { return e.occurrenceKey() == key; });
    };
    const CalendarEvent moved = occurrence(nights[4]);
    // Reads the UTC text, adds 30 hours and writes an endpoint in the series' own zone. The
    // product is 108,000,000,000 microseconds, too much for 32 bits, hence the LL. More than a day
    // is added, so both the date and the hour change.
    const auto shifted = [](const QString &text) {
        return CalendarEventCodec::endpoint(
            iso8601::formatUtc(iso8601::parseInstant(text)->plusMicros(30LL * 3600 * 1000000)),
            QStringLiteral("America/New_York"));
    };
    Json nightly = Json::array();
    nightly.push_back(Json{{"exceptionId", "X1"},
                           {"occurrenceKey", nights[4].toStdString()},
                           {"type", "UPDATE"},
                           {"overrides", Json{{"start", shifted(moved.start())}, {"end", shifted(moved.end())}}}});
    nightly.push_back(Json{{"exceptionId", "X2"}, {"occurrenceKey", nights[6].toStdString()}, {"type", "CANCEL"}});
    masters[0] = masters[0].copyWith({.exceptions = shared_json::share(std::move(nightly))});
    // last() needs at least one evening in the list.
    ASSERT_FALSE(evenings.isEmpty());
    const QString late = evenings.last();
    // Changes the title alone, so the occurrence is an exception whose times still come from the
    // rule.
    masters[1] = masters[1].copyWith(
        {.exceptions = shared_json::share(Json::array({Json{{"exceptionId", "X3"},
                                                            {"occurrenceKey", late.toStdString()},
                                                            {"type", "UPDATE"},
                                                            {"overrides", Json{{"title", "moved on"}}}}}))});

    // Gathered over every combination, because the moved night need not lie in the grid of each
    // month.
    bool sawMoved = false;
    for (const AppSettings &zoned : {berlin, projectionSettings()})
        for (const char *scroll : {"horizontal", "vertical"})
            for (const char *month : {"2024-03-15", "2024-04-15"}) {
                // Set on top of Berlin or Tokyo, so the series are shown both in a zone with
                // summer time and in one without.
                const AppSettings settings = zoned.copyWith(Json{{"scrollDirection", scroll}, {"eventCount", 4}});
                const MonthCalendarProjection p = build(masters, settings, month);
                MonthCalendarLayout::WeekOptions options;
                options.visibleDates.emplace();
                for (const MonthDayInfo &d : p.days())
                    options.visibleDates->insert(d.key());
                for (const CalendarEvent &e : p.events()) {
                    sawMoved = sawMoved || e.occurrenceKey() == nights[4];
                    // The cancelled night may turn up in no month, neither on its own day nor
                    // elsewhere.
                    EXPECT_NE(e.occurrenceKey(), nights[6]);
                }
                // The projection's rows are compared with rows laid out from the events' texts; a
                // day worked out differently on either side shows as another column or a missing
                // bar.
                for (const MonthWeekLayout &w : p.weeks())
                    EXPECT_EQ(layoutText(w),
                              layoutText(MonthCalendarLayout::week(w.dates, p.events(), settings, false, options)))
                        << settings.timezone().toStdString() << " " << scroll << " " << month << " "
                        << w.dates.first().toString().toStdString();
            }
    // Without this the comparisons could pass although the moved occurrence was never among the
    // events.
    EXPECT_TRUE(sawMoved);
}

// Gives the service tests a suite name of their own while keeping the fixture's repository and
// helpers.
class MonthProjectionServiceTest : public event_service_testing::EventServiceTest {};

// From the event service: its calendars, masters and settings, its series prepared once.
TEST_F(MonthProjectionServiceTest, FromServiceUsesTheServicesPreparedSeries)
{
    const QString seriesId =
        saveGuest(daily(timed(QStringLiteral("S"), "2026-02-03T00:00:00.000Z", "2026-02-03T01:00:00.000Z")));
    const QString singleId = saveGuest(timed(QStringLiteral("T"), "2026-02-05T03:00:00.000Z", "2026-02-05T04:00:00.000Z"));
    const MirvoEventService events = service();
    // Read once and passed to both builds, so they cannot fall on different days around midnight.
    const std::optional<ZonedDateTime> today = CalendarDates::now(QStringLiteral("Asia/Tokyo"));

    const MonthCalendarProjection fromService =
        MonthCalendarProjection::fromService(QStringLiteral("en"), CivilDate{2026, 2, 1}, events, today);
    // The same calendars, masters and settings put together by hand, as the measure for what
    // fromService gathers itself.
    const MonthCalendarProjection built = MonthCalendarProjection::build(
        events.calendars(), events.masters(), QStringLiteral("en"), CivilDate{2026, 2, 1},
        repo->workspace().settings(), today);
    EXPECT_FALSE(fromService.signedIn());
    EXPECT_EQ(ids(fromService.events()), ids(built.events()));
    // The daily series from 02-03 to the grid's last day, and T.
    const CivilDate lastDay = fromService.weeks().back().dates.back();
    // The span between two days counts one less than the days in it, so one is added for the
    // series and one for T. If the last row ended on 1 March, that would be 26 + 2 = 28. The end
    // is read from the rows because it depends on the weekday the settings start with.
    EXPECT_EQ(qint64(fromService.events().size()), lastDay.dayNumber() - (CivilDate{2026, 2, 3}.dayNumber()) + 2);
    EXPECT_TRUE(fromService.failures().isEmpty());

    const std::shared_ptr<const EventRangeIndex> index = events.rangeIndex();
    // The index is used through this pointer in the lines below, so the test ends here if there is
    // none.
    ASSERT_TRUE(index);
    const CalendarEvent stored = *events.getById(seriesId);
    const auto prepared = index->preparedSeries(stored);
    ASSERT_TRUE(prepared);
    // Marks and revision are not part of the series; its rule is.
    EXPECT_EQ(index->preparedSeries(stored.copyWith({.completedDates = QSet<QString>{"2026-02-04"},
                                                     .localRevision = 9})),
              prepared);
    // A changed title does count as another series, so an edited event is not served from what was
    // prepared for the stored one.
    EXPECT_FALSE(index->preparedSeries(stored.copyWith({.title = QStringLiteral("Other")})));
    // T has no rule, so there is no series to prepare for it.
    EXPECT_FALSE(index->preparedSeries(*events.getById(singleId)));
}

} // namespace month_projection_test
