#pragma once

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/services/decorations/calendar_date_selection_colors.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/civil_date.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class CalendarWeatherButton;
class ElidedLabel;

// One date of the week timeline's header as its row shows it.
struct WeekTimelineHeaderDay {
    CivilDate date;
    bool selected = false;
    bool today = false;
    // The weekday's name (desktop hosts), the day number and the label.
    QString weekday;
    QString number;
    QString label;
    // The label is the national holiday's name.
    bool holiday = false;
    // The day's background colour (shared with its grid column).
    std::optional<QColor> background;
    // The weather icon's day: only from today to six days on.
    std::optional<MonthWeatherDay> weather;
    // A day beyond the calendar's first or last: drawn empty.
    bool empty = false;
};

// The header cell of one date ("week-timeline-date-" and the date): on the
// desktop the weekday, then the day number and the holiday, lunar or rokuyō
// label, the weather icon in its top right corner, the selection fill and
// today's marks. It paints its box; the texts are labels.
class WeekTimelineDateCell : public QWidget {
    Q_OBJECT

public:
    struct Config {
        WeekTimelineHeaderDay day;
        bool desktop = false;
        double dateFontSize = 16;
        CalendarDateSelectionColors selection;
        std::function<void(const CivilDate &)> onShowWeather;
    };

    explicit WeekTimelineDateCell(QWidget *parent = nullptr);
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The colour of the day number and, when selected or today, of the other texts.
    QColor textColor() const;
    // What the box is filled with: the selection, else the day's background.
    std::optional<QColor> fill() const;
    ElidedLabel *weekdayLabel() const { return weekday_; }
    ElidedLabel *dayNumber() const { return number_; }
    ElidedLabel *metadata() const { return metadata_; }
    CalendarWeatherButton *weather() const { return weather_; }
    QRectF box() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();
    void style();

    Config config_;
    ElidedLabel *weekday_ = nullptr;
    ElidedLabel *number_ = nullptr;
    ElidedLabel *metadata_ = nullptr;
    CalendarWeatherButton *weather_ = nullptr;
};

// The header row ("week-timeline-headers"): the gutter's week number
// ("week-timeline-week-number", when week numbers are shown) and a cell per
// date as wide as its column.
class WeekTimelineHeaders : public QWidget {
    Q_OBJECT

public:
    struct Config {
        bool desktop = false;
        QList<double> edges;
        std::vector<WeekTimelineHeaderDay> days;
        std::optional<int> weekNumber;
        double dateFontSize = 16;
        CalendarDateSelectionColors selection;
        std::function<void(const CivilDate &)> onShowWeather;
    };

    explicit WeekTimelineHeaders(QWidget *parent = nullptr);
    void setConfig(Config config);
    const Config &config() const { return config_; }

    ElidedLabel *weekNumber() const { return weekNumber_; }
    const QList<WeekTimelineDateCell *> &cells() const { return cells_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    Config config_;
    ElidedLabel *weekNumber_ = nullptr;
    QList<WeekTimelineDateCell *> cells_;
};

// The all-day row ("week-timeline-all-day"): the gutter's "all day" text on
// the desktop and a cell per date with its first three all-day events as
// chips (the cards the builder makes) and, from four on, a "+n" pill
// ("week-timeline-all-day-more-" and the date) that lets presses through to
// the cell. Chips are kept while their event stays the same record.
class WeekTimelineAllDay : public QWidget {
    Q_OBJECT

public:
    using ChipBuilder = std::function<QWidget *(const CalendarEvent &, const CivilDate &, QWidget *parent)>;

    struct Day {
        CivilDate date;
        std::vector<CalendarEvent> events;
    };
    struct Config {
        bool desktop = false;
        QList<double> edges;
        std::vector<Day> days;
        QString allDayText;
        double eventFontSize = 12;
        ChipBuilder chip;
        // A chip drawn faint that takes no pointer (the screen holds its dropped card).
        std::function<bool(const CalendarEvent &, const CivilDate &)> faded;
    };

    explicit WeekTimelineAllDay(QWidget *parent = nullptr);
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The cell of day `index` (its chips and pill are inside it).
    QWidget *cell(int index) const { return index >= 0 && index < cells_.size() ? cells_[index] : nullptr; }
    QWidget *pill(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Chip {
        QPointer<QWidget> card;
        const void *record = nullptr;
    };
    void place();

    Config config_;
    QList<QWidget *> cells_;
    QHash<QString, Chip> chips_;
    QList<QWidget *> pills_;
};
