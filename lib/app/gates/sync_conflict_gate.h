#pragma once

#include "app/gates/gate_view.h"
#include "app/gates/navigator_key.h"
#include "app/gates/sync_conflict_navigator_observer.h"
#include "shared/app/frame_scheduler.h"
#include "shared/services/account/data_sync_service.h"

#include <QPointer>
#include <optional>

// Brings the user to the conflict resolver: at start-up, after a return from
// the background and after an account change it opens the data-sync page at
// once ("/sync-conflict-settings"); conflicts that appear while the user works
// show a prompt first ("/sync-conflict-prompt"). Signing out, another account
// or a refused session take the prompt and the resolver pages away.
class SyncConflictGate : public GateView {
    Q_OBJECT

public:
    SyncConflictGate(NavigatorKey &navigatorKey, SyncConflictNavigatorObserver &observer, DataSyncService &service,
                     QWidget *child, QWidget *parent = nullptr);

    // The parent rebuilt the gate; another service also opens the resolver directly next time.
    void update(SyncConflictNavigatorObserver &observer, DataSyncService &service);

    ui::Route *prompt() const { return prompt_; }
    bool opensDirectly() const { return openDirectly_; }
    bool isCheckScheduled() const { return check_.isPending(); }

private:
    void scheduleCheck();
    void check();
    void showPrompt();
    Task<> watchPrompt(ui::Navigator *navigator, ui::Route *route);
    void openSettings();
    void removePrompt();
    void removeResolutionRoutes();
    std::optional<QString> currentUser() const;
    void onLifecycle();

    NavigatorKey &key_;
    SyncConflictNavigatorObserver *observer_;
    DataSyncService *service_;
    Subscription serviceListener_;
    Subscription observerListener_;
    Subscription lifecycleListener_;
    ui::FrameRequest check_;
    bool openDirectly_ = true;
    bool foreground_ = true;
    std::optional<QString> lastUser_;
    QPointer<ui::Route> prompt_;
};
