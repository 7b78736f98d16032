#pragma once

// The per-user integration of the host with the desktop: scheduled reminder
// notifications and registrations.
namespace runner::system {

// Removes the scheduled and shown reminder notifications of the reminder group.
// True when nothing needed clearing or they were cleared; false when the toast
// activator is not registered for this executable (always so on this desktop,
// see IsActivatorRegistered), since only toasts reached through it are ours.
bool ClearWindowsReminders();
// Removes the per-user registrations of the program.
void UnregisterWindowsIntegration();

} // namespace runner::system
