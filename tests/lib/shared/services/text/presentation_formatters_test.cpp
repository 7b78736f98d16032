/*
 * Compares complete display texts for times, dates, ranges and counts with what the presentation
 * helpers return. Three small builders supply the input: a text table with a language code,
 * settings with a time zone, and an event made from raw strings. The trash and duplicate cleanup
 * formatters take language and zone from the first two, while the image library takes a locale tag
 * and a zone directly. The tests keep no state between them, so they can run in any order.
 */
#include "shared/services/text/presentation_formatters.h"

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/errors.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Narrow no-break space, which stands before AM and PM in most of the expected texts. It looks
// like an ordinary space in failure output, so a mismatch there is easy to misread.
const QString nnbsp = QStringLiteral("\u202F");

// Any code but "de" gets the English words under the code asked for. That way strings("ru")
// formats times the Russian way without needing Russian texts.
AppStrings strings(const QString &code)
{
    auto t = std::make_shared<AppStrings::Table>();
    if (code == u"de") {
        t->insert("event.creation.all.day", "Ganztägig");
        // One placeholder here against two in the English text, so the expiry test sees both a
        // text that is filled completely and one with a placeholder left over.
        t->insert("event.trash.expires", "Löschung am %@");
    } else {
        t->insert("event.creation.all.day", "All day");
        t->insert("event.trash.expires", "Deleted on %@ (%@)");
        t->insert("dup.count", "%d of %i groups, %d left");
        t->insert("event.untitled", "Untitled");
    }
    // The fallback table is a copy of the main one, so a key missing from the first is missing
    // from the second too: "dup.count" does not exist under "de".
    auto english = std::make_shared<AppStrings::Table>(*t);
    return AppStrings(code, t, english);
}

AppSettings settingsIn(const char *zone, Json extra = Json::object())
{
    // Set after extra is taken in, so the zone argument wins over a "timezone" already in extra.
    // What extra does not name keeps its default.
    extra["timezone"] = zone;
    return AppSettings::defaults().copyWith(extra);
}

// Start and end are stored as plain text, so tests can pass values like "x" and see whether a
// formatter reads them at all. Leaving out the zone gives an event without one of its own.
CalendarEvent formattedEvent(const char *start, const char *end, bool allDay, std::optional<QString> zone = std::nullopt,
                    const char *title = "Swim")
{
    CalendarEvent::Fields f;
    f.id = "E1";
    f.calendarId = "C1";
    f.title = title;
    f.start = start;
    f.end = end;
    f.allDay = allDay;
    f.timeZone = std::move(zone);
    return CalendarEvent(std::move(f));
}

TEST(PresentationFormat, ShortTimeByLanguage)
{
    // Traditional Chinese names the part of the day, and the rows 18:59 and 19:00 stand on either
    // side of the change from afternoon to evening. Its hours run to 12, so 0:15 reads 12:15.
    // Japanese and Spanish leave the hour at one digit, where German and Simplified Chinese pad it
    // to 09:05.
    const struct {
        const char *code;
        int hour, minute;
        QString expected;
    } cases[] = {
        {"en", 9, 5, "9:05" + nnbsp + "AM"},
        {"en", 21, 30, "9:30" + nnbsp + "PM"},
        {"ko", 9, 5, QStringLiteral("오전 9:05")},
        {"zh-Hant", 9, 5, QStringLiteral("上午9:05")},
        {"zh-Hant", 12, 30, QStringLiteral("中午12:30")},
        {"zh-Hant", 0, 15, QStringLiteral("凌晨12:15")},
        {"zh-Hant", 6, 0, QStringLiteral("清晨6:00")},
        {"zh-Hant", 18, 59, QStringLiteral("下午6:59")},
        {"zh-Hant", 19, 0, QStringLiteral("晚上7:00")},
        {"ja", 9, 5, "9:05"},
        {"es", 9, 5, "9:05"},
        {"de", 9, 5, "09:05"},
        {"zh-Hans", 9, 5, "09:05"},
        {"ru", 21, 5, "21:05"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(presentation::shortTime(c.hour, c.minute, strings(c.code)), c.expected) << c.code << " " << c.hour;
}

TEST(PresentationFormat, SeparatorByLanguage)
{
    // The separator brings its own spaces, so date and time are joined with nothing more: ", "
    // gives "05.01.2024, 09:05" in the trash rows below.
    EXPECT_EQ(presentation::dateTimeSeparator(u"en"), " at ");
    EXPECT_EQ(presentation::dateTimeSeparator(u"fr"), QStringLiteral(" à "));
    for (const char16_t *l : {u"de", u"it", u"ru", u"es"})
        EXPECT_EQ(presentation::dateTimeSeparator(l), ", ");
    for (const char16_t *l : {u"ja", u"zh-Hant", u"ko", u"sv"})
        EXPECT_EQ(presentation::dateTimeSeparator(l), " ");
}

TEST(TrashPresentation, TimedRowsInTheSettingsZone)
{
    // The event names UTC as its own zone but the settings say Tokyo, and for timed events the
    // settings win: 00:05 UTC plus nine hours is 9:05.
    const CalendarEvent e = formattedEvent("2024-01-05T00:05:00.000Z", "2024-01-05T01:00:00.000Z", false, "UTC");
    const AppSettings tokyo = settingsIn("Asia/Tokyo");
    EXPECT_EQ(TrashPresentation::dateRange(e, strings("en"), tokyo),
              "Jan 5, 2024 at 9:05" + nnbsp + "AM - Jan 5, 2024 at 10:00" + nnbsp + "AM");
    EXPECT_EQ(TrashPresentation::dateRange(e, strings("de"), tokyo), "05.01.2024, 09:05 - 05.01.2024, 10:00");
    // Before the Gregorian reform the date is the historical one: 1582-10-14 (Gregorian) is 4 October.
    const CalendarEvent old = formattedEvent("1582-10-14T12:00:00.000Z", "1582-10-15T12:00:00.000Z", false);
    // The end is only 24 hours after the start, yet the text goes from 4 to 15 October, because
    // the ten days between were left out when the calendar changed.
    EXPECT_EQ(TrashPresentation::dateRange(old, strings("en"), settingsIn("UTC")),
              "Oct 4, 1582 at 12:00" + nnbsp + "PM - Oct 15, 1582 at 12:00" + nnbsp + "PM");
    EXPECT_THROW(TrashPresentation::dateRange(formattedEvent("soon", "later", false), strings("en"), tokyo), FormatError);
}

TEST(TrashPresentation, AllDayRows)
{
    // New York lies behind UTC, so reading "2024-01-05" as midnight UTC would show January 4. The
    // end date is exclusive, so 5 to 6 January is a single day.
    const AppSettings ny = settingsIn("America/New_York");
    EXPECT_EQ(TrashPresentation::dateRange(formattedEvent("2024-01-05", "2024-01-06", true), strings("en"), ny),
              "Jan 5, 2024 All day");
    // An all-day event of another zone still shows the day it was written for.
    EXPECT_EQ(TrashPresentation::dateRange(formattedEvent("2024-01-05", "2024-01-06", true, "Asia/Tokyo"), strings("de"), ny),
              QStringLiteral("05.01.2024 Ganztägig"));
    // A written all-day date is shown as it stands. Converting it like the timed event above would
    // turn 4 October into 24 September.
    EXPECT_EQ(TrashPresentation::dateRange(formattedEvent("1582-10-04", "1582-10-15", true), strings("en"), ny),
              "Oct 4, 1582 All day");
    // A one-digit month, a date with a time, an empty text and letters in place of the year all
    // have to give the same error.
    for (const char *bad : {"2024-1-05", "2024-01-05T00:00:00Z", "", "x-01-01"}) {
        try {
            TrashPresentation::dateRange(formattedEvent(bad, "2024-01-06", true), strings("en"), ny);
            // Not fatal, unlike FAIL(), so the remaining bad values are still tried after one is
            // wrongly accepted.
            ADD_FAILURE() << bad;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Invalid trash snapshot date") << bad;
        }
    }
}

TEST(TrashPresentation, ExpiryFillsTheFirstPlaceholder)
{
    const Instant at = *iso8601::parseInstant(u"2024-02-04T20:00:00Z");
    // Only the first %@ is filled with the date; the second stays in the text.
    EXPECT_EQ(TrashPresentation::expiry(at, strings("en"), settingsIn("UTC")), "Deleted on Feb 4, 2024 (%@)");
    // 20:00 UTC is 05:00 the next morning in Tokyo, so the date moves to February 5.
    EXPECT_EQ(TrashPresentation::expiry(at, strings("en"), settingsIn("Asia/Tokyo")), "Deleted on Feb 5, 2024 (%@)");
    EXPECT_EQ(TrashPresentation::expiry(at, strings("de"), settingsIn("UTC")), QStringLiteral("Löschung am 04.02.2024"));
}

TEST(DuplicateCleanupPresentation, Ranges)
{
    const AppSettings utc = settingsIn("UTC");
    const struct {
        // All-day ends are exclusive, so an end of January 8 shows as January 7. Timed events
        // within one day write the date once, with a plain space before the time; across two days
        // both ends are written in full with the language's separator. The settings zone decides
        // which case applies: 23:00 to 01:00 UTC spans two days, but in Tokyo it is 08:00 to 10:00
        // on one.
        CalendarEvent e;
        const char *language;
        QString expected;
    } cases[] = {
        {formattedEvent("2024-01-05", "2024-01-06", true), "en", "Jan 5, 2024 All day"},
        {formattedEvent("2024-01-05", "2024-01-08", true), "en", "Jan 5, 2024 - Jan 7, 2024 All day"},
        {formattedEvent("2024-01-05", "2024-01-08", true), "de", QStringLiteral("05.01.2024 - 07.01.2024 Ganztägig")},
        {formattedEvent("2024-01-05", "2024-01-06", true, "Pacific/Kiritimati"), "en", "Jan 5, 2024 All day"},
        {formattedEvent("2024-01-05T09:05:00Z", "2024-01-05T10:00:00Z", false), "en",
         "Jan 5, 2024 9:05" + nnbsp + "AM - 10:00" + nnbsp + "AM"},
        {formattedEvent("2024-01-05T09:05:00Z", "2024-01-05T10:00:00Z", false), "de", "05.01.2024 09:05 - 10:00"},
        {formattedEvent("2024-01-05T23:00:00Z", "2024-01-06T01:00:00Z", false), "en",
         "Jan 5, 2024 at 11:00" + nnbsp + "PM - Jan 6, 2024 at 1:00" + nnbsp + "AM"},
        {formattedEvent("2024-01-05T23:00:00Z", "2024-01-06T01:00:00Z", false), "de", "05.01.2024, 23:00 - 06.01.2024, 01:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DuplicateCleanupPresentation::range(c.e, strings(c.language), utc), c.expected)
            << c.e.start().toStdString() << " " << c.language;
    // Timed texts follow the settings zone: 23:00 UTC is the next morning in Tokyo.
    EXPECT_EQ(DuplicateCleanupPresentation::range(formattedEvent("2024-01-05T23:00:00Z", "2024-01-06T01:00:00Z", false),
                                                  strings("de"), settingsIn("Asia/Tokyo")),
              "06.01.2024 08:00 - 10:00");
}

TEST(DuplicateCleanupPresentation, InstantsAndDates)
{
    const AppSettings tokyo = settingsIn("Asia/Tokyo");
    // Without a zone of its own, an all-day date starts at midnight in the settings zone, and
    // midnight in Tokyo is 15:00 UTC the day before. With "UTC" on the event, as in the next
    // check, the event's zone wins.
    EXPECT_EQ(DuplicateCleanupPresentation::instant(formattedEvent("2024-01-05", "2024-01-06", true), "2024-01-05", tokyo),
              *iso8601::parseInstant(u"2024-01-04T15:00:00Z"));
    EXPECT_EQ(DuplicateCleanupPresentation::instant(formattedEvent("2024-01-05", "2024-01-06", true, "UTC"), "2024-01-05", tokyo),
              *iso8601::parseInstant(u"2024-01-05T00:00:00Z"));
    // The text passed in is what gets converted, not the event's start, which is only "x" here.
    // Its offset decides: 10:00 at +02:00 is 08:00 UTC, whatever the settings say.
    EXPECT_EQ(DuplicateCleanupPresentation::instant(formattedEvent("x", "y", false), "2024-01-05T10:00:00+02:00", tokyo),
              *iso8601::parseInstant(u"2024-01-05T08:00:00Z"));
    EXPECT_THROW(DuplicateCleanupPresentation::instant(formattedEvent("x", "y", false), "noon", tokyo), FormatError);
    // 20:00 UTC is already January 6 in Tokyo.
    EXPECT_EQ(DuplicateCleanupPresentation::date(*iso8601::parseInstant(u"2024-01-05T20:00:00Z"), strings("en"), tokyo),
              "Jan 6, 2024");
}

TEST(DuplicateCleanupPresentation, CountFillsPlaceholdersInOrder)
{
    const AppStrings s = strings("en");
    // %d and %i are filled alike, from left to right. Too few values leave the later placeholders
    // standing, and surplus values are dropped.
    EXPECT_EQ(DuplicateCleanupPresentation::count(s, "dup.count", {3, 5, 7}), "3 of 5 groups, 7 left");
    EXPECT_EQ(DuplicateCleanupPresentation::count(s, "dup.count", {3}), "3 of %i groups, %d left");
    EXPECT_EQ(DuplicateCleanupPresentation::count(s, "dup.count", {3, 5, 7, 9}), "3 of 5 groups, 7 left");
    // A value that looks like a placeholder is not filled again.
    EXPECT_EQ(DuplicateCleanupPresentation::count(s, "dup.count", {"%d", 5}), "%d of 5 groups, %d left");
}

TEST(EventImageLibraryPresentation, WaterfallColumns)
{
    using Columns = std::array<QList<int>, 2>;
    // An image goes to the shorter column, and a tie goes to the first. With three equal images, 0
    // goes left, 1 goes right, and 2 meets a tie and goes left again.
    EXPECT_EQ(EventImageLibraryPresentation::waterfallColumns({1, 1, 1}, 100), (Columns{QList<int>{0, 2}, {1}}));
    // Zero and NaN give the layout of four square images. Were zero raised to 0.5 as 0.3 is below,
    // the left column would be the taller one and image 2 would go right.
    EXPECT_EQ(EventImageLibraryPresentation::waterfallColumns({0, 1, std::nan(""), 1}, 100),
              (Columns{QList<int>{0, 2}, {1, 3}}));
    // 0.3 counts as 0.5 (a 258-high image), so the fifth image fits under it; at 0.4 it would not.
    EXPECT_EQ(EventImageLibraryPresentation::waterfallColumns({0.3, 2.5, 2.5, 2.5, 2.5}, 100),
              (Columns{QList<int>{0, 4}, {1, 2, 3}}));
    EXPECT_EQ(EventImageLibraryPresentation::waterfallColumns({10, 2.5, 2.5}, 100), (Columns{QList<int>{0, 2}, {1}}));
    // No images still gives two columns, both empty.
    EXPECT_EQ(EventImageLibraryPresentation::waterfallColumns({}, 100), Columns{});
}

TEST(EventImageLibraryPresentation, NormalizesLocaleTags)
{
    const struct {
        // Traditional Chinese ends as zh_HK for Hong Kong and otherwise as zh_TW, while Simplified
        // drops to plain zh. An unknown region is cut off ("de-QQ" gives "de"), and an unknown
        // language or an empty tag gives "en".
        const char *tag, *expected;
    } cases[] = {
        {"zh-Hant-HK", "zh_HK"}, {"zh_hk", "zh_HK"}, {"zh-Hant-TW", "zh_TW"}, {"zh_Hant", "zh_TW"},
        {"zh-tw", "zh_TW"},       {"zh-Hans-CN", "zh"}, {"zh", "zh"},          {"pt-BR", "pt_BR"},
        {"de_AT", "de_AT"},       {"de-QQ", "de"},      {"ja", "ja"},          {"xx-YY", "en"},
        {"", "en"},               {"EN", "en"},
    };
    // The pt-BR row expects ICU to carry that locale. If the data is absent, the test stops here
    // and shows the cause instead of a puzzling mismatch.
    ASSERT_TRUE(IcuDateFormat::hasLocaleData("pt_BR"));
    for (const auto &c : cases)
        EXPECT_EQ(EventImageLibraryPresentation::normalizeLocale(QString::fromLatin1(c.tag)), c.expected) << c.tag;
}

TEST(EventImageLibraryPresentation, DatesAndTimes)
{
    // The result of find() is dereferenced at once, so the zone has to exist in the database.
    const TimeZone &utc = *TimeZoneDatabase::instance().find("UTC");
    const CalendarEvent morning = formattedEvent("2024-01-05T09:05:00Z", "2024-01-05T10:00:00Z", false);
    const struct {
        // The whole tag counts, region included: es-US uses a 12-hour clock. German shows 9:05
        // here, although shortTime() pads the hour.
        const char *tag;
        QString expected;
    } cases[] = {
        {"en", "Jan 5, 2024 at 9:05" + nnbsp + "AM"},
        {"de-DE", "5. Jan. 2024, 9:05"},
        {"ja", QStringLiteral("2024年1月5日 9:05")},
        {"zh-Hant-TW", QStringLiteral("2024年1月5日 上午9:05")},
        {"es-US", "5 ene 2024, 9:05" + nnbsp + "a.m."},
        {"ru", QStringLiteral("5 янв. 2024\u202Fг., 9:05")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EventImageLibraryPresentation::date(morning, QString::fromLatin1(c.tag), utc), c.expected) << c.tag;

    // Shown in the machine's zone.
    const TimeZone &tokyo = *TimeZoneDatabase::instance().find("Asia/Tokyo");
    EXPECT_EQ(EventImageLibraryPresentation::date(morning, u"de", tokyo), "5. Jan. 2024, 18:05");
    // The end is "x" and nothing fails, so only the start is read: 04:30 UTC is 13:30 in Tokyo.
    EXPECT_EQ(EventImageLibraryPresentation::date(formattedEvent("2024-01-05T04:30:00Z", "x", false), u"zh-Hant", tokyo),
              QStringLiteral("2024年1月5日 下午1:30"));
    // An all-day event shows its own date, whatever the machine's zone.
    const TimeZone &ny = *TimeZoneDatabase::instance().find("America/New_York");
    // Midnight of January 5 in Tokyo is 10:00 on January 4 in New York, so converting the date
    // would show the wrong day.
    EXPECT_EQ(EventImageLibraryPresentation::date(formattedEvent("2024-01-05", "2024-01-06", true, "Asia/Tokyo"), u"en", ny),
              "Jan 5, 2024");
    EXPECT_EQ(EventImageLibraryPresentation::date(formattedEvent("2024-01-05", "2024-01-06", true), u"en", tokyo), "Jan 5, 2024");

    // An empty title is replaced by the text of "event.untitled"; the unreadable start and end do
    // not matter for it.
    EXPECT_EQ(EventImageLibraryPresentation::title(formattedEvent("a", "b", false, std::nullopt, ""), strings("en")), "Untitled");
    EXPECT_EQ(EventImageLibraryPresentation::title(morning, strings("en")), "Swim");
}

TEST(AiCardDateFormat, DatesInTheLocaleOrInJapaneseEras)
{
    // Already a local date and time, so no zone shift is applied: 9:05 goes in and 9:05 comes out.
    const LocalDateTime d{CivilDate{2024, 1, 5}, 9, 5};
    const AppSettings plain = settingsIn("UTC");
    EXPECT_EQ(AiCardDateFormat::date(d, "en", plain), "January 5, 2024");
    EXPECT_EQ(AiCardDateFormat::date(d, "de", plain), "5. Januar 2024");
    // The clock follows the use24Hour setting, and the space before AM is an ordinary one, unlike
    // in the formatters above.
    EXPECT_EQ(AiCardDateFormat::dateTime(d, "en", settingsIn("UTC", {{"use24Hour", false}})), "January 5, 2024 9:05 AM");
    EXPECT_EQ(AiCardDateFormat::dateTime(d, "de", settingsIn("UTC", {{"use24Hour", true}})), "5. Januar 2024 09:05");

    // Nests the mode under "japan", where the setting lives; settingsIn() then adds the zone
    // beside it.
    auto mode = [](const char *m) { return settingsIn("UTC", {{"japan", {{"japaneseCalendarDisplayMode", m}}}}); };
    // Reiwa counts 2019 as its first year, so 2024 is year 6.
    EXPECT_EQ(AiCardDateFormat::date(d, "ja", mode("japaneseEra")), QStringLiteral("令和6年1月5日"));
    EXPECT_EQ(AiCardDateFormat::date(d, "ja", mode("japaneseEraAndGregorian")), QStringLiteral("令和6年 2024 1月5日"));
    EXPECT_EQ(AiCardDateFormat::date(d, "ja", mode("gregorian")), QStringLiteral("2024年1月5日"));
    // The era mode is set here too, but English dates take no notice of it.
    EXPECT_EQ(AiCardDateFormat::date(d, "en", mode("japaneseEra")), "January 5, 2024");
}

} // namespace
