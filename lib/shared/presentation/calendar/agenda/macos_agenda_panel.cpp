/*
 * Keeps a single MonthAgendaPanel stretched over the whole widget and points it at the
 * controller's selected date. setInputs() stores the inputs, subscribes again if the controller
 * differs, and then runs rebuild(). The subscription asks for a rebuild only when the selected
 * date differs from shown_, the date the panel was last configured for.
 */
#include "shared/presentation/calendar/agenda/macos_agenda_panel.h"

#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/event/event_editor_host.h"

#include <QPointer>
#include <QResizeEvent>

MacOSAgendaPanel::MacOSAgendaPanel(Inputs inputs, QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("macos-agenda-panel"));
    setInputs(std::move(inputs));
}

// Ends the subscription while the members still exist, because its callback reads inputs_ and
// shown_.
MacOSAgendaPanel::~MacOSAgendaPanel() { controllerListener_.reset(); }

void MacOSAgendaPanel::setInputs(Inputs inputs)
{
    const bool newController = inputs.controller != inputs_.controller;
    inputs_ = std::move(inputs);
    if (newController)
        listen();
    rebuild();
}

void MacOSAgendaPanel::listen()
{
    controllerListener_.reset();
    if (inputs_.controller)
        controllerListener_ = inputs_.controller->listen([this] {
            // Only another day makes a new panel; the rest it follows itself.
            if (inputs_.controller->selectedDate() != shown_)
                markNeedsRebuild();
        });
}

void MacOSAgendaPanel::rebuild()
{
    if (!inputs_.controller)
        return;
    const CivilDate date = inputs_.controller->selectedDate();
    if (panel_ && date == shown_)
        return;
    shown_ = date;
    // The add and show-day callbacks test this guarded pointer, so a call after the widget is
    // destroyed does nothing. They also hold the date by value and act on the day they were built
    // for.
    const QPointer<MacOSAgendaPanel> self(this);
    MonthAgendaPanel::Config c;
    c.date = date;
    c.headerAdd = true;
    c.draggable = true;
    c.onAdd = [self, date] {
        if (self)
            runDetached(openEventEditor(self, date));
    };
    c.onShowDay = [self, date] {
        if (self && self->inputs_.onShowDay)
            self->inputs_.onShowDay(date);
    };
    MonthCalendarController *controller = inputs_.controller;
    c.onDragMoved = [controller](QPointF p) { controller->updateEventDrag(p); };
    c.onDragEnded = [controller] { controller->endEventDrag(); };
    // The panel is created once and reconfigured afterwards; resizeEvent() keeps its geometry.
    if (!panel_) {
        panel_ = new MonthAgendaPanel(c, this);
        panel_->setGeometry(rect());
        panel_->show();
    } else {
        panel_->setConfig(c);
    }
}

void MacOSAgendaPanel::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    if (panel_)
        panel_->setGeometry(rect());
}
