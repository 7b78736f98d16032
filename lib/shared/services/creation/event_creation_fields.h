#pragma once

#include "shared/utils/async.h"

class AppSettings;
class WorkspaceRepository;

// Which optional fields the event editor shows, as the user configured them.
struct EventCreationFields {
    bool showLocation = false;
    bool showCustomColor = false;
    bool showTimeZone = false;
    bool showImage = false;
    // The user has answered the first-use question.
    bool configured = false;

    bool operator==(const EventCreationFields &) const = default;

    // Each flag is on only when the preferences bag holds true under its key
    // ("showLocation", "showCustomColor", "showTimeZone", "showImage",
    // "eventCreationFieldsConfigured"), its defaults included.
    static EventCreationFields fromSettings(const AppSettings &settings);
};

// Stores the fields in the preferences bag (merged into it key by key); fails when the commit fails.
Task<> saveEventCreationFields(WorkspaceRepository &repository, EventCreationFields fields);
