#pragma once

#include "shared/services/account/data_sync_service.h"
#include "shared/utils/async.h"

#include <QPointer>
#include <QWidget>

class AccountDataSyncService;
class LinearBusyIndicator;
class PlainLabel;
class SyncActionRow;
class TextButton;
class TextField;

namespace ui {
class Route;
}

// Shows a deletion notice in a dialog the barrier does not close
// ("account-deletion-notice"), then dismisses it in the account service. Its
// revoke action, offered while the deletion can still be cancelled, opens the
// revoke dialog (a code sign-in that cancels the deletion) when no e-mail
// session is there. Does nothing while the notice is already shown or the
// context went away. A dialog that fails to open clears the shown flag and
// passes the error on.
Task<> presentAccountDeletionNotice(QWidget *context, DataSyncService &service, AccountDeletionNotice notice);

// "—" without a time; else the medium date and the hour and minute in the
// date-formatting locale.
QString accountDeletionDateText(const std::optional<Instant> &at, const QString &intlLocale);

// The code sign-in that cancels a pending deletion of the account `email`; it
// sends a code by itself after its first frame. Closes with true when the
// deletion was cancelled.
class RevokeDeletionDialog : public QWidget {
    Q_OBJECT

public:
    RevokeDeletionDialog(AccountDataSyncService &service, QString email, QWidget *parent = nullptr);
    ~RevokeDeletionDialog() override;

    void send();
    void submit();
    bool sending() const { return sending_; }
    bool submitting() const { return submitting_; }
    bool blocked() const { return blocked_; }
    bool codeSent() const { return codeSent_; }
    int countdown() const { return countdown_; }
    TextField *codeField() const { return code_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State;
    Task<> sendTask();
    Task<> submitTask();
    void update_();
    void fitActions_();

    AccountDataSyncService &service_;
    QString email_;
    std::unique_ptr<State> state_;
    TextField *code_ = nullptr;
    bool sending_ = false, codeSent_ = false, submitting_ = false, blocked_ = false;
    int countdown_ = 0;
    std::optional<QString> error_;
};

// The page that asks the server to delete the account of `session`: the
// warning, the code sent by e-mail and the delete row. It closes itself once
// the service's session is no longer the one it was opened for.
class AccountDeletionScreen : public QWidget {
    Q_OBJECT

public:
    AccountDeletionScreen(AccountDataSyncService &service, SessionPtr session, QWidget *parent = nullptr);
    ~AccountDeletionScreen() override;

    void send();
    void requestDeletion();
    bool deleting() const { return deleting_; }
    bool sending() const { return sending_; }
    bool codeSent() const { return codeSent_; }
    int countdown() const { return countdown_; }
    bool deleteEnabled() const;
    TextField *codeField() const { return code_; }

private:
    struct State;
    Task<> sendTask();
    Task<> deleteTask();
    void checkSession();
    void update_();

    AccountDataSyncService &service_;
    SessionPtr session_;
    std::unique_ptr<State> state_;
    TextField *code_ = nullptr;
    bool sending_ = false, codeSent_ = false, deleting_ = false, closing_ = false;
    int countdown_ = 0;
    std::optional<QString> error_;
};

// The deletion page as a page route; back is refused while it deletes.
ui::Route *accountDeletionRoute(AccountDataSyncService &service, SessionPtr session);
