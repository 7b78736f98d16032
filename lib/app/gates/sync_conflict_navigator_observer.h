#pragma once

#include "shared/app/navigator.h"
#include "shared/utils/observable.h"

#include <QList>

// Watches the root navigator's routes, so that the gates can tell whether a
// conflict resolver page is open. Notifies after every change of the list.
class SyncConflictNavigatorObserver : public ui::NavigatorObserver, public Observable {
public:

    void didPush(ui::Route *route, ui::Route *previous) override;
    void didPop(ui::Route *route, ui::Route *previous) override;
    void didRemove(ui::Route *route, ui::Route *previous) override;

    // The routes on the navigator, oldest first.
    const QList<ui::Route *> &routes() const { return routes_; }
    // The routes named "/sync-conflicts" or "/sync-conflict-settings", in list order.
    QList<ui::Route *> resolutionRoutes() const;
    bool resolverOpen() const;
    // From the first resolution route up to the newest route; empty without one.
    QList<ui::Route *> resolutionStack() const;

    static bool isResolutionRoute(const ui::Route *route);

private:
    void take(ui::Route *route);
    QList<ui::Route *> routes_;
};
