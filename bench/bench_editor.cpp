// The event editor with 10,000 events in the guest workspace: from
// `openEventEditor` on a date to the end of the frame that first paints the
// panel (goal: within one frame, under 16 ms), and the rebuild after one
// keystroke in the title (goal: under 2 ms). Windows host whose popovers are
// drawn in the window.
// Opened at one place the panel's shadow is kept from the opening before; opened
// at a new place, as on another date, it is made again.

#include "bench_workspace_generator.h"
#include "protocol/channel_names.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_controller.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/async.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

namespace {

void drain()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// A host without native popovers: panels are drawn in the window.
class NoPopoverHost final : public MethodChannelClient {
public:
    Task<ChannelReply> invokeMethod(QString, QString method, QVariant) override
    {
        if (method == QLatin1String(channels::windowsPopover::isSupported))
            co_return ChannelReply::success(false);
        co_return ChannelReply::success();
    }
};

class HeldStorage final : public StorageService {
public:
    explicit HeldStorage(QString text) : text_(std::move(text)) {}
    Task<std::optional<QString>> read() override { co_return std::optional<QString>(text_); }
    Task<> write(QString text) override
    {
        text_ = std::move(text);
        co_return;
    }

private:
    QString text_;
};

template <typename T>
T wait(Task<T> task)
{
    std::optional<T> out;
    std::exception_ptr failure;
    runDetached([](Task<T> task, std::optional<T> *out, std::exception_ptr *failure) -> Task<> {
        try {
            out->emplace(co_await std::move(task));
        } catch (...) {
            *failure = std::current_exception();
        }
    }(std::move(task), &out, &failure));
    while (!out && !failure)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*out);
}
void wait(Task<> task)
{
    bool done = false;
    runDetached([](Task<> task, bool *done) -> Task<> {
        co_await std::move(task);
        *done = true;
    }(std::move(task), &done));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// The application's root on the popover surface with a date cell on its home page.
struct EditorBench {
    app::HostCalls hostCalls;
    NoPopoverHost host;
    WindowsPopoverService service;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/i18n")};
    LocalDataSyncService sync;
    std::unique_ptr<PopoverRoot> root;
    ui::Navigator *nav = nullptr;
    QWidget *home = nullptr;
    QLabel *date = nullptr;
    static constexpr CivilDate kDay{2025, 3, 14};

    EditorBench()
    {
        app::HostCalls::setInstance(&hostCalls);
        MethodChannelClient::setInstance(&host);
        WindowsPopoverService::setInstance(&service);
        ui::FrameScheduler::instance().setHeld(true);
        AppSettings settings = AppSettings::windowsDefaults();
        repository = std::make_unique<WorkspaceRepository>(
            std::make_shared<HeldStorage>(bench_workspace::text(settings)), settings);
        wait(repository->initialize(QStringLiteral("Asia/Tokyo")));
        wait(repository->updateSettings(Json::parse(R"({"japan": {"eventCreationFieldsConfigured": true}})")));
        wait(language.initialize());
        auto *appView = new QWidget;
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        new ui::Theme(appView, data);
        new AppScope(appView, AppServices{repository.get(), &language, &sync});
        new CalendarInteraction(appView, CalendarInputMode::pointer);
        new CalendarEditorAnchorScope(appView);
        auto *layout = new QVBoxLayout(appView);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(appView);
        layout->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            home = new QWidget(parent);
            home->setAutoFillBackground(true);
            date = new QLabel(QStringLiteral("14"), home);
            date->setGeometry(300, 200, 80, 40);
            new CalendarEditorAnchor(date, {kDay, std::nullopt, CalendarEditorAnchor::datePriority, {}});
            return home;
        }));
        root = std::make_unique<PopoverRoot>(appView);
        root->resize(1280, 900);
        root->show();
        frames(4);
    }
    ~EditorBench()
    {
        root.reset();
        frames(1);
        ui::FrameScheduler::instance().setHeld(false);
        WindowsPopoverService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            ui::FrameScheduler::instance().runFrame();
            drain();
        }
    }
    EventEditor *editor() const
    {
        const QList<EventEditor *> all = event_editor_host::desktopEditors(nav);
        return all.isEmpty() ? nullptr : all.last();
    }
    // Opens the editor and answers the nanoseconds to the end of the frame
    // that first paints it (the whole panel drawn), or -1 when it did not open.
    qint64 openUntilPainted()
    {
        // The frame is over when the paint event that drew the editor returns:
        // an event posted at high priority from inside it comes first after it.
        struct FirstPaint final : QObject {
            QElapsedTimer clock;
            qint64 at = -1;
            bool painted = false;
            static QEvent::Type drawn()
            {
                static const auto type = QEvent::Type(QEvent::registerEventType());
                return type;
            }
            bool event(QEvent *event) override
            {
                if (event->type() != drawn())
                    return QObject::event(event);
                at = clock.nsecsElapsed();
                return true;
            }
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (!painted && event->type() == QEvent::Paint && qobject_cast<EventEditor *>(watched)) {
                    painted = true;
                    QCoreApplication::postEvent(this, new QEvent(drawn()), Qt::HighEventPriority);
                }
                return false;
            }
        } spy;
        qApp->installEventFilter(&spy);
        spy.clock.start();
        runDetached(openEventEditor(home, kDay));
        for (int i = 0; i < 8 && spy.at < 0; ++i) {
            ui::FrameScheduler::instance().runFrame();
            QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(&spy);
        return editor() ? spy.at : -1;
    }
    void closeEditor()
    {
        if (EventEditor *open = editor())
            open->controller().closeEditor();
        frames(3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Whether the editor's month holds what the workspace placed there.
bool checkMonth(benchmark::State &state, EditorBench &bench)
{
    const MirvoEventService service(*bench.repository, bench.sync);
    const CivilDate month{EditorBench::kDay.year, EditorBench::kDay.month, 1};
    const Instant from = CalendarDates::fromCivil(month, 0, bench_workspace::kZone);
    const Instant to = CalendarDates::fromCivil(month.addMonths(1), 0, bench_workspace::kZone);
    return bench_workspace::checkOccurrences(state, qint64(service.eventsInRange(from, to).size()),
                                             bench_workspace::standard().occurrencesInMonth(month),
                                             bench_workspace::kMinimumPerMonth, "the editor's month");
}

// Times each opening to its first paint; `place` runs before each one.
void timeOpenings(benchmark::State &state, const std::function<void(EditorBench &, int)> &place)
{
    EditorBench bench;
    if (!checkMonth(state, bench))
        return;
    int opening = 0;
    for (auto _ : state) {
        place(bench, ++opening);
        const qint64 ns = bench.openUntilPainted();
        if (ns < 0) {
            state.SkipWithError("the editor did not open or was not painted");
            return;
        }
        state.SetIterationTime(double(ns) / 1e9);
        bench.closeEditor();
    }
}

void BM_OpenEditorToFirstPaint(benchmark::State &state)
{
    timeOpenings(state, [](EditorBench &, int) {});
}
BENCHMARK(BM_OpenEditorToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// As a user opens it on one date after another: the date lies somewhere new
// each time, so the panel and its arrow stand elsewhere and its shadow is made
// afresh (thirty heights, more than the shadows kept).
void BM_OpenEditorAtNewPlaceToFirstPaint(benchmark::State &state)
{
    timeOpenings(state, [](EditorBench &bench, int opening) { bench.date->move(300, 60 + (opening % 30) * 26); });
}
BENCHMARK(BM_OpenEditorAtNewPlaceToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

void BM_KeystrokeRebuild(benchmark::State &state)
{
    EditorBench bench;
    if (!checkMonth(state, bench))
        return;
    if (bench.openUntilPainted() < 0) {
        state.SkipWithError("the editor did not open");
        return;
    }
    bench.frames(3);
    EventEditor *editor = bench.editor();
    GrowingTextField *title = editor->titleField();
    title->setFocus();
    int typed = 0;
    for (auto _ : state) {
        if (++typed % 150 == 0) {
            state.PauseTiming();
            title->setText(QString());
            editor->rebuildIfNeeded();
            state.ResumeTiming();
        }
        title->insertPlainText(QStringLiteral("a"));
        editor->rebuildIfNeeded();
    }
}
BENCHMARK(BM_KeystrokeRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
