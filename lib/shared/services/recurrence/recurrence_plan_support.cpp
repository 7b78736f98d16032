/*
 * Builds the JSON pieces the edit planners work with and carries a stored exception over to a
 * series whose start has moved. Events become inputs through the codec, and startOf reads the
 * wall-clock start back out of such an input. rekeyed and keyText treat an occurrence key as text
 * with slash-separated parts, the second beginning with the compact date. The functions keep no
 * state of their own; renewReminderAndAttachmentIds changes its argument in place, while rekeyed
 * leaves the given exception alone.
 */
#include "shared/services/recurrence/recurrence_plan_support.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

namespace recurrence_plan {

Json inputOf(const CalendarEvent &event, const QString &zone, bool withId)
{
    Json input = CalendarEventCodec::toInput(event, zone);
    if (withId)
        input["eventId"] = event.id().toStdString();
    return input;
}

WallSeconds startOf(const Json &input)
{
    // An absent or non-boolean allDay counts as a timed event, so the start is then read from
    // start.localDateTime.
    const Json *allDay = json::find(input, "allDay");
    if (allDay && allDay->is_boolean() && allDay->get<bool>()) {
        const Json *date = json::find(input, "startDate");
        if (!date || !date->is_string())
            throw TypeError(QStringLiteral("Invalid event input: startDate"));
        return wall_clock::parseCivil(date->get_ref<const std::string &>());
    }
    const Json *start = json::find(input, "start");
    const Json *local = start ? json::find(*start, "localDateTime") : nullptr;
    if (!local || !local->is_string())
        throw TypeError(QStringLiteral("Invalid event input: start"));
    return wall_clock::parseCivil(local->get_ref<const std::string &>(), true);
}

Json deepCopy(const Json &value) { return json::parse(json::dump(value)); }

QString newId() { return CalendarEventCodec::newId(); }

QString keyText(const Json &exception)
{
    const Json *key = json::find(exception, "occurrenceKey");
    return key && key->is_string() ? json::fromStd(key->get_ref<const std::string &>()) : QString();
}

// Throws FormatError when no valid eight-character date follows the first slash of the old key.
// With days = 2, a key dated 20240130 is re-dated 20240201.
Json rekeyed(const Json &exception, const QString &id, qint64 days, WallSeconds newStart, bool allDay,
             const QString &zone)
{
    Json out = deepCopy(exception);
    const QString key = keyText(exception);
    const qsizetype first = key.indexOf(u'/');
    const QStringView middle = first < 0 ? QStringView() : QStringView(key).mid(first + 1, 8);
    std::optional<CivilDate> date;
    if (middle.size() == 8) {
        QString text;
        text.append(middle.left(4)).append(u'-').append(middle.mid(4, 2)).append(u'-').append(middle.mid(6, 2));
        date = CivilDate::parse(text);
    }
    if (!date)
        throw FormatError(QStringLiteral("Invalid occurrence key"));
    const WallSeconds day = wall_clock::atDay(date->dayNumber() + days);
    QString rekeyedKey = id.toUpper() + u'/' + wall_clock::compactCivil(day);
    // Only the time of day is taken from newStart: mid(9) skips its date and separator, while the
    // date comes from the shifted key.
    if (allDay)
        rekeyedKey += QStringLiteral("/ALLDAY");
    else
        rekeyedKey += u'T' + wall_clock::compactLocal(newStart).mid(9) + u'/' + zone;
    out["occurrenceKey"] = rekeyedKey.toStdString();
    return out;
}

void renewReminderAndAttachmentIds(Json &input)
{
    if (Json *reminders = input.contains("reminders") ? &input["reminders"] : nullptr; reminders && reminders->is_array()) {
        for (Json &r : *reminders) {
            if (r.is_object())
                r["reminderId"] = newId().toStdString();
        }
    }
    if (Json *attachments = input.contains("attachments") ? &input["attachments"] : nullptr;
        attachments && attachments->is_array()) {
        for (Json &a : *attachments) {
            if (!a.is_object())
                continue;
            const Json *inherited = json::find(a, "inheritedFromAttachmentId");
            // An attachment that was already inherited keeps its first origin, so repeated copies
            // do not form a chain. The origin has to be read before attachmentId is overwritten
            // below.
            const Json origin = inherited && !inherited->is_null() ? *inherited
                                : json::find(a, "attachmentId")   ? a["attachmentId"]
                                                                  : Json(nullptr);
            a["attachmentId"] = newId().toStdString();
            a["inheritedFromAttachmentId"] = origin;
        }
    }
}

} // namespace recurrence_plan
