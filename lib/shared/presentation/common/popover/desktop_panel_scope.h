#pragma once

#include "shared/app/navigator.h"
#include "shared/app/scope.h"
#include "shared/models/target_platform.h"

#include <QPointer>

// What the content of a desktop panel or choice window knows about where it lies.
struct DesktopPanelPlacement {
    // The host platform the panel is drawn for.
    TargetPlatform platform = TargetPlatform::other;
    // Whether the panel is the event editor's, or was opened from it.
    bool eventEditor = false;

    bool operator==(const DesktopPanelPlacement &) const = default;
};

// Placed around the content of every panel and choice window; dependants
// rebuild when the platform or the editor flag changes.
class DesktopPanelScope : public ui::Scope<DesktopPanelScope, DesktopPanelPlacement> {
public:
    DesktopPanelScope(QWidget *host, DesktopPanelPlacement placement) : Scope(host, placement) {}
};

// The dialog route of a choice window, for the date-menu session that opened it.
class CalendarDateMenuRouteScope : public ui::Scope<CalendarDateMenuRouteScope, QPointer<ui::Route>> {
public:
    CalendarDateMenuRouteScope(QWidget *host, ui::Route *route) : Scope(host, QPointer<ui::Route>(route)) {}

    // The recorded route (registering a dependency); none without a scope or once the route is gone.
    static ui::Route *maybeOf(QWidget *from);
};
