#pragma once

#include "app/gates/gate_view.h"
#include "app/gates/navigator_key.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/utils/clock.h"

// Shows the account service's deletion notice once, above every route, as soon
// as the root navigator is ready: 700 ms after it appears, then every 500 ms
// until there is a navigator; every 2 s while its dialog is open elsewhere.
class AccountDeletionNoticeGate : public GateView {
    Q_OBJECT

public:
    static constexpr qint64 defaultDelayMs = 700;
    static constexpr qint64 noNavigatorDelayMs = 500;
    static constexpr qint64 presentingElsewhereDelayMs = 2000;

    AccountDeletionNoticeGate(NavigatorKey &navigatorKey, DataSyncService &service, QWidget *child,
                              QWidget *parent = nullptr);
    ~AccountDeletionNoticeGate() override;

    void setService(DataSyncService &service);

    bool isShowing() const { return showing_; }
    bool hasPendingTimer() const { return timer_.isActive(); }

private:
    void schedule(qint64 delayMs = defaultDelayMs);
    Task<> show();
    void listen();

    NavigatorKey &key_;
    DataSyncService *service_;
    Subscription listener_;
    ClockTimer timer_;
    bool showing_ = false;
};
