/*
 * Reads a recurring series once and expands it over as many windows as the caller asks for.
 * prepare() runs read() and stores a failure instead of raising it; scan() raises it later. scan()
 * walks the rule's periods in the series' zone, stages key, start and end texts for what it keeps,
 * and turns them into strings together at the end. A second pass merges the occurrences that
 * UPDATE exceptions moved, taken from movedIn(), before the final sort. movedIn() fills its
 * mutable cache without a lock, so two threads must not scan one Prepared at once.
 */
#include "shared/services/recurrence/prepared_series.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/text_batch.h"
#include "shared/utils/tz_database.h"

#include <algorithm>
#include <memory>

using namespace recurrence_series;
using wall_clock::kSecondsPerDay;

namespace {

// A timed occurrence's instant as its text reads: whole milliseconds.
Instant asWritten(Instant at, bool allDay)
{
    // All-day instants pass through unchanged. A timed one is floored to the millisecond: 1234567
    // microseconds become 1234000.
    return allDay ? at : Instant::fromMicros(Instant::floorDiv(at.micros(), 1000) * 1000);
}

// By start text, then key. Mostly in order already: only moved occurrences and
// all-day texts of other zones can change it.
void sortOccurrencesByStart(std::vector<OccurrenceExpansion::Occurrence> &kept)
{
    const auto before = [](const OccurrenceExpansion::Occurrence &x, const OccurrenceExpansion::Occurrence &y) {
        const int byStart = QString::compare(x.start, y.start);
        return byStart != 0 ? byStart < 0 : x.key < y.key;
    };
    if (!std::is_sorted(kept.begin(), kept.end(), before))
        std::sort(kept.begin(), kept.end(), before);
}

} // namespace

// Each step needs the one before: the rule is built from the template, and the exceptions are read
// against both. `exceptions` and `updates` hold pointers into the series map, so that map must
// outlive this State.
void OccurrenceExpansion::Prepared::State::read(const Json &series)
{
    tpl.emplace(series);
    rule.emplace(tpl->ruleMap(), tpl->start(), tpl->allDay());
    std::vector<WallSeconds> candidates;
    requireStartScheduled(*rule, tpl->start(), candidates);
    exceptions = readExceptions(*tpl, *rule, true);
    for (const Json &e : exceptionList(series)) {
        if (typeOf(e) != ExceptionType::update)
            continue;
        QString key = keyOf(e);
        const WallSeconds slot = tpl->parseKey(key);
        updates.push_back({std::move(key), slot, &e});
    }
}

void OccurrenceExpansion::Prepared::State::scan(const QString &displayZone, Instant windowStart,
                                                        Instant windowEnd, std::vector<Occurrence> &kept) const
{
    kept.clear();
    // The window is checked before the stored error, so an empty or reversed window is reported
    // even for a failed series. Past the rethrow below, `tpl` and `rule` are known to be set.
    if (!(windowStart < windowEnd))
        fail("Empty recurrence range");
    if (error)
        std::rethrow_exception(error);
    const Template &t = *tpl;
    const RecurrenceRule &r = *rule;
    // Scans run one at a time on a thread: the candidate buffer is reused.
    thread_local std::vector<WallSeconds> candidates;

    // The scan range is wider than the window. An occurrence that began up to its own duration
    // earlier can still reach in, and two days cover the distance between the series' zone and the
    // display zone. With a one-hour event and a window from 10 March 00:00 in the series' zone,
    // `lo` is 7 March 23:00.
    const WallSeconds lo = naive(windowStart, t.zone()) - (t.duration() + 2 * kSecondsPerDay);
    const WallSeconds hi = naive(windowEnd, t.zone()) + 2 * kSecondsPerDay;
    // Without COUNT the scan can begin at the period of `lo`, as nothing depends on how many slots
    // came earlier. With COUNT that works only for a simple rule, where the period index itself
    // serves as the running number.
    const bool fromWindow = !r.count() || r.simple();
    qint64 period = fromWindow ? r.indexAt(lo) : 0;
    qint64 number = r.simple() ? period : 0;
    const TimeZone &display = TimeZoneDatabase::instance().require(displayZone);

    QHash<QString, qsizetype> keptIndex; // only filled for the second pass
    OffsetCache seriesOffsets, displayOffsets;
    // The key, start and end texts of each occurrence the scan keeps, made into
    // strings together once it is done.
    thread_local TextBatch texts;
    texts.clear();
    std::vector<std::pair<size_t, CalendarEvent::Fields *>> changedFields; // kept[i]'s, when an UPDATE changed it

    // The key of candidate c is the last text of the batch when `keyStaged`;
    // otherwise it is written only for an occurrence that is kept.
    auto add = [&](WallSeconds c, const Json *exception, bool keyStaged) {
        // The batch size to return to when this occurrence is dropped. With two occurrences kept
        // the batch holds 6 texts; a staged key makes it 7, and truncating to 6 removes it.
        // Without that the three-texts-per-occurrence layout read after the loop would slip.
        const qsizetype mark = texts.size() - (keyStaged ? 1 : 0);
        if (exception && typeOf(*exception) == ExceptionType::cancel) {
            texts.truncate(mark);
            return;
        }
        const Json *overrides = exception ? overridesOf(*exception) : nullptr;
        const Template::Times times = t.times(c, overrides, &seriesOffsets);
        // Overrides may fail whether or not the occurrence is kept; the plain series
        // event is read (and may fail) before the overlap test too.
        std::shared_ptr<CalendarEvent::Fields> changed;
        if (overrides)
            changed = std::make_shared<CalendarEvent::Fields>(t.fields(times, overrides));
        else
            (void)t.seriesEvent();
        Instant s = times.startInstant, e = times.endInstant;
        // An all-day occurrence has no instant of its own, so its civil dates are placed at
        // midnight in the display zone before the window test.
        if (t.allDay()) {
            s = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.start), display, &displayOffsets).seconds);
            e = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.end), display, &displayOffsets).seconds);
        }
        // The window is half-open: an occurrence ending exactly at `windowStart` is out, as is one
        // starting at `windowEnd`. One of zero length would fail the general test at
        // `windowStart`, so it is tested as a point.
        const bool overlaps = s == e ? (windowStart <= s && s < windowEnd) : (s < windowEnd && e > windowStart);
        if (!overlaps) {
            texts.truncate(mark);
            return;
        }
        if (!keyStaged)
            t.stageKey(c, texts);
        t.stageTexts(times, texts);
        // `kept.size()` is the index the push below will fill. The raw pointer stays good after
        // `changed` is moved, because the moved shared pointer still owns the same record.
        if (changed)
            changedFields.emplace_back(kept.size(), changed.get());
        // The times as their texts read: whole milliseconds.
        kept.push_back(
            Occurrence{{}, {}, {}, asWritten(s, t.allDay()), asWritten(e, t.allDay()), std::move(changed), s, e});
    };

    const WallSeconds seriesStart = t.start();
    qint64 examined = 0;
    bool done = false;
    if (!fromWindow) {
        // Periods wholly before the scan only add to the running number: count
        // them without building their occurrences. A count that passes COUNT there
        // ends the scan as the candidate that passed it would.
        const qint64 first = r.indexAt(lo);
        if (first > 0) {
            // The skipped periods still count against the candidate budget: counting stops at the
            // budget, and `examined` resumes at `first`. With `first` at 400, the loop opens with
            // period 400 as the 401st examined.
            const qint64 before = r.countPeriods(0, std::min(first, kCandidateBudget), *r.count());
            if (before > *r.count())
                done = true;
            else if (first > kCandidateBudget)
                fail("Recurrence candidate budget exceeded");
            period = first;
            number = before;
            examined = first;
        }
    }
    for (; !done; ++period) {
        if (++examined > kCandidateBudget)
            fail("Recurrence candidate budget exceeded");
        r.candidates(period, candidates);
        // A period may yield no candidates, so the test on `c > hi` below might never be reached.
        // An empty period that starts after `hi` ends the scan instead.
        if (candidates.empty() && hi < wall_clock::atDay(r.periodStart(period)))
            break;
        for (WallSeconds c : candidates) {
            // Slots before the series start are skipped without a number, so COUNT begins at the
            // start itself.
            if (c < seriesStart)
                continue;
            // Ending the whole scan here relies on candidates coming in ascending order, within a
            // period and from one period to the next.
            if (c > hi || !r.withinUntil(c)) {
                done = true;
                break;
            }
            // Numbered before the `lo` test and before exceptions are looked up, so early and
            // cancelled slots use up COUNT too: a COUNT of 5 with one cancelled slot shows four
            // occurrences.
            ++number;
            if (r.count() && number > *r.count()) {
                done = true;
                break;
            }
            if (c >= lo) {
                if (exceptions.isEmpty()) {
                    add(c, nullptr, false);
                } else {
                    // Exceptions are found by key text, so the key has to be written before it is
                    // known whether the occurrence stays. A series without exceptions avoids that
                    // cost.
                    t.stageKey(c, texts);
                    add(c, exceptions.value(texts.peek(texts.size() - 1), nullptr), true);
                }
            }
        }
    }
    thread_local std::vector<QString> made;
    made.clear();
    texts.take(made);
    for (size_t i = 0; i < kept.size(); ++i) {
        Occurrence &o = kept[i];
        // Texts were staged as key, start, end for each kept occurrence, so the third one (i = 2)
        // owns entries 6, 7 and 8.
        o.key = std::move(made[3 * i]);
        o.start = std::move(made[3 * i + 1]);
        o.end = std::move(made[3 * i + 2]);
    }
    made.clear();
    // Changed records were built before their key strings existed, so the key is filled in now.
    for (const auto &[i, fields] : changedFields)
        fields->occurrenceKey = kept[i].key;

    // An UPDATE may move an occurrence into the window from a slot outside the scan.
    if (!updates.empty()) {
        bool indexed = false; // built when the first moved occurrence overlaps
        for (const Moved &m : movedIn(displayZone, display)) {
            // Raised before the overlap test, so an UPDATE that cannot be applied fails the
            // expansion for every window, even one it would not touch.
            if (m.error)
                std::rethrow_exception(m.error);
            const bool overlaps = m.from == m.to ? (windowStart <= m.from && m.from < windowEnd)
                                                 : (m.from < windowEnd && m.to > windowStart);
            if (!overlaps)
                continue;
            if (!indexed) {
                for (qsizetype i = 0; i < qsizetype(kept.size()); ++i)
                    keptIndex.insert(kept[size_t(i)].key, i);
                indexed = true;
            }
            const QString &key = m.occurrence.key;
            // The first pass may already have kept this slot; replacing it in place prevents a
            // duplicate. Indexes stay valid because `kept` only grows until the sort below.
            if (const auto it = keptIndex.constFind(key); it != keptIndex.cend()) {
                kept[size_t(*it)] = m.occurrence;
                continue;
            }
            keptIndex.insert(key, qsizetype(kept.size()));
            kept.push_back(m.occurrence);
        }
    }

    sortOccurrencesByStart(kept);
}

const std::vector<OccurrenceExpansion::Prepared::State::Moved> &
OccurrenceExpansion::Prepared::State::movedIn(const QString &displayZone, const TimeZone &display) const
{
    // Only the last display zone is cached. Asking for another zone rebuilds the list and
    // overwrites what an earlier returned reference shows.
    if (movedReady && movedZone == displayZone)
        return moved;
    moved.clear();
    const Template &t = *tpl;
    for (const Update &u : updates) {
        Moved m;
        // A failure is stored with its own entry, so the others are still worked out and scan()
        // raises the first one in list order.
        try {
            const Json *overrides = overridesOf(*u.exception);
            Template::Times times = t.times(u.slot, overrides);
            std::shared_ptr<CalendarEvent::Fields> changed;
            if (overrides) {
                changed = std::make_shared<CalendarEvent::Fields>(t.fields(times, overrides));
                changed->occurrenceKey = u.key;
            }
            m.from = times.startInstant;
            m.to = times.endInstant;
            if (t.allDay()) {
                m.from = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.start), display).seconds);
                m.to = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.end), display).seconds);
            }
            // The texts are written only after the civil dates above have been parsed, and then
            // moved out of `times`, so nothing may read its start or end afterwards.
            t.writeTexts(times);
            Occurrence &o = m.occurrence;
            o.start = std::move(times.start);
            o.end = std::move(times.end);
            o.key = u.key;
            o.startInstant = asWritten(m.from, t.allDay());
            o.endInstant = asWritten(m.to, t.allDay());
            o.from = m.from;
            o.to = m.to;
            o.changed = std::move(changed);
        } catch (...) {
            m.error = std::current_exception();
        }
        moved.push_back(std::move(m));
    }
    movedZone = displayZone;
    movedReady = true;
    return moved;
}

OccurrenceExpansion::Prepared::Prepared(std::unique_ptr<State> state) : d_(std::move(state)) {}

// Defined here, where State is a complete type, as the unique pointer needs it to delete the
// State.
OccurrenceExpansion::Prepared::~Prepared() = default;

bool OccurrenceExpansion::Prepared::failed() const { return bool(d_->error); }

const QString &OccurrenceExpansion::Prepared::failureText() const { return d_->errorText; }

const CalendarEvent &OccurrenceExpansion::Prepared::seriesEvent() const
{
    // A failed series has no template, so the error must be raised before `tpl` is dereferenced.
    if (d_->error)
        std::rethrow_exception(d_->error);
    return d_->tpl->seriesEvent();
}

std::shared_ptr<const OccurrenceExpansion::Prepared>
OccurrenceExpansion::Prepared::prepare(SharedJson series)
{
    auto state = std::make_unique<State>();
    state->input = std::move(series);
    try {
        if (!state->input)
            throw TypeError(QStringLiteral("Invalid recurrence input"));
        state->read(*state->input);
    } catch (...) {
        state->error = std::current_exception();
        state->errorText = describeError(state->error);
    }
    // Reading may have failed halfway; whatever was built is dropped so that a failed series keeps
    // just its error and text.
    if (state->error) {
        state->tpl.reset();
        state->rule.reset();
        state->exceptions.clear();
        state->updates.clear();
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const Prepared>(new Prepared(std::move(state)));
}

std::vector<OccurrenceExpansion::Occurrence>
OccurrenceExpansion::Prepared::expandFields(const QString &displayZone, Instant windowStart,
                                                    Instant windowEnd) const
{
    return d_->scan(displayZone, windowStart, windowEnd);
}

void OccurrenceExpansion::Prepared::expandFields(const QString &displayZone, Instant windowStart,
                                                         Instant windowEnd, std::vector<Occurrence> &out) const
{
    d_->scan(displayZone, windowStart, windowEnd, out);
}

namespace recurrence_series {

// Records of the occurrences of a series; plain ones share its event's record.
std::vector<CalendarEvent> toEvents(std::vector<OccurrenceExpansion::Occurrence> occurrences,
                                    const Template &tpl)
{
    std::vector<CalendarEvent> out;
    out.reserve(occurrences.size());
    for (OccurrenceExpansion::Occurrence &o : occurrences) {
        // A changed occurrence brings its complete record, which is copied because the shared one
        // is const. A plain one is made from the series event plus its own texts and key. The
        // order of the input is kept.
        if (o.changed)
            out.emplace_back(*o.changed);
        else
            out.push_back(CalendarEvent::occurrence(tpl.seriesEvent(), std::move(o.start), std::move(o.end),
                                                    std::move(o.key), tpl.seriesEvent().completed()));
    }
    return out;
}

} // namespace recurrence_series

std::vector<CalendarEvent> OccurrenceExpansion::Prepared::expand(const QString &displayZone,
                                                                         Instant windowStart, Instant windowEnd) const
{
    auto occurrences = d_->scan(displayZone, windowStart, windowEnd);
    return toEvents(std::move(occurrences), *d_->tpl); // read: the scan succeeded
}
