/*
 * Holds back a feature that needs an e-mail session until the user has agreed to sign in and done
 * so. requestEmailSignIn returns early if a session exists, asks through showEmailSignInAlert,
 * then offers the sign-in to the registered navigation and, if that declines, pushes a page of its
 * own. A shared Request links the callbacks given away to the coroutine that waits. A static set
 * of navigators keeps a second alert from stacking on the first. After a wait, widgets and session
 * are checked again before use, since either may have changed.
 */
#include "shared/presentation/settings/email_sign_in_alert.h"

#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/utils/completion.h"

#include <QPointer>
#include <QSet>

namespace {

// The navigators that show the alert now.
QSet<const ui::Navigator *> &alertNavigators()
{
    static QSet<const ui::Navigator *> set;
    return set;
}

DataSyncService &dataSyncOf(const QWidget *context)
{
    // The scope's service wins; without a scope, or with a scope that holds no service, the
    // process-wide instance is used.
    const AppServices *services = AppScope::maybeRead(context);
    return services && services->dataSync ? *services->dataSync : DataSyncService::instance();
}

} // namespace

Task<bool> showEmailSignInAlert(QWidget *context)
{
    if (!ui::isMounted(context))
        co_return false;
    QPointer<ui::Navigator> navigator = ui::Navigator::maybeOf(context);
    // A second call while the alert is open leaves the first one's mark alone.
    if (!navigator || alertNavigators().contains(navigator.data()))
        co_return false;
    // The plain address is the key to take the mark off again. The QPointer turns null once the
    // navigator is destroyed, so it could no longer find the entry.
    const ui::Navigator *held = navigator.data();
    alertNavigators().insert(held);
    // Removing the mark in a destructor covers each way out, early returns and exceptions
    // included. A mark left behind would make later calls on this navigator answer false at once.
    struct Release {
        const ui::Navigator *nav;
        ~Release() { alertNavigators().remove(nav); }
    } release{held};

    // Not in the middle of a frame: after it.
    if (ui::FrameScheduler::instance().isInFrame()) {
        ui::ViewGuard guard(context);
        co_await ui::FrameScheduler::instance().endOfFrame();
        if (!guard || !navigator || !ui::isMounted(navigator))
            co_return false;
    }

    const AppStrings strings = viewStrings(context);
    auto *route = ui::dialogRoute<bool>(
        common_routes::emailSignInAlert,
        [strings](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(QStringLiteral("api-email-sign-in-alert"),
                                              strings.t(QStringLiteral("settings.data.sync.sign.in.title")),
                                              strings.t(QStringLiteral("core.api.email_sign_in_required")), {}, -1,
                                              parent);
            dialog->addAction({QStringLiteral("api-email-sign-in-alert-confirm"), strings.t(QStringLiteral("common.ok")),
                               [dialog] { ui::popRouteOf(dialog, true); }});
            return dialog;
        },
        /*barrierDismissible=*/false);
    auto answered = navigator->push(route);
    // An alert closed without a result gives an empty optional, which counts as a refusal.
    const std::optional<bool> answer = co_await std::move(answered);
    co_return answer.value_or(false);
}

Task<> requestEmailSignIn(QWidget *context, EmailSignedIn onSignedIn)
{
    if (!ui::isMounted(context))
        co_return;
    DataSyncService &service = dataSyncOf(context);
    if (service.hasEmailSession())
        co_return;
    const AppServices *services = AppScope::maybeRead(context);
    EmailSignInNavigation *navigation = services ? services->signInNavigation : nullptr;

    ui::ViewGuard guard(context);
    auto alert = showEmailSignInAlert(context);
    const bool agreed = co_await std::move(alert);
    if (!agreed || !guard)
        co_return;
    // The session may have come into being while the alert was open; then no sign-in is opened and
    // onSignedIn does not run.
    if (service.hasEmailSession())
        co_return;

    // One request: it ends when the presentation closes or the account is ready.
    struct Request {
        Completion<> finished;
        bool done = false;
    };
    // Shared ownership, because the callbacks can outlive this coroutine when it does not wait for
    // them.
    auto request = std::make_shared<Request>();
    QPointer<QWidget> from(context);
    DataSyncService *sync = &service;
    auto onClosed = [request] { request->finished.complete(); };
    auto onReady = [request, from, sync, onSignedIn] {
        if (request->done || !ui::isMounted(from) || !sync->hasEmailSession()) {
            request->finished.complete();
            return;
        }
        // Set before the callback starts, so a second ready report cannot run onSignedIn again.
        request->done = true;
        if (!onSignedIn) {
            request->finished.complete();
            return;
        }
        // What the coroutine needs comes in as parameters, which are copied or moved into its
        // frame. Captures would live in the lambda object, which is gone once onReady returns
        // while the coroutine may still be suspended.
        auto continuation = [](std::shared_ptr<Request> request, EmailSignedIn onSignedIn,
                               SessionPtr session) -> Task<> {
            try {
                co_await onSignedIn(std::move(session));
            } catch (...) {
                // The wait is released before the error goes on.
                request->finished.complete();
                throw;
            }
            request->finished.complete();
        };
        runDetached(continuation(request, onSignedIn, sync->session()));
    };

    if (navigation && navigation->show(/*importGuestsOnLogin=*/true, onClosed, onReady)) {
        // The shell's presenter calls back; a registered page takes the request on its own.
        if (navigation->isInProgress())
            co_await request->finished.wait();
        co_return;
    }
    QPointer<ui::Navigator> navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return;
    auto *page = ui::pageRoute(common_routes::emailSignIn, [sync, navigation, onReady](QWidget *parent) {
        return new DataSyncSettingsScreen(*sync, /*importGuestsOnLogin=*/true, navigation, nullptr, onReady, parent);
    });
    // On this path the wait ends with the page's route, not with the request.
    co_await navigator->pushAndWait(page);
}
