/*
 * Answers the question about optional fields with none at once, using neither argument, and looks
 * up the template error text from the context's strings.
 */
#include "shared/presentation/calendar/event/event_creation_presets.h"

#include "shared/app/app_scope.h"

Task<std::optional<EventCreationFields>> showEventCreationFieldsDialog(QWidget *context, EventCreationFields fields)
{
    Q_UNUSED(context)
    Q_UNUSED(fields)
    co_return std::nullopt;
}

QString eventTemplateLoadError(QWidget *context)
{
    return MirvoContext::strings(context).t(QStringLiteral("event.template.load.error"));
}
