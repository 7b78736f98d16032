// What the month grid computes on every rebuild.
//
// dayMetadataMonth: the metadata of a month's 42 cells (Japanese, with lunar,
// rokuyō and holiday labels, a week of forecast and a few painted dates), caches
// warm: what `MonthCalendarMetadata::day` costs a grid once its labels are kept.
// "Chinese" and "English" run the same grid in those locales.
// dayMetadataCold: the same month with the label and old-calendar caches emptied
// before each run (the first grid of a session).
//
// monthProjection: `MonthCalendarProjection::fromService` for July 2025 (30 June
// to 3 August) over the 10,000-event benchmark workspace of a guest (about
// 1,300 occurrences in the grid), the event service's index warm.
// "WithoutPreparedSeries" builds the same from the service's masters but reads
// every series afresh. Both fail when the grid holds fewer occurrences than the
// workspace placed there.
// monthAfterMonth, firstMonths: see below.

#include "bench_workspace_generator.h"
#include "shared/models/app_settings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString kZone = QStringLiteral("Asia/Tokyo");

AppSettings gridSettings()
{
    return AppSettings::defaults().copyWith(Json{{"timezone", kZone.toStdString()},
                                                 {"firstWeekday", 1},
                                                 {"scrollDirection", "horizontal"},
                                                 {"showLunar", true},
                                                 {"showRokuyou", true},
                                                 {"showHolidays", true},
                                                 {"japan", Json{{"showWeather", true}}}});
}

MonthCalendarMetadata::DayOptions gridOptions()
{
    MonthCalendarMetadata::DayOptions options;
    options.today = ZonedDateTime(*iso8601::parseInstant(u"2024-05-10T03:00:00Z"), CalendarDates::zone(kZone));
    for (int i = 0; i < 7; ++i) {
        const CivilDate d = CivilDate{2024, 5, 10}.addDays(i);
        options.weatherByDate.insert(d.toString(),
                                     MonthWeatherDay{d, 24.0 + i, 14.0, 1000 + i, QStringLiteral("Sunny"), std::nullopt});
    }
    for (int day : {3, 8, 21})
        options.dateBackgroundColors.insert(CivilDate{2024, 5, day}.toString(), 0xFF4CAF50);
    options.dateBackgroundOpacity = 0.35;
    return options;
}

void dayMetadata(benchmark::State &state, const QString &locale, bool cold)
{
    const AppSettings settings = gridSettings();
    const MonthCalendarMetadata::DayOptions options = gridOptions();
    const CivilDate month{2024, 5, 1};
    const CivilDate first{2024, 4, 29};
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            MonthCalendarMetadata::clearCaches_();
            state.ResumeTiming();
        }
        for (int i = 0; i < 42; ++i)
            benchmark::DoNotOptimize(MonthCalendarMetadata::day(first.addDays(i), locale, month, settings, options));
    }
    state.SetItemsProcessed(state.iterations() * 42);
}
void dayMetadataMonth(benchmark::State &s) { dayMetadata(s, QStringLiteral("ja"), false); }
void dayMetadataMonthChinese(benchmark::State &s) { dayMetadata(s, QStringLiteral("zh-Hans"), false); }
void dayMetadataMonthEnglish(benchmark::State &s) { dayMetadata(s, QStringLiteral("en"), false); }
void dayMetadataCold(benchmark::State &s) { dayMetadata(s, QStringLiteral("ja"), true); }
BENCHMARK(dayMetadataMonth)->Unit(benchmark::kMicrosecond);
BENCHMARK(dayMetadataMonthChinese)->Unit(benchmark::kMicrosecond);
BENCHMARK(dayMetadataMonthEnglish)->Unit(benchmark::kMicrosecond);
BENCHMARK(dayMetadataCold)->Unit(benchmark::kMicrosecond);

struct Guest {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;

    Guest()
    {
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey, bench_workspace::text(gridSettings()));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::defaults());
        QCoro::waitFor(repo->initialize(kZone));
    }
};

void projectMonth(benchmark::State &state, bool prepared)
{
    static Guest g;
    const MirvoEventService service(*g.repo, g.sync);
    const CivilDate month{2025, 7, 1};
    const std::optional<ZonedDateTime> today = CalendarDates::now(kZone);
    const AppSettings settings = g.repo->workspace().settings();
    // Warm: the index, the labels.
    if (!bench_workspace::checkProjection(state,
                                          MonthCalendarProjection::fromService(QStringLiteral("ja"), month, service, today)))
        return;
    std::size_t occurrences = 0, segments = 0;
    for (auto _ : state) {
        const MonthCalendarProjection p =
            prepared ? MonthCalendarProjection::fromService(QStringLiteral("ja"), month, service, today)
                     : MonthCalendarProjection::build(service.calendars(), service.masters(), QStringLiteral("ja"),
                                                      month, settings, today);
        occurrences = p.events().size();
        segments = 0;
        for (const MonthWeekLayout &w : p.weeks())
            segments += w.segments.size();
        benchmark::DoNotOptimize(p);
    }
    state.counters["occurrences"] = double(occurrences);
    state.counters["segments"] = double(segments);
}
void monthProjection(benchmark::State &s) { projectMonth(s, true); }
void monthProjectionWithoutPreparedSeries(benchmark::State &s) { projectMonth(s, false); }
BENCHMARK(monthProjection)->Unit(benchmark::kMillisecond);
BENCHMARK(monthProjectionWithoutPreparedSeries)->Unit(benchmark::kMillisecond);

// How the month screen projects: one source per document revision, read from
// the service's index. monthAfterMonth: the months of 2025 in turn, one per
// iteration (the screen's next month). firstMonths: a fresh source and the
// three months around January 2025 (what a first build projects).
struct SourceWorld {
    const MirvoEventService service;
    const std::shared_ptr<const std::vector<CalendarEvent>> masters;
    const std::optional<ZonedDateTime> today = CalendarDates::now(kZone);
    const AppSettings settings;

    explicit SourceWorld(Guest &g)
        : service(*g.repo, g.sync), masters(std::make_shared<const std::vector<CalendarEvent>>(service.masters())),
          settings(g.repo->workspace().settings())
    {
    }
    std::shared_ptr<const MonthCalendarProjection::Source> source() const
    {
        return std::make_shared<const MonthCalendarProjection::Source>(masters, service.rangeIndex());
    }
    MonthCalendarProjection project(const MonthCalendarProjection::Source &source, const CivilDate &month) const
    {
        return MonthCalendarProjection::build(service.calendars(), source, QStringLiteral("ja"), month, settings, today,
                                              MonthCalendarProjection::Options{});
    }
};

void monthAfterMonth(benchmark::State &state)
{
    static Guest g;
    const SourceWorld world(g);
    const auto source = world.source();
    int month = 0;
    qint64 occurrences = 0;
    for (auto _ : state) {
        const MonthCalendarProjection p = world.project(*source, CivilDate{2025, month + 1, 1});
        occurrences += qint64(p.events().size());
        if (state.iterations() <= 12 && !bench_workspace::checkProjection(state, p))
            return;
        month = (month + 1) % 12;
    }
    state.counters["occurrences"] = double(occurrences) / double(state.iterations());
}
BENCHMARK(monthAfterMonth)->Unit(benchmark::kMillisecond);

void firstMonths(benchmark::State &state)
{
    static Guest g;
    const SourceWorld world(g);
    qint64 occurrences = 0;
    for (auto _ : state) {
        const auto source = world.source();
        for (const CivilDate month : {CivilDate{2024, 12, 1}, CivilDate{2025, 1, 1}, CivilDate{2025, 2, 1}}) {
            const MonthCalendarProjection p = world.project(*source, month);
            occurrences += qint64(p.events().size());
            if (state.iterations() == 1 && !bench_workspace::checkProjection(state, p))
                return;
        }
    }
    state.counters["occurrences"] = double(occurrences) / double(state.iterations());
}
BENCHMARK(firstMonths)->Unit(benchmark::kMillisecond);

} // namespace
