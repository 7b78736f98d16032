/*
 * Reads calendars, the default calendar and the role on an event out of a sync document, a JSON
 * object whose "records" maps ids to records. The list and the default come from the current
 * snapshot, through static functions that work on whatever document they are given. A record can
 * hold a "server" copy and a "draft": names, colours and calendar ids come from the draft when
 * there is one, roles only from the server copy. Values of the wrong JSON type count as absent.
 * The detached engine at the end starts with no user and no records, and its write operations here
 * end in CalendarSyncFailure.
 */
#include "shared/services/calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/utils/json.h"

#include <algorithm>

namespace {

bool isTrue(const Json &object, std::string_view key)
{
    const Json *v = object.is_object() ? json::find(object, key) : nullptr;
    return v && v->is_boolean() && v->get<bool>();
}

bool isLive(const Json &record) { return record.is_object() && !isTrue(record, "deleted") && !isTrue(record, "removed"); }

// The fallback replaces a missing or non-text value, but not an empty text: an "id" of "" stays ""
// and does not become the record's key.
QString textAt(const Json &object, std::string_view key, const QString &fallback = {})
{
    const Json *v = object.is_object() ? json::find(object, key) : nullptr;
    return v && v->is_string() ? json::fromStd(v->get<std::string>()) : fallback;
}

QString roleOf(const Json *server)
{
    if (!server || !server->is_object())
        return {};
    return textAt(*server, "effectiveRole");
}

// Orders the roles so that two can be compared. An empty or unknown role gets 0, below VIEWER,
// which effectiveEventRoleOf turns into "NONE".
int rank(const QString &role)
{
    if (role == QLatin1String("OWNER"))
        return 3;
    if (role == QLatin1String("EDITOR"))
        return 2;
    if (role == QLatin1String("VIEWER"))
        return 1;
    return 0;
}

[[noreturn]] void refuse() { throw CalendarSyncFailure(QStringLiteral("Sign in to change account calendars.")); }

} // namespace

Json CalendarSyncEngine::rawSnapshot() const { return *readSnapshot(); }

// The result is built from copied values, so it stays valid after the snapshot has been replaced.
QList<CalendarAccountCalendar> CalendarSyncEngine::calendars() const { return calendarsOf(*readSnapshot()); }

std::optional<QString> CalendarSyncEngine::defaultCalendarId() const { return defaultCalendarIdOf(*readSnapshot()); }

QString CalendarSyncEngine::effectiveEventRole(const QString &eventId, const Json &document) const
{
    return effectiveEventRoleOf(eventId, document);
}

// Picks the draft whole, without merging: a draft of {} hides every value of the server copy. The
// pointer leads into `record` and is valid only as long as that record is.
const Json *CalendarSyncEngine::recordInput(const Json &record)
{
    if (!record.is_object())
        return nullptr;
    if (const Json *draft = json::find(record, "draft"); draft && draft->is_object())
        return draft;
    if (const Json *server = json::find(record, "server"); server && server->is_object())
        return server;
    return nullptr;
}

QList<CalendarAccountCalendar> CalendarSyncEngine::calendarsOf(const Json &document)
{
    QList<std::pair<qint64, CalendarAccountCalendar>> found;
    const Json *records = document.is_object() ? json::find(document, "records") : nullptr;
    if (!records || !records->is_object())
        return {};
    QSet<QString> hidden;
    if (const Json *h = json::find(document, "hidden"); h && h->is_array())
        for (const Json &id : *h)
            if (id.is_string())
                hidden.insert(json::fromStd(id.get<std::string>()));
    for (auto it = records->begin(); it != records->end(); ++it) {
        const Json &record = it.value();
        if (!isLive(record) || textAt(record, "type") != QLatin1String("CALENDAR"))
            continue;
        // A shared empty object lets `input` be a plain reference, without copying a record. A
        // calendar with neither draft nor server copy is still listed, with an empty name.
        static const Json empty = Json::object();
        const Json *inputPtr = recordInput(record);
        const Json &input = inputPtr ? *inputPtr : empty;
        const Json *server = json::find(record, "server");
        CalendarAccountCalendar c;
        c.id = textAt(record, "id", json::fromStd(it.key()));
        c.name = textAt(input, "name");
        if (auto color = CalendarEventCodec::parseColorText(textAt(input, "color")))
            c.color = *color;
        // Hidden ids are compared with the id found just above, which is the map key only when the
        // record has no "id" text.
        c.visible = !hidden.contains(c.id);
        c.partial = server && isTrue(*server, "partial");
        const QString role = roleOf(server);
        // A calendar without a role from the server counts as the user's own, so one that exists
        // only as a draft comes out as OWNER.
        c.role = role.isEmpty() ? QStringLiteral("OWNER") : role;
        found.append({json::optInt(input, "sortOrder").value_or(0), c});
    }
    // A missing sortOrder counts as 0. The stable sort keeps calendars with equal values in the
    // order of the records: A with 2, B with none and C with 0 come out as B, C, A.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<CalendarAccountCalendar> out;
    for (const auto &entry : found)
        out.append(entry.second);
    return out;
}

// The preferred calendar is taken only while it is listed and writable; otherwise the first
// writable one in sort order stands in. Visibility plays no part, so a hidden calendar can be the
// default. None is returned when no calendar is writable.
std::optional<QString> CalendarSyncEngine::defaultCalendarIdOf(const Json &document)
{
    const QList<CalendarAccountCalendar> all = calendarsOf(document);
    const QString preferred = document.is_object() ? textAt(document, "defaultCalendarId") : QString();
    for (const CalendarAccountCalendar &c : all)
        if (c.id == preferred && c.writable())
            return c.id;
    for (const CalendarAccountCalendar &c : all)
        if (c.writable())
            return c.id;
    return std::nullopt;
}

QString CalendarSyncEngine::effectiveEventRoleOf(const QString &eventId, const Json &document)
{
    const Json *records = document.is_object() ? json::find(document, "records") : nullptr;
    if (!records || !records->is_object())
        return QStringLiteral("NONE");
    const Json *record = json::find(*records, eventId.toStdString());
    if (!record || !record->is_object())
        return QStringLiteral("NONE");
    const QString eventRole = roleOf(json::find(*record, "server"));
    QString calendarRole;
    if (const Json *input = recordInput(*record)) {
        const QString calendarId = textAt(*input, "calendarId");
        // A deleted or removed calendar gives no role, so the event's own role then decides alone.
        if (const Json *calendar = json::find(*records, calendarId.toStdString()); calendar && isLive(*calendar))
            calendarRole = roleOf(json::find(*calendar, "server"));
    }
    // Must come before the ranking: two empty roles mean that the server has named none and the
    // event is the user's own, while the ranking below would turn them into "NONE".
    if (eventRole.isEmpty() && calendarRole.isEmpty())
        return QStringLiteral("OWNER");
    // The stronger role wins: VIEWER on the event (1) and EDITOR on its calendar (2) give EDITOR.
    // When both rank 0 and at least one is an unknown text, the answer is "NONE".
    const QString best = rank(eventRole) >= rank(calendarRole) ? eventRole : calendarRole;
    return rank(best) == 0 ? QStringLiteral("NONE") : best;
}

// For this document calendarsOf gives an empty list, defaultCalendarIdOf none and
// effectiveEventRoleOf "NONE".
DetachedCalendarSyncEngine::DetachedCalendarSyncEngine()
    : snapshot_(std::make_shared<const Json>(Json{{"userId", nullptr}, {"records", Json::object()}}))
{
}

Task<QString> DetachedCalendarSyncEngine::saveEvent(std::optional<qint64>, QString, Json)
{
    refuse();
    // Never reached, but it makes the body a coroutine, so the exception goes to the task's
    // promise and does not leave the call directly. The other write operations below rely on the
    // same.
    co_return QString();
}

Task<> DetachedCalendarSyncEngine::saveOccurrence(QString, Json, qint64)
{
    refuse();
    co_return;
}

Task<QString> DetachedCalendarSyncEngine::saveFutureSeries(QString, bool, QStringList, qint64, QString, SharedJson,
                                                           SharedJson, QString, SharedJson)
{
    refuse();
    co_return QString();
}

Task<QString> DetachedCalendarSyncEngine::moveEvent(QString, QString, QString, qint64, Json, std::optional<QString>,
                                                    SharedJson, SharedJson)
{
    refuse();
    co_return QString();
}

Task<> DetachedCalendarSyncEngine::deleteEvent(QString, qint64)
{
    refuse();
    co_return;
}

Task<> DetachedCalendarSyncEngine::setTodoCompletion(QString, QString, bool)
{
    refuse();
    co_return;
}
