/*
 * Checks what the cells and the title of a month calendar show: old-calendar labels, holidays, era
 * titles, weather and painted colours. The label and holiday checks build settings with
 * labelSettings(), pass them through dayOf() to MonthCalendarMetadata::day(), and read the
 * optional fields of the result. Weather takes another path: a forecast response is converted to a
 * map keyed by date, and that map reaches day() in its options. The class under test holds caches
 * that outlive a call, so the fixture empties them around each test and some tests look into them
 * through the accessors ending in an underscore.
 */
#include "shared/models/app_settings.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/time/holiday_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/fake_weather_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace metadata_test {

// Dereferences the parse result unchecked, so the text must be a real, zero-padded date.
CivilDate on(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }

// Patches only the named keys over the defaults; the time zone is pinned to Tokyo so that no
// result depends on the machine's zone.
AppSettings labelSettings(bool lunar, bool rokuyou, bool holidays = true)
{
    return AppSettings::defaults().copyWith(Json{
        {"timezone", "Asia/Tokyo"}, {"showLunar", lunar}, {"showRokuyou", rokuyou}, {"showHolidays", holidays}});
}

// The date is passed both as the cell and as the displayed month, so the cell always lies inside
// its month. Today is given explicitly, which keeps the clock out of the label tests.
MonthDayInfo dayOf(const char *date, const char *locale, const AppSettings &settings)
{
    MonthCalendarMetadata::DayOptions options;
    options.today = ZonedDateTime(Instant(), CalendarDates::zone(QStringLiteral("Asia/Tokyo")));
    return MonthCalendarMetadata::day(on(date), QString::fromLatin1(locale), on(date), settings, options);
}

// Makes an absent label printable and comparable, and keeps it distinct from a label that is
// present but empty.
QString orNone(const std::optional<QString> &text) { return text.value_or(QStringLiteral("(none)")); }

class MonthCalendarMetadataTest : public ::testing::Test {
protected:
    // Clearing first matters to the tests that count entries or force evictions: they need an
    // empty start whichever test ran before them. Clearing afterwards leaves nothing behind for
    // other suites.
    void SetUp() override { MonthCalendarMetadata::clearCaches_(); }
    void TearDown() override { MonthCalendarMetadata::clearCaches_(); }
};

// The old calendar counts days in Japan: a new moon after midnight there opens
// the month a day later than in China; a leap month repeats the number before it.
TEST_F(MonthCalendarMetadataTest, LunarAndRokuyouLabels)
{
    struct Case {
        const char *date, *locale;
        bool lunar, rokuyou;
        const char16_t *label, *rokuyouName; // nullptr: none
    };
    // The rokuyō follows from (month + day) mod 6 of the Japanese old date: 3/30 gives 33 mod 6 =
    // 3, 友引, and 4/1 gives 5, 仏滅. In the "en" rows the rokuyō switch also picks the calendar of
    // the lunar label: 2023-05-19 reads 3/30 with it and 4/1 without. The zh-Hans label stays
    // Chinese either way, naming the month on its first day and the solar term on a day that has
    // one.
    const Case cases[] = {
        // New moon 2023-05-19 15:53 UTC: 4/1 in China, still 3/30 in Japan.
        {"2023-05-19", "ja", true, true, u"3/30", u"友引"},
        {"2023-05-20", "ja", true, true, u"4/1", u"仏滅"},
        {"2023-05-19", "zh-Hans", true, false, u"四月", nullptr},
        {"2023-05-19", "zh-Hans", true, true, u"四月", u"友引"},
        {"2023-05-19", "en", true, true, u"3/30", u"友引"},
        {"2023-05-19", "en", true, false, u"4/1", nullptr},
        {"2023-05-21", "zh-Hans", true, false, u"小满", nullptr},
        // Chinese New Year is 2027-02-06; the old calendar's a day later.
        {"2027-02-07", "ja", true, true, u"1/1", u"先勝"},
        {"2027-02-06", "ja", true, true, u"12/30", u"大安"},
        {"2027-02-06", "en", true, false, u"1/1", nullptr},
        {"2024-01-01", "ja", true, true, u"11/20", u"赤口"},
        // The leap month of 2023 opens as a second month 2.
        {"2023-03-21", "ja", true, true, u"2/30", u"先勝"},
        {"2023-03-22", "ja", true, true, u"2/1", u"友引"},
        {"2023-04-20", "ja", true, true, u"3/1", u"先負"},
        // Rokuyō without the lunar label, and neither.
        {"2024-01-01", "ja", false, true, nullptr, u"赤口"},
        {"2024-01-01", "ja", false, false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const MonthDayInfo info = dayOf(c.date, c.locale, labelSettings(c.lunar, c.rokuyou));
        // Every row fails at the same source lines, so the trace is what tells which row it was.
        SCOPED_TRACE(std::string(c.date) + " " + c.locale);
        // A nullptr in the table is mapped to the same text orNone() gives, so "no label" is
        // checked as strictly as a label.
        EXPECT_EQ(orNone(info.lunar), c.label ? QString::fromUtf16(c.label) : QStringLiteral("(none)"));
        EXPECT_EQ(orNone(info.rokuyou), c.rokuyouName ? QString::fromUtf16(c.rokuyouName) : QStringLiteral("(none)"));
    }
}

TEST_F(MonthCalendarMetadataTest, DayTheLunarCalendarCannotConvertHasNoLunarLabels)
{
    const AppSettings settings = labelSettings(true, true);
    // Only the old-calendar conversion gives up on this date. The rest of the cell must still be
    // filled in, which the inMonth check shows: both dates lie in January 10000.
    const MonthDayInfo info =
        MonthCalendarMetadata::day(CivilDate{10000, 1, 3}, QStringLiteral("ja"), CivilDate{10000, 1, 1}, settings,
                                   {.today = ZonedDateTime()});
    EXPECT_FALSE(info.lunar);
    EXPECT_FALSE(info.rokuyou);
    EXPECT_TRUE(info.inMonth);
    // The empty result is kept like any other.
    EXPECT_TRUE(MonthCalendarMetadata::hasCachedLabels_(CivilDate{10000, 1, 3}, QStringLiteral("ja"), settings));
}

TEST_F(MonthCalendarMetadataTest, NationalHolidays)
{
    struct Case {
        const char *date, *locale;
        const char16_t *name;
    };
    // 上班 marks a weekend day worked in exchange for a holiday. The zh locales here, even
    // zh-Hant-TW, share one table with simplified names, "ja" has holidays of its own and "en" has
    // none. 2022-12-31 already carries 元旦 because that break starts before the new year, while
    // 2022-12-30 carries nothing.
    const Case cases[] = {
        {"2024-02-04", "zh-Hans", u"上班"},  {"2026-02-16", "zh-Hans", u"除夕"}, {"2026-02-15", "zh", u"春节"},
        {"2023-04-30", "zh-Hant-TW", u"劳动节"}, {"2025-10-06", "zh-Hans", u"中秋节"},
        {"2022-12-31", "zh-Hans", u"元旦"},  {"2022-12-30", "zh-Hans", nullptr},
        {"2024-01-01", "ja", u"元日"},       {"2024-01-01", "ja-JP", u"元日"},  {"2024-01-01", "en", nullptr},
        {"2024-02-04", "ja", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(orNone(MonthCalendarMetadata::nationalHoliday(on(c.date), QString::fromLatin1(c.locale))),
                  c.name ? QString::fromUtf16(c.name) : QStringLiteral("(none)"))
            << c.date << " " << c.locale;

    // The table holds 2022 ... 2027 only, 180 dates, and its working days are weekend days.
    int dates = 0;
    // The sweep runs a full year past the table at both ends, so an entry with a mistyped year
    // shows up in the year check or in the total.
    for (CivilDate d{2021, 1, 1}; d <= CivilDate{2028, 12, 31}; d = d.addDays(1)) {
        const std::optional<QString> name = MonthCalendarMetadata::nationalHoliday(d, QStringLiteral("zh-Hans"));
        if (!name)
            continue;
        ++dates;
        EXPECT_TRUE(d.year >= 2022 && d.year <= 2027) << d.toString().toStdString();
        // For example 2024-02-04 is a Sunday, so its weekday number has to be 6 or more.
        if (*name == QStringLiteral("上班"))
            EXPECT_GE(d.weekday(), 6) << d.toString().toStdString();
    }
    EXPECT_EQ(dates, 180);

    // The switch and the locale decide what a cell shows.
    EXPECT_EQ(orNone(dayOf("2024-02-04", "zh-Hans", labelSettings(false, false)).holiday), QStringLiteral("上班"));
    // nationalHoliday() takes no settings and would still answer 上班 here; it is day() that applies
    // the showHolidays switch.
    EXPECT_FALSE(dayOf("2024-02-04", "zh-Hans", labelSettings(false, false, false)).holiday);
}

TEST_F(MonthCalendarMetadataTest, MonthTitles)
{
    struct Case {
        const char *date, *locale, *mode;
        const char16_t *title;
    };
    // An era year is the year minus the era's first year plus one, so 2019 is 平成31 (2019 - 1989 +
    // 1), and year one is written 元. The day counts, not just the month: 1989-01-07 is still 昭和64
    // and the next day is 平成元. The combined mode adds the Gregorian year on a second line, but a
    // date before the first era gets the Gregorian title once. Outside Japanese locales the mode
    // has no effect.
    const Case cases[] = {
        {"2019-04-30", "ja", "japaneseEra", u"平成31年4月"},
        {"2019-05-01", "ja", "japaneseEra", u"令和元年5月"},
        {"2019-05-01", "ja", "japaneseEraAndGregorian", u"令和元年5月\n2019年"},
        {"2024-05-15", "ja-JP", "japaneseEra", u"令和6年5月"},
        {"1989-01-07", "ja", "japaneseEra", u"昭和64年1月"},
        {"1989-01-08", "ja", "japaneseEra", u"平成元年1月"},
        {"1926-12-25", "ja", "japaneseEra", u"昭和元年12月"},
        {"1912-07-30", "ja", "japaneseEra", u"大正元年7月"},
        {"1912-07-29", "ja", "japaneseEra", u"明治45年7月"},
        // 明治 from 1868-09-08; before it the Gregorian title.
        {"1868-09-08", "ja", "japaneseEra", u"明治元年9月"},
        {"1868-09-07", "ja", "japaneseEra", u"1868年9月"},
        {"1868-01-15", "ja", "japaneseEra", u"1868年1月"},
        {"1868-01-15", "ja", "japaneseEraAndGregorian", u"1868年1月"},
        {"2024-05-15", "ja", "gregorian", u"2024年5月"},
        {"2024-05-15", "zh-Hans", "japaneseEra", u"2024年5月"},
        {"2024-05-15", "zh-Hant-TW", "gregorian", u"2024年5月"},
        {"2024-05-15", "en", "japaneseEra", u"May 2024"},
        {"2024-05-15", "de", "gregorian", u"Mai 2024"},
    };
    for (const Case &c : cases) {
        const AppSettings settings =
            AppSettings::defaults().copyWith(Json{{"japan", Json{{"japaneseCalendarDisplayMode", c.mode}}}});
        EXPECT_EQ(MonthCalendarMetadata::localizedMonthTitle(on(c.date), QString::fromLatin1(c.locale), settings),
                  QString::fromUtf16(c.title))
            << c.date << " " << c.locale << " " << c.mode;
    }
}

// Insertion order decides: a hit does not keep an entry from eviction.
TEST_F(MonthCalendarMetadataTest, LabelCacheKeepsTheLatest4096Keys)
{
    const AppSettings settings = labelSettings(true, true);
    const QString ja = QStringLiteral("ja");
    const CivilDate first{2000, 1, 1};
    // Days 0 to 4095 fill the cache exactly, so the first day must still be there. The converted
    // text is a temporary that lives until the call ends, which is long enough for dayOf() to read
    // through the pointer.
    for (int i = 0; i < 4096; ++i)
        dayOf(first.addDays(i).toString().toLatin1().constData(), "ja", settings);
    ASSERT_TRUE(MonthCalendarMetadata::hasCachedLabels_(first, ja, settings));
    // With least-recently-used eviction this call would save the first day; the checks after the
    // next insertion expect it to go all the same.
    dayOf("2000-01-01", "ja", settings); // a hit
    // Another locale of the same family shares the key; the switches do not.
    EXPECT_TRUE(MonthCalendarMetadata::hasCachedLabels_(first, QStringLiteral("ja-JP"), settings));
    EXPECT_FALSE(MonthCalendarMetadata::hasCachedLabels_(first, ja, labelSettings(true, false)));

    // Key number 4097, for 2011-03-20, pushes out one entry: the first day goes and the second
    // stays.
    dayOf(first.addDays(4096).toString().toLatin1().constData(), "ja", settings);
    EXPECT_FALSE(MonthCalendarMetadata::hasCachedLabels_(first, ja, settings));
    EXPECT_TRUE(MonthCalendarMetadata::hasCachedLabels_(first.addDays(1), ja, settings));
    EXPECT_TRUE(MonthCalendarMetadata::hasCachedLabels_(first.addDays(4096), ja, settings));
}

// A year's months are stored after the oldest year goes once more than 64 are held.
TEST_F(MonthCalendarMetadataTest, OldCalendarMonthCacheIsBounded)
{
    // The lunar label is off, so the rokuyō alone has to bring in the old calendar's months.
    const AppSettings settings = labelSettings(false, true);
    // Ninety dates touch 91 years, 1901 to 1991, because each one also needs the year after it.
    for (int year = 1901; year <= 1990; ++year)
        dayOf(QStringLiteral("%1-06-15").arg(year).toLatin1().constData(), "ja", settings);
    const QList<int> years = MonthCalendarMetadata::cachedOldCalendarYears_();
    // The count settles at 65, not 64: an old year is dropped only when more than 64 are already
    // held, and the new one is stored after that. Counting back from 1991, 65 years reach 1927.
    // The assertion stops the test before first() and last() could run on an empty list.
    ASSERT_EQ(years.size(), 65);
    EXPECT_EQ(years.last(), 1991); // each day consults the next year first
    EXPECT_EQ(years.first(), 1927);
    // Its months still answer.
    EXPECT_EQ(orNone(dayOf("2023-05-19", "ja", settings).rokuyou), QStringLiteral("友引"));
}

TEST_F(MonthCalendarMetadataTest, DayJoinsWeatherColoursAndToday)
{
    const AppSettings withWeather = labelSettings(false, false).copyWith(
        Json{{"timezone", "Asia/Tokyo"}, {"japan", Json{{"showWeather", true}}}});
    const AppSettings withoutWeather = labelSettings(false, false);
    MonthWeatherDay sunny{on("2024-05-03"), 24.5, 13.0, 1000, QStringLiteral("Sunny"), std::nullopt};
    MonthCalendarMetadata::DayOptions options;
    // Weather and colours are both looked up by the yyyy-MM-dd text that MonthDayInfo::key() also
    // returns.
    options.weatherByDate.insert(QStringLiteral("2024-05-03"), sunny);
    options.dateBackgroundColors.insert(QStringLiteral("2024-05-03"), 0xFF4CAF50);
    options.dateBackgroundOpacity = 0.5;

    // options.today is left unset in this test, so day() takes today from the clock and converts
    // it to the zone in the settings. In UTC it is still 05-02, so a mix-up of zones would fail
    // the isToday check.
    FakeClock clock(*iso8601::parseInstant(u"2024-05-02T15:30:00Z")); // 00:30 on 05-03 in Tokyo
    Clock::setInstance(&clock);
    // Any day can stand for the displayed month: 2024-05-20 puts May 3 inside it, while 2024-06-01
    // below leaves May 4 outside.
    const MonthDayInfo may3 =
        MonthCalendarMetadata::day(on("2024-05-03"), QStringLiteral("ja"), on("2024-05-20"), withWeather, options);
    const MonthDayInfo may4 =
        MonthCalendarMetadata::day(on("2024-05-04"), QStringLiteral("ja"), on("2024-06-01"), withWeather, options);
    // The options still hold the sunny entry, so this shows that day() itself obeys the weather
    // switch, not only loadWeather().
    const MonthDayInfo hidden =
        MonthCalendarMetadata::day(on("2024-05-03"), QStringLiteral("ja"), on("2024-05-20"), withoutWeather, options);
    // The clock is a local installed by raw pointer; it has to be taken out again before it goes
    // out of scope.
    Clock::setInstance(nullptr);

    EXPECT_EQ(may3.key(), QStringLiteral("2024-05-03"));
    EXPECT_TRUE(may3.inMonth);
    EXPECT_TRUE(may3.isToday);
    EXPECT_EQ(may3.weather, sunny);
    EXPECT_EQ(may3.backgroundColor, 0xFF4CAF50u);
    EXPECT_EQ(may3.backgroundOpacity, 0.5);
    EXPECT_EQ(may3.paintedOpacity(), 0.5);
    EXPECT_FALSE(may4.inMonth);
    EXPECT_FALSE(may4.isToday);
    EXPECT_FALSE(may4.weather);
    EXPECT_FALSE(may4.backgroundColor);
    EXPECT_FALSE(may4.backgroundOpacity); // not painted: no opacity either
    EXPECT_FALSE(hidden.weather);

    // A painted day without an opacity is drawn at the colour store's default.
    options.dateBackgroundOpacity.reset();
    const MonthDayInfo noOpacity = MonthCalendarMetadata::day(on("2024-05-03"), QStringLiteral("ja"),
                                                              on("2024-05-20"), withWeather, options);
    // The stored opacity stays absent; only paintedOpacity() fills in the fallback.
    EXPECT_FALSE(noOpacity.backgroundOpacity);
    EXPECT_EQ(noOpacity.paintedOpacity(), 0.35);
}

// The code and the icon are taken as Json so that a row can carry a value of the wrong type. The
// default icon has no scheme, and the two temperatures cover a fractional and an integral number.
Json forecastEntry(const char *date, Json code, Json icon = "//cdn.example.com/64x64/day/113.png")
{
    return Json{{"date", date},
                {"day",
                 {{"maxtemp_c", 21.4},
                  {"mintemp_c", 12},
                  {"condition", {{"text", "Sunny"}, {"icon", std::move(icon)}, {"code", std::move(code)}}}}}};
}

TEST_F(MonthCalendarMetadataTest, ForecastEntriesAreCheckedOneByOne)
{
    // A bad entry is dropped alone, without spoiling its neighbours. Of the eleven rows five pass,
    // and two of those share 2024-02-03, which leaves four keys. 2024-02-10 passes although it has
    // neither text nor icon.
    Json days = Json::array({
        forecastEntry("2024-02-03", 1000),
        forecastEntry("2024-2-4", 1000),                              // not zero padded
        forecastEntry("2024-02-05", 1003.5),                          // not integral
        forecastEntry("2024-02-06", 1006.0),                          // integral: kept
        forecastEntry("2024-02-07", 1009, "http://cdn.example.com/a.png"), // kept, without its icon
        forecastEntry("2024-02-08", "1000"),
        forecastEntry("2024-02-30", 1000),
        Json{{"date", "2024-02-09"}, {"day", {{"maxtemp_c", "warm"}, {"mintemp_c", 1}, {"condition", {{"code", 1}}}}}},
        Json{{"date", "2024-02-10"}, {"day", {{"maxtemp_c", 3}, {"mintemp_c", -1.5}, {"condition", {{"code", 1}}}}}},
        Json("2024-02-11"),
        forecastEntry("2024-02-03", 1063), // a later entry of a date wins
    });
    const MonthWeatherByDate weather = MonthCalendarMetadata::weatherFromForecast(
        shared_json::share(Json{{"forecast", {{"forecastday", std::move(days)}}}}));

    // Sorted because the comparison should not depend on the order in which the map yields its
    // keys.
    QStringList keys = weather.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"2024-02-03", "2024-02-06", "2024-02-07", "2024-02-10"}));
    const MonthWeatherDay &first = weather[QStringLiteral("2024-02-03")];
    EXPECT_EQ(first.code, 1063);
    EXPECT_EQ(first.date, on("2024-02-03"));
    EXPECT_EQ(first.maxCelsius, 21.4);
    EXPECT_EQ(first.minCelsius, 12.0);
    EXPECT_EQ(first.text, QStringLiteral("Sunny"));
    // An icon without a scheme is completed to https, whereas one that says http is discarded
    // while its day is kept.
    EXPECT_EQ(first.icon, QStringLiteral("https://cdn.example.com/64x64/day/113.png"));
    EXPECT_EQ(weather[QStringLiteral("2024-02-06")].code, 1006);
    EXPECT_FALSE(weather[QStringLiteral("2024-02-07")].icon);
    EXPECT_EQ(weather[QStringLiteral("2024-02-10")].text, QString());
    EXPECT_EQ(weather[QStringLiteral("2024-02-10")].minCelsius, -1.5);

    // A wrong type at each level of the document, the root, "forecast" and "forecastday", gives an
    // empty map and not an exception.
    for (const Json &malformed : {Json::array(), Json{{"forecast", "none"}}, Json{{"forecast", {{"forecastday", 3}}}}})
        EXPECT_TRUE(MonthCalendarMetadata::weatherFromForecast(shared_json::share(malformed)).isEmpty());
    EXPECT_TRUE(MonthCalendarMetadata::weatherFromForecast(nullptr).isEmpty());
}

TEST_F(MonthCalendarMetadataTest, ForecastIsConvertedOncePerResponse)
{
    const Json body{{"forecast", {{"forecastday", Json::array({forecastEntry("2024-02-03", 1000)})}}}};
    SharedJson response = shared_json::share(body);
    const MonthWeatherByDate first = MonthCalendarMetadata::weatherFromForecast(response);
    const MonthWeatherByDate again = MonthCalendarMetadata::weatherFromForecast(response);
    EXPECT_EQ(first, again);
    // Equal contents would not prove reuse; sharing the same underlying data does.
    EXPECT_TRUE(first.isSharedWith(again)); // the kept conversion, not a new one
    EXPECT_EQ(MonthCalendarMetadata::keptWeatherConversions_(), 1);

    // An equal response is another object: converted on its own.
    const MonthWeatherByDate copy = MonthCalendarMetadata::weatherFromForecast(shared_json::share(body));
    EXPECT_EQ(copy, first);
    EXPECT_FALSE(copy.isSharedWith(first));
    // This was the last owner of the first response, and the copy's response was a temporary
    // already gone, so no conversion may remain. The maps returned earlier keep their own share of
    // the data.
    response.reset();
    EXPECT_EQ(MonthCalendarMetadata::keptWeatherConversions_(), 0);
}

TEST_F(MonthCalendarMetadataTest, LoadWeatherAsksTheServiceOnlyWhenShown)
{
    using testing_support::await;
    testing_support::FakeWeatherService service;
    service.response = shared_json::share(
        Json{{"forecast", {{"forecastday", Json::array({forecastEntry("2024-02-03", 1000)})}}}});
    const AppSettings shown = AppSettings::defaults().copyWith(Json{{"japan", Json{{"showWeather", true}}}});

    // A location of blanks counts as none, and the default settings leave weather off; either is
    // enough to skip the request.
    EXPECT_TRUE(await(MonthCalendarMetadata::loadWeather("ja", "   ", shown, &service)).isEmpty());
    EXPECT_TRUE(await(MonthCalendarMetadata::loadWeather("ja", "Tokyo", AppSettings::defaults(), &service)).isEmpty());
    EXPECT_EQ(service.calls, 0);

    EXPECT_EQ(await(MonthCalendarMetadata::loadWeather("ja", "Tokyo", shown, &service)).keys(),
              QStringList{"2024-02-03"});
    EXPECT_EQ(service.locations, QStringList{"Tokyo"});
    EXPECT_EQ(service.languages, QStringList{"ja"});

    // The process-wide service unless one is given; its answer may come later.
    testing_support::InstalledWeatherService installed(service);
    // While held, the service records a call but does not answer it, so the second call can be
    // seen before its result exists.
    service.hold();
    bool done = false;
    // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame. The
    // closure is therefore a named local that outlives the suspended task.
    auto load = [&]() -> Task<> {
        co_await MonthCalendarMetadata::loadWeather("en", "Osaka", shown);
        done = true;
    };
    Task<> pending = load();
    testing_support::drainEvents();
    EXPECT_FALSE(done);
    // The request has gone out although the load has not finished, so the coroutine is waiting for
    // the answer and not for its start.
    EXPECT_EQ(service.calls, 2);
    service.release();
    await(std::move(pending));
    EXPECT_TRUE(done);

    // Failures reach the caller.
    service.failure = QStringLiteral("No such city");
    // The failed request is counted too, which makes it the third call.
    EXPECT_THROW(await(MonthCalendarMetadata::loadWeather("en", "Atlantis", shown, &service)), StateError);
    EXPECT_EQ(service.calls, 3);
}

} // namespace metadata_test
