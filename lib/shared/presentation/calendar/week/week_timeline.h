#pragma once

#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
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
class TimelineDropTimeLabel;
class TimelineRangePreview;
class TimelineScrollArrow;
class TimelineSelectionBlock;
class WeekTimelineAllDay;
class WeekTimelineHeaders;
namespace ui {
class DragData;
class DragRecognizer;
class GestureDetector;
} // namespace ui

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
//
// Editing: taps on the dates and on empty time (a tap selects a half hour,
// the desktop's double click creates there), drag-to-create and edge
// resizing through the pointer editor, and events dragged over it: the held
// card snapped to quarter hours, the date and time it would land on, arrows
// that scroll while the pointer rests on them, and the drop reported to the
// screen. It changes nothing itself: everything leaves through the callbacks.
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

        // ---- editing
        std::function<void(const CivilDate &)> onDateTap;
        std::function<void(const CivilDate &)> onShowDay;
        // None while painting.
        std::function<void(const CivilDate &)> onAddDate;
        std::function<void(const CivilDate &, int minute)> onCreateAt;
        std::function<void(const CivilDate &, int startMinute, int endMinute)> onCreateRange;
        std::function<void(const CalendarEvent &, const CivilDate &, TimelineEdge, int minute)> onResize;
        // A dropped event: its date and, for a timed event on the grid, the minute.
        std::function<void(const CalendarEvent &, const CivilDate &, std::optional<int> minute)> onDrop;
        bool painting = false;
        std::function<void(const CivilDate &, QPointF)> onBeginMenu;
        std::function<void(QPointF)> onMenuUpdate;
        std::function<void()> onMenuEnd;
        std::function<void()> onMenuCancel;
        // The screen's running drag: its event, pointer and where the card is
        // held from its top left. Each may be empty.
        ui::ValueNotifier<std::optional<CalendarEvent>> *draggedEvent = nullptr;
        ui::ValueNotifier<std::optional<QPointF>> *dragPointer = nullptr;
        ui::ValueNotifier<std::optional<QPointF>> *dragGrabOffset = nullptr;
        // The vertical shift that shows the held card on the quarter hours.
        std::function<void(QPointF)> onDragFeedbackOffset;
        // An occurrence whose dropped card the screen holds where it was let
        // go: its own block on that date is drawn faint and takes no pointer.
        struct Pinned {
            QString eventId;
            std::optional<QString> occurrenceKey;
            CivilDate date;
            bool operator==(const Pinned &) const = default;
        };
        std::optional<Pinned> pinned;
    };

    // The selected empty half hour (both parts set, or neither).
    struct Slot {
        int day = 0;
        int minute = 0;
        bool operator==(const Slot &) const = default;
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
    // (drag-to-create), made on first use; every notice places the blocks
    // and the range preview again.
    TimelinePointerEditor *editor();

    // ---- editing (tests, benchmarks)
    // Builds: whole ones, and the hover's (a dragged event reached another
    // day or quarter hour).
    int builds() const { return builds_; }
    int hoverBuilds() const { return hoverBuilds_; }
    const std::optional<Slot> &selection() const { return selection_; }
    std::optional<int> hoverDay() const { return hoverDay_; }
    std::optional<int> hoverMinute() const { return hoverMinute_; }
    bool dragTracked() const;
    bool dragScrolling() const { return autoScroll_.isActive(); }
    // Where the held card is grabbed, from its top left.
    QPointF dragAnchor() const;
    // The grid column of a day, the date regions of the header and all-day cells.
    QWidget *gridColumn(int day) const;
    CalendarDateGestureRegion *columnRegion(int day) const;
    CalendarDateGestureRegion *headerRegion(int day) const;
    CalendarDateGestureRegion *allDayRegion(int day) const;
    TimelineSelectionBlock *selectionBlock() const { return selectionBlock_; }
    TimelineRangePreview *rangePreview() const { return rangePreview_; }
    TimelineDropTimeLabel *dropTimeLabel() const { return dropLabel_; }
    TimelineScrollArrow *scrollArrow(int direction) const { return direction < 0 ? upArrow_ : downArrow_; }
    // `_minuteForTap` of a grid-local position on a day.
    int minuteForTap(int day, QPointF position) const;
    // `_dayAt` of a grid-local x.
    int dayAt(double x) const;
    // `_minuteAt`: the quarter hour under the held card's top at a global
    // position; none when the grid is not laid out, or (not previewing) above midnight.
    std::optional<int> minuteAt(QPointF globalPosition, bool preview) const;
    // The feedback shift for a pointer (`_updateDragFeedback`), reported to the screen.
    void updateDragFeedback(QPointF globalPointer);
    // A dragged event over the grid, and its release there (the grid's drop target).
    void moveDrag(const CalendarEvent &event, QPointF globalPosition);
    void acceptGridDrop(const CalendarEvent &event, QPointF globalPosition);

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
        // The frame is the block's resizable wrapper.
        bool resizable = false;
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
    // ---- editing (week_timeline_editing.cpp)
    void buildEditing();
    void placeEditing();
    void placeColumns();
    void configureColumns();
    void configureDateRegions();
    enum class Area { header, allDay, grid };
    CalendarDateGestureRegion::Config dateRegion(int day, Area area) const;
    void attachDateDrop(QWidget *cell, int day, Area area);
    void acceptDropData(const ui::DragData &data, QPointF globalPosition);
    TimelineResizableEvent::Config resizeConfig(const Block &block);
    QWidget *buildLiveFrame(const Block &block, bool resizable);
    void gridTap(int day);
    void createAtMinute(int day, int minute);
    void select(std::optional<Slot> slot);
    void placeSelection();
    void placeRangePreview();
    void editorChanged();
    bool canCreateRange() const { return pointer_ && !config_.painting; }
    void endCreate();
    bool resizableBlock(const Block &block) const;
    bool pinnedBlock(const Block &block) const;
    void listenDrag();
    void dragChanged();
    void pointerChanged();
    void captureDragAnchor(const CalendarEvent &event);
    void setHover(std::optional<int> day, std::optional<int> minute);
    void placeDropLabel();
    void placeArrows();
    void beginAutoScroll();
    void autoScrollTick();
    void finishDrag(bool keepFeedbackShift = false);
    void forgetDrag();
    std::optional<CalendarEvent> draggedInForce() const;
    std::optional<QPointF> pointerInForce() const;
    QPointF positionFromDetails(QPointF position) const;
    bool gridLaidOut() const;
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

    // Editing.
    bool pointer_ = false;
    bool use24Hour_ = true;
    int builds_ = 0;
    int hoverBuilds_ = 0;
    std::optional<Slot> selection_;
    QList<QWidget *> columns_;
    QList<CalendarDateGestureRegion *> columnRegions_;
    QList<ui::DragRecognizer *> columnDrags_;
    QList<QPointF> pressed_;
    QList<QPointer<CalendarDateGestureRegion>> headerRegions_;
    QList<QPointer<CalendarDateGestureRegion>> allDayRegions_;
    TimelineSelectionBlock *selectionBlock_ = nullptr;
    ui::GestureDetector *selectionGestures_ = nullptr;
    TimelineRangePreview *rangePreview_ = nullptr;
    TimelineDropTimeLabel *dropLabel_ = nullptr;
    TimelineScrollArrow *upArrow_ = nullptr;
    TimelineScrollArrow *downArrow_ = nullptr;
    // The drag as this timeline tracks it.
    std::optional<CalendarEvent> localDragged_;
    std::optional<QPointF> localPointer_;
    QPointF localGrab_;
    std::optional<int> hoverDay_;
    std::optional<int> hoverMinute_;
    ClockTimer autoScroll_;
    ui::ValueNotifier<std::optional<CalendarEvent>> *listenedDragged_ = nullptr;
    ui::ValueNotifier<std::optional<QPointF>> *listenedPointer_ = nullptr;
    ui::ValueNotifier<std::optional<QPointF>> *listenedGrab_ = nullptr;
    Subscription draggedListener_;
    Subscription pointerListener_;
    Subscription grabListener_;

    std::unique_ptr<TimelinePointerEditor> editor_;
    Subscription editorListener_;
    Subscription decorationsListener_;
    Subscription tickerListener_;
    Subscription lifecycleListener_;
    ClockTimer clockTimer_;
    bool shown_ = false;
};
