#pragma once

#include "shared/models/target_platform.h"
#include "shared/utils/async.h"

namespace app {

// The window requests of the desktop-window channel that widen and narrow the
// window for the panes. Values always travel as doubles: the host refuses
// integers. A refusal, an empty reply, an error or no host is false.
Task<bool> resizeWindowsToolWindow(double contentWidth, double toolPanelExpansion);
Task<bool> resizeWindowsInspectorWindow(double contentWidth);
// The tool expansion the host kept with its saved window size: 320 when it
// answers 320 (also as 320.0), 0 for anything else, an error or no host.
Task<double> restoreToolWindowExpansion(TargetPlatform platform);

} // namespace app
