/*
 * Routes reminder calls from the application to the notifier and window, and carries toast
 * activations back over the same channel. Registration gives the notifier to the window, then
 * installs a handler that holds guarded pointers to both. Showing a toast is answered through a
 * callback; the other methods are answered at once.
 */
#include "runner/reminders_channel.h"

#include "runner/reminder_toast.h"
#include "runner/system/desktop_notifier.h"
#include "runner/system/toast_identity.h"

#include <QPointer>
#include <QWidget>

namespace runner {

void ActivateMainWindow(QWidget *window)
{
    if (!window)
        return;
    // Clears just the minimised bit, so the other state flags stay as they were.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    // A window not yet shown (before the first frame) has nothing to bring forward.
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

void HandleRemindersCall(QWidget *window, system::ReminderNotifier &notifier, const engine::MethodCall &call,
                         engine::MethodResult result)
{
    const std::string &m = call.method;
    if (m == channels::reminders::activateWindow) {
        ActivateMainWindow(window);
        result.success();
        return;
    }
    if (m == channels::reminders::isRegistered) {
        result.success(system::IsActivatorRegistered());
        return;
    }
    // Unknown names are sorted out before the registration check, so they answer not implemented
    // and not the registration error.
    if (m != channels::reminders::pending && m != channels::reminders::cancel && m != channels::reminders::schedule
        && m != channels::reminders::show) {
        result.notImplemented();
        return;
    }
    if (m != channels::reminders::show && !system::IsActivatorRegistered()) {
        result.error(kRemindersRegistrationRequired);
        return;
    }
    if (m == channels::reminders::show) {
        std::optional<system::ReminderToast> toast;
        // Arguments that are not a map, or a map that fails the checks, answer false and not an
        // error.
        if (call.arguments.isMap())
            toast = BuildReminderToast(call.arguments);
        if (!toast) {
            result.success(false);
            return;
        }
        // The callback holds its own copy of the result, so it can still answer after this
        // function has returned.
        notifier.show(*toast, [result](bool shown) { result.success(shown); });
        return;
    }
    // A registered activator would need a platform that keeps scheduled toasts
    // beyond this process; this desktop has none.
    result.error(kRemindersUnavailable);
}

void RegisterMirvoReminders(engine::BinaryMessenger &messenger, QWidget *window, system::ReminderNotifier *notifier)
{
    if (!notifier)
        notifier = new system::DesktopNotifier(window);
    else
        notifier->setParent(window);
    const engine::MethodChannel channel(messenger, kRemindersChannel);
    // The handler stays installed in the messenger and does not own these objects. The guarded
    // pointers turn null when the window or notifier is destroyed, and a call arriving then gets
    // an answer.
    QPointer<QWidget> target(window);
    QPointer<system::ReminderNotifier> toasts(notifier);
    channel.setMethodCallHandler([target, toasts](const engine::MethodCall &call, engine::MethodResult result) {
        if (!toasts) {
            result.notImplemented();
            return;
        }
        HandleRemindersCall(target.data(), *toasts, call, std::move(result));
    });
    engine::BinaryMessenger *bus = &messenger;
    // With the notifier as context the connection ends together with it. The messenger is held by
    // plain pointer, hence the rule that it outlives the notifier.
    QObject::connect(notifier, &system::ReminderNotifier::activated, notifier, [bus](const QString &arguments) {
        const engine::MethodChannel channel(*bus, kRemindersChannel);
        channel.invokeMethod(kReminderActivatedMethod, engine::EncodableValue(arguments.toStdString()), {});
    });
}

} // namespace runner
