/*
 * Works out the geometry, texts and colours of an hour timeline as functions of their arguments,
 * and paints its background grid. Vertical places come from minutes times the hour height over 60,
 * horizontal ones from the list columnEdges builds, which blockRect and GridPainter::paint both
 * index by day. A caller therefore has to give the same edges and hour height to all of them, or
 * blocks, labels and lines drift apart.
 */
#include "shared/presentation/calendar/week/week_timeline_layout.h"

#include "shared/models/app_settings.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/decorations/calendar_strip_date_colors.h"
#include "shared/utils/icu_date_format.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace week_timeline {

double clampHourHeight(double height)
{
    // NaN would pass through std::clamp unchanged, so it is caught first; infinities also get the
    // default instead of a limit.
    if (!std::isfinite(height))
        return kDefaultHourHeight;
    return std::clamp(height, kMinimumHourHeight, kMaximumHourHeight);
}

double headerHeight(bool desktop) { return desktop ? 64 : 48; }

double gridHeight(double hourHeight) { return 24 * hourHeight + kSpareBelowMidnight; }

// Each day counts for at most the chips plus one pill row: counts of 2, 7 and 0 give 4, while a
// busiest day of 3 gives 3. No days give 0, which allDayRowHeight turns into no row at all.
int allDayRowCount(const std::vector<int> &allDayCounts)
{
    int rows = 0;
    for (int count : allDayCounts)
        rows = std::max(rows, std::min(count, kAllDayChips + 1));
    return rows;
}

double allDayRowHeight(int rowCount) { return rowCount <= 0 ? 0 : rowCount * kAllDayRow + 8; }

// For a width of 100, index 3 lies at x 1, y 73 and is 98 by 22. Widths under 2 give a rectangle
// of no width, not a negative one.
QRectF allDayChipRect(double width, int index)
{
    return QRectF(1, index * kAllDayRow + 1, std::max(0.0, width - 2), kAllDayRow - 2);
}

double gutterWidth(bool desktop, const std::vector<double> &hourTextWidths)
{
    if (!desktop)
        return kTouchGutter;
    double gutter = kDesktopGutter;
    // A text 40.3 wide needs 41 + 12 = 53; one 30 wide needs 42, so the minimum of 48 stands.
    for (double width : hourTextWidths)
        gutter = std::max(gutter, std::ceil(width) + 12);
    return gutter;
}

// The list has one entry more than there are widths, so column i runs from edges[i] to edges[i +
// 1]. A gutter of 48 and two widths of 100 give 48, 148, 248.
QList<double> columnEdges(double gutter, const QList<double> &widths)
{
    QList<double> edges;
    edges.reserve(widths.size() + 1);
    edges << gutter;
    for (double width : widths)
        edges << edges.last() + width;
    return edges;
}

QString hourText(int hour, bool desktop, bool use24Hour, const QString &locale)
{
    // The remainder keeps the sign in C++, hence the second step: -1 becomes 23, and 24 becomes 0.
    const int h = ((hour % 24) + 24) % 24;
    // The date only carries the hour; neither pattern prints it.
    if (desktop)
        return IcuDateFormat::formatPattern(LocalDateTime{CivilDate{2000, 1, 1}, h, 0}, locale,
                                            use24Hour ? QStringLiteral("HH:mm") : QStringLiteral("h a"));
    if (use24Hour)
        return QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
    return QString::number(h % 12 == 0 ? 12 : h % 12);
}

QRectF hourLabelRect(int hour, double gutter, double hourHeight)
{
    // Midnight would start at -8, above the grid's top, so it gets a place of its own.
    return QRectF(0, hour == 0 ? 2 : hour * hourHeight - 8, std::max(0.0, gutter - 1), 16);
}

double blockHeight(double startMinute, double endMinute, double hourHeight)
{
    // At 40 per hour, 60 minutes give 38; 5 minutes would give 1.3 and are raised to 4, as is a
    // reversed range.
    return std::max(kMinimumBlockHeight, (endMinute - startMinute) * hourHeight / 60 - 2);
}

// `day` needs edges[day + 1] to exist. In a column 100 wide, entry column 1 of 2 has a share of
// 50, so it starts 51 from the day's edge and is 48 wide. A columnCount of 0 is treated as 1 to
// avoid dividing by zero.
QRectF blockRect(const QList<double> &edges, int day, const DayTimelineEventLayout &entry, double hourHeight,
                 std::optional<TimelineMinuteRange> live)
{
    const double start = live ? live->start : entry.startMinute;
    const double end = live ? live->end : entry.visualEndMinute;
    const double column = edges[day + 1] - edges[day];
    const double share = column / std::max(1, entry.columnCount);
    return QRectF(edges[day] + entry.column * share + 1, start * hourHeight / 60 + 1, std::max(0.0, share - 2),
                  blockHeight(start, end, hourHeight));
}

QString resizeKey(int day, const CalendarEvent &event)
{
    return QString::number(day) + QLatin1Char(':') + event.id() + QLatin1Char(':') +
           event.occurrenceKey().value_or(QString());
}

QString blockKey(int day, const CalendarEvent &event, int index)
{
    return QStringLiteral("week-timeline-event:") + resizeKey(day, event) + QLatin1Char(':') + QString::number(index);
}

// A recentre request comes before the remembered minute, which counts only on the first
// positioning; after that today is centred, and other weeks open at the top. Noon at 40 per hour
// in a viewport of 600 gives 480 - 300 = 180.
double initialOffset(const Position &p)
{
    const double minuteHeight = p.hourHeight / 60;
    const double centred = p.nowMinute * minuteHeight - p.viewportHeight / 2;
    double offset = 0;
    if (p.recenterCount >= 1 && p.containsToday)
        offset = centred;
    else if (p.first && p.rememberedTopMinute)
        offset = *p.rememberedTopMinute * minuteHeight;
    else if (p.containsToday)
        offset = centred;
    return std::clamp(offset, 0.0, std::max(0.0, p.maxOffset));
}

// With a target of 200, fingers at 100 and the height going from 40 to 80, the minute is 300 / (40
// / 60) = 450 and the new offset 600 - 100 = 500. At either end of the scroll range the clamp
// wins, and the minute moves away from the fingers. `oldHeight` must not be 0.
PinchStep pinchStep(double lastTarget, double focalY, double oldHeight, double newHeight, double viewportHeight)
{
    PinchStep step;
    step.focalMinute = (lastTarget + focalY) / (oldHeight / 60);
    const double highest = std::max(0.0, newHeight * 24 + kSpareBelowMidnight - viewportHeight);
    step.targetOffset = std::clamp(step.focalMinute * newHeight / 60 - focalY, 0.0, highest);
    return step;
}

std::optional<QColor> dayBackground(const MonthDayInfo &info, bool holiday, const AppSettings &settings, bool dark)
{
    MonthDayInfo day = info;
    // The national holiday decides, whatever the holidays switch shows.
    day.holiday = holiday ? std::optional<QString>(QString()) : std::nullopt;
    const CalendarDayColor colour = CalendarDayColor::of(day, settings);
    if (colour.argb == 0)
        return std::nullopt;
    const quint32 from = dark ? calendar_colors::kBlack : calendar_colors::kWhite;
    return QColor::fromRgba(
        calendar_colors::mix(from, calendar_colors::opaque(colour.argb), std::clamp(colour.opacity, 0.0, 1.0)));
}

QString headerLabel(const MonthDayInfo &info, const std::optional<QString> &holiday, const AppSettings &settings)
{
    // An empty holiday name falls through to the other labels.
    if (holiday && !holiday->isEmpty())
        return *holiday;
    QStringList parts;
    if (settings.showLunar() && info.lunar && !info.lunar->isEmpty())
        parts << *info.lunar;
    if (settings.showRokuyou() && info.rokuyou && !info.rokuyou->isEmpty())
        parts << *info.rokuyou;
    return parts.join(QLatin1Char(' '));
}

// ---- the grid

namespace {

QColor gridColor(quint32 argb, double opacity)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

void GridPainter::paint(QPainter &painter, const QSizeF &size, const QRect &dirty) const
{
    // Seven columns need eight edges; with fewer, edges[i + 1] below would read past the end.
    if (edges.size() < 8)
        return;
    const double day = 24 * hourHeight;
    const double left = edges.first(), right = edges.last();
    for (int i = 0; i < 7 && i < backgrounds.size(); ++i)
        if (backgrounds[i])
            painter.fillRect(QRectF(edges[i], 0, edges[i + 1] - edges[i], size.height()), *backgrounds[i]);
    // Drawn after the backgrounds so that it tints them. At 40 per hour, 540 and 1080 shade 0 to
    // 360 and 720 to 960, leaving the spare room below midnight unshaded.
    const QColor shade = gridColor(ui::tokens::weekOffHours.of(dark), dark ? 0.3 : 0.4);
    if (workStart > 0)
        painter.fillRect(QRectF(left, 0, right - left, workStart / 60.0 * hourHeight), shade);
    if (workEnd < 1440)
        painter.fillRect(QRectF(left, workEnd / 60.0 * hourHeight, right - left, day - workEnd / 60.0 * hourHeight),
                         shade);
    // Lines 0.5 wide at 80 %: a pixel wide at 40 %, the look of the thin line
    // on the pixel grid, filled as rectangles. Stroking tall thin lines
    // antialiased cost a pinch frame several milliseconds.
    const QColor line = gridColor(ui::tokens::weekHourLine.of(dark), 0.4);
    const int x0 = int(std::floor(left)), x1 = int(std::ceil(right));
    for (int hour = 0; hour <= 24; ++hour)
        painter.fillRect(QRect(x0, int(std::floor(hour * hourHeight)), x1 - x0, 1), line);
    // Qt hands a fill of more than 95 rows to its thread pool in pieces of 64
    // rows; for a line a pixel wide that costs far more than the drawing, so
    // the column edges go down in pieces of 64 rows, only where asked.
    const QRect asked = dirty.isEmpty() ? QRect(QPoint(0, 0), size.toSize()) : dirty;
    // QRect::bottom() is the last row inside, so one is added to get an exclusive end.
    const int top = std::max(0, asked.top()), bottom = std::min(int(std::floor(day)), asked.bottom() + 1);
    for (double x : edges) {
        // A right edge on a whole pixel, say 748, would fall just past the hour lines, which end
        // at 747; it is pulled in by one.
        const int at = std::min(int(std::floor(x)), x1 - 1);
        if (at < asked.left() || at > asked.right())
            continue;
        for (int y = top; y < bottom; y += 64)
            painter.fillRect(QRect(at, y, 1, std::min(64, bottom - y)), line);
    }
}

bool GridPainter::shouldRepaint(const GridPainter &old) const { return !(*this == old); }

} // namespace week_timeline
