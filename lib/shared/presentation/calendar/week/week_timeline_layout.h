#pragma once

#include "shared/app/theme.h"
#include "shared/presentation/calendar/dates/timeline_pointer_editing.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/layout/day_timeline_layout.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

class AppSettings;
class QPainter;

// The pure rules of the week's hour timeline: its measures, where its parts
// and blocks go, its hour texts, where it opens, how a pinch keeps the
// fingers' minute in place, and the colours of its days and grid.
namespace week_timeline {

inline constexpr double kDefaultHourHeight = 40;
inline constexpr double kMinimumHourHeight = 30;
inline constexpr double kMaximumHourHeight = 160;
// Room below midnight: the last hour's label and the grid's end line fit.
inline constexpr double kSpareBelowMidnight = 12;
inline constexpr double kTouchGutter = 20;
inline constexpr double kDesktopGutter = 48;
inline constexpr double kAllDayRow = 24;
// A day shows this many all-day chips; a fourth row holds the "+n" pill.
inline constexpr int kAllDayChips = 3;
inline constexpr double kMinimumBlockHeight = 4;
// A timed block is drawn at least this long.
inline constexpr double kMinimumBlockMinutes = 15;
// A pinch step that changes the height by less than this is dropped.
inline constexpr double kPinchStep = 0.1;
// Today's marks and the current time.
inline constexpr quint32 kTodayRed = ui::tokens::todayRed;

double clampHourHeight(double height);
// The header row: 64 on a desktop host, 48 otherwise.
double headerHeight(bool desktop);
// 24 hours and the spare room.
double gridHeight(double hourHeight);

// The all-day row's count: the most all-day events of any day, at most 4.
int allDayRowCount(const std::vector<int> &allDayCounts);
// count x 24 + 8; nothing without all-day events.
double allDayRowHeight(int rowCount);
// Chip `index` (from 0) of a day cell `width` wide; index 3 is the pill's place.
QRectF allDayChipRect(double width, int index);

// The gutter: 20 off the desktop; on it the widest hour text (of 0, 9, 12
// and 23) plus 12, at least 48.
double gutterWidth(bool desktop, const std::vector<double> &hourTextWidths);
// The gutter edge and then the running sums of the seven column widths.
QList<double> columnEdges(double gutter, const QList<double> &widths);

// `_hourText`: the hour (taken modulo 24) as the gutter shows it. Desktop:
// "HH:mm" with the 24-hour setting, else "h a", in the locale; elsewhere two
// digits with the 24-hour setting, else the 12-hour number alone.
QString hourText(int hour, bool desktop, bool use24Hour, const QString &locale);
// The label of hour 0..24: left 0, as wide as the gutter minus 1, 16 high, at
// 2 for midnight and 8 above its line otherwise.
QRectF hourLabelRect(int hour, double gutter, double hourHeight);

// `_eventHeight`: the length in pixels less 2, at least 4.
double blockHeight(double startMinute, double endMinute, double hourHeight);
// Where a placed event goes in the grid: its overlap column's share of the
// day's column, 1 in from either side, 1 below its start. A live resize range
// takes the place of the laid-out minutes.
QRectF blockRect(const QList<double> &edges, int day, const DayTimelineEventLayout &entry, double hourHeight,
                 std::optional<TimelineMinuteRange> live = std::nullopt);
// "day:id:occurrence" (the resize key) and the block's element key.
QString resizeKey(int day, const CalendarEvent &event);
QString blockKey(int day, const CalendarEvent &event, int index);

// `_positionInitially`, once its key changed: the offset to jump to.
struct Position {
    // No key had been stored before.
    bool first = false;
    bool containsToday = false;
    int recenterCount = 0;
    std::optional<double> rememberedTopMinute;
    double nowMinute = 0;
    double hourHeight = kDefaultHourHeight;
    double viewportHeight = 0;
    double maxOffset = 0;
};
double initialOffset(const Position &position);

// A pinch update: the offset that keeps the fingers' minute at their place.
struct PinchStep {
    double focalMinute = 0;
    double targetOffset = 0;
};
// `lastTarget` is the offset the previous step aimed at, `focalY` the
// fingers' place in the scroll box, `oldHeight` the height before the step.
PinchStep pinchStep(double lastTarget, double focalY, double oldHeight, double newHeight, double viewportHeight);

// `_dayBackground`: the painted colour, else for a holiday the holiday
// colour (unless 0), else the weekday colour, blended from white (black in
// the dark theme) towards it by its opacity; none for a colour 0. `holiday`
// is whether the date has a national holiday name.
std::optional<QColor> dayBackground(const MonthDayInfo &info, bool holiday, const AppSettings &settings, bool dark);

// The header cell's label: the holiday name, else the lunar and rokuyō labels
// the settings show, one blank apart.
QString headerLabel(const MonthDayInfo &info, const std::optional<QString> &holiday, const AppSettings &settings);

// The painted grid under the timed area: day backgrounds over the whole
// height, the hours outside the working day shaded on every day, hour lines
// and column edges. It takes no pointer input.
struct GridPainter {
    QList<double> edges;
    double hourHeight = kDefaultHourHeight;
    QList<std::optional<QColor>> backgrounds;
    bool dark = false;
    int workStart = 540;
    int workEnd = 1080;

    // `dirty`: the part to draw (empty: all of it).
    void paint(QPainter &painter, const QSizeF &size, const QRect &dirty = {}) const;
    // A new painter repaints when any of its fields differ.
    bool shouldRepaint(const GridPainter &old) const;
    bool operator==(const GridPainter &) const = default;
};

} // namespace week_timeline
