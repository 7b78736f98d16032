#pragma once

#include "shared/presentation/common/kit/glyphs.h"

#include <QString>
#include <array>

class AppSettings;

// What the day screen shows below its date picker. Menus list the modes in
// this order, which is also the order a stored name is matched in.
enum class DayDisplayMode { calendarGrouped, timelineBlocks, allEventsList, infiniteScrollList, infiniteStrips };

inline constexpr std::array<DayDisplayMode, 5> kDayDisplayModes{
    DayDisplayMode::calendarGrouped, DayDisplayMode::timelineBlocks, DayDisplayMode::allEventsList,
    DayDisplayMode::infiniteScrollList, DayDisplayMode::infiniteStrips};

// The stored name ("allEventsList").
QString dayDisplayModeName(DayDisplayMode mode);
QString dayDisplayModeLabelKey(DayDisplayMode mode);
Glyph dayDisplayModeGlyph(DayDisplayMode mode);
// One day per page (the others show a continuous run of days).
bool isPagedDayDisplayMode(DayDisplayMode mode);
// The first mode whose name equals the text; allEventsList when none does.
DayDisplayMode dayDisplayModeNamed(const QString &name);
// The mode of the settings' `dayDisplayMode` preference.
DayDisplayMode dayDisplayModeOf(const AppSettings &settings);

// The to-do filter of the continuous list: 0 all, 2 completed only, any other
// value incomplete only.
int dayTodoFilterOf(const AppSettings &settings);
