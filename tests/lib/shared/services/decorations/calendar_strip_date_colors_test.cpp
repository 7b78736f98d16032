/*
 * Checks the colours of one day in the calendar strip: its tint, background, selection and the red
 * of today. A context of scheme, platform, settings and system traits goes into fromContext
 * together with the day, and the result is read through accessors. The tint comes from the day's
 * own painting, else the holiday colour, else the weekday colour; it is mixed over a system
 * background that depends on brightness and traits, not over the scheme's surface. Traits left out
 * of the context come from a process-wide current value, which one test changes and puts back.
 */
#include "shared/services/decorations/calendar_strip_date_colors.h"

#include "shared/models/app_settings.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace strip_colors_test {

ColorScheme stripScheme(Brightness brightness, quint32 primary = 0xFF1F803F)
{
    ColorScheme scheme;
    scheme.brightness = brightness;
    // The dark surface differs from the black system background on purpose of the checks: mixing
    // over 0x12 instead of 0x00 would give other tints than those expected below.
    scheme.surface = brightness == Brightness::dark ? 0xFF121212 : 0xFFFFFFFF;
    scheme.primary = primary;
    return scheme;
}

// Saturday blue, Sunday none; the other weekdays none.
AppSettings stripSettings(Json japan = Json::object(), const char *theme = "light")
{
    // The list starts with Monday, so index 5 is Saturday. A 0 means that the weekday has no
    // colour.
    return AppSettings::defaults().copyWith(Json{{"theme", theme},
                                                 {"weekdayColors", Json::array({0, 0, 0, 0, 0, 0xFF2196F3, 0})},
                                                 {"japan", std::move(japan)}});
}

MonthDayInfo stripDay(const char *date, std::optional<quint32> painted = std::nullopt,
                      std::optional<double> opacity = std::nullopt, const char16_t *holiday = nullptr)
{
    MonthDayInfo day;
    // The parse result is dereferenced unchecked, so callers must pass a valid date in the form
    // 2024-05-08. The weekday follows from this date, which is why the cases pick theirs with
    // care.
    day.date = *CivilDate::parse(QString::fromLatin1(date));
    day.backgroundColor = painted;
    day.backgroundOpacity = opacity;
    if (holiday)
        day.holiday = QString::fromUtf16(holiday);
    return day;
}

// Passes the traits explicitly, even when they are the default ones, so the process-wide current
// traits play no part in tests that use this helper.
CalendarStripDateColors colorsOf(Brightness brightness, const AppSettings &settings, const MonthDayInfo &day,
                                 SystemColorTraits traits = {})
{
    return CalendarStripDateColors::fromContext(
        {.scheme = stripScheme(brightness), .platform = TargetPlatform::windows, .settings = settings, .traits = traits},
        day);
}

TEST(CalendarStripDateColors, DayTints)
{
    const AppSettings settings = stripSettings();
    // Both settings need names because the cases hold them by reference. A holiday colour of 0
    // switches the holiday tint off and lets the weekday colour through.
    const AppSettings noHolidayColour = stripSettings(Json{{"holidayBgColor", 0}});
    struct Case {
        const char *name;
        Brightness brightness;
        const AppSettings &settings;
        MonthDayInfo day;
        // An empty tint means nothing is mixed, and background() is then the secondary system
        // background: 0xFFF2F2F7 in light, 0xFF1C1C1E in dark. With a tint, both accessors give
        // the same colour.
        std::optional<quint32> tint;
        quint32 background;
    };
    // In light the red channel of 0x4C at 0.35 is 255 - 0.35 * 179 = 192.35, or 0xC0; over black
    // in dark it is 0.35 * 76 = 26.6, or 0x1B. The alpha of a painting is not mixed but carried
    // over, so 0x80 stays 0x80 with the same RGB.
    const Case cases[] = {
        // 35 % of the way from the system background to the green.
        {"painted, light", Brightness::light, settings, stripDay("2024-05-08", 0xFF4CAF50, 0.35), 0xFFC0E3C2,
         0xFFC0E3C2},
        {"painted, dark", Brightness::dark, settings, stripDay("2024-05-08", 0xFF4CAF50, 0.35), 0xFF1B3D1C,
         0xFF1B3D1C},
        // A painted day without its own opacity: the colour store's default, 0.35.
        {"painted without opacity", Brightness::light, settings, stripDay("2024-05-08", 0xFF4CAF50), 0xFFC0E3C2,
         0xFFC0E3C2},
        {"painted half transparent", Brightness::light, settings, stripDay("2024-05-08", 0x804CAF50, 0.35),
         0x80C0E3C2, 0x80C0E3C2},
        // A painted 0 is no painting: the weekday decides.
        {"painted 0 on a Saturday", Brightness::light, settings, stripDay("2024-05-11", 0u, 0.8), 0xFFB1DAFB,
         0xFFB1DAFB},
        {"plain Sunday, light", Brightness::light, settings, stripDay("2024-05-12"), std::nullopt, 0xFFF2F2F7},
        {"plain Sunday, dark", Brightness::dark, settings, stripDay("2024-05-12"), std::nullopt, 0xFF1C1C1E},
        // The holiday colour at its own opacity (0.3), over the Saturday colour.
        {"holiday on a Saturday", Brightness::light, settings, stripDay("2024-05-04", {}, {}, u"みどりの日"),
         0xFFFCC7C3, 0xFFFCC7C3},
        {"holiday without a holiday colour", Brightness::light, noHolidayColour,
         stripDay("2024-05-04", {}, {}, u"みどりの日"), 0xFFB1DAFB, 0xFFB1DAFB},
        {"holiday without a holiday colour on a Sunday", Brightness::dark, noHolidayColour,
         stripDay("2024-05-05", {}, {}, u"こどもの日"), std::nullopt, 0xFF1C1C1E},
        {"painting wins over the holiday", Brightness::dark, settings,
         stripDay("2024-05-04", 0xFF4CAF50, 0.35, u"みどりの日"), 0xFF1B3D1C, 0xFF1B3D1C},
    };
    for (const Case &c : cases) {
        const CalendarStripDateColors colors = colorsOf(c.brightness, c.settings, c.day);
        EXPECT_EQ(colors.tint(), c.tint) << c.name;
        EXPECT_EQ(colors.background(), c.background) << c.name;
    }
}

TEST(CalendarStripDateColors, SelectionFollowsTheAccent)
{
    struct Case {
        const char *name;
        Brightness brightness;
        AppSettings settings;
        quint32 primary;
        quint32 background, foreground;
    };
    // Builds settings that differ in their two accents alone; the theme stays "light" even for
    // dark cases, since the brightness comes from the scheme.
    const auto accents = [](qint64 light, qint64 dark) {
        return stripSettings(Json{{"lightModeAccentColor", light}, {"darkModeAccentColor", dark}});
    };
    // A coloured accent is mixed over the system background, half way in light and 48 % in dark.
    // For 0x003366 the green channel is (255 + 51) / 2 = 153, or 0x99, in light and 0.48 * 51 =
    // 24.48, or 0x18, in dark. Grey and transparent accents take the system grey instead.
    const Case cases[] = {
        {"grey accent, light", Brightness::light, accents(0xFF808080, 0xFF808080), 0xFF1F803F, 0xFFC7C7CC,
         0xFF000000},
        {"transparent accent, dark", Brightness::dark, accents(0x00336699, 0x00336699), 0xFF1F803F, 0xFF48484A,
         0xFFFFFFFF},
        // White on the half-way mix reaches a contrast of about 3.0 only.
        {"dark blue accent, light", Brightness::light, accents(0xFF003366, 0xFF003366), 0xFF1F803F, 0xFF8099B3,
         0xFF000000},
        {"dark blue accent, dark", Brightness::dark, accents(0xFF003366, 0xFF003366), 0xFF1F803F, 0xFF001831,
         0xFFFFFFFF},
        // The accent itself is mixed, not the scheme's primary.
        {"accent over a grey primary", Brightness::light, accents(0xFF003366, 0xFF47BE6C), 0xFF777777, 0xFF8099B3,
         0xFF000000},
        // Following the system's colours: the primary is the accent.
        {"system accent", Brightness::light, stripSettings(Json{{"lightModeAccentColor", 0xFF003366}}, "system"),
         0xFF777777, 0xFFC7C7CC, 0xFF000000},
    };
    for (const Case &c : cases) {
        ColorScheme scheme = stripScheme(c.brightness, c.primary);
        // No traits are given, so the current ones apply. The expected greys hold just while those
        // are at their default.
        const CalendarStripDateColors colors = CalendarStripDateColors::fromContext(
            {.scheme = scheme, .platform = TargetPlatform::windows, .settings = c.settings}, stripDay("2024-05-08"));
        EXPECT_EQ(colors.selectionBackground(), c.background) << c.name;
        EXPECT_EQ(colors.selectionForeground(), c.foreground) << c.name;
    }
}

TEST(CalendarStripDateColors, SystemColoursByContext)
{
    struct Case {
        Brightness brightness;
        SystemColorTraits traits;
        // The order is background, secondary background, grey, red. Elevation changes the two
        // backgrounds, and in dark alone; high contrast changes grey and red in both brightnesses.
        SystemColors expected;
    };
    const Case cases[] = {
        {Brightness::light, {}, {0xFFFFFFFF, 0xFFF2F2F7, 0xFFC7C7CC, 0xFFFF3B30}},
        {Brightness::dark, {}, {0xFF000000, 0xFF1C1C1E, 0xFF48484A, 0xFFFF453A}},
        {Brightness::light, {.highContrast = true}, {0xFFFFFFFF, 0xFFEBEBF0, 0xFFAEAEB2, 0xFFD70015}},
        {Brightness::dark, {.highContrast = true}, {0xFF000000, 0xFF242426, 0xFF545456, 0xFFFF6961}},
        {Brightness::dark, {.elevated = true}, {0xFF1C1C1E, 0xFF2C2C2E, 0xFF48484A, 0xFFFF453A}},
        {Brightness::dark, {.highContrast = true, .elevated = true}, {0xFF242426, 0xFF363638, 0xFF545456, 0xFFFF6961}},
        {Brightness::light, {.elevated = true}, {0xFFFFFFFF, 0xFFF2F2F7, 0xFFC7C7CC, 0xFFFF3B30}},
        {Brightness::light, {.highContrast = true, .elevated = true}, {0xFFFFFFFF, 0xFFEBEBF0, 0xFFAEAEB2, 0xFFD70015}},
    };
    // A grey accent in light and a transparent one in dark both make the selection neutral, so it
    // shows the system grey itself and not a mix.
    const AppSettings grey = stripSettings(Json{{"lightModeAccentColor", 0xFF808080}, {"darkModeAccentColor", 0}});
    for (const Case &c : cases) {
        const std::string name = std::string(c.brightness == Brightness::dark ? "dark" : "light") +
                                 (c.traits.highContrast ? " high contrast" : "") + (c.traits.elevated ? " elevated" : "");
        EXPECT_EQ(SystemColors::resolve(c.brightness, c.traits), c.expected) << name;
        // What a day reads of them: the mix's base (a painted day at opacity 0),
        // the plain background, the grey selection and today's red.
        const CalendarStripDateColors painted = colorsOf(c.brightness, grey, stripDay("2024-05-08", 0xFF4CAF50, 0.0), c.traits);
        const CalendarStripDateColors plain = colorsOf(c.brightness, grey, stripDay("2024-05-08"), c.traits);
        EXPECT_EQ(painted.tint(), c.expected.background) << name;
        EXPECT_EQ(plain.background(), c.expected.secondaryBackground) << name;
        EXPECT_EQ(plain.selectionBackground(), c.expected.grey3) << name;
        EXPECT_EQ(plain.today(), c.expected.red) << name;
    }

    // The platform's traits unless the context says otherwise; off by default.
    EXPECT_EQ(SystemColorTraits::current(), SystemColorTraits{});
    // This value is shared by the whole process. The context below leaves its traits out and
    // therefore has to pick it up.
    SystemColorTraits::setCurrent({.highContrast = true});
    const AppSettings settings = stripSettings();
    const CalendarStripDateColors colors = CalendarStripDateColors::fromContext(
        {.scheme = stripScheme(Brightness::light), .platform = TargetPlatform::windows, .settings = settings},
        stripDay("2024-05-12"));
    // Put back before the checks, so that a failure cannot carry high contrast into other tests.
    // The colours keep the values they had when fromContext ran, so the checks still see high
    // contrast.
    SystemColorTraits::setCurrent({});
    EXPECT_EQ(colors.background(), 0xFFEBEBF0u);
    EXPECT_EQ(colors.today(), 0xFFD70015u);
}

} // namespace strip_colors_test
