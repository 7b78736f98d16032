/*
 * Relays lifecycle changes to a callback: resumed allows presentation, inactive, hidden and paused
 * withhold it, and detached changes nothing. Creation and each new callback also request
 * permission for a later frame, and destruction withdraws it.
 */
#include "app/gates/app_lock_gate.h"

#include "shared/app/app_lifecycle.h"

using ui::AppLifecycle;
using ui::AppLifecycleState;

AppLockGate::AppLockGate(PresentationCallback onPresentationAllowed, QWidget *child, QWidget *parent)
    : GateView(child, parent), callback_(std::move(onPresentationAllowed)), allow_([this] {
          // Reads the callback when the request runs, so one replaced in the meantime is not
          // called.
          if (mounted() && callback_)
              callback_(true);
      })
{
    lifecycle_ = AppLifecycle::instance().listen([this] {
        if (!callback_)
            return;
        switch (AppLifecycle::instance().state()) {
        case AppLifecycleState::inactive:
        case AppLifecycleState::hidden:
        case AppLifecycleState::paused: callback_(false); break;
        case AppLifecycleState::resumed: callback_(true); break;
        case AppLifecycleState::detached: break;
        }
    });
    allowAfterFrame();
}

AppLockGate::~AppLockGate()
{
    // Unsubscribed first, so that the false below is the last word.
    lifecycle_.reset();
    if (callback_)
        callback_(false);
}

void AppLockGate::setPresentationCallback(PresentationCallback onPresentationAllowed)
{
    callback_ = std::move(onPresentationAllowed);
    allowAfterFrame();
}

void AppLockGate::allowAfterFrame() { allow_.request(); }
