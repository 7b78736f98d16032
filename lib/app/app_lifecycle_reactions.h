#pragma once

#include "shared/app/app_lifecycle.h"

#include <functional>

namespace app {

// How the application reacts to its lifecycle: the account service learns when
// it enters or leaves the foreground, and the reminder service re-plans and
// holds its presentation accordingly.
class AppLifecycleReactions {
public:
    struct Effects {
        std::function<void(bool)> setForeground;          // account service
        std::function<void(bool force)> requestRefresh;   // reminders
        std::function<void()> refreshBadge;               // failures swallowed by the callee
        std::function<void(bool)> setPresentationAllowed; // reminders
        std::function<void()> rebuild;                    // the root view
    };

    explicit AppLifecycleReactions(Effects effects) : effects_(std::move(effects)) {}

    void handle(ui::AppLifecycleState state);
    bool inForeground() const { return foreground_; }

private:
    Effects effects_;
    bool foreground_ = true;
};

} // namespace app
