/*
 * Checks the calculations behind the day picker's labels without showing a widget: the lunar line,
 * background and chip colours, weather visibility, fonts, event dots, panel height and the
 * positions of the parts. Most tests build a DayDateLabels value from settings, strings, a colour
 * scheme and a fixed time, then compare its answers with a table of cases. Text measurement is
 * passed in as a function, so sizes do not depend on installed fonts. The last part tests weather
 * loading with a loader whose answers the test releases itself, so that late, failed and outdated
 * answers can be put in a chosen order.
 */
#include "shared/presentation/calendar/day/day_date_labels.h"

#include "shared/services/decorations/calendar_color_math.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/lunar_calendar.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace day_labels_test {

using Part = SelectedDateLayout::Part;

// The text must be a valid date, since the parsed result is dereferenced without a check.
CivilDate labelDay(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }

// Only Japanese and Chinese get an entry of their own. For English the own table is empty and the
// label comes from the English fallback. The prefix test covers both zh-Hans and zh-Hant.
AppStrings labelStrings(const char *language)
{
    auto english = std::make_shared<AppStrings::Table>(
        AppStrings::Table{{QStringLiteral("core.calendar.lunar.label"), QStringLiteral("Lunar {date}")}});
    auto own = std::make_shared<AppStrings::Table>();
    if (QLatin1String(language) == QLatin1String("ja"))
        own->insert(QStringLiteral("core.calendar.lunar.label"), QStringLiteral("旧暦 {date}"));
    if (QLatin1String(language).startsWith(QLatin1String("zh")))
        own->insert(QStringLiteral("core.calendar.lunar.label"), QStringLiteral("农历{date}"));
    return AppStrings(QString::fromLatin1(language), own, english);
}

// Sets just the colours the tests look at. surfaceContainerLow is the background of a day that has
// no other colour, and onSurface is the chip's text when its own colour would be hard to read.
ColorScheme labelScheme(Brightness brightness = Brightness::light)
{
    ColorScheme scheme;
    scheme.brightness = brightness;
    // The dark surface is not pure black, so the expected mixes over kBlack would expose a tint
    // made over the surface instead.
    scheme.surface = brightness == Brightness::dark ? 0xFF121212 : 0xFFFFFFFF;
    scheme.surfaceContainerLow = brightness == Brightness::dark ? 0xFF1D1D1D : 0xFFF4F4F4;
    scheme.primary = 0xFF1F803F;
    scheme.onSurface = brightness == Brightness::dark ? 0xFFEEEEEE : 0xFF111111;
    return scheme;
}

// Tuesday blue, the other weekdays none; Tokyo; today 2026-01-01.
DayDateLabels labels(const char *language, Json changes = Json::object(), Brightness brightness = Brightness::light,
                     MonthDateBackgrounds painted = {}, MonthWeatherByDate weather = {})
{
    // The weekday list starts on Monday, so its second entry is Tuesday. A 0 means that the
    // weekday has no colour.
    Json settings{{"timezone", "Asia/Tokyo"}, {"weekdayColors", Json::array({0, 0xFF2196F3, 0, 0, 0, 0, 0})}};
    // A changed key replaces the whole value set above, so passing "weekdayColors" would drop the
    // Tuesday blue.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        settings[it.key()] = it.value();
    // The painted opacity of 0.5 differs from the default of 0.35, which lets the tests tell which
    // one was used. The time is midnight UTC, 09:00 in Tokyo on 2026-01-01.
    return DayDateLabels({.settings = AppSettings::defaults().copyWith(settings),
                          .strings = labelStrings(language),
                          .scheme = labelScheme(brightness),
                          .weather = std::move(weather),
                          .dateColors = std::move(painted),
                          .dateOpacity = 0.5,
                          .now = ZonedDateTime(Instant::fromMillis(1767225600000), CalendarDates::zone(QStringLiteral("Asia/Tokyo")))});
}

TEST(DayDateLabels, LunarLineFollowsTheLanguageAndTheSwitches)
{
    // 2024-02-10 is the first day of the first lunar month.
    const CivilDate newYear = labelDay("2024-02-10");
    // Taken from the calendar class and not written out, so the Japanese case checks where this
    // part stands in the line, not how it is calculated.
    const QString ganZhi = LunarCalendar::fromCivil(newYear).dayGanZhi();
    // 2023-04-01 lies in the leap second month (day 11).
    const CivilDate leap = labelDay("2023-04-01");
    // Two cases below mean nothing unless this day lies in a leap month, so the test stops here if
    // it does not.
    ASSERT_TRUE(LunarCalendar::fromCivil(leap).isLeapMonth);
    const Json lunarAndRokuyou{{"showLunar", true}, {"showRokuyou", true}};
    const Json rokuyouOnly{{"showLunar", false}, {"showRokuyou", true}};
    const Json lunarOnly{{"showLunar", true}, {"showRokuyou", false}};
    const Json neither{{"showLunar", false}, {"showRokuyou", false}};
    // The same switches give different lines by language. With rokuyō alone, Japanese shows its
    // name, Chinese shows nothing, and English shows the bare lunar date 1/1 without label or
    // name. A date outside the lunar range gives an empty line, not an error.
    const struct {
        const char *name, *language;
        Json switches;
        CivilDate day;
        QString expected;
    } cases[] = {
        {"ja: lunar, rokuyō, sexagenary day", "ja", lunarAndRokuyou, newYear,
         QStringLiteral("旧暦 1/1 · 先勝 · ") + ganZhi},
        {"ja: rokuyō alone", "ja", rokuyouOnly, newYear, QStringLiteral("先勝")},
        {"ja: nothing on", "ja", neither, newYear, QString()},
        {"zh: lunar month and day", "zh-Hans", lunarOnly, newYear, QStringLiteral("农历正月初一")},
        {"zh: rokuyō alone shows nothing", "zh-Hans", rokuyouOnly, newYear, QString()},
        {"zh: a leap month keeps its mark", "zh-Hans", lunarOnly, leap, QStringLiteral("农历闰二月十一")},
        {"en: rokuyō alone, bare month/day", "en", rokuyouOnly, newYear, QStringLiteral("1/1")},
        {"en: lunar, inside the label", "en", lunarOnly, newYear, QStringLiteral("Lunar 1/1")},
        {"en: a leap month's absolute number", "en", lunarOnly, leap, QStringLiteral("Lunar 2/11")},
        {"en: outside the lunar range", "en", lunarOnly, CivilDate{10000, 6, 1}, QString()},
    };
    for (const auto &c : cases) {
        const DayDateLabels l = labels(c.language, c.switches);
        EXPECT_EQ(l.lunarText(l.info(c.day, c.day)), c.expected) << c.name;
    }
}

TEST(DayDateLabels, BackgroundPrefersPaintedThenHolidayThenWeekday)
{
    using namespace calendar_colors;
    // 2026-01-06 is a Tuesday; 2026-01-12 Coming of Age Day (Monday); 2026-01-07 a plain Wednesday.
    const CivilDate tuesday = labelDay("2026-01-06"), holiday = labelDay("2026-01-12"), plain = labelDay("2026-01-07");
    // A stored 0 is not the same as no entry: it marks a day whose colour was cleared. The entry
    // for the 7th is a real colour on a day with no colour from elsewhere.
    const MonthDateBackgrounds painted{{QStringLiteral("2026-01-06"), 0u}, {QStringLiteral("2026-01-07"), 0xFFFF0000u}};
    const DayDateLabels ja = labels("ja", Json::object(), Brightness::light, painted);
    const DayDateLabels dark = labels("ja", Json::object(), Brightness::dark, painted);
    // The holiday is a Monday, which has no weekday colour, so turning the holiday colour off
    // leaves nothing but the plain panel colour.
    const DayDateLabels noHolidayColour = labels("ja", Json{{"japan", {{"holidayBgColor", 0}}}});
    const quint32 low = 0xFFF4F4F4;
    // Keeps the painted colour but removes its opacity. The expected amount is then 0.35 and not
    // the 0.5 given to labels().
    MonthDayInfo withoutOpacity = ja.info(plain, plain);
    withoutOpacity.backgroundOpacity.reset();
    // The labels are held by reference, so the objects above must outlive the table. Each row
    // takes its day from the same labels object, because the painted colour and opacity travel
    // inside the day.
    const struct {
        const char *name;
        const DayDateLabels &labels;
        MonthDayInfo day;
        // When true, a cleared day hides its weekday colour as well and falls back to the low
        // panel colour.
        bool masks;
        quint32 expected;
    } cases[] = {
        {"a cleared day shows its weekday colour in the panel", ja, ja.info(tuesday, tuesday), false,
         mix(kWhite, 0xFF2196F3, 0.35)},
        {"a cleared day hides it in the month panel", ja, ja.info(tuesday, tuesday), true, low},
        {"painted, at the store's opacity", ja, ja.info(plain, plain), false, mix(kWhite, 0xFFFF0000, 0.5)},
        {"painted, over black in a dark theme", dark, dark.info(plain, plain), false, mix(kBlack, 0xFFFF0000, 0.5)},
        {"painted without an opacity: the store's default", ja, withoutOpacity, false, mix(kWhite, 0xFFFF0000, 0.35)},
        {"holiday colour at its opacity", ja, ja.info(holiday, holiday), false, mix(kWhite, 0xFFF44336, 0.3)},
        {"no holiday colour, no weekday colour", noHolidayColour, noHolidayColour.info(holiday, holiday), false, low},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.labels.background(c.day, c.masks), c.expected) << c.name;
}

TEST(DayDateLabels, HolidayChipTakesThePrimaryForNoColourAndKeepsItsTextLegible)
{
    using namespace calendar_colors;
    // The chip's fill is a thin tint of its base colour over white or black, and its text is the
    // base colour if that can be read on the fill. Pale yellow 0xFFFFF59D at 0.12 over white gives
    // roughly (255, 254, 243), almost white, so the text changes to onSurface.
    const struct {
        const char *name;
        Json japan;
        Brightness brightness;
        quint32 base;
        double amount;
        bool baseAsText;
    } cases[] = {
        {"the default red", Json::object(), Brightness::light, 0xFFF44336, 0.12, true},
        {"0 takes the primary", Json{{"holidayBgColor", 0}}, Brightness::light, 0xFF1F803F, 0.12, true},
        {"dark tints at 0.2", Json::object(), Brightness::dark, 0xFFF44336, 0.2, true},
        {"pale yellow on its own tint is not legible", Json{{"holidayBgColor", 0xFFFFF59D}}, Brightness::light,
         0xFFFFF59D, 0.12, false},
    };
    for (const auto &c : cases) {
        // An empty "japan" object leaves the default holiday colour in place, which is the red of
        // the first case.
        const DayDateLabels l = labels("ja", Json{{"japan", c.japan}}, c.brightness);
        const DayDateLabels::HolidayChip chip = l.holidayChip();
        EXPECT_EQ(chip.base, c.base) << c.name;
        EXPECT_EQ(chip.fill, mix(c.brightness == Brightness::dark ? kBlack : kWhite, c.base, c.amount)) << c.name;
        EXPECT_EQ(chip.text, c.baseAsText ? c.base : labelScheme(c.brightness).onSurface) << c.name;
    }
}

TEST(DayDateLabels, WeatherShowsFromTodayToSixDaysAhead)
{
    MonthWeatherByDate weather;
    // The days just outside the range have a forecast too, so their false result comes from the
    // date rule. 2 January is inside the range but has no entry and is hidden for that reason.
    for (const char *d : {"2025-12-31", "2026-01-01", "2026-01-07", "2026-01-08"})
        weather.insert(QString::fromLatin1(d), MonthWeatherDay{labelDay(d), 10, 2, 1000, QStringLiteral("Sunny")});
    // Weather is switched on explicitly, so no case depends on the default.
    const DayDateLabels l = labels("en", Json{{"japan", {{"showWeather", true}}}}, Brightness::light, {}, weather);
    const struct {
        const char *day;
        bool visible;
    } cases[] = {{"2025-12-31", false}, {"2026-01-01", true}, {"2026-01-07", true}, {"2026-01-08", false},
                 {"2026-01-02", false}};
    for (const auto &c : cases)
        EXPECT_EQ(l.weatherVisible(l.info(labelDay(c.day), labelDay(c.day))), c.visible) << c.day;
}

TEST(DayDateLabels, FontOffsetAndNumberStyle)
{
    EXPECT_EQ(labels("en", Json{{"fontSize", "small"}}).fontOffset(), -2);
    EXPECT_EQ(labels("en", Json{{"fontSize", "large"}}).fontOffset(), 3);
    // An unknown size name counts as no offset.
    EXPECT_EQ(labels("en", Json{{"fontSize", "huge"}}).fontOffset(), 0);
    const DayDateLabels large = labels("en", Json{{"fontSize", "large"}});
    // The number is largest and thinnest at 0 and smaller but heavier at 1.
    EXPECT_EQ(large.dayFont(0).pixelSize(), 78);
    EXPECT_EQ(large.dayFont(0).weight(), QFont::Thin);
    EXPECT_EQ(large.dayFont(1).pixelSize(), 62);
    EXPECT_EQ(large.dayFont(1).weight(), QFont::Medium);
}

TEST(DayDateLabels, EventDotTakesItsOwnColourThenItsCalendarsThenTheSeed)
{
    const AppSettings settings = AppSettings::defaults().copyWith(Json{{"seedColor", 0xFF123456}});
    // Lists one calendar only. An event of any other calendar has no calendar colour to take and
    // falls through to the seed.
    const QHash<QString, quint32> listed{{QStringLiteral("mirvo:LOCAL"), 0xFF00AA00u}};
    // The colour is 64 bits wide because 0xFFFF0000 does not fit a signed 32-bit integer.
    const auto event = [](const char *calendar, std::optional<qint64> color) {
        Json json{{"id", "E1"},      {"calendarId", calendar}, {"title", "Dot"},     {"start", "2026-01-05"},
                  {"end", "2026-01-06"}, {"allDay", true},       {"notes", ""},        {"location", ""},
                  {"completed", false}, {"reminders", Json::array()}};
        // Without a colour the key is left out altogether, not set to null or 0.
        if (color)
            json["color"] = *color;
        return CalendarEvent::fromJson(json);
    };
    EXPECT_EQ(DayDateLabels::dotColor(event("mirvo:LOCAL", 0xFFFF0000), listed, settings), 0xFFFF0000u);
    EXPECT_EQ(DayDateLabels::dotColor(event("mirvo:LOCAL", std::nullopt), listed, settings), 0xFF00AA00u);
    // A calendar the service does not list (a hidden one of an account whose list lags).
    EXPECT_EQ(DayDateLabels::dotColor(event("mirvo:GONE", std::nullopt), listed, settings), 0xFF123456u);
    EXPECT_EQ(DayDateLabels::dotColor(event("mirvo:GONE", 0xFFFF0000), listed, settings), 0xFFFF0000u);
}

// Every text is as wide as ten pixels a character and twenty high a line.
QSizeF fixedLabelSize(const QString &text, const QFont &, double maxWidth, int maxLines)
{
    // For example, 26 characters are 260 wide. In a width of 248 they need two lines, so the size
    // is 248 by 40.
    const double width = 10.0 * text.size();
    // The lower limit of 1.0 prevents a division by zero, and the clamp gives even an empty text
    // one line.
    const int lines = std::clamp(int(std::ceil(width / std::max(maxWidth, 1.0))), 1, maxLines);
    return {std::min(width, std::max(maxWidth, 0.0)), 20.0 * lines};
}

TEST(DayDateLabels, MinimalPanelHeightStacksTheLabelsBesideTheNumber)
{
    // The holiday text below has 26 characters and so wraps in the 248 pixels left for labels,
    // while the weekday and the lunar text fit on one line. The second height is 118 in all.
    const DayDateLabels l = labels("en");
    const CivilDate day = labelDay("2026-01-15"); // "Thursday", number "15"
    // Number 20 wide; labels 300 - 32 - 20 = 248 wide: weekday 20.
    EXPECT_DOUBLE_EQ(l.minimalPanelHeight(day, {}, std::nullopt, false, 300, fixedLabelSize), 20 + 16);
    // + lunar 20 + 10, + holiday on two lines (40) + 12.
    EXPECT_DOUBLE_EQ(l.minimalPanelHeight(day, QStringLiteral("Lunar 11/27"), QStringLiteral("A holiday with a long name"),
                                          true, 300, fixedLabelSize),
                     20 + 30 + 40 + 12 + 16);
}

TEST(DayDateLabels, SelectedDateLayoutMovesSidewaysFirstThenVertically)
{
    const QSizeF panel(200, 160);
    // Stands in for the real widgets and respects the limit it is given, as a real label would.
    // The day number wants 60 by 80 and each label 90 by 20.
    const auto measure = [](Part part, QSizeF max) {
        return part == Part::day ? QSizeF(std::min(60.0, max.width()), std::min(80.0, max.height()))
                                 : QSizeF(std::min(90.0, max.width()), 20.0);
    };
    // No holiday is set, so only two labels take part. The expected positions follow from the real
    // panel height of 160, not from the panelHeight given here.
    SelectedDateLayout layout{.progress = 0, .numberWidth = 40, .panelHeight = 60, .hasLunar = true};
    const auto full = layout.perform(panel, measure);
    // Half way is where the sideways motion ends and the vertical one begins, so this single value
    // checks the end of one and the start of the other.
    layout.progress = 0.5;
    const auto half = layout.perform(panel, measure);
    layout.progress = 1;
    const auto minimal = layout.perform(panel, measure);

    // Full: labels centred and ending 8 above the bottom; the number centred above.
    EXPECT_EQ(full[Part::weekday], QRectF(55, 160 - 8 - 46, 90, 20));
    // The labels are 20 high with 6 between them, 46 together. The weekday starts at 106 and the
    // lunar line at 132, and both are centred at (200 - 90) / 2 = 55.
    EXPECT_EQ(full[Part::lunar], QRectF(55, 160 - 8 - 20, 90, 20));
    // A part that is not shown is missing from the result, not present with an empty rectangle.
    EXPECT_FALSE(full.contains(Part::holiday));
    // A = 160 - 8 - 46 - 14 = 92: the number (80 high) centred in it, 12 down.
    EXPECT_EQ(full[Part::day], QRectF(70, 18, 60, 80));

    // Half way: every part has reached its minimal x and kept its full y.
    for (Part part : {Part::weekday, Part::lunar}) {
        // The labels start 24 to the right of the number's width of 40.
        EXPECT_DOUBLE_EQ(half[part].x(), 40 + 24) << int(part);
        EXPECT_DOUBLE_EQ(half[part].y(), full[part].y()) << int(part);
    }
    EXPECT_DOUBLE_EQ(half[Part::day].x(), 8);
    EXPECT_DOUBLE_EQ(half[Part::day].y(), full[Part::day].y());

    // Minimal: the group (20 + 4 + 20) centred vertically, the number at the left, centred.
    EXPECT_EQ(minimal[Part::weekday], QRectF(64, (160 - 44) / 2.0, 90, 20));
    EXPECT_EQ(minimal[Part::lunar], QRectF(64, (160 - 44) / 2.0 + 24, 90, 20));
    EXPECT_EQ(minimal[Part::day], QRectF(8, 40, 60, 80));
}

// A loader whose answers the test releases one by one, in any order.
struct HeldWeather {
    struct Call {
        QString request;
        // Shared between the test and the waiting coroutine, so it lives until both are done with
        // it, even when the list of calls grows and moves its elements.
        std::shared_ptr<Completion<MonthWeatherByDate>> answer;
    };
    std::vector<Call> calls;
    // The loader refers to this object, so a HeldWeather must be declared before the
    // DayWeatherLoads that uses it.
    DayWeatherLoads::Loader loader()
    {
        return [this](QString, QString request, AppSettings) -> Task<MonthWeatherByDate> {
            // Runs up to the wait as soon as a load starts, which is why the tests can count the
            // calls straight after refresh().
            auto answer = std::make_shared<Completion<MonthWeatherByDate>>();
            calls.push_back({request, answer});
            co_return co_await answer->wait();
        };
    }
};

// Makes a forecast of one day. The text tells which of several answers has landed.
MonthWeatherByDate forecastFor(const char *date, const char *text)
{
    return {{QString::fromLatin1(date), MonthWeatherDay{labelDay(date), 9, 1, 1000, QString::fromLatin1(text)}}};
}

TEST(DayWeatherLoads, OnlyTheNewestKeysAnswerLands)
{
    HeldWeather held;
    DayWeatherLoads loads(held.loader());
    int landed = 0;
    const auto settingsAt = [](const char *city) {
        return AppSettings::defaults().copyWith(Json{{"japan", {{"showWeather", true}, {"weatherLocationQuery", city}}}});
    };
    loads.refresh(settingsAt("Tokyo"), QStringLiteral("ja"), [&] { ++landed; });
    // The key is unchanged, so no second load starts, and this call's callback adds nothing to the
    // count either.
    loads.refresh(settingsAt("Tokyo"), QStringLiteral("ja"), [&] { ++landed; });
    loads.refresh(settingsAt("Osaka"), QStringLiteral("ja"), [&] { ++landed; });
    ASSERT_EQ(held.calls.size(), 2u) << "the same key loads once";
    // The key joins the weather switch, the place and the language. A change to one of them makes
    // a new load necessary.
    EXPECT_EQ(*loads.key(), QStringLiteral("true:Osaka:ja"));

    // The newer answer first, the older one after it.
    held.calls[1].answer->complete(forecastFor("2026-01-01", "Osaka"));
    testing_support::drainEvents();
    // This answer belongs to a key that is no longer current, so it must neither replace the Osaka
    // forecast nor run its callback.
    held.calls[0].answer->complete(forecastFor("2026-01-01", "Tokyo"));
    testing_support::drainEvents();
    EXPECT_EQ(landed, 1);
    EXPECT_EQ(loads.weather().value(QStringLiteral("2026-01-01")).text, QStringLiteral("Osaka"));

    // Back to the first key: its answer from before is still not the one waited for.
    loads.refresh(settingsAt("Tokyo"), QStringLiteral("ja"), [&] { ++landed; });
    // Changing the key clears the old forecast at once, so Osaka's weather is not shown under
    // Tokyo.
    EXPECT_TRUE(loads.weather().isEmpty());
    loads.refresh(settingsAt("Osaka"), QStringLiteral("ja"), [&] { ++landed; });
    // Call 2 is the second Tokyo load. By now Osaka is the current key again, so this answer is
    // out of date as well.
    held.calls[2].answer->complete(forecastFor("2026-01-01", "Tokyo again"));
    testing_support::drainEvents();
    EXPECT_TRUE(loads.weather().isEmpty());
    EXPECT_EQ(landed, 1);
}

TEST(DayWeatherLoads, AFailedLoadLeavesNoWeatherAndDisposedLoadsLandNothing)
{
    DayWeatherLoads failing([](QString, QString, AppSettings) -> Task<MonthWeatherByDate> {
        throw StateError(QStringLiteral("offline"));
        // This line is not reached, but it makes the lambda a coroutine. The error is therefore
        // raised inside the task and not thrown at the caller of the loader.
        co_return {};
    });
    int landed = 0;
    failing.refresh(AppSettings::defaults(), QStringLiteral("en"), [&] { ++landed; });
    testing_support::drainEvents();
    EXPECT_TRUE(failing.weather().isEmpty());
    // The callback runs after a failure too, so whoever waits learns that the load is over.
    EXPECT_EQ(landed, 1);

    HeldWeather held;
    {
        DayWeatherLoads loads(held.loader());
        loads.refresh(AppSettings::defaults(), QStringLiteral("en"), [&] { ++landed; });
        loads.dispose();
        // The answer comes while the object still exists, so it is dispose() and not the
        // destructor that keeps it from landing.
        held.calls[0].answer->complete(forecastFor("2026-01-01", "late"));
        testing_support::drainEvents();
    }
    EXPECT_EQ(landed, 1);
}

} // namespace day_labels_test
