/*
 * Times how recurring series are expanded into the occurrences of one fixed 42-day window. Each
 * series is a JSON document made from a rule kind and draws of a seeded generator, and its start
 * is first probed with the expansion service so that the rule really schedules it. The generator
 * starts from the same seed for each set, so two benchmarks that ask for the same count and kind
 * work on equal data. Sets are kept in static variables and built outside the timed loops.
 */
#include "shared/models/calendar_event_codec.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The kinds of rule a calendar holds, each with its BY-lists (the start is
// moved onto a day the rule produces).
struct Kind {
    const char *name;
    const char *frequency;
    // A JSON merge patch laid over the base rule in series(): "{}" keeps interval 1 and adds no
    // BY-list, while a key given here replaces the base value, as "interval":2 does.
    const char *patch;
};

const Kind kKinds[] = {
    {"daily", "DAILY", "{}"},
    {"dailyWorkdays", "DAILY",
     R"({"byWeekdays":[{"weekday":"MO"},{"weekday":"TU"},{"weekday":"WE"},{"weekday":"TH"},{"weekday":"FR"}]})"},
    {"weeklySeveralDays", "WEEKLY", R"({"byWeekdays":[{"weekday":"MO"},{"weekday":"WE"},{"weekday":"FR"}]})"},
    {"weeklyEveryOther", "WEEKLY", R"({"interval":2,"byWeekdays":[{"weekday":"TU"},{"weekday":"TH"}]})"},
    {"monthlyByDay", "MONTHLY", R"({"byMonthDays":[1,15]})"},
    {"monthlyLastWorkday", "MONTHLY",
     R"({"bySetPositions":[-1],"byWeekdays":[{"weekday":"MO"},{"weekday":"TU"},{"weekday":"WE"},{"weekday":"TH"},{"weekday":"FR"}]})"},
    {"monthlySecondTuesday", "MONTHLY", R"({"byWeekdays":[{"weekday":"TU","ordinal":2}]})"},
    {"yearly", "YEARLY", "{}"},
    {"yearlyThirdSundayOfMarch", "YEARLY", R"({"byMonths":[3],"byWeekdays":[{"weekday":"SU","ordinal":3}]})"},
};
constexpr int kKindCount = int(std::size(kKinds));

const char *kZones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Tokyo", "UTC"};

// The first wall clock at or after `from` that the rule schedules, found by the service itself.
QString firstScheduled(const Json &rule, const QString &zone, const QString &from, bool &found)
{
    const CivilDate day = *CivilDate::parse(from.left(10));
    // 400 days reach past the longest gap the kinds can leave: two third Sundays of March lie at
    // most 371 days apart, so a yearly rule is met as well.
    for (int d = 0; d < 400; ++d) {
        const QString local = day.addDays(d).toString() + from.mid(10);
        const auto parts = *iso8601::parse(local);
        // The wall clock is passed as minutes of the day, so 10:30 becomes 10 * 60 + 30 = 630.
        const Instant at = CalendarDates::fromCivil(parts, parts.hour * 60 + parts.minute, zone);
        Json in = Json::object();
        in["eventId"] = "probe";
        in["calendarId"] = "LOCAL";
        in["allDay"] = false;
        in["start"] = CalendarEventCodec::endpoint(iso8601::formatUtc(at), zone);
        in["end"] = CalendarEventCodec::endpoint(iso8601::formatUtc(at.plusSeconds(3600)), zone);
        in["recurrence"] = rule;
        // The service is the judge here: a MirvoError counts as "not this day" and the probe moves
        // on by one day. The window of 60 seconds keeps a successful probe small.
        try {
            OccurrenceExpansion::expand(in, zone, at, at.plusSeconds(60));
            found = true;
            // Returns the local time the codec wrote for the instant, not the probed text, so the
            // result is what the zone made of it.
            return QString::fromStdString(in["start"]["localDateTime"].get<std::string>());
        } catch (const MirvoError &) {
        }
    }
    // No day was accepted: the caller gets its own start back unchanged.
    found = false;
    return from;
}

// Builds one series from the shared generator. The number of draws differs by branch (a COUNT end
// takes one more, an old start one fewer), so adding or moving a draw changes the series that
// follow.
Json series(int index, int kind, std::mt19937 &random)
{
    const Kind &k = kKinds[kind];
    Json rule = Json::parse(R"({"specVersion":1,"interval":1,"weekStart":"MO"})");
    rule["frequency"] = k.frequency;
    rule.merge_patch(Json::parse(k.patch));
    // The three kinds of end are about equally frequent. An old COUNT series has 5000 to 9999
    // occurrences; a daily one from 1990 is therefore over by 2018 and adds nothing to the window,
    // yet still has to be expanded.
    const int end = int(random() % 3);
    const bool old = random() % 4 == 0; // a quarter began in 1990
    if (end == 0)
        rule["end"] = {{"type", "NEVER"}};
    else if (end == 1)
        rule["end"] = {{"type", "COUNT"}, {"count", old ? 5000 + int(random() % 5000) : 50 + int(random() % 500)}};
    else
        rule["end"] = {{"type", "UNTIL"}, {"untilLocal", "2030-12-31T23:59:59"}};
    const QString zone = QString::fromLatin1(kZones[random() % std::size(kZones)]);
    // Days stop at 28 so that the date exists in every month, and the minute is fixed at 30, as in
    // 1990-02-07T09:30:00.
    const QString from = QStringLiteral("%1-%2-%3T%4:30:00")
                             .arg(old ? 1990 : 2020 + int(random() % 5))
                             .arg(1 + int(random() % 12), 2, 10, QLatin1Char('0'))
                             .arg(1 + int(random() % 28), 2, 10, QLatin1Char('0'))
                             .arg(int(random() % 24), 2, 10, QLatin1Char('0'));
    bool found = false;
    const QString start = firstScheduled(rule, zone, from, found);
    const Instant at = *iso8601::parseInstant(start); // read as UTC, then resolved in the zone
    const auto parts = *iso8601::parse(start);
    const Instant first = CalendarDates::fromCivil(parts, parts.hour * 60 + parts.minute, zone);
    Q_UNUSED(at);
    Json in = Json::object();
    in["eventId"] = QStringLiteral("S%1").arg(index).toStdString();
    in["calendarId"] = "LOCAL";
    in["title"] = "Series";
    in["notes"] = nullptr;
    in["location"] = nullptr;
    in["color"] = "#336699";
    in["allDay"] = false;
    in["start"] = CalendarEventCodec::endpoint(iso8601::formatUtc(first), zone);
    in["end"] = CalendarEventCodec::endpoint(iso8601::formatUtc(first.plusSeconds(45 * 60)), zone);
    in["recurrence"] = rule;
    in["exceptions"] = Json::array();
    in["reminders"] = Json::array({Json{{"reminderId", "R"}, {"minutesBefore", 10}}});
    in["attachments"] = Json::array();
    return in;
}

// A negative onlyKind deals the kinds out in turn by index; otherwise each series has that one
// kind.
std::vector<Json> makeSeries(int count, int onlyKind)
{
    std::mt19937 random(20250301);
    std::vector<Json> out;
    for (int i = 0; i < count; ++i)
        out.push_back(series(i, onlyKind >= 0 ? onlyKind : i % kKindCount, random));
    return out;
}

// The 42 days of the March 2025 grid, in the display zone.
const Instant kWindowStart = *iso8601::parseInstant(QStringLiteral("2025-02-23T15:00:00Z"));
// 15:00 UTC is midnight in Tokyo, so the window runs there from Monday 24 February to Monday 7
// April.
const Instant kWindowEnd = *iso8601::parseInstant(QStringLiteral("2025-04-06T15:00:00Z"));
const QString kDisplay = QStringLiteral("Asia/Tokyo");

void expandAll(benchmark::State &state, const std::vector<Json> &all)
{
    std::size_t shown = 0;
    for (auto _ : state) {
        // Reset on each pass, so the occurrences counter tells the result of one pass and not a
        // sum that grows with the iterations.
        shown = 0;
        for (const Json &s : all)
            shown += OccurrenceExpansion::expand(s, kDisplay, kWindowStart, kWindowEnd).size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["series"] = double(all.size());
    state.counters["occurrences"] = double(shown);
    // The invariant rate multiplies by the iterations and divides by the time, and the inversion
    // turns it into time per series: a pass of 20 ms over 1000 series reads as 20 microseconds.
    state.counters["perSeries"] =
        benchmark::Counter(double(all.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void monthOfMixedSeries(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count.
    static const std::vector<Json> all = makeSeries(1000, -1);
    expandAll(state, all);
}
BENCHMARK(monthOfMixedSeries)->Unit(benchmark::kMillisecond);

// The same series read once and expanded over the month again and again, as the
// event service's per-document index does.
void monthOfMixedSeriesPrepared(benchmark::State &state)
{
    static const std::vector<Json> all = makeSeries(1000, -1);
    // Prepared before the timed loop, so only the expansion is measured; the set equals that of
    // monthOfMixedSeries, which makes the two times comparable.
    std::vector<std::shared_ptr<const OccurrenceExpansion::Prepared>> prepared;
    for (const Json &s : all)
        prepared.push_back(OccurrenceExpansion::Prepared::prepare(shared_json::share(s)));
    std::size_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        for (const auto &s : prepared)
            shown += s->expand(kDisplay, kWindowStart, kWindowEnd).size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["series"] = double(all.size());
    state.counters["occurrences"] = double(shown);
}
BENCHMARK(monthOfMixedSeriesPrepared)->Unit(benchmark::kMillisecond);

void monthByKind(benchmark::State &state)
{
    const int kind = int(state.range(0));
    // One slot for each kind, filled when that kind first runs and reused by later calls.
    static std::vector<std::vector<Json>> byKind(kKindCount);
    if (byKind[size_t(kind)].empty())
        byKind[size_t(kind)] = makeSeries(100, kind);
    const std::vector<Json> &all = byKind[size_t(kind)];
    state.SetLabel(kKinds[kind].name);
    expandAll(state, all);
}
// DenseRange includes its upper bound, hence the minus one.
BENCHMARK(monthByKind)->DenseRange(0, kKindCount - 1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
