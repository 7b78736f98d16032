#pragma once

#include "shared/services/account/data_sync_service.h"
#include "shared/utils/async.h"

#include <functional>

class QWidget;

// Tells the user that the feature needs an e-mail sign-in and asks to go on.
// Opens on the navigator nearest to `context` (after the frame, when called
// while one is being made); answers true only when OK was pressed (back and
// Escape answer false). At most one such alert is open per navigator: a second
// call meanwhile answers false at once, as does a call whose context or
// navigator went away.
Task<bool> showEmailSignInAlert(QWidget *context);

// What runs once the user has signed in through `requestEmailSignIn`.
using EmailSignedIn = std::function<Task<>(SessionPtr session)>;

// Makes sure the user signs in with e-mail before a feature that needs the
// account: unless signed in already, asks with the alert and, on OK, opens the
// sign-in (the desktop shell's data-sync panel, a registered data-sync page,
// else the page "/api-email-sign-in"), waits until it is done and runs
// `onSignedIn` once with the new session. Completes when the flow is over.
// Already signed in: returns at once, without `onSignedIn` (callers go on
// themselves). A registered page that takes the request: returns at once,
// without it either.
Task<> requestEmailSignIn(QWidget *context, EmailSignedIn onSignedIn = {});
