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
//
// The whole desktop workspace at 1280 x 720 on the same data, the month of
// January 2025 shown:
// WorkspaceSwitch/opened: the views switched once all were opened, month,
// week, day, month, into the year and out again by the switcher; a switch is
// the command, then the event loop's turns with a frame each over 400 ms of
// the fake clock, every call and turn one step of the UI thread.
// WorkspaceSwitch/first: a fresh workspace's first opening of the week, the
// day and the year view, measured apart.
// WorkspaceResize: the window widened 1280 -> 1920 and narrowed back to 1280
// by 1 pixel, each step the resize and the turns until it is drawn; over the
// month, and as WorkspaceResize/week and /day over those views.
// Counters: max_step_ms and max_step_cpu_ms (the slowest step, wall and the
// thread's CPU), for the resize also step_ms, p99_step_ms and max_paint_ms
// (the drawing of the slowest step's frame) and max_layout_ms (the rest).
// SettingsWindow: the settings window opened over the workspace (the command
// of Control+Comma), each of its sections chosen in turn, and the window
// closed again (Control+W's command); each the call and the turns until drawn.
// Counters: open_, sections_ and close_max_step_ms and _cpu_ms, _max_paint_ms
// (the slowest drawing of the window in a step) and _max_unpainted_ms (the
// slowest step without its drawing), _round_max_step_ms and
// _round_max_step_cpu_ms (the median over the rounds of each round's slowest
// step), _workspace_paints (paint events of the workspace's widgets per round)
// and _pictures (how often per round the panel's backdrop pictured the
// workspace beneath it; the workspace is drawn only for those, so switching
// sections draws none of it).

#include "bench_paint_window.h"
#include "bench_ui_probe.h"
#include "bench_workspace_generator.h"
#include "platforms/desktop/desktop_calendar_workspace.h"
#include "platforms/desktop/desktop_settings_screen.h"
#include "platforms/desktop/desktop_window_brand.h"
#include "platforms/desktop/workspace_corner_actions.h"
#include "platforms/desktop/workspace_rail.h"
#include "platforms/desktop/workspace_tool_panel.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "platforms/windows/windows_calendar_shell.h"
#include "shared/app/app_scope.h"
#include "shared/app/backdrop.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/calendar/year/macos_year_overview.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>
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
    // The program's own store, a file in a folder of the run: its writes go to its worker.
    QTemporaryDir folder;
    std::shared_ptr<PreferencesStore> prefs;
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
        std::shared_ptr<SqlitePreferencesStore> file = QCoro::waitFor(
            SqlitePreferencesStore::open(folder.filePath(SqlitePreferencesStore::defaultFileName)));
        QCoro::waitFor(file->set(PreferencesStorage::workspaceKey, json::dumpString(w.toJson())));
        prefs = file;
        DevicePreferences::install(prefs);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(kShellZone));
        QCoro::waitFor(language.initialize());
        decorations = std::make_unique<MonthCalendarDecorationStore>(
            std::make_shared<PreferencesStorage>(prefs, QStringLiteral("mirvo.month.date-colors.v1")));
        app::DesktopCalendarWorkspace::installScreens();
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

// The Windows theme, the program's services and pointer input over the window.
void installWindowsScopes(QWidget &window, ShellBenchWorld &world)
{
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = TargetPlatform::windows;
    new ui::Theme(&window, data);
    AppServices services{world.repo.get(), &world.language, &world.sync};
    services.decorations = world.decorations.get();
    new AppScope(&window, services);
    new CalendarInteraction(&window, CalendarInputMode::pointer);
}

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
        installWindowsScopes(window, world);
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

// ---- the whole workspace

const QSize kWorkspaceWindow(1280, 720);

// One step of the UI thread: its wall and CPU time.
struct WorkspaceStep {
    qint64 wallNs = 0;
    double cpuMs = 0;
};

struct WorkspaceSteps {
    qint64 worstWall = 0;
    double worstCpu = 0;
    void add(const WorkspaceStep &step)
    {
        worstWall = std::max(worstWall, step.wallNs);
        worstCpu = std::max(worstCpu, step.cpuMs);
    }
};

template <typename Fn>
WorkspaceStep timedStep(Fn fn)
{
    QElapsedTimer t;
    t.start();
    const double cpu = bench_ui::threadCpuMs();
    fn();
    return {t.nsecsElapsed(), bench_ui::threadCpuMs() - cpu};
}

// The window as the application root holds the workspace: its scopes, the
// editor anchors, a message host and the root navigator with the workspace home.
struct WorkspaceBenchHost {
    ShellBenchWindow window;
    QPointer<app::DesktopCalendarWorkspace> workspace;

    WorkspaceBenchHost()
    {
        ShellBenchWorld &world = ShellBenchWorld::instance();
        // The workspace remembers the view last selected, and an earlier benchmark's switches may still be
        // writing theirs: every host starts on the month.
        Json month = Json::object();
        month["defaultView"] = "month";
        QCoro::waitFor(world.repo->updateSettings(std::move(month)));
        window.resize(kWorkspaceWindow);
        installWindowsScopes(window, world);
        new CalendarEditorAnchorScope(&window);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *nav = new ui::Navigator(&window);
        column->addWidget(nav);
        new ui::MessageHost(&window);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) -> QWidget * {
            workspace = new app::DesktopCalendarWorkspace(TargetPlatform::windows, nullptr, parent);
            return workspace;
        }));
        window.show();
        for (int i = 0; i < 8; ++i)
            shellTurn();
        // 15 January 2025, where the events lie.
        workspace->workspaceController()->navigateToDate(CivilDate{2025, 1, 15});
        // The workspace remembers the date after a pause: that write, stored on the store's worker, lands
        // here rather than under a measured step (where its rebuilds would count as the benchmark's).
        settle(nullptr, CalendarWorkspaceController::kRememberDateMs + 200);
        QCoro::waitFor(world.repo->commit([](const Workspace &w) { return w; }));
        settle();
    }

    // Turns of the loop with a frame each, the fake clock 16 ms on between them.
    void settle(WorkspaceSteps *steps = nullptr, qint64 ms = 400)
    {
        for (qint64 done = 0; done <= ms; done += 16) {
            const WorkspaceStep step = timedStep([] { shellTurn(); });
            window.paintNs = 0;
            if (steps)
                steps->add(step);
            shellClock().advance(16);
        }
    }
    void command(WorkspaceSteps &steps, const std::function<void(app::DesktopCalendarWorkspace &)> &fn)
    {
        steps.add(timedStep([&] { fn(*workspace); }));
        window.paintNs = 0;
        settle(&steps);
    }
};

bool workspaceDataIsHeavy(benchmark::State &state)
{
    if (ShellBenchWorld::instance().januaryOccurrences >= 700)
        return true;
    state.SkipWithError("the month of the benchmark holds too few occurrences");
    return false;
}

void workspaceSwitchOpened(benchmark::State &state)
{
    if (!workspaceDataIsHeavy(state))
        return;
    WorkspaceBenchHost host;
    using Mode = CalendarWorkspaceMode;
    const std::vector<std::function<void(app::DesktopCalendarWorkspace &)>> cycle{
        [](app::DesktopCalendarWorkspace &w) { w.selectMode(Mode::week); },
        [](app::DesktopCalendarWorkspace &w) { w.selectMode(Mode::day); },
        [](app::DesktopCalendarWorkspace &w) { w.selectMode(Mode::month); },
        [](app::DesktopCalendarWorkspace &w) { w.openYear(0); },
        [](app::DesktopCalendarWorkspace &w) { w.selectMode(Mode::month); },
    };
    // Every view opened once first.
    WorkspaceSteps warm;
    for (const auto &step : cycle)
        host.command(warm, step);
    WorkspaceSteps steps;
    std::vector<WorkspaceSteps> each(cycle.size());
    for (auto _ : state)
        for (size_t i = 0; i < cycle.size(); ++i) {
            host.command(each[i], cycle[i]);
            steps.add({each[i].worstWall, each[i].worstCpu});
        }
    // Which switch holds the slowest step: into the week, the day, the month, the year, out of it.
    static const char *const names[] = {"week", "day", "month", "year", "from_year"};
    for (size_t i = 0; i < cycle.size(); ++i)
        state.counters[std::string(names[i]) + "_cpu_ms"] = each[i].worstCpu;
    state.counters["max_step_ms"] = double(steps.worstWall) / 1e6;
    state.counters["max_step_cpu_ms"] = steps.worstCpu;
    state.counters["occurrences"] = double(ShellBenchWorld::instance().januaryOccurrences);
}

void workspaceSwitchFirst(benchmark::State &state)
{
    if (!workspaceDataIsHeavy(state))
        return;
    using Mode = CalendarWorkspaceMode;
    WorkspaceSteps week, day, year;
    double weekMs = 0, dayMs = 0, yearMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<WorkspaceBenchHost>();
        state.ResumeTiming();
        const auto first = [&host](WorkspaceSteps &steps, double &total, auto fn) {
            QElapsedTimer t;
            t.start();
            host->command(steps, fn);
            total += double(t.nsecsElapsed()) / 1e6;
        };
        first(week, weekMs, [](app::DesktopCalendarWorkspace &w) { w.selectMode(Mode::week); });
        first(day, dayMs, [](app::DesktopCalendarWorkspace &w) { w.selectMode(Mode::day); });
        first(year, yearMs, [](app::DesktopCalendarWorkspace &w) { w.openYear(0); });
        state.PauseTiming();
        host.reset();
        shellTurn();
        ++rounds;
        state.ResumeTiming();
    }
    state.counters["week_max_step_cpu_ms"] = week.worstCpu;
    state.counters["day_max_step_cpu_ms"] = day.worstCpu;
    state.counters["year_max_step_cpu_ms"] = year.worstCpu;
    state.counters["week_max_step_ms"] = double(week.worstWall) / 1e6;
    state.counters["day_max_step_ms"] = double(day.worstWall) / 1e6;
    state.counters["year_max_step_ms"] = double(year.worstWall) / 1e6;
    state.counters["occurrences"] = double(ShellBenchWorld::instance().januaryOccurrences);
}

void workspaceResize(benchmark::State &state, CalendarWorkspaceMode mode)
{
    if (!workspaceDataIsHeavy(state))
        return;
    WorkspaceBenchHost host;
    if (mode != CalendarWorkspaceMode::month) {
        WorkspaceSteps opening;
        host.command(opening, [mode](app::DesktopCalendarWorkspace &w) { w.selectMode(mode); });
    }
    std::vector<qint64> stepsNs;
    std::vector<double> stepsCpu;
    qint64 worstPaint = 0, worstLayout = 0;
    const auto resizeTo = [&](int width) {
        host.window.paintNs = 0;
        QElapsedTimer t;
        t.start();
        const double cpu = bench_ui::threadCpuMs();
        host.window.resize(width, kWorkspaceWindow.height());
        shellTurn();
        shellTurn();
        const qint64 wall = t.nsecsElapsed();
        stepsNs.push_back(wall);
        stepsCpu.push_back(bench_ui::threadCpuMs() - cpu);
        if (wall > worstPaint + worstLayout) {
            worstPaint = host.window.paintNs;
            worstLayout = wall - host.window.paintNs;
        }
    };
    for (auto _ : state) {
        for (int width = kWorkspaceWindow.width() + 1; width <= 1920; ++width)
            resizeTo(width);
        for (int width = 1919; width >= kWorkspaceWindow.width(); --width)
            resizeTo(width);
    }
    if (host.workspace->layoutWidth() != kWorkspaceWindow.width()) {
        state.SkipWithError("the workspace did not follow the window's width");
        return;
    }
    std::vector<qint64> sorted = stepsNs;
    std::sort(sorted.begin(), sorted.end());
    state.counters["step_ms"] = medianOf(stepsNs) / 1e6;
    state.counters["p99_step_ms"] = sorted.empty() ? 0 : double(sorted[sorted.size() * 99 / 100]) / 1e6;
    state.counters["max_step_ms"] = sorted.empty() ? 0 : double(sorted.back()) / 1e6;
    state.counters["max_step_cpu_ms"] = stepsCpu.empty() ? 0 : *std::max_element(stepsCpu.begin(), stepsCpu.end());
    std::sort(stepsCpu.begin(), stepsCpu.end());
    state.counters["p99_step_cpu_ms"] = stepsCpu.empty() ? 0 : stepsCpu[stepsCpu.size() * 99 / 100];
    state.counters["max_paint_ms"] = double(worstPaint) / 1e6;
    state.counters["max_layout_ms"] = double(worstLayout) / 1e6;
    state.counters["steps"] = double(stepsNs.size());
}

} // namespace

// One phase of the settings window: its slowest step, and that step without
// the drawing of the window under it (the month's paint, not the window's);
// the slowest step of each round; the paints of the workspace's widgets.
struct SettingsSteps {
    qint64 worstWall = 0;
    double worstCpu = 0;
    qint64 worstPaint = 0;
    qint64 worstWithoutPaint = 0;
    qint64 roundWall = 0;
    double roundCpu = 0;
    std::vector<qint64> roundsWall;
    std::vector<qint64> roundsCpuNs;
    int workspacePaints = 0;
    int pictures = 0;
    void endRound()
    {
        roundsWall.push_back(std::exchange(roundWall, 0));
        roundsCpuNs.push_back(qint64(std::exchange(roundCpu, 0) * 1e6));
    }
};

// Counts the paints of the widgets at and below a root.
class PaintCount : public QObject {
public:
    QPointer<QWidget> root;
    int count = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && root && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            if (w == root || root->isAncestorOf(w))
                ++count;
        }
        return QObject::eventFilter(o, e);
    }
};

void settingsWindow(benchmark::State &state)
{
    if (!workspaceDataIsHeavy(state))
        return;
    WorkspaceBenchHost host;
    PaintCount paints;
    paints.root = host.workspace.data();
    qApp->installEventFilter(&paints);
    const QStringList sections{QStringLiteral("month"),      QStringLiteral("theme"), QStringLiteral("ai"),
                               QStringLiteral("statistics"), QStringLiteral("about"), QStringLiteral("general")};
    const auto step = [&host](SettingsSteps &steps, const std::function<void()> &fn) {
        host.window.paintNs = 0;
        const WorkspaceStep measured = timedStep(fn);
        steps.worstWall = std::max(steps.worstWall, measured.wallNs);
        steps.worstCpu = std::max(steps.worstCpu, measured.cpuMs);
        steps.roundWall = std::max(steps.roundWall, measured.wallNs);
        steps.roundCpu = std::max(steps.roundCpu, measured.cpuMs);
        steps.worstPaint = std::max(steps.worstPaint, host.window.paintNs);
        steps.worstWithoutPaint = std::max(steps.worstWithoutPaint, measured.wallNs - host.window.paintNs);
    };
    // The backdrop of the settings panel, and the pictures it took.
    QPointer<ui::Backdrop> backdrop;
    int pictures = 0;
    const auto findBackdrop = [&host, &backdrop] {
        if (backdrop)
            return;
        auto *screen = host.window.findChild<DesktopSettingsScreen *>();
        for (ui::Backdrop *candidate : host.window.findChildren<ui::Backdrop *>())
            if (screen && candidate->owner() && candidate->owner()->isAncestorOf(screen))
                backdrop = candidate;
    };
    // The call, then the loop's turns over 400 ms of the fake clock, a frame each.
    const auto phase = [&](SettingsSteps &steps, const std::function<void()> &fn) {
        const int paintsBefore = paints.count;
        const int picturesBefore = pictures;
        const auto counted = [&](const std::function<void()> &part) {
            step(steps, part);
            findBackdrop();
            if (backdrop)
                pictures = backdrop->pictureCount();
        };
        counted(fn);
        for (qint64 done = 0; done <= 400; done += 16) {
            counted([] { shellTurn(); });
            shellClock().advance(16);
        }
        steps.workspacePaints += paints.count - paintsBefore;
        steps.pictures += pictures - picturesBefore;
    };
    SettingsSteps opening, switching, closing;
    for (auto _ : state) {
        phase(opening, [&host] { runDetached(host.workspace->openSettings()); });
        QPointer<DesktopSettingsScreen> screen = host.window.findChild<DesktopSettingsScreen *>();
        if (!screen) {
            state.SkipWithError("the settings window did not open");
            return;
        }
        // What lies beneath the panel is drawn from its backdrop's picture.
        if (!backdrop || !backdrop->isCovering()) {
            state.SkipWithError("the settings window's backdrop does not cover the workspace");
            return;
        }
        for (const QString &id : sections)
            phase(switching, [screen, id] { screen->select(id); });
        phase(closing, [screen] { runDetached(screen->closeSettings()); });
        backdrop.clear();
        pictures = 0;
        if (host.workspace->settingsOpening()) {
            state.SkipWithError("the settings window did not close");
            return;
        }
        for (SettingsSteps *steps : {&opening, &switching, &closing})
            steps->endRound();
    }
    qApp->removeEventFilter(&paints);
    if (switching.workspacePaints > 0)
        state.SkipWithError("the workspace was drawn again under the settings window while its sections changed");
    const auto report = [&state](const char *name, const SettingsSteps &steps) {
        const std::string n(name);
        state.counters[n + "_max_step_ms"] = double(steps.worstWall) / 1e6;
        state.counters[n + "_max_step_cpu_ms"] = steps.worstCpu;
        state.counters[n + "_round_max_step_ms"] = medianOf(steps.roundsWall) / 1e6;
        state.counters[n + "_round_max_step_cpu_ms"] = medianOf(steps.roundsCpuNs) / 1e6;
        state.counters[n + "_max_paint_ms"] = double(steps.worstPaint) / 1e6;
        state.counters[n + "_max_unpainted_ms"] = double(steps.worstWithoutPaint) / 1e6;
        const double rounds = double(std::max<size_t>(1, steps.roundsWall.size()));
        state.counters[n + "_workspace_paints"] = double(steps.workspacePaints) / rounds;
        state.counters[n + "_pictures"] = double(steps.pictures) / rounds;
    };
    report("open", opening);
    report("sections", switching);
    report("close", closing);
    state.counters["occurrences"] = double(ShellBenchWorld::instance().januaryOccurrences);
}

// The corner's add menu and the rail's more menu opened and dismissed again
// and again over the heavy workspace (goal: no step of the UI thread over 8 ms).
void railMenus(benchmark::State &state)
{
    if (!workspaceDataIsHeavy(state))
        return;
    WorkspaceBenchHost host;
    ui::Navigator *nav = ui::Navigator::rootOf(host.workspace);
    const auto dismiss = [nav] {
        if (nav && nav->canPop())
            nav->maybePop();
    };
    const auto opened = [&host] { return host.window.findChild<calendar_menu::PopupMenu *>() != nullptr; };
    WorkspaceSteps add, more, closing;
    for (auto _ : state) {
        host.command(add, [](app::DesktopCalendarWorkspace &w) { w.addButton()->click(); });
        if (!opened()) {
            state.SkipWithError("the add menu did not open");
            return;
        }
        host.command(closing, [&dismiss](app::DesktopCalendarWorkspace &) { dismiss(); });
        host.command(more, [](app::DesktopCalendarWorkspace &w) { w.rail()->moreButton()->click(); });
        if (!opened()) {
            state.SkipWithError("the more menu did not open");
            return;
        }
        host.command(closing, [&dismiss](app::DesktopCalendarWorkspace &) { dismiss(); });
    }
    state.counters["add_max_step_ms"] = double(add.worstWall) / 1e6;
    state.counters["add_max_step_cpu_ms"] = add.worstCpu;
    state.counters["more_max_step_ms"] = double(more.worstWall) / 1e6;
    state.counters["more_max_step_cpu_ms"] = more.worstCpu;
    state.counters["close_max_step_ms"] = double(closing.worstWall) / 1e6;
    state.counters["occurrences"] = double(ShellBenchWorld::instance().januaryOccurrences);
}

// A host that gives the window every width asked for; the benchmark then moves
// the window there in steps, as the host's animation does.
class WideningHost final : public MethodChannelClient {
public:
    std::optional<double> asked;
    Task<ChannelReply> invokeMethod(QString, QString method, QVariant arguments) override
    {
        if (!method.startsWith(QLatin1String("resizeFor")))
            co_return ChannelReply::missing();
        asked = arguments.toMap().value(QStringLiteral("contentWidth")).toDouble();
        co_return ChannelReply::success(true);
    }
};

// Tools opened over the heavy workspace, first and again, their slides, the
// inspector toggle, and the window moved through ten widths to the width the
// host accepted while the calendar must not lay out (goal: no step of the UI
// thread over 8 ms; zero layouts of the month until the release).
void workspaceTools(benchmark::State &state)
{
    if (!workspaceDataIsHeavy(state))
        return;
    WideningHost widening;
    MethodChannelClient::setInstance(&widening);
    WorkspaceBenchHost host;
    QWidget *month = host.workspace->surface()->screen(CalendarWorkspaceMode::month);
    if (!month) {
        state.SkipWithError("the workspace did not open on the month");
        return;
    }
    LayoutWatch monthWatch;
    month->installEventFilter(&monthWatch);
    WorkspaceSteps first, again, slide, toggle, release;
    int layoutsWhileMoving = 0;
    // The host's window animation: ten widths, the last one the width asked for.
    const auto moveWindow = [&] {
        if (!widening.asked)
            return;
        const int from = host.window.width();
        const int to = int(*widening.asked);
        widening.asked.reset();
        monthWatch.count = 0;
        for (int i = 1; i <= 10; ++i) {
            host.window.resize(from + (to - from) * i / 10, host.window.height());
            if (i < 10)
                shellTurn();
        }
        layoutsWhileMoving = std::max(layoutsWhileMoving, monthWatch.count);
        // Arrived: the calendar takes its new width once.
        host.settle(&release, 600);
    };
    using Tool = app::WorkspaceTool;
    for (auto _ : state) {
        first.add(timedStep([&] { host.workspace->showTool(Tool::memo); }));
        host.settle(&slide);
        moveWindow();
        first.add(timedStep([&] { host.workspace->showTool(Tool::search); }));
        host.settle(&slide);
        again.add(timedStep([&] { host.workspace->showTool(Tool::memo); }));
        host.settle(&slide);
        toggle.add(timedStep([&] { runDetached(host.workspace->toggleInspector(host.workspace->layoutWidth())); }));
        host.settle(&toggle);
        moveWindow();
        toggle.add(timedStep([&] { runDetached(host.workspace->toggleInspector(host.workspace->layoutWidth())); }));
        host.settle(&toggle);
        moveWindow();
        // Both closed: the window narrows back for the next round.
        host.workspace->hideTool(Tool::search);
        host.settle();
        host.workspace->hideTool(Tool::memo);
        // The host moves the window before the 500 ms release.
        host.settle(nullptr, 300);
        moveWindow();
    }
    MethodChannelClient::setInstance(nullptr);
    state.counters["first_max_step_ms"] = double(first.worstWall) / 1e6;
    state.counters["first_max_step_cpu_ms"] = first.worstCpu;
    state.counters["again_max_step_ms"] = double(again.worstWall) / 1e6;
    state.counters["again_max_step_cpu_ms"] = again.worstCpu;
    state.counters["slide_frame_max_ms"] = double(slide.worstWall) / 1e6;
    state.counters["slide_frame_max_cpu_ms"] = slide.worstCpu;
    state.counters["release_max_step_ms"] = double(release.worstWall) / 1e6;
    state.counters["release_max_step_cpu_ms"] = release.worstCpu;
    state.counters["toggle_max_step_ms"] = double(toggle.worstWall) / 1e6;
    state.counters["toggle_max_step_cpu_ms"] = toggle.worstCpu;
    state.counters["month_layouts_while_moving"] = layoutsWhileMoving;
    state.counters["occurrences"] = double(ShellBenchWorld::instance().januaryOccurrences);
    if (layoutsWhileMoving > 0)
        state.SkipWithError("the month laid out while the window moved");
}

BENCHMARK(toolSlideIn)->Name("ToolSlide/in")->Unit(benchmark::kMillisecond);
BENCHMARK(toolSlideOut)->Name("ToolSlide/out")->Unit(benchmark::kMillisecond);
BENCHMARK(workspaceSwitchOpened)->Name("WorkspaceSwitch/opened")->Unit(benchmark::kMillisecond);
BENCHMARK(workspaceSwitchFirst)->Name("WorkspaceSwitch/first")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(workspaceResize, month, CalendarWorkspaceMode::month)
    ->Name("WorkspaceResize")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(workspaceResize, week, CalendarWorkspaceMode::week)
    ->Name("WorkspaceResize/week")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(workspaceResize, day, CalendarWorkspaceMode::day)
    ->Name("WorkspaceResize/day")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(settingsWindow)->Name("SettingsWindow")->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(railMenus)->Name("RailMenus")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(workspaceTools)->Name("WorkspaceTools")->Unit(benchmark::kMillisecond)->Iterations(5);
