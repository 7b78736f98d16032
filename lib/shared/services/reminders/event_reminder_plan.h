#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/async.h"
#include "shared/utils/instant.h"

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class MirvoEventService;

// One reminder that should be pending with the platform.
struct PlannedEventReminder {
    Instant at;
    qint64 minutesBefore = 0;
    // The occurrence (or single event) as the range query returned it.
    CalendarEvent event;
};

// Which reminders of the current source fall due from now to three calendar
// months ahead. Pure: reads the event service, calls nothing on the platform.
//
// The occurrences are those the range query shows from two days before now to
// two days past the horizon and the longest reminder offset, read from the range
// index of the source one master at a time; only the `limit` earliest reminders
// are kept on the way, and a record is made only for a reminder that gets a place.
// Equal times keep the order of the range query's result, then of the event's
// reminders.
class EventReminderPlan {
public:
    EventReminderPlan() = delete;

    // At most `limit` reminders with now < at <= horizon, earliest first.
    static std::vector<PlannedEventReminder> build(const MirvoEventService &service, int limit, Instant now);

    // How `buildInSlices` shares the UI thread.
    struct Slices {
        // The work of one slice, after which the event loop gets its turn.
        std::chrono::microseconds budget{4000};
        // When set, takes the place of the budget: asked after each master, true ends the slice.
        std::function<bool()> over;
        // Asked after each turn of the event loop: true stops the plan, which then answers empty.
        std::function<bool()> abandoned;
        // The time of the slice under way, when the caller works in slices too: the
        // plan's first slice then counts what the caller ran before it, and the
        // caller's next work counts the plan's last slice. Restarted at every turn.
        QElapsedTimer *slice = nullptr;
    };

    // The same plan as `build`, worked out in slices with a turn of the event loop
    // between them. What it reads of the source is taken when it starts.
    static Task<std::vector<PlannedEventReminder>> buildInSlices(MirvoEventService service, int limit, Instant now,
                                                                 Slices slices);

    // The work of a plan, done a master at a time.
    class Builder {
    public:
        Builder(const MirvoEventService &service, int limit, Instant now);
        ~Builder();
        Builder(const Builder &) = delete;
        Builder &operator=(const Builder &) = delete;

        // Works until the plan is complete (true) or `sliceOver`, asked after each
        // master, answers true (false: more to do).
        bool advance(const std::function<bool()> &sliceOver = {});
        // The plan, once complete.
        std::vector<PlannedEventReminder> take();

    private:
        struct State;
        std::unique_ptr<State> d_;
    };

    // The instant the reminder `minutes` before the event fires. All-day events
    // start at 00:00 of their date in their own zone, else in `zoneName`.
    // FormatError for a start that does not parse.
    static Instant reminderTime(const CalendarEvent &event, qint64 minutes, const QString &zoneName);

    // How far ahead reminders are planned: the same wall time three calendar
    // months later in the zone (the day clamped to the month's length).
    static Instant horizon(Instant now, const QString &zoneName);
};
