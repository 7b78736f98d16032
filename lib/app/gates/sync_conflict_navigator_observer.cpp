/*
 * Mirrors the navigator's stack as a list of route pointers it does not own, appending on push and
 * dropping on pop or removal, and answers questions about the resolver by scanning that list for
 * two route names.
 */
#include "app/gates/sync_conflict_navigator_observer.h"
#include "app/app_routes.h"
#include "shared/presentation/settings/settings_routes.h"

bool SyncConflictNavigatorObserver::isResolutionRoute(const ui::Route *route)
{
    return route && (route->name() == settings_routes::syncConflicts || route->name() == app_routes::syncConflictSettings);
}

void SyncConflictNavigatorObserver::didPush(ui::Route *route, ui::Route *)
{
    routes_.append(route);
    notifyListeners();
}

void SyncConflictNavigatorObserver::didPop(ui::Route *route, ui::Route *) { take(route); }

void SyncConflictNavigatorObserver::didRemove(ui::Route *route, ui::Route *) { take(route); }

void SyncConflictNavigatorObserver::take(ui::Route *route)
{
    routes_.removeAll(route);
    notifyListeners();
}

QList<ui::Route *> SyncConflictNavigatorObserver::resolutionRoutes() const
{
    QList<ui::Route *> list;
    for (ui::Route *r : routes_)
        if (isResolutionRoute(r))
            list.append(r);
    return list;
}

bool SyncConflictNavigatorObserver::resolverOpen() const
{
    return std::any_of(routes_.begin(), routes_.end(), [](const ui::Route *r) { return isResolutionRoute(r); });
}

QList<ui::Route *> SyncConflictNavigatorObserver::resolutionStack() const
{
    // Pages above the first resolution route are included whatever their names: home, resolver,
    // detail gives resolver and detail. The result is a copy, unaffected by later changes of the
    // list.
    for (qsizetype i = 0; i < routes_.size(); ++i)
        if (isResolutionRoute(routes_.at(i)))
            return routes_.mid(i);
    return {};
}
