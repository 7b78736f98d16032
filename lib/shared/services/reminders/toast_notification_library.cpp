/*
 * Keeps the process's toast library behind a replaceable pointer with a built-in fallback.
 * initialize stores the callback that activate later calls, so an activation arriving before it
 * returns false; show goes to the presenter when one is set and to the log otherwise.
 */
#include "shared/services/reminders/toast_notification_library.h"

#include <QDebug>

namespace {

ToastNotificationLibrary *current = nullptr;

} // namespace

InProcessToastLibrary &InProcessToastLibrary::builtIn()
{
    // Created on first use and kept until the process exits.
    static InProcessToastLibrary library;
    return library;
}

ToastNotificationLibrary &ToastNotificationLibrary::instance() { return current ? *current : InProcessToastLibrary::builtIn(); }

void ToastNotificationLibrary::setInstance(ToastNotificationLibrary *library) { current = library; }

Task<bool> InProcessToastLibrary::initialize(QString, QString, QString, ActivationHandler onActivation)
{
    handler_ = std::move(onActivation);
    co_return true;
}

Task<> InProcessToastLibrary::show(ReminderToast toast)
{
    if (presenter_)
        presenter_(toast);
    else
        qInfo().noquote() << "Reminder:" << toast.title << "-" << toast.body;
    co_return;
}

bool InProcessToastLibrary::activate(const Activation &activation) const
{
    if (!handler_)
        return false;
    handler_(activation);
    return true;
}
