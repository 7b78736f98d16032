#pragma once

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <memory>

namespace zone_testing {

// Answers the host's time-zone names for the tags it is given, each once a
// test lets it (the other channels meet no handler).
class ZoneNamesHost final : public MethodChannelClient {
public:
    // Tag -> answer (id, genericName, city per zone).
    QHash<QString, QVariantList> names;
    // Affects new calls only: setting it to false by hand leaves parked calls waiting until
    // releaseAll().
    bool hold = false;
    std::vector<Completion<>> gates;
    int calls = 0;

    void releaseAll()
    {
        hold = false;
        // Taken out of the member first, because a resumed caller may call again and add a gate
        // while the loop runs.
        auto waiting = std::move(gates);
        gates.clear();
        for (auto &g : waiting)
            g.complete();
    }

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        Q_UNUSED(method)
        if (channel != QLatin1String("com.mirvo.calendar/timezone-names"))
            co_return ChannelReply::missing();
        // Counted before the wait, so a parked request already shows up; requests on other
        // channels are not counted.
        ++calls;
        if (hold) {
            Completion<> gate;
            gates.push_back(gate);
            auto waiting = gate.wait();
            co_await std::move(waiting);
        }
        // Looked up after the wait, so names set while the call was parked are the ones returned.
        // An unknown tag gives a successful reply with an empty list.
        const QString tag = arguments.toMap().value(QStringLiteral("locale")).toString();
        co_return ChannelReply::success(names.value(tag));
    }
};

// A themed window over an app scope (a repository in memory, the real language
// tables), with a root navigator whose first page is given, on a fake clock
// with the app in the foreground.
class ZoneViewHarness {
public:
    explicit ZoneViewHarness(Instant start = Instant::fromMillis(1767225600000)) : clock(start)
    {
        // The global clock points into this object, so two harnesses must not overlap: the first
        // one destroyed would clear the clock for both.
        Clock::setInstance(&clock);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        testing_support::await(language.initialize());
    }
    ~ZoneViewHarness()
    {
        // The window goes first, while the repository, language and decorations its scope points
        // to are still alive.
        window.reset();
        testing_support::drainEvents();
        // Deferred deletes posted outside a running event loop are not delivered by a plain drain,
        // so they are requested by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::AppLifecycle::instance().release();
        Clock::setInstance(nullptr);
    }

    // Settings as JSON changes over the Windows defaults (language "en" unless given).
    void start(Json settings = Json::object(), Brightness brightness = Brightness::light, double textScale = 1.0)
    {
        if (!settings.contains("language"))
            settings["language"] = "en";
        storage = std::make_shared<testing_support::MemoryStorage>();
        repo = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults().copyWith(settings));
        testing_support::await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("zone-window"));
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.brightness = brightness;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, brightness, SchemeVariant::tonalSpot);
        data.theme.pageBackground = data.theme.scheme.surface;
        data.theme.appBarBackground = data.theme.scheme.surface;
        data.textScale = textScale;
        theme = new ui::Theme(window.get(), data);
        new AppScope(window.get(),
                     AppServices{repo.get(), &language, &DataSyncService::instance(), nullptr, nullptr, &decorations, nullptr});
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        window->setAutoFillBackground(true);
    }

    // Pushes a page and shows the window at that size.
    template <typename T = void>
    ui::RouteOf<T> *push(ui::Route::Builder builder, QSize size = QSize(420, 720))
    {
        auto *route = ui::pageRoute<T>(QStringLiteral("/zone-page"), std::move(builder));
        nav->pushRoute(route);
        show(size);
        return route;
    }

    void show(QSize size)
    {
        // Applies to later pushes too: without a size argument, a second push sets the window back
        // to 420 by 720.
        window->resize(size);
        window->show();
        settle();
    }

    void updateSettings(Json patch)
    {
        testing_support::await(repo->updateSettings(std::move(patch)));
        settle();
    }

    void settle()
    {
        // A frame can post events or deferred deletes, and handling those can ask for another
        // frame, hence several rounds. Whatever the third frame posts stays queued until the next
        // call.
        for (int i = 0; i < 3; ++i) {
            testing_support::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ui::FrameScheduler::instance().runFrame();
        }
    }

    void advance(qint64 ms)
    {
        // The whole step is taken before settling: advance(300) settles once, three calls of
        // advance(100) settle three times.
        clock.advance(ms);
        settle();
    }

    // Writes the window's picture to MIRVO_RENDER_DIR (when set) and answers it.
    QImage render(const QString &name)
    {
        settle();
        const QImage image = window->grab().toImage();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
        return image;
    }

    FakeClock clock;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    MonthCalendarDecorationStore decorations;
    std::shared_ptr<testing_support::MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repo;
    std::unique_ptr<QWidget> window;
    ui::Theme *theme = nullptr;
    // Null until start(); the layout makes it a child of the window, which deletes it.
    ui::Navigator *nav = nullptr;
};

} // namespace zone_testing
