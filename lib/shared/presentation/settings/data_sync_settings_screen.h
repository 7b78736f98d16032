#pragma once

#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/services/account/data_sync_service.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class EmailSignInNavigation;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SyncActionRow;
class SyncGroup;
class TextField;

// The page of the e-mail account. Signed out it signs in with a six-digit code
// sent by e-mail; signed in it shows the account, the calendar and personal-data
// sync state, and leads to every account action (sync now, the guest import,
// the conflicts "/sync-conflicts", sharing, sign-out, deletion). While it stands
// on top it can take sign-in requests (registered with the sign-in navigation).
// The ready callback runs once, at a frame's end, after a sign-in made on this
// page has finished its first complete synchronisation while the page is on
// top with its tickers on.
class DataSyncSettingsScreen : public ui::View {
    Q_OBJECT

public:
    // The opener's choice whether a sign-in takes the guest calendars along; it may hold no value yet.
    using GuestImportChoice = ui::ValueNotifier<std::optional<bool>>;

    DataSyncSettingsScreen(DataSyncService &service, bool importGuestsOnLogin,
                           EmailSignInNavigation *navigation = nullptr, GuestImportChoice *guestImportChoice = nullptr,
                           std::function<void()> onReady = {}, QWidget *parent = nullptr);
    ~DataSyncSettingsScreen() override;

    bool importGuestsOnLogin() const { return importGuestsOnLogin_; }
    // The flag a sign-in here passes: the opener's choice when it allows an import,
    // true without a choice or while it holds no value.
    bool importGuestsNow() const;
    // The opener hands over another choice: the page follows that one from now on.
    void setGuestImportChoice(GuestImportChoice *choice);
    // None: compact exactly when a ready callback is given.
    void setCompact(std::optional<bool> compact);
    bool compact() const;
    // Mounted, on the current route and its tickers on.
    bool canTakeSignIn() const;

    // The parts a test drives.
    bool busy() const { return busy_; }
    bool codeSent() const { return codeSent_; }
    int countdown() const { return countdown_; }
    bool readyReportScheduled() const { return readyScheduled_; }
    // The shown error: the page's own, else the service's last one.
    std::optional<QString> shownError() const;
    // Back gesture: refused while conflicts wait (with a message) or while busy.
    bool allowsBack();
    QColor statusColor() const;
    QString statusText() const;

    // Sends a code / signs in, as the keyboard and the rows do.
    void send();
    void login(bool cancelAccountDeletion = false);

protected:
    void rebuild() override;
    void showEvent(QShowEvent *event) override;

private:
    struct Parts;
    Task<> runAction(std::function<Task<>()> operation);
    Task<> sendTask();
    Task<> loginTask(bool cancelAccountDeletion);
    Task<> logoutTask();
    Task<> importTask();
    void refresh();
    void scheduleReady();
    bool canReportReady() const;
    bool emailSyncReady() const;
    bool sendEnabled() const;
    bool loginEnabled() const;
    void buildSignedOut();
    void buildSignedIn();
    void buildAccountGroup(QVBoxLayout *column);
    void buildImportGroup(QVBoxLayout *column);
    void updateSignedOut();
    void updateSignedIn(const SessionPtr &session);
    void attachRoute();

    DataSyncService &service_;
    bool importGuestsOnLogin_;
    EmailSignInNavigation *navigation_;
    GuestImportChoice *guestImportChoice_;
    std::function<void()> onReady_;
    std::optional<bool> compact_;
    std::unique_ptr<Parts> parts_;
    Subscription listener_;
    Subscription choiceListener_;
    bool busy_ = false;
    bool codeSent_ = false;
    int countdown_ = 0;
    std::optional<QString> error_;
    SessionPtr readySession_;
    bool readyScheduled_ = false;
    bool sendWasEnabled_ = false;
    bool routeAttached_ = false;
};
