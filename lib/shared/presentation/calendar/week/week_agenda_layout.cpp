/*
 * Holds the calculations behind the week agenda, free of widgets and of stored state. Layouts are
 * lists of seven tiles in fractions of the viewport, which become pixels only in placed(). The
 * other functions derive a panel's tint and texts from the day and the settings, and the sizes,
 * arrows and weather range from plain numbers.
 */
#include "shared/presentation/calendar/week/week_agenda_layout.h"

#include "shared/models/app_settings.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/decorations/calendar_strip_date_colors.h"
#include "shared/utils/icu_date_format.h"

#include <algorithm>
#include <cmath>

QRect WeekTile::placed(QSize viewport) const
{
    // Edges are rounded rather than widths, so neighbours sharing a fraction share a pixel: at a
    // width of 101, 0.5 gives 51 both as the right edge of one tile and as the left edge of the
    // next.
    const auto edge = [](double fraction, int extent) { return int(std::lround(fraction * extent)); };
    const int x0 = edge(left, viewport.width()), x1 = edge(right, viewport.width());
    const int y0 = edge(top, viewport.height()), y1 = edge(bottom, viewport.height());
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

namespace week_agenda {

bool inCalendar(const CivilDate &date) { return date.year >= 1 && date.year <= 9999; }

namespace {

// Days first, first + 1, ... stacked in equal parts of [top, bottom) at x..x + 0.5.
void addColumn(std::vector<WeekTile> &tiles, int first, int count, double x, double top = 0, double bottom = 1)
{
    const double step = (bottom - top) / count;
    // The last tile takes `bottom` itself instead of a computed sum; a rounding error just below 1
    // would make bottomSeparator() true at the viewport's edge.
    for (int k = 0; k < count; ++k)
        tiles.push_back({first + k, x, top + k * step, x + 0.5, k + 1 == count ? bottom : top + (k + 1) * step});
}

} // namespace

std::vector<WeekTile> layout(const QString &style)
{
    std::vector<WeekTile> tiles;
    if (style == QLatin1String("left4_right3")) {
        addColumn(tiles, 0, 4, 0);
        addColumn(tiles, 4, 3, 0.5);
    } else if (style == QLatin1String("left3_right4")) {
        addColumn(tiles, 0, 3, 0);
        addColumn(tiles, 3, 4, 0.5);
    } else if (style == QLatin1String("left3_right3_plus1_fullwidth")) {
        addColumn(tiles, 0, 3, 0, 0, 0.75);
        addColumn(tiles, 3, 3, 0.5, 0, 0.75);
        tiles.push_back({6, 0, 0.75, 1, 1});
    } else if (style == QLatin1String("top1_fullwidth_bottom3plus3")) {
        tiles.push_back({0, 0, 0, 1, 0.25});
        addColumn(tiles, 1, 3, 0, 0.25, 1);
        addColumn(tiles, 4, 3, 0.5, 0.25, 1);
    } else {
        addColumn(tiles, 0, 3, 0);
        tiles.push_back({3, 0.5, 0, 1, 1.0 / 3});
        tiles.push_back({4, 0.5, 1.0 / 3, 1, 2.0 / 3});
        tiles.push_back({5, 0.5, 2.0 / 3, 1, 5.0 / 6});
        tiles.push_back({6, 0.5, 5.0 / 6, 1, 1});
    }
    // Puts day i at position i, whatever order a branch adds its tiles in.
    std::sort(tiles.begin(), tiles.end(), [](const WeekTile &a, const WeekTile &b) { return a.index < b.index; });
    return tiles;
}

std::vector<WeekTile> rowsLayout()
{
    std::vector<WeekTile> tiles;
    for (int i = 0; i < 7; ++i)
        tiles.push_back({i, 0, i / 7.0, 1, i == 6 ? 1.0 : (i + 1) / 7.0});
    return tiles;
}

std::optional<quint32> tint(const MonthDayInfo &info, const AppSettings &settings, quint32 surface)
{
    const CalendarDayColor colour = CalendarDayColor::of(info, settings);
    // The colour value 0 stands for no colour, which is different from a colour at opacity 0.
    if (colour.argb == 0)
        return std::nullopt;
    // Both colours are made opaque first, so only the opacity sets the blend: 0.25 goes a quarter
    // of the way from the surface to the day's colour.
    return calendar_colors::mix(calendar_colors::opaque(surface), calendar_colors::opaque(colour.argb),
                                std::clamp(colour.opacity, 0.0, 1.0));
}

QString metadata(const MonthDayInfo &info, const AppSettings &settings, const QString &language)
{
    // A holiday with an empty name counts as none and leaves the line to the lunar text.
    if (info.holiday && !info.holiday->isEmpty())
        return *info.holiday;
    return MonthCalendarMetadata::lunarLine(info, language, settings);
}

double listRowHeight(bool desktop, int fontOffset)
{
    // On a desktop host, offset 2 gives 42, offset 3 gives 54 and offset 5 gives 58.
    if (fontOffset >= 3)
        return (desktop ? 54 : 46) + 2.0 * (fontOffset - 3);
    return desktop ? 42 : 34;
}

double listHeaderHeight(bool desktop) { return desktop ? 36 : 26; }

ListArrows listArrows(int count, double rowHeight, double available, double offset)
{
    const double content = count * rowHeight;
    if (content <= available + 4)
        return {};
    // Ten rows of 34 in a height of 300 leave 40 to scroll: at offset 0 only the down arrow shows,
    // at 20 both, at 40 only the up arrow.
    return {offset > 0, content - offset - available > 0.5};
}

qint64 daysFrom(const CivilDate &today, const CivilDate &date) { return date.dayNumber() - today.dayNumber(); }

bool showsWeather(const CivilDate &today, const CivilDate &date)
{
    const qint64 n = daysFrom(today, date);
    return n >= 0 && n <= 6;
}

double rowsCardWidth(bool desktop) { return desktop ? 120 : 84; }

double rowsHeaderWidth(bool desktop, double verticalWidth, double rowWidth)
{
    // On the desktop, a vertical width of 100 in a row of 200 is cut to 90.
    return desktop ? std::min(verticalWidth, 0.45 * rowWidth) : 60;
}

QString listDateText(const CivilDate &date, const QString &intlLocale)
{
    // Matching the start of the locale covers its regional forms too, such as zh_TW.
    const bool cjk = intlLocale.startsWith(QLatin1String("zh")) || intlLocale.startsWith(QLatin1String("ja"));
    return IcuDateFormat::formatPattern(LocalDateTime::atMidnight(date), intlLocale,
                                        cjk ? QStringLiteral("d日  EEE") : QStringLiteral("d  EEE"));
}

} // namespace week_agenda
