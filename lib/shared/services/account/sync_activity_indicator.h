#pragma once

#include "shared/utils/observable.h"

// What the app's sync indicator shows.
enum class SyncActivityPhase {
    // No indicator.
    hidden,
    // A round the user waits for has lasted long enough to be shown.
    syncing,
    // A round has just finished; shown for a while before `hidden`.
    synced,
};

// The app-wide sync indicator: an observable phase whose listeners hear every
// change of it. The account service drives it from its sync rounds.
class SyncActivityIndicator : public Observable {
public:
    SyncActivityPhase value() const { return value_; }
    // Notifies when the phase changes.
    void setValue(SyncActivityPhase value)
    {
        if (value == value_)
            return;
        value_ = value;
        notifyListeners();
    }

private:
    SyncActivityPhase value_ = SyncActivityPhase::hidden;
};
