#pragma once

#include "shared/app/scope.h"
#include "shared/models/app_settings.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DataSyncService;
class EmailSignInNavigation;
class EventSearchFilters;
class ImportedArchiveHandOver;
class LanguageService;
class MirvoEventService;
class MonthCalendarDecorationStore;
class NotificationService;
class WorkspaceRepository;

// A request of the search screen to show its results as a month view.
struct SearchMonthViewRequest {
    std::shared_ptr<const EventSearchFilters> filters;
    CivilDate date;   // the first result's day; its month is opened
    QString identity; // the event source the search ran on
};

// Lets the search screen ask the desktop shell to open a month view of its results.
class CalendarSearchNavigation {
public:
    // Bound by the desktop workspace while it lives; none otherwise.
    std::function<void(const SearchMonthViewRequest &)> handler;

    // Hands the request to the bound handler; false (and nothing done) without one.
    bool show(const SearchMonthViewRequest &request) const;
};

// The app-wide services, published once above every route.
struct AppServices {
    WorkspaceRepository *repository = nullptr;
    LanguageService *language = nullptr;
    DataSyncService *dataSync = nullptr;
    CalendarSearchNavigation *searchNavigation = nullptr;
    NotificationService *notifications = nullptr;
    MonthCalendarDecorationStore *decorations = nullptr;
    EmailSignInNavigation *signInNavigation = nullptr;
    // What became of the imported archive's day colours (none in tests).
    ImportedArchiveHandOver *archive = nullptr;
};

// The settings the texts follow, published beside the app scope: it notifies
// only when the settings change (or another repository takes over), so a view
// that only shows texts does not rebuild on every change of events.
class AppStringsScope : public ui::Scope<AppStringsScope, AppSettings> {
public:
    AppStringsScope(QWidget *host, AppSettings settings);
};

// The scope of the app-wide services. It follows the repository: a view that
// looked it up with `of` rebuilds whenever the repository's events, calendars,
// archives or shown settings change, and when the scope is given another
// repository. It brings its AppStringsScope.
class AppScope : public ui::Scope<AppScope, AppServices> {
public:
    AppScope(QWidget *host, AppServices services);

    // Replaces the services; the dependents rebuild only when the repository changed.
    void setServices(AppServices services);

    // StateError when no scope is above.
    static const AppServices &of(QWidget *from);
    static const AppServices &read(const QWidget *from);
    // None without a scope.
    static const AppServices *maybeRead(const QWidget *from);
    // The decoration store without a dependency; none without a scope.
    static MonthCalendarDecorationStore *decorationsOf(const QWidget *from);

private:
    void followRepository();

    // What the dependents were last built on.
    struct Seen {
        qint64 revision = 0;
        AppSettings settings;
        const Json *japanArchive = nullptr;
        const Json *androidArchives = nullptr;
    };

    AppStringsScope *strings_;
    Subscription repositoryListener_;
    std::optional<Seen> seen_;
};

// The active event search for the calendar views below it.
class CalendarSearchScope {
public:
    // The shell's action that ends the search. Two actions are the same when
    // they name the same owner.
    struct ClearSearch {
        const void *owner = nullptr;
        std::function<void()> run;
        bool operator==(const ClearSearch &o) const { return owner == o.owner; }
    };
    struct State {
        std::shared_ptr<const EventSearchFilters> filters; // none: no search
        ClearSearch clearSearch;
    };

    CalendarSearchScope(QWidget *host, State state);

    // Dependents rebuild when the filters are another object (even an equal
    // one), or else when the clear-search action differs.
    void update(State state);
    static bool updateShouldNotify(const State &oldState, const State &newState);

    // The nearest scope's state, registering a dependency; none without one.
    static const State *maybeOf(QWidget *from);
    static std::shared_ptr<const EventSearchFilters> filtersOf(QWidget *from);

private:
    using StateScope = ui::Scope<CalendarSearchScope, State>;
    StateScope *scope_;
};

// The account service of the app scope above a view and its calendar
// engine: `changed` runs whenever either notifies, and another engine that
// comes with a change of the account is followed from then on. Nothing
// without an app scope or an account service.
class AccountSourcesWatch {
public:
    void watch(QWidget *view, std::function<void()> changed);
    void reset();

private:
    void follow();

    DataSyncService *account_ = nullptr;
    std::function<void()> changed_;
    Subscription accountListener_;
    Subscription engineListener_;
};

// Accessors of the app scope from any view below it; each registers the
// nearest view as a dependent of the scope.
namespace MirvoContext {

// The texts of the stored language setting and the view's locale. Depends on
// the settings only, not on every change of the repository.
AppStrings strings(QWidget *from);
WorkspaceRepository &repo(QWidget *from);
// A new event service on every call; under an active search, the one that
// keeps only matching events (see setSearchFilteredFactory).
std::unique_ptr<MirvoEventService> mirvoEvents(QWidget *from);
DataSyncService &dataSync(QWidget *from);
// The reminder service; none when the start-up ran without the process-wide one (tests).
NotificationService *notifications(QWidget *from);

// Makes the search-filtered event service; until one is set, an active search
// hands out the plain service.
using SearchFilteredFactory = std::function<std::unique_ptr<MirvoEventService>(
    std::shared_ptr<const EventSearchFilters>, WorkspaceRepository &, DataSyncService &)>;
void setSearchFilteredFactory(SearchFilteredFactory factory);

} // namespace MirvoContext
