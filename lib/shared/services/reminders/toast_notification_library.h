#pragma once

#include "shared/services/reminders/reminder_toast_content.h"
#include "shared/utils/async.h"

#include <QString>
#include <functional>
#include <optional>

// The local toast library of the platform: it registers the app's toast
// identity and activation callback, reports every activation of one of our
// toasts, and can show a toast itself when the host program cannot.
class ToastNotificationLibrary {
public:
    // One activation: the toast's or button's argument, and the pressed action's id.
    struct Activation {
        std::optional<QString> payload;
        std::optional<QString> actionId;
    };
    using ActivationHandler = std::function<void(const Activation &)>;

    virtual ~ToastNotificationLibrary() = default;

    // True when the library is ready and will report activations to `onActivation`.
    virtual Task<bool> initialize(QString appName, QString appUserModelId, QString activatorClassId,
                                  ActivationHandler onActivation) = 0;
    // Shows the toast now, with the view and snooze buttons.
    virtual Task<> show(ReminderToast toast) = 0;

    // The process's library, unless a test or the application installed another.
    static ToastNotificationLibrary &instance();
    // nullptr restores the built-in one. Not owned.
    static void setInstance(ToastNotificationLibrary *library);
};

// The built-in library of a process without a platform toast service: it keeps
// the activation callback for whoever receives activations (`activate`), and
// hands a toast to its presenter (the application shows it in its window),
// else writes it as a line on the log.
class InProcessToastLibrary final : public ToastNotificationLibrary {
public:
    using Presenter = std::function<void(const ReminderToast &)>;

    Task<bool> initialize(QString appName, QString appUserModelId, QString activatorClassId,
                          ActivationHandler onActivation) override;
    Task<> show(ReminderToast toast) override;
    // An empty presenter puts the log back.
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

    // The one built into the process (what instance() is unless replaced).
    static InProcessToastLibrary &builtIn();

    // Hands an activation to the registered callback; false when none is registered.
    bool activate(const Activation &activation) const;

private:
    ActivationHandler handler_;
    Presenter presenter_;
};
