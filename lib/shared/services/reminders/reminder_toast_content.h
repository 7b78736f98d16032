#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/services/reminders/event_notification_target.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/instant.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The sound of a reminder toast. A chosen sound never loops and is never silent.
struct ReminderAudio {
    bool silent = false;
    // "ms-winsoundevent:Notification...."
    QString source;
};

// Everything one reminder toast shows, as the host and the fallback library take it.
struct ReminderToast {
    int id = 0;
    Instant when;
    QString title;
    QString body;
    QString payload;
    QString view;
    QString snooze;
    QString snoozePayload;
    // None: the system's default toast sound.
    std::optional<ReminderAudio> audio;

    // The argument of "schedule" and "show" on the reminder channel: "id" as a
    // 32-bit integer, "when" in milliseconds as a 64-bit one, "sound" false for a
    // silent toast, "soundSource" null without a chosen sound.
    QVariantMap toChannelMap() const;
};

// Texts and sound of reminder toasts.
class ReminderToastContent {
public:
    ReminderToastContent() = delete;

    static inline const QString snoozeActionPrefix = QStringLiteral("SNOOZE_ACTION:");
    static inline const QString snoozeActionId = QStringLiteral("SNOOZE_ACTION");

    // The toast of the event's reminder at `when`.
    static ReminderToast toast(const CalendarEvent &event, const EventNotificationTarget &target, Instant when,
                               const AppSettings &settings, const AppStrings &strings);

    // The body: the day and time phrase of the start seen from the reminder
    // instant, then the location on a line of its own.
    static QString notificationBody(const CalendarEvent &event, const AppSettings &settings, const AppStrings &strings,
                                    Instant reminder);

    // None means the system's default sound.
    static std::optional<ReminderAudio> audio(const AppSettings &settings);

    // Replaces "%@" and "%d" in order by the arguments; inserted text is not scanned again.
    static QString fill(const QString &text, const QStringList &args);
};
