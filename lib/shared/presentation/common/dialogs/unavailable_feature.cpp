/*
 * Puts a one-button dialog on the navigator found from the context and waits until it is closed.
 * Without a mounted context or a navigator it ends at once and shows nothing.
 */
#include "shared/presentation/common/dialogs/unavailable_feature.h"

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QPointer>

Task<> showUnavailableFeature(QWidget *context, QString title, QString message)
{
    if (!ui::isMounted(context))
        co_return;
    QPointer<ui::Navigator> navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return;
    // Read before the route is built and copied into the builder, which therefore does not need
    // the context any more.
    const AppStrings strings = viewStrings(context);
    auto *route = ui::dialogRoute(common_routes::unavailableFeature, [strings, title, message](QWidget *parent) {
        auto *dialog = new AppAlertDialog(QStringLiteral("unavailable-feature"), title, message, {}, -1, parent);
        dialog->addAction({QStringLiteral("unavailable-feature-ok"), strings.t(QStringLiteral("common.ok")),
                           [dialog] { ui::popRouteOf(dialog); }});
        return dialog;
    });
    auto closed = navigator->pushAndWait(route);
    co_await std::move(closed);
}
