/*
 * Translates day display modes to and from their stored names, gives them label keys and glyphs,
 * and reads two day preferences out of AppSettings. A stored mode passes from the settings through
 * dayDisplayModeOf to dayDisplayModeNamed, which compares it with what dayDisplayModeName returns,
 * so one switch defines both directions. Values that cannot be used end in a fixed fallback, never
 * in an error.
 */
#include "shared/presentation/calendar/day/day_display_mode.h"

#include "shared/models/app_settings.h"

QString dayDisplayModeName(DayDisplayMode mode)
{
    switch (mode) {
    case DayDisplayMode::calendarGrouped: return QStringLiteral("calendarGrouped");
    case DayDisplayMode::timelineBlocks: return QStringLiteral("timelineBlocks");
    case DayDisplayMode::allEventsList: return QStringLiteral("allEventsList");
    case DayDisplayMode::infiniteScrollList: return QStringLiteral("infiniteScrollList");
    case DayDisplayMode::infiniteStrips: return QStringLiteral("infiniteStrips");
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so
    // compilers can warn when a new mode is not handled here.
    return QStringLiteral("allEventsList");
}

QString dayDisplayModeLabelKey(DayDisplayMode mode)
{
    switch (mode) {
    case DayDisplayMode::calendarGrouped: return QStringLiteral("settings.day.mode.calendar.grouped");
    case DayDisplayMode::timelineBlocks: return QStringLiteral("settings.day.mode.timeline.blocks");
    case DayDisplayMode::allEventsList: return QStringLiteral("settings.day.mode.all.events.list");
    case DayDisplayMode::infiniteScrollList: return QStringLiteral("settings.day.mode.infinite.scroll.list");
    case DayDisplayMode::infiniteStrips: return QStringLiteral("settings.day.mode.infinite.strips");
    }
    // Unlike the name and the glyph, the label has no list fallback: an out-of-range value gives
    // an empty key.
    return {};
}

Glyph dayDisplayModeGlyph(DayDisplayMode mode)
{
    switch (mode) {
    case DayDisplayMode::calendarGrouped: return Glyph::people;
    case DayDisplayMode::timelineBlocks: return Glyph::clock;
    case DayDisplayMode::allEventsList: return Glyph::list;
    case DayDisplayMode::infiniteScrollList: return Glyph::unfoldMore;
    case DayDisplayMode::infiniteStrips: return Glyph::calendarMonth;
    }
    return Glyph::list;
}

bool isPagedDayDisplayMode(DayDisplayMode mode)
{
    return mode == DayDisplayMode::calendarGrouped || mode == DayDisplayMode::timelineBlocks
           || mode == DayDisplayMode::allEventsList;
}

DayDisplayMode dayDisplayModeNamed(const QString &name)
{
    // The comparison is exact and case-sensitive, so "TimelineBlocks" is not found and gives
    // allEventsList.
    for (DayDisplayMode mode : kDayDisplayModes)
        if (dayDisplayModeName(mode) == name)
            return mode;
    return DayDisplayMode::allEventsList;
}

DayDisplayMode dayDisplayModeOf(const AppSettings &settings)
{
    // The local copy keeps the string alive while the pointer from get_if is used. A preference
    // that holds no string leaves that pointer null and is looked up as an empty name, which no
    // mode has.
    const PreferenceValue value = settings.japan()[QStringLiteral("dayDisplayMode")];
    const auto *name = std::get_if<QString>(&value);
    return dayDisplayModeNamed(name ? *name : QString());
}

int dayTodoFilterOf(const AppSettings &settings)
{
    const PreferenceValue value = settings.japan()[QStringLiteral("todoFilterMode")];
    // The number may be held as an integer or as a double, so both are tried. Only exact values
    // pass: 2 and 2.0 give 2, while 5, 2.5 or a string give 1.
    if (const auto *n = std::get_if<qint64>(&value))
        return *n == 0 || *n == 2 ? int(*n) : 1;
    if (const auto *d = std::get_if<double>(&value))
        return *d == 0 || *d == 2 ? int(*d) : 1;
    return 1;
}
