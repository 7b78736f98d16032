/*
 * Checks how the colours of a selected date follow from a theme and the user's accent settings.
 * The accent, or the primary when the system's colours are followed, decides between a neutral
 * grey and a colour; the coloured background is then mixed from the scheme's surface and primary,
 * and the text is black or white by its contrast with that background. The first test goes through
 * the settings, the second calls the theme step directly to find the contrast limit.
 */
#include "shared/services/decorations/calendar_date_selection_colors.h"

#include "shared/models/app_settings.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace selection_colors_test {

ColorScheme schemeOf(Brightness brightness, quint32 surface, quint32 primary)
{
    ColorScheme scheme;
    scheme.brightness = brightness;
    scheme.surface = surface;
    scheme.primary = primary;
    return scheme;
}

// The accent preferences; `system` has the Windows settings follow the system's colours.
AppSettings accents(qint64 light, qint64 dark, bool system = false)
{
    // One flag switches both `theme` and `windowsUseSystemColors`, so the cases below never set
    // one without the other.
    return AppSettings::defaults().copyWith(
        Json{{"theme", system ? "system" : "light"},
             {"japan", Json{{"lightModeAccentColor", light},
                            {"darkModeAccentColor", dark},
                            {"windowsUseSystemColors", system}}}});
}

constexpr quint32 kGreen = 0xFF1F803F;

TEST(CalendarDateSelectionColors, FromSettings)
{
    const ColorScheme light = schemeOf(Brightness::light, 0xFFFFFFFF, kGreen);
    const ColorScheme dark = schemeOf(Brightness::dark, 0xFF121212, 0xFF47BE6C);
    const ColorScheme greyPrimary = schemeOf(Brightness::light, 0xFFFFFFFF, 0xFF777777);
    // `expected` is background, foreground, border. The border goes with the brightness: black at
    // alpha 0x1A in the light cases, white at alpha 0x24 in the dark ones.
    struct Case {
        const char *name;
        ColorScheme scheme;
        TargetPlatform platform;
        AppSettings settings;
        CalendarDateSelectionColors expected;
    } cases[] = {
        {"a transparent accent, light", light, TargetPlatform::windows, accents(0x001F803F, 0xFF47BE6C),
         {0xFFC7C7C7, 0xFF000000, 0x1A000000}},
        {"a grey accent, light", light, TargetPlatform::windows, accents(0xFF808080, 0xFF47BE6C),
         {0xFFC7C7C7, 0xFF000000, 0x1A000000}},
        {"black counts as grey, dark", dark, TargetPlatform::windows, accents(kGreen, 0xFF000000),
         {0xFF484848, 0xFFFFFFFF, 0x24FFFFFF}},
        {"a coloured accent, light: half way to the primary", light, TargetPlatform::windows,
         accents(kGreen, 0xFF47BE6C), {0xFF8FC09F, 0xFF000000, 0x1A000000}},
        {"a coloured accent, dark: 48 % of the way", dark, TargetPlatform::windows, accents(kGreen, 0xFF47BE6C),
         {0xFF2B653D, 0xFFFFFFFF, 0x24FFFFFF}},
        {"only the accent of the theme's brightness counts", dark, TargetPlatform::windows,
         accents(0xFF808080, 0xFF47BE6C), {0xFF2B653D, 0xFFFFFFFF, 0x24FFFFFF}},
        {"the hue comes from the primary, not the accent", light, TargetPlatform::windows,
         accents(0xFF0000FF, 0xFF47BE6C), {0xFF8FC09F, 0xFF000000, 0x1A000000}},
        {"with the system accent a grey primary is neutral", greyPrimary, TargetPlatform::windows,
         accents(kGreen, 0xFF47BE6C, true), {0xFFC7C7C7, 0xFF000000, 0x1A000000}},
        {"with the system accent a coloured primary is not", light, TargetPlatform::windows,
         accents(0xFF808080, 0xFF47BE6C, true), {0xFF8FC09F, 0xFF000000, 0x1A000000}},
        {"no system accent on other platforms", greyPrimary, TargetPlatform::other,
         accents(kGreen, 0xFF47BE6C, true), {0xFFBBBBBB, 0xFF000000, 0x1A000000}},
        {"a very light primary takes black text", schemeOf(Brightness::light, 0xFFFFFFFF, 0xFFF0F0A0),
         TargetPlatform::windows, accents(kGreen, 0xFF47BE6C), {0xFFF8F8D0, 0xFF000000, 0x1A000000}},
        {"colours are mixed fully opaque", schemeOf(Brightness::light, 0x00FFFFFF, 0x801F803F),
         TargetPlatform::windows, accents(kGreen, 0xFF47BE6C), {0xFF8FC09F, 0xFF000000, 0x1A000000}},
    };
    // Channels are mixed one by one and rounded. Light, red channel: half way from 0xFF to 0x1F is
    // 143, or 0x8F. Dark, red channel: 0x12 + 0.48 * (0x47 - 0x12) = 18 + 25.44, rounded to 43, or
    // 0x2B. A grey primary that is not treated as neutral is mixed the same way: 0xFF and 0x77
    // give 0xBB.
    for (const Case &c : cases) {
        const CalendarDateSelectionColors colors =
            CalendarDateSelectionColors::fromSettings(c.scheme, c.platform, c.settings);
        EXPECT_EQ(colors.background, c.expected.background) << c.name;
        EXPECT_EQ(colors.foreground, c.expected.foreground) << c.name;
        EXPECT_EQ(colors.border, c.expected.border) << c.name;
    }
}

TEST(CalendarDateSelectionColors, WhiteTextFromAContrastOf4Point5)
{
    // Blue 0x0000FF has a luminance of 0.0722: white reaches 9.6. A grey of
    // 0x76 is just above 4.5, 0x77 just below.
    struct Case {
        quint32 primary;
        quint32 foreground;
    } cases[] = {{0xFF0000FF, 0xFFFFFFFF}, {0xFF767676, 0xFFFFFFFF}, {0xFF777777, 0xFF000000}};
    for (const Case &c : cases) {
        // With surface and primary the same, mixing them gives that colour again, so the text is
        // chosen against exactly the colour in the table.
        const ColorScheme scheme = schemeOf(Brightness::light, c.primary, c.primary);
        EXPECT_EQ(CalendarDateSelectionColors::fromTheme(scheme, false).foreground, c.foreground) << c.primary;
    }
}

} // namespace selection_colors_test
