#pragma once

#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/dates/timeline_pointer_editing.h"
#include "shared/presentation/calendar/week/week_timeline_layout.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/layout/day_timeline_layout.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MonthCalendarDecorationStore;
class QScrollArea;
class WeekTimelineAllDay;
class WeekTimelineHeaders;

namespace week_timeline_detail {
class Grid;
} // namespace week_timeline_detail

// The seven-day hour timeline of one week page: the header row, the all-day
// row (only when a day has all-day events) and the scrolling 24 hours, each
// day a column of its timed events packed side by side, hour labels in the
// gutter and a red line at the current time. Two fingers zoom the hour
// height, kept where they are and stored once at the end.
//
// The grid paints its blocks from the cards' models: a week holds a few
// hundred of them. Only where the pointer reaches a block (hovering, a press,
// a finger) does it stand a real card there, built by the week screen's
// builder, which takes the press; the latest few stay.
class WeekTimeline : public ui::View {
    Q_OBJECT

public:
    using EventBuilder = std::function<QWidget *(const CalendarEvent &, const CivilDate &, DayEventPresentation,
                                                 double height, bool pinnedPreview, QWidget *parent)>;

    struct Config {
        // The week's seven days, first weekday first.
        QList<CivilDate> dates;
        CivilDate selectedDate;
        // The week's events; the timeline sorts them onto the days.
        std::shared_ptr<const std::vector<CalendarEvent>> events;
        EventBuilder eventBuilder;
        // The stored hour height.
        double hourHeight = week_timeline::kDefaultHourHeight;
        // A pinch ended on another height: store it.
        std::function<void(double)> onHourHeightChanged;
        MonthCalendarDecorationStore *decorations = nullptr;
        MonthWeatherByDate weather;
        std::function<void(const CivilDate &)> onShowWeather;
        // Raised whenever a navigation asks to centre the current time.
        int recenterCount = 0;
        // The minute of the day at the top after every scroll.
        std::function<void(double)> onTopMinuteChanged;
        // Shown at the top when the week is first positioned.
        std::optional<double> rememberedTopMinute;
    };

    // One timed event as the grid places it.
    struct Block {
        QString key;
        QString resizeKey;
        int day = 0;
        int index = 0;
        DayTimelineEventLayout entry;
        QRectF rect;
    };

    static constexpr qint64 clockIntervalMs = 60000;
    // The live cards kept where the pointer reached blocks.
    static constexpr int liveBlockLimit = 8;

    explicit WeekTimeline(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~WeekTimeline() override;

    // New inputs: a new hour height keeps the top minute; another week or
    // recenter count positions the view again.
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // ---- state (tests, benchmarks, the editing that builds on it)
    double hourHeight() const { return hourHeight_; }
    double minuteHeight() const { return hourHeight_ / 60; }
    double gutterWidth() const { return gutter_; }
    const QList<double> &columnEdges() const { return edges_; }
    int allDayRowCount() const { return allDayRows_; }
    bool desktop() const { return desktop_; }
    bool pinching() const { return pinching_; }
    bool clockRunning() const { return clockTimer_.isActive(); }
    const std::vector<DayTimelineLayout> &layouts() const { return layouts_; }
    const std::vector<MonthDayInfo> &dayInfos() const { return infos_; }
    const std::vector<Block> &blocks() const { return blocks_; }
    const Block *block(const QString &key) const;
    const week_timeline::GridPainter &gridPainter() const;
    QScrollArea *scrollView() const { return scroll_; }
    QWidget *scrollBox() const { return scrollBox_; }
    QWidget *grid() const;
    WeekTimelineHeaders *headers() const { return headers_; }
    WeekTimelineAllDay *allDayArea() const { return allDay_; }
    QWidget *nowLine() const { return nowLine_; }
    double offset() const;
    // The week holds today (as of the last build).
    bool containsToday() const { return todayIndex_ >= 0; }

    // The real card of a block where the pointer reached it; none elsewhere.
    QWidget *liveBlock(const QString &key) const;
    int liveBlockCount() const { return int(live_.size()); }
    // What the pointer reaching a point of the grid does: the block there gets its card.
    void reachGrid(QPointF gridPosition);

    // The pointer editor of the blocks (resizing) and of empty time
    // (drag-to-create), made on first use; every notice rebuilds the timeline.
    TimelinePointerEditor *editor();

    // ---- the pinch (the scale recogniser calls these)
    void startScale(QPointF focalPoint);
    void updateScale(double scale, QPointF focalPoint, int pointers);
    void finishScale();

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class week_timeline_detail::Grid;
    struct Live {
        QPointer<QWidget> frame;
        QPointer<QWidget> card;
        const void *record = nullptr;
        quint64 used = 0;
    };

    void readDays();
    void updateHeaders();
    void updateAllDay();
    void layoutBlocks();
    void layoutChildren();
    void placeLive();
    void placeNowLine();
    void makeLive(const Block &block);
    void dropLive(const QString &key);
    void trimLive();
    void positionInitially();
    void scrollToMinute(std::optional<double> minute);
    void jumpTo(double offset);
    void reportScroll();
    void applyHourHeight(double height);
    void syncClock();
    void armClock();
    void tickersChanged();
    double viewportHeight() const;
    double maxOffset() const;
    bool attached() const;

    Config config_;
    Clock *clock_;
    DayEventCardEnvironment cards_;

    // What the last build read.
    bool desktop_ = false;
    QString zone_;
    QString locale_;
    double gutter_ = week_timeline::kDesktopGutter;
    QList<double> edges_;
    std::vector<DayTimelineLayout> layouts_;
    std::vector<MonthDayInfo> infos_;
    std::vector<std::optional<QString>> holidays_;
    int allDayRows_ = 0;
    int todayIndex_ = -1;
    int nowMinute_ = 0;
    std::vector<Block> blocks_;
    QHash<QString, int> blockIndex_;
    QHash<QString, Live> live_;
    quint64 liveSerial_ = 0;

    double hourHeight_ = week_timeline::kDefaultHourHeight;
    std::optional<QString> positionKey_;
    // The pinch.
    double baseHeight_ = week_timeline::kDefaultHourHeight;
    double focalMinute_ = 0;
    double focalY_ = 0;
    double lastTarget_ = 0;
    bool pinching_ = false;

    QWidget *column_ = nullptr;
    WeekTimelineHeaders *headers_ = nullptr;
    WeekTimelineAllDay *allDay_ = nullptr;
    QWidget *scrollBox_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    week_timeline_detail::Grid *grid_ = nullptr;
    QWidget *nowLine_ = nullptr;
    std::unique_ptr<TimelinePointerEditor> editor_;
    Subscription editorListener_;
    Subscription decorationsListener_;
    Subscription tickerListener_;
    Subscription lifecycleListener_;
    ClockTimer clockTimer_;
    bool shown_ = false;
};
