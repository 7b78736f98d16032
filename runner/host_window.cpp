#include "runner/host_window.h"

#include "runner/desktop_window_channel.h"
#include "runner/platform_channel.h"
#include "runner/popover_surface_channel.h"
#include "runner/reminders_channel.h"
#include "runner/taskbar_badge.h"

#include <QVBoxLayout>

namespace runner {

HostWindow::HostWindow(engine::EngineProject project, std::string shareLink, QWidget *parent)
    : QWidget(parent), project_(std::move(project)), shareLink_(std::move(shareLink))
{
}

HostWindow::~HostWindow()
{
    // The engine goes first so the module lets go of the view while it still exists.
    engine_.reset();
}

bool HostWindow::create(const QString &title, QPoint origin, QSize size, QString *error)
{
    if (engine_)
        return true;
    QString reason;
    engine_ = engine::Engine::create(project_, &reason);
    if (!engine_) {
        if (error)
            *error = reason;
        return false;
    }
    // The host's channels in their fixed order: the general ones, the window,
    // then reminders, the badge and the popover surface.
    RegisterPlatformChannels(engine_->messenger(), this);
    RegisterDesktopWindowChannel(engine_->messenger(), this);
    RegisterMirvoReminders(engine_->messenger(), this);
    RegisterTaskbarBadge(engine_->messenger(), this);
    RegisterPopoverSurfaceChannel(engine_->messenger());
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(engine_->view());
    resize(size);
    move(origin);
    return true;
}

} // namespace runner
