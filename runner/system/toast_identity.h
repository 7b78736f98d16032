#pragma once

// The identity under which reminder toasts are shown, and whether the toast
// activator can start this executable.

namespace runner::system {

inline constexpr const char *kAppUserModelId = "MirvoCalendar.Calendar";
inline constexpr const char *kToastActivatorClassId = "{2627883d-3f27-4cd8-a170-b9713740a6d8}";
// Every reminder toast carries this group; toasts of other groups are never touched.
inline constexpr const char *kReminderGroup = "mirvo-reminders";

// True when a scheduled toast could start this executable through the activator.
// This desktop has no such activator (nothing outlives the process), so it is
// always false and the application keeps its reminders in process.
bool IsActivatorRegistered();

} // namespace runner::system
