#pragma once

// Reminder toasts on the desktop's notification service: the freedesktop
// Notifications interface on the session bus. Without a session bus, or when
// no service answers within the call timeout, `show` reports false.

#include "runner/system/reminder_notifier.h"

#include <QDBusConnection>
#include <map>

namespace runner::system {

inline constexpr const char *kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char *kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char *kNotificationsInterface = "org.freedesktop.Notifications";
// Action keys of the two buttons, and of a click on the toast itself.
inline constexpr const char *kDefaultActionKey = "default";
inline constexpr const char *kViewActionKey = "view";
inline constexpr const char *kSnoozeActionKey = "snooze";
inline constexpr int kNotificationsTimeoutMs = 3000;
inline constexpr const char *kNotificationsAppName = "Mirvo Calendar";

class DesktopNotifier : public ReminderNotifier {
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject *parent = nullptr, const QDBusConnection &bus = QDBusConnection::sessionBus(),
                             int timeoutMs = kNotificationsTimeoutMs);

    void show(const ReminderToast &toast, std::function<void(bool shown)> done) override;

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        QString tag;
        QString payload;
        QString snoozePayload;
    };

    void notify(const ReminderToast &toast, bool bodyMarkup, std::function<void(bool)> done);

    QDBusConnection bus_;
    int timeoutMs_;
    // The service's ids of the toasts this process shows, until they are closed.
    std::map<uint, Shown> shown_;
};

} // namespace runner::system
