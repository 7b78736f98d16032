/*
 * Derives the background, text and border colours of a selected date from the theme. The settings
 * only decide whether the accent counts as neutral; a coloured background is mixed from the
 * scheme's own surface and primary. Colours are ARGB with eight bits per channel.
 */
#include "shared/services/calendar_date_selection_colors.h"

#include "shared/models/app_settings.h"

#include <cmath>

namespace {

constexpr quint32 kWhite = 0xFFFFFFFF;
constexpr quint32 kBlack = 0xFF000000;

int channel(quint32 argb, int shift) { return int((argb >> shift) & 0xFF); }

quint32 opaque(quint32 argb) { return argb | 0xFF000000; }

// Replaces the alpha and keeps the colour. The opacity must lie in 0 to 1: 0.14 gives 35.7,
// rounded to 36 (0x24).
quint32 withOpacity(quint32 argb, double opacity)
{
    return (argb & 0x00FFFFFF) | (quint32(std::lround(opacity * 255)) << 24);
}

// `t` of the way from `a` to `b`, channel by channel.
quint32 mix(quint32 a, quint32 b, double t)
{
    // Channels are signed ints, so a falling difference works. With t in 0 to 1 each value stays
    // within 0 to 255 and cannot spill into the next channel.
    quint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double value = channel(a, shift) + (channel(b, shift) - channel(a, shift)) * t;
        out |= quint32(std::lround(value)) << shift;
    }
    return out;
}

// Channels are made linear before weighting; the result runs from 0 for black to 1 for white.
double relativeLuminance(quint32 argb)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(channel(argb, 16)) + 0.7152 * linear(channel(argb, 8)) + 0.0722 * linear(channel(argb, 0));
}

bool isNeutral(quint32 accent)
{
    const int r = channel(accent, 16), g = channel(accent, 8), b = channel(accent, 0);
    // A fully transparent accent counts as neutral too. The match is exact: 0xFF808080 is neutral,
    // 0xFF808081 is not.
    return channel(accent, 24) == 0 || (r == g && g == b);
}

} // namespace

CalendarDateSelectionColors CalendarDateSelectionColors::fromSettings(const ColorScheme &scheme,
                                                                      TargetPlatform platform,
                                                                      const AppSettings &settings)
{
    quint32 accent = scheme.primary;
    if (!settings.usesSystemColorsFor(platform)) {
        const bool dark = scheme.brightness == Brightness::dark;
        const PreferenceValue value =
            settings.japan()[dark ? QStringLiteral("darkModeAccentColor") : QStringLiteral("lightModeAccentColor")];
        // A setting that does not hold an integer falls back to the default accent for the
        // brightness.
        const qint64 *argb = std::get_if<qint64>(&value);
        accent = argb ? quint32(*argb) : (dark ? 0xFF47BE6Cu : 0xFF1F803Fu);
    }
    return fromTheme(scheme, isNeutral(accent));
}

CalendarDateSelectionColors CalendarDateSelectionColors::fromTheme(const ColorScheme &scheme, bool neutral)
{
    const bool dark = scheme.brightness == Brightness::dark;
    CalendarDateSelectionColors colors;
    // The dark grey has a contrast of about 9 against white and gets white text; the light grey
    // reaches only about 1.7 and gets black.
    if (neutral)
        colors.background = dark ? 0xFF484848 : 0xFFC7C7C7;
    else
        colors.background = mix(opaque(scheme.surface), opaque(scheme.primary), dark ? 0.48 : 0.5);
    // White text where it reaches a contrast of 4.5 against the marker.
    colors.foreground = 1.05 / (relativeLuminance(colors.background) + 0.05) >= 4.5 ? kWhite : kBlack;
    // Taken from the foreground, so it must be set after it.
    colors.border = withOpacity(colors.foreground, dark ? 0.14 : 0.10);
    return colors;
}
