/*
 * Publishes the app's services and settings to the widgets below a host and limits which changes
 * make them rebuild. AppScope listens to the repository, compares each notification with a
 * snapshot of what the dependents last saw, and passes the settings on to a separate scope for
 * texts. The MirvoContext accessors look services up through these scopes, and the choice of event
 * service also depends on the search scope. AccountSourcesWatch takes its account service from the
 * app scope, then listens to it and its engine directly.
 */
#include "shared/app/app_scope.h"

#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"

bool CalendarSearchNavigation::show(const SearchMonthViewRequest &request) const
{
    if (!handler)
        return false;
    handler(request);
    return true;
}

namespace {

AppSettings settingsOf(const AppServices &services)
{
    return services.repository ? services.repository->workspace().settings() : AppSettings::defaults();
}

} // namespace

// The predicate tells whether a change matters to the texts: settings that draw the same do not
// count as one.
AppStringsScope::AppStringsScope(QWidget *host, AppSettings settings)
    : Scope(host, std::move(settings), [](const AppSettings &a, const AppSettings &b) { return !a.drawsSameAs(b); })
{
}

AppScope::AppScope(QWidget *host, AppServices services)
    : Scope(host, services, [](const AppServices &, const AppServices &) { return false; }),
      strings_(new AppStringsScope(host, settingsOf(services)))
{
    followRepository();
}

void AppScope::setServices(AppServices services)
{
    // Read before setValue, which overwrites the pointer to compare with.
    const WorkspaceRepository *before = value().repository;
    const bool replaced = services.repository != before;
    setValue(services); // never notifies by itself
    if (replaced) {
        // The new subscription and snapshot are in place before any dependent rebuilds. Gaining a
        // first repository or losing the last notifies only the text views, as the dependents of
        // this scope are told only when both pointers are set.
        followRepository();
        // Another repository rebuilds the dependents.
        if (before && services.repository)
            notifyDependents();
        // The explicit notification reaches the text views even when the new repository's settings
        // draw the same as the old ones.
        strings_->setValue(settingsOf(services));
        strings_->notifyDependents();
    }
}

void AppScope::followRepository()
{
    WorkspaceRepository *repository = value().repository;
    if (!repository) {
        repositoryListener_ = Subscription();
        return;
    }
    // The archives are compared by address, not by content, so a change made in place counts only
    // if the revision moves too.
    seen_ = Seen{repository->revision(), repository->workspace().settings(),
                 repository->workspace().importedJapanArchive(), &repository->workspace().importedAndroidArchives()};
    repositoryListener_ = repository->listen([this, repository] {
        const Workspace &w = repository->workspace();
        Seen now{repository->revision(), w.settings(), w.importedJapanArchive(), &w.importedAndroidArchives()};
        // The same events, calendars and archives, and no setting a view shows: the dependents would build the same.
        const bool same = now.revision == seen_->revision && now.japanArchive == seen_->japanArchive
            && now.androidArchives == seen_->androidArchives && now.settings.drawsSameAs(seen_->settings);
        // Renewed before notifying, so a repository change made during a rebuild is compared with
        // this state and not an older one.
        seen_ = std::move(now);
        if (!same)
            notifyDependents();
        // Passed on every time, leaving the decision to that scope's predicate. If the revision
        // goes from 7 to 8 with equal settings, the dependents of this scope are notified but the
        // texts see no difference.
        strings_->setValue(w.settings());
    });
}

const AppServices &AppScope::of(QWidget *from)
{
    if (auto *scope = findNearest<AppScope>(from)) {
        scope->addDependent(from);
        return scope->value();
    }
    throw StateError(QStringLiteral("No app scope above the widget"));
}

// Registers no dependency, so the caller is not rebuilt when the services change; of is for views
// that must follow them.
const AppServices &AppScope::read(const QWidget *from)
{
    if (auto *scope = findNearest<AppScope>(from))
        return scope->value();
    throw StateError(QStringLiteral("No app scope above the widget"));
}

const AppServices *AppScope::maybeRead(const QWidget *from)
{
    auto *scope = findNearest<AppScope>(from);
    return scope ? &scope->value() : nullptr;
}

MonthCalendarDecorationStore *AppScope::decorationsOf(const QWidget *from)
{
    auto *scope = findNearest<AppScope>(from);
    return scope ? scope->value().decorations : nullptr;
}

CalendarSearchScope::CalendarSearchScope(QWidget *host, State state)
    : scope_(new StateScope(host, std::move(state), &CalendarSearchScope::updateShouldNotify))
{
}

void CalendarSearchScope::update(State state) { scope_->setValue(std::move(state)); }

bool CalendarSearchScope::updateShouldNotify(const State &oldState, const State &newState)
{
    if (newState.filters != oldState.filters)
        return true;
    // Only the owner counts here: a new run function from the same owner rebuilds nobody.
    return !(newState.clearSearch == oldState.clearSearch);
}

const CalendarSearchScope::State *CalendarSearchScope::maybeOf(QWidget *from)
{
    return StateScope::maybeOf(from);
}

std::shared_ptr<const EventSearchFilters> CalendarSearchScope::filtersOf(QWidget *from)
{
    const State *state = maybeOf(from);
    // No scope and a scope without a search both give null, and callers need not tell them apart.
    return state ? state->filters : nullptr;
}

namespace MirvoContext {

namespace {
SearchFilteredFactory &filteredFactory()
{
    static SearchFilteredFactory factory;
    return factory;
}
} // namespace

AppStrings strings(QWidget *from)
{
    // Uses read and not of: the dependency on the strings scope alone keeps event changes from
    // rebuilding a view that only shows texts.
    const AppServices &s = AppScope::read(from);
    const AppSettings &settings = AppStringsScope::of(from);
    return s.language->strings(settings.language(), PlatformLocale::fromQLocale(from->locale()));
}

WorkspaceRepository &repo(QWidget *from) { return *AppScope::of(from).repository; }

std::unique_ptr<MirvoEventService> mirvoEvents(QWidget *from)
{
    // Looked up through the search scope even when no search is active, so the view depends on it
    // and rebuilds once one starts.
    const auto filters = CalendarSearchScope::filtersOf(from);
    const AppServices &s = AppScope::of(from);
    if (filters && filteredFactory())
        return filteredFactory()(filters, *s.repository, *s.dataSync);
    return std::make_unique<MirvoEventService>(*s.repository, *s.dataSync);
}

DataSyncService &dataSync(QWidget *from) { return *AppScope::of(from).dataSync; }

NotificationService *notifications(QWidget *from) { return AppScope::of(from).notifications; }

void setSearchFilteredFactory(SearchFilteredFactory factory) { filteredFactory() = std::move(factory); }

} // namespace MirvoContext

// Does not call changed itself, only on later notifications. The account is looked up once and
// without a dependency, so watch must be called again when the scope is given another account
// service.
void AccountSourcesWatch::watch(QWidget *view, std::function<void()> changed)
{
    reset();
    auto *scope = AppScope::maybeRead(view);
    account_ = scope ? scope->dataSync : nullptr;
    changed_ = std::move(changed);
    if (account_)
        follow();
}

void AccountSourcesWatch::follow()
{
    // Each call replaces both subscriptions. When the account notifies, the engine it has by then
    // is followed before changed_ runs, so the callback already works with the new engine.
    accountListener_ = account_->listen([this] {
        // Another engine may come with the account's change.
        follow();
        if (changed_)
            changed_();
    });
    engineListener_ = account_->engine().listen([this] {
        if (changed_)
            changed_();
    });
}

void AccountSourcesWatch::reset()
{
    accountListener_.reset();
    engineListener_.reset();
    account_ = nullptr;
}
