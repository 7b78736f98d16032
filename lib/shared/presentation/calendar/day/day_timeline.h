#pragma once

#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/dates/timeline_pointer_editing.h"
#include "shared/presentation/calendar/day/day_timeline_drop.h"
#include "shared/presentation/calendar/day/day_timeline_zoom.h"
#include "shared/services/layout/day_timeline_layout.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CalendarDateGestureRegion;
class CalendarEditorAnchor;
class DayTimeline;
class QScrollArea;
class TimelineSelectionBlock;

namespace day_timeline_detail {
class Content;
class Overlay;
} // namespace day_timeline_detail

// The day screen's registry of the timelines it shows, by civil date, so that
// a drop on the day's body can be given the minute under it.
class DayTimelineDropController {
public:
    DayTimelineDropController() = default;
    DayTimelineDropController(const DayTimelineDropController &) = delete;
    DayTimelineDropController &operator=(const DayTimelineDropController &) = delete;

    // The quarter hour under a global position on the timeline of that date;
    // none without one, once it is gone or while its content is not laid out.
    std::optional<int> minuteAt(const CivilDate &date, QPointF globalPosition) const;

private:
    friend class DayTimeline;
    // A later timeline of a date replaces an earlier one.
    void attach(const CivilDate &date, DayTimeline *timeline);
    // Only while the entry still names this timeline.
    void detach(const CivilDate &date, DayTimeline *timeline);

    std::map<QString, QPointer<DayTimeline>> timelines_;
};

// The hour timeline of one day: the day's all-day events in a strip, then a
// vertically scrolling 24-hour grid with hour labels in a gutter, off-hours
// shading, the timed events packed into columns, the current-time line on
// today and the selected empty hour. Taps, clicks and drags over empty time
// select and create; edges of events resize them (pointer input); two
// fingers zoom the hour height (DayTimelineZoom); dragged cards land on it
// (DayTimelineDrop). It changes nothing
// itself: every change leaves through a callback of its configuration.
class DayTimeline : public ui::View {
    Q_OBJECT

public:
    struct Config {
        CivilDate date;
        std::vector<CalendarEvent> events;
        // The card of an event (always compact); the timeline sizes and clips it.
        std::function<QWidget *(const CalendarEvent &, bool compact, QWidget *parent)> eventBuilder;
        std::function<void(int minute)> onCreateAt;
        std::function<void(const CalendarEvent &, int minute)> onDrop;
        // Where inside the dragged card the pointer holds it (desktop hosts).
        std::function<QPointF()> dragGrabOffset;
        std::function<void(int startMinute, int endMinute)> onCreateRange;
        std::function<void(const CalendarEvent &, TimelineEdge, int minute)> onResize;
        DayTimelineDropController *dropController = nullptr;
        // The minute shown at the top when the day is first positioned.
        std::optional<double> initialMinute;
        // The minute at the viewport's top after every scroll.
        std::function<void(double minute)> onVisibleMinuteChanged;
        // Set while the screen paints dates: taps paint the day.
        std::function<void()> onPaintDate;
        std::function<void()> onEmptyDoubleTap;
        std::function<void(QPointF)> onDateMenu;
        std::function<void(QPointF)> onDirectionalMove;
        std::function<void()> onDateMenuEnd;
        std::function<void()> onDateMenuCancel;
    };

    static constexpr double defaultHourHeight = DayTimelineZoom::defaultHourHeight;
    static constexpr double minimumHourHeight = DayTimelineZoom::minimumHourHeight;
    static constexpr double maximumHourHeight = DayTimelineZoom::maximumHourHeight;
    static constexpr double allDayRowHeight = 24;
    static constexpr qint64 clockIntervalMs = 60000;
    static constexpr qint64 dragScrollIntervalMs = DayTimelineDrop::scrollIntervalMs;

    explicit DayTimeline(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~DayTimeline() override;

    // New inputs: another date or drop controller registers again; another
    // date is positioned again and loses its selection.
    void setConfig(Config config);
    const Config &config() const { return config_; }

    double hourHeight() const { return zoom_->hourHeight(); }
    double minuteHeight() const { return hourHeight() / 60; }
    double gutterWidth() const { return gutterWidth_; }
    std::optional<int> selectionMinute() const { return selection_; }
    const DayTimelineLayout &layout() const { return layout_; }
    TimelinePointerEditor *editor() const { return editor_.get(); }
    QScrollArea *scrollView() const { return scroll_; }
    QWidget *content() const;
    QWidget *viewport() const { return viewport_; }
    QWidget *allDayStrip() const { return strip_; }
    bool clockRunning() const { return clockTimer_.isActive(); }
    // Whether the content shows the timeline again after the last rebuild (tests).
    int contentBuilds() const { return contentBuilds_; }

    // The quarter hour under a global position: 0 while the content is not laid out.
    int minuteAt(QPointF globalPosition) const;
    bool contentLaidOut() const;

    // The drop target's feedback (the drag form calls these).
    // A timed event may land here; all-day ones are refused.
    static bool willAcceptDrop(const CalendarEvent &event) { return DayTimelineDrop::willAccept(event); }
    void moveDrag(QPointF cardTop, const CalendarEvent &event, std::optional<QPointF> pointer)
    {
        drop_->move(cardTop, event, pointer);
    }
    void finishDrag() { drop_->finish(); }
    void acceptDrag(QPointF cardTop, const CalendarEvent &event) { drop_->accept(cardTop, event); }
    std::optional<int> dragMinute() const { return drop_->minute(); }
    double dragPreviewHeight() const { return drop_->previewHeight(); }
    bool dragScrolling() const { return drop_->scrolling(); }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class day_timeline_detail::Content;
    friend class day_timeline_detail::Overlay;
    friend class DayTimelineDrop;

    struct Block {
        // The placed box with the block's key: the resizable block itself, or a box around the card.
        QPointer<QWidget> frame;
        QPointer<TimelineResizableEvent> resizable;
        const void *record = nullptr;
        bool resizableShape = false;
        int index = 0;
    };

    bool isDesktop() const { return desktop_; }
    void buildStrip();
    void buildBlocks();
    void placeBlocks();
    void placeBlock(Block &block, const DayTimelineEventLayout &entry, int index);
    void placeSelection();
    void placeRangePreview();
    void placeNowLine();
    void layoutChildren();
    void updateGutter();
    void positionInitially();
    void reportVisibleMinute();
    void syncClock();
    void clockTick();
    void editorChanged();
    void scrolled();

    void select(int minute);
    void clearSelection();
    void createAtMinute(int minute);
    int minuteForTap(QPointF local) const;
    bool rightOfGutter(QPointF local) const { return local.x() >= gutterWidth_; }
    bool canCreateRange() const { return pointer_ && !config_.onPaintDate; }
    void startCreate(QPointF global, QPointF local);
    void endCreate();
    void buildGestures();

    std::optional<double> editorMinuteAt(QPointF global) const;
    QString eventKey(const CalendarEvent &event) const;
    QColor eventColor(const CalendarEvent &event) const;

    Config config_;
    Clock *clock_;
    DayTimelineLayout layout_;

    QWidget *strip_ = nullptr;
    QWidget *viewport_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    day_timeline_detail::Content *content_ = nullptr;
    day_timeline_detail::Overlay *overlay_ = nullptr;
    QWidget *gridLayer_ = nullptr;
    CalendarDateGestureRegion *gridRegion_ = nullptr;
    TimelineSelectionBlock *selectionBlock_ = nullptr;
    TimelineRangePreview *rangePreview_ = nullptr;
    QWidget *nowLine_ = nullptr;
    CalendarEditorAnchor *columnAnchor_ = nullptr;
    std::vector<QWidget *> stripRows_;
    QHash<QString, Block> blocks_;
    std::unique_ptr<TimelinePointerEditor> editor_;
    Subscription editorListener_;
    std::unique_ptr<DayTimelineDrop> drop_;
    std::unique_ptr<DayTimelineZoom> zoom_;
    Subscription zoomListener_;
    Subscription tickerListener_;
    Subscription lifecycleListener_;

    // What the last rebuild read.
    bool desktop_ = false;
    bool pointer_ = false;
    bool gesturesDesktop_ = false;
    bool gesturesPointer_ = false;
    bool gesturesBuilt_ = false;
    bool gesturesPainting_ = false;
    bool canEditAny_ = false;
    QString zone_;
    int workStart_ = 0;
    int workEnd_ = 1440;
    bool today_ = false;
    int nowMinute_ = 0;
    QHash<QString, QColor> calendarColors_;
    QColor primary_;

    double gutterWidth_ = 44;
    std::optional<int> selection_;
    std::optional<QString> positionedKey_;
    QPointF pressedLocal_;
    int contentBuilds_ = 0;

    ClockTimer clockTimer_;
    bool clockWanted_ = false;
};
