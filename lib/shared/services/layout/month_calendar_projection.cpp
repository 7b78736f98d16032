/*
 * Turns stored master events into month grids: the day cells and the laid-out week rows of each
 * month asked for. A Source reads the masters once into entries, so several builds can share that
 * work, and groups short single events by week so a build need not look at all of them. The
 * gathering step walks the visited entries and puts what touches a month's window into that
 * month's collection; the finishing step empties the collection, sorts it and lays out the rows.
 * Trouble with one master travels as a text in the month's failures and does not stop the build.
 */
#include "shared/services/layout/month_calendar_projection.h"

#include "shared/services/events/event_range_index.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/recurrence_plan_support.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace {

// Only visible calendars whose id begins with this contribute events or failures to a build;
// gather skips the masters of all others.
const QString kMirvoPrefix = QStringLiteral("mirvo:");

// Single events up to this long are found by their start; longer ones are looked at by every build.
constexpr qint64 kShortSingleMicros = 62LL * 24 * 3600 * 1000000;
// Width of one bucket in the index of short single events. Buckets are counted from the earliest
// start, not from the first day of a calendar week.
constexpr qint64 kWeekMicros = 7LL * 24 * 3600 * 1000000;
// About 600 years of weeks.
constexpr qint64 kMostWeeks = 1 << 15;

// An endpoint as the order reads it: a timed event's instant, an all-day event's
// midnight in the display zone.
Instant endpoint(const QString &text, bool allDay, const TimeZone &zone)
{
    // Only the date part is used, so whatever time an all-day text holds has no effect on the
    // instant.
    if (allDay) {
        if (const auto parts = iso8601::parse(text))
            return CalendarDates::fromCivil(parts->date, 0, zone);
    } else if (const auto instant = iso8601::parseInstant(text)) {
        return *instant;
    }
    // Source::read catches this and keeps its text on the entry, so one unreadable master does not
    // end the build.
    throw FormatError(QStringLiteral("Invalid date format"));
}

// The days of an occurrence from the instants the expansion read, when they are
// the ones its texts hold (a timed occurrence of a timed series).
MonthCalendarLayout::TimeSpan spanOf(const CalendarEvent &event, const OccurrenceExpansion::Occurrence &o,
                                     bool timedSeries, const TimeZone &zone)
{
    // Both tests are needed: a changed occurrence of a timed series may itself be all-day, and its
    // days then come from its stored dates, not from the instants.
    if (timedSeries && !event.allDay())
        return MonthCalendarLayout::timedSpan(o.startInstant, o.endInstant, zone);
    return MonthCalendarLayout::timeSpan(event, zone);
}

} // namespace

MonthCalendarProjection MonthCalendarProjection::build(const std::vector<MirvoCalendar> &calendars,
                                                       const std::vector<CalendarEvent> &events, const QString &locale,
                                                       const CivilDate &month, const AppSettings &settings,
                                                       const std::optional<ZonedDateTime> &today)
{
    return build(calendars, events, locale, month, settings, today, Options{});
}

// What a build needs of one master, read once.
struct MonthCalendarProjection::Source::Entry {
    // Points into the source's shared list of masters, which the source holds for as long as its
    // entries exist.
    const CalendarEvent *master = nullptr;
    // Into the source's calendar ids.
    int calendar = 0;
    // A single event (or a stored occurrence): its endpoints.
    Instant start, end;
    // A series: the source's own or its index's.
    const OccurrenceExpansion::Prepared *series = nullptr;
    // The record a series' plain occurrences share: its series event with the
    // master's completed days and revision. Made by the first build that shows one.
    mutable std::optional<CalendarEvent> base;
    // Set when the master could not be read: every build reports it.
    std::optional<QString> failure;
};

// The occurrences taken so far with their spans, one per event key, the later of
// two winning. Keys begin with the event id and a master's occurrences have keys of
// their own, so keys can only meet when two masters share an id: only then are
// they compared.
class MonthCalendarProjection::Occurrences {
public:
    using Span = MonthCalendarLayout::TimeSpan;

    // `idsRepeat`: some masters may share an id (else none is looked at).
    explicit Occurrences(bool idsRepeat) : idsRepeat_(idsRepeat) {}

    // Before the occurrences of each master.
    void beginMaster(const QString &id)
    {
        if (!idsRepeat_)
            return;
        // A set that did not grow already held the id. Once raised, the flag stays up and makes
        // `take` compare keys.
        const qsizetype before = ids_.size();
        ids_.insert(id);
        repeatedId_ = repeatedId_ || ids_.size() == before;
    }
    void put(CalendarEvent event, const Span &span)
    {
        // The two lists grow in step: `spans_[i]` belongs to `events_[i]`, and both `take` and the
        // later sort rely on it.
        events_.push_back(std::move(event));
        spans_.push_back(span);
    }

    // Moves the contents out, so it is called once per month. `spans` must come in empty, because
    // the slower path appends to it.
    std::vector<CalendarEvent> take(std::vector<Span> &spans)
    {
        if (!repeatedId_) {
            spans = std::move(spans_);
            return std::move(events_);
        }
        // Holds the last place of each key. With keys A, B, A it ends as A at 2 and B at 1, so the
        // loop below keeps places 1 and 2, in that order.
        QHash<QString, std::size_t> last;
        for (std::size_t i = 0; i < events_.size(); ++i)
            last.insert(MonthCalendarLayout::eventKey(events_[i]), i);
        std::vector<CalendarEvent> kept;
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (last.value(MonthCalendarLayout::eventKey(events_[i])) == i) {
                // The key is read just before the event is moved out, and each place is visited
                // once, so no moved-from event is read again.
                kept.push_back(std::move(events_[i]));
                spans.push_back(spans_[i]);
            }
        return kept;
    }

private:
    bool idsRepeat_;
    QSet<QString> ids_;
    bool repeatedId_ = false;
    std::vector<CalendarEvent> events_;
    std::vector<Span> spans_;
};

// One month of a build: its block of whole weeks, their window on the time line
// and what the masters gave it.
struct MonthCalendarProjection::Month {
    Month(const CivilDate &month, const AppSettings &settings, const TimeZone &zone, bool idsRepeat)
        : data(std::make_shared<Data>(settings)), taken(idsRepeat)
    {
        // The block: whole weeks from the one holding the 1st to the one holding the last day.
        const int firstWeekday = int(settings.firstWeekday());
        monthStart = CivilDate{month.year, month.month, 1};
        const CivilDate monthEnd{month.year, month.month, CivilDate::daysInMonth(month.year, month.month)};
        // Days shown before the 1st to fill its row; adding 7 keeps the value from going negative.
        // With a first weekday of 1 and the 1st on weekday 3, (3 - 1 + 7) % 7 gives 2.
        const int lead = (monthStart.weekday() - firstWeekday + 7) % 7;
        // Days needed after the month's last day. The row ends on first weekday + 6, and another 7
        // keeps the value positive: with first weekday 1 and the last day on weekday 5, (1 + 13 -
        // 5) % 7 gives 2.
        const int trail = (firstWeekday + 13 - monthEnd.weekday()) % 7;
        gridStart = monthStart.addDays(-lead);
        gridEnd = monthEnd.addDays(trail);
        // By default only the month's own days are shown; the rows still span whole weeks, and
        // their other columns receive no events.
        shownFrom = monthStart;
        shownTo = monthEnd;
        if (settings.scrollDirection() == QLatin1String("horizontal")) {
            shownFrom = gridStart;
            shownTo = gridEnd;
        } else if (settings.scrollDirection() == QLatin1String("vertical")
                   && settings.japan().isOn(QStringLiteral("showLeadingPartialWeekInPreviousMonth"))) {
            // The row holding the 1st belongs to the previous month's block.
            if (lead != 0)
                gridStart = gridStart.addDays(7);
            // With a lead of 2 the block now begins on the 6th, and the days before it are left to
            // the previous month. The trailing days up to the end of the last row are shown, since
            // that row is whole here.
            shownFrom = gridStart;
            shownTo = gridEnd;
        }
        // The window is half-open and runs from midnight to midnight in the display zone. Taking
        // the end from the following civil day, not from a count of hours, keeps it right when a
        // day in the block is shorter or longer than 24 hours.
        windowStart = CalendarDates::fromCivil(gridStart, 0, zone);
        windowEnd = CalendarDates::fromCivil(gridEnd.addDays(1), 0, zone);
    }

    // gridStart to gridEnd are the laid-out rows, always a whole number of weeks; shownFrom to
    // shownTo are the days within them that get a day cell and may hold events. Both ranges
    // include their last day.
    CivilDate monthStart, gridStart, gridEnd, shownFrom, shownTo;
    Instant windowStart, windowEnd;
    // Filled in stages by buildMonths, gather and finish, then handed to the finished projection,
    // which shares it instead of copying.
    std::shared_ptr<Data> data;
    Occurrences taken;
};

// Puts those occurrences of one expanded series that belong to a month into `out`. With a
// `window`, `found` covers several months and must stay intact for the next one; without it,
// `found` was expanded for this month alone, all of it is taken and its texts are used up.
void MonthCalendarProjection::takeSeries(const Source::Entry &entry,
                                         std::vector<OccurrenceExpansion::Occurrence> &found,
                                         const std::optional<std::pair<Instant, Instant>> &window, const TimeZone &zone,
                                         Occurrences &out)
{
    // The expansion's own overlap test, on a narrower window.
    const auto inWindow = [&window](const OccurrenceExpansion::Occurrence &o) {
        if (!window)
            return true;
        const auto &[start, end] = *window;
        // An occurrence without length counts if it lies at the window's start but not at its end.
        // One with length must truly overlap, so an occurrence that ends exactly when the window
        // starts is left out.
        return o.from == o.to ? start <= o.from && o.from < end : o.from < end && o.to > start;
    };
    // Leaves before the shared base record is made, so a series that shows nothing in this month
    // costs no event copy.
    if (std::none_of(found.begin(), found.end(), inWindow))
        return;
    const CalendarEvent &master = *entry.master;
    out.beginMaster(master.id());
    // Every occurrence carries the master's completed days and revision.
    if (!entry.base)
        entry.base = entry.series->seriesEvent().copyWith(
            {.completedDates = master.completedDates(), .localRevision = master.localRevision()});
    const CalendarEvent &base = *entry.base;
    const bool timed = !base.allDay();
    // Texts the occurrence is the only one to take are moved.
    const auto take = [&window](QString &text) -> QString {
        if (window)
            return text;
        // The instants in the occurrence are untouched by this, which lets spanOf still use them
        // after the texts are gone.
        return std::move(text);
    };
    for (OccurrenceExpansion::Occurrence &o : found) {
        if (!inWindow(o))
            continue;
        // An unchanged occurrence is the base record with its own start, end and key. A changed
        // one carries a full set of fields and is built from those instead.
        if (!o.changed) {
            CalendarEvent event =
                CalendarEvent::occurrence(base, take(o.start), take(o.end), take(o.key), base.completed());
            const MonthCalendarLayout::TimeSpan span = spanOf(event, o, timed, zone);
            out.put(std::move(event), span);
            continue;
        }
        // Copied, not moved: another month may read the same occurrence from the shared expansion.
        CalendarEvent::Fields f = *o.changed;
        f.completedDates = master.completedDates();
        // When the master has no revision, the one in the changed fields stays.
        if (master.localRevision())
            f.localRevision = master.localRevision();
        CalendarEvent event(std::move(f));
        const MonthCalendarLayout::TimeSpan span = spanOf(event, o, timed, zone);
        out.put(std::move(event), span);
    }
}

// Fills an entry in one of three ways: endpoints for a single event, a prepared series for a
// repeating one, or a failure text. Nothing is thrown to the caller for an ordinary error, so
// reading goes on with the next master.
void MonthCalendarProjection::Source::read(Entry &entry, const CalendarEvent &master, const TimeZone &zone,
                                           const SeriesSource &preparedSeries)
{
    try {
        // A stored occurrence may still carry its series' recurrence; its occurrence key marks it
        // as one event, and expanding it would repeat the whole series.
        if (!master.recurrence() || master.occurrenceKey()) {
            entry.start = endpoint(master.start(), master.allDay(), zone);
            entry.end = endpoint(master.end(), master.allDay(), zone);
            return;
        }
        std::shared_ptr<const OccurrenceExpansion::Prepared> series;
        if (preparedSeries)
            series = preparedSeries(master);
        // Reached without a supplier or when the supplier has nothing for this master; the series
        // is then prepared here.
        if (!series)
            series = OccurrenceExpansion::Prepared::prepare(
                shared_json::share(recurrence_plan::inputOf(master, zone_, true)));
        // The entry keeps a bare pointer; the shared pointer stored on the next line is what keeps
        // the series alive.
        entry.series = series.get();
        prepared_.push_back(std::move(series));
    } catch (const std::exception &error) {
        entry.failure = describeError(error);
    }
}

void MonthCalendarProjection::Source::noteFailure(Entry &entry, QSet<int> &failureCalendars)
{
    // Every expansion of a series that cannot be read raises the same error:
    // it is noted here once rather than thrown at every build.
    try {
        if (!entry.failure && entry.series && entry.series->failed()) {
            // Called only for the error it may raise, which the catch below describes. If it
            // raises none, the empty text is still stored, and the entry counts as failed because
            // the optional is set.
            if (entry.series->failureText().isEmpty())
                (void)entry.series->seriesEvent();
            entry.failure = entry.series->failureText();
        }
    } catch (const std::exception &error) {
        entry.failure = describeError(error);
    }
    if (entry.failure) {
        failures_.insert(entry.master->id(), *entry.failure);
        // Lets gather see at once whether a failure belongs to a calendar that does not count,
        // without looking at each entry.
        failureCalendars.insert(entry.calendar);
    }
}

MonthCalendarProjection::Source::Source(std::shared_ptr<const std::vector<CalendarEvent>> masters,
                                        const QString &zoneName, const SeriesSource &preparedSeries)
    : masters_(std::move(masters)), zone_(zoneName)
{
    readAll(preparedSeries);
}

void MonthCalendarProjection::Source::readAll(const SeriesSource &preparedSeries)
{
    const TimeZone &zone = CalendarDates::zone(zone_);
    entries_.reserve(masters_->size());
    QHash<QString, int> calendarIndex;
    int lastCalendar = -1;
    // Two equal hashes count as a repeated id: only costs the slower path.
    std::vector<size_t> idHashes;
    idHashes.reserve(masters_->size());
    QSet<int> failureCalendars;
    for (const CalendarEvent &master : *masters_) {
        // Deleted masters get no entry, so a place in `entries_` is not a place in the list of
        // masters. The week index and `visits` speak of places in `entries_`.
        if (master.isDeleted())
            continue;
        Entry &entry = entries_.emplace_back();
        entry.master = &master;
        // Masters mostly come in runs of one calendar.
        if (lastCalendar >= 0 && master.calendarId() == calendarIds_[size_t(lastCalendar)]) {
            entry.calendar = lastCalendar;
        } else if (const auto known = calendarIndex.constFind(master.calendarId()); known != calendarIndex.cend()) {
            entry.calendar = *known;
        } else {
            entry.calendar = int(calendarIds_.size());
            calendarIndex.insert(master.calendarId(), entry.calendar);
            calendarIds_.push_back(master.calendarId());
        }
        lastCalendar = entry.calendar;
        idHashes.push_back(qHash(master.id()));
        read(entry, master, zone, preparedSeries);
        noteFailure(entry, failureCalendars);
    }
    failureCalendars_ = std::vector<int>(failureCalendars.begin(), failureCalendars.end());
    std::sort(idHashes.begin(), idHashes.end());
    idsRepeat_ = std::adjacent_find(idHashes.begin(), idHashes.end()) != idHashes.end();
    indexSingles();
}

// Splits the entries into short single events, which are filed by the week of their start, and the
// rest, which `visits` returns for any window. Afterwards `shortSingles_` holds the places week by
// week, and `weekStarts_` tells where each week begins in it.
void MonthCalendarProjection::Source::indexSingles()
{
    shortSingles_.clear();
    weekStarts_.clear();
    walked_.clear();
    longestShortMicros_ = 0;
    std::vector<quint32> singles;
    // Start values beyond any real start, so the first short event replaces both.
    Instant first = Instant::fromMicros(std::numeric_limits<qint64>::max());
    Instant last = Instant::fromMicros(std::numeric_limits<qint64>::min());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry &entry = entries_[i];
        const qint64 length = entry.start.microsUntil(entry.end);
        // Series and failed entries have no usable endpoints and must be walked. An end before the
        // start gives a negative length, which passes as short but never lowers the longest length
        // below zero.
        if (!entry.series && !entry.failure && length <= kShortSingleMicros) {
            singles.push_back(quint32(i));
            longestShortMicros_ = std::max(longestShortMicros_, length);
            first = std::min(first, entry.start);
            last = std::max(last, entry.start);
        } else {
            walked_.push_back(quint32(i));
        }
    }
    if (singles.empty())
        return;
    // Counted into weeks rather than sorted; starts spread over too many weeks
    // are all walked, as every build once walked every master.
    const qint64 weeks = first.microsUntil(last) / kWeekMicros + 1;
    // `last` is not before `first`, so a negative distance would mean that the difference did not
    // fit its type. The limit on weeks keeps one far-off date from making the table huge.
    if (first.microsUntil(last) < 0 || weeks > kMostWeeks) {
        walked_.insert(walked_.end(), singles.begin(), singles.end());
        std::sort(walked_.begin(), walked_.end());
        longestShortMicros_ = 0;
        return;
    }
    firstWeek_ = first;
    // A counting sort: each week's count goes one slot to the right, and the running sum turns
    // counts into beginnings. Starts in weeks 0, 2 and 2 give 0, 1, 0, 2 and then 0, 1, 1, 3, so
    // week 2 owns places 1 and 2 and week 1 is empty. The extra last slot closes the last week.
    weekStarts_.assign(size_t(weeks) + 1, 0);
    const auto weekOf = [&](quint32 place) { return size_t(first.microsUntil(entries_[place].start) / kWeekMicros); };
    for (const quint32 place : singles)
        ++weekStarts_[weekOf(place) + 1];
    for (size_t w = 1; w < weekStarts_.size(); ++w)
        weekStarts_[w] += weekStarts_[w - 1];
    shortSingles_.resize(singles.size());
    // The next free slot of each week. It is a copy, because `weekStarts_` must keep the
    // beginnings while the places are filled in.
    std::vector<quint32> next(weekStarts_.begin(), weekStarts_.end() - 1);
    for (const quint32 place : singles)
        shortSingles_[next[weekOf(place)]++] = place;
}

// Answers the entries a build over [from, to) has to look at. It may name too many, since whole
// weeks are taken, but leaves out none that touch the range; gather makes the exact test.
void MonthCalendarProjection::Source::visits(Instant from, Instant to, std::vector<quint32> &out) const
{
    out = walked_;
    if (!shortSingles_.empty()) {
        // A single event that touches [from, to) starts before `to`, and no
        // earlier than the longest of them before `from`: the weeks of those starts.
        const qint64 weeks = qint64(weekStarts_.size()) - 1;
        // Gives -1 before the first bucket and the number of weeks after the last one, so a range
        // wholly outside the index ends up with its first week past its last and adds nothing.
        const auto weekAt = [&](Instant at) {
            const qint64 micros = firstWeek_.microsUntil(at);
            return micros < 0 ? qint64(-1) : std::min(micros / kWeekMicros, weeks);
        };
        // With a longest event of 10 days and `from` 30 days after the first start, the search
        // begins at day 20, which is week 2. An event from an earlier week would have ended before
        // `from`.
        const qint64 firstWeek = std::max<qint64>(weekAt(from.plusMicros(-longestShortMicros_)), 0);
        const qint64 lastWeek = std::min(weekAt(to), weeks - 1);
        if (firstWeek <= lastWeek)
            out.insert(out.end(), shortSingles_.begin() + weekStarts_[size_t(firstWeek)],
                       shortSingles_.begin() + weekStarts_[size_t(lastWeek) + 1]);
    }
    // Restores the order of the masters, which the buckets had broken up. Occurrences depends on
    // it: of two events with the same key, the one put later wins.
    std::sort(out.begin(), out.end());
}

MonthCalendarProjection::Source::Source(std::shared_ptr<const std::vector<CalendarEvent>> masters,
                                        std::shared_ptr<const EventRangeIndex> index)
    : masters_(std::move(masters)), index_(std::move(index)), zone_(index_->zone())
{
    // The index was built from these very masters, place for place.
    const size_t count = masters_->size();
    // Places would not match between the two lists. A debug build stops at the assertion;
    // otherwise the index is dropped and the masters are read as if there were none.
    if (index_->masterCount() != count) {
        Q_ASSERT_X(false, "MonthCalendarProjection::Source", "an index of other masters");
        index_.reset();
        readAll({});
        return;
    }
    const TimeZone &zone = CalendarDates::zone(zone_);
    entries_.reserve(count);
    calendarIds_ = std::vector<QString>(index_->calendarIds().begin(), index_->calendarIds().end());
    QSet<int> failureCalendars;
    for (size_t place = 0; place < count; ++place) {
        const EventRangeIndex::MasterRead known = index_->read(place);
        if (known.deleted)
            continue;
        const CalendarEvent &master = (*masters_)[place];
        Entry &entry = entries_.emplace_back();
        entry.master = &master;
        entry.calendar = known.calendarSlot;
        // Ready endpoints from the index save parsing the texts again.
        if (known.span) {
            entry.start = known.span->first;
            entry.end = known.span->second;
        } else if (known.recurring && known.series && !master.occurrenceKey()) {
            // The series belongs to the index, which this source holds through `index_`, so
            // nothing is added to `prepared_`.
            entry.series = known.series;
        } else {
            // What the index has no usable reading for goes the ordinary way, which also produces
            // the failure text if the master cannot be read.
            read(entry, master, zone, {});
        }
        noteFailure(entry, failureCalendars);
    }
    failureCalendars_ = std::vector<int>(failureCalendars.begin(), failureCalendars.end());
    idsRepeat_ = index_->idsRepeat();
    indexSingles();
}

MonthCalendarProjection::Source::~Source() = default;

MonthCalendarProjection MonthCalendarProjection::build(const std::vector<MirvoCalendar> &calendars,
                                                       const std::vector<CalendarEvent> &masters,
                                                       const QString &locale, const CivilDate &month,
                                                       const AppSettings &settings,
                                                       const std::optional<ZonedDateTime> &today,
                                                       const Options &options)
{
    // Borrowed for this build only.
    const std::shared_ptr<const std::vector<CalendarEvent>> borrowed(&masters, [](const auto *) {});
    const Source source(borrowed, settings.timezone(), options.preparedSeries);
    return build(calendars, source, locale, month, settings, today, options);
}

MonthCalendarProjection MonthCalendarProjection::build(const std::vector<MirvoCalendar> &calendars,
                                                       const Source &source, const QString &locale,
                                                       const CivilDate &month, const AppSettings &settings,
                                                       const std::optional<ZonedDateTime> &today,
                                                       const Options &options)
{
    return std::move(buildMonths(calendars, source, locale, {month}, settings, today, options).front());
}

std::vector<MonthCalendarProjection> MonthCalendarProjection::buildMonths(const std::vector<MirvoCalendar> &calendars,
                                                                          const Source &source, const QString &locale,
                                                                          const std::vector<CivilDate> &months,
                                                                          const AppSettings &settings,
                                                                          const std::optional<ZonedDateTime> &today,
                                                                          const Options &options)
{
    std::vector<MonthCalendarProjection> out;
    out.reserve(months.size());
    // A source read in another zone would place all-day events wrongly.
    if (source.zone() != settings.timezone()) {
        // Each month then reads the masters again in the settings' zone. This ends after one step,
        // since the build over plain masters makes its source in that very zone.
        for (const CivilDate &month : months)
            out.push_back(build(calendars, source.masters(), locale, month, settings, today, options));
        return out;
    }
    const TimeZone &zone = CalendarDates::zone(settings.timezone());
    std::vector<Month> built;
    built.reserve(months.size());
    for (const CivilDate &month : months) {
        built.emplace_back(month, settings, zone, source.idsRepeat_);
        built.back().data->signedIn = options.signedIn;
    }
    // gather takes its first window from the front month, so it needs at least one.
    if (!built.empty())
        gather(calendars, source, settings, built);
    for (Month &month : built)
        out.push_back(finish(month, locale, settings, today, options));
    return out;
}

void MonthCalendarProjection::gather(const std::vector<MirvoCalendar> &calendars, const Source &source,
                                     const AppSettings &settings, std::vector<Month> &months)
{
    const QString &zoneName = settings.timezone();
    const TimeZone &zone = CalendarDates::zone(zoneName);
    QSet<QString> counted;
    for (const MirvoCalendar &c : calendars)
        if (c.visible() && c.id().startsWith(kMirvoPrefix))
            counted.insert(c.id());
    // Visibility by calendar slot, worked out once, so that each visited entry needs an array
    // lookup instead of a hash of its calendar id.
    std::vector<char> counts(source.calendarIds_.size());
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = counted.contains(source.calendarIds_[i]);

    // The source's own failures, when all of them count and no two masters
    // share an id (an expansion's failure then never meets one of them).
    const bool sourceFailures =
        !source.idsRepeat_ &&
        std::all_of(source.failureCalendars_.begin(), source.failureCalendars_.end(), [&](int c) { return counts[c]; });
    // The smallest range that covers every month's window. It may include weeks between months
    // that are asked for by none of them; the test per month sorts those out.
    Instant from = months.front().windowStart, to = months.front().windowEnd;
    for (Month &month : months) {
        if (sourceFailures)
            month.data->failures = source.failures_;
        from = std::min(from, month.windowStart);
        to = std::max(to, month.windowEnd);
    }
    const bool several = months.size() > 1;
    // Scratch lists kept per thread, so their storage is reused from one build to the next. The
    // occurrences are cleared at the end, which frees their texts but keeps the room.
    thread_local std::vector<OccurrenceExpansion::Occurrence> all, one;
    thread_local std::vector<quint32> visits;
    source.visits(from, to, visits);
    for (const quint32 place : visits) {
        const Source::Entry &entry = source.entries_[place];
        if (!counts[entry.calendar])
            continue;
        const CalendarEvent &master = *entry.master;
        // Failed entries are among the walked ones, so they are met here whatever the window is.
        // They are reported one by one only when the source's whole table could not be handed over
        // above.
        if (entry.failure) {
            if (!sourceFailures)
                for (Month &month : months)
                    month.data->failures.insert(master.id(), *entry.failure);
            continue;
        }
        if (!entry.series) {
            // The days are read when the first month needs them and reused for the others, since
            // they do not depend on the window.
            std::optional<MonthCalendarLayout::TimeSpan> span;
            for (Month &month : months) {
                // The same rule as for occurrences of a series: an event without length must lie
                // in the half-open window, any other must overlap it.
                const bool inWindow = entry.start == entry.end
                    ? month.windowStart <= entry.start && entry.start < month.windowEnd
                    : entry.start < month.windowEnd && entry.end > month.windowStart;
                if (!inWindow)
                    continue;
                if (!span)
                    span = master.allDay() ? MonthCalendarLayout::timeSpan(master, zone)
                                           : MonthCalendarLayout::timedSpan(entry.start, entry.end, zone);
                month.taken.beginMaster(master.id());
                month.taken.put(master, *span);
            }
            continue;
        }
        // Several months share one expansion over all their weeks; where it
        // fails, each month expands its own, and fails as it alone would.
        bool shared = false;
        if (several) {
            try {
                entry.series->expandFields(zoneName, from, to, all);
                shared = true;
            } catch (...) {
            }
        }
        // The try sits inside the loop so that a failure in one month is noted there, while the
        // other months still get their occurrences.
        for (Month &month : months) {
            try {
                if (shared) {
                    takeSeries(entry, all, std::pair(month.windowStart, month.windowEnd), zone, month.taken);
                } else {
                    entry.series->expandFields(zoneName, month.windowStart, month.windowEnd, one);
                    takeSeries(entry, one, std::nullopt, zone, month.taken);
                }
            } catch (const std::exception &error) {
                month.data->failures.insert(master.id(), describeError(error));
            }
        }
    }
    all.clear();
    one.clear();
}

MonthCalendarProjection MonthCalendarProjection::finish(Month &month, const QString &locale,
                                                        const AppSettings &settings,
                                                        const std::optional<ZonedDateTime> &today,
                                                        const Options &options)
{
    const TimeZone &zone = CalendarDates::zone(settings.timezone());
    const std::shared_ptr<Data> &data = month.data;
    std::vector<MonthCalendarLayout::TimeSpan> times;
    data->events = month.taken.take(times);
    // Sorting rearranges the events, so `times` no longer matches them afterwards. The answered
    // spans do, and the week rows below must use those.
    const std::vector<MonthCalendarLayout::DaySpan> spans = MonthCalendarLayout::sort(
        data->events, times, zone,
        MonthCalendarLayout::CompareOptions{.considerCompletion = true, .signedIn = options.signedIn});

    MonthCalendarMetadata::DayOptions dayOptions;
    dayOptions.today = today;
    dayOptions.weatherByDate = options.weatherByDate;
    dayOptions.dateBackgroundColors = options.dateBackgroundColors;
    dayOptions.dateBackgroundOpacity = options.dateBackgroundOpacity;
    QSet<QString> visibleDates;
    // A day cell and an entry in `visibleDates` are made for the same days, so events can only
    // appear where a day is shown.
    for (CivilDate d = month.shownFrom; d <= month.shownTo; d = d.addDays(1)) {
        data->days.push_back(MonthCalendarMetadata::day(d, locale, month.monthStart, settings, dayOptions));
        visibleDates.insert(d.toString());
    }

    // The rows take their events from the sorted list, with the days `sort` read.
    MonthCalendarLayout::WeekOptions weekOptions;
    weekOptions.maxRows = options.maxRows;
    weekOptions.visibleDates = std::move(visibleDates);
    // gridEnd is the last day of the last row, so stepping by 7 stops after it. A lead of 2, 30
    // days and a trail of 3 make 35 days and five rows.
    for (CivilDate weekStart = month.gridStart; weekStart <= month.gridEnd; weekStart = weekStart.addDays(7)) {
        QList<CivilDate> dates;
        for (int i = 0; i < 7; ++i)
            dates << weekStart.addDays(i);
        data->weeks.push_back(
            MonthCalendarLayout::week(dates, data->events, spans, settings, options.signedIn, weekOptions));
    }
    return MonthCalendarProjection(data);
}

MonthCalendarProjection MonthCalendarProjection::fromService(const QString &locale, const CivilDate &month,
                                                             const MirvoEventService &service,
                                                             const std::optional<ZonedDateTime> &today)
{
    Options options;
    options.signedIn = service.isAccountSource();
    // The lambda holds its own share of the index, so the prepared series stay available while the
    // options are in use. Without an index the source prepares each series itself.
    if (std::shared_ptr<const EventRangeIndex> index = service.rangeIndex())
        options.preparedSeries = [index](const CalendarEvent &master) { return index->preparedSeries(master); };
    return build(service.calendars(), service.masters(), locale, month, service.repository().workspace().settings(),
                 today, options);
}

// The list for one day: events that cover it, one per key, with their completed flag set to the
// state on that day, open ones first. An unreadable time raises FormatError to the caller, unlike
// in a month build.
std::vector<CalendarEvent> MonthCalendarProjection::eventsOnDay(const std::vector<CalendarEvent> &events,
                                                                const CivilDate &day, bool showCompleted,
                                                                bool signedIn, const QString &zoneName)
{
    const TimeZone &zone = CalendarDates::zone(zoneName);
    const QString dayText = day.toString();
    QSet<QString> seen;
    std::vector<CalendarEvent> out;
    for (const CalendarEvent &e : events) {
        if (e.isDeleted())
            continue;
        // Here the first event with a key wins, where a month build keeps the last. A deleted
        // event is skipped before this and does not use up its key.
        const qsizetype before = seen.size();
        seen.insert(MonthCalendarLayout::eventKey(e));
        if (seen.size() == before)
            continue;
        const auto [first, last] = MonthCalendarLayout::dateRange(e, zone);
        if (day < first || last < day)
            continue;
        // Asked for this day, not for the event's first day: an event over three days may be done
        // on the second and open on the third.
        const bool done = MonthCalendarLayout::isCompleted(e, dayText, signedIn);
        if (done && !showCompleted)
            continue;
        out.push_back(e.completed() == done ? e : e.copyWith({.completed = done}));
    }
    // `compare` would judge completion by each event's own first day, so it is told to ignore it,
    // and the split below uses the flag set above. The split is stable: A done, B open, C done, D
    // open becomes B, D, A, C.
    MonthCalendarLayout::sort(out, zone,
                              MonthCalendarLayout::CompareOptions{.considerCompletion = false, .signedIn = signedIn});
    // Each copy's flag is its completion on the day.
    std::stable_partition(out.begin(), out.end(), [](const CalendarEvent &e) { return !e.completed(); });
    return out;
}

QHash<QString, MonthDayInfo> MonthCalendarProjection::dayInfo() const
{
    QHash<QString, MonthDayInfo> out;
    out.reserve(qsizetype(d_->days.size()));
    // Holds only the shown days; a caller asking for another date finds no entry.
    for (const MonthDayInfo &d : d_->days)
        out.insert(d.key(), d);
    return out;
}

std::vector<CalendarEvent> MonthCalendarProjection::eventsOn(const CivilDate &day) const
{
    // Chooses from the events gathered for this month's block, so a day outside the block gets
    // only those of them that happen to reach it.
    return eventsOnDay(d_->events, day, d_->settings.showCompleted(), d_->signedIn, d_->settings.timezone());
}
