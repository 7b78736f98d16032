#pragma once

// The host side of com.mirvo.calendar/windows_reminders: reminder toasts shown
// by the desktop's notifier, and the main window brought forward after the
// user activated one.
//
// Methods: `isRegistered`, `show` (request map, bool), `schedule` (request
// map, bool), `pending` (list of {id, payload}), `cancel` (int32 id, null) and
// `activateWindow` (null). Without a registered activator `schedule`,
// `pending` and `cancel` answer the error "reminders_registration_required".
//
// The other way, when the user activates a toast the host calls the method
// `activated` on the same channel with the activation argument as a string:
// the payload for the toast or its view button, the snooze payload for the
// snooze button. Its answer is not used.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

class QWidget;

namespace runner {

namespace system {
class ReminderNotifier;
}

inline constexpr const char *kRemindersChannel = channels::reminders::name;
inline constexpr const char *kReminderActivatedMethod = channels::reminders::activated;
inline constexpr const char *kRemindersRegistrationRequired = "reminders_registration_required";
inline constexpr const char *kRemindersUnavailable = "reminders_unavailable";

// Restores a minimised window (keeping it maximised when it was) and brings it
// to the front.
void ActivateMainWindow(QWidget *window);

void HandleRemindersCall(QWidget *window, system::ReminderNotifier &notifier, const engine::MethodCall &call,
                         engine::MethodResult result);

// Installs the channel's handler and forwards activations to the application.
// `notifier` (default: the desktop's notification service) becomes a child of
// `window` and lives as long as it; the messenger must outlive the window's
// children.
void RegisterMirvoReminders(engine::BinaryMessenger &messenger, QWidget *window,
                            system::ReminderNotifier *notifier = nullptr);

} // namespace runner
