/*
 * Turns the position of a dragged event card into a minute of the day, shows that minute in a
 * bubble and scrolls the grid while the pointer rests near an edge. The drop target's callbacks
 * first convert the pointer into the card's top-left corner, then feed move and accept; leaving
 * calls finish. A move stores pointer and minute and starts the scroll timer, whose ticks keep the
 * minute current until finish clears both.
 */
#include "shared/presentation/calendar/day/day_timeline_drop.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/dates/timeline_feedback.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

DayTimelineDrop::DayTimelineDrop(DayTimeline &timeline, Clock &clock) : timeline_(timeline), scrollTimer_(clock)
{
    QWidget *content = timeline.content();
    bubble_ = new TimelineDropTimeLabel(QStringLiteral("day-timeline-drop-time"), 4, content);

    // Event cards dragged over the 24 hours (the drag form's positions are the pointer's).
    ui::DropTarget::For<DayEventDrag> drops;
    drops.willAccept = [](const DayEventDrag &drag, QPointF) { return willAccept(drag.event); };
    drops.onMove = [this](const DayEventDrag &drag, QPointF position) {
        move(cardTopAt(position), drag.event, timeline_.desktop_ ? std::optional<QPointF>(position) : std::nullopt);
    };
    drops.onLeave = [this](const DayEventDrag &) { finish(); };
    drops.onAccept = [this](const DayEventDrag &drag, QPointF position) {
        const QPointF top = cardTopAt(position);
        accept(top, drag.event);
    };
    new ui::DropTarget(content, drops);
}

void DayTimelineDrop::move(QPointF cardTop, const CalendarEvent &event, std::optional<QPointF> pointer)
{
    if (!willAccept(event))
        return;
    DayTimeline &t = timeline_;
    // The layout is built afresh to find the dragged event's length and column count. Id and
    // occurrence key must both match, so another occurrence with the same id is not mistaken for
    // it.
    const DayTimelineLayout layout = DayTimelineLayout::build(t.config_.date, t.config_.events, t.zone_);
    const DayTimelineEventLayout *entry = nullptr;
    for (const DayTimelineEventLayout &e : layout.timed)
        if (e.event.id() == event.id() && e.event.occurrenceKey() == event.occurrenceKey()) {
            entry = &e;
            break;
        }
    const double mh = t.minuteHeight();
    // At 48 pixels an hour, a 60-minute entry gives 48 - 2 = 46. An event that is not on this day
    // has no entry and gets half an hour, 22.
    previewHeight_ = entry ? std::max(4.0, (entry->visualEndMinute - entry->startMinute) * mh - 2)
                           : t.hourHeight() / 2 - 2;
    const double contentWidth = t.contentLaidOut() ? t.content()->width() : t.gutterWidth_;
    const double cardWidth = std::max(0.0, (contentWidth - t.gutterWidth_) / (entry ? entry->columnCount : 1) - 2);
    // Without a real pointer the card's centre stands in for it; scrollTick takes the half height
    // off again.
    pointer_ = pointer.value_or(cardTop + QPointF(cardWidth / 2, previewHeight_ / 2));
    const int minute = t.minuteAt(cardTop);
    const bool changed = minute_ != minute;
    minute_ = minute;
    // minute_ is already updated here, so code reached through scrolled() reads the new value.
    if (changed) {
        t.clearSelection();
        t.scrolled();
    }
    placeBubble();
    // A running timer is left alone, because restarting it on each move could keep postponing the
    // tick.
    if (!scrollTimer_.isActive())
        scrollTimer_.start(scrollIntervalMs, [this] { scrollTick(); });
}

QPointF DayTimelineDrop::cardTopAt(QPointF pointer)
{
    // The card's top-left corner: where the pointer holds it, taken off the pointer.
    if (timeline_.config_.dragGrabOffset)
        return pointer - timeline_.config_.dragGrabOffset();
    // The session may be finishing as it hands over the drop.
    if (const ui::DragSession *session = ui::DragSession::current())
        feedbackOffset_ = session->feedbackOffset();
    // With no current session, the offset saved by an earlier call still applies, until finish
    // resets it.
    return pointer - feedbackOffset_;
}

void DayTimelineDrop::scrollTick()
{
    DayTimeline &t = timeline_;
    // Rearmed before the early returns, so a tick with nothing to scroll does not end the chain;
    // finish or stop does.
    scrollTimer_.start(scrollIntervalMs, [this] { scrollTick(); });
    if (!pointer_ || t.viewport_->size().isEmpty() || !t.scroll_)
        return;
    const QPointF local = t.viewport_->mapFrom(t.viewport_->window(), *pointer_);
    const int step = timeline_drop::scrollStep(local, QSizeF(t.viewport_->size()));
    if (step == 0)
        return;
    QScrollBar *bar = t.scroll_->verticalScrollBar();
    bar->setValue(std::clamp(bar->value() + step, 0, bar->maximum()));
    // The content moved under a still pointer.
    if (ui::DragSession *session = ui::DragSession::current())
        session->refresh();
    // Checked again because finish clears the pointer, should the refresh lead there.
    if (!pointer_)
        return;
    // The drag pointer is the real pointer on desktop hosts, the card's centre elsewhere.
    const int minute = t.minuteAt(t.desktop_ ? cardTopAt(*pointer_) : *pointer_ - QPointF(0, previewHeight_ / 2));
    if (minute != minute_) {
        minute_ = minute;
        placeBubble();
    }
}

void DayTimelineDrop::finish()
{
    scrollTimer_.stop();
    feedbackOffset_ = {};
    pointer_.reset();
    // Read before the reset, so finishing twice leaves bubble and timeline alone. placeBubble
    // hides the bubble only once minute_ is empty.
    const bool had = minute_.has_value();
    minute_.reset();
    if (had) {
        placeBubble();
        timeline_.scrolled();
    }
}

void DayTimelineDrop::accept(QPointF cardTop, const CalendarEvent &event)
{
    const int minute = timeline_.minuteAt(cardTop);
    // Clears the drag state after the minute is taken and before onDrop runs, so the callback
    // finds the timer stopped.
    finish();
    if (timeline_.config_.onDrop) {
        // The copy keeps the function alive if the callback replaces the timeline's configuration.
        const auto drop = timeline_.config_.onDrop;
        drop(event, minute);
    }
}

void DayTimelineDrop::placeBubble()
{
    if (!minute_) {
        bubble_->hide();
        return;
    }
    const DayTimeline &t = timeline_;
    const AppSettings &settings = viewSettings(&timeline_);
    bubble_->setText(
        timeline_drop::timeText(t.config_.date, *minute_, settings.use24Hour(), viewStrings(&timeline_).intlLocale()));
    const double width = bubble_->width();
    const double height = bubble_->height();
    const bool known = pointer_ && t.contentLaidOut();
    const double contentWidth = t.contentLaidOut() ? t.content()->width() : t.gutterWidth_ + width + 4;
    const double x = known ? t.content()->mapFrom(t.content()->window(), *pointer_).x() - width / 2
                           : t.gutterWidth_ + width / 2;
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires.
    // With gutter 44, content 80 and width 60, the bound 18 is raised to 46.
    const double left = std::clamp(x, t.gutterWidth_ + 2, std::max(t.gutterWidth_ + 2, contentWidth - width - 2));
    // Leaves 30 pixels between bubble and minute line; near midnight the bubble stops at 2.
    const double top = std::max(2.0, *minute_ * t.minuteHeight() - height - 30);
    bubble_->move(QPointF(left, top).toPoint());
    bubble_->show();
    bubble_->raise();
}

void DayTimelineDrop::raiseBubble() { bubble_->raise(); }
