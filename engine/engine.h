#pragma once

// Host side of the engine: loads the application module from the data folder,
// gives it the messenger, the view, the entry-point arguments and the assets
// folder, and tears it all down again.

#include "engine/binary_messenger.h"
#include "engine/engine_view.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLibrary;

namespace engine {

class ModuleApiBridge;

struct EngineProject {
    QString dataFolder;
    std::vector<std::string> entryArguments;

    QString modulePath() const;  // <data>/app.so
    QString assetsPath() const;  // <data>/assets
};

class Engine {
public:
    // How long starting took: loading the module and resolving its entry
    // point, then the entry point itself.
    struct StartTimes {
        double loadMs = 0;
        double entryMs = 0;
    };

    // The started engine, or nothing with `error` set to one line:
    // "cannot load the application module <path>: <reason>".
    static std::unique_ptr<Engine> create(EngineProject project, QString *error = nullptr);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    const EngineProject &project() const { return project_; }
    // The host's end of the channels.
    BinaryMessenger &messenger() { return hub_.host(); }
    // The view; the host places it in its window (reparenting is fine). Deleted with the engine.
    EngineView *view() const { return view_; }
    void requestNextFrame(std::function<void()> callback);
    void forceRedraw();
    const StartTimes &startTimes() const { return startTimes_; }

private:
    explicit Engine(EngineProject project);
    bool start(QString *reason);

    EngineProject project_;
    MessageHub hub_;
    QPointer<EngineView> view_;
    std::unique_ptr<ModuleApiBridge> bridge_;
    std::unique_ptr<QLibrary> library_;
    void (*shutdown_)() = nullptr;
    StartTimes startTimes_;
};

} // namespace engine
