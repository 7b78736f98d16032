#pragma once

#include "shared/models/shared_json.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// One event: a master record of the workspace, an event decoded from account
// data, or one occurrence of a series. Immutable; copies share one record.
// An occurrence that only its times, key and completion set apart shares its
// series' record: a month of occurrences costs little more than their texts.
//
// Times are texts: a timed event holds two ISO 8601 instants (written in UTC
// with milliseconds and "Z"), an all-day event two "yyyy-MM-dd" dates with an
// exclusive end. Colours are 32-bit ARGB values.
class CalendarEvent {
public:
    struct Fields {
        QString id;
        QString calendarId;
        QString title;
        QString start;
        QString end;
        QString notes;
        QString location;
        bool allDay = false;
        bool completed = false;
        // Minutes before the start.
        QList<qint64> reminders;
        // reminderIds[i] identifies reminders[i]; may be shorter than reminders.
        QStringList reminderIds;
        // Absent: the settings zone.
        std::optional<QString> timeZone;
        // Absent: the calendar colour.
        std::optional<qint64> color;
        // Absent counts as revision 1.
        std::optional<qint64> localRevision;
        // The rule object, or null for a single event.
        SharedJson recurrence;
        // Arrays of objects; null reads as empty.
        SharedJson exceptions;
        SharedJson attachments;
        // "yyyy-MM-dd" days marked done one by one, and days excepted from a whole-event mark.
        QSet<QString> completedDates;
        QSet<QString> incompleteDates;
        std::optional<QString> occurrenceKey;
        std::optional<Instant> deletedAt;
    };

    // Changes for copyWith; a member left unset keeps the field. Use designated
    // initializers: event.copyWith({.title = t, .clearColor = true}).
    struct Changes {
        std::optional<QString> id;
        std::optional<QString> calendarId;
        std::optional<QString> title;
        std::optional<QString> start;
        std::optional<QString> end;
        std::optional<bool> allDay;
        std::optional<QString> notes;
        std::optional<QString> location;
        std::optional<bool> completed;
        std::optional<QList<qint64>> reminders;
        std::optional<QStringList> reminderIds;
        std::optional<QString> timeZone;
        std::optional<qint64> color;
        SharedJson recurrence;  // set when not null
        SharedJson exceptions;  // set when not null
        SharedJson attachments; // set when not null
        std::optional<QSet<QString>> completedDates;
        std::optional<QSet<QString>> incompleteDates;
        std::optional<qint64> localRevision;
        std::optional<QString> occurrenceKey;
        std::optional<Instant> deletedAt;
        // These win over a color / recurrence given beside them.
        bool clearColor = false;
        bool clearRecurrence = false;
    };

    // Builds the record as given (no range check). A recurrence that is not an object
    // is dropped, and exception or attachment entries that are not objects are left out,
    // so what is written can always be read back.
    explicit CalendarEvent(Fields fields);

    // The occurrence of `series` that starts and ends at those texts, with that key
    // and completion, sharing every other field with the series' record.
    static CalendarEvent occurrence(const CalendarEvent &series, QString start, QString end, QString occurrenceKey,
                                    bool completed);

    // TypeError for a missing required key or a value of the wrong kind,
    // FormatError for an unparsable time or "Invalid event time range".
    static CalendarEvent fromJson(const Json &map);
    Json toJson() const;
    // What fromJson(toJson()) would raise for this record, without building one:
    // FormatError for an unparsable time or "Invalid event time range".
    void checkTimes() const;
    CalendarEvent copyWith(const Changes &changes) const;

    // Every field, as the accessors read them.
    Fields fields() const;
    const QString &id() const { return d_->id; }
    const QString &calendarId() const { return d_->calendarId; }
    const QString &title() const { return d_->title; }
    const QString &start() const { return slotted_ ? slotStart_ : d_->start; }
    const QString &end() const { return slotted_ ? slotEnd_ : d_->end; }
    const QString &notes() const { return d_->notes; }
    const QString &location() const { return d_->location; }
    bool allDay() const { return d_->allDay; }
    bool completed() const { return slotted_ ? slotCompleted_ : d_->completed; }
    const QList<qint64> &reminders() const { return d_->reminders; }
    const QStringList &reminderIds() const { return d_->reminderIds; }
    const std::optional<QString> &timeZone() const { return d_->timeZone; }
    const std::optional<qint64> &color() const { return d_->color; }
    const std::optional<qint64> &localRevision() const { return d_->localRevision; }
    // The rule object, or nullptr.
    const Json *recurrence() const { return d_->recurrence.get(); }
    const SharedJson &sharedRecurrence() const { return d_->recurrence; }
    // Always arrays (of objects).
    const Json &exceptions() const { return *d_->exceptions; }
    const Json &attachments() const { return *d_->attachments; }
    const SharedJson &sharedExceptions() const { return d_->exceptions; }
    const SharedJson &sharedAttachments() const { return d_->attachments; }
    const QSet<QString> &completedDates() const { return d_->completedDates; }
    const QSet<QString> &incompleteDates() const { return d_->incompleteDates; }
    const std::optional<QString> &occurrenceKey() const { return slotted_ ? slotKey_ : d_->occurrenceKey; }
    const std::optional<Instant> &deletedAt() const { return d_->deletedAt; }
    bool isDeleted() const { return d_->deletedAt.has_value(); }

    // Copies share one record until one of them is replaced.
    bool isSameRecord(const CalendarEvent &other) const
    {
        // An occurrence's own texts are shared by its copies alone.
        return d_ == other.d_ && slotted_ == other.slotted_ &&
               (!slotted_ || (slotStart_.constData() == other.slotStart_.constData() &&
                              slotEnd_.constData() == other.slotEnd_.constData() &&
                              slotKey_ == other.slotKey_ && slotCompleted_ == other.slotCompleted_));
    }
    // Whether the two write the same record (equal toJson()); cheap when their fields are equal.
    bool writesSameAs(const CalendarEvent &other) const;
    // Names the record while it lives.
    const void *recordIdentity() const
    {
        return slotted_ ? static_cast<const void *>(slotStart_.constData()) : d_.get();
    }

    // UTC ISO 8601 with milliseconds, and microseconds when they are not zero.
    static QString formatDeletedAt(Instant instant);

private:
    CalendarEvent() = default;

    std::shared_ptr<const Fields> d_;
    // An occurrence sharing its series' record in d_ holds its own times, key and
    // completion here, in the event itself: making one allocates only its texts.
    QString slotStart_, slotEnd_;
    std::optional<QString> slotKey_;
    bool slotCompleted_ = false;
    bool slotted_ = false;
};
