/*
 * Reads and writes event presets as JSON, and works out the start, end, calendar and colour of an
 * event made from one. Reading is strict about the four clock values, which must be present and in
 * range, but lenient about order and calendar, where an unusable value falls back or counts as
 * none. The clocks carry no date; startOn and endOn join them to a day given by the caller.
 * Calendar and colour are looked up only on request, so a preset may name an entry that has since
 * gone and fall through to the next source.
 */
#include "shared/services/creation/event_creation_template.h"

#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QRegularExpression>
#include <cmath>

namespace {

const QString kLegacyCalendarPrefix = QStringLiteral("mirvo:");

// Folds a missing member and a JSON null into one case for the callers. The pointer refers into
// the object, so it is good only while that object lives and is unchanged.
const Json *presentMember(const Json &object, std::string_view key)
{
    const Json *value = json::find(object, key);
    return value && !value->is_null() ? value : nullptr;
}

// Absent or null gives none, while a value of another kind throws with the key in its message. An
// empty string is returned as it is; callers that want it dropped pass the result through
// nonBlank.
std::optional<QString> templateText(const Json &object, std::string_view key)
{
    const Json *value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw TypeError(QStringLiteral("Invalid template ") + QString::fromUtf8(key.data(), qsizetype(key.size())));
    return json::fromStd(value->get<std::string>());
}

// The clock values have no default: a missing key fails just like a number out of range. The upper
// limit is inclusive, so with max 23 the hour 23 passes and 24 throws.
int templateTime(const Json &object, std::string_view key, int max)
{
    const Json *value = json::find(object, key);
    const std::optional<qint64> number = value ? json::asInt(*value) : std::nullopt;
    if (!number || *number < 0 || *number > max)
        throw FormatError(QStringLiteral("Invalid template ") + QString::fromUtf8(key.data(), qsizetype(key.size())));
    return int(*number);
}

// Seconds before the start (zero or negative) to whole minutes, halves away
// from zero; other values are skipped, repeats dropped.
QList<qint64> remindersFromAlerts(const Json &object)
{
    // A document without alerts gets the 15-minute reminder, whereas an empty array means no
    // reminders at all. Keep the two cases apart.
    const Json *alerts = presentMember(object, "alerts");
    if (!alerts)
        return {15};
    if (!alerts->is_array())
        throw TypeError(QStringLiteral("Invalid template alerts"));
    QList<qint64> out;
    for (const Json &alert : *alerts) {
        const std::optional<double> seconds = json::asFiniteDouble(alert);
        if (!seconds || *seconds > 0)
            continue;
        // The sign is turned before rounding: -900 gives 15, and -90 gives 1.5 and so 2.
        const double minutes = std::round(-*seconds / 60.0);
        // Converting a double beyond the range of qint64 is undefined, so huge values are dropped
        // first. The bound also leaves room for toJson to multiply by -60 again.
        if (minutes > 9.0e15)
            continue;
        const qint64 value = qint64(minutes);
        if (!out.contains(value))
            out.append(value);
    }
    return out;
}

// Blank text becomes none, but text that passes keeps its surrounding spaces, since the trimmed
// copy serves only the test.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty() ? text : std::nullopt;
}

std::optional<QString> templateCalendar(const Json &object)
{
    // The mere presence of "calendarId" decides, even when it is null or blank: the older key is
    // then not consulted. Unlike the other text members, a wrong kind here means no calendar
    // instead of an error.
    if (json::find(object, "calendarId")) {
        const Json &value = *json::find(object, "calendarId");
        if (!value.is_string())
            return std::nullopt;
        return nonBlank(json::fromStd(value.get<std::string>()));
    }
    // Documents of the earlier edition named the calendar so.
    const Json *legacy = json::find(object, "calendarIdentifier");
    if (!legacy || !legacy->is_string())
        return std::nullopt;
    const QString id = json::fromStd(legacy->get<std::string>());
    // An older id is kept whole, prefix included, and must have at least one character after the
    // prefix.
    if (id.startsWith(kLegacyCalendarPrefix) && id.size() > kLegacyCalendarPrefix.size())
        return id;
    return std::nullopt;
}

// Adds the time to the day's midnight in microseconds: 09:30 is 570 minutes, or 34,200,000,000.
// That exceeds a 32-bit int, hence the widening of the hour before the multiplication.
LocalDateTime atTimeOfDay(const CivilDate &day, int hour, int minute)
{
    return LocalDateTime::fromWallMicros(LocalDateTime::atMidnight(day).wallMicros()
                                         + (qint64(hour) * 60 + minute) * 60'000'000);
}

} // namespace

EventCreationTemplate EventCreationTemplate::fromJson(const Json &object, int fallbackOrder)
{
    if (!object.is_object())
        throw TypeError(QStringLiteral("Invalid template"));
    EventCreationTemplate t;
    t.calendarId = templateCalendar(object);
    const std::optional<QString> id = templateText(object, "id");
    // Only a missing or null id is replaced, so reading the same document without an id twice
    // gives two different ids.
    t.id = id ? *id : uuid::newV4().toLower();
    t.title = templateText(object, "title").value_or(QString());
    t.location = templateText(object, "location").value_or(QString());
    t.startHour = templateTime(object, "startHour", 23);
    t.startMinute = templateTime(object, "startMinute", 59);
    t.endHour = templateTime(object, "endHour", 23);
    t.endMinute = templateTime(object, "endMinute", 59);
    t.reminders = remindersFromAlerts(object);
    if (const Json *color = presentMember(object, "color")) {
        const std::optional<qint64> value = json::asInt(*color);
        if (!value)
            throw TypeError(QStringLiteral("Invalid template color"));
        t.color = value;
    }
    // A blank id counts as none, yet a value that is not a string still throws inside
    // templateText.
    t.customColorId = nonBlank(templateText(object, "customColorId"));
    if (const Json *fields = presentMember(object, "syncFields")) {
        if (!fields->is_object())
            throw TypeError(QStringLiteral("Invalid template syncFields"));
        // An empty object leaves syncFields null, so that "nothing sent" has one form here; toJson
        // leaves out both forms.
        if (!fields->empty())
            t.syncFields = shared_json::share(*fields);
    }
    const Json *order = json::find(object, "order");
    const std::optional<qint64> position = order ? json::asInt(*order) : std::nullopt;
    // The range is checked before narrowing to int. A missing, non-integer or too large order
    // takes the caller's fallback and does not throw.
    t.order = position && *position >= std::numeric_limits<int>::min() && *position <= std::numeric_limits<int>::max()
                  ? int(*position)
                  : fallbackOrder;
    return t;
}

Json EventCreationTemplate::toJson() const
{
    // Reverses the reading of alerts: 15 minutes become -900 seconds. The array is written even
    // when empty, because fromJson would take a missing one as the 15-minute default.
    Json alerts = Json::array();
    for (const qint64 minutes : reminders)
        alerts.push_back(minutes * -60);
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["location"] = json::toStd(location);
    out["startHour"] = startHour;
    out["startMinute"] = startMinute;
    out["endHour"] = endHour;
    out["endMinute"] = endMinute;
    out["alerts"] = std::move(alerts);
    // Unset optional members are left out, not written as null. A calendar read under the older
    // key is written back as "calendarId".
    if (calendarId)
        out["calendarId"] = json::toStd(*calendarId);
    if (color)
        out["color"] = *color;
    if (customColorId)
        out["customColorId"] = json::toStd(*customColorId);
    if (syncFields && !syncFields->empty())
        out["syncFields"] = *syncFields;
    out["order"] = order;
    return out;
}

// Uses the shortcuts' list positions as order and gives each template a fresh id, so a second call
// yields new ids. Hours and minutes are copied without a range check; 14:30 gives 14:30 to 15:30.
QList<EventCreationTemplate> EventCreationTemplate::fromTimeShortcuts(const QList<std::pair<int, int>> &shortcuts)
{
    QList<EventCreationTemplate> out;
    for (qsizetype i = 0; i < shortcuts.size(); ++i) {
        const auto [hour, minute] = shortcuts[i];
        EventCreationTemplate t;
        t.id = uuid::newV4().toLower();
        t.startHour = hour;
        t.startMinute = minute;
        t.endHour = hour == 23 ? 23 : hour + 1;
        t.endMinute = minute;
        t.reminders = {15};
        t.order = int(i);
        out.append(std::move(t));
    }
    return out;
}

std::optional<qint64> EventCreationTemplate::resolveColor(const QList<EventNamedColor> &namedColors) const
{
    // An id missing from the table is no error; the search just falls through to the fixed colour
    // and then to the account's.
    if (colorId)
        for (const EventNamedColor &named : namedColors)
            if (named.id == *colorId)
                return qint64(named.color);
    if (color)
        return color;
    return syncedColor();
}

std::optional<qint64> EventCreationTemplate::syncedColor() const
{
    static const QRegularExpression hex(QStringLiteral("^#?[0-9a-fA-F]{6}$"));
    const Json *value = syncFields ? json::find(*syncFields, "colorHex") : nullptr;
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = json::fromStd(value->get<std::string>());
    if (!hex.match(text).hasMatch())
        return std::nullopt;
    // The number parser does not take the hash sign, so it goes first. The alpha bits are then
    // set: "#3366CC" becomes 0xFF3366CC, which stays positive because it is built unsigned before
    // widening.
    if (text.startsWith(u'#'))
        text.remove(0, 1);
    return qint64(0xFF000000u | text.toUInt(nullptr, 16));
}

LocalDateTime EventCreationTemplate::startOn(const CivilDate &day) const
{
    return atTimeOfDay(day, startHour, startMinute);
}

LocalDateTime EventCreationTemplate::endOn(const CivilDate &day) const
{
    // Compares minutes of the day: 22:00 to 01:30 is 90 against 1320, so the end moves to the next
    // day. Equal times stay on the same day.
    const bool nextDay = endHour * 60 + endMinute < startHour * 60 + startMinute;
    return atTimeOfDay(nextDay ? day.addDays(1) : day, endHour, endMinute);
}

std::optional<MirvoCalendar> eventTemplateCalendar(const MirvoEventService &events,
                                                   const EventCreationTemplate &eventTemplate)
{
    // The list is fetched once, so all three attempts judge the same calendars. A template's own
    // calendar that is no longer writable is not found here and gives way to the default.
    const std::vector<MirvoCalendar> writable = events.writableCalendars();
    const auto byId = [&writable](const QString &id) -> std::optional<MirvoCalendar> {
        for (const MirvoCalendar &calendar : writable)
            if (calendar.id() == id)
                return calendar;
        return std::nullopt;
    };
    if (eventTemplate.calendarId)
        if (auto own = byId(*eventTemplate.calendarId))
            return own;
    if (const std::optional<QString> fallback = events.defaultCalendarId())
        if (auto found = byId(*fallback))
            return found;
    if (!writable.empty())
        return writable.front();
    return std::nullopt;
}

std::optional<qint64> eventTemplateCustomColor(const EventCreationTemplate &eventTemplate,
                                               const EventCreationColorService &colors)
{
    // A custom colour absent from the palette, for instance because it is not loaded yet, falls
    // through to resolveColor with the store's named colours.
    if (eventTemplate.customColorId)
        for (const EventNamedColor &named : colors.colors())
            if (named.id == *eventTemplate.customColorId)
                return qint64(named.color);
    return eventTemplate.resolveColor(EventCreationStore::instance().namedColors());
}
