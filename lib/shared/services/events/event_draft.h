#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/shared_json.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/utils/calendar_dates.h"

#include <QList>
#include <QString>
#include <optional>

// The fields of one event while the user edits it, and the rules that keep
// them consistent. Wall clocks are `LocalDateTime`s of the event's zone (an
// all-day end is exclusive); only the draft turns them into instants. The
// title, notes and location texts live in their fields and are handed in.
struct EventDraft {
    QString titleEmoji;
    // The blanks between the emoji and the title text, and that text as
    // it was shown: an untouched title is saved as it came.
    QString titleSeparator;
    QString titleRest;
    LocalDateTime start;
    LocalDateTime end;
    // The exact instants behind timed values, while those values stand.
    std::optional<Instant> startInstant;
    std::optional<Instant> endInstant;
    std::optional<LocalDateTime> startBeforeAllDay;
    std::optional<LocalDateTime> endBeforeAllDay;
    bool endAtMidnightBeforeAllDay = false;
    bool endEdited = false;
    QString calendarId;
    QString timeZone;
    QString identity;
    QString id;
    bool allDay = false;
    bool completed = false;
    bool initialCompleted = false;
    // The stored event (the series for an occurrence), or the source of a duplicate.
    std::optional<CalendarEvent> stored;
    // The event or occurrence as opened, with its own start and end.
    std::optional<CalendarEvent> occurrence;
    // A duplicate whose source is a stored event; a prefilled new event
    // (a time picked in a view) is a copy of nothing.
    bool copiesStoredEvent = false;
    EventEditScope saveScope = EventEditScope::series;
    std::optional<QString> occurrenceKey;
    bool recurrenceChanged = false;
    std::optional<qint64> color;
    // The rule object, or null.
    SharedJson recurrence;
    SharedJson rememberedEnd;
    qint64 rememberedCount = 10;
    std::optional<QString> rememberedUntil;
    // Array of attachment maps, kept equal to the images' uploaded ones.
    SharedJson attachments;
    // Minutes before the start, ascending.
    QList<qint64> reminders;
    // Some field changed since the editor opened.
    bool dirty = false;

    static LocalDateTime civilInZone(Instant instant, const QString &zone);

    // The instant of a wall clock of the draft: an unchanged value keeps the
    // exact instant it came from, even where the wall clock is ambiguous.
    Instant instantFor(const LocalDateTime &civil, bool isStart) const;
    // The same moment on the user's own clock (timed), or the value itself (all-day).
    LocalDateTime displayCivil(const LocalDateTime &civil, bool isStart, const QString &userZone) const;
    // Whole minutes from start to end: civil for all-day, instants for timed, toward zero.
    qint64 durationMinutes() const;
    // Timed only: the event's zone and the user's differ in offset at the start or the end.
    bool zonesDiffer(const QString &userZone) const;

    // Shows a title: its emoji apart, and the rest (returned) for the title field.
    QString showTitle(const QString &title);
    // The title to save for the field's text.
    QString fullTitle(const QString &text) const;

    // An opened occurrence of a stored series saves through a chosen scope.
    bool choosesScopeOnSave(bool editing) const;
    // The rule readable but its first scheduled start not the draft's start.
    // An occurrence saved through its scope places the series itself.
    bool recurrenceMissesStart(bool choosesScope) const;
    // Keeps the count and date of a rule's end for when the user switches back.
    void rememberRecurrenceEnd(const Json *end);

    void setTimedEndpoint(bool isStart, Instant instant);
    // Timed to all-day keeps the instants behind the wall clocks; back again
    // restores the times of day, and an end before the start gets the default length.
    void setAllDay(bool value, qint64 defaultDurationMinutes);
    // A value of the time section: the user's clock when timed, a date when all-day.
    // The end follows a new start, keeping the length, until it is edited itself.
    void setDisplayTime(bool isStart, const LocalDateTime &value, const QString &userZone);

    // What a save would write, with the texts of the fields and the images' attachments.
    CalendarEvent toEvent(const QString &titleText, const QString &notes, const QString &location,
                          SharedJson imageAttachments) const;
};
