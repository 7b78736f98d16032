// The range query answers from an index it keeps per document and zone. Here it
// is held against the same query worked out afresh, with the plain expansion,
// from the masters, calendars and settings of the moment, after every step of
// random sequences of the event service's own operations, on a guest workspace
// and on an account document. Each step is also checked to list in the trash
// only what some step deleted.
//
// MIRVO_RANGE_DIFFERENTIAL_SEEDS=N runs N seeds per source (and
// MIRVO_RANGE_DIFFERENTIAL_STEPS=M steps per seed); MIRVO_RANGE_DIFFERENTIAL_SEED=S
// runs seed S alone, as a failure names it.

#include "event_service_fixture.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/recurrence_exception_confirmation.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"

#include <QSet>
#include <algorithm>
#include <string>

namespace range_differential {

using event_service_testing::EventServiceTest;
using testing_support::await;

// ---- the query worked out afresh

Instant instantOf(const QString &text)
{
    // Throws instead of returning nothing, so a text that cannot be read becomes the failure of
    // its master in referenceMaster.
    if (auto i = iso8601::parseInstant(text))
        return *i;
    throw FormatError(QStringLiteral("Invalid date format"));
}

CivilDate civilOf(const QString &text)
{
    if (auto d = CivilDate::parse(text))
        return *d;
    throw FormatError(QStringLiteral("Invalid date format"));
}

CivilDate dayIn(Instant instant, const QString &zone)
{
    // The same instant can fall on different days: 2026-03-10T16:00Z is 10 March in UTC and 11
    // March in Tokyo. Callers therefore pass the zone they mean, the display zone in most places.
    return ZonedDateTime(instant, CalendarDates::zone(zone)).date();
}

Instant midnightOf(const CivilDate &day, const QString &zone)
{
    // Built from the civil day rather than by adding 24 hours, since days can be shorter or
    // longer: 8 March 2026 in New York lasts 23 hours.
    return CalendarDates::fromCivil(day, 0, zone);
}

// Some day of the event within [from, to) is not marked done.
bool hasIncompleteDay(const CalendarEvent &e, Instant from, Instant to, const QString &zone, bool guest)
{
    // Both days are inclusive, as the loop below relies on.
    const auto [first, last] = MonthCalendarLayout::dateRange(e, zone);
    const CivilDate rangeFirst = dayIn(from, zone);
    // The range end is exclusive. With to at midnight of 11 March, stepping back one microsecond
    // gives 10 March as the last day instead of a day the range does not touch.
    const CivilDate rangeLast = dayIn(to.plusMicros(-1), zone);
    const CivilDate lo = std::max(first, rangeFirst);
    const CivilDate hi = std::min(last, rangeLast);
    // No day of the event lies in the range, so no day can be open.
    if (hi < lo)
        return false;
    // A guest's single event marked done as a whole is done on all its days except those in
    // incompleteDates. It is open here only if one of those exceptions falls between lo and hi;
    // exception texts that do not parse are skipped.
    if (guest && !e.recurrence() && e.completed()) {
        for (const QString &text : e.incompleteDates())
            if (const auto d = CivilDate::parse(text); d && *d >= lo && *d <= hi)
                return true;
        return false;
    }
    // Fewer marks than days means some day has none: two marks cannot cover the three days from
    // the 10th to the 12th. Enough marks prove nothing, since they may belong to days outside the
    // range, so the loop still looks up each day.
    if (e.completedDates().size() < hi.dayNumber() - lo.dayNumber() + 1)
        return true;
    for (CivilDate d = lo; d <= hi; d = d.addDays(1))
        if (!e.completedDates().contains(d.toString()))
            return true;
    return false;
}

struct ReferenceOccurrence {
    CalendarEvent event;
    // Decides whether the occurrence stays in the answer when completed ones are hidden.
    bool incompleteDay = true;
    Json fields; // of event, made once for the several answers built from it
};

// What one master adds to the range, or why it cannot.
struct ReferenceMaster {
    std::vector<ReferenceOccurrence> occurrences;
    // When set, occurrences is empty: a master adds all of its occurrences or none.
    std::optional<QString> failure;
};

// The occurrences of a repeating master: the plain expansion of its input, each
// completed for its day and carrying the master's completion dates and revision.
std::vector<ReferenceOccurrence> occurrencesInRange(const CalendarEvent &m, Instant from, Instant to,
                                                    const QString &zone, bool account)
{
    // The codec's input is given the event id before expansion; seriesInput builds its input the
    // same way.
    Json input = CalendarEventCodec::toInput(m, zone);
    input["eventId"] = m.id().toStdString();
    std::vector<ReferenceOccurrence> occurrences;
    for (const CalendarEvent &o : OccurrenceExpansion::expand(input, zone, from, to)) {
        // Completion marks are kept per day. An all-day start already begins with its date, while
        // a timed start takes the date it has in the display zone, so changing that zone can
        // attach the occurrence to another mark.
        const QString day = o.allDay() ? o.start().left(10) : dayIn(instantOf(o.start()), zone).toString();
        CalendarEvent::Changes changes{.completed = m.completedDates().contains(day),
                                       .completedDates = m.completedDates()};
        // The master's revision goes first; without one the occurrence keeps its own.
        changes.localRevision = m.localRevision() ? m.localRevision() : o.localRevision();
        const CalendarEvent shown = o.copyWith(changes);
        // The last member stays empty here; referenceMaster fills in the JSON for single and
        // repeating events alike.
        occurrences.push_back({shown, hasIncompleteDay(shown, from, to, zone, !account), {}});
    }
    return occurrences;
}

ReferenceMaster referenceMaster(const CalendarEvent &m, Instant from, Instant to, const QString &zone, bool account)
{
    ReferenceMaster out;
    // Whatever is thrown while working out this master becomes its failure, so a broken series
    // cannot stop the others from being computed. Whether the failure counts is left to
    // referenceAnswer and its strict flag.
    try {
        if (!m.recurrence()) {
            // All-day dates are not tied to a zone, so they become midnights of the display zone.
            const Instant start = m.allDay() ? midnightOf(civilOf(m.start()), zone) : instantOf(m.start());
            const Instant end = m.allDay() ? midnightOf(civilOf(m.end()), zone) : instantOf(m.end());
            // An event without length counts when its instant lies in [from, to). The ordinary
            // overlap test would lose one that starts exactly at from, because its end is not
            // after from. An event ending exactly at from does not overlap.
            const bool overlaps = start == end ? start >= from && start < to : start < to && end > from;
            const auto [first, last] = MonthCalendarLayout::dateRange(m, zone);
            // Completion is read for the first day the event shows in the range: for an event from
            // the 9th to the 12th and a range from the 11th, that is the 11th.
            const CivilDate reference = std::max(dayIn(from, zone), first);
            // A guest event over several days shows its stored flag for the whole. One-day events
            // and account events are asked about the reference day instead.
            const bool completed =
                !account && first != last ? m.completed() : MonthCalendarLayout::isCompleted(m, reference, account);
            if (overlaps)
                out.occurrences.push_back(
                    {m.copyWith({.completed = completed}), hasIncompleteDay(m, from, to, zone, !account), {}});
        } else {
            out.occurrences = occurrencesInRange(m, from, to, zone, account);
        }
    } catch (const std::exception &e) {
        out.occurrences.clear();
        out.failure = QString::fromUtf8(e.what());
    }
    for (ReferenceOccurrence &o : out.occurrences)
        o.fields = o.event.toJson();
    return out;
}

// Every visible master of the service's current source, in master order.
std::vector<ReferenceMaster> referenceMasters(const MirvoEventService &service, Instant from, Instant to)
{
    // The display zone comes from the workspace settings for both sources, account included.
    const QString zone = service.repository().workspace().settings().timezone();
    const bool account = service.isAccountSource();
    // Masters whose calendar is hidden or not listed at all are left out, and with them their
    // failures: a broken series in a hidden calendar must not fail a strict query.
    QSet<QString> visible;
    for (const MirvoCalendar &c : service.calendars())
        if (c.visible())
            visible.insert(c.id());
    std::vector<ReferenceMaster> out;
    for (const CalendarEvent &m : service.masters())
        if (visible.contains(m.calendarId()))
            out.push_back(referenceMaster(m, from, to, zone, account));
    return out;
}

// The pointers in fields refer into the ReferenceMaster list the answer was made from, so that
// list has to outlive the answer. serviceAnswer leaves fields empty.
struct RangeAnswer {
    std::vector<CalendarEvent> events;
    std::optional<QString> failure;
    // The reference's toJson of each event, in the same order.
    std::vector<const Json *> fields;
};

RangeAnswer referenceAnswer(const std::vector<ReferenceMaster> &masters, bool showCompleted, bool strict)
{
    RangeAnswer answer;
    std::vector<const ReferenceOccurrence *> shown;
    for (const ReferenceMaster &m : masters) {
        if (m.failure) {
            // Strict answers fail as a whole with the first failing master in master order and
            // drop what was gathered; otherwise that master is passed over and the rest still
            // counts.
            if (strict) {
                answer.events.clear();
                answer.failure = m.failure;
                return answer;
            }
            continue;
        }
        for (const ReferenceOccurrence &o : m.occurrences)
            if (showCompleted || o.incompleteDay)
                shown.push_back(&o);
    }
    // All-day events come first, then the start text decides, not the instant:
    // 2026-03-10T10:00:00+09:00 sorts after 2026-03-10T02:00:00.000Z although it is an hour
    // earlier. The sort must be stable, since events with equal starts keep master order and the
    // comparison goes by position.
    std::stable_sort(shown.begin(), shown.end(), [](const ReferenceOccurrence *a, const ReferenceOccurrence *b) {
        if (a->event.allDay() != b->event.allDay())
            return a->event.allDay();
        return a->event.start() < b->event.start();
    });
    for (const ReferenceOccurrence *o : shown) {
        answer.events.push_back(o->event);
        answer.fields.push_back(&o->fields);
    }
    return answer;
}

RangeAnswer serviceAnswer(const MirvoEventService &service, Instant from, Instant to, bool includeCompleted,
                          bool strict)
{
    RangeAnswer answer;
    try {
        // If the query throws, the assignment does not happen and events stays empty beside the
        // failure.
        answer.events = service.eventsInRange(from, to, includeCompleted, strict);
    } catch (const std::exception &e) {
        answer.failure = QString::fromUtf8(e.what());
    }
    return answer;
}

std::string jsonText(const CalendarEvent &e)
{
    return json::dump(e.toJson()).toStdString();
}

// How the service's answer differs from the reference's; none when it does not.
std::optional<std::string> difference(const RangeAnswer &service, const RangeAnswer &reference)
{
    // Two failures count as equal whatever their messages say; one failing while the other
    // succeeds is a difference.
    if (service.failure || reference.failure) {
        if (service.failure && reference.failure)
            return std::nullopt;
        return "service " + (service.failure ? "fails: " + service.failure->toStdString() : std::string("succeeds")) +
               ", reference " +
               (reference.failure ? "fails: " + reference.failure->toStdString() : std::string("succeeds")) + " (" +
               std::to_string(service.events.size()) + " vs " + std::to_string(reference.events.size()) +
               " occurrences)";
    }
    // Positions are compared over the common length first, so the report names the earliest
    // mismatch even when the counts differ too.
    const size_t n = std::min(service.events.size(), reference.events.size());
    std::vector<Json> shown;
    for (const CalendarEvent &e : service.events)
        shown.push_back(e.toJson());
    for (size_t i = 0; i < n; ++i) {
        // Events are compared through their JSON, so a difference in a field that toJson writes is
        // noticed, not just one in id or time.
        if (shown[i] == *reference.fields[i])
            continue;
        const std::string at = " at occurrence " + std::to_string(i) + " (" + std::to_string(service.events.size()) +
                               " vs " + std::to_string(reference.events.size()) + ")";
        // Looks ahead to tell an extra event from a changed one. With A, X, B from the service and
        // A, B from the reference, position 1 differs, but B turns up later in the service's list,
        // so X is reported as extra. The next test does the same the other way round.
        if (std::find(shown.begin() + std::ptrdiff_t(i), shown.end(), *reference.fields[i]) != shown.end())
            return "service has one the reference lacks" + at + "\n  " + jsonText(service.events[i]);
        if (std::any_of(reference.fields.begin() + std::ptrdiff_t(i), reference.fields.end(),
                        [&](const Json *f) { return *f == shown[i]; }))
            return "service lacks one" + at + "\n  " + jsonText(reference.events[i]);
        // Neither event appears later in the other list, so this is taken as one occurrence with
        // different fields, and both are printed.
        return "first difference" + at + "\n  service:   " + jsonText(service.events[i]) +
               "\n  reference: " + jsonText(reference.events[i]);
    }
    // Everything up to n was equal, so the first surplus event is the one at index n of the longer
    // list.
    if (service.events.size() != reference.events.size()) {
        const bool extra = service.events.size() > n;
        return std::string(extra ? "service has more" : "service lacks") + " occurrences from " + std::to_string(n) +
               " (" + std::to_string(service.events.size()) + " vs " + std::to_string(reference.events.size()) +
               ")\n  first: " + jsonText(extra ? service.events[n] : reference.events[n]);
    }
    return std::nullopt;
}

// ---- an account engine that applies what it is told

// Writes land in the document as the account document keeps local edits: an edited
// event's input as its record's "draft" with the revision raised, a deletion as
// "deleted", a to-do mark as an entry of "todoIntents". Every write yields a new
// snapshot object.
class ApplyingEngine final : public CalendarSyncEngine {
public:
    explicit ApplyingEngine(Json document) { replace(std::move(document)); }

    AccountSnapshot readSnapshot() const override { return snapshot_; }
    std::optional<QString> userId() const override { return QStringLiteral("7"); }

    const Json &document() const { return *snapshot_; }
    void replace(Json document)
    {
        // The old object is not changed but replaced, so a reader that still holds the earlier
        // snapshot keeps a consistent document. The new snapshot is in place before listeners hear
        // of it.
        snapshot_ = std::make_shared<const Json>(std::move(document));
        notifyListeners();
    }

    Task<QString> saveEvent(std::optional<qint64> expected, QString eventId, Json input) override
    {
        // Like the other writes here, this works on a copy of the document and puts it in place at
        // the end. A refusal thrown on the way leaves the current snapshot as it was and notifies
        // nobody.
        Json doc = *snapshot_;
        Json &records = doc["records"];
        const std::string id = eventId.toStdString();
        if (!records.contains(id)) {
            // An expected revision means the caller edits an event it has seen, so a missing
            // record is an error. Without one the record is created at revision 1.
            if (expected)
                throw CalendarSyncFailure(QStringLiteral("This event no longer exists."));
            records[id] = Json{{"type", "EVENT"}, {"id", id}, {"revision", 1}, {"draft", std::move(input)}};
        } else {
            Json &record = liveEvent(records, id, QStringLiteral("This event is read-only."));
            // A save without an expected revision turns into -1 here. Stored revisions start at 1,
            // so saving a new event over an id already in use is refused.
            checkRevision(record, expected.value_or(-1),
                          QStringLiteral("This event changed. Reopen the editor before saving."));
            record["draft"] = std::move(input);
            bump(record);
        }
        replace(std::move(doc));
        co_return eventId;
    }

    Task<> saveOccurrence(QString eventId, Json exception, qint64 expected) override
    {
        Json doc = *snapshot_;
        const QString refused = QStringLiteral("This occurrence changed or is read-only. Reopen it before saving.");
        Json &record = liveEvent(doc["records"], eventId.toStdString(), refused);
        checkRevision(record, expected, refused);
        Json input = currentInput(record);
        // The list is rebuilt without an earlier exception for the same occurrence key and the new
        // one goes to the end. Editing one occurrence twice thus leaves one exception for it, the
        // latest.
        Json exceptions = Json::array();
        if (const Json *old = json::find(input, "exceptions"); old && old->is_array())
            for (const Json &e : *old)
                if (json::optString(e, "occurrenceKey") != json::optString(exception, "occurrenceKey"))
                    exceptions.push_back(e);
        exceptions.push_back(std::move(exception));
        input["exceptions"] = std::move(exceptions);
        // The draft is the complete input, not a difference: it starts from the record's current
        // input, so the other fields stay as they were.
        record["draft"] = std::move(input);
        bump(record);
        replace(std::move(doc));
        co_return;
    }

    Task<QString> saveFutureSeries(QString eventId, bool, QStringList, qint64 expected, QString futureId,
                                   SharedJson future, SharedJson, QString, SharedJson source) override
    {
        Json doc = *snapshot_;
        Json &records = doc["records"];
        const QString refused = QStringLiteral("Finish pending synchronization before changing future occurrences.");
        Json &record = liveEvent(records, eventId.toStdString(), refused);
        checkRevision(record, expected, refused);
        // The old series is cut short by its new source, or deleted when there is none because
        // nothing of it remains before the split.
        replaceOrDelete(record, source);
        if (future) {
            // Thrown after the old series was already changed, but only in the local copy, so that
            // change is lost with it.
            if (records.contains(futureId.toStdString()))
                throw CalendarSyncFailure(QStringLiteral("Invalid future series identity."));
            records[futureId.toStdString()] =
                Json{{"type", "EVENT"}, {"id", futureId.toStdString()}, {"revision", 1}, {"draft", *future}};
        }
        replace(std::move(doc));
        // Without a future series, as when the rest of a series is deleted, the answer is the id
        // of the old one.
        co_return future ? futureId : eventId;
    }

    Task<QString> moveEvent(QString eventId, QString, QString newId, qint64 expected, Json moved,
                            std::optional<QString>, SharedJson, SharedJson source) override
    {
        Json doc = *snapshot_;
        Json &records = doc["records"];
        const QString refused =
            QStringLiteral("Finish synchronization before moving this event between your own calendars.");
        Json &record = liveEvent(records, eventId.toStdString(), refused);
        checkRevision(record, expected, refused);
        if (records.contains(newId.toStdString()))
            throw CalendarSyncFailure(QStringLiteral("The move destination already exists."));
        // A single move's source already carries the cancel exception.
        replaceOrDelete(record, source);
        // The moved event starts a new record under its own id at revision 1; the old record keeps
        // its id, either with the reduced source or marked deleted.
        records[newId.toStdString()] =
            Json{{"type", "EVENT"}, {"id", newId.toStdString()}, {"revision", 1}, {"draft", std::move(moved)}};
        replace(std::move(doc));
        co_return newId;
    }

    Task<> deleteEvent(QString eventId, qint64 expected) override
    {
        Json doc = *snapshot_;
        Json &record =
            liveEvent(doc["records"], eventId.toStdString(), QStringLiteral("This event cannot be deleted."));
        checkRevision(record, expected, QStringLiteral("This event changed. Reopen it before deleting."));
        // The record stays in the document, so its id remains taken and later writes to it are
        // refused by liveEvent.
        record["deleted"] = true;
        bump(record);
        replace(std::move(doc));
        co_return;
    }

    Task<> setTodoCompletion(QString eventId, QString day, bool completed) override
    {
        Json doc = *snapshot_;
        // Called for its check alone: marking an event that is missing or no longer live throws.
        liveEvent(doc["records"], eventId.toStdString(), QStringLiteral("This event is not visible."));
        Json &intents = doc["todoIntents"];
        if (!intents.is_object())
            intents = Json::object();
        // The key joins event and day, so marking the same day again replaces the pending mark
        // instead of adding a second. The growing time makes it newer than the marks made before
        // it.
        intents[(eventId + u':' + day).toStdString()] = Json{{"eventId", eventId.toStdString()},
                                                             {"date", day.toStdString()},
                                                             {"completed", completed},
                                                             {"clientUpdatedAt", ++markTime}};
        replace(std::move(doc));
        co_return;
    }

    void scheduleLocalChangeSync() override {}
    QString phase() const override { return QStringLiteral("COMPLETED"); }
    bool baselineReady() const override { return true; }
    qint64 activationCount() const override { return 1; }
    qint64 dataGeneration() const override { return 1; }
    int conflictCount() const override { return 0; }

    // Times of to-do marks, growing with every mark.
    qint64 markTime = 1000;

private:
    static Json &liveEvent(Json &records, const std::string &id, const QString &refused)
    {
        // Checked first, because indexing a non-const Json object with an unknown key would add an
        // empty record.
        if (!records.contains(id))
            throw CalendarSyncFailure(refused);
        Json &record = records[id];
        if (json::optString(record, "type") != QStringLiteral("EVENT") || !AccountSnapshotReader::isLive(&record))
            throw CalendarSyncFailure(refused);
        return record;
    }
    static void checkRevision(const Json &record, qint64 expected, const QString &refused)
    {
        // A record without a revision counts as revision 1, as bump also assumes. Pulled records
        // lack one about half the time, and their first local edit takes them to 2.
        if (json::optInt(record, "revision").value_or(1) != expected)
            throw CalendarSyncFailure(refused);
    }
    static void bump(Json &record) { record["revision"] = json::optInt(record, "revision").value_or(1) + 1; }
    static Json currentInput(const Json &record)
    {
        const Json *input = AccountSnapshotReader::input(record);
        return input ? *input : Json::object();
    }
    static void replaceOrDelete(Json &record, const SharedJson &source)
    {
        // A source replaces the input, no source deletes the event; the revision rises in both
        // cases, so a caller holding the old one is refused afterwards.
        if (source)
            record["draft"] = *source;
        else
            record["deleted"] = true;
        bump(record);
    }

    AccountSnapshot snapshot_;
};

// User 7 with two calendars of its own and one it may only read.
Json differentialAccountDocument()
{
    return Json::parse(R"({
      "userId": "7",
      "records": {
        "OWN": {"type": "CALENDAR", "id": "OWN", "server": {"name": "Mine", "color": "#112233", "sortOrder": 0}},
        "SIDE": {"type": "CALENDAR", "id": "SIDE", "server": {"name": "Side", "color": "#335577", "sortOrder": 1}},
        "TEAM": {"type": "CALENDAR", "id": "TEAM", "server": {"name": "Team", "effectiveRole": "VIEWER", "sortOrder": 2}}
      }})");
}

class DifferentialAccount final : public DataSyncService {
public:
    DifferentialAccount()
        : engine_(differentialAccountDocument()),
          session_(std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("tok"),
                                                           QVariant(QStringLiteral("7"))))
    {
    }
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return ApiConfiguration::current(); }
    // The interface asks for a mutable engine from a const method. The cast is well defined as
    // long as the service object itself is not const, as in runSeeds.
    CalendarSyncEngine &engine() const override { return const_cast<ApplyingEngine &>(engine_); }
    Task<> initialize() override
    {
        setInitialized();
        co_return;
    }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}
    ApplyingEngine &applying() { return engine_; }

private:
    ApplyingEngine engine_;
    SessionPtr session_;
};

// ---- random sequences of operations

class Rng {
public:
    // The whole state is one 64-bit number and the arithmetic wraps, so a seed gives the same
    // numbers on every platform. A failure can be repeated from its seed only because of that; an
    // added or removed draw changes everything after it.
    explicit Rng(quint64 seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // For n of zero or less the answer is 0 and no number is drawn.
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
    // Both ends are included: between(2, 3) gives 2 or 3.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty; below(0) would answer 0 and index past its end. Callers with a
    // possibly empty list test it first.
    template <typename T> const T &pick(const std::vector<T> &items) { return items[size_t(below(int(items.size())))]; }

private:
    quint64 state_;
};

// Zones with and without clock changes, on both hemispheres. The days from someDay run from 20
// January 2026 for 120 days, so they cross the March changes in New York, London and Berlin and
// the April one in Auckland.
const std::vector<QString> kZones = {
    QStringLiteral("Asia/Tokyo"),    QStringLiteral("Europe/London"), QStringLiteral("America/New_York"),
    QStringLiteral("Europe/Berlin"), QStringLiteral("UTC"),           QStringLiteral("Pacific/Auckland")};
// Index 0 is Monday while weekday() counts Monday as 1, hence the minus one where the start's own
// code is wanted.
const char *const kWeekdayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
// Spans are in microseconds, as plusMicros takes them. A kDay is a fixed 24 hours, so where a
// calendar day is meant the code goes through CivilDate instead.
constexpr qint64 kMinute = qint64(60) * 1000000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

QString localText(const LocalDateTime &t)
{
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour, t.minute,
                             t.second);
}

QString scopeName(EventEditScope scope)
{
    switch (scope) {
    case EventEditScope::single:
        return QStringLiteral("single");
    case EventEditScope::thisAndFuture:
        return QStringLiteral("thisAndFuture");
    case EventEditScope::series:
        break;
    }
    return QStringLiteral("series");
}

// One source (the guest workspace or the account), a seed, and the steps so far.
class Sequence {
public:
    // The account pointer is null for a guest run; in an account run it points to the same object
    // as sync. The sequence keeps references, so all of them must outlive it.
    Sequence(WorkspaceRepository &repo, DataSyncService &sync, DifferentialAccount *account, FakeClock &clock,
             quint64 seed)
        : repo_(repo), sync_(sync), account_(account), clock_(clock), seed_(seed), rng_(seed)
    {
    }

    // Runs the steps, checking after each; false after the first difference (reported).
    bool run(int steps)
    {
        for (int n = 1; n <= steps; ++n) {
            // Moves the fake clock one second on, so that writes of different steps do not share a
            // time.
            clock_.advance(1000);
            // The step answers the day it worked on, and the check puts its ranges around that
            // day, where a wrong answer is most likely to show.
            const CivilDate focus = step(n);
            if (!check(n, focus))
                return false;
        }
        return true;
    }

private:
    // Each call builds a new service over the same repository and sync object, so what has to last
    // from step to step lives in those two.
    MirvoEventService service() const { return MirvoEventService(repo_, sync_); }
    QString zone() const { return repo_.workspace().settings().timezone(); }
    bool account() const { return account_ != nullptr; }
    void note(const QString &line) { log_.append(line); }

    // ---- events and rules

    CivilDate someDay() { return CivilDate{2026, 1, 20}.addDays(rng_.below(120)); }

    // Gives EV0001, EV0002 and so on. The counter is shared with the exception ids in
    // someException, so the numbers have gaps but do not repeat.
    QString newEventId() { return QStringLiteral("EV%1").arg(++counter_, 4, 10, QLatin1Char('0')); }

    std::optional<QString> someWritableCalendar()
    {
        const std::vector<MirvoCalendar> calendars = service().writableCalendars();
        if (calendars.empty())
            return std::nullopt;
        return rng_.pick(calendars).id();
    }

    int someMinuteOfDay()
    {
        // Minutes after midnight, among them 01:30 and 02:30, which clock changes skip or repeat
        // in some of the zones, and 23:45, from which even a short event crosses midnight. The
        // other half of the draws is any quarter hour.
        static const std::vector<int> notable = {0, 30, 90, 150, 540, 795, 1320, 1425};
        return rng_.chance(50) ? rng_.pick(notable) : rng_.below(96) * 15;
    }

    // Start and end texts of a timed event in `eventZone`.
    std::pair<QString, QString> timedTimes(const CivilDate &day, const QString &eventZone, bool series)
    {
        const Instant start = CalendarDates::fromCivil(day, someMinuteOfDay(), eventZone);
        Instant end;
        // A series draws from the first five kinds only, so its occurrences end by the next
        // midnight of the display zone or within three hours. The kinds that run over a day or
        // more are left to single events.
        const int kind = rng_.below(series ? 5 : 8);
        switch (kind) {
        case 0:
            // An event without length, which takes the separate branch of the overlap test in
            // referenceMaster.
            end = start;
            break;
        case 1:
            end = start.plusMicros(15 * kMinute);
            break;
        case 2:
            end = start.plusMicros(kHour);
            break;
        case 3:
            end = start.plusMicros(3 * kHour);
            break;
        case 4: // to the next midnight of the display zone
            // Ends exactly where the next day begins, so the event must not show on that day. The
            // zone change step can later move such an end off midnight.
            end = midnightOf(dayIn(start, zone()).addDays(1), zone());
            break;
        case 5: // to the next midnight of its own zone
            end = midnightOf(dayIn(start, eventZone).addDays(1), eventZone);
            break;
        case 6:
            end = start.plusMicros(26 * kHour);
            break;
        default:
            end = start.plusMicros(3 * kDay + kHour);
            break;
        }
        return {iso8601::formatUtc(start), iso8601::formatUtc(end)};
    }

    CalendarEvent freshEvent(bool allDay, bool series, const QString &calendarId)
    {
        CalendarEvent::Fields f;
        f.id = newEventId();
        f.calendarId = calendarId;
        f.title = QStringLiteral("T") + f.id;
        if (rng_.chance(30))
            f.notes = QStringLiteral("notes of ") + f.id;
        if (rng_.chance(20))
            f.location = QStringLiteral("Room %1").arg(rng_.below(9));
        if (rng_.chance(25))
            f.color = 0xFF3366CCll;
        // With their ids, as a save stores them: an id the codec makes up is new at every read.
        if (rng_.chance(20)) {
            f.reminders = {10};
            f.reminderIds = {QStringLiteral("R") + f.id};
        }
        // One event in five has no zone of its own; its wall clock is then read in the display
        // zone of the moment, here and in wallStart.
        if (rng_.chance(80))
            f.timeZone = rng_.pick(kZones);
        const QString eventZone = f.timeZone.value_or(zone());
        // Now and then a series that began long ago.
        const CivilDate day = series && rng_.chance(10) ? CivilDate{2024, 1, 1}.addDays(rng_.below(700)) : someDay();
        f.allDay = allDay;
        if (allDay) {
            // The end date is exclusive: a length of 1 starting on the 10th ends on the 11th.
            // Single events last one day in three draws out of five, else two or three days.
            const int length = series ? rng_.between(1, 2) : std::vector<int>{1, 1, 1, 2, 3}[size_t(rng_.below(5))];
            f.start = day.toString();
            f.end = day.addDays(length).toString();
        } else {
            std::tie(f.start, f.end) = timedTimes(day, eventZone, series);
        }
        // The event is built first without a rule, because someRule reads its start to make the
        // selectors fit.
        CalendarEvent e(f);
        if (series)
            e = e.copyWith({.recurrence = shared_json::share(someRule(e))});
        return e;
    }

    // The wall-clock start of the event in its own zone.
    LocalDateTime wallStart(const CalendarEvent &e)
    {
        if (e.allDay())
            return LocalDateTime::atMidnight(civilOf(e.start()));
        // Rules speak about the event's own wall clock, so the weekday and month day come from its
        // zone, not from the display zone: 22:00 on a Monday in New York is already Tuesday in
        // Tokyo.
        return ZonedDateTime(instantOf(e.start()), CalendarDates::zone(e.timeZone().value_or(zone()))).local();
    }

    Json someRule(const CalendarEvent &e)
    {
        Json rule = Json{{"specVersion", 1}, {"interval", 1}, {"weekStart", "MO"}, {"end", {{"type", "NEVER"}}}};
        // About 45 in 100 rules are daily, 35 weekly, 15 monthly and 5 yearly.
        const int f = rng_.below(100);
        rule["frequency"] = f < 45 ? "DAILY" : f < 80 ? "WEEKLY" : f < 95 ? "MONTHLY" : "YEARLY";
        if (rng_.chance(40))
            rule["interval"] = rng_.between(2, 3);
        const LocalDateTime start = wallStart(e);
        const Json startDay = Json{{"weekday", kWeekdayCodes[start.weekday() - 1]}};
        // The selectors hold the start, but now and then one that does not.
        const bool miss = rng_.chance(5);
        if (rule["frequency"] == "WEEKLY" && rng_.chance(50)) {
            Json days = Json::array();
            if (!miss)
                days.push_back(startDay);
            // The weekday counts from 1, so this lands one to six days after the start's and never
            // on it. For a Monday start the index runs from 1 to 6, TU to SU. On a miss this is
            // the only weekday, and the start is not in the rule.
            days.push_back(Json{{"weekday", kWeekdayCodes[(start.weekday() + rng_.between(0, 5)) % 7]}});
            rule["byWeekdays"] = std::move(days);
            if (rng_.chance(30))
                rule["weekStart"] = "SU";
        } else if (rule["frequency"] == "MONTHLY" && rng_.chance(70)) {
            const int kind = rng_.below(3);
            if (kind == 0) {
                // The miss takes another month day: the 10th gives 11, the 28th gives 1, the 31st
                // gives 4. The -1 beside it still selects the last day of the month, so a start on
                // that day is held all the same.
                rule["byMonthDays"] = Json::array({miss ? start.date.day % 28 + 1 : start.date.day, -1});
            } else if (kind == 1) {
                // The 15th gives (15 - 1) / 7 + 1 = 3, the third such weekday of its month. On a
                // miss the same number is counted from the end of the month instead.
                const int ordinal = (start.date.day - 1) / 7 + 1;
                rule["byWeekdays"] =
                    Json::array({Json{{"weekday", startDay["weekday"]}, {"ordinal", miss ? -ordinal : ordinal}}});
            } else {
                // The first or the last working day of the month.
                Json days = Json::array();
                for (const char *code : {"MO", "TU", "WE", "TH", "FR"})
                    days.push_back(Json{{"weekday", code}});
                rule["byWeekdays"] = std::move(days);
                // Picks one day out of all working days of the month. This kind is not built from
                // the start, so the start is held only if it happens to be that day.
                rule["bySetPositions"] = Json::array({rng_.chance(50) ? 1 : -1});
            }
        } else if (rule["frequency"] == "YEARLY" && rng_.chance(50)) {
            // The start's month and the one after it; December gives 12 % 12 + 1 = 1, January.
            rule["byMonths"] = Json::array({start.date.month, start.date.month % 12 + 1});
        }
        // 35 in 100 rules end by count and 25 by date; the rest keep the NEVER set at the top.
        const int end = rng_.below(100);
        if (end < 35) {
            rule["end"] = Json{{"type", "COUNT"}, {"count", rng_.between(1, 12)}};
        } else if (end < 60) {
            LocalDateTime until = start;
            // Zero days leaves the limit at the start itself. The limit is a wall-clock value in
            // the event's zone, a plain date for all-day events and date with time for timed ones.
            until.date = until.date.addDays(rng_.between(0, 30));
            rule["end"] = Json{{"type", "UNTIL"},
                               {"untilLocal", (e.allDay() ? until.date.toString() : localText(until)).toStdString()}};
        }
        return rule;
    }

    // The series input as the expansion reads it.
    Json seriesInput(const CalendarEvent &e) const
    {
        Json input = CalendarEventCodec::toInput(e, zone());
        input["eventId"] = e.id().toStdString();
        return input;
    }

    Instant startInstant(const CalendarEvent &e) const
    {
        return e.allDay() ? midnightOf(civilOf(e.start()), zone()) : instantOf(e.start());
    }

    // Occurrences of the master from its start on, as the views show them.
    std::vector<CalendarEvent> occurrencesOf(const CalendarEvent &master) const
    {
        try {
            // The window opens a day before the start, so the first occurrence lies well inside,
            // and spans 70 days. A daily series yields dozens of occurrences there, a yearly one
            // usually just one.
            const Instant from = startInstant(master).plusMicros(-kDay);
            std::vector<CalendarEvent> out;
            for (const CalendarEvent &o :
                 OccurrenceExpansion::expand(seriesInput(master), zone(), from, from.plusMicros(70 * kDay))) {
                CalendarEvent::Changes changes{.completedDates = master.completedDates()};
                changes.localRevision = master.localRevision();
                out.push_back(o.copyWith(changes));
            }
            return out;
        } catch (const std::exception &) {
            // A series that cannot be expanded has no occurrences to pick from; callers test for
            // the empty list and turn to another operation or scope.
            return {};
        }
    }

    QString occurrenceDay(const CalendarEvent &o) const
    {
        return o.allDay() ? o.start().left(10) : dayIn(instantOf(o.start()), zone()).toString();
    }

    // An exception for one of the occurrences: cancelled, retitled or moved.
    Json someException(const CalendarEvent &series, const CalendarEvent &o)
    {
        // The key names the slot the rule produced. It stays the same when the overrides below
        // move the occurrence elsewhere.
        Json ex = Json{{"exceptionId", QStringLiteral("X%1").arg(++counter_).toStdString()},
                       {"occurrenceKey", o.occurrenceKey().value_or(QString()).toStdString()}};
        if (rng_.chance(35)) {
            ex["type"] = "CANCEL";
            return ex;
        }
        ex["type"] = "UPDATE";
        // The draws below are independent, so an UPDATE may end up with no overrides at all.
        Json overrides = Json::object();
        if (rng_.chance(60))
            overrides["title"] = "changed";
        // An explicit null, which is a different input from leaving the key out.
        if (rng_.chance(20))
            overrides["notes"] = nullptr;
        if (rng_.chance(20))
            overrides["color"] = rng_.chance(50) ? Json("#3366cc") : Json(nullptr);
        if (rng_.chance(50)) {
            if (series.allDay()) {
                // Moves the occurrence up to 3 days back or 10 days on while keeping its length.
                // It can thus show in a range its slot lies outside of, and be missing from the
                // one its slot lies in.
                const CivilDate s = civilOf(o.start()).addDays(rng_.between(-3, 10));
                const qint64 length = civilOf(o.end()).dayNumber() - civilOf(o.start()).dayNumber();
                overrides["startDate"] = s.toString().toStdString();
                overrides["endDateExclusive"] = s.addDays(length).toString().toStdString();
            } else {
                const QString seriesZone = series.timeZone().value_or(zone());
                // From 30 hours back to 10 days on, for the same reason as the all-day shift. The
                // length is measured in microseconds, so it survives a clock change between old
                // and new place.
                const Instant s = instantOf(o.start()).plusMicros(rng_.between(-30, 240) * kHour);
                const qint64 length = instantOf(o.end()).micros() - instantOf(o.start()).micros();
                overrides["start"] = CalendarEventCodec::endpoint(iso8601::formatUtc(s), seriesZone);
                overrides["end"] = CalendarEventCodec::endpoint(iso8601::formatUtc(s.plusMicros(length)), seriesZone);
            }
        }
        ex["overrides"] = std::move(overrides);
        return ex;
    }

    // A few exceptions on the series' occurrences; now and then one for a slot past its COUNT.
    CalendarEvent withExceptions(const CalendarEvent &series)
    {
        Json exceptions = Json::array();
        const std::vector<CalendarEvent> occurrences = occurrencesOf(series);
        // One or two exceptions are wanted, but none if the series yields no occurrence to attach
        // them to.
        const int wanted = occurrences.empty() ? 0 : rng_.between(1, 2);
        QSet<QString> used;
        for (int i = 0; i < wanted; ++i) {
            const CalendarEvent &o = rng_.pick(occurrences);
            // Both draws can hit the same occurrence. The second is skipped, so a slot gets one
            // exception and the series may end up with fewer than wanted.
            if (used.contains(*o.occurrenceKey()))
                continue;
            used.insert(*o.occurrenceKey());
            exceptions.push_back(someException(series, o));
        }
        const Json &rule = *series.recurrence();
        const Json *end = json::find(rule, "end");
        const std::optional<qint64> count = end && json::optString(*end, "type") == QStringLiteral("COUNT")
                                                ? json::optInt(*end, "count")
                                                : std::nullopt;
        if (rng_.chance(15) && count) {
            // The slot past the count is found by expanding the same rule without an end. With a
            // count of 3 the first three entries are regular, and the pick starts at index 3, the
            // fourth.
            Json open = rule;
            open["end"] = Json{{"type", "NEVER"}};
            const std::vector<CalendarEvent> unlimited =
                occurrencesOf(series.copyWith({.recurrence = shared_json::share(open)}));
            const size_t limit = size_t(*count);
            if (unlimited.size() > limit)
                exceptions.push_back(
                    someException(series, unlimited[limit + size_t(rng_.below(int(unlimited.size() - limit)))]));
        }
        return series.copyWith({.exceptions = shared_json::share(std::move(exceptions))});
    }

    CalendarEvent anyNewEvent()
    {
        const QString calendar = someWritableCalendar().value_or(QStringLiteral("mirvo:LOCAL"));
        // 30 in 100 are timed, 20 all-day, 30 timed series and 20 all-day series.
        const int kind = rng_.below(100);
        CalendarEvent e = kind < 30   ? freshEvent(false, false, calendar)
                          : kind < 50 ? freshEvent(true, false, calendar)
                          : kind < 80 ? freshEvent(false, true, calendar)
                                      : freshEvent(true, true, calendar);
        if (e.recurrence() && rng_.chance(40))
            e = withExceptions(e);
        return e;
    }

    static QString describe(const CalendarEvent &e)
    {
        QString text = QStringLiteral("%1 %2..%3%4 zone %5 in %6")
                           .arg(e.id(), e.start(), e.end(), e.allDay() ? QStringLiteral(" all-day") : QString(),
                                e.timeZone().value_or(QStringLiteral("-")), e.calendarId());
        if (e.recurrence())
            text += QStringLiteral(" rule ") + json::dumpString(*e.recurrence());
        if (!e.exceptions().empty())
            text += QStringLiteral(" exceptions ") + json::dumpString(e.exceptions());
        return text;
    }

    // ---- picking what to work on

    std::optional<CalendarEvent> someMaster(int wantSeries)
    {
        std::vector<CalendarEvent> all = service().masters();
        // A negative value takes any master, 0 single events and 1 series.
        if (wantSeries >= 0)
            std::erase_if(all, [&](const CalendarEvent &e) { return bool(e.recurrence()) != bool(wantSeries); });
        if (all.empty())
            return std::nullopt;
        return rng_.pick(all);
    }

    CivilDate dayOf(const CalendarEvent &e)
    {
        try {
            return e.allDay() ? civilOf(e.start()) : dayIn(instantOf(e.start()), zone());
        } catch (const std::exception &) {
            // Stored times that cannot be read must not stop the run, so the ranges then go around
            // a random day.
            return someDay();
        }
    }

    QString identity() const { return service().identity(); }

    // ---- the operations; each answers the day the ranges are placed around

    CivilDate create()
    {
        const CalendarEvent e = anyNewEvent();
        // Written before the call, so that the log also shows the event of an operation the
        // service refuses.
        note(QStringLiteral("save new ") + describe(e));
        await(service().save(e, identity()));
        return dayOf(e);
    }

    CivilDate editSingle()
    {
        const auto found = someMaster(0);
        // Without a fitting event the step creates one instead of doing nothing, as several
        // operations below also do.
        if (!found)
            return create();
        CalendarEvent e = *found;
        QStringList what;
        const int change = rng_.below(7);
        if (change == 0) {
            e = e.copyWith({.title = e.title() + QStringLiteral("+")});
            what << QStringLiteral("title");
        } else if (change == 1 || change == 2) {
            if (e.allDay()) {
                // Change 1 shifts the event, change 2 also alters its length. The shift applies to
                // both ends.
                const int shift = rng_.between(-3, 3), grow = change == 2 ? rng_.between(-1, 2) : 0;
                const CivilDate s = civilOf(e.start()).addDays(shift);
                // Keeps at least one day: an event from the 10th to the 11th with grow -1 would
                // end on the day it starts, so its end goes back to the 11th.
                const CivilDate end = std::max(s.addDays(1), civilOf(e.end()).addDays(shift + grow));
                e = e.copyWith({.start = s.toString(), .end = end.toString()});
            } else {
                const qint64 shift = rng_.between(-30, 30) * kHour,
                             grow = change == 2 ? rng_.between(-2, 30) * kHour : 0;
                const Instant s = instantOf(e.start()).plusMicros(shift);
                // A timed event may shrink to no length at all, but its end does not come before
                // its start.
                const Instant end = std::max(s, instantOf(e.end()).plusMicros(shift + grow));
                e = e.copyWith({.start = iso8601::formatUtc(s), .end = iso8601::formatUtc(end)});
            }
            what << QStringLiteral("times");
        } else if (change == 3) {
            if (e.allDay()) {
                // An all-day event becomes an hour from 09:00 in its own zone. The other way
                // round, the day is the one its start has in the display zone.
                const Instant s = CalendarDates::fromCivil(civilOf(e.start()), 540, e.timeZone().value_or(zone()));
                e = e.copyWith(
                    {.start = iso8601::formatUtc(s), .end = iso8601::formatUtc(s.plusMicros(kHour)), .allDay = false});
            } else {
                const CivilDate s = dayIn(instantOf(e.start()), zone());
                e = e.copyWith(
                    {.start = s.toString(), .end = s.addDays(rng_.between(1, 2)).toString(), .allDay = true});
            }
            what << QStringLiteral("all-day flag");
        } else if (change == 4) {
            e = rng_.chance(50) ? e.copyWith({.color = 0xFF00AA00ll}) : e.copyWith({.clearColor = true});
            e = e.copyWith({.notes = e.notes().isEmpty() ? QStringLiteral("n") : QString()});
            what << QStringLiteral("colour and notes");
        } else if (change == 5) {
            e = e.copyWith({.location = e.location() + QStringLiteral("L"),
                            .reminders = QList<qint64>{5, 30},
                            .reminderIds = QStringList{QStringLiteral("R5"), QStringLiteral("R30")}});
            what << QStringLiteral("location and reminders");
        } else {
            e = e.copyWith({.recurrence = shared_json::share(someRule(e))});
            what << QStringLiteral("made repeating");
        }
        note(QStringLiteral("save %1 (%2): %3").arg(e.id(), what.join(u','), describe(e)));
        // The last argument says whether the rule changed. The event had none before, so carrying
        // one now means that it did.
        await(service().save(e, identity(), EventEditScope::series, std::nullopt, bool(e.recurrence())));
        return dayOf(e);
    }

    CivilDate editSeries()
    {
        const auto found = someMaster(1);
        if (!found)
            return create();
        // The untouched master stays at hand, since the log names it while e goes through the
        // change.
        const CalendarEvent m = *found;
        CalendarEvent e = m;
        bool ruleChanged = false;
        const int change = rng_.below(6);
        if (change == 0) {
            e = e.copyWith({.title = e.title() + QStringLiteral("*")});
        } else if (change == 1) {
            if (e.allDay()) {
                const int shift = rng_.between(-2, 2);
                e = e.copyWith({.start = civilOf(e.start()).addDays(shift).toString(),
                                .end = civilOf(e.end()).addDays(shift).toString()});
            } else {
                const qint64 shift = rng_.between(-5, 5) * kHour;
                e = e.copyWith({.start = iso8601::formatUtc(instantOf(e.start()).plusMicros(shift)),
                                .end = iso8601::formatUtc(instantOf(e.end()).plusMicros(shift))});
            }
        } else if (change == 2 || change == 3) {
            e = e.copyWith({.recurrence = shared_json::share(someRule(e))});
            ruleChanged = true;
        } else if (change == 4) {
            e = e.copyWith({.clearRecurrence = true});
            ruleChanged = true;
        } else {
            // Old exceptions are cleared first, so that new ones are chosen from the slots the
            // rule itself yields, not from a list where some are already cancelled or moved.
            e = withExceptions(e.copyWith({.exceptions = shared_json::emptyArray()}));
        }
        note(QStringLiteral("save series %1%2: %3")
                 .arg(m.id(), ruleChanged ? QStringLiteral(" (rule changed)") : QString(), describe(e)));
        await(service().save(e, identity(), EventEditScope::series, std::nullopt, ruleChanged));
        return dayOf(e);
    }

    // One occurrence, or it and the following ones, changed.
    CivilDate editOccurrence(EventEditScope scope)
    {
        const auto found = someMaster(1);
        if (!found)
            return create();
        const std::vector<CalendarEvent> occurrences = occurrencesOf(*found);
        // Empty when the series cannot be expanded or all its occurrences in the window are
        // cancelled; the series as a whole can still be edited.
        if (occurrences.empty())
            return editSeries();
        const CalendarEvent o = rng_.pick(occurrences);
        CalendarEvent e = o;
        bool ruleChanged = false;
        // A new rule makes sense only for the occurrences from here on, so the fourth change is
        // not drawn for a single one.
        const int change = rng_.below(scope == EventEditScope::single ? 3 : 4);
        if (change == 0) {
            e = e.copyWith({.title = e.title() + QStringLiteral("~")});
        } else if (change == 1) {
            if (e.allDay()) {
                const int shift = rng_.between(-3, 5);
                e = e.copyWith({.start = civilOf(e.start()).addDays(shift).toString(),
                                .end = civilOf(e.end()).addDays(shift).toString()});
            } else {
                const qint64 shift = rng_.between(-20, 50) * kHour;
                e = e.copyWith({.start = iso8601::formatUtc(instantOf(e.start()).plusMicros(shift)),
                                .end = iso8601::formatUtc(instantOf(e.end()).plusMicros(shift))});
            }
        } else if (change == 2) {
            e = e.copyWith({.notes = QStringLiteral("one"), .location = QStringLiteral("there")});
        } else {
            e = e.copyWith({.recurrence = shared_json::share(someRule(e))});
            ruleChanged = true;
        }
        // Taken from the occurrence as it was expanded, so a changed start does not alter which
        // slot the save is about.
        const QString key = *o.occurrenceKey();
        // Drawn at random so that both ways are run: the save that may drop exceptions at once,
        // and the one that asks first. When it asks, the catch below repeats the same save with
        // the answer yes.
        const bool discard = rng_.chance(50);
        note(QStringLiteral("save %1 at %2%3: %4")
                 .arg(scopeName(scope), key, ruleChanged ? QStringLiteral(" (rule changed)") : QString(), describe(e)));
        try {
            await(service().save(e, identity(), scope, key, ruleChanged, discard));
        } catch (const RecurrenceExceptionConfirmation &) {
            note(QStringLiteral("  confirmed dropping exceptions"));
            await(service().save(e, identity(), scope, key, ruleChanged, true));
        }
        return dayOf(e);
    }

    CivilDate move()
    {
        const auto found = someMaster(-1);
        if (!found)
            return create();
        std::vector<MirvoCalendar> targets = service().moveDestinationCalendars();
        // The event's own calendar is no destination. If nothing else is left, the step edits a
        // single event instead.
        std::erase_if(targets, [&](const MirvoCalendar &c) { return c.id() == found->calendarId(); });
        if (targets.empty())
            return editSingle();
        const QString target = rng_.pick(targets).id();
        EventEditScope scope = EventEditScope::series;
        CalendarEvent e = *found;
        std::optional<QString> key;
        // Six in ten series are moved by one occurrence, alone or with the following ones. If the
        // expansion yields none, scope and key keep their values for the whole series.
        if (found->recurrence() && rng_.chance(60)) {
            const std::vector<CalendarEvent> occurrences = occurrencesOf(*found);
            if (!occurrences.empty()) {
                e = rng_.pick(occurrences);
                key = e.occurrenceKey();
                scope = rng_.chance(50) ? EventEditScope::single : EventEditScope::thisAndFuture;
            }
        }
        // There is no separate move call: a save whose calendar differs from the stored one is the
        // move.
        e = e.copyWith({.calendarId = target});
        note(QStringLiteral("move %1 (%2%3) to %4")
                 .arg(found->id(), scopeName(scope), key ? QStringLiteral(" at ") + *key : QString(), target));
        try {
            await(service().save(e, identity(), scope, key, false, rng_.chance(50)));
        } catch (const RecurrenceExceptionConfirmation &) {
            note(QStringLiteral("  confirmed dropping exceptions"));
            await(service().save(e, identity(), scope, key, false, true));
        }
        return dayOf(e);
    }

    CivilDate complete()
    {
        const auto found = someMaster(-1);
        if (!found)
            return create();
        const CalendarEvent &m = *found;
        CalendarEvent target = m;
        CivilDate day;
        bool done;
        if (m.recurrence()) {
            const std::vector<CalendarEvent> occurrences = occurrencesOf(m);
            if (occurrences.empty())
                return create();
            target = rng_.pick(occurrences);
            day = civilOf(occurrenceDay(target));
            // Aims at the opposite of the present state, so that the mark changes something. The
            // flip below turns this round in 15 of 100 cases and marks again what is already so.
            done = !m.completedDates().contains(day.toString());
        } else {
            const auto [first, last] = MonthCalendarLayout::dateRange(m, zone());
            // Any day of the event, the last one included, hence the plus one: from the 10th to
            // the 12th the draw is 0, 1 or 2.
            day = first.addDays(rng_.below(int(last.dayNumber() - first.dayNumber() + 1)));
            done = !MonthCalendarLayout::isCompleted(m, day, account());
        }
        if (rng_.chance(15))
            done = !done;
        note(QStringLiteral("mark %1 %2 on %3")
                 .arg(m.id(), done ? QStringLiteral("done") : QStringLiteral("not done"), day.toString()));
        // For a series the target is the chosen occurrence, for a single event the master itself.
        await(service().setCompleted(target, done, day, identity()));
        return day;
    }

    CivilDate remove()
    {
        const auto found = someMaster(-1);
        if (!found)
            return create();
        CalendarEvent e = *found;
        EventEditScope scope = EventEditScope::series;
        std::optional<QString> key;
        if (found->recurrence() && rng_.chance(70)) {
            const std::vector<CalendarEvent> occurrences = occurrencesOf(*found);
            if (!occurrences.empty()) {
                e = rng_.pick(occurrences);
                key = e.occurrenceKey();
                scope = rng_.chance(50) ? EventEditScope::single : EventEditScope::thisAndFuture;
            }
        }
        note(QStringLiteral("delete %1 (%2%3)")
                 .arg(found->id(), scopeName(scope), key ? QStringLiteral(" at ") + *key : QString()));
        // Entered before the call, so a refused deletion is in the set as well. That does no harm,
        // because the check asks only that what the trash lists is in the set, not the reverse.
        // Deleting one occurrence enters the id of its series.
        deleted_.insert(found->id());
        await(service().deleteEvent(e, identity(), key, scope));
        return dayOf(e);
    }

    CivilDate restore()
    {
        // Ids stay in deleted_ after a restore. An event may be deleted and restored again, and
        // the set is about the whole run.
        const QList<EventTrashItem> items = await(service().loadTrash());
        if (items.isEmpty())
            return remove();
        const EventTrashItem item = items[rng_.below(int(items.size()))];
        note(QStringLiteral("restore %1 (event %2 %3)")
                 .arg(item.id(), item.eventId().value_or(QStringLiteral("-")), item.event().start()));
        await(service().restoreTrash(item));
        return dayOf(item.event());
    }

    CivilDate changeZone()
    {
        // May draw the zone already in use. Stored events are not touched, yet all-day midnights,
        // occurrence days and ranges all shift with the display zone.
        const QString z = rng_.pick(kZones);
        note(QStringLiteral("display zone ") + z);
        await(repo_.updateSettings(Json{{"timezone", z.toStdString()}}));
        return someDay();
    }

    CivilDate toggleShowCompleted()
    {
        const bool show = !repo_.workspace().settings().showCompleted();
        note(QStringLiteral("showCompleted ") + (show ? QStringLiteral("on") : QStringLiteral("off")));
        await(repo_.updateSettings(Json{{"showCompleted", show}}));
        return someDay();
    }

    CivilDate toggleVisibility()
    {
        if (!account()) {
            const std::vector<MirvoCalendar> calendars = repo_.workspace().calendars().toVector();
            const MirvoCalendar c = rng_.pick(calendars);
            note(QStringLiteral("calendar %1 %2")
                     .arg(c.id(), c.visible() ? QStringLiteral("hidden") : QStringLiteral("shown")));
            await(repo_.saveCalendar(c.copyWith({.visible = !c.visible()})));
            return someDay();
        }
        // Record ids of the document, without the prefix that calendar ids of events carry.
        static const std::vector<std::string> ids = {"OWN", "SIDE", "TEAM"};
        const std::string id = rng_.pick(ids);
        Json doc = account_->applying().document();
        // The hidden list is rebuilt without the drawn calendar. If it was not in there it is
        // added, so the step works as a switch; a document without such a list counts as nothing
        // hidden.
        Json hidden = Json::array();
        bool was = false;
        if (const Json *old = json::find(doc, "hidden"); old && old->is_array())
            for (const Json &h : *old) {
                if (h == id)
                    was = true;
                else
                    hidden.push_back(h);
            }
        if (!was)
            hidden.push_back(id);
        doc["hidden"] = std::move(hidden);
        note(QStringLiteral("calendar %1 %2")
                 .arg(QString::fromStdString(id), was ? QStringLiteral("shown") : QStringLiteral("hidden")));
        account_->applying().replace(std::move(doc));
        return someDay();
    }

    // A series that cannot be expanded: an exception past its COUNT, or a start its rule does not produce.
    CalendarEvent brokenSeries(const QString &calendarId)
    {
        CalendarEvent e = freshEvent(rng_.chance(40), true, calendarId);
        if (rng_.chance(50)) {
            Json rule = Json{{"specVersion", 1},
                             {"frequency", "DAILY"},
                             {"interval", 1},
                             {"weekStart", "MO"},
                             {"end", {{"type", "COUNT"}, {"count", 2}}}};
            e = e.copyWith({.recurrence = shared_json::share(rule)});
            Json open = rule;
            open["end"] = Json{{"type", "NEVER"}};
            const std::vector<CalendarEvent> unlimited =
                occurrencesOf(e.copyWith({.recurrence = shared_json::share(open)}));
            // The rule stops after 2 occurrences, so index 3 of the unlimited list, the fourth
            // slot, is one it does not have. With too few slots to choose from, the series stays
            // as it is.
            if (unlimited.size() > 3)
                e = e.copyWith({.exceptions = shared_json::share(Json::array({someException(e, unlimited[3])}))});
        } else {
            const int weekday = wallStart(e).weekday();
            Json rule = Json{{"specVersion", 1},
                             {"frequency", "WEEKLY"},
                             {"interval", 1},
                             {"weekStart", "MO"},
                             {"byWeekdays", Json::array({Json{{"weekday", kWeekdayCodes[weekday % 7]}}})},
                             {"end", {{"type", "NEVER"}}}};
            e = e.copyWith({.recurrence = shared_json::share(rule)});
        }
        return e;
    }

    // Data the service did not write: guest events stored without a revision (as
    // older versions kept them, or whole marks of the repository), account records
    // as a pull brings them.
    CivilDate storedElsewhere()
    {
        if (!account()) {
            if (rng_.chance(30)) {
                const auto found = someMaster(-1);
                if (found) {
                    const bool done = !found->completed();
                    note(QStringLiteral("repository: %1 %2 as a whole")
                             .arg(found->id(), done ? QStringLiteral("done") : QStringLiteral("not done")));
                    // Goes to the repository directly and marks the event as a whole, where the
                    // service would be given a day.
                    await(repo_.setCompleted(found->id(), done));
                    return dayOf(*found);
                }
            }
            const QString calendar = rng_.pick(repo_.workspace().calendars().toVector()).id();
            CalendarEvent e =
                rng_.chance(25) ? brokenSeries(calendar) : anyNewEvent().copyWith({.calendarId = calendar});
            if (rng_.chance(20) && !e.recurrence())
                e = e.copyWith({.completed = true});
            if (rng_.chance(30) && !e.recurrence() && !e.allDay()) {
                // Times as other writers wrote them: no milliseconds, or a zone offset.
                const auto rewrite = [&](const QString &text) {
                    // Both forms name the same second as before. 2026-03-10T01:00:00.000Z becomes
                    // either 2026-03-10T01:00:00Z or 2026-03-10T10:00:00+09:00, so the instants
                    // agree while the texts, by which answers are sorted, differ.
                    const Instant i = instantOf(text);
                    if (rng_.chance(50))
                        return text.left(19) + QLatin1Char('Z');
                    return QString(
                        localText(ZonedDateTime(i, CalendarDates::zone(QStringLiteral("Asia/Tokyo"))).local()) +
                        QStringLiteral("+09:00"));
                };
                e = e.copyWith({.start = rewrite(e.start()), .end = rewrite(e.end())});
            }
            note(QStringLiteral("stored without revision ") + describe(e));
            // Appends the event to the workspace without going through the service's save, so it
            // stays just as it was built.
            await(repo_.commit([e](const Workspace &w) {
                std::vector<CalendarEvent> events = w.events().toVector();
                events.push_back(e);
                return w.copyWith({.events = std::move(events)});
            }));
            return dayOf(e);
        }
        Json doc = account_->applying().document();
        Json &records = doc["records"];
        if (rng_.chance(40)) {
            // A sync round: local edits and marks become the server's.
            int folded = 0;
            for (auto it = records.begin(); it != records.end(); ++it) {
                Json &record = it.value();
                if (json::optString(record, "type") != QStringLiteral("EVENT") || !record.contains("draft"))
                    continue;
                // The draft becomes the server's input. The role and the marks belong to the old
                // server part and are not in the draft, so they are carried over; without that a
                // round would lose them.
                Json server = record["draft"];
                if (const Json *old = json::find(record, "server"); old && old->contains("effectiveRole"))
                    server["effectiveRole"] = (*old)["effectiveRole"];
                if (const Json *old = json::find(record, "server"); old && old->contains("todo"))
                    server["todo"] = (*old)["todo"];
                record["server"] = std::move(server);
                // Removes a key inside the record, not from the map being walked, so the iterator
                // stays valid.
                record.erase("draft");
                ++folded;
            }
            if (const Json *intents = json::find(doc, "todoIntents"); intents && intents->is_object()) {
                // A copy, because the document is changed while the marks are gone through.
                const Json pending = *intents;
                for (const Json &intent : pending) {
                    const std::string id = intent["eventId"].get<std::string>();
                    // Runs after the drafts were folded, so events created locally have a server
                    // part by now. Marks for an event that still has none are dropped with the
                    // rest of the list.
                    if (!records.contains(id) || !records[id].contains("server"))
                        continue;
                    Json &server = records[id]["server"];
                    if (!server.contains("todo"))
                        server["todo"] = Json{{"marks", Json::array()}};
                    // The mark keeps its own time, now as updatedAt, so its order against marks
                    // the server already had is unchanged.
                    server["todo"]["marks"].push_back(Json{{"date", intent["date"]},
                                                           {"completed", intent["completed"]},
                                                           {"updatedAt", intent["clientUpdatedAt"]}});
                }
                doc.erase("todoIntents");
            }
            note(QStringLiteral("sync round: %1 drafts and the marks folded").arg(folded));
            account_->applying().replace(std::move(doc));
            return someDay();
        }
        static const std::vector<QString> calendars = {QStringLiteral("mirvo:OWN"), QStringLiteral("mirvo:SIDE"),
                                                       QStringLiteral("mirvo:TEAM")};
        const QString calendar = rng_.pick(calendars);
        const CalendarEvent e =
            rng_.chance(25) ? brokenSeries(calendar) : anyNewEvent().copyWith({.calendarId = calendar});
        Json server = CalendarEventCodec::toInput(e, zone());
        // Half of the events in the read-only calendar carry a role of their own that differs from
        // the calendar's.
        if (calendar.endsWith(QLatin1String("TEAM")) && rng_.chance(50))
            server["effectiveRole"] = "EDITOR";
        if (rng_.chance(30))
            server["todo"] = Json{{"marks", Json::array({Json{{"date", dayOf(e).toString().toStdString()},
                                                              {"completed", true},
                                                              {"updatedAt", ++account_->applying().markTime}}})}};
        Json record = Json{{"type", "EVENT"}, {"id", e.id().toStdString()}, {"server", std::move(server)}};
        // The other half has no revision, which the engine reads as 1.
        if (rng_.chance(50))
            record["revision"] = rng_.between(1, 5);
        records[e.id().toStdString()] = std::move(record);
        note(QStringLiteral("pulled ") + describe(e));
        account_->applying().replace(std::move(doc));
        return dayOf(e);
    }

    CivilDate step(int n)
    {
        log_.append(QStringLiteral("%1:").arg(n));
        // The header was just added, so this is the index where the first note of the step will
        // go, and the header is at line - 1.
        const qsizetype line = log_.size();
        // A valid day even if the operation throws before answering one, so the check always has a
        // place to look.
        CivilDate focus = someDay();
        try {
            // The first six steps create events, to give later ones something to work on. After
            // that 20 in 100 create, 28 edit, 6 move, 15 mark, 7 delete, 5 restore, 11 change
            // settings or visibility and 8 bring in data from elsewhere.
            const int op = n <= 6 ? 0 : rng_.below(100);
            focus = op < 20   ? create()
                    : op < 28 ? editSingle()
                    : op < 34 ? editSeries()
                    : op < 42 ? editOccurrence(EventEditScope::single)
                    : op < 48 ? editOccurrence(EventEditScope::thisAndFuture)
                    : op < 54 ? move()
                    : op < 69 ? complete()
                    : op < 76 ? remove()
                    : op < 81 ? restore()
                    : op < 85 ? changeZone()
                    : op < 89 ? toggleShowCompleted()
                    : op < 92 ? toggleVisibility()
                              : storedElsewhere();
        } catch (const std::exception &e) {
            // A refusal is a normal outcome, not a failure of the test: the answers must still
            // agree afterwards, and the log shows that the step was turned down.
            log_.append(QStringLiteral("  refused: ") + QString::fromUtf8(e.what()));
        }
        // The step number leads its first line.
        if (log_.size() > line) {
            log_[line - 1] += u' ' + log_[line];
            log_.removeAt(line);
        }
        return focus;
    }

    // ---- the check after each step

    struct QueryRange {
        QString name;
        Instant from, to;
    };

    std::vector<QueryRange> rangesAround(const CivilDate &day)
    {
        const QString z = zone();
        // Monday counts as 1, so a Wednesday goes back by two days and a Monday stays.
        const CivilDate monday = day.addDays(1 - day.weekday());
        const CivilDate first{day.year, day.month, 1};
        // The grid begins on the Monday on or before the first and covers six weeks. 1 February
        // 2026 is a Sunday, so that grid starts on 26 January.
        const CivilDate gridStart = first.addDays(1 - first.weekday());
        std::vector<QueryRange> out = {
            {QStringLiteral("day"), midnightOf(day, z), midnightOf(day.addDays(1), z)},
            {QStringLiteral("week"), midnightOf(monday, z), midnightOf(monday.addDays(7), z)},
            {QStringLiteral("month"), midnightOf(gridStart, z), midnightOf(gridStart.addDays(42), z)},
        };
        if (rng_.chance(15)) {
            // Not on midnights, and now and then empty or reversed.
            const Instant from = midnightOf(day, z).plusMicros(rng_.between(-48, 48) * 15 * kMinute);
            const int kind = rng_.below(10);
            const Instant to = kind == 0   ? from
                               : kind == 1 ? from.plusMicros(-kHour)
                                           : from.plusMicros(rng_.between(1, 300) * 15 * kMinute);
            out.push_back({QStringLiteral("odd"), from, to});
        }
        return out;
    }

    std::string header(int n) const
    {
        return std::string(account() ? "account" : "guest") + " source, seed " + std::to_string(seed_) + ", step " +
               std::to_string(n) + " (display zone " + zone().toStdString() + ", showCompleted " +
               (repo_.workspace().settings().showCompleted() ? "on" : "off") + ")\n";
    }

    std::string footer() const
    {
        // The rerun line names the seed alone. If the number of steps was raised through the
        // environment, it has to be set again, or the run may stop before the failing step.
        return "\noperations:\n" + log_.join(u'\n').toStdString() +
               "\nrerun with MIRVO_RANGE_DIFFERENTIAL_SEED=" + std::to_string(seed_) +
               " --gtest_filter=RangeDifferentialTest.*";
    }

    bool check(int n, const CivilDate &focus)
    {
        // One service answers all queries of this check, so later ranges may be answered from what
        // earlier ones left in its index.
        MirvoEventService s = service();
        const bool showCompleted = repo_.workspace().settings().showCompleted();
        for (const QueryRange &range : rangesAround(focus)) {
            // Worked out once per range and used for all four flag combinations. It must live
            // through them, since the answers point into it.
            const std::vector<ReferenceMaster> masters = referenceMasters(s, range.from, range.to);
            for (const bool includeCompleted : {false, true})
                for (const bool strict : {false, true}) {
                    // The service is handed includeCompleted and looks up the showCompleted
                    // setting itself. The reference does not know the setting, so it gets the two
                    // joined.
                    const RangeAnswer want = referenceAnswer(masters, includeCompleted || showCompleted, strict);
                    const RangeAnswer got = serviceAnswer(s, range.from, range.to, includeCompleted, strict);
                    if (const auto diff = difference(got, want)) {
                        ADD_FAILURE() << "eventsInRange differs from the plain computation\n"
                                      << header(n) << "range " << range.name.toStdString() << " ["
                                      << iso8601::formatUtc(range.from).toStdString() << ", "
                                      << iso8601::formatUtc(range.to).toStdString() << ") includeCompleted "
                                      << includeCompleted << " strict " << strict << "\n"
                                      << *diff << footer();
                        return false;
                    }
                }
        }
        // The trash lists what was deleted, nothing else.
        const QList<EventTrashItem> items = await(s.loadTrash());
        for (const EventTrashItem &item : items) {
            // An item without an event id of its own is known by the id of the event it holds.
            const QString eventId = item.eventId().value_or(item.event().id());
            if (!deleted_.contains(eventId)) {
                ADD_FAILURE() << "the trash lists " << item.id().toStdString() << " (event " << eventId.toStdString()
                              << "), which no step deleted\n"
                              << header(n) << footer();
                return false;
            }
        }
        return true;
    }

    WorkspaceRepository &repo_;
    DataSyncService &sync_;
    DifferentialAccount *account_;
    FakeClock &clock_;
    quint64 seed_;
    Rng rng_;
    int counter_ = 0;
    QStringList log_;
    QSet<QString> deleted_;
};

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // Unset, not a number, zero or negative all give the fallback.
    return ok && value > 0 ? value : fallback;
}

class RangeDifferentialTest : public EventServiceTest {
protected:
    // The seeds to run: 1..N, or the one named.
    static std::vector<quint64> seeds()
    {
        // The fallback 0 stands for no seed named, so the list from 1 on is used; 0 itself cannot
        // be asked for.
        if (const int one = environmentNumber("MIRVO_RANGE_DIFFERENTIAL_SEED", 0))
            return {quint64(one)};
        std::vector<quint64> out;
        for (int i = 1; i <= environmentNumber("MIRVO_RANGE_DIFFERENTIAL_SEEDS", 3); ++i)
            out.push_back(quint64(i));
        return out;
    }
    static int steps() { return environmentNumber("MIRVO_RANGE_DIFFERENTIAL_STEPS", 200); }

    // Each seed on a workspace of its own, and an account of its own.
    void runSeeds(bool account)
    {
        for (const quint64 seed : seeds()) {
            // A new store for each seed, set as the trash's default too, so no seed finds events
            // or trash of the one before and a seed run alone behaves as it does in the row.
            auto prefsOfSeed = std::make_shared<MemoryPreferencesStore>();
            EventTrashStore::setDefaultStore(prefsOfSeed);
            WorkspaceRepository workspace(std::make_shared<PreferencesStorage>(prefsOfSeed), AppSettings::defaults());
            await(workspace.initialize(QStringLiteral("Asia/Tokyo")));
            DifferentialAccount accountService;
            // Filled in below because the two sources need different arguments. Declared after the
            // workspace and the account it refers to, so it is destroyed before them.
            std::optional<Sequence> sequence;
            if (account)
                sequence.emplace(workspace, accountService, &accountService, clock, seed);
            else
                sequence.emplace(workspace, guestSync, nullptr, clock, seed);
            if (!account)
                await(workspace.saveCalendar(
                    MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF557799ll)));
            // Stops at the first seed with a difference; its report already holds the whole list
            // of operations.
            if (!sequence->run(steps()))
                break;
        }
        // Gives the default back to the fixture's store, so the trash no longer uses the last
        // seed's.
        EventTrashStore::setDefaultStore(prefs);
    }
};

TEST_F(RangeDifferentialTest, GuestWorkspace)
{
    runSeeds(false);
}

TEST_F(RangeDifferentialTest, AccountDocument)
{
    runSeeds(true);
}

} // namespace range_differential
