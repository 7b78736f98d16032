/*
 * Covers the calendar helpers that turn a wall time in a named zone into an instant and back, step
 * through days, weeks and month grids, place events on dates and write the time of day. A zone
 * name that cannot be resolved acts as UTC, whereas unreadable date text throws FormatError. Two
 * tests swap in their own clock or zone database through a shared instance pointer and must set it
 * back to nullptr before the local object goes away.
 */
#include "shared/utils/calendar_dates.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/tz_database.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Dereferences the result unchecked, so the text must be a real date.
CivilDate date(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }
QString utc(Instant i) { return iso8601::formatUtc(i); }

// A time in a gap and a time that occurs twice are both worked out with the offset before the
// change. 02:30 on 10 March at -5 is 07:30Z, which then reads 03:30, and 01:30 on 3 November at -4
// is 05:30Z. The Samoan day works the same way: noon of the missing 30th at -10 is 22:00Z.
TEST(CalendarDates, FromCivilResolvesGapsAndRepeatsAsTheWallClockRuleSays)
{
    struct Case {
        const char *zone, *day;
        // Minutes count from local midnight, so 150 is 02:30, and may go past 1440; the seconds
        // are added on top.
        int minute, seconds;
        const char *expected;
    } cases[] = {
        // 02:30 in the spring gap moves forward by the gap: 03:30 EDT.
        {"America/New_York", "2024-03-10", 150, 0, "2024-03-10T07:30:00.000Z"},
        // 01:30 happens twice in November: the first one, under EDT.
        {"America/New_York", "2024-11-03", 90, 0, "2024-11-03T05:30:00.000Z"},
        {"America/New_York", "2024-11-03", 60 + 59, 59, "2024-11-03T05:59:59.000Z"},
        {"America/New_York", "2024-11-03", 120, 0, "2024-11-03T07:00:00.000Z"},
        {"America/New_York", "2024-01-01", 0, 30, "2024-01-01T05:00:30.000Z"},
        {"Asia/Tokyo", "2024-01-01", 0, 0, "2023-12-31T15:00:00.000Z"},
        {"Nowhere/Zone", "2024-01-01", 0, 0, "2024-01-01T00:00:00.000Z"},
        {"../../etc/passwd", "2024-01-01", 0, 0, "2024-01-01T00:00:00.000Z"},
        {"UTC", "2024-01-01", 61, 1, "2024-01-01T01:01:01.000Z"},
        // Minutes past the day roll into the next one.
        {"Asia/Tokyo", "2024-01-31", 1440, 0, "2024-01-31T15:00:00.000Z"},
        {"Asia/Tokyo", "2024-12-31", 1440 + 60, 0, "2024-12-31T16:00:00.000Z"},
        {"Europe/Berlin", "2024-03-31", 150, 0, "2024-03-31T01:30:00.000Z"},
        {"Europe/Berlin", "2024-10-27", 150, 0, "2024-10-27T00:30:00.000Z"},
        // Lord Howe shifts by half an hour: 02:00-02:30 is skipped, 01:30-02:00 repeated.
        {"Australia/Lord_Howe", "2024-10-06", 135, 0, "2024-10-05T15:45:00.000Z"},
        {"Australia/Lord_Howe", "2024-04-07", 105, 0, "2024-04-06T14:45:00.000Z"},
        // Samoa skipped the whole of 30 December 2011: noon becomes noon of the 31st.
        {"Pacific/Apia", "2011-12-30", 720, 0, "2011-12-30T22:00:00.000Z"},
        {"Pacific/Apia", "2011-12-29", 720, 0, "2011-12-29T22:00:00.000Z"},
        {"Pacific/Apia", "2011-12-31", 720, 0, "2011-12-30T22:00:00.000Z"},
        // Beyond the last listed transition the zone's rule decides.
        {"America/New_York", "2150-03-08", 150, 0, "2150-03-08T07:30:00.000Z"},
        {"America/New_York", "2150-11-01", 90, 0, "2150-11-01T05:30:00.000Z"},
        {"Europe/Berlin", "2201-03-26", 150, 0, "2201-03-26T01:30:00.000Z"},
        {"America/Nuuk", "2150-03-28", 1410, 0, "2150-03-29T01:30:00.000Z"},
        {"America/Santiago", "2150-09-06", 1470, 0, "2150-09-07T03:30:00.000Z"},
        {"Europe/Dublin", "2150-10-25", 90, 0, "2150-10-25T00:30:00.000Z"},
        {"Pacific/Chatham", "2150-09-27", 180, 0, "2150-09-26T14:15:00.000Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day + " " + std::to_string(c.minute));
        EXPECT_EQ(utc(CalendarDates::fromCivil(date(c.day), c.minute, QString::fromLatin1(c.zone), c.seconds)),
                  QString::fromLatin1(c.expected));
    }
}

TEST(CalendarDates, FromCivilReadsOnlyTheDateOfItsArgument)
{
    const ZonedDateTime evening = CalendarDates::inZone(u"2024-05-01T14:00:00Z", QStringLiteral("Asia/Tokyo"));
    // The value reads 23:00 on 1 May in Tokyo. Its hour is ignored, and minute 0 gives that day's
    // midnight, 15:00Z on 30 April.
    EXPECT_EQ(utc(CalendarDates::fromCivil(evening, 0, QStringLiteral("Asia/Tokyo"))), u"2024-04-30T15:00:00.000Z");
    const LocalDateTime wall{date("2024-05-01"), 23, 59, 59, 5};
    EXPECT_EQ(utc(CalendarDates::fromCivil(wall, 60, QStringLiteral("UTC"))), u"2024-05-01T01:00:00.000Z");
}

TEST(CalendarDates, UnresolvableWallTimeFails)
{
    // +05:00 all around, except 06:00-08:00 UTC of 10 January 1970 at +00:00.
    // 12:00 local is first tried at 07:00 UTC, which reads 07:00: too early,
    // and no other offset is in force near it.
    const qint64 day10 = 9 * 86400;
    // Index 1 switches to the zero offset at 06:00Z and index 0 returns to +05:00 at 08:00Z. The
    // local clock thus falls from 11:00 to 06:00 and later jumps from 08:00 to 13:00, so it never
    // shows 12:00 that day.
    const auto zone = TimeZone::fromTransitions(QStringLiteral("Test/Dip"), {day10 + 6 * 3600, day10 + 8 * 3600}, {1, 0},
                                                {{18000, false, QStringLiteral("A")}, {0, false, QStringLiteral("B")}});
    ASSERT_TRUE(zone);
    try {
        CalendarDates::fromCivil(date("1970-01-10"), 720, *zone);
        FAIL() << "resolved";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), u"Unresolvable local time");
    }
    // 10:00 less five hours is 05:00Z, an hour before the dip, so the same zone still resolves it.
    EXPECT_EQ(utc(CalendarDates::fromCivil(date("1970-01-10"), 600, *zone)), u"1970-01-10T05:00:00.000Z");
}

TEST(CalendarDates, InZoneAndNow)
{
    const ZonedDateTime ny = CalendarDates::inZone(u"2024-03-10T07:30:00.000Z", QStringLiteral("America/New_York"));
    // 07:30Z is half an hour after the change, so -4 applies and the clock reads 03:30, not 02:30.
    EXPECT_EQ(ny.hour(), 3);
    EXPECT_EQ(ny.minute(), 30);
    EXPECT_EQ(ny.offsetSeconds(), -14400);
    EXPECT_EQ(ny.zone().name(), u"America/New_York");
    EXPECT_EQ(CalendarDates::civil(ny), u"2024-03-10");

    // The text's own offset is applied first: 09:00+09:00 is 00:00Z, which is 01:00 in Berlin in
    // winter.
    const ZonedDateTime offsetText = CalendarDates::inZone(u"2024-01-01T09:00:00+09:00", QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(offsetText.local(), (LocalDateTime{date("2024-01-01"), 1, 0, 0, 0}));

    const ZonedDateTime unknown = CalendarDates::inZone(u"2024-07-01T23:30:00.123456Z", QStringLiteral("Bad/Name"));
    EXPECT_TRUE(unknown.isUtc());
    EXPECT_EQ(unknown.hour(), 23);
    EXPECT_EQ(unknown.millisecond(), 123);
    // Here the microseconds count from the start of the second and include the milliseconds.
    EXPECT_EQ(unknown.microsecond(), 123456);

    // Both text that is no date and a day that does not exist are refused, while a bad zone name
    // is not.
    EXPECT_THROW(CalendarDates::inZone(u"yesterday", QStringLiteral("UTC")), FormatError);
    EXPECT_THROW(CalendarDates::inZone(u"2024-02-30T00:00:00Z", QStringLiteral("UTC")), FormatError);

    FakeClock clock(*iso8601::parseInstant(u"2024-12-31T20:00:00Z"));
    // The instance points at a local object, so it is reset as soon as the value has been read.
    Clock::setInstance(&clock);
    const ZonedDateTime now = CalendarDates::now(QStringLiteral("Asia/Tokyo"));
    Clock::setInstance(nullptr);
    EXPECT_EQ(now.instant(), clock.now());
    // 20:00Z plus nine hours is 05:00 the next day, which is also the next year.
    EXPECT_EQ(CalendarDates::civil(now), u"2025-01-01");
    EXPECT_EQ(now.hour(), 5);
}

TEST(CalendarDates, ZoneOfUnknownOrBrokenNamesIsUtc)
{
    EXPECT_EQ(CalendarDates::zone(QStringLiteral("Asia/Tokyo")).name(), u"Asia/Tokyo");
    EXPECT_TRUE(CalendarDates::zone(QString()).isUtc());
    EXPECT_TRUE(CalendarDates::zone(QStringLiteral("Asia/Tokyo/")).isUtc());

    // A database whose file is broken: the zone is UTC for every operation.
    const QString root = testing_support::tempDir();
    QDir().mkpath(root + QStringLiteral("/Asia"));
    QFile broken(root + QStringLiteral("/Asia/Tokyo"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The length is given because the text contains zero bytes. A TZif header is 44 bytes long, so
    // these eight start like a zone file but break off inside the header.
    broken.write("TZif2\0\0\0", 8);
    // Closing writes the bytes out before the database reads the file.
    broken.close();
    TimeZoneDatabase db(root);
    TimeZoneDatabase::setInstance(&db);
    const bool isUtc = CalendarDates::zone(QStringLiteral("Asia/Tokyo")).isUtc();
    // Both answers are taken while this database is installed and compared after it is removed.
    // With the real Tokyo zone, midnight would be 15:00Z of the day before.
    const QString resolved = utc(CalendarDates::fromCivil(date("2024-01-01"), 0, QStringLiteral("Asia/Tokyo")));
    TimeZoneDatabase::setInstance(nullptr);
    EXPECT_TRUE(isUtc);
    EXPECT_EQ(resolved, u"2024-01-01T00:00:00.000Z");
}

TEST(CalendarDates, DayArithmetic)
{
    EXPECT_EQ(CalendarDates::addDays(date("2024-01-31"), 1), date("2024-02-01"));
    EXPECT_EQ(CalendarDates::addDays(date("2024-03-01"), -1), date("2024-02-29"));
    EXPECT_EQ(CalendarDates::addDays(date("2024-12-31"), 1), date("2025-01-01"));
    // Calendar days, not 24-hour steps, even across a change of offset.
    const ZonedDateTime beforeGap = CalendarDates::inZone(u"2024-03-10T04:30:00Z", QStringLiteral("America/New_York"));
    // 04:30Z is 23:30 on 9 March in New York, so one day on is the 10th. Twenty-four hours later
    // the clock there would read 00:30 on the 11th.
    EXPECT_EQ(CalendarDates::addDays(beforeGap, 1), date("2024-03-10"));

    EXPECT_EQ(CalendarDates::civil(CivilDate{5, 1, 2}), u"0005-01-02");
    EXPECT_TRUE(CalendarDates::sameDay(date("2024-05-01"), LocalDateTime{date("2024-05-01"), 23, 59}));
    EXPECT_FALSE(CalendarDates::sameDay(date("2024-05-01"), date("2023-05-01")));

    // 2024-05-05 is a Sunday.
    EXPECT_EQ(CalendarDates::weekStart(date("2024-05-05"), 7), date("2024-05-05"));
    EXPECT_EQ(CalendarDates::weekStart(date("2024-05-05"), 1), date("2024-04-29"));
    EXPECT_EQ(CalendarDates::weekStart(date("2024-05-05"), 6), date("2024-05-04"));
    EXPECT_EQ(CalendarDates::weekStart(date("2024-05-04"), 7), date("2024-04-28"));
    EXPECT_EQ(CalendarDates::weekStart(date("2025-01-01"), 1), date("2024-12-30"));
}

// A week belongs to the year that holds its Thursday. 3 January 2021 is in the week of Thursday 31
// December 2020, hence 53; 30 December 2024 is in the week of Thursday 2 January 2025, hence 1.
TEST(CalendarDates, IsoWeeksAtYearEnds)
{
    struct Case {
        const char *day;
        int week;
    } cases[] = {
        {"2021-01-03", 53}, {"2021-01-04", 1},  {"2024-12-29", 52}, {"2024-12-30", 1},  {"2020-12-31", 53},
        {"2026-12-31", 53}, {"2027-01-03", 53}, {"2027-01-04", 1},  {"2023-01-01", 52}, {"2024-01-01", 1},
        {"2008-12-29", 1},  {"2010-01-03", 53}, {"2024-06-15", 24},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalendarDates::isoWeek(date(c.day)), c.week) << c.day;
}

// The length is the leading days plus the month, rounded up to whole weeks. August 2026 starts on
// a Saturday, so a Monday grid has 5 + 31 = 36 days and needs 42 cells. February 2021 starts on a
// Monday and fills exactly 28, with no extra week added.
TEST(CalendarDates, MonthGridsHoldWholeWeeksOnly)
{
    struct Case {
        const char *anyDay;
        int firstWeekday;
        int count;
        const char *first, *last;
    } cases[] = {
        {"2021-02-14", 1, 28, "2021-02-01", "2021-02-28"},
        {"2026-02-01", 1, 35, "2026-01-26", "2026-03-01"},
        {"2026-02-28", 7, 28, "2026-02-01", "2026-02-28"},
        {"2026-08-31", 1, 42, "2026-07-27", "2026-09-06"},
        {"2024-12-25", 7, 35, "2024-12-01", "2025-01-04"},
        {"2024-02-29", 6, 35, "2024-01-27", "2024-03-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.anyDay);
        const QList<CivilDate> grid = CalendarDates::monthGrid(date(c.anyDay), c.firstWeekday);
        // Stops here on a wrong size, so front() and back() are not called on an empty list.
        ASSERT_EQ(grid.size(), c.count);
        EXPECT_EQ(grid.front(), date(c.first));
        EXPECT_EQ(grid.back(), date(c.last));
        EXPECT_EQ(grid.front().weekday(), c.firstWeekday);
        // Neighbours must be one day apart, which rules out gaps and repeats inside the grid.
        for (qsizetype i = 1; i < grid.size(); ++i)
            ASSERT_EQ(grid[i], grid[i - 1].addDays(1));
    }
}

// A plain struct is enough for occursOn, which takes the three values from it. Cases that leave
// out allDay are timed events.
struct Event {
    QString start, end;
    bool allDay = false;
};

TEST(CalendarDates, OccursOn)
{
    const QString tokyo = QStringLiteral("Asia/Tokyo");
    // Tokyo is nine hours ahead, so 15:00Z is midnight there and starts the next date. A timed
    // event of zero length still counts on one date, whereas an all-day event whose end equals its
    // start covers none.
    struct Case {
        Event event;
        const char *day;
        bool expected;
    } cases[] = {
        // 23:00 to 00:00 Tokyo time: one date only.
        {{"2024-05-01T14:00:00.000Z", "2024-05-01T15:00:00.000Z"}, "2024-05-01", true},
        {{"2024-05-01T14:00:00.000Z", "2024-05-01T15:00:00.000Z"}, "2024-05-02", false},
        // 22:00 to 00:30: two dates.
        {{"2024-05-01T13:00:00.000Z", "2024-05-01T15:30:00.000Z"}, "2024-05-02", true},
        // Zero length at midnight counts on its own date.
        {{"2024-05-01T15:00:00.000Z", "2024-05-01T15:00:00.000Z"}, "2024-05-02", true},
        {{"2024-05-01T15:00:00.000Z", "2024-05-01T15:00:00.000Z"}, "2024-05-01", false},
        // Three days long: the middle day counts.
        {{"2024-05-01T01:00:00.000Z", "2024-05-03T01:00:00.000Z"}, "2024-05-02", true},
        {{"2024-05-01T01:00:00.000Z", "2024-05-03T01:00:00.000Z"}, "2024-05-04", false},
        // All-day: end exclusive, texts read as they stand whatever the zone.
        {{"2024-05-01", "2024-05-03", true}, "2024-05-01", true},
        {{"2024-05-01", "2024-05-03", true}, "2024-05-02", true},
        {{"2024-05-01", "2024-05-03", true}, "2024-05-03", false},
        {{"2024-05-01", "2024-05-03", true}, "2024-04-30", false},
        {{"2024-05-01", "2024-05-01", true}, "2024-05-01", false},
        {{"2024-05-01T00:00:00.000Z", "2024-05-02T00:00:00.000Z", true}, "2024-05-01", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalendarDates::occursOn(c.event, date(c.day), tokyo), c.expected)
            << c.event.start.toStdString() << " " << c.day;

    // The same timed event falls on another date in another zone.
    const Event late{QStringLiteral("2024-05-01T14:00:00.000Z"), QStringLiteral("2024-05-01T15:00:00.000Z")};
    EXPECT_TRUE(CalendarDates::occursOn(late, date("2024-05-01"), QStringLiteral("UTC")));
    EXPECT_FALSE(CalendarDates::occursOn(late, date("2024-05-02"), QStringLiteral("UTC")));

    // Neither text may be unreadable: a bad start fails here and a bad end in the next call, which
    // passes the texts without a struct.
    EXPECT_THROW(CalendarDates::occursOn(Event{QStringLiteral("soon"), QStringLiteral("2024-05-01")}, date("2024-05-01"), tokyo),
                 FormatError);
    EXPECT_THROW(CalendarDates::occursOn(u"2024-05-01", u"later", true, date("2024-05-01"), tokyo), FormatError);
}

// Stands in for the application settings: time() takes an object with this field or a bare bool.
struct Settings {
    bool use24Hour = true;
};

TEST(CalendarDates, TimeOfDayWithTheLocaleSymbols)
{
    const LocalDateTime t{date("2024-05-01"), 13, 5};
    EXPECT_EQ(CalendarDates::time(t, Settings{true}, QStringLiteral("en")), u"13:05");
    EXPECT_EQ(CalendarDates::time(t, Settings{false}, QStringLiteral("en")), u"1:05 PM");
    // The 12-hour clock has no hour 0, so 00:07 is written as 12:07.
    EXPECT_EQ(CalendarDates::time(LocalDateTime{date("2024-05-01"), 0, 7}, false, QStringLiteral("en_US")), u"12:07 AM");
    // Only the day-period word follows the language; it stays behind the time in Japanese and
    // Chinese too.
    EXPECT_EQ(CalendarDates::time(t, false, QStringLiteral("ja")), QStringLiteral("1:05 午後"));
    EXPECT_EQ(CalendarDates::time(t, false, QStringLiteral("zh-Hant-TW")), QStringLiteral("1:05 下午"));
    EXPECT_EQ(CalendarDates::time(t, true, QStringLiteral("ja")), u"13:05");
    // A zoned value is read in its own zone's wall clock.
    const ZonedDateTime z = CalendarDates::inZone(u"2024-05-01T04:05:00Z", QStringLiteral("Asia/Tokyo"));
    // 04:05Z is 13:05 in Tokyo, so no zone has to be passed along with the value.
    EXPECT_EQ(CalendarDates::time(z, true, QStringLiteral("en")), u"13:05");
    // Asked again after the others, a locale and hour cycle keeps its own text.
    EXPECT_EQ(CalendarDates::time(t, false, QStringLiteral("en")), u"1:05 PM");
    EXPECT_EQ(CalendarDates::time(t, false, QStringLiteral("ja")), QStringLiteral("1:05 午後"));
}

} // namespace
