#pragma once

#include "shared/app/navigator.h"
#include "shared/utils/async.h"

// Resumes, on a later event-loop turn, once `route` has left `navigator`:
// popped, removed, or the navigator went away. The route must have been pushed.
// (Waits through the navigator's observers rather than the route's result.)
Task<> routeClosed(ui::Navigator *navigator, ui::Route *route);
