#pragma once

#include "shared/app/drag_and_drop.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"

#include <QApplication>
#include <QWidget>
#include <optional>

namespace testing_support {

// Another calendar view's drag, shared through the controller as those views
// share it: a source in the window that carries a month bar.
class SharedCalendarDragSource : public QWidget {
public:
    SharedCalendarDragSource(QWidget *parent, MonthCalendarController *controller, CalendarEvent event,
                             std::optional<CivilDate> origin, std::optional<QString> identity)
        : QWidget(parent)
    {
        setGeometry(0, 0, 60, 40);
        ui::DragSource::Config c;
        c.data = [event] { return ui::DragData::of(MonthBarDrag{event, 0}); };
        c.onStarted = [controller, event, origin, identity](const ui::DragStartDetails &) {
            controller->startEventDrag(event, origin, identity);
        };
        c.onUpdate = [controller](QPointF p) { controller->updateEventDrag(p); };
        c.onEnd = [controller](const ui::DragEndDetails &) { controller->endEventDrag(); };
        new ui::DragSource(this, c);
        raise();
        show();
    }
};

// The hub's move-or-copy sheet for a drop is open.
inline bool dropSheetShown()
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("day-drop-action") && w->isVisible())
            return true;
    return false;
}

// Clicks the row of the hub's menu or sheet with that key; false without one.
inline bool clickMenuRow(const char *key)
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *row = qobject_cast<calendar_menu::MenuRow *>(w); row && row->entry().key == QLatin1String(key)) {
            row->click();
            return true;
        }
    return false;
}

} // namespace testing_support
