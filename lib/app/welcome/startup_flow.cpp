/*
 * Leads the user through the start-up pages in order: welcome, preferences, toolbar, each only if
 * still due. It is one coroutine that pushes a page, waits until it closes and checks that it may
 * go on before the next step, since the view or the navigator can disappear during a wait. The
 * flow only reads the stored version and flags; unless they are written elsewhere, the same pages
 * come up at the next run.
 */
#include "app/welcome/startup_flow.h"

#include "app/app_routes.h"
#include "app/welcome/welcome_screen.h"
#include "shared/app/app_scope.h"
#include "shared/app/view.h"
#include "shared/models/japan_preferences.h"
#include "shared/services/platform/ad_service.h"
#include "shared/services/platform/platform_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <QPointer>

namespace {

// A flag of the preferences bag counts only when it is exactly true.
bool flagSet(const JapanPreferences &bag, const QString &key)
{
    // A missing key, the text "true" and the number 1 all end up as false, because get_if matches
    // the stored type exactly.
    const PreferenceValue *value = bag.stored(key);
    const bool *flag = value ? std::get_if<bool>(value) : nullptr;
    return flag && *flag;
}

QString storedText(const JapanPreferences &bag, const QString &key)
{
    const PreferenceValue *value = bag.stored(key);
    const QString *text = value ? std::get_if<QString>(value) : nullptr;
    return text ? *text : QString();
}

} // namespace

Task<> runStartupFlow(QWidget *context, std::function<bool()> mayContinue, StartupSetupPages pages)
{
    ui::ViewGuard guard(context);
    // An empty mayContinue counts as permission; the view guard is tested first, so the callback
    // is not asked once the view is gone.
    const auto goOn = [&] { return guard && (!mayContinue || mayContinue()); };
    if (!goOn())
        co_return;
    auto versionCall = PlatformService::appVersion();
    const QString version = co_await std::move(versionCall);
    if (!goOn())
        co_return;
    // A QPointer turns null if the navigator is destroyed during a wait, which the later checks
    // rely on.
    QPointer<ui::Navigator> navigator = ui::Navigator::maybeOf(context);
    // Only from the bare home view.
    if (!navigator || navigator->canPop())
        co_return;
    // Held by reference across the waits, so the repository must outlive the flow.
    WorkspaceRepository &repository = MirvoContext::repo(context);
    // A function and not a stored copy, so each check sees what a page wrote before it closed.
    const auto bag = [&repository] { return repository.workspace().settings().japan(); };

    if (storedText(bag(), QStringLiteral("lastSeenWelcomeVersion")) != version) {
        AdService::instance().suppress();
        // The destructor pairs release with suppress on every way out of this block, including an
        // exception from the awaited page.
        struct Release {
            ~Release() { AdService::instance().release(); }
        } release;
        auto *route = ui::pageRoute(app_routes::welcome,
                                    [version](QWidget *parent) { return new WelcomeScreen(version, parent); });
        auto closed = navigator->pushAndWait(route);
        co_await std::move(closed);
    }
    if (!goOn() || !navigator)
        co_return;

    if (!flagSet(bag(), QStringLiteral("hasCompletedInitialSetup"))) {
        auto *route = ui::pageRoute(app_routes::setupMonth, pages.preferences);
        auto closed = navigator->pushAndWait(route);
        co_await std::move(closed);
        // Leaving the preferences unfinished skips the toolbar setup.
        if (!goOn() || !navigator || !flagSet(bag(), QStringLiteral("hasCompletedInitialSetup")))
            co_return;
    }
    // Also reached when the preferences were completed in an earlier run, so an unfinished toolbar
    // setup is offered again.
    if (!flagSet(bag(), QStringLiteral("hasCompletedMenuSetup"))) {
        auto *route = ui::pageRoute(app_routes::setupToolbar, pages.toolbar);
        auto closed = navigator->pushAndWait(route);
        co_await std::move(closed);
    }
}
