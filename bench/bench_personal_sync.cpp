// A heavy user's personal data in step with the account: 5,000 months of day
// colours (8 coloured days each) and a memo, on the device and on the fake
// service in the same process. The periodic round with nothing to do is
// measured end to end, by its longest UI-thread stretch, and by the state
// writes it made (there must be none); then the cost of one save of that
// state. Each benchmark checks what it measured.

#include "bench_ui_probe.h"
#include "fakes/fake_personal_data_routes.h"
#include "lib/shared/services/account/personal_data_fixture.h"
#include "shared/services/account/personal_data_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_preferences_storage.h"
#include "shared/services/storage/preferences_store.h"

#include <benchmark/benchmark.h>

namespace {

using bench_ui::BusyProbe;
using fakes::FakePersonalDataRoutes;

constexpr int kMonths = 5000;
constexpr int kDaysPerMonth = 8;
const QString kUser = QStringLiteral("42");
const QString kToken = QStringLiteral("token-42");
const char *const kNames[] = {"red", "blue", "green", "yellow", "purple", "orange", "teal", "pink"};

QString monthKey(int i) { return QStringLiteral("%1-%2").arg(1800 + i / 12).arg(i % 12 + 1, 2, 10, QChar(u'0')); }

Json monthDays(int month)
{
    Json days = Json::object();
    for (int d = 0; d < kDaysPerMonth; ++d) {
        char day[3] = {char('0' + (1 + d * 3) / 10), char('0' + (1 + d * 3) % 10), 0};
        days[day] = kNames[(month + d) % 8];
    }
    return Json{{"days", std::move(days)}};
}

// The service holds everything; a first round (not measured) installs it here.
struct World {
    FakeClock serverClock;
    fakes::FakeCalendarService service{serverClock};
    FakePersonalDataRoutes routes{service};
    personal_testing::PersonalDataFixture local{kUser};
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    PersonalDataSyncEngine engine{service.configuration(), std::make_shared<CalendarSyncPreferencesStorage>(prefs),
                                  local.personal, PersonalDataSyncEngine::Options{&local.clock, service.clientTls()}};

    World()
    {
        service.model.addUser(kUser, kToken);
        for (int i = 0; i < kMonths; ++i)
            routes.put(kUser, QStringLiteral("DATE_COLOR_MONTH"), monthKey(i), monthDays(i));
        QString memo;
        for (int line = 0; line < 2000; ++line)
            memo += QStringLiteral("Line %1 of the memo\n").arg(line);
        routes.put(kUser, QStringLiteral("NOTE"), FakePersonalDataRoutes::noteKeyOf(kUser), Json{{"text", memo.toStdString()}});
        for (auto &[key, storage] : local.accounts)
            storage->keepWritten = false;
        if (round() != PersonalSyncStatus::completed || local.colors.dates().size() != kMonths * kDaysPerMonth)
            qFatal("the first round did not install the service's data");
    }
    PersonalSyncStatus round()
    {
        return personal_testing::await(
            engine.synchronize(QStringLiteral("DEVICE-A"), [] { return true; }, personal_testing::kStoreLabels, kToken, kUser));
    }
};

World &world()
{
    static World *w = new World;
    return *w;
}

void BM_PeriodicRoundWithNothingToDo(benchmark::State &state)
{
    World &w = world();
    double worstCpu = 0;
    for (auto _ : state) {
        const int writes = w.prefs->writeCount();
        const int pushes = w.service.requestCount(FakePersonalDataRoutes::pushPath);
        BusyProbe probe;
        PersonalSyncStatus status = PersonalSyncStatus::idle;
        bench_ui::runTask([](World &world, PersonalSyncStatus &out) -> Task<> {
            out = co_await world.engine.synchronize(QStringLiteral("DEVICE-A"), [] { return true; },
                                                    personal_testing::kStoreLabels, kToken, kUser);
        }(w, status));
        worstCpu = std::max(worstCpu, probe.worstCpuMs());
        if (status != PersonalSyncStatus::completed || w.prefs->writeCount() != writes ||
            w.service.requestCount(FakePersonalDataRoutes::pushPath) != pushes)
            state.SkipWithError("the round did something");
        probe.report("periodic round");
    }
    state.counters["worst_ui_cpu_ms"] = worstCpu;
}
BENCHMARK(BM_PeriodicRoundWithNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SaveState(benchmark::State &state)
{
    World &w = world();
    const QString key = w.engine.stateKey(kUser);
    const Json document = json::parse(w.prefs->values().value(key));
    // Besides the months and the memo the state holds the other main objects.
    int months = 0;
    bool memo = false;
    for (auto it = document["objects"].begin(); it != document["objects"].end(); ++it) {
        months += it.key().starts_with("DATE_COLOR_MONTH/") ? 1 : 0;
        memo = memo || it.key().starts_with("NOTE/");
    }
    if (months != kMonths || !memo)
        state.SkipWithError("the state does not hold every month and the memo");
    for (auto _ : state) {
        QByteArray text = json::dump(document);
        personal_testing::await(w.prefs->setUtf8(key, std::move(text)));
    }
    state.counters["state_bytes"] = double(w.prefs->values().value(key).size());
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return bench_ui::runOnPlainLoop(argc, argv); }
