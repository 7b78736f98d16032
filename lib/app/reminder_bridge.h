#pragma once

#include "shared/utils/async.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class DataSyncService;
class LanguageService;
class NotificationService;
class WorkspaceRepository;

namespace app {

// Reminders the desktop could not show (no notification service answers) come
// up in the window instead: the built-in toast library hands each one to the
// message bars of `host`, where it stays, with the toast's own view and snooze
// buttons, until one is pressed or it is closed. While it lives it is the
// library's presenter.
class InWindowReminders {
public:
    explicit InWindowReminders(QWidget *host);
    ~InWindowReminders();
    InWindowReminders(const InWindowReminders &) = delete;
    InWindowReminders &operator=(const InWindowReminders &) = delete;

private:
    QPointer<QWidget> host_;
};

// The calls the start-up and the root view make on the reminder service, in one
// place. By default they go to the process-wide NotificationService; tests
// install a backend of their own so no process-wide state outlives a test.
class ReminderBackend {
public:
    virtual ~ReminderBackend() = default;
    virtual NotificationService *service() = 0;
    virtual Task<> initialize() = 0;
    virtual void attach(WorkspaceRepository &repository, LanguageService &language, DataSyncService &dataSync) = 0;
    virtual void requestRefresh(bool force) = 0;
    virtual void refreshBadge(WorkspaceRepository &repository) = 0;
    virtual void setPresentationAllowed(bool allowed) = 0;
    virtual void setLastError(QString error) = 0;
};

namespace reminders {

NotificationService *service();
// Starts the service; a failure is kept as the service's last error, never raised.
Task<> initialize();
void attach(WorkspaceRepository &repository, LanguageService &language, DataSyncService &dataSync);
void requestRefresh(bool force);
// The badge for the repository's current workspace; a failure is ignored.
void refreshBadge(WorkspaceRepository &repository);
void setPresentationAllowed(bool allowed);

// nullptr restores the process-wide service. The caller keeps ownership.
void setBackend(ReminderBackend *backend);

} // namespace reminders
} // namespace app
