/*
 * Works out the colours of one date column and keeps the process-wide system traits they depend
 * on. Brightness and traits pick a row of fixed system colours; the day's own colour, if it has
 * one, is mixed into that row's background to give the tint, and a coloured accent is mixed in the
 * same way for the selection. A colour of 0 stands for none, which lets the choice pass from
 * painted to holiday to weekday.
 */
#include "shared/services/decorations/calendar_strip_date_colors.h"

#include "shared/models/app_settings.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/decorations/calendar_date_selection_colors.h"
#include "shared/services/decorations/month_calendar_metadata.h"

#include <atomic>

using namespace calendar_colors;

namespace {

std::atomic<int> &platformTraits()
{
    // Both flags share one atomic, so a reader never sees one flag of a new pair beside the other
    // flag of the old pair.
    static std::atomic<int> bits{0};
    return bits;
}

qint64 colourPreference(const AppSettings &settings, const QString &key)
{
    const PreferenceValue value = settings.japan()[key];
    const qint64 *argb = std::get_if<qint64>(&value);
    return argb ? *argb : 0;
}

double opacityPreference(const AppSettings &settings, const QString &key)
{
    const PreferenceValue value = settings.japan()[key];
    if (const double *d = std::get_if<double>(&value))
        return *d;
    // An opacity held as the integer 1 counts as 1.0.
    if (const qint64 *i = std::get_if<qint64>(&value))
        return double(*i);
    // Needs a key whose table default exists and is a double: std::get throws for another type.
    return std::get<double>(*JapanPreferences::tableDefault(key));
}

} // namespace

SystemColorTraits SystemColorTraits::current()
{
    const int bits = platformTraits().load();
    return {.highContrast = (bits & 1) != 0, .elevated = (bits & 2) != 0};
}

void SystemColorTraits::setCurrent(SystemColorTraits traits)
{
    platformTraits().store((traits.highContrast ? 1 : 0) | (traits.elevated ? 2 : 0));
}

SystemColors SystemColors::resolve(Brightness brightness, SystemColorTraits traits)
{
    const bool hc = traits.highContrast;
    if (brightness == Brightness::light)
        return hc ? SystemColors{0xFFFFFFFF, 0xFFEBEBF0, 0xFFAEAEB2, 0xFFD70015}
                  : SystemColors{0xFFFFFFFF, 0xFFF2F2F7, 0xFFC7C7CC, 0xFFFF3B30};
    if (traits.elevated)
        return hc ? SystemColors{0xFF242426, 0xFF363638, 0xFF545456, 0xFFFF6961}
                  : SystemColors{0xFF1C1C1E, 0xFF2C2C2E, 0xFF48484A, 0xFFFF453A};
    return hc ? SystemColors{0xFF000000, 0xFF242426, 0xFF545456, 0xFFFF6961}
              : SystemColors{0xFF000000, 0xFF1C1C1E, 0xFF48484A, 0xFFFF453A};
}

CalendarDayColor CalendarDayColor::of(const MonthDayInfo &day, const AppSettings &settings)
{
    if (day.backgroundColor && *day.backgroundColor != 0)
        return {*day.backgroundColor, day.paintedOpacity()};
    const qint64 holidayColour = colourPreference(settings, QStringLiteral("holidayBgColor"));
    if (day.holiday && holidayColour != 0)
        return {quint32(holidayColour), opacityPreference(settings, QStringLiteral("holidayBgColorOpacity"))};
    const QList<qint64> &weekdays = settings.weekdayColors();
    // Maps weekday 1 to the first entry of the list; an index outside the list gives 0, no tint.
    const int index = day.date.weekday() - 1;
    const qint64 weekday = index >= 0 && index < weekdays.size() ? weekdays[index] : 0;
    return {quint32(weekday), opacityPreference(settings, QStringLiteral("weekdayBgColorOpacity"))};
}

CalendarStripDateColors CalendarStripDateColors::fromContext(const Context &context, const MonthDayInfo &day)
{
    const AppSettings &settings = context.settings;
    const bool dark = context.scheme.brightness == Brightness::dark;
    const SystemColors system = SystemColors::resolve(context.scheme.brightness, context.traits);
    const quint32 base = system.background;

    const CalendarDayColor colour = CalendarDayColor::of(day, settings);
    std::optional<quint32> tint;
    // With an opacity of 0.4, 0xFFFF0000 over white gives 0xFFFF9999. The mix runs on opaque
    // values, and the colour's own alpha is put back afterwards.
    if (colour.argb != 0)
        tint = withAlpha(mix(base, opaque(colour.argb), colour.opacity), alpha(colour.argb));

    // Unlike the selection marker, the accent itself is mixed in.
    const quint32 accent = CalendarDateSelectionColors::accentOf(context.scheme, context.platform, settings);
    const quint32 selection = isNeutral(accent) ? system.grey3 : mix(base, opaque(accent), dark ? 0.48 : 0.5);
    return CalendarStripDateColors(tint, tint.value_or(system.secondaryBackground), selection, legibleTextOn(selection),
                                   system.red);
}
