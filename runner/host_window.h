#pragma once

// The main window of the host program: owns the engine and shows its view.

#include "engine/engine.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

namespace runner {

inline constexpr const char *kMainWindowTitle = "Mirvo Calendar";
inline constexpr QPoint kMainWindowOrigin{10, 10};
inline constexpr QSize kMainWindowSize{1280, 720};

class HostWindow : public QWidget {
    Q_OBJECT

public:
    HostWindow(engine::EngineProject project, std::string shareLink, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Starts the engine with the application module and lays the window out.
    // False when the engine or its view could not be created; `error` then
    // holds one line saying why.
    bool create(const QString &title, QPoint origin, QSize size, QString *error = nullptr);

    engine::Engine *engine() const { return engine_.get(); }
    // The invitation link this start was given, empty when none; kept for the
    // links channel.
    const std::string &shareLink() const { return shareLink_; }

private:
    engine::EngineProject project_;
    std::string shareLink_;
    std::unique_ptr<engine::Engine> engine_;
};

} // namespace runner
