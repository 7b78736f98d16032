// Entry point of the application module: the host loads data/app.so and calls
// mirvo_app_main with the engine API.

#include "app/splash_view.h"
#include "engine/module_abi.h"
#include "engine/module_context.h"
#include "shared/app/engine_channel_client.h"
#include "shared/app/frame_scheduler.h"

#include <QDir>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

struct Module {
    std::unique_ptr<engine::ModuleContext> context;
    std::unique_ptr<EngineChannelClient> channels;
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
    // Frames of the application are the paints of the host's view.
    engine::ModuleContext *ctx = context.get();
    ui::FrameScheduler::instance().setFrameSource(
        [ctx](std::function<void()> frameDone) { ctx->requestNextFrame(std::move(frameDone)); });
    QWidget *view = context->view();
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new app::SplashView(QDir(context->assetsPath()).filePath(QStringLiteral("logo.svg"))));

    auto channels = std::make_unique<EngineChannelClient>(ctx->messenger());
    MethodChannelClient::setInstance(channels.get());
    g_module = new Module{std::move(context), std::move(channels)};
    return 0;
}

extern "C" MIRVO_APP_EXPORT void mirvo_app_shutdown(void)
{
    ui::FrameScheduler::instance().setFrameSource({});
    MethodChannelClient::setInstance(nullptr);
    delete g_module;
    g_module = nullptr;
}
