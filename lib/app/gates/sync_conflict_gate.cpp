/*
 * Decides from the session, the engine's phase and the conflict count whether to open the
 * data-sync page, show a prompt or take such routes away. Service, observer and lifecycle events
 * lead to scheduleCheck(), which folds them into one check() on a requested frame. openDirectly_
 * chooses the page over the prompt and is used up by the first check that gets past the waiting
 * states. Pushing and removing routes notifies the observer, which asks for another check.
 */
#include "app/gates/sync_conflict_gate.h"

#include "app/app_routes.h"
#include "shared/app/app_lifecycle.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"

using ui::AppLifecycle;
using ui::AppLifecycleState;

namespace {

// The prompt: its message counts the current conflicts while it is open.
class ConflictPrompt : public AppAlertDialog {
public:
    ConflictPrompt(DataSyncService &service, AppStrings strings, std::function<void()> onResolve, QWidget *parent)
        : AppAlertDialog(QStringLiteral("sync-conflict-prompt"), strings.t(QStringLiteral("settings.data.sync.conflicts")),
                         {}, {}, -1, parent),
          service_(service), strings_(std::move(strings))
    {
        addAction({QStringLiteral("resolve-sync-conflicts"),
                   strings_.t(QStringLiteral("settings.data.sync.conflicts.alert.resolve")), std::move(onResolve),
                   Style::filled});
        listener_ = service_.listen([this] { refresh(); });
        // Fills in the message, which the base class received empty.
        refresh();
    }

private:
    void refresh()
    {
        const auto count = service_.engine().conflictCount();
        QString message = strings_.t(QStringLiteral("settings.data.sync.conflicts.alert.message"),
                                     {{QStringLiteral("count"), qint64(count)}});
        // Covers texts that use "%d" instead of the named count: with 3 conflicts "%d conflicts"
        // becomes "3 conflicts".
        message.replace(QLatin1String("%d"), QString::number(count));
        setMessage(message);
    }

    DataSyncService &service_;
    AppStrings strings_;
    Subscription listener_;
};

} // namespace

SyncConflictGate::SyncConflictGate(NavigatorKey &navigatorKey, SyncConflictNavigatorObserver &observer,
                                   DataSyncService &service, QWidget *child, QWidget *parent)
    : GateView(child, parent), key_(navigatorKey), observer_(&observer), service_(&service), check_([this] {
          // The view may have been unmounted between the request and its frame.
          if (mounted())
              check();
      })
{
    serviceListener_ = service_->listen([this] { scheduleCheck(); });
    observerListener_ = observer_->listen([this] { scheduleCheck(); });
    lifecycleListener_ = AppLifecycle::instance().listen([this] { onLifecycle(); });
    // The current state is read once here, as the listener is only called for later events.
    // Inactive counts as foreground.
    const AppLifecycleState state = AppLifecycle::instance().state();
    foreground_ = !(state == AppLifecycleState::paused || state == AppLifecycleState::hidden ||
                    state == AppLifecycleState::detached);
    scheduleCheck();
}

void SyncConflictGate::update(SyncConflictNavigatorObserver &observer, DataSyncService &service)
{
    if (&service != service_) {
        service_ = &service;
        serviceListener_ = service_->listen([this] { scheduleCheck(); });
        // Unlike a new service, a new observer leaves this flag alone, since the conflicts are
        // still the same ones.
        openDirectly_ = true;
    }
    if (&observer != observer_) {
        observer_ = &observer;
        observerListener_ = observer_->listen([this] { scheduleCheck(); });
    }
    scheduleCheck();
}

void SyncConflictGate::onLifecycle()
{
    switch (AppLifecycle::instance().state()) {
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        foreground_ = false;
        // No check is asked for here; the flag waits for the one that resuming schedules.
        openDirectly_ = true;
        break;
    case AppLifecycleState::resumed:
        foreground_ = true;
        scheduleCheck();
        break;
    case AppLifecycleState::inactive: break;
    }
}

void SyncConflictGate::scheduleCheck()
{
    // Several notifications before the next frame share one check.
    if (!mounted() || check_.isPending())
        return;
    check_.request();
}

std::optional<QString> SyncConflictGate::currentUser() const
{
    const SessionPtr session = service_->session();
    if (!session)
        return std::nullopt;
    try {
        return DataSyncSession::parseUserId(session->userId());
    } catch (const FormatError &) {
        // A session without a readable user belongs to no account.
        return std::nullopt;
    }
}

void SyncConflictGate::check()
{
    // The order of the tests matters. Removals come first and also happen in the background, while
    // openDirectly_ is used up only after the waiting states are ruled out, so an early check does
    // not waste it.
    const std::optional<QString> user = currentUser();
    // lastUser_ starts empty, so the first check with a signed-in user counts as a change too.
    if (user != lastUser_) {
        removeResolutionRoutes();
        lastUser_ = user;
        openDirectly_ = true;
    }
    if (!service_->session()) {
        removeResolutionRoutes();
        return;
    }
    const CalendarSyncEngine &engine = service_->engine();
    if (engine.phase() == QLatin1String("AUTH_REQUIRED")) {
        removeResolutionRoutes();
        return;
    }
    if (!foreground_)
        return;
    // While the engine still works for another user, its conflict count says nothing about this
    // one.
    if (engine.userId() != user)
        return;
    if (engine.phase() == QLatin1String("INITIALIZING"))
        return;
    // Used up even when there are no conflicts: a first check that counts 0 clears the flag, and 2
    // conflicts found later bring the prompt instead of the page.
    const bool direct = std::exchange(openDirectly_, false);
    if (engine.conflictCount() == 0 || observer_->resolverOpen()) {
        removePrompt();
        return;
    }
    if (direct) {
        removePrompt();
        openSettings();
    } else if (!prompt_) {
        showPrompt();
    }
}

void SyncConflictGate::showPrompt()
{
    ui::Navigator *navigator = key_.navigator();
    if (!navigator)
        return;
    DataSyncService *service = service_;
    const AppStrings strings = viewStrings(this);
    QPointer<SyncConflictGate> self(this);
    auto *route = ui::dialogRoute(
        app_routes::syncConflictPrompt,
        [service, strings, self](QWidget *parent) -> QWidget * {
            return new ConflictPrompt(*service, strings, [self] {
                if (!self)
                    return;
                // The prompt goes first, so the page does not open beneath it.
                self->removePrompt();
                // The account may have changed or the conflicts may be gone since the prompt was
                // shown, so both are tested again.
                if (self->currentUser() == self->lastUser_ && self->service_->engine().conflictCount() > 0)
                    self->openSettings();
            }, parent);
        },
        /*barrierDismissible=*/false);
    // With pops refused and the barrier inert, the prompt leaves through its action or through
    // removePrompt().
    route->setPopGuard([] { return false; });
    // Set before the push, so a check that follows finds the prompt and adds no second one.
    prompt_ = route;
    runDetached(watchPrompt(navigator, route));
}

Task<> SyncConflictGate::watchPrompt(ui::Navigator *navigator, ui::Route *route)
{
    ui::ViewGuard guard(this);
    QPointer<ui::Route> watched(route);
    auto closed = navigator->pushAndWait(route);
    co_await std::move(closed);
    // However the prompt ended, forget it and look again.
    if (!guard)
        co_return;
    // A newer prompt differs from the watched route and is kept. If the watched route has been
    // deleted, both guarded pointers to it are null.
    if (prompt_ == watched || !prompt_)
        prompt_ = nullptr;
    scheduleCheck();
}

void SyncConflictGate::openSettings()
{
    ui::Navigator *navigator = key_.navigator();
    // Tested here as well, because the prompt's action arrives without passing through check().
    if (!navigator || observer_->resolverOpen())
        return;
    DataSyncService *service = service_;
    navigator->pushRoute(ui::pageRoute(app_routes::syncConflictSettings, [service](QWidget *parent) {
        return new DataSyncSettingsScreen(*service, /*importGuestsOnLogin=*/true, nullptr, nullptr, {}, parent);
    }));
}

void SyncConflictGate::removePrompt()
{
    // Emptied before the removal, which notifies the observer and ends the wait in watchPrompt();
    // both then find no prompt.
    ui::Route *route = std::exchange(prompt_, nullptr);
    if (route && route->isActive())
        route->navigator()->removeRoute(route);
}

void SyncConflictGate::removeResolutionRoutes()
{
    removePrompt();
    const QList<ui::Route *> stack = observer_->resolutionStack();
    // Each removal tells the observer; keep guarded copies of what is left.
    QList<QPointer<ui::Route>> guarded;
    for (ui::Route *r : stack)
        guarded.append(r);
    // Goes from the newest route down and includes pages opened above the resolver. With home,
    // resolver and detail on the stack, detail goes first, then the resolver, and home stays.
    for (auto it = guarded.crbegin(); it != guarded.crend(); ++it)
        if (ui::Route *r = it->data(); r && r->isActive())
            r->navigator()->removeRoute(r);
}
