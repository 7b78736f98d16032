// The Windows shell of the desktop workspace over the 10,000-event workspace,
// 1600 x 720: the rail, the month screen of January 2025 as content, the
// inspector, the real toolbar and brand, and a tool panel that slides in and
// out over the content (its reserve of 320 kept, as while the window is wide).
//
// ToolSlide/<direction>: one whole slide per iteration: the workspace's new
// build of the shell, then every frame of the 200 ms animation on the fake
// clock until it rests, each frame the clock's tick and the window drawing it
// into its backing store.
//
// Counters: frame_ms (median frame), p99_frame_ms, max_frame_ms (slowest frame
// of the run), frame_cpu_ms and p99_frame_cpu_ms (the frames in the thread's
// CPU time), max_step_ms (slowest step of the UI thread: the build or a
// frame) and max_step_cpu_ms (the same in the thread's CPU time, which a
// loaded machine's preemptions do not stretch), frames
// (per slide), and what the slide laid out: content_layouts (the content's
// resizes and moves, over the build and the frames), band_brand_rail (their
// layouts between the frames). The benchmark fails when the content was laid
// out, when the band, brand or rail were laid out between frames, or when a
// frame that moved the panel's edge drew nothing. One slide each way runs
// before the timed ones, as in a program that has drawn before.

#include "bench_paint_window.h"
#include "bench_ui_probe.h"
#include "bench_workspace_generator.h"
#include "platforms/desktop/desktop_window_brand.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "platforms/windows/windows_calendar_shell.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

const QString kShellZone = QStringLiteral("Asia/Tokyo");
const QSize kShellWindow(1600, 720);

// 2025-01-15 09:00 in Tokyo: the month screen opens on January 2025, where the events lie.
FakeClock &shellClock()
{
    static FakeClock clock(Instant::fromMillis(1736899200000));
    return clock;
}

struct ShellBenchWorld {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;
    LanguageService language{QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/i18n")};
    std::unique_ptr<MonthCalendarDecorationStore> decorations;
    std::size_t januaryOccurrences = 0;

    ShellBenchWorld()
    {
        Clock::setInstance(&shellClock());
        const std::vector<CalendarEvent> &events = bench_workspace::events();
        const Workspace w = Workspace::empty(kShellZone).copyWith({.events = events});
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey, json::dumpString(w.toJson()));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        DevicePreferences::install(prefs);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(kShellZone));
        QCoro::waitFor(language.initialize());
        decorations = std::make_unique<MonthCalendarDecorationStore>(
            std::make_shared<PreferencesStorage>(prefs, QStringLiteral("mirvo.month.date-colors.v1")));
        MonthCalendarScreen::installBuilder();
        DayCalendarScreen::installBuilder();
        // The month grid of January 2025: 30 December to 9 February.
        const MirvoEventService service(*repo, sync);
        januaryOccurrences = service
                                 .eventsInRange(Instant::fromMillis(1735484400000), Instant::fromMillis(1739026800000),
                                                true)
                                 .size();
    }

    static ShellBenchWorld &instance()
    {
        static ShellBenchWorld world;
        return world;
    }
};

void shellTurn()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using ShellBenchWindow = bench_paint::PaintTimedWindow;

// Counts the resizes and moves of the widget it watches.
class LayoutWatch : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Move)
            ++count;
        return QObject::eventFilter(o, e);
    }
};

// A memo-like tool panel: a heading, a field and a column of rows.
QWidget *makeToolPanel()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(new Heading(ui::TextTheme::titleMedium, QStringLiteral("Memo")));
    column->addWidget(new TextField);
    for (int i = 0; i < 24; ++i)
        column->addWidget(new PlainLabel(QStringLiteral("A note kept for the week, line %1").arg(i + 1)));
    column->addStretch(1);
    return panel;
}

struct ShellBenchHost {
    ShellBenchWindow window;
    std::unique_ptr<CalendarWorkspaceController> controller;
    app::WindowsCalendarShell *shell = nullptr;
    app::WindowsCalendarShell::Inputs in;
    LayoutWatch contentWatch;

    ShellBenchHost()
    {
        ShellBenchWorld &world = ShellBenchWorld::instance();
        window.resize(kShellWindow);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        new ui::Theme(&window, data);
        AppServices services{world.repo.get(), &world.language, &world.sync};
        services.decorations = world.decorations.get();
        new AppScope(&window, services);
        new CalendarInteraction(&window, CalendarInputMode::pointer);
        controller = std::make_unique<CalendarWorkspaceController>(*world.repo);

        app::WorkspaceToolbarInput bar;
        bar.controller = controller.get();
        bar.workspaceWidth = kShellWindow.width();
        bar.sizing.toolExpansion = 320;
        auto *toolbar = new app::WorkspaceToolbar(bar, &window);
        CalendarSurface::Inputs surface;
        surface.openedModes = {CalendarWorkspaceMode::month};
        surface.controller = &controller->calendar();
        surface.decorations = world.decorations.get();
        surface.agendaBeside = true;
        in.content = new CalendarSurface(surface, &window);
        in.content->installEventFilter(&contentWatch);
        in.rail = new QWidget;
        in.inspector = new QWidget;
        in.toolbar = toolbar;
        in.toolbarTrailing = new QWidget;
        in.toolPanel = makeToolPanel();
        // As the workspace gives it: over the settings, on a transparent base.
        in.headerBackground = new CalendarThemeHeaderBackground({world.repo->workspace().settings(), 0, true, QColor(Qt::transparent)});
        auto *brand = new app::DesktopWindowBrand(QStringLiteral("Mirvo Calendar"), true, &window,
                                                  QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/logo.svg"));
        in.brand = brand;
        in.brandPreferredWidth = app::DesktopWindowBrand::preferredInlineWidth(&window, brand->title());
        in.minimumToolbarWidth = toolbar->minimumWidth();
        in.toolPanelOpen = false;
        in.toolPanelExpansion = 320;
        shell = new app::WindowsCalendarShell(in, &window);
        shell->setGeometry(QRect(QPoint(0, 0), kShellWindow));
        window.show();
        for (int i = 0; i < 5; ++i)
            shellTurn();
    }

    ~ShellBenchHost()
    {
        delete shell;
        controller->dispose();
    }
};

qint64 threadCpuNs() { return qint64(bench_ui::threadCpuMs() * 1e6); }

double medianOf(std::vector<qint64> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

void toolSlide(benchmark::State &state, bool opening)
{
    ShellBenchWorld &world = ShellBenchWorld::instance();
    // Fewer single events than the month's share of 9,000: the data is not what a heavy user keeps.
    if (world.januaryOccurrences < 700) {
        state.SkipWithError("the month of the benchmark holds too few occurrences");
        return;
    }
    ShellBenchHost host;
    FakeClock &clock = shellClock();
    QWidget *toolBox = host.shell->findChild<QWidget *>(QStringLiteral("windows-tool-panel"));
    // One slide each way first: the glyph and layout caches fill as in a running program.
    for (bool open : {opening, !opening}) {
        host.in.toolPanelOpen = open;
        host.shell->setInputs(host.in);
        for (int i = 0; i < 30; ++i) {
            clock.advance(16);
            shellTurn();
        }
    }
    std::vector<qint64> frames, frameCpu;
    qint64 maxStep = 0, maxStepCpu = 0;
    int contentLayouts = 0, partLayouts = 0, framesPerSlide = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Start from the other end, at rest.
        host.in.toolPanelOpen = !opening;
        host.shell->setInputs(host.in);
        clock.advance(400);
        shellTurn();
        shellTurn();
        const int contentBefore = host.contentWatch.count;
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        qint64 cpu = threadCpuNs();
        host.in.toolPanelOpen = opening;
        host.shell->setInputs(host.in);
        shellTurn();
        maxStep = std::max(maxStep, t.nsecsElapsed());
        maxStepCpu = std::max(maxStepCpu, threadCpuNs() - cpu);
        const app::WindowsCalendarShell::LayoutCounts after = host.shell->layoutCounts();
        int n = 0;
        int lastBox = toolBox->width();
        while (host.shell->toolProgress().isRunning() && n < 40) {
            host.window.paintNs = 0;
            t.restart();
            cpu = threadCpuNs();
            clock.advance(16);
            shellTurn();
            const qint64 frame = t.nsecsElapsed();
            frames.push_back(frame);
            maxStep = std::max(maxStep, frame);
            frameCpu.push_back(threadCpuNs() - cpu);
            maxStepCpu = std::max(maxStepCpu, frameCpu.back());
            ++n;
            // A frame that moved the panel's edge must draw it.
            const int box = toolBox->width();
            if (box != lastBox && host.window.paintNs == 0) {
                state.SkipWithError("a frame of the slide drew nothing");
                return;
            }
            lastBox = box;
        }
        state.PauseTiming();
        framesPerSlide = n;
        const app::WindowsCalendarShell::LayoutCounts end = host.shell->layoutCounts();
        contentLayouts += host.contentWatch.count - contentBefore;
        partLayouts += (end.band - after.band) + (end.brand - after.brand) + (end.rail - after.rail) +
                       (end.contentRow - after.contentRow);
        state.ResumeTiming();
    }
    const double ms = 1e6;
    state.counters["frame_ms"] = medianOf(frames) / ms;
    state.counters["max_frame_ms"] = double(frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end())) / ms;
    state.counters["max_step_ms"] = double(maxStep) / ms;
    state.counters["max_step_cpu_ms"] = double(maxStepCpu) / ms;
    std::vector<qint64> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p99_frame_ms"] = sorted.empty() ? 0 : double(sorted[sorted.size() * 99 / 100]) / ms;
    std::sort(frameCpu.begin(), frameCpu.end());
    state.counters["frame_cpu_ms"] = medianOf(frameCpu) / ms;
    state.counters["p99_frame_cpu_ms"] = frameCpu.empty() ? 0 : double(frameCpu[frameCpu.size() * 99 / 100]) / ms;
    state.counters["frames"] = framesPerSlide;
    state.counters["content_layouts"] = contentLayouts;
    state.counters["band_brand_rail"] = partLayouts;
    state.counters["occurrences"] = double(world.januaryOccurrences);
    if (contentLayouts > 0)
        state.SkipWithError("the content was laid out during the slide");
    else if (partLayouts > 0)
        state.SkipWithError("the band, the brand or the rail was laid out between frames");
}

void toolSlideIn(benchmark::State &state) { toolSlide(state, true); }
void toolSlideOut(benchmark::State &state) { toolSlide(state, false); }

} // namespace

BENCHMARK(toolSlideIn)->Name("ToolSlide/in")->Unit(benchmark::kMillisecond);
BENCHMARK(toolSlideOut)->Name("ToolSlide/out")->Unit(benchmark::kMillisecond);
