#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <tuple>

class QAbstractScrollArea;

namespace ui {
class DragRecognizer;
}

// The edge of a timed event that a resize moves.
enum class TimelineEdge { start, end };
// "TimelineEdge.start", "TimelineEdge.end".
QString toString(TimelineEdge edge);

// Minutes of the day, 0..1440. Equal when both ends are.
struct TimelineMinuteRange {
    int start = 0;
    int end = 0;
    bool operator==(const TimelineMinuteRange &) const = default;
};

// The event block a resize drags, as its host laid it out.
struct TimelineResizeTarget {
    // The host's key of the block (what resizedRange compares).
    QString eventKey;
    CalendarEvent event;
    // The block's day among the host's days (0 on a single-day timeline).
    int dayIndex = 0;
    TimelineEdge edge = TimelineEdge::end;
    double startMinute = 0;
    double endMinute = 0;

    // The block's range with the moved edge at the pointer's quarter hour. The
    // moved edge keeps at least one quarter-hour boundary away from the other:
    // an end never comes before the first boundary after the start, a start
    // never after the last boundary before the end.
    TimelineMinuteRange resizedTo(double pointerMinute) const;
    TimelineResizeTarget withEdge(TimelineEdge other) const;
};

// Quarter-hour arithmetic and the time-range text shared by the timelines.
class TimelinePointerEditing {
public:
    TimelinePointerEditing() = delete;

    // The nearest quarter hour (halves away from zero), 0..1440.
    static int snap(double minute);
    // A drag-create's range between its anchor and the pointer: at least one
    // quarter hour, never past the day's end; above the anchor it runs from
    // the pointer's quarter hour to the anchor's.
    static TimelineMinuteRange range(double anchorMinute, double pointerMinute);
    // "09:00 – 10:30" in the settings' hour cycle and the language's locale
    // of the app scope above `context` (the defaults without one). 1440 reads
    // as midnight.
    static QString label(QWidget *context, int startMinute, int endMinute);
    static QString label(int startMinute, int endMinute, bool use24Hour, const QString &locale);
};

// Drag-create over empty time and edge resizing of timed events, for a
// timeline that scrolls vertically. It never writes events: a finished
// gesture hands its result back to the host. Observable: listeners hear of a
// gesture that starts or ends and of a range that changes by value, so
// pointer moves within one quarter hour cost no rebuild.
//
// While a gesture runs, one 16 ms timer on the clock scrolls the host's
// scroll view when the pointer is within 40 px of the scroll box's top or
// bottom edge (faster the farther it is past the edge) and applies the
// pointer again, so the range follows the content.
class TimelinePointerEditor : public Observable {
public:
    // The pointer's unsnapped minute for a global position (the kit's view
    // coordinates); none while the host's content is not laid out.
    using MinuteAt = std::function<std::optional<double>(QPointF globalPosition)>;

    struct CreateResult {
        int dayIndex = 0;
        int startMinute = 0;
        int endMinute = 0;
        bool operator==(const CreateResult &) const = default;
    };
    struct ResizeResult {
        TimelineResizeTarget target;
        // The moved edge's new minute; the other edge is not reported.
        int minute = 0;
    };

    static constexpr qint64 autoScrollIntervalMs = 16;
    static constexpr double autoScrollZone = 40;

    // `scrollView` is the host's vertical scroll view and `scrollBox` the box
    // whose edges start the auto-scroll (usually the scroll view itself).
    TimelinePointerEditor(QAbstractScrollArea *scrollView, QWidget *scrollBox, MinuteAt minuteAt,
                          Clock &clock = Clock::instance());
    ~TimelinePointerEditor() override;
    TimelinePointerEditor(const TimelinePointerEditor &) = delete;
    TimelinePointerEditor &operator=(const TimelinePointerEditor &) = delete;

    // Begins a drag-create on a day column; nothing (no notice) when the
    // position has no minute.
    void startCreate(int dayIndex, QPointF globalPosition);
    // Applies the pointer to the gesture in progress (ignored without one);
    // the first move of a gesture starts the auto-scroll timer.
    void move(QPointF globalPosition);
    std::optional<CreateResult> finishCreate();
    void startResize(const TimelineResizeTarget &target, QPointF globalPosition);
    // None when no resize ran or its moved edge is back on its old minute.
    std::optional<ResizeResult> finishResize();
    // Ends any gesture without a result.
    void cancel();
    // The live range of the block being resized when it has that key.
    std::optional<TimelineMinuteRange> resizedRange(const QString &eventKey) const;

    // Stops the timer and tells nobody any more (the host is going).
    void dispose();

    std::optional<int> createDay() const { return createDay_; }
    std::optional<TimelineMinuteRange> createRange() const { return createRange_; }
    const std::optional<TimelineResizeTarget> &resizeTarget() const { return resizeTarget_; }
    std::optional<TimelineMinuteRange> resizeRange() const { return resizeRange_; }
    std::optional<double> anchorMinute() const { return anchorMinute_; }
    std::optional<QPointF> pointerPosition() const { return pointerPosition_; }
    bool isAutoScrolling() const { return autoScrolling_; }

private:
    void apply();
    void scrollAtEdge();
    void scheduleTick();
    void changed();

    QPointer<QAbstractScrollArea> scrollView_;
    QPointer<QWidget> scrollBox_;
    MinuteAt minuteAt_;
    Clock *clock_;
    ClockTimer autoScrollTimer_;
    bool autoScrolling_ = false;
    bool disposed_ = false;

    std::optional<int> createDay_;
    std::optional<TimelineMinuteRange> createRange_;
    std::optional<TimelineResizeTarget> resizeTarget_;
    std::optional<TimelineMinuteRange> resizeRange_;
    std::optional<double> anchorMinute_;
    std::optional<QPointF> pointerPosition_;
};

// A 6 px strip on a block's edge: the up-down resize cursor under a mouse,
// and vertical drags over its whole area reported in global positions.
class TimelineEdgeHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int thickness = 6;

    struct Callbacks {
        std::function<void(QPointF)> onStart;
        std::function<void(QPointF)> onUpdate;
        std::function<void()> onEnd;
        std::function<void()> onCancel;
    };
    TimelineEdgeHandle(TimelineEdge edge, Callbacks callbacks, QWidget *parent = nullptr);

    TimelineEdge edge() const { return edge_; }

private:
    TimelineEdge edge_;
    Callbacks callbacks_;
};

// The range being created: a tinted box with its time range.
class TimelineRangePreview : public QWidget {
    Q_OBJECT

public:
    TimelineRangePreview(int startMinute, int endMinute, QWidget *parent = nullptr);
    void setRange(int startMinute, int endMinute);
    int startMinute() const { return start_; }
    int endMinute() const { return end_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int start_;
    int end_;
};

// The range a block is being resized to: an outline and a badge with the time
// range in its bottom-left corner.
class TimelineResizePreview : public QWidget {
    Q_OBJECT

public:
    TimelineResizePreview(int startMinute, int endMinute, QWidget *parent = nullptr);
    void setRange(int startMinute, int endMinute);
    int startMinute() const { return start_; }
    int endMinute() const { return end_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int start_;
    int end_;
};

// A timed event block that can be resized by its edges: the card, the resize
// preview while the editor resizes this block, and the edge handles (the top
// one only on blocks at least 24 px high), made when the pointer first enters
// the block. A handle's drag runs a resize of the target with the handle's
// edge; a changed edge ends in `onResize`.
class TimelineResizableEvent : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumHeightForStartHandle = 24;

    struct Config {
        TimelineResizeTarget target;
        double height = 0;
        bool showStartHandle = false;
        bool showEndHandle = false;
        // The host starts the write; the block does not wait for it.
        std::function<void(const TimelineResizeTarget &, int minute)> onResize;
    };

    TimelineResizableEvent(TimelinePointerEditor *editor, Config config, QWidget *child, QWidget *parent = nullptr);

    void setConfig(Config config);
    const Config &config() const { return config_; }
    QWidget *child() const { return child_; }
    // None until the pointer has entered the block.
    TimelineEdgeHandle *startHandle() const { return startHandle_; }
    TimelineEdgeHandle *endHandle() const { return endHandle_; }
    // Shown while the editor resizes this block; none before its first resize.
    TimelineResizePreview *preview() const { return preview_; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensureHandles();
    void layoutLayers();
    void editorChanged();
    TimelineEdgeHandle::Callbacks handleCallbacks(TimelineEdge edge);

    TimelinePointerEditor *editor_;
    Config config_;
    QWidget *child_;
    TimelineResizePreview *preview_ = nullptr;
    TimelineEdgeHandle *startHandle_ = nullptr;
    TimelineEdgeHandle *endHandle_ = nullptr;
    Subscription editorListener_;
};
