/*
 * Turns one week's input, environment and size into the finished geometry, colours, fonts and
 * texts a week row needs, so that painting has nothing left to work out. `build` settles what
 * depends on the height: which days show, how many event rows fit, the layout of the events, then
 * cells, bars and badges. It ends in `place`, which fills in what depends on the width, and
 * `atWidth` runs that last step again on a copy for a resize. The `month_week_row` functions give
 * the heights `build` budgets with, so a host that sizes a row by `naturalHeight` gets the
 * configured number of event rows. Cells, bars and badges refer to days by column number, an index
 * into the layout's dates.
 */
#include "shared/presentation/calendar/month/month_week_row_model.h"

#include "shared/app/theme.h"
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/text/presentation_formatters.h"
#include "shared/utils/icu_date_format.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using namespace calendar_colors;

// Accepts a whole number as well as a double, since a stored 1 may come back as either; a missing
// value or one of another type gives the fallback.
double preferenceNumber(const AppSettings &settings, const char *key, double fallback)
{
    const PreferenceValue value = settings.japan()[QString::fromLatin1(key)];
    if (const double *d = std::get_if<double>(&value))
        return *d;
    if (const qint64 *i = std::get_if<qint64>(&value))
        return double(*i);
    return fallback;
}

// Colours are read as integers and cut to 32 bits; a double is not accepted here and gives the
// fallback.
quint32 preferenceColor(const AppSettings &settings, const char *key, quint32 fallback)
{
    const PreferenceValue value = settings.japan()[QString::fromLatin1(key)];
    if (const qint64 *i = std::get_if<qint64>(&value))
        return quint32(*i);
    return fallback;
}

bool sameMonth(const CivilDate &a, const CivilDate &b) { return a.year == b.year && a.month == b.month; }

// `fromRgba` keeps the alpha byte, which the `QColor` constructor taking a plain `QRgb` would
// drop.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

// The months the event's stored start and end fall in differ.
bool crossesMonths(const CalendarEvent &event, const QString &zone)
{
    if (event.allDay()) {
        // An all-day end is exclusive, so the last day is the one before it, but never earlier
        // than the start. 30 April to 1 May is the single day 30 April and crosses nothing; 30
        // April to 2 May ends on 1 May and does.
        const auto start = CivilDate::parse(event.start());
        const auto end = CivilDate::parse(event.end());
        if (!start || !end)
            return false;
        return !sameMonth(*start, end->addDays(-1) < *start ? *start : end->addDays(-1));
    }
    try {
        // The end of a timed event is taken as it stands, so one that ends at midnight on 1 May in
        // this zone counts as reaching into May. A time that can't be converted counts as not
        // crossing.
        const ZonedDateTime start = CalendarDates::inZone(event.start(), zone);
        const ZonedDateTime end = CalendarDates::inZone(event.end(), zone);
        return !sameMonth(start.date(), end.date());
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

namespace month_week_row {

// A date font of 13 gives (13 + 2) * 1.8 = 27.
double dateRowHeight(const AppSettings &settings) { return (settings.dateFontSize() + 2) * 1.8; }

// Font 10 with the time shown needs 10 + 8 + 10 = 28, and style 4 without the time 10 + 4 = 14.
// The 10 for the time is the same 10 that `shift` takes back from the metadata line in `build`.
double eventRowHeight(const AppSettings &settings)
{
    return settings.eventFontSize() + (settings.eventStyle() == 4 ? 4 : 8) + (settings.showEventTime() ? 10 : 0);
}

// Holds for centred dates alone: with another alignment the lunar texts go into the date band and
// cost no row.
bool lunarLine(const AppSettings &settings)
{
    return settings.dateAlignment() == QLatin1String("center") && (settings.showLunar() || settings.showRokuyou());
}

// The height at which `build`, when not scrolling horizontally, fits exactly `eventCount` rows
// plus the lunar line. Each row has a gap of 0.5, and the 10 taken off matches `shift`. Change the
// row budget there and this sum together, or rows will be missing or space left over.
double naturalHeight(const AppSettings &settings)
{
    const double row = eventRowHeight(settings);
    double height = dateRowHeight(settings) + settings.eventCount() * (row + 0.5);
    if (lunarLine(settings))
        height += row + 0.5 - (settings.showEventTime() && settings.showLunar() ? 10 : 0);
    return height + 0.5;
}

// An all-day end is exclusive, so an event with end 5 May is past from 5 May on. A timed event is
// past once its end lies before now, compared as instants. An end that can't be read counts as not
// past, which keeps the bar at full strength.
bool isPast(const CalendarEvent &event, const ZonedDateTime &now)
{
    if (event.allDay()) {
        const auto end = CivilDate::parse(event.end());
        return end && !(*end > now.date());
    }
    try {
        return CalendarDates::inZone(event.end(), QStringLiteral("UTC")).instant() < now.instant();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace month_week_row

// Searches by column because hidden days have no cell, so a cell's position in the list can differ
// from its column. Returns null for a hidden day; the pointer goes into `cells` and lasts no
// longer than that list stays unchanged.
const MonthWeekRowModel::Cell *MonthWeekRowModel::cellAt(int column) const
{
    for (const Cell &cell : cells)
        if (cell.column == column)
            return &cell;
    return nullptr;
}

// `x` counts from the bar's left edge. The bar needs at least one column, which `build` ensures by
// dropping bars without any, and `place` must have set the edges.
CivilDate MonthWeekRowModel::dayAtBarX(const Bar &bar, double x) const
{
    // Over a day left blank the press counts for the drawn day before it.
    const double at = bar.rect.left() + x;
    // Starting with the first column also covers an `x` left of the bar. The columns ascend, so
    // the last edge not beyond the point wins: with columns 1, 2 and 4, a press over the blank
    // column 3 gives day 2.
    int day = bar.columns.first();
    for (int k : bar.columns)
        if (columns.edges[k] <= at)
            day = k;
    return layout.dates[day];
}

// The order matters: metadata texts decide the reserved rows, the height decides the row count,
// both decide the layout, and cells, bars and badges read the layout. `previous` may be null; if
// given, it must come from the same events, day infos, visible days and layout settings, because
// just its row count is compared before its layout is taken over.
MonthWeekRowModel MonthWeekRowModel::build(const MonthWeekRowInput &input, const MonthWeekRowEnvironment &env,
                                           const MonthWeekRowGestures &gestures, const QSizeF &size,
                                           const ui::TextMeasurer &measurer, const MonthWeekRowModel *previous)
{
    const AppSettings &settings = input.settings;
    const ColorScheme &scheme = env.scheme;
    MonthWeekRowModel m;
    m.size = size;
    const double H = size.height();
    const bool centred = settings.dateAlignment() == QLatin1String("center");
    const bool horizontal = settings.scrollDirection() == QLatin1String("horizontal");
    const bool lunarLine = month_week_row::lunarLine(settings);
    m.desktopHeader = env.desktopHost && !input.visibleDateKeys;
    const CivilDate today = input.now.date();
    const QList<CivilDate> &dates = input.layout.dates;
    const int count = int(dates.size());
    m.dateRowHeight = month_week_row::dateRowHeight(settings);

    // Days and their metadata lines.
    QList<std::optional<MonthDayInfo>> infos;
    // Days whose first row the metadata line takes, so that events start one row lower there.
    QHash<QString, int> reserved;
    QList<std::optional<QString>> metadata;
    for (int i = 0; i < count; ++i) {
        const QString key = monthDateKey(dates[i]);
        const auto it = input.dayInfo.constFind(key);
        infos << (it != input.dayInfo.constEnd() ? std::optional(*it) : std::nullopt);
        // With no day info at all the whole week shows; once there is some, a day without an entry
        // is left blank. `infos`, `visible` and `metadata` get one entry per day, hidden ones too,
        // so the column number indexes them.
        m.visible << (input.dayInfo.isEmpty() || infos.last().has_value());
        std::optional<QString> text;
        if (settings.showHolidays() && infos.last() && infos.last()->holiday)
            text = *infos.last()->holiday;
        else if (centred) {
            // A holiday name wins over the lunar texts, which come to this line when the date is
            // centred; otherwise they are set in the date band further down.
            const QStringList parts = monthLunarParts(infos.last(), settings);
            if (!parts.isEmpty())
                text = parts.join(QLatin1Char(' '));
        }
        metadata << text;
        if (m.visible.last() && text)
            reserved.insert(key, 1);
    }

    // Row budget.
    m.shift = !horizontal && lunarLine && settings.showLunar() && settings.showEventTime() ? 10 : 0;
    // Bars from row 1 on are drawn higher by `shift`, so that much more height is available to the
    // rows than lies below the date band.
    const double eventArea = std::max(H - (m.dateRowHeight + 0.5) + m.shift, 0.0);
    double rowH = month_week_row::eventRowHeight(settings);
    int rows = 0;
    if (horizontal) {
        const double efs = settings.eventFontSize();
        // The line height is a wish here, not the final row height: the rows are stretched or
        // squeezed afterwards to fill the area.
        const double lineH = settings.showEventTime() ? efs * 1.2 + std::max(efs - 2, 6.0) * 1.2 + 3 : efs * 1.2 + 4;
        const int n = std::max(1, int(std::floor((eventArea - 0.5) / (lineH + 0.5))));
        // One row more than fits is taken if it overshoots by no more than a tenth. Font 10
        // without times gives a line of 16: an area of 100 holds 6, and 7 would need 116, over
        // 110, so 6 rows of about 16.1 remain. An area of 110 allows 121, so 7 rows are squeezed
        // to about 15.1.
        rows = (n + 1) * (lineH + 0.5) + 0.5 > 1.1 * eventArea ? n : n + 1;
        rowH = std::max((eventArea - (rows + 1) * 0.5) / rows, 0.0);
    } else {
        // The lunar line uses up a row of its own, so it is added to the configured count; the
        // height can still cut the number down.
        rows = std::min(int(settings.eventCount()) + (lunarLine ? 1 : 0), int(std::floor(eventArea / (rowH + 0.5))));
    }
    m.rowHeight = rowH;
    // A row squeezed to no height holds nothing, so no event rows are offered and the events go to
    // the layout with a budget of 0.
    m.maxRows = rowH > 0 ? std::max(rows, 0) : 0;
    // The metadata line stands in row 0 without the part meant for the time: a row of 28 with a
    // shift of 10 leaves 18. It also never reaches below the row's bottom.
    m.metadataHeight = std::min(std::max(rowH - m.shift, 0.0), std::max(H - m.dateRowHeight, 0.0));

    // The bars, laid out again when the budget, reserved rows or visible days differ.
    const bool relayOut = m.maxRows != input.layout.maxRows || !reserved.isEmpty() || input.visibleDateKeys;
    if (relayOut && previous && previous->relaidOut && previous->maxRows == m.maxRows) {
        m.layout = previous->layout;
        // Must be carried over too, or the next build could not reuse this layout in turn.
        m.relaidOut = true;
    } else if (relayOut) {
        // The caller's layout placed its events in sort order, one piece after
        // another: its pieces give the events again, in order, with their days,
        // so nothing is sorted or read again.
        MonthCalendarLayout::WeekOptions options;
        options.maxRows = m.maxRows;
        options.reservedRowsByDate = reserved;
        if (input.visibleDateKeys) {
            QSet<QString> keys;
            // `visibleDateKeys` narrows the days events are laid out on, not the cells: a day
            // outside it that has info still gets its cell.
            for (int i = 0; i < count; ++i)
                if (m.visible[i] && input.visibleDateKeys->contains(monthDateKey(dates[i])))
                    keys.insert(monthDateKey(dates[i]));
            options.visibleDates = keys;
        } else if (!input.dayInfo.isEmpty()) {
            // Only the row's own days are looked up.
            QSet<QString> keys;
            for (int i = 0; i < count; ++i)
                if (m.visible[i])
                    keys.insert(monthDateKey(dates[i]));
            options.visibleDates = keys;
        }
        m.layout = MonthCalendarLayout::weekAgain(input.layout, settings, input.signedIn, options);
        m.relaidOut = true;
    } else {
        m.layout = input.layout;
    }

    // `overflowHost` says whether the surroundings can carry a popover at all; `popover` also
    // needs a source of events and an active row.
    m.overflowHost = env.desktopHost && env.pointer && env.appScope && !input.visibleDateKeys && env.overlay;
    m.popover = m.overflowHost && gestures.eventsOnDate && env.active;
    // A scheme colour of 0 means it isn't set, here and for `onSurfaceVariant` below.
    m.dropHoverColor = argb(scheme.primaryContainer ? scheme.primaryContainer : scheme.primary);

    // An export marks its own selection through `exported`, and a row with restricted days shows
    // none, so the selected date is ignored in both cases.
    const bool selectionAllowed = !input.exportSelection && !input.visibleDateKeys && input.selectedDate;
    const bool showWeather = settings.japan().isOn(QStringLiteral("showWeather"));
    const quint32 holidayColor = preferenceColor(settings, "holidayBgColor", ui::tokens::todayRed);
    const double holidayOpacity = preferenceNumber(settings, "holidayBgColorOpacity", 0.3);
    const double weekdayOpacity = preferenceNumber(settings, "weekdayBgColorOpacity", 0.35);
    const QFont dateFont = measurer.resolve(monthDateFont(settings));
    const QFont lunarFont = measurer.resolve(monthLunarFont(settings));
    const CalendarDateSelectionColors &sel = env.selection;

    for (int i = 0; i < count; ++i) {
        if (!m.visible[i])
            continue;
        const CivilDate d = dates[i];
        const std::optional<MonthDayInfo> &info = infos[i];
        Cell c;
        c.column = i;
        c.date = d;
        c.key = monthDateKey(d);
        c.info = info;
        c.selected = selectionAllowed && *input.selectedDate == d;
        c.exported = input.exportSelection && input.exportSelection->contains(c.key);
        // The day info's own flags win over `now` and the shown month, which serve just for days
        // without info.
        c.isToday = info ? info->isToday : d == today;
        c.inMonth = info ? info->inMonth : sameMonth(d, input.month);
        c.faded = horizontal && !c.inMonth;
        c.holidayCell = settings.showHolidays() && info && info->holiday;
        quint32 colorValue = 0;
        double opacity = 0;
        // The day's own colour comes first, then the holiday colour, then that of the weekday.
        // Index 0 is Monday, as in the width keys below, and a list that is too short gives 0,
        // which is drawn as transparent.
        if (info && info->backgroundColor) {
            colorValue = *info->backgroundColor;
        } else if (c.holidayCell) {
            colorValue = holidayColor;
        } else {
            const QList<qint64> &weekdays = settings.weekdayColors();
            colorValue = d.weekday() - 1 < weekdays.size() ? quint32(weekdays[d.weekday() - 1]) : 0;
        }
        // Chosen apart from the colour, so a day can bring its own opacity and still use the
        // holiday or weekday colour.
        if (info && info->backgroundOpacity)
            opacity = *info->backgroundOpacity;
        else
            opacity = c.holidayCell ? holidayOpacity : weekdayOpacity;
        if (c.faded)
            opacity /= 2;
        // The opacity sets the share in a mix with black or white instead of the alpha. It is
        // clamped because stored preferences can lie outside 0 to 1.
        const QColor cellColour =
            alpha(colorValue) == 0 ? QColor(Qt::transparent)
                                   : argb(mix(env.dark ? kBlack : kWhite, colorValue, std::clamp(opacity, 0.0, 1.0)));
        c.dayColour = cellColour;
        c.rectSelected = c.selected && settings.selectionStyle() == QLatin1String("rectangle");
        // The selection covers the day's own colour, which then lives on in `strip` unless it
        // would be invisible anyway.
        c.fill = c.rectSelected ? argb(sel.background) : cellColour;
        if (c.rectSelected && alpha(colorValue) != 0 && opacity > 0)
            c.strip = cellColour;
        if (c.rectSelected) {
            c.borderWidth = c.isToday ? 2 : 1;
            c.borderColor = c.isToday ? argb(ui::tokens::todayRed) : argb(sel.border);
        }
        c.accessibleLabel =
            IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(d), input.locale, QStringLiteral("yMMMMEEEEd"));

        // The date band.
        c.markerSelected = c.selected && settings.selectionStyle() != QLatin1String("rectangle");
        c.dayNumber = QString::number(d.day);
        c.dateFont = dateFont;
        // Selection goes before today, so the number stays readable on the selection's background.
        c.dateColor = c.selected ? argb(sel.foreground) : c.isToday ? argb(ui::tokens::todayRed) : argb(scheme.onSurface);
        c.headerOpacity = c.faded && !c.selected ? 0.3 : 1;
        // Reads the width setting of the day's weekday; a missing value or one that isn't text
        // counts as not small.
        const bool small = [&] {
            const PreferenceValue v = settings.japan()[QString::fromLatin1(
                std::array{"mondayWidth", "tuesdayWidth", "wednesdayWidth", "thursdayWidth", "fridayWidth",
                           "saturdayWidth", "sundayWidth"}[d.weekday() - 1])];
            const QString *t = std::get_if<QString>(&v);
            return t && *t == QLatin1String("S");
        }();
        // Centred dates have these texts in the metadata line already. A small column has no room
        // for them beside the number, except under the desktop header, which scales them to fit.
        if (!centred && !(!m.desktopHeader && small))
            c.lunarParts = monthLunarParts(info, settings);
        c.lunarFont = lunarFont;
        // Today and the six days after it: on 3 May that is 3 to 9 May.
        const bool inWeatherWindow = !(d < today) && d < today.addDays(7);
        const std::optional<MonthWeatherDay> desktopWeather =
            env.desktopHost && inWeatherWindow && showWeather && info ? info->weather : std::nullopt;
        // Whether `dateSize` is set also decides in `place` between the desktop header and the
        // compact one. It is measured here because it doesn't depend on the width.
        if (m.desktopHeader || desktopWeather) {
            // As `MonthHeaderLayout::measure` does; the band's width comes in `place`.
            const ui::TextMetrics number = measurer.measure(QString::number(d.day), dateFont);
            c.dateSize = QSizeF(number.width, number.height);
        }
        c.desktopWeather = desktopWeather;
        if (c.dateSize) {
            c.lunarColor = monthDesktopLunarColor(scheme, c.selected ? std::optional(sel) : std::nullopt);
        } else {
            c.lunarColor = c.selected ? argb(sel.foreground)
                                      : argb(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
            c.compactWeather = showWeather && !env.desktopHost && inWeatherWindow && info && info->weather.has_value();
        }
        // The layout's overflow list may be shorter than the week, hence the check of the index.
        c.hoverTarget = m.popover && i < int(m.layout.overflow.size()) && m.layout.overflow[i] > 0;

        // The metadata line.
        if (metadata[i] && m.metadataHeight > 0) {
            Metadata line;
            const bool desktopStyle = m.desktopHeader && !c.holidayCell;
            line.text = *metadata[i];
            if (desktopStyle)
                line.color = monthDesktopLunarColor(scheme, c.rectSelected ? std::optional(sel) : std::nullopt);
            else if (c.rectSelected)
                line.color = argb(sel.foreground);
            else if (c.holidayCell || c.isToday)
                line.color = argb(ui::tokens::todayRed);
            else
                line.color = argb(scheme.onSurface);
            // `place` works out the same size again to scale the line, so the two expressions must
            // stay equal.
            const double fontSize =
                c.holidayCell ? std::max(settings.eventFontSize() - 1, 6.0) : settings.dateFontSize() - 3;
            line.font = measurer.resolve(pixelFont(QFont(), fontSize, QFont::Normal));
            line.centredTop = centred;
            line.opacity = c.faded && !c.rectSelected ? 0.3 : 1;
            c.metadata = line;
        }
        m.cells.push_back(std::move(c));
    }

    // Event bars.
    const bool touchMenu = !env.pointer && gestures.dateMenu;
    const int style = int(settings.eventStyle());
    const double pastOpacity = preferenceNumber(settings, "eventPastColorOpacity", 1.0);
    const bool crossDay = settings.japan().isOn(QStringLiteral("eventCrossDay"));
    // On unless the preference is explicitly false; a missing value or one of another type leaves
    // thumbnails on.
    const bool thumbnails = [&] {
        const PreferenceValue v = settings.japan()[QStringLiteral("showImageThumbnail")];
        const bool *b = std::get_if<bool>(&v);
        return !b || *b;
    }();
    const QString zone = settings.timezone();
    for (int s = 0; s < int(m.layout.segments.size()); ++s) {
        const MonthEventSegment &segment = m.layout.segments[s];
        if (!segment.visible)
            continue;
        Bar bar(segment.event);
        // Keeps the drawn days inside the week. The list ascends and may have gaps where a day is
        // hidden; a segment without any drawn day gets no bar.
        for (int k = segment.startColumn; k <= segment.endColumn; ++k)
            if (k >= 0 && k < count && m.visible[k])
                bar.columns << k;
        if (bar.columns.isEmpty())
            continue;
        const int first = bar.columns.first(), last = bar.columns.last();
        const CalendarEvent &event = segment.event;
        // An index into this model's own `layout.segments`, not into the bars, as skipped segments
        // leave gaps.
        bar.segment = s;
        // Segment key, row, then first and last drawn column: a piece in row 2 over columns 1 to 3
        // ends in ":2:1-3". The key therefore changes when the piece moves to another row or other
        // columns.
        bar.key = QStringLiteral("month-event-%1:%2:%3-%4").arg(segment.key).arg(segment.row).arg(first).arg(last);
        // With a date band of 27, rows of 28 and a shift of 10, row 0 starts at 27.5 and row 1 at
        // 28.5 + 27.5 - 10 = 46, just under a metadata line that ends at 27 + 18 = 45.
        const double top =
            segment.row * (rowH + 0.5) + m.dateRowHeight + 0.5 - (segment.row >= 1 ? m.shift : 0);
        // Its left and width come in `place`.
        bar.rect = QRectF(0, top, 0, rowH);
        // The event's own colour wins, then its calendar's; the seed colour remains when the
        // calendar isn't in the list.
        quint32 colour = quint32(settings.seedColor());
        if (event.color()) {
            colour = quint32(*event.color());
        } else {
            for (const MirvoCalendar &calendar : input.calendars)
                if (calendar.id() == event.calendarId()) {
                    colour = quint32(calendar.color());
                    break;
                }
        }
        bar.color = argb(colour);
        bar.opacity = month_week_row::isPast(event, input.now) ? pastOpacity : 1;
        // A bar with no drawn day in the shown month is faded like its cells, unless the
        // preference exempts events that cross months. It multiplies with the past opacity: 0.5
        // becomes 0.15.
        if (horizontal) {
            const bool anyInMonth = std::any_of(bar.columns.begin(), bar.columns.end(), [&](int k) {
                return infos[k] ? infos[k]->inMonth : sameMonth(dates[k], input.month);
            });
            if (!anyInMonth && !(crossDay && crossesMonths(event, zone)))
                bar.opacity *= 0.3;
        }
        // Counts drawn days, so a longer event with a single day showing in this week is treated
        // as a one-day bar.
        bar.spansColumns = first < last;
        bar.selectedStart = selectionAllowed && dates[first] == *input.selectedDate;
        // Completion is kept per day. A bar over several days has no single state, so `checked` is
        // set for one-day bars and the others rely on `completedColumns`.
        if (settings.useEventsAsTodos()) {
            for (int k : bar.columns)
                if (MonthCalendarLayout::isCompleted(event, dates[k], input.signedIn))
                    bar.completedColumns << k;
            if (!bar.spansColumns)
                bar.checked = !bar.completedColumns.isEmpty();
        }
        bar.touchMenu = touchMenu;
        // Where touch opens the day menu, the hold belongs to that menu and dragging is off.
        // Without a `canDragEvent` callback, events that can be moved count as draggable.
        bar.draggable = !touchMenu && gestures.eventMove && (!gestures.canDragEvent || gestures.canDragEvent(event));
        bar.suppressLongPress = bar.draggable || touchMenu || env.pointer;

        // Its look.
        bar.style = style == 4 && bar.spansColumns ? 3 : style;
        const quint32 c = colour;
        // Style 4 on a bar of several days has already become 3 here, so `bar.style` must be read
        // from now on, not the setting. Styles without a case stay transparent and take a text
        // colour meant for the cell behind them.
        switch (bar.style) {
        case 1:
            bar.fill = argb(scheme.primary);
            break;
        case 2:
            bar.fill = event.allDay() ? argb(env.dark ? mix(c, kBlack, 0.7) : mix(c, kWhite, 0.3)) : argb(c);
            break;
        case 3:
            bar.fill = argb(mix(c, env.dark ? kBlack : kWhite, 0.75));
            break;
        default:
            bar.fill = Qt::transparent;
        }
        if (bar.style == 1 || bar.style == 2)
            bar.text = argb(ui::tokens::inkOnColor);
        else if (bar.style == 3)
            bar.text = argb(mix(c, env.dark ? kWhite : kBlack, 0.4));
        else
            bar.text = bar.selectedStart && settings.selectionStyle() == QLatin1String("rectangle")
                           ? argb(sel.foreground)
                           : argb(scheme.onSurface);
        bar.leftPadding = bar.style == 1 || bar.style == 4 ? 4 : bar.style == 3 ? 6.5 : 2;
        bar.stripeWidth = bar.style == 2 ? 0 : bar.style == 3 ? 2.5 : 2;
        if (event.allDay()) {
            bar.borderWidth = 1.15;
            bar.borderColor = bar.style == 2 ? argb(mix(c, kBlack, 0.3)) : argb(c);
        }
        bar.title = env.untitledTitle.isEmpty() ? event.title() : eventDisplayTitle(event.title(), env.untitledTitle);
        // Line breaks would split the title over several lines; a CR LF pair turns into two
        // spaces.
        bar.title.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        bar.titleFont = measurer.resolve(pixelFont(QFont(), settings.eventFontSize(), QFont::Normal));
        bar.titleLineHeight = bar.titleFont.pixelSize() * 1.15;
        if (settings.showEventTime() && !event.allDay()) {
            // A start that can't be converted costs the bar its time text, not the bar itself.
            try {
                bar.time = CalendarDates::time(CalendarDates::inZone(event.start(), zone), settings.use24Hour(),
                                               input.locale);
            } catch (const std::exception &) {
            }
            bar.timeFont = measurer.resolve(pixelFont(QFont(), std::max(settings.eventFontSize() - 2, 6.0), QFont::Normal));
            bar.timeLineHeight = bar.timeFont.pixelSize() * 1.1;
        }
        if (thumbnails)
            bar.thumbnail = firstMonthImageAttachment(event);
        m.bars.push_back(std::move(bar));
    }

    // "+n" badges.
    const QFont badgeFont = measurer.resolve(pixelFont(QFont(), 9, QFont::Normal));
    // The overflow list can be shorter than the week; days beyond its end get no badge.
    for (int i = 0; i < count && i < int(m.layout.overflow.size()); ++i) {
        const int n = m.layout.overflow[i];
        if (!m.visible[i] || n == 0)
            continue;
        Badge badge;
        badge.column = i;
        badge.date = dates[i];
        badge.text = QStringLiteral("+%1").arg(n);
        badge.label = env.moreEventsLabel ? env.moreEventsLabel(n) : badge.text;
        badge.font = badgeFont;
        const ui::TextMetrics text = measurer.measure(badge.text, badgeFont);
        // At least 18 by 16, so short counts stay easy to hit: a text 12 wide gives 18, one 20
        // wide gives 24.
        const double w = std::max(18.0, text.width + 4), h = std::max(16.0, text.height);
        // Its left comes in `place`.
        badge.rect = QRectF(0, H - 1 - h, w, h);
        badge.hoverTarget = m.popover;
        m.badges.push_back(badge);
    }

    m.grid.horizontalLines = settings.horizontalLines();
    m.grid.verticalLines = settings.verticalLines();
    m.grid.color = argb(scheme.outlineVariant);
    // Has to come last: it walks the finished cells, bars and badges and reads the row heights set
    // above.
    m.place(input, env, measurer);
    return m;
}

// `built` must come from the same input, environment and height. Row count, layout, colours and
// fonts don't depend on the width, so moving the parts is enough and no event is laid out again.
MonthWeekRowModel MonthWeekRowModel::atWidth(MonthWeekRowModel built, const MonthWeekRowInput &input,
                                             const MonthWeekRowEnvironment &environment, double width,
                                             const ui::TextMeasurer &measurer)
{
    built.size.setWidth(width);
    built.place(input, environment, measurer);
    return built;
}

// Runs repeatedly on the same model, so whatever it sets under a condition is reset first;
// otherwise a badge or scale from the former width would remain.
void MonthWeekRowModel::place(const MonthWeekRowInput &input, const MonthWeekRowEnvironment &env,
                              const ui::TextMeasurer &measurer)
{
    const AppSettings &settings = input.settings;
    const double W = size.width(), H = size.height();
    const bool centred = settings.dateAlignment() == QLatin1String("center");
    const CalendarDateSelectionColors &sel = env.selection;
    const bool phone = env.hostPlatform == TargetPlatform::other;
    columns = MonthWeekColumns(settings, W);

    for (Cell &c : cells) {
        const int i = c.column;
        c.rect = QRectF(columns.edges[i], 0, columns.widths[i], H);
        const QSizeF band(columns.widths[i], dateRowHeight);
        c.lunarRect = QRectF();
        c.lunarScale = 1;
        c.weather.reset();
        // Both headers are measured in the band's own coordinates, from 0, which is why rectangles
        // taken from them are moved by the column's left edge.
        if (c.dateSize) {
            c.headerLayout = MonthHeaderLayout::fromDateSize(band, *c.dateSize, centred, c.desktopWeather.has_value());
            const QRectF &md = c.headerLayout->metadataRect, &dr = c.headerLayout->dateRect;
            if (!c.lunarParts.isEmpty() && md.width() > 0 && md.height() > 0) {
                // The texts get the metadata area's width but stay within the height of the date
                // number, so that both sit on one line; an area without overlap gives height 0.
                const double top = std::max(md.top(), dr.top()), bottom = std::min(md.bottom(), dr.bottom());
                c.lunarRect = QRectF(md.left(), top, md.width(), std::max(bottom - top, 0.0));
                c.lunarScale = monthFitScale(measurer, c.lunarParts.join(QLatin1Char(' ')), monthLunarFont(settings),
                                             c.lunarRect.size());
            }
        } else {
            c.compactHeader =
                MonthCompactHeader::measure(measurer, band, c.date, c.lunarParts, c.compactWeather, settings, phone);
            // The compact header may find no room for the badge, and the cell then shows no
            // weather at this width. `compactWeather` implies that `info` and its weather exist.
            if (c.compactWeather && c.compactHeader->badgeRect) {
                WeatherBadge badge;
                badge.weather = *c.info->weather;
                badge.rect = c.compactHeader->badgeRect->translated(columns.edges[i], 0);
                badge.tint = c.markerSelected ? argb(sel.background) : c.dayColour;
                badge.padding = 2;
                badge.opacity = c.headerOpacity;
                c.weather = badge;
            }
        }
        if (c.desktopWeather && c.headerLayout) {
            WeatherBadge badge;
            badge.weather = *c.desktopWeather;
            badge.rect = c.headerLayout->weatherBounds(band).translated(columns.edges[i], 0);
            badge.tint = c.selected ? argb(sel.background) : c.fill;
            badge.padding = 3;
            badge.opacity = c.faded && !c.selected ? 0.3 : 1;
            c.weather = badge;
        }
        if (c.weather) {
            const MonthWeatherDay &w = c.weather->weather;
            // Rounding to an integer avoids "-0": -0.4 becomes 0, and 17.6 becomes 18. The three
            // texts go into one `arg` call, so a percent sign in the weather text is not taken for
            // a placeholder.
            c.weather->label = QStringLiteral("%1 %2° / %3°")
                                   .arg(w.text, QString::number(qint64(std::round(w.minCelsius))),
                                        QString::number(qint64(std::round(w.maxCelsius))));
        }
        if (c.metadata) {
            Metadata &line = *c.metadata;
            const bool desktopStyle = desktopHeader && !c.holidayCell;
            // The desktop line starts up to 2 lower but keeps its bottom: with a height of 18 it
            // begins 2 down and is 16 high.
            const double o = desktopStyle ? std::min(metadataHeight / 2, 2.0) : 0;
            line.rect = QRectF(columns.edges[i] + 1, dateRowHeight + o, std::max(columns.widths[i] - 2, 0.0),
                               metadataHeight - o);
            if (desktopStyle) {
                const double fontSize = c.holidayCell ? std::max(settings.eventFontSize() - 1, 6.0)
                                                      : settings.dateFontSize() - 3;
                line.scale =
                    monthFitScale(measurer, line.text, pixelFont(QFont(), fontSize, QFont::Normal), line.rect.size());
            }
        }
    }

    for (Bar &bar : bars) {
        const int first = bar.columns.first(), last = bar.columns.last();
        // A quarter is left free at both ends, so neighbouring bars stand 0.5 apart. Over columns
        // 1 and 2 with edges 50 and 150 the bar starts at 50.25 and is 99.5 wide; hidden days in
        // between are covered too.
        const double left = columns.edges[first] + 0.25;
        bar.rect =
            QRectF(left, bar.rect.top(), std::max(columns.edges[last + 1] - left - 0.25, 0.0), bar.rect.height());
        bar.completedRects.clear();
        // Relative to the bar's left like its other inner rectangles, so the first column starts
        // at -0.25.
        for (int k : bar.completedColumns)
            bar.completedRects << QRectF(columns.edges[k] - left, 0, columns.widths[k], rowHeight);
        if (bar.thumbnail) {
            // A square with 2 free above, below and to the right: a row of 28 gives a side of 24,
            // which in a bar 99.5 wide starts at 73.5.
            const double side = std::max(rowHeight - 4, 0.0);
            bar.thumbnailRect = QRectF(bar.rect.width() - 2 - side, 2, side, side);
        }
    }

    // Aligned 1 inside the column's right edge; a badge wider than its column reaches out to the
    // left.
    for (Badge &badge : badges)
        badge.rect = QRectF(columns.edges[badge.column + 1] - 1 - badge.rect.width(), badge.rect.top(),
                            badge.rect.width(), badge.rect.height());

    weekNumber.reset();
    // A width of 0 means the week number column is off. The number follows the week's first date,
    // whether that day is drawn or not.
    if (columns.weekNumberWidth > 0 && !input.layout.dates.isEmpty()) {
        WeekNumber wn;
        wn.rect = QRectF(0, 0, columns.weekNumberWidth, H);
        wn.text = QString::number(monthWeekNumber(input.layout.dates.first()));
        wn.font = measurer.resolve(pixelFont(QFont(), 10, QFont::Normal));
        wn.textRect = QRectF(2, 0, std::max(columns.weekNumberWidth - 4, 0.0), dateRowHeight);
        wn.scale = monthFitScale(measurer, wn.text, pixelFont(QFont(), 10, QFont::Normal), wn.textRect.size());
        weekNumber = wn;
    }

    grid.edges = columns.edges;
}
