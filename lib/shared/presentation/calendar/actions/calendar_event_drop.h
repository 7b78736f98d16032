#pragma once

#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class MirvoEventService;

// What the calendar views share for an event dropped on a date: the copy it
// becomes and the sheet that asks what to do with it.

// A copy of an event already moved to its new date: a new single event (new
// id, the given calendar, no completion, no recurrence) with new reminder and
// attachment ids, each attachment pointing back at the source's through
// "inheritedFromAttachmentId".
CalendarEvent droppedEventCopy(const CalendarEvent &moved, const QString &calendarId);

// The calendar a copy of `source` goes to: its own while the user may write
// it, else the default one; none when no calendar can be written.
std::optional<QString> droppedCopyCalendar(const MirvoEventService &events, const CalendarEvent &source);

// The drop's question: the event's title over the target date, then the
// choices. `key` names the sheet ("<key>-action") and its labels
// ("<key>-title", "<key>-date"); a title of `titleLines` lines is cut with an
// ellipsis (0: it wraps).
class CalendarDropSheet : public QWidget {
    Q_OBJECT

public:
    CalendarDropSheet(const QString &key, const QString &title, int titleLines, const QString &date,
                      const std::vector<calendar_menu::Entry> &entries, QWidget *parent = nullptr);
};

// Asks the drop's question in that sheet (with a drag handle), beside the
// pointer when it is known (view coordinates); the date is written "yMMMEd"
// in the locale. Answers the index of the entry chosen, none when dismissed.
Task<std::optional<int>> askCalendarDrop(QWidget *context, QString key, QString title, int titleLines, CivilDate target,
                                         QString locale, std::vector<calendar_menu::Entry> entries,
                                         std::optional<QPointF> pointer);
