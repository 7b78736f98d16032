/*
 * Shows the notice that an email sign-in is required and answers the value its button pops, which
 * is true. Each navigator shows one such alert at a time: a further call while it is open answers
 * false at once, as does a call without a mounted context or a navigator.
 */
#include "shared/presentation/common/email_sign_in_alert.h"

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/app_alert_dialog.h"
#include "shared/presentation/common/common_routes.h"
#include "shared/presentation/common/view_strings.h"

#include <QPointer>
#include <QSet>

namespace {

// The navigators that show the alert now.
QSet<const ui::Navigator *> &alertNavigators()
{
    static QSet<const ui::Navigator *> set;
    return set;
}

} // namespace

Task<bool> showEmailSignInAlert(QWidget *context)
{
    if (!ui::isMounted(context))
        co_return false;
    QPointer<ui::Navigator> navigator = ui::Navigator::maybeOf(context);
    if (!navigator || alertNavigators().contains(navigator.data()))
        co_return false;
    const ui::Navigator *held = navigator.data();
    alertNavigators().insert(held);
    // Frees the navigator for the next alert however the coroutine ends, also when its frame is
    // destroyed during the wait. The plain pointer serves only as a key, and unlike the QPointer
    // it does not turn null when the navigator is gone.
    struct Release {
        const ui::Navigator *nav;
        ~Release() { alertNavigators().remove(nav); }
    } release{held};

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
    const std::optional<bool> answer = co_await std::move(answered);
    // No value means the route ended without an answer, which counts as not confirmed.
    co_return answer.value_or(false);
}
