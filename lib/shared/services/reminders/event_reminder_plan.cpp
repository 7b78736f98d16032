/*
 * Picks the earliest reminders that fall between now and the horizon. Builder's constructor fixes
 * the settings, the horizon and the visible calendars. advance first completes the range index and
 * then walks it master by master, handing shown occurrences to consider, which holds the best
 * candidates in a bounded heap; take sorts that heap into the plan. build does all this in one
 * call, while buildInSlices repeats advance and yields to the event loop in between, so both give
 * the same order.
 */
#include "shared/services/reminders/event_reminder_plan.h"

#include "shared/services/events/event_range_index.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"

#include <QElapsedTimer>
#include <algorithm>
#include <optional>

namespace {

constexpr qint64 kMicrosPerMinute = 60LL * 1000 * 1000;
constexpr qint64 kMicrosPerDay = 24LL * 60 * kMicrosPerMinute;

// Midnight of an all-day event's date in its own zone, else in `zoneName`.
Instant allDayStart(const QString &start, const std::optional<QString> &timeZone, const QString &zoneName)
{
    // An unreadable start raises FormatError: reminderTime passes it on to its caller, while
    // consider catches it and skips the occurrence.
    const auto parts = iso8601::parse(start);
    if (!parts)
        throw FormatError(QStringLiteral("Invalid event start"));
    return CalendarDates::fromCivil(parts->date, 0, timeZone.value_or(zoneName));
}

} // namespace

Instant EventReminderPlan::reminderTime(const CalendarEvent &event, qint64 minutes, const QString &zoneName)
{
    Instant start;
    if (event.allDay()) {
        start = allDayStart(event.start(), event.timeZone(), zoneName);
    } else {
        const auto instant = iso8601::parseInstant(event.start());
        if (!instant)
            throw FormatError(QStringLiteral("Invalid event start"));
        start = *instant;
    }
    // The offset is elapsed time, not wall time: 30 minutes before 09:00 is 08:30, and 1440
    // minutes before an all-day event is 24 hours before its midnight, even across a clock change.
    return start.plusMicros(-minutes * kMicrosPerMinute);
}

Instant EventReminderPlan::horizon(Instant now, const QString &zoneName)
{
    const ZonedDateTime local(now, CalendarDates::zone(zoneName));
    const CivilDate date = local.date().addMonths(3);
    // The time of day is handed over as minutes since midnight plus seconds: 10:15:20 on 30
    // November becomes minute 615 and second 20 on the last day of February.
    return CalendarDates::fromCivil(date, local.hour() * 60 + local.minute(), zoneName, local.second());
}

// ---- the builder

struct EventReminderPlan::Builder::State {
    // A reminder with a place in the plan. Equal times are ordered as the range
    // query orders its result (all-day first, then by start text, then master
    // after master and each master's occurrences in order), then by the place of
    // the offset in the event's reminders.
    struct Kept {
        Instant at;
        qint64 minutesBefore;
        size_t master, position;
        qsizetype reminder;
        CalendarEvent event;
    };

    static bool earlier(Instant at, bool allDay, const QString &start, size_t master, size_t position,
                        qsizetype reminder, const Kept &other)
    {
        // Each comparison decides only when the values differ. The offset's index comes last, so
        // two reminders of one occurrence never tie and the plan does not depend on how the heap
        // happened to be arranged.
        if (at != other.at)
            return at < other.at;
        if (allDay != other.event.allDay())
            return allDay;
        if (const int byStart = QString::compare(start, other.event.start()))
            return byStart < 0;
        if (master != other.master)
            return master < other.master;
        if (position != other.position)
            return position < other.position;
        return reminder < other.reminder;
    }
    static bool earlierKept(const Kept &a, const Kept &b)
    {
        return earlier(a.at, a.event.allDay(), a.event.start(), a.master, a.position, a.reminder, b);
    }

    void consider(size_t master, size_t position, const EventRangeIndex::Shown &shown)
    {
        if (todos && shown.completed())
            return;
        const QList<qint64> &reminders = shown.reminders();
        if (reminders.isEmpty())
            return;
        Instant start;
        if (shown.allDay()) {
            try {
                start = allDayStart(shown.start(), shown.timeZone(), zone);
            } catch (const MirvoError &) {
                return; // an unreadable start: none of its reminders can be placed
            }
        } else {
            start = *shown.startInstant();
        }
        // Made at most once per occurrence and then copied for its further offsets.
        std::optional<CalendarEvent> record;
        for (qsizetype r = 0; r < reminders.size(); ++r) {
            const qint64 m = reminders[r];
            const Instant t = start.plusMicros(-m * kMicrosPerMinute);
            // A reminder due exactly now is left out, one due exactly at the horizon is taken.
            if (!(now < t && t <= end))
                continue;
            const bool full = kept.size() == size_t(limit);
            // With a full heap, a candidate must beat the latest one kept. The loop goes on rather
            // than stops, because a following offset may be larger and so fall earlier.
            if (full && !earlier(t, shown.allDay(), shown.start(), master, position, r, kept.front()))
                continue;
            if (!record)
                record = shown.record();
            if (full) {
                // The latest reminder makes room. With a limit of 2 and 09:00 and 10:00 kept, a
                // candidate at 08:00 drops 10:00 and leaves 09:00 in front.
                std::pop_heap(kept.begin(), kept.end(), earlierKept);
                kept.pop_back();
            }
            kept.push_back(Kept{t, m, master, position, r, *record});
            std::push_heap(kept.begin(), kept.end(), earlierKept);
        }
    }

    int limit = 0;
    Instant now, end;
    QString zone;
    bool todos = false;
    // The range index, built first when the one kept is not of this document.
    std::unique_ptr<EventRangeIndexBuild> build;
    std::shared_ptr<const EventRangeIndex> index;
    QSet<QString> visible;
    Instant rangeStart, rangeEnd;
    // The master the next call of advance goes on with.
    size_t next = 0;
    bool complete = false;
    // At most `limit` reminders, the latest in front.
    std::vector<Kept> kept;
};

EventReminderPlan::Builder::Builder(const MirvoEventService &service, int limit, Instant now)
    : d_(std::make_unique<State>())
{
    State &s = *d_;
    s.limit = limit;
    s.now = now;
    // Must end here: consider reads the front of the heap once it holds `limit` entries, and with
    // a limit of 0 that heap would be empty.
    if (limit <= 0) {
        s.complete = true;
        return;
    }
    const AppSettings &settings = service.repository().workspace().settings();
    s.zone = settings.timezone();
    s.todos = settings.useEventsAsTodos();
    s.end = horizon(now, s.zone);
    s.build = service.rangeIndexBuild();
    if (!s.build) {
        s.complete = true;
        return;
    }
    s.visible = service.visibleCalendarIds();
    // Capped so that a very large limit does not claim its memory up front.
    s.kept.reserve(size_t(std::min(limit, 1024)));
}

EventReminderPlan::Builder::~Builder() = default;

bool EventReminderPlan::Builder::advance(const std::function<bool()> &sliceOver)
{
    State &s = *d_;
    if (s.complete)
        return true;
    if (!s.index) {
        const bool built = !s.build->index();
        if (!s.build->advance(sliceOver))
            return false;
        s.index = s.build->index();
        s.build.reset();
        s.rangeStart = s.now.plusMicros(-2 * kMicrosPerDay);
        // An event past the horizon can still have its reminder before it: with a longest offset
        // of 10080 minutes, events up to nine days past the horizon are visited. consider then
        // tests the exact time.
        s.rangeEnd = s.end.plusMicros(s.index->longestReminder() * kMicrosPerMinute + 2 * kMicrosPerDay);
        // Building the index may have used up the slice, so the question is put before the first
        // master; an index that was ready costs nothing and skips it.
        if (built && sliceOver && sliceOver())
            return false;
    }
    s.next = s.index->visitShown(
        s.rangeStart, s.rangeEnd, s.visible, s.next,
        [&s](size_t master, size_t position, const EventRangeIndex::Shown &shown) {
            s.consider(master, position, shown);
        },
        sliceOver);
    s.complete = s.next >= s.index->masterCount();
    return s.complete;
}

std::vector<PlannedEventReminder> EventReminderPlan::Builder::take()
{
    State &s = *d_;
    // Turns the heap into ascending order, earliest first. It relies on consider having left the
    // heap intact after its last push.
    std::sort_heap(s.kept.begin(), s.kept.end(), State::earlierKept);
    std::vector<PlannedEventReminder> planned;
    planned.reserve(s.kept.size());
    for (State::Kept &k : s.kept)
        planned.push_back({k.at, k.minutesBefore, std::move(k.event)});
    // The events were moved out, so the emptied entries must not be handed out again.
    s.kept.clear();
    return planned;
}

// ---- the plan

std::vector<PlannedEventReminder> EventReminderPlan::build(const MirvoEventService &service, int limit, Instant now)
{
    Builder builder(service, limit, now);
    // Without a callback nothing ends the slice, so one call completes the plan.
    builder.advance();
    return builder.take();
}

Task<std::vector<PlannedEventReminder>> EventReminderPlan::buildInSlices(MirvoEventService service, int limit,
                                                                         Instant now, Slices slices)
{
    const qint64 budget = std::chrono::nanoseconds(slices.budget).count();
    QElapsedTimer own;
    QElapsedTimer &slice = slices.slice ? *slices.slice : own;
    // A timer the caller already started keeps running, so its earlier work counts towards the
    // first slice.
    if (!slice.isValid())
        slice.start();
    const std::function<bool()> over =
        slices.over ? slices.over : std::function<bool()>([&slice, budget] { return slice.nsecsElapsed() >= budget; });
    Builder builder(service, limit, now);
    while (!builder.advance(over)) {
        auto turn = nextTurn();
        co_await turn;
        slice.restart();
        // Asked right after the turn, before the builder does more work for a plan nobody wants.
        if (slices.abandoned && slices.abandoned())
            co_return {};
    }
    co_return builder.take();
}
