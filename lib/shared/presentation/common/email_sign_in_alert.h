#pragma once

#include "shared/utils/async.h"

class QWidget;

// Tells the user that the feature needs an e-mail sign-in and asks to go on.
// Opens on the navigator nearest to `context`; answers true only when OK was
// pressed (back and Escape answer false). At most one such alert is open per
// navigator: a second call meanwhile answers false at once, as does a call
// whose context or navigator went away.
Task<bool> showEmailSignInAlert(QWidget *context);
