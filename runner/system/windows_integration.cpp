#include "runner/system/windows_integration.h"

#include "runner/system/toast_identity.h"

namespace runner::system {

bool ClearWindowsReminders()
{
    // Without the activator the toasts under the identity are not this
    // executable's to clear: the maintenance switch must not report success.
    if (!IsActivatorRegistered())
        return false;
    // The host never writes the identity's activator value, so no reminder was
    // shown or scheduled under it: nothing needs clearing.
    return true;
}

void UnregisterWindowsIntegration() {}

} // namespace runner::system
