// Range queries of the event service: one month grid (42 days), one week and one
// day over a workspace of 10,000 events of which 1,000 repeat (daily, weekly,
// monthly and yearly rules with COUNT, UNTIL and open ends, cancelled and moved
// occurrences, four zones).
//
// Warm: the same document queried again (its per-document index is built). Cold: a
// query right after a change of the document (one event marked done), which
// rebuilds the index: what a view pays on its rebuild after a commit.
// The split: "expandOnly" runs the recurrence expansion of every series over the
// month through the static operation (each call reads its series afresh);
// "expandPrepared" runs it over series read once, as a warm query does. What a warm
// query costs beyond "expandPrepared" is the filtering, completion and sorting.

#include "shared/models/calendar_event_codec.h"
#include "shared/models/workspace.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

namespace {

const QString kDisplayZone = QStringLiteral("Asia/Tokyo");
// Events take the zone at index i % 4. Repeating events have an even index, so they land on
// Asia/Tokyo or Europe/London, while New York and UTC hold single events.
const QString kZones[] = {QStringLiteral("Asia/Tokyo"), QStringLiteral("America/New_York"),
                          QStringLiteral("Europe/London"), QStringLiteral("UTC")};

// The parse result is dereferenced unchecked, so the argument must be a well-formed ISO 8601
// literal.
Instant at(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// Formats the wall time of an instant in the given zone as yyyyMMddTHHmmss, zero-padded:
// 2025-01-01T00:00:00Z in Asia/Tokyo gives 20250101T090000. makeEvents uses it as the middle part
// of an occurrence key.
QString wallKey(Instant instant, const QString &zone)
{
    const LocalDateTime t = LocalDateTime::fromWallMicros(CalendarDates::zone(zone).wallMicrosAt(instant));
    return QStringLiteral("%1%2%3T%4%5%6")
        .arg(t.date.year, 4, 10, QLatin1Char('0'))
        .arg(t.date.month, 2, 10, QLatin1Char('0'))
        .arg(t.date.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'));
}

// Builds the rule of series number i. The frequency follows i % 4 and the end follows i % 5, so
// all twenty pairings come up. Series 6 is monthly (6 % 4 = 2) and stops after 36 occurrences (6 %
// 5 = 1, 30 + 6). Series 8 runs every third day (interval 1 + 8 % 3) until 30 June 2025.
Json rule(int i)
{
    Json r = Json::parse(R"({"specVersion":1,"interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");
    switch (i % 4) {
    case 0:
        r["frequency"] = "DAILY";
        r["interval"] = 1 + i % 3;
        break;
    case 1:
        r["frequency"] = "WEEKLY";
        r["byWeekdays"] = Json::parse(R"([{"weekday":"MO"},{"weekday":"WE"},{"weekday":"FR"}])");
        break;
    case 2:
        r["frequency"] = "MONTHLY";
        break;
    default:
        r["frequency"] = "YEARLY";
        break;
    }
    // Remainders 0 and 4 keep the open end set above. Series of remainder 3 end nine months before
    // the queried month, so they cost a query work without adding occurrences to it.
    if (i % 5 == 1)
        r["end"] = Json{{"type", "COUNT"}, {"count", 30 + i % 200}};
    else if (i % 5 == 2)
        r["end"] = Json{{"type", "UNTIL"}, {"untilLocal", "2026-12-31T23:59:59"}};
    else if (i % 5 == 3)
        r["end"] = Json{{"type", "UNTIL"}, {"untilLocal", "2025-06-30T23:59:59"}};
    return r;
}

// Derives every property of an event from its index, with no random source, so each run measures
// the same workspace. The divisors overlap on purpose of the data: event 70 repeats and is also
// all-day, since 70 divides by both 10 and 7.
std::vector<CalendarEvent> makeEvents()
{
    std::vector<CalendarEvent> events;
    const Instant base = at("2025-01-01T00:00:00Z");
    for (int i = 0; i < 10000; ++i) {
        CalendarEvent::Fields f;
        f.id = QStringLiteral("E%1").arg(i, 5, 10, QLatin1Char('0'));
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Event %1").arg(i);
        const QString zone = kZones[i % 4];
        f.timeZone = zone;
        f.localRevision = 1;
        const bool recurring = i % 10 == 0;
        // Singles spread over three years; series start in the two years before the queried month.
        const qint64 hour = recurring ? (i * 37) % (2 * 365 * 24) : (i * 7919) % (3 * 365 * 24);
        // Single events start between 2025 and the end of 2027: event 1 begins 7919 hours after
        // the base, on 2025-11-26 at 23:00 UTC. Because 7919 shares no factor with the 26,280
        // hours of the span, no two singles start in the same hour. Series are shifted back 365
        // days: event 10 begins 370 hours after 2024-01-02, on 2024-01-17 at 10:00 UTC.
        const Instant start = base.plusSeconds((recurring ? -365 * 24 * 3600 : 0) + hour * 3600);
        if (i % 7 == 0) {
            // An all-day event is stored as plain dates, so the instant is first turned into the
            // date it has in the event's own zone. The UTC date could be a day off, for example
            // for late evening hours in Tokyo.
            const CivilDate day = LocalDateTime::fromWallMicros(CalendarDates::zone(zone).wallMicrosAt(start)).date;
            f.allDay = true;
            f.start = day.toString();
            f.end = day.addDays(1 + i % 3).toString();
        } else {
            f.start = iso8601::formatUtc(start);
            f.end = iso8601::formatUtc(start.plusSeconds(3600));
        }
        if (i % 13 == 0)
            f.completed = true;
        if (recurring) {
            // The index is divided by 10 to get consecutive series numbers. Passing i itself, a
            // multiple of 10, would make i % 5 always 0 and i % 4 either 0 or 2, leaving nothing
            // but open-ended daily and monthly rules.
            f.recurrence = shared_json::share(rule(i / 10));
            if (i % 3 == 0 && !f.allDay) {
                // Cancel the second slot of daily series, move a slot of the others.
                const QString key = f.id + QLatin1Char('/') + wallKey(start, zone) + QLatin1Char('/') + zone;
                // The key names the slot at the series' own start, as event id, wall time and
                // zone: event 30 gets E00030/20240217T060000/Europe/London. The override replaces
                // the title and gives no new time. As every series starts before 2026, the changed
                // slot lies outside the queried ranges.
                Json ex = Json::array();
                ex.push_back(Json{{"exceptionId", QString::number(i).toStdString()},
                                  {"occurrenceKey", key.toStdString()},
                                  {"type", "UPDATE"},
                                  {"overrides", {{"title", "moved"}}}});
                f.exceptions = shared_json::share(ex);
            }
            // Both dates are Wednesdays inside the queried month, a weekday of the weekly rule,
            // but after the end of the queried week.
            f.completedDates = {QStringLiteral("2026-04-08"), QStringLiteral("2026-04-15")};
        }
        events.emplace_back(f);
    }
    return events;
}

// Writes the generated events as a workspace document into an in-memory store and lets the
// repository load them from there, so queries run on events that went through the stored form. The
// codec inputs of the repeating events are collected once for the expansion benchmarks.
struct Fixture {
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService guest;
    std::vector<Json> seriesInputs;

    Fixture()
    {
        const std::vector<CalendarEvent> events = makeEvents();
        Workspace w = Workspace::empty(kDisplayZone).copyWith({.events = events});
        QHash<QString, QString> values;
        // The document must be in the store before the repository is initialized, as that is when
        // it is loaded.
        values.insert(PreferencesStorage::workspaceKey, json::dumpString(w.toJson()));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::defaults());
        QCoro::waitFor(repo->initialize(kDisplayZone));
        for (const CalendarEvent &e : repo->events())
            if (e.recurrence()) {
                Json input = CalendarEventCodec::toInput(e, kDisplayZone);
                input["eventId"] = e.id().toStdString();
                seriesInputs.push_back(std::move(input));
            }
    }
};

// Built on the first call and then shared by all benchmarks here. Each calls it before its timing
// loop, which keeps the construction out of the measurement. Changes made by coldQuery remain for
// the benchmarks that run later.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The account: the same events as account records in one snapshot.
class BenchEngine final : public CalendarSyncEngine {
public:
    explicit BenchEngine(const std::vector<CalendarEvent> &events)
    {
        Json records = Json::object();
        records["LOCAL"] = Json{{"type", "CALENDAR"}, {"id", "LOCAL"}, {"server", {{"name", "Mine"}}}};
        for (const CalendarEvent &e : events) {
            Json input = CalendarEventCodec::toInput(e, kDisplayZone);
            records[e.id().toStdString()] = Json{{"type", "EVENT"}, {"id", e.id().toStdString()}, {"revision", 1},
                                                 {"server", input}};
        }
        // The user id has to agree with userId() below and with the session of BenchAccount, which
        // both give 7.
        snapshot = std::make_shared<const Json>(Json{{"userId", "7"}, {"records", records}});
    }
    AccountSnapshot readSnapshot() const override { return snapshot; }
    std::optional<QString> userId() const override { return QStringLiteral("7"); }
    // The write operations store nothing and hand back the id they were given; the benchmarks on
    // this engine just query.
    Task<QString> saveEvent(std::optional<qint64>, QString id, Json) override { co_return id; }
    Task<> saveOccurrence(QString, Json, qint64) override { co_return; }
    Task<QString> saveFutureSeries(QString id, bool, QStringList, qint64, QString, SharedJson, SharedJson, QString,
                                   SharedJson) override
    {
        co_return id;
    }
    Task<QString> moveEvent(QString id, QString, QString, qint64, Json, std::optional<QString>, SharedJson,
                            SharedJson) override
    {
        co_return id;
    }
    Task<> deleteEvent(QString, qint64) override { co_return; }
    Task<> setTodoCompletion(QString, QString, bool) override { co_return; }
    void scheduleLocalChangeSync() override {}
    QString phase() const override { return QStringLiteral("COMPLETED"); }
    bool baselineReady() const override { return true; }
    qint64 activationCount() const override { return 1; }
    // Stays at 1 even when accountMonthNewSnapshot swaps the snapshot, so that change shows in the
    // pointer returned by readSnapshot and not in this number.
    qint64 dataGeneration() const override { return 1; }
    int conflictCount() const override { return 0; }

    AccountSnapshot snapshot;
};

class BenchAccount final : public DataSyncService {
public:
    explicit BenchAccount(const std::vector<CalendarEvent> &events)
        : engine_(events), session_(std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"),
                                                                            QStringLiteral("t"), QStringLiteral("7")))
    {
    }
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return ApiConfiguration::current(); }
    // The interface asks for a mutable engine from a const method. The cast is valid as long as
    // the account object itself is not declared const, which holds for both static accounts below.
    CalendarSyncEngine &engine() const override { return const_cast<BenchEngine &>(engine_); }
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}
    BenchEngine &bench() { return engine_; }

private:
    BenchEngine engine_;
    SessionPtr session_;
};

// The month grid of April 2026 in Tokyo: 30 March to 10 May.
const Instant kMonthStart = at("2026-03-29T15:00:00Z");
// The ends are midnights in Tokyo (15:00 UTC) and lie 42, 7 and 1 days after kMonthStart, so the
// three ranges share their start. This one is 00:00 on 11 May, the moment the last grid day ends.
const Instant kMonthEnd = at("2026-05-10T15:00:00Z");
const Instant kWeekEnd = at("2026-04-05T15:00:00Z");
const Instant kDayEnd = at("2026-03-30T15:00:00Z");

// The service is created once, outside the loop, so later iterations find what earlier ones
// prepared. Freeing the result falls inside the timed part. The counter reports the size of the
// last result, which is the same for each iteration as nothing changes in between.
void query(benchmark::State &state, Instant end, bool includeCompleted)
{
    Fixture &f = fixture();
    const MirvoEventService service(*f.repo, f.guest);
    std::size_t n = 0;
    for (auto _ : state) {
        auto result = service.eventsInRange(kMonthStart, end, includeCompleted);
        n = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["occurrences"] = double(n);
}

void guestMonth(benchmark::State &s) { query(s, kMonthEnd, true); }
void guestMonthFiltered(benchmark::State &s) { query(s, kMonthEnd, false); }
void guestWeek(benchmark::State &s) { query(s, kWeekEnd, true); }
void guestDay(benchmark::State &s) { query(s, kDayEnd, true); }
BENCHMARK(guestMonth)->Unit(benchmark::kMicrosecond);
BENCHMARK(guestMonthFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK(guestWeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(guestDay)->Unit(benchmark::kMicrosecond);

// A query after each change of the document: the change (a commit that marks one
// single event done or not done, and stores the document) is not timed, the
// query that follows is, its index rebuild included.
void coldQuery(benchmark::State &state, Instant end)
{
    Fixture &f = fixture();
    const MirvoEventService service(*f.repo, f.guest);
    // Event 1 is a single event that starts undone and lies in November 2025, outside the queried
    // ranges. Toggling it changes the document but leaves the occurrence count as it was.
    const QString single = QStringLiteral("E00001");
    bool done = false;
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Flipping the flag makes each commit differ from the one before; setting the same value
        // again would not change the document.
        done = !done;
        QCoro::waitFor(f.repo->setCompleted(single, done));
        state.ResumeTiming();
        auto result = service.eventsInRange(kMonthStart, end, true);
        n = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["occurrences"] = double(n);
}
void guestMonthCold(benchmark::State &s) { coldQuery(s, kMonthEnd); }
void guestWeekCold(benchmark::State &s) { coldQuery(s, kWeekEnd); }
void guestDayCold(benchmark::State &s) { coldQuery(s, kDayEnd); }
// The count is fixed because the library otherwise chooses it from the timed part alone and would
// repeat the untimed commits many times. It is also even, so the event ends undone and the next
// cold benchmark, which begins by marking it done, again starts with a real change.
BENCHMARK(guestMonthCold)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(guestWeekCold)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(guestDayCold)->Unit(benchmark::kMicrosecond)->Iterations(20);

// Every series expanded over the month, no pruning and no filtering.
void expandOnlyMonth(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        std::size_t n = 0;
        for (const Json &input : f.seriesInputs) {
            // A series whose expansion throws adds nothing to the sum, and the loop goes on with
            // the next one.
            try {
                n += OccurrenceExpansion::expand(input, kDisplayZone, kMonthStart, kMonthEnd).size();
            } catch (const std::exception &) {
            }
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(expandOnlyMonth)->Unit(benchmark::kMicrosecond);

// The same expansion over series read once.
void expandPreparedMonth(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<std::shared_ptr<const OccurrenceExpansion::Prepared>> prepared;
    // Reading the series happens before the timing loop, so the difference from expandOnlyMonth is
    // the cost of reading them on every call.
    for (const Json &input : f.seriesInputs)
        prepared.push_back(OccurrenceExpansion::Prepared::prepare(shared_json::share(input)));
    for (auto _ : state) {
        std::size_t n = 0;
        for (const auto &series : prepared) {
            if (series->failed())
                continue;
            try {
                n += series->expand(kDisplayZone, kMonthStart, kMonthEnd).size();
            } catch (const std::exception &) {
            }
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(expandPreparedMonth)->Unit(benchmark::kMicrosecond);

void accountMonth(benchmark::State &state)
{
    Fixture &f = fixture();
    // Static because the library may call this function several times while it settles the
    // iteration count, and building 10,000 records each time would be slow. The account keeps the
    // events as they were at the first call; later commits to the repository do not reach its
    // snapshot.
    static BenchAccount account(f.repo->events());
    const MirvoEventService service(*f.repo, account);
    std::size_t n = 0;
    for (auto _ : state) {
        auto result = service.eventsInRange(kMonthStart, kMonthEnd, true);
        n = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["occurrences"] = double(n);
}
BENCHMARK(accountMonth)->Unit(benchmark::kMicrosecond);

// A new snapshot each time: the masters are decoded once for it.
void accountMonthNewSnapshot(benchmark::State &state)
{
    Fixture &f = fixture();
    // A separate account from the one in accountMonth, so replacing its snapshot leaves that
    // benchmark's warm state alone.
    static BenchAccount account(f.repo->events());
    const MirvoEventService service(*f.repo, account);
    for (auto _ : state) {
        state.PauseTiming();
        // Copies the whole document into a new shared object: equal content under a different
        // pointer. The copy is made while the clock is paused, so the timed query pays for
        // decoding the records but not for duplicating them.
        account.bench().snapshot = std::make_shared<const Json>(*account.bench().snapshot);
        state.ResumeTiming();
        benchmark::DoNotOptimize(service.eventsInRange(kMonthStart, kMonthEnd, true));
    }
}
BENCHMARK(accountMonthNewSnapshot)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
