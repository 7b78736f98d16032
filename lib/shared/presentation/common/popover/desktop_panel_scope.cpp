/*
 * Reads the route recorded above a widget as a plain pointer, possibly null.
 */
#include "shared/presentation/common/popover/desktop_panel_scope.h"

ui::Route *CalendarDateMenuRouteScope::maybeOf(QWidget *from)
{
    const QPointer<ui::Route> *route = Scope::maybeOf(from);
    return route ? route->data() : nullptr;
}
