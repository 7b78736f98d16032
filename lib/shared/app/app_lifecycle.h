#pragma once

#include "shared/utils/observable.h"

#include <QObject>
#include <Qt>

namespace ui {

// The application's lifecycle as the views see it:
// - resumed: a window is visible and has the input focus;
// - inactive: a window is visible, but the application does not have the focus;
// - hidden: no window is visible (all hidden or minimised);
// - paused: the system suspended the application;
// - detached: no window exists yet, or the application is quitting.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

const char *appLifecycleStateName(AppLifecycleState state);

// The current state, derived from QGuiApplication::applicationState and the
// visibility of the top-level windows, re-derived whenever either changes.
// Listeners run on every change of the state.
class AppLifecycle : public QObject, public Observable {
    Q_OBJECT

public:
    static AppLifecycle &instance();

    AppLifecycleState state() const { return state_; }

    // The rule itself: what a system state and the windows give.
    static AppLifecycleState derive(Qt::ApplicationState systemState, bool anyWindowExists, bool anyWindowVisible,
                                    bool quitting = false);

    // Tests: fixes the state (and notifies on a change) until `release`.
    void simulate(AppLifecycleState state);
    void release();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppLifecycle();
    void reevaluate();
    void setState(AppLifecycleState state);

    AppLifecycleState state_ = AppLifecycleState::detached;
    bool simulated_ = false;
    bool quitting_ = false;
    bool reevaluatePosted_ = false;
};

} // namespace ui
