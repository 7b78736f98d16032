#pragma once

#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/services/account/data_sync_service.h"

#include <QPointer>
#include <functional>

class EmailSignInNavigation;
class QLabel;
class QPushButton;

// The data-sync page: the account's sign-in state and, while conflicts wait,
// the way to the conflicts screen ("/sync-conflicts"). While it stands it can
// take sign-in requests (registered with the sign-in navigation). The ready
// callback runs once, after a sign-in made while it was open, when the page is
// current and the new account's data has synchronised.
class DataSyncSettingsScreen : public ui::View {
    Q_OBJECT

public:
    DataSyncSettingsScreen(DataSyncService &service, bool importGuestsOnLogin,
                           EmailSignInNavigation *navigation = nullptr,
                           ui::ValueNotifier<bool> *guestImportChoice = nullptr, std::function<void()> onReady = {},
                           QWidget *parent = nullptr);
    ~DataSyncSettingsScreen() override;

    bool importGuestsOnLogin() const { return importGuestsOnLogin_; }
    // Mounted, on the current route and visible.
    bool canTakeSignIn() const;

protected:
    void rebuild() override;

private:
    void checkReady();
    bool accountReady() const;

    DataSyncService &service_;
    bool importGuestsOnLogin_;
    EmailSignInNavigation *navigation_;
    QPointer<QObject> guard_;
    std::function<void()> onReady_;
    bool readyCalled_ = false;
    SessionPtr sessionAtOpen_;
    Subscription listener_;
    QLabel *title_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *conflicts_ = nullptr;
    QPushButton *resolve_ = nullptr;
};
