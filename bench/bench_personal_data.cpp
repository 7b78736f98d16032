// Personal data of a heavy user: 5,000 months of day colours (8 coloured days
// each) planned three ways with a tenth changed on each side, a memo of 5,000
// lines merged with 200 edits a side, the line diff run to its comparison
// bound on numbered lines, and `read` of every value through the store.
// Each benchmark checks what it measured and fails when the data is not what
// it should be.

#include "shared/models/month_date_color.h"
#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/account/personal_data_merge.h"
#include "shared/services/account/personal_note_text_merge.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <map>

namespace {

using testing_support::await;

constexpr int kMonths = 5000;
constexpr int kDaysPerMonth = 8;
constexpr int kChangedMonths = kMonths / 10;
constexpr int kMemoLines = 5000;
constexpr int kMemoEdits = 200;

const PersonalMergeLabels kBenchLabels{QStringLiteral("Original (common version)"),
                                       QStringLiteral("Changed (this device)"),
                                       QStringLiteral("Changed (email account)")};

// Month i is "yyyy-MM" counted from January 1800.
QString monthKey(int i) { return QStringLiteral("%1-%2").arg(1800 + i / 12).arg(i % 12 + 1, 2, 10, QChar(u'0')); }

const char *const kNames[] = {"red", "blue", "green", "yellow", "purple", "orange", "teal", "pink"};

Json monthDays(int month, int salt)
{
    Json days = Json::object();
    for (int d = 0; d < kDaysPerMonth; ++d) {
        char day[3] = {char('0' + (1 + d * 3) / 10), char('0' + (1 + d * 3) % 10), 0};
        days[day] = kNames[(month + d + salt) % 8];
    }
    return Json{{"days", std::move(days)}};
}

struct MonthPlans {
    std::vector<SharedJson> base, remote;
    std::vector<PersonalLocalValue> local;

    MonthPlans()
    {
        for (int i = 0; i < kMonths; ++i) {
            base.push_back(shared_json::share(monthDays(i, 0)));
            // The device repainted one day of every tenth month, the service of other months.
            Json local = monthDays(i, 0);
            if (i % 10 == 0)
                local["days"]["04"] = "gray";
            this->local.push_back({shared_json::share(std::move(local)), false, {}});
            Json theirs = monthDays(i, 0);
            if (i % 10 == 5)
                theirs["days"]["07"] = "brown";
            remote.push_back(shared_json::share(std::move(theirs)));
        }
    }
};

void BM_PlanMonths(benchmark::State &state)
{
    const MonthPlans data;
    std::vector<PersonalDataKey> keys;
    for (int i = 0; i < kMonths; ++i)
        keys.push_back({monthKey(i), PersonalDataType::dateColorMonth});
    for (auto _ : state) {
        int uploads = 0, installs = 0, archives = 0;
        for (int i = 0; i < kMonths; ++i) {
            const PersonalMergePlan plan = planPersonalData(data.base[i], keys[i], &data.local[i], kBenchLabels,
                                                            data.remote[i]);
            uploads += plan.upload ? 1 : 0;
            installs += plan.install ? 1 : 0;
            archives += plan.archive ? 1 : 0;
        }
        if (uploads != kChangedMonths || installs != kChangedMonths || archives != 0) {
            state.SkipWithError("the plans are not one upload and one install per changed month");
            return;
        }
        benchmark::DoNotOptimize(uploads);
    }
    state.counters["months"] = kMonths;
}
BENCHMARK(BM_PlanMonths)->Unit(benchmark::kMillisecond);

struct MemoTexts {
    std::string base, local, remote, expected;

    MemoTexts()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < kMemoLines; ++i)
            lines.push_back("Line " + std::to_string(i) + ": call the plumber about the kitchen tap");
        std::vector<std::string> mine = lines, theirs = lines, both = lines;
        // 200 edits a side, never next to the other side's.
        for (int e = 0; e < kMemoEdits; ++e) {
            const int at = e * (kMemoLines / kMemoEdits);
            mine[at] = both[at] = lines[at] + " (done here)";
            theirs[at + 12] = both[at + 12] = lines[at + 12] + " (done there)";
        }
        const auto join = [](const std::vector<std::string> &v) {
            std::string out;
            for (size_t i = 0; i < v.size(); ++i)
                out += (i ? "\n" : "") + v[i];
            return out;
        };
        base = join(lines);
        local = join(mine);
        remote = join(theirs);
        expected = join(both);
    }
};

void BM_MergeMemo(benchmark::State &state)
{
    const MemoTexts texts;
    const PersonalNoteTextMerge merge(kBenchLabels);
    const std::string_view base = texts.base;
    for (auto _ : state) {
        const std::string merged = merge.mergeUtf8(&base, texts.local, texts.remote);
        if (merged != texts.expected) {
            state.SkipWithError("the merged memo lost an edit");
            return;
        }
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["bytes"] = double(texts.base.size());
}
BENCHMARK(BM_MergeMemo)->Unit(benchmark::kMillisecond);

// Long runs of one line between lines of their own (200 blocks of 4,000 lines
// a side): the diagonals followed run far, so the diff reaches its bound of
// 4,000,000 counted comparisons (and gives up) long before 500 edits.
void BM_WorstLineDiff(benchmark::State &state)
{
    std::vector<qint32> a, b;
    constexpr int kBlocks = 200, kRun = 4000;
    for (int block = 0; block < kBlocks; ++block) {
        a.insert(a.end(), kRun, 0);
        a.push_back(1 + block);
        b.push_back(1 + kBlocks + block);
        b.insert(b.end(), kRun, 0);
    }
    for (auto _ : state) {
        const LineDiff::Result result = LineDiff::run(a, b, 1 + 2 * kBlocks);
        if (result.matches || result.comparisons != LineDiff::maxComparisons + 1) {
            state.SkipWithError("the diff did not run to its comparison bound");
            return;
        }
        benchmark::DoNotOptimize(result.comparisons);
    }
    state.counters["lines"] = double(a.size());
}
BENCHMARK(BM_WorstLineDiff)->Unit(benchmark::kMillisecond);

// The store over 5,000 coloured months of an account, with its templates and memo.
struct ReadFixture {
    std::map<QString, std::shared_ptr<testing_support::MemoryStorage>> storages;
    MonthCalendarDecorationStore colors{std::make_shared<testing_support::MemoryStorage>()};
    MemoStore memo{std::make_shared<testing_support::MemoryStorage>()};
    EventCreationStore creation;
    AppPersonalDataStore personal{ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production),
                                  colors,
                                  [] { return QStringLiteral("Notes"); },
                                  memo,
                                  {},
                                  creation,
                                  [this](const QString &key) -> std::shared_ptr<StorageService> {
                                      auto &s = storages[key];
                                      s = std::make_shared<testing_support::MemoryStorage>();
                                      return s;
                                  }};

    ReadFixture()
    {
        await(personal.activate(QStringLiteral("4242")));
        const QList<MonthDateColor> &palette = MonthDateColor::builtIns();
        MonthCalendarDecorationStore::DateColors dates;
        for (int i = 0; i < kMonths; ++i)
            for (int d = 0; d < kDaysPerMonth; ++d)
                dates.insert(monthKey(i) + QStringLiteral("-%1").arg(1 + d * 3, 2, 10, QChar(u'0')),
                             palette[1 + (i + d) % (palette.size() - 1)].color());
        await(colors.write({.dates = [dates](MonthCalendarDecorationStore::DateColors) { return dates; }}));
    }
};

bool readEveryMonth(const PersonalLocalValues &values)
{
    const PersonalLocalValue *last = values.find({monthKey(kMonths - 1), PersonalDataType::dateColorMonth});
    return values.size() == 3 + kMonths && last && last->data->at("days").size() == size_t(kDaysPerMonth);
}

// `read` as a sync round makes it every time, what it gave dropped before the
// next: months unchanged since the last read reuse the values made then.
void BM_ReadMonths(benchmark::State &state)
{
    // Made once: the benchmark's function runs several times.
    static ReadFixture f;
    for (auto _ : state) {
        const PersonalLocalValues values = await(f.personal.read(QStringLiteral("4242")));
        if (!readEveryMonth(values)) {
            state.SkipWithError("read did not give every coloured month");
            return;
        }
    }
    state.counters["months"] = kMonths;
}
BENCHMARK(BM_ReadMonths)->Unit(benchmark::kMillisecond);

// The first `read` after the account was activated again: every month is made
// anew. Activating and dropping the values are outside the measured time.
void BM_ReadMonthsCold(benchmark::State &state)
{
    static ReadFixture f;
    for (auto _ : state) {
        state.PauseTiming();
        await(f.personal.activate(std::nullopt));
        await(f.personal.activate(QStringLiteral("4242")));
        state.ResumeTiming();
        auto values = std::make_unique<PersonalLocalValues>(await(f.personal.read(QStringLiteral("4242"))));
        if (!readEveryMonth(*values)) {
            state.SkipWithError("read did not give every coloured month");
            return;
        }
        state.PauseTiming();
        values.reset();
        state.ResumeTiming();
    }
    state.counters["months"] = kMonths;
}
BENCHMARK(BM_ReadMonthsCold)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
