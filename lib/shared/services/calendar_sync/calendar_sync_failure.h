#pragma once

#include "shared/models/shared_json.h"
#include "shared/utils/errors.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

// The engine's failure; callers pass it on unchanged. Its text for the user is
// its message; callers that act on a failure read its code.
class CalendarSyncFailure : public MirvoError {
public:
    // Client-side codes.
    static constexpr int pausedInBackground = -2;
    static constexpr int notReadyForSharing = -3;
    static constexpr int sharingBusy = -4;
    static constexpr int emailSignInRequired = 7101;

    struct Details {
        // The service's business status, else the HTTP status; or a client-side code.
        std::optional<int> code;
        std::optional<int> httpStatus;
        bool retryable = false;
        // The earliest instant for the next attempt.
        std::optional<Instant> retryAfter;
        std::optional<QString> dataEpoch;
        // A list of the service's per-field error maps; null reads as empty.
        SharedJson fieldErrors;
    };

    explicit CalendarSyncFailure(QString message, bool retryable = false, std::optional<int> code = std::nullopt)
        : MirvoError(std::move(message))
    {
        details_.retryable = retryable;
        details_.code = code;
    }
    CalendarSyncFailure(QString message, Details details) : MirvoError(std::move(message)), details_(std::move(details))
    {
    }

    // A request refused, before it was sent or when its answer came, because the
    // application is in the background. Not retryable: the return to the
    // foreground starts the next attempt.
    static CalendarSyncFailure paused()
    {
        return CalendarSyncFailure(QStringLiteral("Calendar synchronization is paused in the background."), false,
                                   pausedInBackground);
    }
    // Work captured for one account (or history) met another.
    static CalendarSyncFailure accountChanged() { return CalendarSyncFailure(QStringLiteral("Calendar account changed.")); }
    static CalendarSyncFailure signInRequired()
    {
        return CalendarSyncFailure(QStringLiteral("Email sign-in is required."), false, emailSignInRequired);
    }

    bool retryable() const { return details_.retryable; }
    const std::optional<int> &code() const { return details_.code; }
    const std::optional<int> &httpStatus() const { return details_.httpStatus; }
    const std::optional<Instant> &retryAfter() const { return details_.retryAfter; }
    const std::optional<QString> &dataEpoch() const { return details_.dataEpoch; }
    // The list of field-error maps (empty when there are none).
    const Json &fieldErrors() const;
    const Details &details() const { return details_; }

private:
    Details details_;
};
