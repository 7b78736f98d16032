#pragma once

#include "shared/app/pointer_router.h"
#include "shared/app/scope.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QPointF>
#include <QPointer>
#include <QSize>
#include <functional>
#include <optional>

namespace ui {
class DragSource;
}

// The drag of an event out of the overflow popover onto a day of the month
// grid. The popover's rows only see a mouse drag begin and hand it to this
// host, attached to the month view: it runs the drag itself, with a hidden
// drag source of its own that carries the event, so the drag goes on when the
// popover closes under it and the week rows and day cells take its drop like
// any dragged event. Press, the first frame, the drag and its end each check
// a generation, so a continuation of a drag that was finished or replaced
// meanwhile does nothing. Escape cancels (its release is consumed too);
// removing the host cancels without reporting the end. A press from another
// view than the host's (a macOS popover in a native window of its own) runs
// as the popover host's native pointer drag: the host reports its positions
// and its end, and the hidden source's drag follows them.
class MonthOverflowDragHost : public ui::ScopeBase {
    Q_OBJECT

public:
    struct Config {
        std::function<bool(const CalendarEvent &)> mayDrag;
        // The drag of the event from that date began.
        std::function<void(const CalendarEvent &, const CivilDate &)> onStarted;
        // The pointer moved (view coordinates).
        std::function<void(QPointF)> onMoved;
        std::function<void()> onEnded;
    };
    // The image under the pointer: the row at its size, made when the drag starts.
    using Feedback = std::function<QWidget *()>;

    MonthOverflowDragHost(QWidget *host, Config config);
    ~MonthOverflowDragHost() override;

    void setConfig(Config config) { config_ = std::move(config); }
    bool mayDrag(const CalendarEvent &event) const;

    // Begins a drag: `press` is the primary mouse press the row recorded,
    // `start` the position the drag began at and `grabPoint` the press in the
    // row's own coordinates (the feedback keeps it under the pointer).
    void start(const CivilDate &origin, const CalendarEvent &event, Feedback feedback, QPointF grabPoint,
               const ui::PointerEvent &press, QPointF start);
    // Ends the running attempt: cancelled, nothing is dropped.
    void finish(bool cancel);

    // A drag is under way (waiting for its first frame, or running).
    bool isActive() const { return activePointer_.has_value(); }
    // The hidden source's drag runs.
    bool isDragging() const;
    // The drag runs as the popover host's native pointer drag.
    bool isNative() const { return native_; }
    const std::optional<CalendarEvent> &draggedEvent() const { return dragged_; }
    const std::optional<CivilDate> &dragOrigin() const { return origin_; }
    int generation() const { return generation_; }
    QWidget *hiddenSource() const { return hidden_; }

    static MonthOverflowDragHost *maybeOf(const QWidget *from);

private:
    void trackPointer(const ui::PointerEvent &event);
    void update(QPointF position);
    // Shows the hidden source and starts its drag after that frame.
    void showHiddenSource(int generation);
    static Task<> beginNativeDrag(QPointer<MonthOverflowDragHost> self, int generation, std::optional<int> viewId);
    bool key(const ui::EarlyKeyEvent &event);
    void makeHiddenSource();
    void dropHiddenSource();
    void sessionEnded();

    Config config_;
    std::optional<CalendarEvent> dragged_;
    std::optional<CivilDate> origin_;
    Feedback feedback_;
    QPointF grabPoint_;
    QPointer<QWidget> hidden_;
    QPointer<ui::DragSource> source_;
    std::optional<QPointF> lastPosition_;
    QPointF pressPosition_;
    std::optional<int> activePointer_;
    ui::ViewId view_ = nullptr;
    int generation_ = 0;
    bool removed_ = false;
    bool native_ = false;
    bool swallowEscape_ = false;
    Subscription pointerRoute_;
    Subscription keyHandler_;
};

// Around one compact row of the overflow popover: a primary mouse press on it
// is recorded with the row's size and the grab point, and a drag of that
// press hands the event to the nearest host. Without a host, or for an event
// the host may not drag, the row stays a plain row.
class MonthOverflowDragSource : public QObject {
    Q_OBJECT

public:
    static constexpr double feedbackOpacity = 0.82;

    MonthOverflowDragSource(QWidget *row, CalendarEvent event, CivilDate date);

    QWidget *row() const { return row_; }
    bool recorded() const { return press_.has_value(); }

private:
    QWidget *row_;
    CalendarEvent event_;
    CivilDate date_;
    std::optional<ui::PointerEvent> press_;
    QSize size_;
    QPointF grabPoint_;
};
