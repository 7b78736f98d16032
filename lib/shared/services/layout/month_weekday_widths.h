#pragma once

#include <QList>

class AppSettings;

// The seven day-column widths of a month-style grid `width` wide, in display
// order (the `firstWeekday` setting first), by the per-weekday width
// preferences ("S", "M", "L"; anything else counts as medium). They add up to
// `width`; a small column is narrower than a medium one only above 32 per day.
QList<double> monthWeekdayWidths(const AppSettings &settings, double width);
