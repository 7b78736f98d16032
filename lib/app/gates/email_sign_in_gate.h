#pragma once

#include "app/gates/gate_view.h"
#include "app/gates/navigator_key.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/services/account/data_sync_service.h"

#include <QPointer>

// Answers the account service's sign-in requests: all requests of one frame
// give one prompt; confirmed, the sign-in opens where the sign-in navigation
// says, or as the "/api-email-sign-in" page on the root navigator.
class EmailSignInGate : public GateView {
    Q_OBJECT

public:
    EmailSignInGate(NavigatorKey &navigatorKey, DataSyncService &service, EmailSignInNavigation &navigation,
                    QWidget *child, QWidget *parent = nullptr);

    // The parent rebuilt the gate with another account service.
    void setService(DataSyncService &service);

    bool isShowing() const { return showing_; }
    bool isRequestScheduled() const { return request_.isPending(); }

private:
    void onRequest();
    Task<> prompt();
    void listen();

    NavigatorKey &key_;
    DataSyncService *service_;
    EmailSignInNavigation &navigation_;
    Subscription listener_;
    ui::FrameRequest request_;
    bool showing_ = false;
    QPointer<ui::Route> signInRoute_;
};
