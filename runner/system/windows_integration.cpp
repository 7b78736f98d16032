#include "runner/system/windows_integration.h"

namespace runner::system {

bool ClearWindowsReminders() { return true; }

void UnregisterWindowsIntegration() {}

} // namespace runner::system
