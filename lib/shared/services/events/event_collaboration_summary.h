#pragma once

#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

// A person named in the account data ({userId, displayName}).
struct CollaborationPerson {
    std::optional<QString> userId;      // as text, also when stored as a number
    std::optional<QString> displayName; // as stored (not trimmed)

    bool operator==(const CollaborationPerson &) const = default;
};

// Who owns, created, edited and last completed an account event, and whether it
// concerns other people. Read from the account document; guests never get one.
struct EventCollaborationSummary {
    std::optional<CollaborationPerson> owner;
    std::optional<CollaborationPerson> createdBy;
    std::optional<CollaborationPerson> updatedBy;
    // Who marked the occurrence of the given day done (none when it is not done).
    std::optional<CollaborationPerson> operatedBy;
    // The calendar or the event belongs to someone else.
    bool sharedWithMe = false;
    // Distinct people named by visible grants of the event and its calendar.
    int peopleCount = 0;

    // None unless the document is the user's and holds the event, not removed or
    // deleted, in a calendar that is there too. `day` is "yyyy-MM-dd" (or empty to
    // skip completion). Never raises; only reads.
    static std::optional<EventCollaborationSummary> fromSnapshot(const Json &document, const QString &day,
                                                                 const QString &eventId, const QString &userId);
};

// A partially shared calendar as the account's calendar list shows it: whose it
// is and how many live events of it the account document holds.
struct PartialCalendarSummary {
    std::optional<QString> ownerName; // trimmed; none when empty
    int eventCount = 0;

    // None unless the document is the user's and holds the calendar, live and
    // marked partial. Events are counted once per id, whatever its case.
    static std::optional<PartialCalendarSummary> fromSnapshot(const Json &document, const QString &calendarId,
                                                              const QString &userId);
};
