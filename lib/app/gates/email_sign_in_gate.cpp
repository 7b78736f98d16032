/*
 * Turns the account service's sign-in requests into one prompt at a time. A request is put off
 * through the frame request, then prompt() shows the alert and, once confirmed, offers the sign-in
 * to the navigation before it pushes a page of its own.
 */
#include "app/gates/email_sign_in_gate.h"

#include "app/app_routes.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/presentation/settings/email_sign_in_alert.h"

EmailSignInGate::EmailSignInGate(NavigatorKey &navigatorKey, DataSyncService &service,
                                 EmailSignInNavigation &navigation, QWidget *child, QWidget *parent)
    : GateView(child, parent), key_(navigatorKey), service_(&service), navigation_(navigation),
      request_([this] {
          if (mounted())
              runDetached(prompt());
      })
{
    listen();
}


void EmailSignInGate::setService(DataSyncService &service)
{
    if (&service == service_)
        return;
    listener_.reset();
    service_ = &service;
    listen();
}

void EmailSignInGate::listen()
{
    listener_ = service_->signInRequestCounter().listen([this] { onRequest(); });
}

void EmailSignInGate::onRequest()
{
    if (request_.isPending() || !mounted())
        return;
    request_.request();
}

Task<> EmailSignInGate::prompt()
{
    // A request that arrives while the alert is open is dropped, not queued.
    if (showing_ || service_->hasEmailSession())
        co_return;
    QPointer<ui::Navigator> navigator = key_.navigator();
    if (!navigator || !ui::isMounted(navigator))
        co_return;
    ui::ViewGuard guard(this);
    showing_ = true;
    // Resets the flag on every way out, exceptions included. It goes through the guard because the
    // gate may be gone by then, and is declared after it so that the guard still exists.
    struct ClearShowing {
        const ui::ViewGuard &guard;
        ~ClearShowing()
        {
            if (auto *gate = static_cast<EmailSignInGate *>(guard.view()))
                gate->showing_ = false;
        }
    } clear{guard};

    auto alert = showEmailSignInAlert(navigator);
    const bool confirmed = co_await std::move(alert);
    // Everything may have changed while the alert was open. The guard is tested before the
    // service, since reading a member of a destroyed gate would be invalid.
    if (!confirmed || !guard || service_->hasEmailSession() || !navigator ||
        !ui::isMounted(navigator))
        co_return;
    if (navigation_.show())
        co_return;
    if (signInRoute_ && signInRoute_->isActive())
        co_return;
    // The page builder captures the service and the navigation, not the gate, so it does not
    // depend on the gate's lifetime.
    DataSyncService *service = service_;
    EmailSignInNavigation *navigation = &navigation_;
    auto *route = ui::pageRoute(app_routes::emailSignIn, [service, navigation](QWidget *parent) {
        return new DataSyncSettingsScreen(*service, /*importGuestsOnLogin=*/true, navigation, nullptr, {}, parent);
    });
    // The route deletes itself once it leaves the stack, which forgets it here.
    signInRoute_ = route;
    navigator->pushRoute(route);
}
