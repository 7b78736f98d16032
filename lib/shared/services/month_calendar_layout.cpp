/*
 * Lays events out as row segments over one to seven consecutive day columns, and moves an event to
 * another date. The week layout keys the events, reads the days each covers in the settings' zone,
 * sorts them, and gives each piece the lowest free row of its first column. Pieces that fall
 * beyond the row budget stay in the result as hidden and are counted per day as overflow. The
 * public comparison builds the same order keys, so with completion considered it agrees with the
 * layout's sort. Nothing is kept between calls, and a time text that cannot be parsed ends the
 * call with a FormatError.
 */
#include "shared/services/month_calendar_layout.h"

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"

#include <algorithm>

namespace {

// Bounds both the row budget and the reserved rows, so an outsized number cannot blow up the
// per-column row vectors.
constexpr int kRowLimit = 1000;

CivilDate dateOf(const QString &text)
{
    // The date part of an all-day endpoint; a date-time text is read by its date.
    if (auto parts = iso8601::parse(text))
        return parts->date;
    throw FormatError(QStringLiteral("Invalid date format"));
}

Instant instantOf(const QString &text)
{
    if (auto i = iso8601::parseInstant(text))
        return *i;
    throw FormatError(QStringLiteral("Invalid date format"));
}

// The days an event covers, and the start instant of a timed one: its times read once.
struct Span {
    CivilDate first, last;
    Instant timedStart;
};

// Both days are inclusive. An all-day end is exclusive in the event, so 1 May to 3 May covers the
// 1st and 2nd. Timed events are cut into days by the wall clock of the zone, and only they fill
// timedStart.
Span spanOf(const CalendarEvent &event, const TimeZone &zone)
{
    Span span;
    if (event.allDay()) {
        span.first = dateOf(event.start());
        span.last = dateOf(event.end()).addDays(-1);
    } else {
        const Instant start = instantOf(event.start());
        const Instant end = instantOf(event.end());
        span.timedStart = start;
        span.first = LocalDateTime::fromWallMicros(zone.wallMicrosAt(start)).date;
        const LocalDateTime endLocal = LocalDateTime::fromWallMicros(zone.wallMicrosAt(end));
        span.last = endLocal.date;
        // An end at exactly local midnight does not touch the day it opens: 22:00 to 00:00 covers
        // the first day alone.
        if (end > start && endLocal.hour == 0 && endLocal.minute == 0 && endLocal.second == 0 &&
            endLocal.microsecond == 0)
            span.last = span.last.addDays(-1);
    }
    // An all-day event whose end equals its start, or a timed one that ends before it starts,
    // still covers one day.
    if (span.last < span.first)
        span.last = span.first;
    return span;
}

// What the order reads of an event, worked out once per event and call.
struct OrderKey {
    bool done = false;
    Instant start;
    bool allDay = false;
    QString key;
};

OrderKey orderKeyOf(const CalendarEvent &event, const Span &span, const TimeZone &zone, bool signedIn, QString key)
{
    OrderKey k;
    // Occurrences carry their series' completed days: judge the occurrence by its own day.
    k.done = MonthCalendarLayout::isCompleted(event, span.first, signedIn);
    k.allDay = event.allDay();
    // An all-day event has no instant of its own, so midnight of its first day in the zone stands
    // in and lets it be compared with timed ones.
    k.start = k.allDay ? CalendarDates::fromCivil(span.first, 0, zone) : span.timedStart;
    k.key = std::move(key);
    return k;
}

// Open events come before completed ones if completion counts, then the earlier start, then
// all-day before timed, then the key. The result is negative, zero or positive, not necessarily -1
// or 1, because the key comparison is passed on as it is.
int order(const OrderKey &a, const OrderKey &b, bool considerCompletion)
{
    if (considerCompletion && a.done != b.done)
        return a.done ? 1 : -1;
    if (a.start != b.start)
        return a.start < b.start ? -1 : 1;
    if (a.allDay != b.allDay)
        return a.allDay ? -1 : 1;
    return QString::compare(a.key, b.key, Qt::CaseSensitive);
}

// A value that is absent or not a bool counts as off.
bool crossDayOn(const AppSettings &settings)
{
    const PreferenceValue value = settings.japan()[QStringLiteral("eventCrossDay")];
    const bool *on = std::get_if<bool>(&value);
    return on && *on;
}

// The rows taken in one column; the search is linear in the rows taken.
class ColumnRows {
public:
    // Unlike a vector's reserve, this discards the old state and marks the first rows as taken, so
    // events start below them.
    void reserve(int rows) { taken_.assign(std::size_t(rows), true); }
    // Returns the lowest gap, or the row just past the end when there is none; nothing is taken
    // until take() is called.
    int firstFree() const
    {
        std::size_t r = 0;
        while (r < taken_.size() && taken_[r])
            ++r;
        return int(r);
    }
    // Rows past the end of the vector have never been taken and so are free. The row must not be
    // negative.
    bool isFree(int row) const { return std::size_t(row) >= taken_.size() || !taken_[std::size_t(row)]; }
    void take(int row)
    {
        // Rows skipped by the growth stay free: taking row 2 in an empty column leaves 0 and 1 for
        // later events.
        if (std::size_t(row) >= taken_.size())
            taken_.resize(std::size_t(row) + 1, false);
        taken_[std::size_t(row)] = true;
    }

private:
    std::vector<bool> taken_;
};

} // namespace

std::pair<CivilDate, CivilDate> MonthCalendarLayout::dateRange(const CalendarEvent &event, const QString &zone)
{
    return dateRange(event, CalendarDates::zone(zone));
}

std::pair<CivilDate, CivilDate> MonthCalendarLayout::dateRange(const CalendarEvent &event, const TimeZone &zone)
{
    const Span span = spanOf(event, zone);
    return {span.first, span.last};
}

bool MonthCalendarLayout::isCompleted(const CalendarEvent &event, const CivilDate &day, bool accountMode)
{
    return isCompleted(event, day.toString(), accountMode);
}

// In account mode or for a recurring event, only the list of completed dates decides. Otherwise a
// date marked incomplete wins over one marked completed, and the event's own flag answers for
// dates in neither list. The day text must have the form CivilDate::toString() gives, as the other
// overload passes it.
bool MonthCalendarLayout::isCompleted(const CalendarEvent &event, const QString &d, bool accountMode)
{
    if (accountMode || event.recurrence())
        return event.completedDates().contains(d);
    if (event.incompleteDates().contains(d))
        return false;
    if (event.completedDates().contains(d))
        return true;
    return event.completed();
}

// Occurrences of one series share an id, so the occurrence key, or failing that the start, tells
// them apart. A plain event gets its id and a bare "|".
QString MonthCalendarLayout::eventKey(const CalendarEvent &event)
{
    // The last branch makes the whole expression a temporary, which the const reference keeps
    // alive to the end of the function.
    const QString &suffix = event.occurrenceKey() ? *event.occurrenceKey()
                            : event.recurrence()  ? event.start()
                                                  : QString();
    return event.id() + QLatin1Char('|') + suffix;
}

int MonthCalendarLayout::compare(const CalendarEvent &a, const CalendarEvent &b, const QString &zone)
{
    return compare(a, b, CalendarDates::zone(zone), CompareOptions{});
}

int MonthCalendarLayout::compare(const CalendarEvent &a, const CalendarEvent &b, const QString &zone,
                                 const CompareOptions &options)
{
    return compare(a, b, CalendarDates::zone(zone), options);
}

// Parses the times of both events on each call, which is why week() works its order keys out
// beforehand instead of sorting with this.
int MonthCalendarLayout::compare(const CalendarEvent &a, const CalendarEvent &b, const TimeZone &zone,
                                 const CompareOptions &options)
{
    const OrderKey ka = orderKeyOf(a, spanOf(a, zone), zone, options.signedIn, eventKey(a));
    const OrderKey kb = orderKeyOf(b, spanOf(b, zone), zone, options.signedIn, eventKey(b));
    return order(ka, kb, options.considerCompletion);
}

std::vector<MonthEventSegment> MonthWeekLayout::visibleSegments() const
{
    std::vector<MonthEventSegment> out;
    for (const MonthEventSegment &s : segments)
        if (s.visible)
            out.push_back(s);
    return out;
}

MonthWeekLayout MonthCalendarLayout::week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &events,
                                          const AppSettings &settings, bool signedIn)
{
    return week(dates, events, settings, signedIn, WeekOptions{});
}

// Throws ArgumentError for a bad set of dates. Times are read for every remaining candidate, even
// those outside the week, so one unreadable event fails the whole layout.
MonthWeekLayout MonthCalendarLayout::week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &events,
                                          const AppSettings &settings, bool signedIn, const WeekOptions &options)
{
    if (dates.isEmpty() || dates.size() > 7)
        throw ArgumentError(QStringLiteral("A week must have one to seven date columns."));
    // Neighbouring columns are treated as neighbouring days when pieces are joined below, which
    // holds only without gaps.
    for (qsizetype i = 1; i < dates.size(); ++i)
        if (dates[i].dayNumber() - dates[i - 1].dayNumber() != 1)
            throw ArgumentError(QStringLiteral("Week dates must be consecutive."));

    const int columns = int(dates.size());
    MonthWeekLayout layout;
    layout.dates = dates;
    // The option wins over the setting. The clamp runs in 64 bits before the narrowing to int; a
    // budget of 0 hides every piece.
    const qint64 wanted = options.maxRows ? qint64(*options.maxRows) : settings.eventCount();
    layout.maxRows = int(std::clamp<qint64>(wanted, 0, kRowLimit));
    const int budget = layout.maxRows;

    QStringList dayTexts;
    std::vector<bool> receives(std::size_t(columns), true);
    std::vector<ColumnRows> rows(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        dayTexts << dates[c].toString();
        if (options.visibleDates)
            receives[std::size_t(c)] = options.visibleDates->contains(dayTexts[c]);
        // Reserved rows use up the budget: with 4 rows and 1 reserved, events can show in rows 1
        // to 3. A missing or negative entry reserves none.
        rows[std::size_t(c)].reserve(std::clamp(options.reservedRowsByDate.value(dayTexts[c], 0), 0, kRowLimit));
    }
    // Per column, the events that belong on the day and those that got a visible row.
    std::vector<int> shown(std::size_t(columns), 0), placed(std::size_t(columns), 0);

    // Candidates by key, the later of two equal keys in its place; times are read
    // only for those that remain, once each.
    struct Candidate {
        const CalendarEvent *event = nullptr;
        Span span;
        OrderKey order;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(events.size());
    QHash<QString, std::size_t> byKey;
    byKey.reserve(qsizetype(events.size()));
    for (const CalendarEvent &e : events) {
        // Skipped before the key lookup, so a deleted entry neither adds a candidate nor replaces
        // an earlier one with its key.
        if (e.isDeleted())
            continue;
        QString key = eventKey(e);
        const auto found = byKey.constFind(key);
        if (found != byKey.constEnd()) {
            candidates[*found].event = &e;
            continue;
        }
        // The index is the size before the push below, and the key is copied here before it is
        // moved into the candidate.
        byKey.insert(key, candidates.size());
        Candidate c;
        c.event = &e;
        c.order.key = std::move(key);
        candidates.push_back(std::move(c));
    }

    const TimeZone &zone = CalendarDates::zone(settings.timezone());
    for (Candidate &c : candidates) {
        c.span = spanOf(*c.event, zone);
        c.order = orderKeyOf(*c.event, c.span, zone, signedIn, std::move(c.order.key));
    }
    // These point into candidates, which must not grow or be reordered from here on.
    std::vector<const Candidate *> sorted;
    sorted.reserve(candidates.size());
    for (const Candidate &c : candidates)
        sorted.push_back(&c);
    // Keys are unique among the candidates, so no two compare equal and the unstable sort still
    // gives one fixed order.
    std::sort(sorted.begin(), sorted.end(),
              [](const Candidate *a, const Candidate *b) { return order(a->order, b->order, true) < 0; });

    const bool crossDay = crossDayOn(settings);
    const bool showCompleted = settings.showCompleted();
    std::vector<int> covered;
    covered.reserve(std::size_t(columns));
    // With cross-day on and 2 rows, A on Monday and Tuesday takes row 0, B on Monday row 1, and C
    // on Tuesday and Wednesday row 1. D on Tuesday then finds row 2 and is hidden, while E on
    // Wednesday fills the gap at row 0.
    for (const Candidate *c : sorted) {
        covered.clear();
        for (int col = 0; col < columns; ++col) {
            if (dates[col] < c->span.first || c->span.last < dates[col] || !receives[std::size_t(col)])
                continue;
            // Judged for each day, whereas the sort looks at the first day only. A completed
            // middle day therefore splits an event into two pieces, and it is left out of the
            // overflow too.
            if (!showCompleted && isCompleted(*c->event, dayTexts[col], signedIn))
                continue;
            covered.push_back(col);
            ++shown[std::size_t(col)];
        }
        std::size_t i = 0;
        // Each pass turns one run of days into a segment. Without cross-day every covered day is
        // its own run and may land in a different row.
        while (i < covered.size()) {
            const int first = covered[i];
            const int row = rows[std::size_t(first)].firstFree();
            const bool visible = row < budget;
            std::size_t end = i;
            // A hidden piece keeps to its day; a visible one runs on while the next
            // day is the next column and its row is free there too.
            if (crossDay && visible)
                while (end + 1 < covered.size() && covered[end + 1] == covered[end] + 1 &&
                       rows[std::size_t(covered[end + 1])].isFree(row))
                    ++end;
            const int last = covered[end];
            for (std::size_t k = i; k <= end; ++k) {
                // Hidden pieces take their row as well, so the next one in that column gets a
                // further row instead of the same one.
                rows[std::size_t(covered[k])].take(row);
                if (visible)
                    ++placed[std::size_t(covered[k])];
            }
            // The first and last day in the key keep the pieces of one event distinct. The two
            // closing flags compare with the event's whole span, so a piece on 2 May of an event
            // from 1 to 3 May has both set, even inside the same week.
            MonthEventSegment segment{*c->event,
                                      c->order.key + QLatin1Char(':') + dayTexts[first] + QLatin1Char(':') +
                                          dayTexts[last],
                                      first,
                                      last,
                                      row,
                                      visible,
                                      c->span.first < dates[first],
                                      dates[last] < c->span.last};
            layout.segments.push_back(std::move(segment));
            i = end + 1;
        }
    }

    layout.overflow.resize(std::size_t(columns));
    // Counts the hidden events of the day; reserved rows play no part.
    for (int col = 0; col < columns; ++col)
        layout.overflow[std::size_t(col)] = shown[std::size_t(col)] - placed[std::size_t(col)];
    return layout;
}

// The shift is measured from the day that was grabbed, or from the start day if none is given.
// Dragging an event of 5 to 7 May from the 6th to the 10th shifts it by 4 days, so it starts on
// the 9th. A shift of 0 returns the event with its time texts untouched.
CalendarEvent moveMonthCalendarEvent(const CalendarEvent &event, const CivilDate &targetDate, const QString &zoneName,
                                     std::optional<CivilDate> draggedFromDate)
{
    const TimeZone &zone = CalendarDates::zone(zoneName);
    if (event.allDay()) {
        const CivilDate start = dateOf(event.start());
        const CivilDate end = dateOf(event.end());
        const qint64 shift = targetDate.dayNumber() - draggedFromDate.value_or(start).dayNumber();
        if (shift == 0)
            return event;
        // Counted in calendar days, so a daylight-saving change inside the event changes nothing.
        const qint64 span = end.dayNumber() - start.dayNumber();
        const CivilDate movedStart = start.addDays(shift);
        return event.copyWith({.start = movedStart.toString(), .end = movedStart.addDays(span).toString()});
    }
    const Instant start = instantOf(event.start());
    const Instant end = instantOf(event.end());
    const LocalDateTime wall = LocalDateTime::fromWallMicros(zone.wallMicrosAt(start));
    const qint64 shift = targetDate.dayNumber() - draggedFromDate.value_or(wall.date).dayNumber();
    if (shift == 0)
        return event;
    // Rebuilt from the wall clock, so a 14:30 start (minute 870) stays 14:30 across a
    // daylight-saving change. The microseconds are added separately, since the call takes only
    // minutes and seconds.
    const Instant movedStart = CalendarDates::fromCivil(wall.date.addDays(shift), wall.hour * 60 + wall.minute, zone,
                                                        wall.second)
                                   .plusMicros(wall.microsecond);
    // The elapsed length is kept, not the wall-clock end: 22:00 to 04:00 moved onto a night that
    // skips an hour ends at 05:00.
    const Instant movedEnd = movedStart.plusMicros(start.microsUntil(end));
    return event.copyWith(
        {.start = iso8601::formatUtcMicros(movedStart), .end = iso8601::formatUtcMicros(movedEnd)});
}
