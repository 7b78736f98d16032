#pragma once

#include "shared/models/calendar_event.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/services/recurrence/event_move_plan.h"
#include "shared/services/recurrence/future_series_plan.h"
#include "shared/services/recurrence/recurrence_exception_confirmation.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/utils/errors.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

// A change to one occurrence that touches a field kept per series (all-day flag,
// rule, reminders, attachments); the message is a translation key.
class SingleOccurrenceSeriesFieldsException : public FormatError {
public:
    SingleOccurrenceSeriesFieldsException()
        : FormatError(QStringLiteral("event.recurrence.edit.single.seriesFieldsUnsupported"))
    {
    }
};

// Planners that turn a stored series, an edited event and an occurrence key into
// exactly what must be stored for an edit, a split, a deletion or a move. They are
// pure: they compute maps and events and never write. `zone` is the settings zone,
// used for events without a zone of their own. Failures of the recurrence service
// pass through unchanged.
class RecurrenceEditPlan {
public:
    RecurrenceEditPlan() = delete;

    // The exception map for one occurrence: CANCEL when `cancel`, else an UPDATE whose
    // overrides fix title, notes, location and colour, and the times when they moved.
    static Json single(const CalendarEvent &series, const CalendarEvent &edited, const QString &occurrenceKey,
                       const QString &zone, bool cancel = false);

    // Returns, or raises SingleOccurrenceSeriesFieldsException when the edit touches
    // a field kept per series.
    static void ensureSingleFieldsSupported(const CalendarEvent &series, const CalendarEvent &edited,
                                            bool recurrenceChanged = false);

    // The event to store for a whole-series edit: the rule follows a moved start and
    // the exceptions are re-keyed to it (those the new series does not schedule are dropped).
    static CalendarEvent series(const CalendarEvent &stored, const CalendarEvent &edited, const QString &zone,
                                bool recurrenceChanged);

    // The rule moved with the series start from `oldStart` to `newStart` (wall clocks).
    // FormatError "Update the repeat rule when moving this schedule" when the rule
    // names days that cannot follow a move by whole days.
    static Json shiftRule(const Json &rule, WallSeconds oldStart, WallSeconds newStart, bool newAllDay,
                          bool oldAllDay);

    // The series after the user edits every occurrence from one shown occurrence:
    // the times move by what the edit moved the occurrence, and fields the edit changed
    // replace the series' own.
    static CalendarEvent editedSeriesFromOccurrence(const CalendarEvent &series, const CalendarEvent &shown,
                                                    const CalendarEvent &edited, const QString &zone);

    // Splits the series at the occurrence for an edit or a deletion of it and every
    // later one. For a deletion pass the stored series as `edited` too.
    static FutureSeriesPlan future(const CalendarEvent &series, const CalendarEvent &edited,
                                   const QString &occurrenceKey, const QString &zone, bool deleteFuture = false,
                                   bool recurrenceChanged = false);

    // Moves the event, one occurrence or an occurrence and the following ones to the
    // calendar of `edited`. Raises RecurrenceExceptionConfirmation when a split would
    // drop exceptions and `discardConfirmed` is false.
    static EventMovePlan move(const CalendarEvent &stored, const CalendarEvent &edited, bool discardConfirmed,
                              const QString &zone, const std::optional<QString> &occurrenceKey,
                              bool recurrenceChanged, EventEditScope scope);
};
