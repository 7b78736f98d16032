#pragma once

// The per-user integration of the host with the desktop: scheduled reminder
// notifications and registrations. Nothing outlives the process on this
// platform, so clearing finds nothing to clear.
namespace runner::system {

// Removes scheduled and shown reminder notifications; true when that succeeded.
bool ClearWindowsReminders();
// Removes the per-user registrations of the program.
void UnregisterWindowsIntegration();

} // namespace runner::system
