#include "shared/services/events/event_range_index.h"

#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/recurrence_plan_support.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

constexpr qint64 kDayMicros = qint64(86400) * 1000000;

Instant parseInstantOrThrow(const QString &text)
{
    if (auto i = iso8601::parseInstant(text))
        return *i;
    throw FormatError(QStringLiteral("Invalid date format"));
}

CivilDate parseDateOrThrow(const QString &text)
{
    if (auto parts = iso8601::parse(text))
        return parts->date;
    throw FormatError(QStringLiteral("Invalid date format"));
}

CivilDate civilInZone(Instant instant, const TimeZone &zone)
{
    return LocalDateTime::fromWallMicros(zone.wallMicrosAt(instant)).date;
}

constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max();

// The order of the result: all-day first, then by start text. A start text of
// the usual forms ("yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss.zzzZ") is also read as a
// number that orders as the text does: its digits, doubled, plus one for a time.
struct DisplayKey {
    quint64 rank = 0;
    bool numeric = false;
    bool allDay = false;

    static DisplayKey of(const CalendarEvent &e)
    {
        DisplayKey k;
        k.allDay = e.allDay();
        const QString &start = e.start();
        if (start.size() != 10 && start.size() != 24)
            return k;
        const char16_t *t = reinterpret_cast<const char16_t *>(start.constData());
        bool ok = true;
        auto number = [&](int from, int count) {
            quint64 v = 0;
            for (int c = from; c < from + count; ++c) {
                const unsigned d = unsigned(t[c]) - u'0';
                ok = ok && d <= 9;
                v = v * 10 + d;
            }
            return v;
        };
        const bool timed = start.size() == 24;
        quint64 digits = number(0, 4) * 10000 + number(5, 2) * 100 + number(8, 2);
        ok = ok && t[4] == u'-' && t[7] == u'-';
        if (timed) {
            ok = ok && t[10] == u'T' && t[13] == u':' && t[16] == u':' && t[19] == u'.' && t[23] == u'Z';
            digits = (((digits * 100 + number(11, 2)) * 100 + number(14, 2)) * 100 + number(17, 2)) * 1000 +
                     number(20, 3);
        }
        if (!ok)
            return k;
        k.rank = (timed ? digits : digits * 1000000000) * 2 + (timed ? 1 : 0);
        k.numeric = true;
        return k;
    }
};

// What the range query needs of one master, worked out once per document (the
// guest event list, or one account snapshot) and zone: parsed times and day span
// of single events, the input map and the time bounds of series.
struct RangeEntry {
    CalendarEvent event;
    int calendarSlot = 0;
    bool recurring = false;
    std::exception_ptr error; // an unreadable master
    qint64 startUs = 0, endUs = 0;
    qint64 firstDay = 0, lastDay = 0;
    SharedJson input;
    // The series read once for every query of this document.
    std::shared_ptr<const OccurrenceExpansion::Prepared> prepared;
    // The record the plain occurrences share: the series event with the master's
    // completion dates and revision. Made by the first query that shows one.
    mutable std::optional<CalendarEvent> occurrenceBase;
    // A single event without a revision, shown with revision 1.
    mutable std::optional<CalendarEvent> revised;
    // Day numbers of the completed dates that are canonical "yyyy-MM-dd" texts, sorted:
    // an occurrence's day text is in the set exactly when its number is in here.
    std::vector<qint64> completedDays;
    bool seriesFailed = false;
    qint64 lowerUs = std::numeric_limits<qint64>::min(), upperUs = kUnbounded;
    DisplayKey key; // single events
    // Single events without per-day marks are completed as their flag says (guest) or not at all (account).
    bool plainCompletion = false;
};

// What a query reads of every entry, side by side so that passing over the entries
// a query does not need touches little memory: the time span (series: their bounds).
struct RangeProbe {
    enum Kind : quint8 { single, series, unreadable };
    qint64 from = 0, to = 0;
    int calendarSlot = 0;
    Kind kind = single;
};

qint64 endpointMicros(const Json &override_, std::string_view timedKey, std::string_view dateKey, const TimeZone &zone,
                      bool &found)
{
    if (const Json *timed = json::find(override_, timedKey); timed && timed->is_object()) {
        if (auto text = json::optString(*timed, "instant"))
            if (auto i = iso8601::parseInstant(*text)) {
                found = true;
                return i->micros();
            }
    }
    if (auto date = json::optString(override_, dateKey))
        if (auto d = CivilDate::parse(*date)) {
            found = true;
            return CalendarDates::fromCivil(*d, 0, zone).micros();
        }
    return 0;
}

void seriesBounds(RangeEntry &entry, const TimeZone &zone)
{
    const CalendarEvent &e = entry.event;
    qint64 start, end;
    if (e.allDay()) {
        start = CalendarDates::fromCivil(parseDateOrThrow(e.start()), 0, zone).micros();
        end = CalendarDates::fromCivil(parseDateOrThrow(e.end()), 0, zone).micros();
    } else {
        start = parseInstantOrThrow(e.start()).micros();
        end = parseInstantOrThrow(e.end()).micros();
    }
    const qint64 slack = 2 * kDayMicros;
    qint64 lower = start, upper = kUnbounded;
    try {
        const Json &input = *entry.input;
        WallSeconds wallStart;
        if (e.allDay()) {
            wallStart = wall_clock::parseCivil(json::optString(input, "startDate").value_or(QString()), false);
        } else {
            const Json *s = json::find(input, "start");
            wallStart = wall_clock::parseCivil(
                s ? json::optString(*s, "localDateTime").value_or(QString()) : QString(), true);
        }
        const RecurrenceRule rule(*e.recurrence(), wallStart, e.allDay());
        if (rule.until())
            upper = (*rule.until()) * 1000000 + std::max<qint64>(end - start, 0) + slack;
    } catch (const std::exception &) {
        upper = kUnbounded; // the expansion will tell
    }
    // An exception may move its occurrence anywhere.
    for (const Json &ex : e.exceptions()) {
        const Json *overrides = json::find(ex, "overrides");
        if (!overrides || !overrides->is_object())
            continue;
        bool hasStart = false, hasEnd = false;
        const qint64 s = endpointMicros(*overrides, "start", "startDate", zone, hasStart);
        const qint64 f = endpointMicros(*overrides, "end", "endDateExclusive", zone, hasEnd);
        if (hasStart)
            lower = std::min(lower, s);
        if (hasEnd && upper != kUnbounded)
            upper = std::max(upper, f + slack);
        if (hasStart && upper != kUnbounded)
            upper = std::max(upper, s + slack);
    }
    entry.lowerUs = lower - slack;
    entry.upperUs = upper;
}

// Equal values of equal kinds: 1 and 1.0 differ here, as they do to the readers of
// rules; an integer is the same whether it was read as signed or unsigned.
bool sameJsonValue(const Json &a, const Json &b)
{
    if (a.is_number_integer() && b.is_number_integer())
        return a == b;
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !sameJsonValue(x.value(), y.value()))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameJsonValue(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

bool sameJson(const SharedJson &a, const SharedJson &b)
{
    return a == b || (a && b && sameJsonValue(*a, *b));
}

// Whether two records hold the same content. A commit normalizes the whole document
// through JSON, so the events it did not change come back as equal, new records.
// An index entry derives from every field of its record (times, day span, order
// key, completion marks, a series' input map, and the copies it shows, which carry
// all the other fields), so only such a record takes over the entry.
bool sameContent(const CalendarEvent &a, const CalendarEvent &b)
{
    if (a.isSameRecord(b))
        return true;
    return a.id() == b.id() && a.calendarId() == b.calendarId() && a.title() == b.title() && a.start() == b.start() &&
           a.end() == b.end() && a.notes() == b.notes() && a.location() == b.location() && a.allDay() == b.allDay() &&
           a.completed() == b.completed() && a.reminders() == b.reminders() && a.reminderIds() == b.reminderIds() &&
           a.timeZone() == b.timeZone() && a.color() == b.color() && a.localRevision() == b.localRevision() &&
           a.completedDates() == b.completedDates() && a.incompleteDates() == b.incompleteDates() &&
           a.occurrenceKey() == b.occurrenceKey() && a.deletedAt() == b.deletedAt() &&
           sameJson(a.sharedRecurrence(), b.sharedRecurrence()) && sameJson(a.sharedExceptions(), b.sharedExceptions()) &&
           sameJson(a.sharedAttachments(), b.sharedAttachments());
}

// Whether two records make the same series input: everything but the marks and
// the revision, which the input does not carry.
bool sameSeriesInput(const CalendarEvent &a, const CalendarEvent &b)
{
    if (a.isSameRecord(b))
        return true;
    return a.id() == b.id() && a.calendarId() == b.calendarId() && a.title() == b.title() && a.start() == b.start() &&
           a.end() == b.end() && a.notes() == b.notes() && a.location() == b.location() && a.allDay() == b.allDay() &&
           a.completed() == b.completed() && a.reminders() == b.reminders() && a.reminderIds() == b.reminderIds() &&
           a.timeZone() == b.timeZone() && a.color() == b.color() && a.occurrenceKey() == b.occurrenceKey() &&
           a.deletedAt() == b.deletedAt() && sameJson(a.sharedRecurrence(), b.sharedRecurrence()) &&
           sameJson(a.sharedExceptions(), b.sharedExceptions()) && sameJson(a.sharedAttachments(), b.sharedAttachments());
}

void fillEntry(RangeEntry &entry, const QString &zoneName, const TimeZone &zone)
{
    const CalendarEvent &e = entry.event;
    entry.recurring = e.recurrence() != nullptr;
    try {
        if (entry.recurring) {
            for (const QString &d : e.completedDates())
                if (const auto date = CivilDate::parse(d); date && date->toString() == d)
                    entry.completedDays.push_back(date->dayNumber());
            std::sort(entry.completedDays.begin(), entry.completedDays.end());
            entry.input = shared_json::share(recurrence_plan::inputOf(e, zoneName, true));
            entry.prepared = OccurrenceExpansion::Prepared::prepare(entry.input);
            entry.seriesFailed = entry.prepared->failed();
            seriesBounds(entry, zone);
        } else {
            entry.key = DisplayKey::of(e);
            entry.plainCompletion = e.completedDates().isEmpty() && e.incompleteDates().isEmpty();
            if (e.allDay()) {
                entry.startUs = CalendarDates::fromCivil(parseDateOrThrow(e.start()), 0, zone).micros();
                entry.endUs = CalendarDates::fromCivil(parseDateOrThrow(e.end()), 0, zone).micros();
            } else {
                entry.startUs = parseInstantOrThrow(e.start()).micros();
                entry.endUs = parseInstantOrThrow(e.end()).micros();
            }
            const auto [first, last] = MonthCalendarLayout::dateRange(e, zone);
            entry.firstDay = first.dayNumber();
            entry.lastDay = last.dayNumber();
        }
    } catch (...) {
        entry.error = std::current_exception();
    }
}

// Whether some day of the event inside the range is not marked done.
bool hasIncompleteDay(const CalendarEvent &e, qint64 firstDay, qint64 lastDay, qint64 rangeFirst, qint64 rangeLast,
                      bool guest)
{
    const qint64 from = std::max(firstDay, rangeFirst);
    const qint64 to = std::min(lastDay, rangeLast);
    if (to < from)
        return false;
    if (guest && !e.recurrence() && e.completed()) {
        for (const QString &d : e.incompleteDates())
            if (auto date = CivilDate::parse(d); date && date->dayNumber() >= from && date->dayNumber() <= to)
                return true;
        return false;
    }
    if (e.completedDates().size() < to - from + 1)
        return true;
    for (qint64 day = from; day <= to; ++day)
        if (!e.completedDates().contains(CivilDate::fromDayNumber(day).toString()))
            return true;
    return false;
}

// Whether a single event counts as completed in a range starting on day `rangeFirst`.
bool singleCompleted(const RangeEntry &entry, qint64 rangeFirst, bool account)
{
    const CalendarEvent &master = entry.event;
    const qint64 reference = std::max(rangeFirst, entry.firstDay);
    return (!account && entry.firstDay != entry.lastDay) ? master.completed()
           : entry.plainCompletion                       ? !account && master.completed()
                                                         : MonthCalendarLayout::isCompleted(
                                     master, CivilDate::fromDayNumber(reference).toString(), account);
}

// The record shown for a single event.
CalendarEvent singleRecord(const RangeEntry &entry, bool completed)
{
    const CalendarEvent &master = entry.event;
    if (completed == master.completed() && master.localRevision())
        return master;
    if (completed == master.completed()) {
        // The same copy for every query: made once.
        if (!entry.revised)
            entry.revised = master.copyWith({.localRevision = master.localRevision().value_or(1)});
        return *entry.revised;
    }
    return master.copyWith({.completed = completed, .localRevision = master.localRevision().value_or(1)});
}

// The record the plain occurrences of a series share: made by the first query that shows one.
const CalendarEvent &occurrenceBase(const RangeEntry &entry)
{
    if (!entry.occurrenceBase) {
        const CalendarEvent &master = entry.event;
        const std::optional<qint64> &revision = master.localRevision();
        const CalendarEvent &series = entry.prepared->seriesEvent();
        entry.occurrenceBase =
            series.copyWith({.completedDates = master.completedDates(),
                             .localRevision = revision ? *revision : series.localRevision().value_or(1)});
    }
    return *entry.occurrenceBase;
}

// Whether the day of an occurrence is marked done. Raises for a start it cannot read.
bool occurrenceCompleted(const RangeEntry &entry, const CalendarEvent &base,
                         const OccurrenceExpansion::Occurrence &o, const TimeZone &zone)
{
    if (entry.completedDays.empty())
        return false;
    const qint64 day = base.allDay() ? parseDateOrThrow(o.start.left(10)).dayNumber()
                                     : Instant::floorDiv(zone.wallMicrosAt(o.startInstant), kDayMicros);
    return std::binary_search(entry.completedDays.begin(), entry.completedDays.end(), day);
}

CalendarEvent occurrenceRecord(const CalendarEvent &base, QString start, QString end, QString key,
                               const std::shared_ptr<const CalendarEvent::Fields> &changed, bool completed)
{
    if (!changed)
        return CalendarEvent::occurrence(base, std::move(start), std::move(end), std::move(key), completed);
    CalendarEvent::Fields f = *changed;
    f.completed = completed;
    f.completedDates = base.completedDates();
    f.localRevision = base.localRevision();
    return CalendarEvent(std::move(f));
}

// All-day occurrences first, then by start text, keeping the order of equal ones.
// keys[i] is the key of events[i]; the events are moved out.
std::vector<CalendarEvent> sortedForDisplay(std::vector<CalendarEvent> &events, const std::vector<DisplayKey> &keys)
{
    const size_t n = events.size();
    thread_local std::vector<quint32> order;
    order.resize(n);
    if (std::all_of(keys.begin(), keys.end(), [](const DisplayKey &k) { return k.numeric; })) {
        // A stable radix sort of the ranks, all-day ones first: each group is
        // shifted to start at its smallest rank, so a month of starts needs a few
        // passes of 11 bits, and a pass whose digit every key shares is skipped.
        constexpr quint64 kNone = std::numeric_limits<quint64>::max();
        quint64 lowest[2] = {kNone, kNone}, highest[2] = {0, 0};
        for (const DisplayKey &k : keys) {
            const int g = k.allDay ? 0 : 1;
            lowest[g] = std::min(lowest[g], k.rank);
            highest[g] = std::max(highest[g], k.rank);
        }
        const quint64 allDaySpan = lowest[0] == kNone ? 0 : highest[0] - lowest[0] + 1;
        thread_local std::vector<std::pair<quint64, quint32>> ranked, spare;
        ranked.resize(n);
        spare.resize(n);
        quint64 bits = 0;
        for (size_t i = 0; i < n; ++i) {
            const DisplayKey &k = keys[i];
            const quint64 v = k.allDay ? k.rank - lowest[0] : allDaySpan + (k.rank - lowest[1]);
            ranked[i] = {v, quint32(i)};
            bits |= v;
        }
        constexpr int kDigit = 11;
        std::array<quint32, 1 << kDigit> counts;
        for (int shift = 0; shift < 64 && (bits >> shift) != 0; shift += kDigit) {
            counts.fill(0);
            for (const auto &e : ranked)
                ++counts[(e.first >> shift) & ((1 << kDigit) - 1)];
            if (std::find(counts.begin(), counts.end(), quint32(n)) != counts.end())
                continue;
            quint32 at = 0;
            for (quint32 &c : counts)
                at += std::exchange(c, at);
            for (const auto &e : ranked)
                spare[counts[(e.first >> shift) & ((1 << kDigit) - 1)]++] = e;
            ranked.swap(spare);
        }
        for (size_t i = 0; i < n; ++i)
            order[i] = ranked[i].second;
    } else {
        for (size_t i = 0; i < n; ++i)
            order[i] = quint32(i);
        std::stable_sort(order.begin(), order.end(), [&](quint32 i, quint32 j) {
            if (keys[i].allDay != keys[j].allDay)
                return keys[i].allDay;
            return QString::compare(events[i].start(), events[j].start()) < 0;
        });
    }
    std::vector<CalendarEvent> sorted;
    sorted.reserve(n);
    for (quint32 i : order)
        sorted.push_back(std::move(events[i]));
    events.clear();
    return sorted;
}

} // namespace

struct EventRangeIndex::Private {
    QString zone;
    Source source = Source::guest;
    QStringList calendarIds; // by slot
    std::vector<RangeEntry> entries;
    std::vector<RangeProbe> probes; // probes[i] of entries[i]
    mutable std::optional<qint64> longestReminder; // worked out when first asked
    mutable std::optional<bool> idsRepeat;         // likewise
    QHash<QString, std::size_t> seriesById; // recurring entries
};

namespace {

// What a query over [start, end) works out before it walks the probes.
struct RangeWindow {
    RangeWindow(const QString &zoneName, EventRangeIndex::Source source, const QStringList &calendarIds,
                Instant start, Instant end, const QSet<QString> &visible)
        : zone(CalendarDates::zone(zoneName)), from(start.micros()), to(end.micros()),
          firstDay(civilInZone(start, zone).dayNumber()), reversed(to <= from),
          account(source == EventRangeIndex::Source::account), slotVisible(calendarIds.size())
    {
        for (int i = 0; i < calendarIds.size(); ++i)
            slotVisible[i] = visible.contains(calendarIds[i]);
    }

    const TimeZone &zone;
    qint64 from, to;
    qint64 firstDay;
    bool reversed;
    bool account;
    std::vector<char> slotVisible;
};

} // namespace

// Fills an index master by master: all at once for the constructor, a slice at a
// time for a build.
struct EventRangeIndex::Filler {
    Filler(Private &into, const TimeZone &zone, const EventRangeIndex *previousIndex, size_t expected)
        : index(into), zone(zone),
          previous(previousIndex && previousIndex->d_->zone == into.zone ? previousIndex->d_.get() : nullptr)
    {
        index.entries.reserve(expected);
    }

    // The entry of the previous index for a record of the same content.
    const RangeEntry *previousEntry(const CalendarEvent &e)
    {
        if (!previous)
            return nullptr;
        const std::vector<RangeEntry> &old = previous->entries;
        // Events mostly keep their places: look at the next previous entry first.
        size_t at = cursor;
        if (at >= old.size() || old[at].event.id() != e.id()) {
            if (!byId) {
                byId.emplace();
                byId->reserve(qsizetype(old.size()));
                for (size_t i = 0; i < old.size(); ++i)
                    byId->insert(old[i].event.id(), i);
            }
            const auto it = byId->constFind(e.id());
            if (it == byId->cend())
                return nullptr;
            at = *it;
        }
        cursor = at + 1;
        return sameContent(old[at].event, e) ? &old[at] : nullptr;
    }

    void add(const CalendarEvent &e)
    {
        if (index.source == Source::guest && e.isDeleted())
            return;
        // Most events share a few calendars: the slot of the last one is tried first.
        if (lastSlot < 0 || index.calendarIds[lastSlot] != e.calendarId()) {
            auto slot = slotOf.find(e.calendarId());
            if (slot == slotOf.end()) {
                slot = slotOf.insert(e.calendarId(), int(index.calendarIds.size()));
                index.calendarIds.append(e.calendarId());
            }
            lastSlot = *slot;
        }
        if (const RangeEntry *old = previousEntry(e)) {
            RangeEntry entry = *old;
            entry.event = e;
            entry.calendarSlot = lastSlot;
            index.entries.push_back(std::move(entry));
            return;
        }
        RangeEntry entry{.event = e};
        entry.calendarSlot = lastSlot;
        fillEntry(entry, index.zone, zone);
        index.entries.push_back(std::move(entry));
    }

    void finish()
    {
        for (std::size_t i = 0; i < index.entries.size(); ++i)
            if (index.entries[i].recurring)
                index.seriesById.insert(index.entries[i].event.id(), i);
        index.probes.reserve(index.entries.size());
        for (const RangeEntry &e : index.entries)
            index.probes.push_back(RangeProbe{
                .from = e.recurring ? e.lowerUs : e.startUs,
                .to = e.recurring ? e.upperUs : e.endUs,
                .calendarSlot = e.calendarSlot,
                .kind = e.error ? RangeProbe::unreadable : e.recurring ? RangeProbe::series : RangeProbe::single});
    }

    Private &index;
    const TimeZone &zone;
    const Private *previous;
    size_t cursor = 0;
    std::optional<QHash<QString, size_t>> byId;
    QHash<QString, int> slotOf;
    int lastSlot = -1;
};

EventRangeIndex::EventRangeIndex(const std::vector<CalendarEvent> &masters, const QString &zoneName, Source source,
                                 const EventRangeIndex *previousIndex)
    : d_(std::make_unique<Private>())
{
    d_->zone = zoneName;
    d_->source = source;
    Filler filler(*d_, CalendarDates::zone(zoneName), previousIndex, masters.size());
    for (const CalendarEvent &e : masters)
        filler.add(e);
    filler.finish();
}

EventRangeIndex::EventRangeIndex(std::unique_ptr<Private> d) : d_(std::move(d)) {}

EventRangeIndex::~EventRangeIndex() = default;

const QString &EventRangeIndex::zone() const { return d_->zone; }

std::shared_ptr<const OccurrenceExpansion::Prepared>
EventRangeIndex::preparedSeries(const CalendarEvent &master) const
{
    const auto it = d_->seriesById.constFind(master.id());
    if (it == d_->seriesById.cend())
        return nullptr;
    const RangeEntry &entry = d_->entries[*it];
    return sameSeriesInput(entry.event, master) ? entry.prepared : nullptr;
}

namespace {

// The last index of each source: the views ask for the same document over and over.
struct KeptIndexes {
    SharedList<CalendarEvent> guestEvents;
    std::shared_ptr<const EventRangeIndex> guest;
    std::weak_ptr<const Json> accountSnapshot;
    std::shared_ptr<const EventRangeIndex> account;
};

KeptIndexes &kept()
{
    static KeptIndexes indexes;
    return indexes;
}

} // namespace

std::shared_ptr<const EventRangeIndex> EventRangeIndex::ofGuest(const SharedList<CalendarEvent> &events,
                                                                const QString &zone)
{
    const auto build = EventRangeIndexBuild::ofGuest(events, zone);
    build->advance();
    return build->index();
}

std::shared_ptr<const EventRangeIndex> EventRangeIndex::ofAccount(const AccountSnapshot &snapshot, const QString &zone)
{
    const auto build = EventRangeIndexBuild::ofAccount(snapshot, zone);
    build->advance();
    return build->index();
}

// ---- EventRangeIndexBuild

struct EventRangeIndexBuild::State {
    EventRangeIndex::Source source = EventRangeIndex::Source::guest;
    SharedList<CalendarEvent> guestEvents;
    AccountSnapshot snapshot;
    std::vector<CalendarEvent> accountMasters;
    // The index kept when the build began: what it reuses, and what it replaces.
    std::shared_ptr<const EventRangeIndex> previous;
    std::unique_ptr<EventRangeIndex::Private> building;
    std::optional<EventRangeIndex::Filler> filler;
    size_t next = 0;
    std::shared_ptr<const EventRangeIndex> index;

    const std::vector<CalendarEvent> &masters() const
    {
        return source == EventRangeIndex::Source::guest ? guestEvents.items() : accountMasters;
    }
    void start(const QString &zone, std::shared_ptr<const EventRangeIndex> kept)
    {
        previous = std::move(kept);
        building = std::make_unique<EventRangeIndex::Private>();
        building->zone = zone;
        building->source = source;
        filler.emplace(*building, CalendarDates::zone(zone), previous.get(), masters().size());
    }
};

EventRangeIndexBuild::EventRangeIndexBuild() : d_(std::make_unique<State>()) {}

EventRangeIndexBuild::~EventRangeIndexBuild() = default;

std::unique_ptr<EventRangeIndexBuild> EventRangeIndexBuild::ofGuest(const SharedList<CalendarEvent> &events,
                                                                    const QString &zone)
{
    std::unique_ptr<EventRangeIndexBuild> build(new EventRangeIndexBuild);
    State &s = *build->d_;
    KeptIndexes &k = kept();
    if (k.guest && k.guest->zone() == zone && k.guestEvents.holdsSameRecords(events)) {
        // A document stored again without a change to its events (a settings
        // write) holds the same records in a new list: the kept index serves it.
        k.guestEvents = events;
        s.index = k.guest;
        return build;
    }
    s.source = EventRangeIndex::Source::guest;
    s.guestEvents = events;
    s.start(zone, k.guest);
    return build;
}

std::unique_ptr<EventRangeIndexBuild> EventRangeIndexBuild::ofAccount(const AccountSnapshot &snapshot,
                                                                      const QString &zone)
{
    std::unique_ptr<EventRangeIndexBuild> build(new EventRangeIndexBuild);
    State &s = *build->d_;
    const KeptIndexes &k = kept();
    if (k.account && k.accountSnapshot.lock() == snapshot && k.account->zone() == zone) {
        s.index = k.account;
        return build;
    }
    s.source = EventRangeIndex::Source::account;
    s.snapshot = snapshot;
    s.accountMasters = AccountSnapshotReader(snapshot).masters();
    s.start(zone, k.account);
    return build;
}

bool EventRangeIndexBuild::advance(const std::function<bool()> &enough)
{
    State &s = *d_;
    if (s.index)
        return true;
    const std::vector<CalendarEvent> &masters = s.masters();
    while (s.next < masters.size()) {
        s.filler->add(masters[s.next++]);
        if (enough && s.next < masters.size() && enough())
            return false;
    }
    s.filler->finish();
    s.filler.reset();
    auto index = std::shared_ptr<const EventRangeIndex>(new EventRangeIndex(std::move(s.building)));
    // Kept unless another index took the place meanwhile; one of this very
    // document then serves instead.
    KeptIndexes &k = kept();
    const bool guest = s.source == EventRangeIndex::Source::guest;
    std::shared_ptr<const EventRangeIndex> &place = guest ? k.guest : k.account;
    if (place == s.previous) {
        place = index;
        if (guest)
            k.guestEvents = s.guestEvents;
        else
            k.accountSnapshot = s.snapshot;
    } else if (place && place->zone() == index->zone() &&
               (guest ? k.guestEvents.isSameList(s.guestEvents) : k.accountSnapshot.lock() == s.snapshot)) {
        index = place;
    }
    s.index = std::move(index);
    s.previous.reset();
    s.snapshot.reset();
    s.accountMasters.clear();
    return true;
}

const std::shared_ptr<const EventRangeIndex> &EventRangeIndexBuild::index() const { return d_->index; }

std::vector<CalendarEvent> EventRangeIndex::eventsInRange(Instant rangeStart, Instant rangeEnd,
                                                          const QSet<QString> &visibleCalendars,
                                                          bool showCompleted, bool strict) const
{
    const Private *index = d_.get();
    const QString &zoneName = index->zone;
    const RangeWindow window(zoneName, index->source, index->calendarIds, rangeStart, rangeEnd, visibleCalendars);
    const auto &[zone, from, to, rangeFirst, reversed, account, slotVisible] = window;
    const qint64 rangeLast = civilInZone(rangeEnd.plusMicros(-1), zone).dayNumber();

    // Gathered in buffers kept from call to call, and copied out once sorted: the
    // one large allocation of a query then comes after its many small ones.
    thread_local std::vector<CalendarEvent> out;
    thread_local std::vector<DisplayKey> keys;
    thread_local std::vector<OccurrenceExpansion::Occurrence> occurrences;
    out.clear();
    keys.clear();
    for (size_t i = 0; i < index->probes.size(); ++i) {
        const RangeProbe &probe = index->probes[i];
        if (!slotVisible[probe.calendarSlot])
            continue;
        if (probe.kind == RangeProbe::unreadable) {
            if (strict)
                std::rethrow_exception(index->entries[i].error);
            continue;
        }
        if (probe.kind == RangeProbe::single) {
            const bool overlaps =
                probe.from == probe.to ? probe.from >= from && probe.from < to : probe.from < to && probe.to > from;
            if (!overlaps)
                continue;
        } else if (!strict && !reversed && (probe.to <= from || probe.from >= to)) {
            // Only an expansion tells whether a series fails, wherever the range lies:
            // a strict query expands every series.
            continue;
        }
        const RangeEntry &entry = index->entries[i];
        const CalendarEvent &master = entry.event;
        if (!entry.recurring) {
            const bool completed = singleCompleted(entry, rangeFirst, account);
            // Filtered by its days, not by its completion: an event whose days were each
            // ticked is done though it is not completed as a whole.
            if (!showCompleted &&
                !hasIncompleteDay(master, entry.firstDay, entry.lastDay, rangeFirst, rangeLast, !account))
                continue;
            out.push_back(singleRecord(entry, completed));
            keys.push_back(entry.key);
            continue;
        }
        // A series that cannot be read contributes nothing; only a strict query hears why.
        if (!strict && entry.seriesFailed)
            continue;
        // A series adds all its occurrences or, when one of them fails, none.
        const size_t shownBefore = out.size();
        try {
            entry.prepared->expandFields(zoneName, rangeStart, rangeEnd, occurrences);
            if (occurrences.empty())
                continue;
            const CalendarEvent &base = occurrenceBase(entry);
            for (OccurrenceExpansion::Occurrence &o : occurrences) {
                const bool completed = occurrenceCompleted(entry, base, o, zone);
                CalendarEvent occurrence = occurrenceRecord(base, std::move(o.start), std::move(o.end),
                                                            std::move(o.key), o.changed, completed);
                // An occurrence overlaps the range, so one of its days lies in it: with no
                // day marked done, that day is open.
                if (!showCompleted && !entry.completedDays.empty()) {
                    const auto [first, last] = MonthCalendarLayout::dateRange(occurrence, zone);
                    if (!hasIncompleteDay(occurrence, first.dayNumber(), last.dayNumber(), rangeFirst, rangeLast,
                                          !account))
                        continue;
                }
                keys.push_back(DisplayKey::of(occurrence));
                out.push_back(std::move(occurrence));
            }
        } catch (...) {
            out.erase(out.begin() + std::ptrdiff_t(shownBefore), out.end());
            keys.erase(keys.begin() + std::ptrdiff_t(shownBefore), keys.end());
            if (strict)
                throw;
        }
    }
    occurrences.clear();
    return sortedForDisplay(out, keys);
}

size_t EventRangeIndex::masterCount() const { return d_->entries.size(); }

const QStringList &EventRangeIndex::calendarIds() const { return d_->calendarIds; }

EventRangeIndex::MasterRead EventRangeIndex::read(size_t place) const
{
    const RangeEntry &entry = d_->entries[place];
    MasterRead read;
    read.calendarSlot = entry.calendarSlot;
    read.deleted = d_->source == Source::account && entry.event.isDeleted();
    read.recurring = entry.recurring;
    read.series = entry.prepared.get();
    if (!entry.recurring && !entry.error)
        read.span.emplace(Instant::fromMicros(entry.startUs), Instant::fromMicros(entry.endUs));
    return read;
}

std::vector<EventRangeIndex::FailedSeries> EventRangeIndex::failedSeries(const QSet<QString> &visibleCalendars) const
{
    std::vector<FailedSeries> out;
    for (size_t place = 0; place < d_->entries.size(); ++place) {
        const RangeEntry &entry = d_->entries[place];
        if (!entry.recurring || !entry.seriesFailed || !entry.prepared
            || !visibleCalendars.contains(d_->calendarIds[entry.calendarSlot])
            || (d_->source == Source::account && entry.event.isDeleted()))
            continue;
        QString failure = entry.prepared->failureText();
        if (failure.isEmpty()) {
            // Not a MirvoError: reading the series again says what.
            try {
                (void)entry.prepared->seriesEvent();
            } catch (const std::exception &error) {
                failure = QString::fromUtf8(error.what());
            }
        }
        out.push_back({entry.event, failure});
    }
    return out;
}

bool EventRangeIndex::idsRepeat() const
{
    if (!d_->idsRepeat) {
        QSet<QString> ids;
        ids.reserve(qsizetype(d_->entries.size()));
        for (const RangeEntry &e : d_->entries)
            ids.insert(e.event.id());
        d_->idsRepeat = size_t(ids.size()) != d_->entries.size();
    }
    return *d_->idsRepeat;
}

qint64 EventRangeIndex::longestReminder() const
{
    if (!d_->longestReminder) {
        qint64 longest = 0;
        for (const RangeEntry &e : d_->entries)
            for (qint64 m : e.event.reminders())
                longest = std::max(longest, m);
        d_->longestReminder = longest;
    }
    return *d_->longestReminder;
}

CalendarEvent EventRangeIndex::Shown::record() const
{
    const RangeEntry &entry = *static_cast<const RangeEntry *>(entry_);
    if (!occurrence_)
        return singleRecord(entry, completed_);
    const auto &o = *static_cast<const OccurrenceExpansion::Occurrence *>(occurrence_);
    return occurrenceRecord(*entry.occurrenceBase, o.start, o.end, o.key, o.changed, completed_);
}

size_t EventRangeIndex::visitShown(Instant rangeStart, Instant rangeEnd, const QSet<QString> &visibleCalendars,
                                   size_t first, const Visitor &visit, const std::function<bool()> &enough) const
{
    const Private *index = d_.get();
    const QString &zoneName = index->zone;
    const RangeWindow window(zoneName, index->source, index->calendarIds, rangeStart, rangeEnd, visibleCalendars);
    const auto &[zone, from, to, rangeFirst, reversed, account, slotVisible] = window;

    // The same tests as eventsInRange (neither strict nor filtered by completion);
    // a series is visited only once all of its occurrences could be read.
    thread_local std::vector<OccurrenceExpansion::Occurrence> occurrences;
    thread_local std::vector<char> completed;
    size_t i = first;
    for (; i < index->probes.size(); ++i) {
        if (i > first && enough && enough())
            break;
        const RangeProbe &probe = index->probes[i];
        if (!slotVisible[probe.calendarSlot] || probe.kind == RangeProbe::unreadable)
            continue;
        const RangeEntry &entry = index->entries[i];
        Shown shown;
        shown.entry_ = &entry;
        if (probe.kind == RangeProbe::single) {
            const bool overlaps =
                probe.from == probe.to ? probe.from >= from && probe.from < to : probe.from < to && probe.to > from;
            if (!overlaps)
                continue;
            const CalendarEvent &master = entry.event;
            shown.start_ = &master.start();
            shown.timeZone_ = &master.timeZone();
            shown.reminders_ = &master.reminders();
            shown.allDay_ = master.allDay();
            if (!shown.allDay_)
                shown.startInstant_ = Instant::fromMicros(entry.startUs);
            shown.completed_ = singleCompleted(entry, rangeFirst, account);
            visit(i, 0, shown);
            continue;
        }
        if (entry.seriesFailed || (!reversed && (probe.to <= from || probe.from >= to)))
            continue;
        const CalendarEvent *base = nullptr;
        try {
            entry.prepared->expandFields(zoneName, rangeStart, rangeEnd, occurrences);
            if (occurrences.empty())
                continue;
            base = &occurrenceBase(entry);
            completed.resize(occurrences.size());
            for (size_t k = 0; k < occurrences.size(); ++k)
                completed[k] = occurrenceCompleted(entry, *base, occurrences[k], zone);
        } catch (...) {
            continue; // the range query leaves the whole series out
        }
        for (size_t k = 0; k < occurrences.size(); ++k) {
            const OccurrenceExpansion::Occurrence &o = occurrences[k];
            shown.occurrence_ = &o;
            shown.start_ = &o.start;
            shown.timeZone_ = o.changed ? &o.changed->timeZone : &base->timeZone();
            shown.reminders_ = o.changed ? &o.changed->reminders : &base->reminders();
            shown.allDay_ = o.changed ? o.changed->allDay : base->allDay();
            if (!shown.allDay_)
                shown.startInstant_ = o.startInstant;
            shown.completed_ = completed[k];
            visit(i, k, shown);
        }
    }
    occurrences.clear();
    return i;
}
