#pragma once

#include "shared/app/navigator.h"
#include "shared/utils/async.h"

#include <functional>

// The first-run setup pages the flow leads through (their first-run forms).
struct StartupSetupPages {
    // The calendar preferences page, "/setup/month".
    ui::Route::Builder preferences;
    // The toolbar page, "/setup/toolbar".
    ui::Route::Builder toolbar;
};

// The touch shell's first-run sequence, from the bare home view: the welcome
// page after an update, then the two setup pages until their flags are set.
// Stops silently once `context` is gone or `mayContinue` answers false; a
// failed push of the welcome page ends it with that error.
Task<> runStartupFlow(QWidget *context, std::function<bool()> mayContinue, StartupSetupPages pages);
