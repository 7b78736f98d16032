/*
 * Links a reminder notification to the event occurrence it is about. forEvent captures the account
 * identity, event id, occurrence key and times; encode turns them into JSON text, and parse
 * rebuilds a target from such text or gives nothing if it breaks a rule. resolve then looks the
 * target up in the present data, so a notification whose event, calendar or account has since gone
 * finds nothing. notificationId derives a repeatable number from the same fields, leaving the
 * exact times out.
 */
#include "shared/services/reminders/event_notification_target.h"

#include "shared/services/reminders/event_reminder_plan.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/models/calendar_event_codec.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json.h"

#include <QRegularExpression>

namespace {

// Ends the key of an event that does not recur, where an occurrence of a series has its own key.
// forEvent writes it and resolve expects it.
const QString kOnce = QStringLiteral("/ONCE");

// Unicode white space as the payload rules count it (U+FEFF included).
bool isWhite(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

bool hasWhiteOrControl(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() <= 0x1F || isWhite(c))
            return true;
    return false;
}

// Absent or null: none in `out`; a date-time text with a zone designator: its
// instant. Anything else is not a valid payload.
bool readInstant(const Json &object, std::string_view key, std::optional<Instant> &out)
{
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return true;
    if (!value->is_string())
        return false;
    const QString text = json::fromStd(value->get<std::string>());
    // The parts are checked before the instant is taken: "2025-03-01T09:00:00" names no zone, so
    // it is refused rather than read in an assumed one.
    const auto parts = iso8601::parse(text);
    if (!parts || !parts->hasTime || !parts->offsetSeconds)
        return false;
    out = iso8601::parseInstant(text);
    return out.has_value();
}

// A missing member and one of another type both give nothing, so the caller refuses them alike.
std::optional<QString> readText(const Json &object, std::string_view key)
{
    const Json *value = json::find(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return json::fromStd(value->get<std::string>());
}

} // namespace

// Checks nothing itself: parse validates the fields before it gets here, and forEvent takes them
// from a live event.
EventNotificationTarget::EventNotificationTarget(QString identity, QString eventId, QString occurrenceKey,
                                                 qint64 minutesBefore, std::optional<Instant> snoozeAt,
                                                 std::optional<Instant> scheduledAt)
    : identity_(std::move(identity)), eventId_(std::move(eventId)), occurrenceKey_(std::move(occurrenceKey)),
      minutesBefore_(minutesBefore), snoozeAt_(snoozeAt), scheduledAt_(scheduledAt)
{
}

// Region and account together, so a target made under one account does not match when another is
// signed in.
QString EventNotificationTarget::currentIdentity(const MirvoEventService &service)
{
    return regionName(service.dataSync().configuration().region()) + QLatin1Char(':') + service.identity();
}

// An all-day event opens on the date written in its start, with no zone conversion that could move
// it to a neighbouring day. A timed one opens on its day in the given zone: 20:00 UTC on 1 March
// is 2 March at UTC+9.
CivilDate EventNotificationTarget::openDay(const CalendarEvent &event, const QString &zone)
{
    if (event.allDay())
        if (const std::optional<CivilDate> day = CivilDate::parse(event.start().left(10)))
            return *day;
    return CalendarDates::inZone(event.start(), zone).date();
}

// An event without an occurrence key gets its id in upper case plus the suffix, "ab1" giving
// "AB1/ONCE". A snooze time, when given, is also the scheduled time; otherwise that is worked out
// from the event's start settings and minutesBefore in the settings' zone.
EventNotificationTarget EventNotificationTarget::forEvent(const MirvoEventService &service, const CalendarEvent &event,
                                                          qint64 minutesBefore, std::optional<Instant> snoozeAt)
{
    const QString key = event.occurrenceKey().value_or(event.id().toUpper() + kOnce);
    const std::optional<Instant> scheduled =
        snoozeAt ? snoozeAt
                 : std::optional<Instant>(EventReminderPlan::reminderTime(
                       event, minutesBefore, service.repository().workspace().settings().timezone()));
    return EventNotificationTarget(currentIdentity(service), event.id(), key, minutesBefore, snoozeAt, scheduled);
}

// Times that are not set are left out, which readInstant accepts as none. A change to the members
// or the version here needs the matching change in parse, or stored payloads stop being read.
Json EventNotificationTarget::toJson() const
{
    Json out = Json::object();
    out["version"] = 1;
    out["identity"] = json::toStd(identity_);
    out["eventId"] = json::toStd(eventId_);
    out["occurrenceKey"] = json::toStd(occurrenceKey_);
    out["minutesBefore"] = minutesBefore_;
    if (snoozeAt_)
        out["snoozeAt"] = json::toStd(CalendarEvent::formatDeletedAt(*snoozeAt_));
    if (scheduledAt_)
        out["scheduledAt"] = json::toStd(CalendarEvent::formatDeletedAt(*scheduledAt_));
    return out;
}

QString EventNotificationTarget::encode() const { return json::dumpString(toJson()); }

int EventNotificationTarget::notificationId() const
{
    // The times are not part of the text, so a reminder moved to another time keeps its id. The
    // last word keeps a snoozed reminder apart from the plain one for the same occurrence.
    const QString text = identity_ + QLatin1Char('|') + eventId_ + QLatin1Char('|') + occurrenceKey_ +
                         QLatin1Char('|') + QString::number(minutesBefore_) + QLatin1Char('|') +
                         (snoozeAt_ ? QStringLiteral("snooze") : QStringLiteral("event"));
    // 32-bit FNV-1a over the UTF-8 bytes, cut to 30 bits after each byte so the result fits a
    // positive int. Different targets can still share a number, so the id does not prove which
    // event is meant.
    quint32 hash = 0x811C9DC5u;
    for (const char byte : text.toUtf8()) {
        hash = (hash ^ quint32(quint8(byte))) * 16777619u;
        hash &= 0x3FFFFFFFu;
    }
    // Zero becomes 1 and reservedId moves to the next number, so neither value comes straight out
    // of the hash.
    if (hash == 0)
        return 1;
    if (hash == quint32(reservedId))
        return reservedId + 1;
    return int(hash);
}

std::optional<EventNotificationTarget> EventNotificationTarget::parse(const std::optional<QString> &text)
{
    // The length is tested before parsing, so an oversized text costs no work.
    if (!text || text->size() > maxPayloadLength)
        return std::nullopt;
    try {
        const Json object = json::parse(*text);
        if (!object.is_object())
            return std::nullopt;

        const Json *version = json::find(object, "version");
        // Compared as a double, so both 1 and 1.0 pass, while the text "1" does not.
        if (!version || !version->is_number() || version->get<double>() != 1.0)
            return std::nullopt;

        // "domestic:guest" and "overseas:account:12" match; "overseas:account:" does not, because
        // at least one digit is required. Static, so the pattern is built once.
        static const QRegularExpression identityPattern(
            QStringLiteral("^(domestic|overseas):(guest|account:[0-9]+)$"));
        const auto identity = readText(object, "identity");
        if (!identity || !identityPattern.match(*identity).hasMatch())
            return std::nullopt;

        const auto eventId = readText(object, "eventId");
        // The key is the id, a slash and the rest, so a slash inside the id would leave unclear
        // where the id ends.
        if (!eventId || eventId->isEmpty() || eventId->size() > 128 || hasWhiteOrControl(*eventId) ||
            eventId->contains(QLatin1Char('/')))
            return std::nullopt;

        const auto key = readText(object, "occurrenceKey");
        // The key must belong to the id just read: "ab1" needs a key starting with "AB1/".
        if (!key || key->size() > 512 || !key->startsWith(eventId->toUpper() + QLatin1Char('/')) ||
            hasWhiteOrControl(*key))
            return std::nullopt;

        const Json *minutes = json::find(object, "minutesBefore");
        // Stricter than the version test: 10 passes but 10.0 does not, as it is stored as a
        // floating-point number.
        if (!minutes || !minutes->is_number_integer())
            return std::nullopt;
        const auto m = json::asInt(*minutes);
        if (!m || *m < 0 || *m > maxMinutesBefore)
            return std::nullopt;

        std::optional<Instant> snoozeAt, scheduledAt;
        if (!readInstant(object, "snoozeAt", snoozeAt) || !readInstant(object, "scheduledAt", scheduledAt))
            return std::nullopt;
        return EventNotificationTarget(*identity, *eventId, *key, *m, snoozeAt, scheduledAt);
    } catch (...) {
        return std::nullopt;
    }
}

// With forReminder the answer is whether the reminder should still be shown; without it, just
// which event to open. Each failure, thrown or found by a test, gives nothing.
std::optional<CalendarEvent> EventNotificationTarget::resolve(const MirvoEventService &service, bool forReminder) const
{
    if (identity_ != currentIdentity(service))
        return std::nullopt;
    const std::optional<CalendarEvent> master = service.getById(eventId_);
    if (!master)
        return std::nullopt;
    bool calendarFound = false;
    for (const MirvoCalendar &calendar : service.calendars()) {
        if (calendar.id() == master->calendarId()) {
            // A hidden calendar silences the reminder but does not stop the event from being
            // opened. An event whose calendar is gone fails in both cases.
            calendarFound = !forReminder || calendar.visible();
            break;
        }
    }
    if (!calendarFound)
        return std::nullopt;

    const AppSettings &settings = service.repository().workspace().settings();
    try {
        std::optional<CalendarEvent> event;
        if (!master->recurrence()) {
            // If a series has since become a single event, the old occurrence keys no longer match
            // and the target is dropped.
            if (occurrenceKey_ != master->id().toUpper() + kOnce)
                return std::nullopt;
            event = *master;
        } else {
            Json input = CalendarEventCodec::toInput(*master, settings.timezone());
            input["eventId"] = json::toStd(master->id());
            const auto selection = OccurrenceExpansion::selection(input, occurrenceKey_);
            // The selected occurrence is built from the input map, so the completion state and
            // revision are copied over from the stored master. This must happen before the
            // completion test below.
            CalendarEvent::Changes changes{.completed = master->completed(),
                                           .completedDates = master->completedDates(),
                                           .incompleteDates = master->incompleteDates()};
            changes.localRevision = master->localRevision();
            event = selection.event.copyWith(changes);
        }
        if (!forReminder)
            return event;
        // The user may have removed or changed this reminder after it was scheduled.
        if (!event->reminders().contains(minutesBefore_))
            return std::nullopt;
        if (!settings.useEventsAsTodos())
            return event;
        // Completion is kept by day, so the occurrence's own day is needed: the written date for
        // an all-day event, the day in the settings' zone for a timed one. An unreadable start
        // throws, and the catch below turns that into nothing.
        const CivilDate day = event->allDay()
                                  ? [&] {
                                        const auto parts = iso8601::parse(event->start());
                                        if (!parts)
                                            throw FormatError(QStringLiteral("Invalid event start"));
                                        return parts->date;
                                    }()
                                  : CalendarDates::inZone(event->start(), settings.timezone()).date();
        // In to-do mode an occurrence already done needs no reminder; outside that mode the
        // function has returned before this test.
        if (MonthCalendarLayout::isCompleted(*event, day, bool(service.dataSync().session())))
            return std::nullopt;
        return event;
    } catch (...) {
        return std::nullopt;
    }
}
