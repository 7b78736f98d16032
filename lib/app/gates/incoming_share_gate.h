#pragma once

#include "app/gates/gate_view.h"
#include "app/gates/navigator_key.h"
#include "app/gates/sync_conflict_navigator_observer.h"
#include "shared/app/frame_scheduler.h"
#include "shared/services/account/calendar_share_link.h"
#include "shared/services/account/data_sync_service.h"

#include <optional>

// Opens share invitations that reach the program as links (at start and from a
// second instance) on the root navigator, one at a time and never above an
// open conflict resolver; links that arrive meanwhile collapse into the newest.
class IncomingShareGate : public GateView {
    Q_OBJECT

public:

    IncomingShareGate(NavigatorKey &navigatorKey, SyncConflictNavigatorObserver &observer, DataSyncService &service,
                      QWidget *child, QWidget *parent = nullptr);
    ~IncomingShareGate() override;

    const std::optional<CalendarShareLink> &pendingLink() const { return pending_; }
    const std::optional<QString> &openIdentity() const { return openIdentity_; }

    static QString identityOf(const CalendarShareLink &link);

private:
    Task<> takeInitial();
    void capture(const QString &text);
    void schedule();
    void showPending();
    Task<> watchScreen(ui::Navigator *navigator, ui::Route *route);

    NavigatorKey &key_;
    SyncConflictNavigatorObserver &observer_;
    DataSyncService &service_;
    Subscription observerListener_;
    ui::FrameRequest show_;
    std::optional<CalendarShareLink> pending_;
    std::optional<QString> openIdentity_;
};

// The screen of one invitation: asks a guest to sign in, and shows the sharing
// page of the link to the signed-in account.
class IncomingShareScreen : public ui::View {
    Q_OBJECT

public:
    IncomingShareScreen(DataSyncService &service, CalendarShareLink link, QWidget *parent = nullptr);

    bool isLoading() const { return loading_; }
    // The sharing page shown now, or none.
    QWidget *sharingPage() const;

protected:
    void rebuild() override;

private:
    Task<> waitForService();
    void openSignIn();

    DataSyncService &service_;
    CalendarShareLink link_;
    Subscription listener_;
    bool loading_ = true;
    QWidget *content_ = nullptr;
    QString contentKey_;
};
