/*
 * Folds Qt's application state, the top-level windows and a quitting flag into one lifecycle state
 * and tells the listeners when it changes. Application signals call reevaluate directly, while
 * window events seen by the application-wide filter post it to a later turn of the event loop. It
 * gathers the inputs, lets derive pick the state and hands that to setState, which drops repeats.
 * A simulated state blocks this path until release.
 */
#include "shared/app/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

namespace ui {

const char *appLifecycleStateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed: return "resumed";
    case AppLifecycleState::inactive: return "inactive";
    case AppLifecycleState::hidden: return "hidden";
    case AppLifecycleState::paused: return "paused";
    case AppLifecycleState::detached: return "detached";
    }
    return "detached";
}

AppLifecycle &AppLifecycle::instance()
{
    static AppLifecycle *lifecycle = new AppLifecycle; // lives until the process ends
    return *lifecycle;
}

AppLifecycle::AppLifecycle()
{
    // The application must exist before the first call of instance: the signals and the filter are
    // hooked up only here, and this constructor runs once.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        setParent(nullptr);
        connect(app, &QGuiApplication::applicationStateChanged, this, [this] { reevaluate(); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            quitting_ = true;
            reevaluate();
        });
        app->installEventFilter(this);
    }
    reevaluate();
}

AppLifecycleState AppLifecycle::derive(Qt::ApplicationState systemState, bool anyWindowExists, bool anyWindowVisible,
                                       bool quitting)
{
    // The order of the checks ranks the states: a suspended application with no visible window is
    // paused, not hidden, and quitting outranks both.
    if (quitting || !anyWindowExists)
        return AppLifecycleState::detached;
    if (systemState == Qt::ApplicationSuspended)
        return AppLifecycleState::paused;
    if (!anyWindowVisible || systemState == Qt::ApplicationHidden)
        return AppLifecycleState::hidden;
    return systemState == Qt::ApplicationActive ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

void AppLifecycle::simulate(AppLifecycleState state)
{
    // Set before the state, so that a reevaluate set off by a listener cannot overwrite the
    // simulated one.
    simulated_ = true;
    setState(state);
}

void AppLifecycle::release()
{
    simulated_ = false;
    reevaluate();
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWindowType()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::Close:
            // The window's own state settles once this event is handled.
            if (!reevaluatePosted_) {
                // Merges a burst: a Show and a WindowStateChange handled before the posted call
                // runs lead to one reevaluation. The flag is cleared before reevaluating, so
                // window events caused by listeners can post the next.
                reevaluatePosted_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        reevaluatePosted_ = false;
                        reevaluate();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default: break;
        }
    }
    return false;
}

void AppLifecycle::reevaluate()
{
    if (simulated_)
        return;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) {
        setState(AppLifecycleState::detached);
        return;
    }
    bool exists = false, visible = false;
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        // A tooltip or popup does not count as a window, so one left alone on screen still gives
        // detached.
        if (w->type() == Qt::ToolTip || w->type() == Qt::Popup)
            continue;
        exists = true;
        if (w->isVisible() && w->visibility() != QWindow::Minimized)
            visible = true;
    }
    setState(derive(QGuiApplication::applicationState(), exists, visible, quitting_));
}

void AppLifecycle::setState(AppLifecycleState state)
{
    if (state == state_)
        return;
    // Stored first, so listeners that ask for state() read the new one.
    state_ = state;
    notifyListeners();
}

} // namespace ui
