#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/clock.h"

#include <QPointF>
#include <optional>

class DayTimeline;
class TimelineDropTimeLabel;

// The day timeline as the target of dragged event cards: the minute under the
// card's top, the preview's height, the time bubble, and the scroll while the
// pointer rests in an edge zone. It asks the timeline for its geometry and
// reports the drop through the timeline's `onDrop`.
class DayTimelineDrop {
public:
    static constexpr qint64 scrollIntervalMs = 16;

    // Puts the time bubble and the drop target on the timeline's content.
    DayTimelineDrop(DayTimeline &timeline, Clock &clock);
    DayTimelineDrop(const DayTimelineDrop &) = delete;
    DayTimelineDrop &operator=(const DayTimelineDrop &) = delete;

    // A timed event may land here; all-day ones are refused.
    static bool willAccept(const CalendarEvent &event) { return !event.allDay(); }
    // A timed event's card moved: its top-left corner and, on desktop hosts, the pointer.
    void move(QPointF cardTop, const CalendarEvent &event, std::optional<QPointF> pointer);
    // The card left the timeline.
    void finish();
    // The card was released: the minute under its top, reported through onDrop.
    void accept(QPointF cardTop, const CalendarEvent &event);
    // Stops the scroll for good (the timeline goes).
    void stop() { scrollTimer_.stop(); }

    std::optional<int> minute() const { return minute_; }
    // Where the drag stands, in the window's coordinates.
    const std::optional<QPointF> &pointer() const { return pointer_; }
    double previewHeight() const { return previewHeight_; }
    bool scrolling() const { return scrollTimer_.isActive(); }
    // The bubble over the minute, or hidden without one.
    void placeBubble();
    void raiseBubble();

private:
    QPointF cardTopAt(QPointF pointer);
    void scrollTick();

    DayTimeline &timeline_;
    TimelineDropTimeLabel *bubble_;
    std::optional<QPointF> pointer_;
    std::optional<int> minute_;
    double previewHeight_ = 0;
    ClockTimer scrollTimer_;
    // Where the drag form holds the card, kept for the drop.
    QPointF feedbackOffset_;
};
