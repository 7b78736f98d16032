/*
 * Gives a scope's qualified name; series leaves the switch by break and shares the final return
 * with any value outside the enumeration.
 */
#include "shared/services/recurrence/event_edit_scope.h"

QString toString(EventEditScope scope)
{
    switch (scope) {
    case EventEditScope::single:
        return QStringLiteral("EventEditScope.single");
    case EventEditScope::thisAndFuture:
        return QStringLiteral("EventEditScope.thisAndFuture");
    case EventEditScope::series:
        break;
    }
    return QStringLiteral("EventEditScope.series");
}
