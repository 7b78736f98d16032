#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/clock.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CalendarDateTapController;
class MonthCalendarController;

namespace ui {
class DragRecognizer;
class GestureDetector;
class TapRecognizer;
} // namespace ui

// The 26-px band over a month of the continuous list: a bar and the month's
// name in the primary colour on a faint primary tint; the whole band is one tap.
class MonthSectionHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr double height = 26;

    MonthSectionHeader(CivilDate month, QString locale, std::function<void()> onTap, QWidget *parent = nullptr);

    const CivilDate &month() const { return month_; }
    // "M月" for Chinese and Japanese (Chinese months always in "zh"), else "MMM".
    static QString monthName(const CivilDate &month, const QString &locale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CivilDate month_;
    QString name_;
};

// A week row that a sideways swipe opens: to the right the week, to the left
// the day of the date the swipe started on (a day of the block; elsewhere the
// selected date). Only a horizontal drag is taken, so the row's taps and the
// list's vertical scroll keep working.
class MonthWeekSwipeRegion : public QWidget {
    Q_OBJECT

public:
    static constexpr double minDistance = 48;
    static constexpr double flingDistance = 18;
    static constexpr double flingSpeed = 400; // px/s

    struct Config {
        bool enabled = false;
        AppSettings settings = AppSettings::defaults();
        QList<CivilDate> dates;
        QSet<QString> monthDates;
        CivilDate selectedDate;
        // Read when a swipe starts in place of `selectedDate`: a kept row follows
        // the selection without being built again.
        std::function<CivilDate()> currentSelection;
        std::function<void(const CivilDate &)> onSwipeLeft;
        std::function<void(const CivilDate &)> onSwipeRight;
    };

    MonthWeekSwipeRegion(QWidget *child, Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());

    void setConfig(Config config);
    const Config &config() const { return config_; }
    QWidget *child() const { return child_; }
    bool hasRecognizer() const { return detector_ != nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncRecognizer();
    void start(QPointF localPosition);
    void update(double dx);
    void end();
    double speed() const;

    QWidget *child_;
    Config config_;
    Clock &clock_;
    ui::GestureDetector *detector_ = nullptr;
    std::optional<CivilDate> startDate_;
    double distance_ = 0;
    struct Sample {
        Instant at;
        double x = 0;
    };
    std::deque<Sample> samples_;
};

// What the month view hands its blocks: the data a projection is made of and
// the view's state that decides which gestures the rows offer.
struct MonthBlockInputs {
    AppSettings settings = AppSettings::defaults();
    std::vector<MirvoCalendar> calendars;
    // Masters; shared, never copied.
    std::shared_ptr<const std::vector<CalendarEvent>> events;
    // The event service's index of the document `events` are, unfiltered: the
    // masters are taken as it read them. None: they are read here.
    std::shared_ptr<const EventRangeIndex> index;
    QString locale = QStringLiteral("en");
    std::optional<ZonedDateTime> today;
    bool signedIn = false;
    MonthWeatherByDate weatherByDate;
    MonthDateBackgrounds dateBackgroundColors;
    std::optional<double> dateBackgroundOpacity;
    // Bumped by the owner whenever its events or calendars are new.
    int sourceRevision = 0;

    bool active = true;
    bool painting = false;
    std::optional<QSet<QString>> exportSelectedDays;
    // An event of the view is being dragged.
    bool eventDragged = false;
};

struct MonthBlockActions {
    // The row callbacks as the month view gives them; the builder leaves out
    // what painting or an export selection does not offer. `onDateTap` is the
    // view's own date tap.
    MonthWeekRowCallbacks row;
    std::function<void(const CivilDate &)> onShowDay;
    std::function<void(const CivilDate &)> onShowWeek;
    // The inline agenda under the selected week: its widget for the date, laid
    // out at the full height and shown `height` x `progress` high.
    std::function<QWidget *(const CivilDate &date, double height, double progress, QWidget *parent)> agendaBlock;
};

// The month blocks and week rows of both month viewports, and the cache of
// the month projections they are made from (the ten most recently used).
class MonthBlockBuilder {
public:
    static constexpr int cacheSize = 10;
    using ProjectionBuilder = std::function<MonthCalendarProjection(const MonthBlockInputs &, const CivilDate &month)>;

    struct BlockOptions {
        double agendaHeight = 0;
        double agendaProgress = 1;
        bool inlineAgenda = false;
        bool sectionHeader = false;
        // The page's displayed date; none: the controller's selected date.
        std::optional<CivilDate> selectedDate;
    };

    // `context` is the view the rows are shown in (input mode, scopes).
    MonthBlockBuilder(MonthCalendarController &controller, QWidget *context);

    // New inputs empty the cache when anything a projection is made of changed;
    // the masters are read again when they are another list, source or zone.
    // Rows built before take the gestures the new inputs allow.
    void setInputs(MonthBlockInputs inputs);
    const MonthBlockInputs &inputs() const { return inputs_; }
    void setActions(MonthBlockActions actions) { actions_ = std::move(actions); }
    void setTapController(CalendarDateTapController *controller) { tapController_ = controller; }
    // An event is dragged over the view (or no longer): the rows built offer
    // no overflow popover and no week swipe meanwhile.
    void setEventDragged(bool dragged);
    // Tests count the builds through it.
    void setProjectionBuilder(ProjectionBuilder builder) { projectionBuilder_ = std::move(builder); }
    void clearProjections();
    // Cached months, least recently used first ("2025:3").
    QStringList cachedMonths() const;
    bool hasProjection(const CivilDate &month) const;

    // The leading partial week shows in the previous month's block.
    bool leading() const;
    bool vertical() const;

    // Cached, or made and cached.
    MonthCalendarProjection projection(const CivilDate &month);
    // Made afresh from the inputs, uncached (what a projection builder may call).
    MonthCalendarProjection project(const CivilDate &month);
    // The months not cached yet made and cached together, as `projection` makes
    // each (one by one through a projection builder).
    void prepare(const QList<CivilDate> &months);
    std::vector<MonthWeekLayout> weeks(const CivilDate &month);
    // One month block ("month-page-Y-M"), `availableHeight` shared by its rows
    // unless the section header asks for natural rows.
    QWidget *month(const CivilDate &month, double availableHeight, const BlockOptions &options, QWidget *parent = nullptr);
    // A block `month` made, brought to the current selection and agenda with
    // `options`: the rows that lose or gain the selection get it, the agenda
    // moves. False when the block no longer fits (other projections, another
    // kind of block): then it is built again.
    bool refresh(QWidget *block, const BlockOptions &options);
    // One week row of exactly `rowHeight`, in its swipe region.
    MonthWeekSwipeRegion *week(const CivilDate &month, MonthWeekLayout layout,
                               std::optional<CivilDate> selectedDate, double rowHeight, QWidget *parent = nullptr);

private:
    struct Entry {
        QString key;
        MonthCalendarProjection projection;
    };
    const MonthCalendarProjection::Source &source();
    MonthCalendarProjection::Options projectionOptions() const;
    void placeAgenda(QWidget *block);
    bool interactive() const;
    // The rows built take the gestures `interactive()` allows now.
    void syncLiveRows();

    // The rows built, with their callbacks and the overflow's events, for a
    // drag that starts or ends while they stand.
    struct LiveRow {
        QPointer<MonthWeekSwipeRegion> region;
        QPointer<MonthWeekRowView> row;
        MonthWeekRowCallbacks callbacks;
        MonthOverflowHover::EventsOnDate eventsOn;
    };
    std::vector<LiveRow> live_;

    MonthCalendarController &controller_;
    QPointer<QWidget> context_;
    MonthBlockInputs inputs_;
    MonthBlockActions actions_;
    CalendarDateTapController *tapController_ = nullptr;
    ProjectionBuilder projectionBuilder_;
    std::vector<Entry> cache_;
    std::shared_ptr<const MonthCalendarProjection::Source> source_;
    // Bumped whenever cached projections are dropped: blocks of an older one are stale.
    int generation_ = 0;
};
