// Entry point of the application module: the host loads data/app.so and calls
// mirvo_app_main with the engine API.

#include "app/editor_timing.h"
#include "app/gates/links_channel.h"
#include "app/license_registry.h"
#include "app/mirvo_bootstrap.h"
#include "app/page_timing.h"
#include "engine/method_channel.h"
#include "engine/module_abi.h"
#include "engine/module_context.h"
#include "platforms/windows/windows_window_chrome.h"
#include "protocol/channel_names.h"
#include "shared/app/engine_channel_client.h"
#include "shared/app/engine_host_calls.h"
#include "shared/app/engine_views.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/services/reminders/toast_notification_library.h"

#include <QDir>
#include <QImageReader>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

struct Module {
    std::unique_ptr<engine::ModuleContext> context;
    std::unique_ptr<EngineChannelClient> channels;
    std::unique_ptr<EngineHostCalls> hostCalls;
};

Module *g_module = nullptr;

} // namespace

extern "C" MIRVO_APP_EXPORT int mirvo_app_main(const MirvoEngineApi *api)
{
    if (g_module)
        return 2; // started once per process
    std::string error;
    auto context = engine::ModuleContext::attach(api, &error);
    if (!context || !context->view()) {
        std::fprintf(stderr, "app: %s\n", context ? "no view to draw into" : error.c_str());
        return 1;
    }
    // 1. The channels and frames come first: everything below may use them.
    engine::ModuleContext *ctx = context.get();
    ui::FrameScheduler::instance().setFrameSource(
        [ctx](std::function<void()> frameDone) { ctx->requestNextFrame(std::move(frameDone)); });
    auto channels = std::make_unique<EngineChannelClient>(ctx->messenger());
    MethodChannelClient::setInstance(channels.get());
    auto hostCalls = std::make_unique<EngineHostCalls>(ctx->messenger());
    app::HostCalls::setInstance(hostCalls.get());
    // Links the host hands over (a second instance, a share link) go to whoever listens.
    hostCalls->setHandler(LinksChannel::name, [](const QString &method, const QVariant &arguments) {
        LinksChannel::dispatch(method, arguments);
        return QVariant();
    });
    // A pressed toast or toast button: its argument text (the reminder payload,
    // or the snooze form of it) goes to the reminder service's activation callback.
    hostCalls->setHandler(QString::fromLatin1(channels::reminders::name),
                          [](const QString &method, const QVariant &arguments) {
                              if (method == QLatin1String(channels::reminders::activated) && arguments.typeId() == QMetaType::QString)
                                  InProcessToastLibrary::builtIn().activate({arguments.toString(), std::nullopt});
                              return QVariant();
                          });

    // Qt finds its image formats at the first image read, scanning and loading
    // its plugins (about 4 ms); another thread does that while the splash is
    // made, so the toolbar's first artwork does not wait for it.
    QThreadPool::globalInstance()->start([] { (void)QImageReader::supportedImageFormats(); });
    const QDir assets(context->assetsPath());
    // 2. The licences of the shipped assets, read only when the licences are collected.
    app::LicenseRegistry::addShipped(assets);
    app::EditorTiming::install();
    app::PageTiming::install();

    // 3. The root view with the start-up view inside.
    app::MirvoBootstrap::Options options;
    options.platform = TargetPlatform::windows;
    options.logoPath = assets.filePath(QStringLiteral("logo.svg"));
    QWidget *view = context->view();
    ui::EngineViews::instance().add(ui::EngineViews::mainViewId, view);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bootstrap = new app::MirvoBootstrap(options);
    // The host asks what lies under a point of the view it shows.
    if (app::WindowsWindowChrome *chrome = bootstrap->windowsChrome())
        chrome->setView(view);
    layout->addWidget(new PopoverRoot(bootstrap));

    g_module = new Module{std::move(context), std::move(channels), std::move(hostCalls)};
    return 0;
}

extern "C" MIRVO_APP_EXPORT void mirvo_app_shutdown(void)
{
    if (g_module && g_module->context && g_module->context->view()) {
        // The views and their services go while the channels still stand.
        for (QWidget *child : g_module->context->view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete child;
    }
    ui::FrameScheduler::instance().setFrameSource({});
    app::HostCalls::setInstance(nullptr);
    MethodChannelClient::setInstance(nullptr);
    delete g_module;
    g_module = nullptr;
}
