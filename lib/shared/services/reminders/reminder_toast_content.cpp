/*
 * Turns an event, a reminder target and an instant into the content of one toast, then flattens it
 * into the map a platform channel takes. The body text depends on two distances from the reminder
 * to the start: minutes choose the relative phrase, calendar days choose the surrounding sentence.
 * Wording comes from the string tables through a small placeholder filler. Nothing here is stored
 * between calls, so the same event gets different text for a different instant.
 */
#include "shared/services/reminders/reminder_toast_content.h"

#include "shared/services/reminders/event_reminder_plan.h"
#include "shared/services/text/presentation_formatters.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"

#include <QHash>

namespace {

QString key(const char *k) { return QString::fromLatin1(k); }

// The key of a weekday's name, 1 = Monday .. 7 = Sunday.
const char *weekdayKey(int weekday)
{
    // Order matters: the position in this table is the weekday number minus one.
    static const char *const keys[] = {stringKey("weekday.monday"),   stringKey("weekday.tuesday"),
                                       stringKey("weekday.wednesday"), stringKey("weekday.thursday"),
                                       stringKey("weekday.friday"),   stringKey("weekday.saturday"),
                                       stringKey("weekday.sunday")};
    // Monday (1) reads index 0 and Sunday (7) index 6. The argument must be at least 1, since 0
    // would give index -1.
    return keys[(weekday - 1) % 7];
}

// The relative phrase for n whole minutes until the start; empty when none applies.
QString relativePhrase(qint64 n, const AppStrings &strings)
{
    // Covers one minute up to a minute short of a day. For n = 125, h is 2 and m is 5, so the
    // plural hours-and-minutes text receives both numbers; n = 60 gives m = 0 and takes the
    // hours-only text.
    if (n >= 1 && n <= 1439) {
        const qint64 h = n / 60, m = n % 60;
        if (h == 0) {
            const QString text = n >= 2 ? strings.t(key(stringKey("notification.time.remaining.minutes.plural")))
                                        : strings.t(key(stringKey("notification.time.remaining.minutes")));
            return ReminderToastContent::fill(text, {QString::number(n)});
        }
        if (m == 0) {
            const QString text = h >= 2 ? strings.t(key(stringKey("notification.time.remaining.hours.plural")))
                                        : strings.t(key(stringKey("notification.time.remaining.hours")));
            return ReminderToastContent::fill(text, {QString::number(h)});
        }
        // The hour count alone selects the plural here; the minutes are filled in as they are.
        const QString text = h >= 2 ? strings.t(key(stringKey("notification.time.remaining.hours.plural.minutes")))
                                    : strings.t(key(stringKey("notification.time.remaining.hours.minutes")));
        return ReminderToastContent::fill(text, {QString::number(h), QString::number(m)});
    }
    if (n >= -4 && n <= 0)
        return strings.t(key(stringKey("notification.time.just.started")));
    // Negative n means the start has passed, so the sign is flipped for display: -12 is filled in
    // as 12. The count is at least 5 here, so no singular text is needed.
    if (n >= -59 && n <= -5)
        return ReminderToastContent::fill(strings.t(key(stringKey("notification.time.started.ago.plural"))),
                                          {QString::number(-n)});
    // Reached for a day or more ahead, or an hour or more past; the caller tests for the empty
    // string and uses wording without a phrase.
    return {};
}

} // namespace

// Replaces each %@ or %d with the next argument, left to right, in a single pass. Inserted text is
// not scanned again, so a location containing "%@" appears literally. Placeholders beyond the last
// argument stay in the text, and surplus arguments are ignored.
QString ReminderToastContent::fill(const QString &text, const QStringList &args)
{
    QString out;
    out.reserve(text.size());
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%') && next < args.size() && i + 1 < text.size() &&
            (text[i + 1] == QLatin1Char('@') || text[i + 1] == QLatin1Char('d'))) {
            out += args[next++];
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Has three outcomes: a silent entry, a chosen sound, or nothing when the stored choice is not in
// the table.
std::optional<ReminderAudio> ReminderToastContent::audio(const AppSettings &settings)
{
    static const QHash<QString, QString> sounds = {
        {QStringLiteral("alarm"), QStringLiteral("ms-winsoundevent:Notification.Looping.Alarm1")},
        {QStringLiteral("bell"), QStringLiteral("ms-winsoundevent:Notification.Reminder")},
        {QStringLiteral("call"), QStringLiteral("ms-winsoundevent:Notification.Looping.Call1")},
        {QStringLiteral("chime"), QStringLiteral("ms-winsoundevent:Notification.Mail")},
        {QStringLiteral("funny"), QStringLiteral("ms-winsoundevent:Notification.Looping.Alarm4")},
        {QStringLiteral("horn"), QStringLiteral("ms-winsoundevent:Notification.Looping.Alarm8")},
        {QStringLiteral("message"), QStringLiteral("ms-winsoundevent:Notification.SMS")},
        {QStringLiteral("ping1"), QStringLiteral("ms-winsoundevent:Notification.IM")},
        {QStringLiteral("ping2"), QStringLiteral("ms-winsoundevent:Notification.Looping.Call5")},
    };
    const QString choice = settings.japan().value<QString>(QStringLiteral("notificationSound"));
    // The sound switch is tested first, so turning it off silences the toast whatever sound is
    // chosen. A source is still supplied with the silent flag.
    if (!settings.sound() || choice == QLatin1String("none"))
        return ReminderAudio{true, QStringLiteral("ms-winsoundevent:Notification.Default")};
    const auto it = sounds.constFind(choice);
    if (it == sounds.constEnd())
        return std::nullopt;
    return ReminderAudio{false, *it};
}

QString ReminderToastContent::notificationBody(const CalendarEvent &event, const AppSettings &settings,
                                               const AppStrings &strings, Instant reminder)
{
    const QString zone = settings.timezone();
    LocalDateTime start;
    // An all-day start keeps its written date and is not moved into the settings zone, where a
    // shift could land it on a neighbouring day. A timed start is converted. An unparsable all-day
    // start throws.
    if (event.allDay()) {
        const auto parts = iso8601::parse(event.start());
        if (!parts)
            throw FormatError(QStringLiteral("Invalid event start"));
        start = LocalDateTime::fromParts(*parts);
    } else {
        start = CalendarDates::inZone(event.start(), zone).local();
    }
    const ZonedDateTime remindedAt(reminder, CalendarDates::zone(zone));
    const CivilDate reminderDate = remindedAt.date();

    const QString locale = strings.intlLocale();
    const QString time = CalendarDates::time(start, settings, locale);
    const QString weekday = strings.t(key(weekdayKey(start.weekday())));

    // Division truncates toward zero, so 90 seconds before the start gives 1 and 90 seconds after
    // gives -1.
    const qint64 n = reminder.microsUntil(EventReminderPlan::reminderTime(event, 0, zone)) / (60LL * 1000 * 1000);
    const QString phrase = relativePhrase(n, strings);

    QString day;
    // Counts calendar days in the settings zone, not spans of 24 hours. A reminder at 23:50 for a
    // 00:10 start has offset 1, so it gets the tomorrow wording even though only 20 minutes
    // remain.
    const qint64 offset = start.date.dayNumber() - reminderDate.dayNumber();
    if (offset == 0) {
        day = phrase.isEmpty() ? fill(strings.t(key(stringKey("notification.time.today"))), {time})
                               : fill(strings.t(key(stringKey("notification.time.today.remaining"))), {time, phrase});
    } else if (offset == 1) {
        day = fill(strings.t(key(stringKey("notification.time.tomorrow"))), {weekday, time});
    } else {
        // Days are measured from the first day of the reminder's week. With weeks starting on
        // Monday and a reminder on Wednesday, Friday is 4 (this week) and the following Tuesday is
        // 8 (next week). Anything outside 0 to 13 gets the full date.
        const CivilDate weekStart = CalendarDates::weekStart(reminderDate, int(settings.firstWeekday()));
        const qint64 fromWeek = start.date.dayNumber() - weekStart.dayNumber();
        if (fromWeek >= 0 && fromWeek <= 6)
            day = fill(strings.t(key(stringKey("notification.time.this.week"))), {weekday, time});
        else if (fromWeek >= 7 && fromWeek <= 13)
            day = fill(strings.t(key(stringKey("notification.time.next.week"))), {weekday, time});
        else
            day = AiCardDateFormat::dateTime(start, locale, settings);
    }
    if (!event.location().isEmpty())
        day += QLatin1Char('\n') + fill(strings.t(key(stringKey("notification.time.location"))), {event.location()});
    return day;
}

ReminderToast ReminderToastContent::toast(const CalendarEvent &event, const EventNotificationTarget &target,
                                          Instant when, const AppSettings &settings, const AppStrings &strings)
{
    ReminderToast toast;
    toast.id = target.notificationId();
    toast.when = when;
    const QString title = eventDisplayTitle(event, strings);
    // A target with a snooze time marks a repeated reminder, which the title prefix shows.
    toast.title = target.snoozeAt() ? strings.t(key(stringKey("notification.snooze.prefix"))) + title : title;
    // The body is computed for the moment the toast appears, so a snoozed reminder counts its
    // minutes from the new time.
    toast.body = notificationBody(event, settings, strings, when);
    toast.payload = target.encode();
    toast.view = strings.t(key(stringKey("notification.action.view")));
    toast.snooze = strings.t(key(stringKey("notification.action.snooze")));
    // Must follow the payload assignment: the snooze button carries the same encoded target, told
    // apart by the prefix.
    toast.snoozePayload = snoozeActionPrefix + toast.payload;
    toast.audio = audio(settings);
    return toast;
}

// With no audio entry, sound is true and the source is a null value, which differs from the silent
// case, where sound is false.
QVariantMap ReminderToast::toChannelMap() const
{
    return {
        {QStringLiteral("id"), QVariant(int(id))},
        {QStringLiteral("when"), QVariant(qlonglong(when.millis()))},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("payload"), payload},
        {QStringLiteral("view"), view},
        {QStringLiteral("snooze"), snooze},
        {QStringLiteral("snoozePayload"), snoozePayload},
        {QStringLiteral("sound"), !(audio && audio->silent)},
        {QStringLiteral("soundSource"), audio ? QVariant(audio->source) : QVariant()},
    };
}
