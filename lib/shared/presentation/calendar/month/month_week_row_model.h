#pragma once

#include "shared/app/text_measurer.h"
#include "shared/models/app_settings.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/models/shared_json.h"
#include "shared/models/target_platform.h"
#include "shared/presentation/calendar/month/month_day_header.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/services/decorations/calendar_date_selection_colors.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/layout/month_week_layout.h"
#include "shared/utils/calendar_dates.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

// What the caller hands a week row of the month grid.
struct MonthWeekRowInput {
    // The week's days and bars as the caller laid them out.
    MonthWeekLayout layout;
    AppSettings settings = AppSettings::defaults();
    // By "yyyy-MM-dd". Not empty: a day without an entry is left blank.
    QHash<QString, MonthDayInfo> dayInfo;
    // The colour of events without one.
    QList<MirvoCalendar> calendars;
    std::optional<CivilDate> selectedDate;
    // Its date is today.
    ZonedDateTime now;
    // Any day of the month on display.
    CivilDate month;
    // The export image: only these days get events; no selection, no desktop header.
    std::optional<QSet<QString>> visibleDateKeys;
    // Days picked for export: framed, and no day shows as selected.
    std::optional<QSet<QString>> exportSelection;
    QString locale = QStringLiteral("en");
    bool signedIn = false;
};

// What the row's surroundings decide.
struct MonthWeekRowEnvironment {
    bool dark = false;
    ColorScheme scheme;
    CalendarDateSelectionColors selection;
    bool pointer = false;
    bool desktopHost = false;
    TargetPlatform hostPlatform = TargetPlatform::windows;
    bool appScope = false;
    bool overlay = false;
    // The row's route is the top one and its tickers run.
    bool active = true;
    // The accessibility text of a "+n" badge; none: "+n" itself.
    std::function<QString(int count)> moreEventsLabel;
    // What a bar of a blank title says ("event.untitled"); without it the title shows as it is.
    QString untitledTitle;
};

// Which of the row's callbacks are given: a missing one removes its gesture.
struct MonthWeekRowGestures {
    bool dateTap = false;
    bool dateMenu = false;
    bool eventMove = false;
    bool eventsOnDate = false;
    bool weatherTap = false;
    // None: every event may be dragged.
    std::function<bool(const CalendarEvent &)> canDragEvent;
};

// Everything a week row draws and hits, computed from its inputs and size
// whenever either changes; painting reads it and measures nothing.
struct MonthWeekRowModel {
    struct Metadata {
        QString text;
        QRectF rect;
        QColor color;
        QFont font;
        double scale = 1;
        double opacity = 1;
        bool centredTop = false;
    };
    struct WeatherBadge {
        MonthWeatherDay weather;
        // In row coordinates.
        QRectF rect;
        QColor tint;
        double padding = 3;
        double opacity = 1;
        QString label;
    };
    struct Cell {
        int column = 0;
        CivilDate date;
        QString key;
        std::optional<MonthDayInfo> info;
        QRectF rect;
        QColor fill;
        bool selected = false, exported = false, rectSelected = false, isToday = false, inMonth = false,
             faded = false, holidayCell = false;
        // The cell's border: 1 in the selection border colour, 2 in red on today.
        double borderWidth = 0;
        QColor borderColor;
        std::optional<QColor> strip;
        // "yMMMMEEEEd" in the row's locale.
        QString accessibleLabel;
        // The header band.
        QString dayNumber;
        QFont dateFont;
        QColor dateColor;
        bool markerSelected = false;
        double headerOpacity = 1;
        std::optional<MonthHeaderLayout> headerLayout;
        // The day number's measured size, when the desktop header lays it out.
        std::optional<QSizeF> dateSize;
        // The weather the desktop header shows.
        std::optional<MonthWeatherDay> desktopWeather;
        // The fill by the day's colour, selection aside.
        QColor dayColour;
        std::optional<MonthCompactHeader> compactHeader;
        QStringList lunarParts;
        QFont lunarFont;
        QColor lunarColor;
        // The desktop lunar text: its box and the factor that fits it there.
        QRectF lunarRect;
        double lunarScale = 1;
        std::optional<Metadata> metadata;
        std::optional<WeatherBadge> weather;
        bool compactWeather = false;
        // The date band is an overflow hover target.
        bool hoverTarget = false;
    };
    struct Bar {
        explicit Bar(CalendarEvent e) : event(std::move(e)) {}
        int segment = 0;
        // "month-event-" + segment key + ":" + row + ":" + first + "-" + last.
        QString key;
        CalendarEvent event;
        QList<int> columns;
        QRectF rect;
        QColor color;
        double opacity = 1;
        int style = 1;
        QColor fill, text;
        double stripeWidth = 0;
        double borderWidth = 0;
        QColor borderColor;
        double leftPadding = 2;
        QString title;
        std::optional<QString> time;
        QFont titleFont, timeFont;
        double titleLineHeight = 0, timeLineHeight = 0;
        // In the bar's own coordinates.
        QList<QRectF> completedRects;
        // The columns of those, done on their day.
        QList<int> completedColumns;
        SharedJson thumbnail;
        QRectF thumbnailRect;
        bool spansColumns = false, selectedStart = false, touchMenu = false, draggable = false,
             suppressLongPress = false;
        // A one-day to-do: whether it is done.
        std::optional<bool> checked;
    };
    struct Badge {
        int column = 0;
        CivilDate date;
        QRectF rect;
        QString text;
        QString label;
        QFont font;
        bool hoverTarget = false;
    };
    struct WeekNumber {
        QRectF rect;
        QRectF textRect;
        QString text;
        QFont font;
        double scale = 1;
    };

    MonthWeekColumns columns;
    MonthWeekGridPainter grid;
    QSizeF size;
    double dateRowHeight = 0, rowHeight = 0, shift = 0, metadataHeight = 0;
    int maxRows = 0;
    // The layout in use, and whether the row laid its bars out again.
    MonthWeekLayout layout;
    bool relaidOut = false;
    QList<bool> visible;
    bool desktopHeader = false;
    bool overflowHost = false, popover = false;
    QColor dropHoverColor;
    std::vector<Cell> cells;
    std::vector<Bar> bars;
    std::vector<Badge> badges;
    std::optional<WeekNumber> weekNumber;

    // `previous`: a model built before from this very input (or one that differs
    // only in its selected date, which no bar's place depends on); the bars it laid
    // out again are taken over when the row budget is the same.
    static MonthWeekRowModel build(const MonthWeekRowInput &input, const MonthWeekRowEnvironment &environment,
                                   const MonthWeekRowGestures &gestures, const QSizeF &size,
                                   const ui::TextMeasurer &measurer, const MonthWeekRowModel *previous = nullptr);

    // `built` at another width, from the same input, environment, gestures,
    // height and measurer: only what depends on the width is computed again.
    static MonthWeekRowModel atWidth(MonthWeekRowModel built, const MonthWeekRowInput &input,
                                     const MonthWeekRowEnvironment &environment, double width,
                                     const ui::TextMeasurer &measurer);

    // The cell of a column, none for a day not drawn.
    const Cell *cellAt(int column) const;
    // The day a press at `x` in the bar stands for: the drawn day under it,
    // over a blank day the drawn one before it.
    CivilDate dayAtBarX(const Bar &bar, double x) const;

private:
    // Columns, rectangles and the fits of text in them, at `size`'s width.
    void place(const MonthWeekRowInput &input, const MonthWeekRowEnvironment &environment,
               const ui::TextMeasurer &measurer);
};

// The sizes of a week row by the settings.
namespace month_week_row {

// The date band of every day.
double dateRowHeight(const AppSettings &settings);
double eventRowHeight(const AppSettings &settings);
// The body height that shows `eventCount` bar rows.
double naturalHeight(const AppSettings &settings);
// Centred dates put their lunar text on a line of its own under the date.
bool lunarLine(const AppSettings &settings);

// A timed event ended before `now`; an all-day event's last day is before today.
bool isPast(const CalendarEvent &event, const ZonedDateTime &now);

} // namespace month_week_row
