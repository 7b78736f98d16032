#pragma once

#include "shared/services/creation/event_creation_fields.h"
#include "shared/utils/async.h"

#include <QString>
#include <optional>

class QWidget;

// Asks which optional fields the editor shows. This build has no such
// dialog yet and answers none, so nothing is stored and the editor keeps
// its defaults.
Task<std::optional<EventCreationFields>> showEventCreationFieldsDialog(QWidget *context, EventCreationFields fields);

// The text saying that templates or their colours could not be loaded.
QString eventTemplateLoadError(QWidget *context);
