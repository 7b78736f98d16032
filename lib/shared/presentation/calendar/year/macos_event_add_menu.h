#pragma once

#include "shared/services/creation/event_creation_template.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QRectF>
#include <functional>
#include <optional>

class EventCreationColorService;
class QWidget;

// What the desktop add menu answered: a new event (from a template when one
// was chosen), an image upload, or the template manager.
struct MacOSEventAddChoice {
    enum class Action { addEvent, uploadImage, manageTemplates };
    Action action = Action::addEvent;
    std::optional<EventCreationTemplate> eventTemplate;
};

// The add menu of the workspace's add button, in the one popup-menu form:
// add event, upload image, one entry per event template (its title beside a
// dot in its colour) and manage templates. `anchor` gives the point it opens
// at, in screen coordinates, each time it is asked (none once the button has
// gone). The templates and colours are loaded first; a failed load leaves the
// templates out. None when dismissed.
Task<std::optional<MacOSEventAddChoice>> showMacOSEventAddMenu(QWidget *context,
                                                               std::function<std::optional<QRectF>()> anchor,
                                                               EventCreationColorService &colors, CivilDate date);
