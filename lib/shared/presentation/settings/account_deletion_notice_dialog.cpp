#include "shared/presentation/settings/account_deletion_notice_dialog.h"

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/utils/icu_date_format.h"

#include <QDateTime>
#include <QPointer>

namespace {

QString titleKey(AccountDeletionNotice::Kind kind)
{
    switch (kind) {
    case AccountDeletionNotice::Kind::requested: return stringKey("account.deletion.notice.requested.title");
    case AccountDeletionNotice::Kind::pending: return stringKey("account.deletion.notice.pending.title");
    case AccountDeletionNotice::Kind::deleted: return stringKey("account.deletion.notice.deleted.title");
    }
    return {};
}

QString messageKey(AccountDeletionNotice::Kind kind)
{
    switch (kind) {
    case AccountDeletionNotice::Kind::requested: return stringKey("account.deletion.notice.requested.message");
    case AccountDeletionNotice::Kind::pending: return stringKey("account.deletion.notice.pending.message");
    case AccountDeletionNotice::Kind::deleted: return stringKey("account.deletion.notice.deleted.message");
    }
    return {};
}

} // namespace

QString accountDeletionDateText(const std::optional<Instant> &at, const QString &intlLocale)
{
    if (!at)
        return QStringLiteral("—");
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at->millis()).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    LocalDateTime wall{CivilDate{d.year(), d.month(), d.day()}, t.hour(), t.minute(), t.second()};
    return IcuDateFormat::formatSkeleton(wall, intlLocale, QStringLiteral("yMMMd")) + QLatin1Char(' ') +
           IcuDateFormat::formatSkeleton(wall, intlLocale, QStringLiteral("jm"));
}

Task<> presentAccountDeletionNotice(QWidget *context, DataSyncService &service, AccountDeletionNotice notice)
{
    if (notice.presenting || !ui::isMounted(context))
        co_return;
    if (const auto &held = service.accountDeletionNotice(); held && held->isSameAs(notice) && held->presenting)
        co_return;
    notice.presenting = true;
    service.setAccountDeletionNoticePresenting(notice, true);
    QPointer<ui::Navigator> navigator = ui::Navigator::rootOf(context);
    if (!navigator) {
        service.setAccountDeletionNoticePresenting(notice, false);
        throw StateError(QStringLiteral("No navigator above the widget"));
    }
    const AppStrings strings = viewStrings(context);
    const QString date = accountDeletionDateText(notice.scheduledAt, strings.intlLocale());
    const bool canRevoke = notice.canRevoke();
    auto *route = ui::dialogRoute<bool>(
        settings_routes::accountDeletionNotice,
        [strings, notice, date, canRevoke](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(
                QStringLiteral("account-deletion-notice"), strings.t(titleKey(notice.kind)),
                strings.t(messageKey(notice.kind), {{QStringLiteral("email"), notice.email}, {QStringLiteral("date"), date}}),
                {}, 0, parent);
            dialog->addAction({QStringLiteral("account-deletion-ok"), strings.t(QStringLiteral("common.ok")),
                               [dialog] { ui::popRouteOf(dialog, false); }});
            if (canRevoke)
                dialog->addAction({QStringLiteral("account-deletion-revoke"),
                                   strings.t(QStringLiteral("account.deletion.revoke.action")),
                                   [dialog] { ui::popRouteOf(dialog, true); }});
            return dialog;
        },
        /*barrierDismissible=*/false);
    // The route answers whether to revoke; acting on it needs the account service's
    // code sign-in, so for now every answer only dismisses the notice.
    try {
        auto closed = navigator->pushAndWait(route);
        co_await std::move(closed);
    } catch (...) {
        service.setAccountDeletionNoticePresenting(notice, false);
        throw;
    }
    service.setAccountDeletionNoticePresenting(notice, false);
    service.dismissAccountDeletionNotice(notice);
}
