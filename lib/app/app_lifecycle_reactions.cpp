/*
 * Turns each lifecycle state into calls on the injected effects, remembering between calls only
 * whether the application counts as foreground.
 */
#include "app/app_lifecycle_reactions.h"

namespace app {

void AppLifecycleReactions::handle(ui::AppLifecycleState state)
{
    using ui::AppLifecycleState;
    switch (state) {
    // Coming from hidden, this state already counts as foreground: hidden, inactive, resumed
    // refreshes the reminders twice but rebuilds once.
    case AppLifecycleState::inactive:
        // Still in the foreground: the app-lock gate holds presentation itself.
        if (foreground_)
            return;
        foreground_ = true;
        effects_.setForeground(true);
        effects_.requestRefresh(true);
        return;
    case AppLifecycleState::resumed:
        foreground_ = true;
        effects_.setForeground(true);
        effects_.rebuild();
        effects_.requestRefresh(true);
        effects_.refreshBadge();
        return;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
        foreground_ = false;
        effects_.setForeground(false);
        // Only withdraws permission; no state handled here gives it back.
        effects_.setPresentationAllowed(false);
        return;
    case AppLifecycleState::detached: return;
    }
}

} // namespace app
