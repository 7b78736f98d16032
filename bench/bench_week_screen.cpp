// The week screen over the 10,000-event workspace, desktop, 1280 x 720, on the
// workspace's busiest week (the week of 2025 whose seven days hold the most
// occurrences; the benchmark fails when it holds fewer than kWeekBusiest).
//
// FirstBuild/<mode>: a new screen shown on the busiest week: its events
// queried and sorted onto the days, the week's page, panels and the rows in
// view built, laid out and drawn, from the constructor to the drawn frame.
// The workspace stands as the screen finds it after start-up: the event
// service's index of the document is there.
// NextWeek/<mode>: the header's next button, from its click to the drawn
// frame of the next week; the weeks walk on from the busiest one and start
// over after eight.
//
// Counters split each iteration: query (the week read from the event service
// and sorted onto its seven days: the screen's reads of that build, timed
// again right after it on the same week), paint (the window drawing its frame
// into its backing store) and layout (the rest: settings, widgets, geometry).

#include "bench_week_world.h"
#include "shared/presentation/calendar/week/week_agenda_views.h"
#include "shared/presentation/calendar/week/week_calendar_header.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kWeekBusiest = bench_week::kBusiest;
constexpr int kWeekWalk = 8;

using WeekBenchWorld = bench_week::World;

// The shared host, with what these steps read of the shown week.
struct WeekBenchHost : bench_week::Host {
    using bench_week::Host::Host;

    CivilDate shownWeek() const
    {
        WeekAgendaViews *views = screen->agendaViews(1);
        return views && !views->config().days.isEmpty() ? views->config().days.first() : CivilDate{};
    }

    // The cards built in the shown week's panels.
    int builtCards() const
    {
        int cards = 0;
        if (WeekAgendaViews *views = screen->agendaViews(1))
            for (WeekAgendaDay *day : views->panels())
                cards += day->builtCards();
        return cards;
    }

    // The screen's reads of the shown week, again: the query and the seven days' sorting.
    qint64 query(qint64 *occurrences) const
    {
        const CivilDate first = shownWeek();
        QElapsedTimer t;
        t.start();
        screen->forgetWeeks();
        const auto week = screen->events(first);
        qint64 onDays = 0;
        for (int d = 0; d < 7; ++d)
            onDays += screen->eventsOn(first.addDays(d), *week).size();
        const qint64 ns = t.nsecsElapsed();
        benchmark::DoNotOptimize(onDays);
        *occurrences = qint64(week->size());
        return ns;
    }
};

// The step drew the week it asked for, and its frame left nothing to build.
bool checked(benchmark::State &state, const WeekBenchHost &host, const CivilDate &week, qint64 occurrences,
             bool busiest)
{
    if (host.window.paintNs == 0) {
        state.SkipWithError("no frame was drawn");
        return false;
    }
    if (host.shownWeek() != week) {
        state.SkipWithError("the frame shows another week");
        return false;
    }
    if (busiest && occurrences < kWeekBusiest) {
        state.SkipWithError("the busiest week holds fewer occurrences than expected");
        return false;
    }
    const int cards = host.builtCards();
    bench_frames::settle();
    if (host.builtCards() != cards || cards == 0) {
        state.SkipWithError("cards were built after the step's frame, or none at all");
        return false;
    }
    return true;
}

void report(benchmark::State &state, qint64 totalNs, qint64 queryNs, qint64 paintNs, qint64 occurrences)
{
    const double n = double(state.iterations());
    state.counters["query_ms"] = double(queryNs) / n / 1e6;
    state.counters["layout_ms"] = double(totalNs - queryNs - paintNs) / n / 1e6;
    state.counters["paint_ms"] = double(paintNs) / n / 1e6;
    state.counters["events/week"] = double(occurrences) / n;
}

void firstBuild(benchmark::State &state, const char *mode)
{
    qint64 total = 0, query = 0, paint = 0, occurrences = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<WeekBenchHost>(mode);
        const CivilDate week = WeekBenchWorld::instance().busiest;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        host->open();
        bench_frames::stepToFrame();
        total += t.nsecsElapsed();
        state.PauseTiming();
        paint += host->window.paintNs;
        qint64 n = 0;
        query += host->query(&n);
        occurrences += n;
        if (!checked(state, *host, week, n, true))
            return;
        host.reset();
        bench_frames::turn();
        state.ResumeTiming();
    }
    report(state, total, query, paint, occurrences);
}

void nextWeek(benchmark::State &state, const char *mode)
{
    WeekBenchHost host(mode);
    host.open();
    bench_frames::runToFrame();
    const CivilDate busiest = WeekBenchWorld::instance().busiest;
    qint64 total = 0, query = 0, paint = 0, occurrences = 0;
    int walked = 0;
    for (auto _ : state) {
        if (walked == kWeekWalk) {
            state.PauseTiming();
            host.controller->jumpToDate(busiest.addDays(2));
            bench_frames::runToFrame();
            walked = 0;
            state.ResumeTiming();
        }
        const CivilDate week = host.shownWeek().addDays(7);
        host.window.paintNs = 0;
        QElapsedTimer t;
        t.start();
        host.screen->desktopHeader()->nextButton()->click();
        bench_frames::stepToFrame();
        total += t.nsecsElapsed();
        state.PauseTiming();
        ++walked;
        paint += host.window.paintNs;
        qint64 n = 0;
        query += host.query(&n);
        occurrences += n;
        if (!checked(state, host, week, n, false))
            return;
        state.ResumeTiming();
    }
    report(state, total, query, paint, occurrences);
}

} // namespace

BENCHMARK_CAPTURE(firstBuild, list, "list")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstBuild, rows, "rows")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextWeek, list, "list")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextWeek, rows, "rows")->Unit(benchmark::kMillisecond);
