#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/json.h"
#include "shared/utils/text.h"

#include <QSet>
#include <cstddef>

// The limits of an event's fields: what a save refuses beyond them and what
// the editor shows and checks before it saves. Texts count code points; the
// notes as the save will store them (`MirvoEventService::notesLengthForSave`).
struct EventLimits {
    static constexpr int maxTitle = 200;
    static constexpr qsizetype maxNotes = 10000;
    static constexpr int maxLocation = 500;
    static constexpr int maxReminders = 20;
    static constexpr int maxAttachments = 20;
    static constexpr int maxExceptions = 50;
    // A reminder's offset before the start, in minutes: 0 to a year.
    static constexpr qint64 maxReminderMinutes = 525600;

    static bool allowsReminder(qint64 minutes) { return minutes >= 0 && minutes <= maxReminderMinutes; }

    // Whether the record keeps within every limit, its notes `notesLength` long.
    static bool allow(const CalendarEvent &event, qsizetype notesLength)
    {
        for (qint64 minutes : event.reminders())
            if (!allowsReminder(minutes))
                return false;
        if (event.reminders().size() > maxReminders || event.attachments().size() > std::size_t(maxAttachments)
            || event.exceptions().size() > std::size_t(maxExceptions))
            return false;
        const QSet<qint64> distinct(event.reminders().begin(), event.reminders().end());
        if (distinct.size() != event.reminders().size())
            return false;
        return text::codePointLength(event.title()) <= maxTitle && notesLength <= maxNotes
               && text::codePointLength(event.location()) <= maxLocation;
    }
};
