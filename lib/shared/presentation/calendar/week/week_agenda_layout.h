#pragma once

#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/civil_date.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class AppSettings;

// Where one of the week's seven panels goes, in fractions of the viewport
// (each edge 0..1), and whether it draws a separator on its right or bottom
// edge (where another panel follows).
struct WeekTile {
    int index = 0;
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;

    bool rightSeparator() const { return right < 1; }
    bool bottomSeparator() const { return bottom < 1; }
    // Its box in a viewport of that size, edges rounded so neighbours meet.
    QRect placed(QSize viewport) const;
    bool operator==(const WeekTile &) const = default;
};

// The pure rules of the week agenda views: the list layouts, the tint, the
// metadata line and the measures of the list and the rows.
namespace week_agenda {

// Days the calendar knows: the years 1 to 9999. The weeks beside its first
// and last days reach past them; such days are drawn empty and answer nothing.
bool inCalendar(const CivilDate &date);

// The seven placements of a list layout style, day 0 first. The first four
// style names are matched exactly; anything else (the default
// "left3_right2plus2_vertical" too) is three days on the left, days 3 and 4 a
// third each and days 5 and 6 a sixth each on the right.
std::vector<WeekTile> layout(const QString &style);
// Rows mode: seven full-width rows of equal height.
std::vector<WeekTile> rowsLayout();

// A panel's opaque tint over `surface`: the day's colour (painted, holiday,
// weekday) at its opacity; none when that colour is 0.
std::optional<quint32> tint(const MonthDayInfo &info, const AppSettings &settings, quint32 surface);

// The holiday name, else the lunar line of the strings' language; empty on any failure.
QString metadata(const MonthDayInfo &info, const AppSettings &settings, const QString &language);

// One event row of the list: 42 on a desktop host and 34 otherwise, from the
// font offset 3 on 54 and 46 plus twice the offset beyond 3.
double listRowHeight(bool desktop, int fontOffset);
// The list's date header: 36 on a desktop host, 26 otherwise.
double listHeaderHeight(bool desktop);

// Which ends of a list show their arrow: it overflows when the rows take more
// than the available height plus 4; up once scrolled, down while more than half
// a pixel lies below.
struct ListArrows {
    bool up = false;
    bool down = false;
    bool operator==(const ListArrows &) const = default;
};
ListArrows listArrows(int count, double rowHeight, double available, double offset);

// Whole days from `today` to `date`, counted between midnights.
qint64 daysFrom(const CivilDate &today, const CivilDate &date);
// The weather corner shows from today to six days on.
bool showsWeather(const CivilDate &today, const CivilDate &date);

// The rows' cards: 120 wide on a desktop host, 84 otherwise.
double rowsCardWidth(bool desktop);
// The rows' date header: 60 off the desktop; on it the agenda header's
// vertical width, at most 45 % of the row.
double rowsHeaderWidth(bool desktop, double verticalWidth, double rowWidth);

// The list header's date: "d日  EEE" for Chinese and Japanese, "d  EEE" otherwise.
QString listDateText(const CivilDate &date, const QString &intlLocale);

} // namespace week_agenda
