/*
 * Starts an application module from a shared library and takes it down again. Creation builds the
 * view, loads the library, resolves its symbols and then calls the entry point with the API of a
 * bridge that ties the module to the message hub and the view. Each failed step leaves a reason
 * that create() turns into one error line, and the destructor copes with an engine that got only
 * part of the way.
 */
#include "engine/engine.h"

#include "engine/module_abi.h"
#include "engine/module_api_bridge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>

namespace engine {

QString EngineProject::modulePath() const { return QDir(dataFolder).filePath(QStringLiteral("app.so")); }
QString EngineProject::assetsPath() const { return QDir(dataFolder).filePath(QStringLiteral("assets")); }

Engine::Engine(EngineProject project) : project_(std::move(project)), view_(new EngineView) {}

std::unique_ptr<Engine> Engine::create(EngineProject project, QString *error)
{
    std::unique_ptr<Engine> engine(new Engine(std::move(project)));
    QString reason;
    // On failure the local unique_ptr destroys the half-started engine, so the destructor must
    // handle a missing bridge or shutdown function.
    if (!engine->start(&reason)) {
        if (error)
            *error = QStringLiteral("cannot load the application module %1: %2")
                         .arg(QDir::toNativeSeparators(engine->project_.modulePath()), reason);
        return nullptr;
    }
    return engine;
}

bool Engine::start(QString *reason)
{
    const QString path = project_.modulePath();
    const QFileInfo info(path);
    if (!info.exists()) {
        *reason = QStringLiteral("the file does not exist");
        return false;
    }
    if (!info.isFile()) {
        *reason = QStringLiteral("it is not a file");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    library_ = std::make_unique<QLibrary>(info.absoluteFilePath());
    if (!library_->load()) {
        *reason = library_->errorString();
        return false;
    }
    auto entry = reinterpret_cast<MirvoAppMain>(library_->resolve(MIRVO_APP_MAIN_SYMBOL));
    if (!entry) {
        *reason = QStringLiteral("it has no entry point %1").arg(QLatin1String(MIRVO_APP_MAIN_SYMBOL));
        return false;
    }
    // The shutdown symbol is optional: a null result is not an error, and the destructor checks
    // for it.
    shutdown_ = reinterpret_cast<MirvoAppShutdown>(library_->resolve(MIRVO_APP_SHUTDOWN_SYMBOL));
    // Nanoseconds to milliseconds: 2,500,000 ns becomes 2.5.
    startTimes_.loadMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    // The bridge has to exist before the entry point runs, since the module receives its API from
    // it.
    bridge_ = std::make_unique<ModuleApiBridge>(hub_, view_.data(), QDir(project_.assetsPath()).absolutePath().toStdString(),
                                                project_.entryArguments);
    const int code = entry(bridge_->api());
    startTimes_.entryMs = double(timer.nsecsElapsed()) / 1e6;
    if (code != 0) {
        *reason = QStringLiteral("its entry point failed with code %1").arg(code);
        return false;
    }
    return true;
}

Engine::~Engine()
{
    // The module lets go of the API first; then no message reaches it any more.
    if (bridge_ && shutdown_)
        shutdown_();
    hub_.close();
    // The host may have placed the view in a window that has already destroyed it; the QPointer is
    // then null and the delete does nothing. The bridge was given this view, so it is released
    // only afterwards.
    delete view_.data();
    bridge_.reset();
    // The library stays loaded: widgets and queued Qt events may still refer to its code.
}

void Engine::requestNextFrame(std::function<void()> callback)
{
    // Once the view is gone the callback is dropped without being run.
    if (view_)
        view_->requestNextFrame(std::move(callback));
}

void Engine::forceRedraw()
{
    if (view_)
        view_->update();
}

} // namespace engine
