/*
 * Turns the stored week preferences into a display mode and a list layout, and gives each mode its
 * stored name, label key and glyph. parse() compares the stored text with name(), so the text of a
 * mode is defined in one place for reading and writing.
 */
#include "shared/presentation/calendar/week/week_display_mode.h"

#include "shared/models/app_settings.h"

WeekDisplayMode WeekDisplayMode::parse(const PreferenceValue *stored)
{
    const QString *text = stored ? std::get_if<QString>(stored) : nullptr;
    if (text)
        for (Value value : values)
            if (WeekDisplayMode(value).name() == *text)
                return value;
    return list;
}

WeekDisplayMode WeekDisplayMode::of(const AppSettings &settings)
{
    const PreferenceValue value = settings.japan()[QStringLiteral("weekDisplayMode")];
    return parse(value);
}

QString WeekDisplayMode::name() const
{
    switch (value_) {
    case grid: return QStringLiteral("grid");
    case list: return QStringLiteral("list");
    case rows: return QStringLiteral("rows");
    }
    // Reached only by a value outside the enum; it gives the same fallback as parse().
    return QStringLiteral("list");
}

QString WeekDisplayMode::labelKey() const
{
    switch (value_) {
    case grid: return QString::fromLatin1(stringKey("settings.week.mode.grid"));
    case list: return QString::fromLatin1(stringKey("settings.week.mode.list"));
    // The label key says "strips" while the stored name is "rows"; the two are separate.
    case rows: return QString::fromLatin1(stringKey("settings.week.mode.strips"));
    }
    return {};
}

Glyph WeekDisplayMode::glyph() const
{
    switch (value_) {
    case grid: return Glyph::clock;
    case list: return Glyph::list;
    case rows: return Glyph::dragHandle;
    }
    return Glyph::list;
}

QString weekListLayoutStyleOf(const AppSettings &settings)
{
    const PreferenceValue value = settings.japan()[QStringLiteral("weekListLayoutStyle")];
    const QString *text = std::get_if<QString>(&value);
    return text ? *text : QString::fromLatin1(kWeekListLayoutStyles.front().value);
}
