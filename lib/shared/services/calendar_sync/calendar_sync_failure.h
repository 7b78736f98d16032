#pragma once

#include "shared/utils/errors.h"

#include <QString>
#include <optional>

// The engine's failure; callers pass it on unchanged.
class CalendarSyncFailure : public MirvoError {
public:
    // A round refused because the application is in the background; callers
    // that merely asked for fresh data let it pass.
    static constexpr int pausedInBackground = -2;

    explicit CalendarSyncFailure(QString message, bool retryable = false, std::optional<int> code = std::nullopt)
        : MirvoError(std::move(message)), retryable_(retryable), code_(code)
    {
    }
    static CalendarSyncFailure paused()
    {
        return CalendarSyncFailure(QStringLiteral("Calendar synchronization is paused in the background."), true,
                                   pausedInBackground);
    }
    bool retryable() const { return retryable_; }
    const std::optional<int> &code() const { return code_; }

private:
    bool retryable_;
    std::optional<int> code_;
};
