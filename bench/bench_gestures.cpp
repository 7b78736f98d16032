// Gesture decisions and anchor resolution, on the fake clock.
//
// A decision is one press and release on a date region of a desktop host that
// selects on a click and adds on a double click or a hold: the region's
// listener, its tap and long-press recognisers, the anchor's stamp, the arena,
// the check after the release, and the clock moved on so that each pair is a
// fresh click (goal: under 5 µs). The same pair also goes through Qt's own
// delivery, as the window system hands it on.
//
// A panel reads where its date is on every layout: resolveSource among 500
// registered anchors, and the read of a live source (goal: under 50 µs).

#include "shared/app/frame_scheduler.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/utils/clock.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kPairs = 10'000;
const CivilDate kBenchDay{2026, 6, 15};

void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// A window with the application's anchor scope and pointer input, holding one
// date region of a desktop month grid.
struct RegionWindow {
    FakeClock clock;
    QWidget window;
    CalendarDateGestureRegion *region = nullptr;
    int taps = 0;
    int adds = 0;

    RegionWindow()
    {
        Clock::setInstance(&clock);
        window.resize(800, 600);
        new CalendarEditorAnchorScope(&window);
        new CalendarInteraction(&window, CalendarInputMode::pointer);
        CalendarDateGestureRegion::Config config;
        config.date = kBenchDay;
        config.onTap = [this] { ++taps; };
        config.onTimedAdd = [this] { ++adds; };
        config.onDateMenu = [](CivilDate, QPointF) {};
        region = new CalendarDateGestureRegion(new QLabel(QStringLiteral("15")), config, &window);
        region->setGeometry(100, 100, 120, 90);
        window.show();
        settle();
    }
    ~RegionWindow() { Clock::setInstance(nullptr); }
};

void BM_PressAndReleaseDecision(benchmark::State &state)
{
    RegionWindow w;
    ui::PointerRouter &router = ui::PointerRouter::instance();
    ui::PointerEvent down;
    down.view = &w.window;
    down.position = QPointF(150, 140);
    down.buttons = Qt::LeftButton;
    down.hit = w.region->child();
    ui::PointerEvent up = down;
    up.phase = ui::PointerPhase::up;
    up.buttons = Qt::NoButton;
    up.hit = nullptr;
    for (auto _ : state) {
        down.pointer = up.pointer = router.newPointerId();
        down.timestamp = up.timestamp = quint64(down.pointer);
        router.dispatch(down);
        w.clock.advance(20);
        router.dispatch(up);
        ui::Microtasks::drain();
        // Past the double-click window: every pair is a first click.
        w.clock.advance(400);
    }
    if (w.taps != int(state.iterations()) || w.adds != 0)
        state.SkipWithError("a pair was not one tap");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PressAndReleaseDecision)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

void BM_PressAndReleaseThroughQt(benchmark::State &state)
{
    RegionWindow w;
    QWindow *handle = w.window.windowHandle();
    const QPoint at = w.region->mapTo(&w.window, QPoint(50, 40));
    for (auto _ : state) {
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        w.clock.advance(20);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
        ui::Microtasks::drain();
        w.clock.advance(400);
    }
    if (w.taps != int(state.iterations()) || w.adds != 0)
        state.SkipWithError("a pair was not one tap");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PressAndReleaseThroughQt)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

// Qt's own share of the pair above: the same window system events over a
// plain widget where no gesture listens, below the same pointer memory.
void BM_PressAndReleaseThroughQtOverAPlainWidget(benchmark::State &state)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    {
        QWidget window;
        window.resize(800, 600);
        new CalendarInteraction(&window, CalendarInputMode::pointer);
        auto *plain = new QLabel(QStringLiteral("15"), &window);
        plain->setGeometry(100, 100, 120, 90);
        window.show();
        settle();
        QWindow *handle = window.windowHandle();
        const QPoint at(150, 140);
        for (auto _ : state) {
            QTest::mousePress(handle, Qt::LeftButton, {}, at);
            clock.advance(20);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
            ui::Microtasks::drain();
            clock.advance(400);
        }
    }
    Clock::setInstance(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PressAndReleaseThroughQtOverAPlainWidget)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

// 500 anchors a few levels down, as a desktop workspace holds them: 420 date
// cells of a year's weeks (two of them per date: a cell and a compact cell)
// and 80 event cards.
struct AnchorField {
    QWidget window;
    CalendarEditorAnchorScope *scope;
    CalendarEvent card{CalendarEvent::Fields{}};

    AnchorField()
    {
        window.resize(1280, 900);
        scope = new CalendarEditorAnchorScope(&window);
        auto *page = new QWidget(&window);
        auto *pageLayout = new QVBoxLayout(page);
        auto *grid = new QWidget;
        pageLayout->addWidget(grid);
        auto *layout = new QGridLayout(grid);
        layout->setSpacing(1);
        int made = 0;
        for (int i = 0; i < 420; ++i, ++made) {
            auto *cell = new QWidget;
            cell->setMinimumSize(20, 12);
            layout->addWidget(cell, i / 30, i % 30);
            const CivilDate date = kBenchDay.addDays(i % 210 - 105);
            new CalendarEditorAnchor(
                cell, {date,
                       std::nullopt,
                       i < 210 ? CalendarEditorAnchor::datePriority : CalendarEditorAnchor::compactCellPriority,
                       {}});
        }
        for (int i = 0; made < 500; ++i, ++made) {
            auto *cardWidget = new QWidget;
            cardWidget->setMinimumSize(20, 12);
            layout->addWidget(cardWidget, 14 + i / 30, i % 30);
            CalendarEvent::Fields f;
            f.id = QStringLiteral("event-%1").arg(i);
            f.start = QStringLiteral("2026-06-15T01:00:00.000Z");
            f.end = QStringLiteral("2026-06-15T02:00:00.000Z");
            CalendarEvent event(f);
            if (i == 40)
                card = event;
            new CalendarEditorAnchor(cardWidget, {kBenchDay, event, CalendarEditorAnchor::datePriority, {}});
        }
        page->resize(window.size());
        window.show();
        settle();
    }
};

void BM_ResolveSourceAmong500Anchors(benchmark::State &state)
{
    AnchorField field;
    if (field.scope->registry()->anchorCount() != 500 || !field.scope->registry()->resolveSource(kBenchDay)) {
        state.SkipWithError("the field is not as built");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(field.scope->registry()->resolveSource(kBenchDay));
}
BENCHMARK(BM_ResolveSourceAmong500Anchors)->Unit(benchmark::kMicrosecond);

void BM_ResolveEventSourceAmong500Anchors(benchmark::State &state)
{
    AnchorField field;
    for (auto _ : state)
        benchmark::DoNotOptimize(field.scope->registry()->resolveSource(kBenchDay, &field.card));
}
BENCHMARK(BM_ResolveEventSourceAmong500Anchors)->Unit(benchmark::kMicrosecond);

// The read a panel makes on every layout while its anchor shows.
void BM_ReadLiveSource(benchmark::State &state)
{
    AnchorField field;
    const std::optional<CalendarEditorAnchorSource> source = field.scope->registry()->resolveSource(kBenchDay);
    for (auto _ : state)
        benchmark::DoNotOptimize(source->rect());
}
BENCHMARK(BM_ReadLiveSource)->Unit(benchmark::kMicrosecond);

// An event whose card is not shown resolves to its date, and every read looks
// for the card again among all 500.
void BM_ReadEventSourceWithoutItsCard(benchmark::State &state)
{
    AnchorField field;
    CalendarEvent::Fields f;
    f.id = QStringLiteral("not-shown");
    const CalendarEvent hidden(f);
    const std::optional<CalendarEditorAnchorSource> source = field.scope->registry()->resolveSource(kBenchDay, &hidden);
    if (!source) {
        state.SkipWithError("no source");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(source->rect());
}
BENCHMARK(BM_ReadEventSourceWithoutItsCard)->Unit(benchmark::kMicrosecond);

} // namespace
