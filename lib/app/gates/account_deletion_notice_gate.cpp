/*
 * Brings up the deletion notice through a single timer. Creation, a changed notice, another
 * service and the end of a dialog all go through schedule(), which does nothing while a dialog or
 * a timer is under way or no notice exists. When the timer fires, show() checks again and either
 * waits once more or presents the dialog.
 */
#include "app/gates/account_deletion_notice_gate.h"

#include "shared/presentation/settings/account_deletion_notice_dialog.h"

#include <QPointer>

AccountDeletionNoticeGate::AccountDeletionNoticeGate(NavigatorKey &navigatorKey, DataSyncService &service,
                                                     QWidget *child, QWidget *parent)
    : GateView(child, parent), key_(navigatorKey), service_(&service)
{
    listen();
    schedule();
}

AccountDeletionNoticeGate::~AccountDeletionNoticeGate()
{
    listener_.reset();
    timer_.stop();
}

void AccountDeletionNoticeGate::setService(DataSyncService &service)
{
    if (&service == service_)
        return;
    // A timer already running is kept: show() reads the service when it fires, and so finds the
    // new one.
    listener_.reset();
    service_ = &service;
    listen();
    schedule();
}

void AccountDeletionNoticeGate::listen()
{
    listener_ = service_->accountDeletionNoticeValue().listen([this] { schedule(); });
}

void AccountDeletionNoticeGate::schedule(qint64 delayMs)
{
    if (showing_ || timer_.isActive() || !service_->accountDeletionNotice())
        return;
    timer_.start(delayMs, [this] {
        if (mounted())
            runDetached(show());
    });
}

Task<> AccountDeletionNoticeGate::show()
{
    if (showing_)
        co_return;
    const std::optional<AccountDeletionNotice> notice = service_->accountDeletionNotice();
    if (!notice)
        co_return;
    if (notice->presenting) {
        schedule(presentingElsewhereDelayMs);
        co_return;
    }
    QPointer<ui::Navigator> navigator = key_.navigator();
    if (!navigator || !ui::isMounted(navigator)) {
        schedule(noNavigatorDelayMs);
        co_return;
    }
    // The gate may be destroyed while the dialog is open, so its members are touched again only
    // after the guard is checked.
    ui::ViewGuard guard(this);
    showing_ = true;
    try {
        auto shown = presentAccountDeletionNotice(navigator, *service_, *notice);
        co_await std::move(shown);
    } catch (...) {
        // A failed dialog is not retried for that failure; the notice shows
        // again below only while the service still holds it.
    }
    if (!guard)
        co_return;
    // Must come before schedule(), which returns at once while this flag is set.
    showing_ = false;
    schedule();
}
