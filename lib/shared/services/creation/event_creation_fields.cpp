/*
 * Converts the event editor's field choices between the settings' "japan" preferences and a plain
 * struct. Both directions must use the same five keys, or a saved choice would not be read back.
 */
#include "shared/services/creation/event_creation_fields.h"

#include "shared/models/app_settings.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

namespace {

bool storedTrue(const AppSettings &settings, const QString &key)
{
    const PreferenceValue value = settings.japan()[key];
    // A missing key or a value of another type, such as the text "true", reads as off.
    return std::holds_alternative<bool>(value) && std::get<bool>(value);
}

} // namespace

EventCreationFields EventCreationFields::fromSettings(const AppSettings &settings)
{
    return {storedTrue(settings, QStringLiteral("showLocation")), storedTrue(settings, QStringLiteral("showCustomColor")),
            storedTrue(settings, QStringLiteral("showTimeZone")), storedTrue(settings, QStringLiteral("showImage")),
            storedTrue(settings, QStringLiteral("eventCreationFieldsConfigured"))};
}

Task<> saveEventCreationFields(WorkspaceRepository &repository, EventCreationFields fields)
{
    // The patch names only these five keys, since the update is merged into the stored
    // preferences.
    Json patch = {{"japan",
                   {{"showLocation", fields.showLocation},
                    {"showCustomColor", fields.showCustomColor},
                    {"showTimeZone", fields.showTimeZone},
                    {"showImage", fields.showImage},
                    {"eventCreationFieldsConfigured", fields.configured}}}};
    auto saving = repository.updateSettings(std::move(patch));
    co_await std::move(saving);
}
