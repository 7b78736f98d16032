/*
 * Sends the app's reminder calls to one replaceable backend and, separately, shows toasts inside a
 * window. Each free function looks the backend up when it is called, so a swap through setBackend
 * counts from the next call; with none set, a stateless adapter over the NotificationService
 * singleton answers. InWindowReminders stands apart from that backend and talks to the built-in
 * toast library directly.
 */
#include "app/reminder_bridge.h"

#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/reminders/toast_notification_library.h"
#include "shared/services/storage/workspace_repository.h"

namespace app::reminders {

namespace {

class ProcessReminders final : public ReminderBackend {
public:
    NotificationService *service() override { return &NotificationService::instance(); }
    Task<> initialize() override { return NotificationService::instance().initialize(); }
    void attach(WorkspaceRepository &repository, LanguageService &language, DataSyncService &dataSync) override
    {
        NotificationService::instance().attach(repository, language, dataSync);
    }
    void requestRefresh(bool force) override { NotificationService::instance().requestRefresh(force); }
    void refreshBadge(WorkspaceRepository &repository) override
    {
        // Detached, so the caller returns without waiting for the badge; the empty handler drops
        // the failure text.
        runDetached(NotificationService::instance().refreshBadge(repository.workspace()), [](const QString &) {});
    }
    void setPresentationAllowed(bool allowed) override { NotificationService::instance().setPresentationAllowed(allowed); }
    void setLastError(QString error) override { NotificationService::instance().lastError = std::move(error); }
};

ReminderBackend *g_backend = nullptr;

ReminderBackend &backend()
{
    static ProcessReminders process;
    return g_backend ? *g_backend : process;
}

} // namespace

// Only the pointer is kept, so pass nullptr before the backend is destroyed, or the next call
// reaches a dead object.
void setBackend(ReminderBackend *b) { g_backend = b; }

NotificationService *service() { return backend().service(); }

Task<> initialize()
{
    // Looked up once, before the suspension, so a failure is recorded on the backend that was
    // started even if another is installed meanwhile. That backend must outlive the await.
    ReminderBackend &b = backend();
    try {
        auto starting = b.initialize();
        co_await std::move(starting);
    } catch (const std::exception &e) {
        b.setLastError(QString::fromUtf8(e.what()));
    }
}

void attach(WorkspaceRepository &repository, LanguageService &language, DataSyncService &dataSync)
{
    backend().attach(repository, language, dataSync);
}

void requestRefresh(bool force) { backend().requestRefresh(force); }
void refreshBadge(WorkspaceRepository &repository) { backend().refreshBadge(repository); }
void setPresentationAllowed(bool allowed) { backend().setPresentationAllowed(allowed); }

} // namespace app::reminders

namespace app {

InWindowReminders::InWindowReminders(QWidget *host) : host_(host)
{
    // The presenter holds a QPointer instead of the raw host, so a toast that arrives after the
    // widget is gone is dropped.
    QPointer<QWidget> guard = host;
    InProcessToastLibrary::builtIn().setPresenter([guard](const ReminderToast &toast) {
        if (!guard)
            return;
        // Pressing a button is the toast's own activation.
        const auto activation = [](QString argument) {
            // The argument is copied into the closure because the press comes after this presenter
            // call, when `toast` may no longer exist.
            return [argument] { InProcessToastLibrary::builtIn().activate({argument, std::nullopt}); };
        };
        showLastingAppMessage(guard, toast.title, toast.body,
                              {{toast.view, activation(toast.payload)}, {toast.snooze, activation(toast.snoozePayload)}});
    });
}

// Clears the presenter without checking whose it is, so the lifetimes of two instances must not
// overlap.
InWindowReminders::~InWindowReminders() { InProcessToastLibrary::builtIn().setPresenter({}); }

} // namespace app
