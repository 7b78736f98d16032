/*
 * Supplies the events, configs and window that the week timeline tests work on. The free functions
 * make events and runs of seven dates, config() puts them into a timeline config with plain
 * widgets as cards, and showTimeline() opens that config in the inherited window and keeps a
 * pointer to the result. The scroll, point and cell helpers read through this pointer, so
 * showTimeline() has to run before them.
 */
#pragma once

#include "week_screen_fixture.h"

#include "shared/presentation/calendar/week/week_timeline.h"
#include "shared/presentation/calendar/week/week_timeline_header.h"
#include "shared/utils/calendar_dates.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>

namespace week_timeline_testing {

using week_screen_testing::WeekScreenFixture;

// Today in the fixture's clock: Thursday 1 January 2026, 09:00 in Tokyo.
inline const CivilDate kTimelineToday{2026, 1, 1};

inline CalendarEvent timelineEvent(const QString &id, const QString &start, const QString &end, bool allDay = false)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Event ") + id;
    f.start = start;
    f.end = end;
    f.allDay = allDay;
    if (!allDay)
        f.timeZone = QStringLiteral("Asia/Tokyo");
    return CalendarEvent(f);
}

// A timed event on a day, from hour:minute for `minutes`, in Tokyo (UTC+9).
inline CalendarEvent timedOn(const QString &id, const CivilDate &day, int hour, int minute, int minutes)
{
    // Turns minutes after midnight in Tokyo into a UTC text: 10:00 is 600 and becomes 01:00 UTC,
    // while 08:00 becomes 23:00 UTC on the day before.
    const auto iso = [&](int total) {
        const qint64 ms = CalendarDates::fromCivil(day, total, QStringLiteral("Asia/Tokyo")).millis();
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
    };
    return timelineEvent(id, iso(hour * 60 + minute), iso(hour * 60 + minute + minutes));
}

inline CalendarEvent allDayOn(const QString &id, const CivilDate &day)
{
    // The end is exclusive, so an event of one day ends on the following date.
    return timelineEvent(id, day.toString(), day.addDays(1).toString(), true);
}

inline QList<CivilDate> weekOf(const CivilDate &first)
{
    QList<CivilDate> days;
    for (int i = 0; i < 7; ++i)
        days << first.addDays(i);
    return days;
}

// The week timeline alone on the home page, as the week screen builds it.
class WeekTimelineTest : public WeekScreenFixture {
protected:
    WeekTimeline::Config config(const CivilDate &first, std::vector<CalendarEvent> events = {})
    {
        WeekTimeline::Config c;
        c.dates = weekOf(first);
        // The third day, so the selection lies inside the week unless a test picks another date.
        c.selectedDate = first.addDays(2);
        c.events = std::make_shared<const std::vector<CalendarEvent>>(std::move(events));
        c.eventBuilder = [](const CalendarEvent &e, const CivilDate &, DayEventPresentation, double, bool,
                            QWidget *parent) -> QWidget * {
            auto *card = new QWidget(parent);
            card->setObjectName(QStringLiteral("card:") + e.id());
            return card;
        };
        c.onHourHeightChanged = [this](double h) { stored.push_back(h); };
        c.decorations = store.get();
        return c;
    }

    WeekTimeline *showTimeline(bool desktop, WeekTimeline::Config c, QSize size = QSize(1280, 720))
    {
        // The builder moves the config out through a reference to the parameter, so it can run
        // once, and before this method returns.
        openWith(desktop, c.selectedDate, size, [this, &c](QWidget *home) {
            timeline = new WeekTimeline(std::move(c), home, clock);
            return timeline;
        });
        frames();
        return timeline;
    }

    int offset() const { return timeline->scrollView()->verticalScrollBar()->value(); }
    int viewport() const { return timeline->scrollView()->viewport()->height(); }
    int maxOffset() const { return timeline->scrollView()->verticalScrollBar()->maximum(); }
    QPoint gridPoint(double x, double y) const
    {
        // The grid moves with the scrolling, so a grid y of 400 at offset 100 lies 300 below the
        // top of the viewport.
        return timeline->grid()->mapTo(window.get(), QPointF(x, y).toPoint());
    }
    WeekTimelineDateCell *cell(const CivilDate &date) const
    {
        return timeline->findChild<WeekTimelineDateCell *>(QStringLiteral("week-timeline-date-") + date.toString());
    }

    // Reads as null once the widget is destroyed; another showTimeline() points it at the new one.
    QPointer<WeekTimeline> timeline;
    std::vector<double> stored;
};

} // namespace week_timeline_testing
