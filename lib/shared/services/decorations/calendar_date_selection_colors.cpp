/*
 * Derives the selected-date marker's fill, text and outline from a colour scheme. The settings
 * reach the result only as one yes or no, whether the chosen accent is neutral, so a coloured
 * accent preference still gives a marker mixed from the scheme's primary. The text follows from
 * the fill and the outline from the text, so they are computed in that order.
 */
#include "shared/services/decorations/calendar_date_selection_colors.h"

#include "shared/models/app_settings.h"
#include "shared/services/decorations/calendar_color_math.h"

using namespace calendar_colors;

quint32 CalendarDateSelectionColors::accentOf(const ColorScheme &scheme, TargetPlatform platform,
                                              const AppSettings &settings)
{
    if (settings.usesSystemColorsFor(platform))
        return scheme.primary;
    const bool dark = scheme.brightness == Brightness::dark;
    const PreferenceValue value =
        settings.japan()[dark ? QStringLiteral("darkModeAccentColor") : QStringLiteral("lightModeAccentColor")];
    // A preference held as another type than an integer falls to the fixed accent for the
    // brightness.
    const qint64 *argb = std::get_if<qint64>(&value);
    return argb ? quint32(*argb) : (dark ? 0xFF47BE6Cu : 0xFF1F803Fu);
}

CalendarDateSelectionColors CalendarDateSelectionColors::fromSettings(const ColorScheme &scheme,
                                                                      TargetPlatform platform,
                                                                      const AppSettings &settings)
{
    return fromTheme(scheme, isNeutral(accentOf(scheme, platform, settings)));
}

CalendarDateSelectionColors CalendarDateSelectionColors::fromTheme(const ColorScheme &scheme, bool neutral)
{
    const bool dark = scheme.brightness == Brightness::dark;
    CalendarDateSelectionColors colors;
    if (neutral)
        colors.background = dark ? 0xFF484848 : 0xFFC7C7C7;
    else
        colors.background = mix(opaque(scheme.surface), opaque(scheme.primary), dark ? 0.48 : 0.5);
    // White text where it reaches a contrast of 4.5 against the marker.
    colors.foreground = legibleTextOn(colors.background);
    // The alpha byte is lround(35.7) = 36 in dark and lround(25.5) = 26 in light.
    colors.border = withOpacity(colors.foreground, dark ? 0.14 : 0.10);
    return colors;
}
