#include "shared/services/calendar_sync/calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/utils/json.h"

#include <algorithm>

namespace {

using Reader = AccountSnapshotReader;

// The role of a "server" map; empty when it names none.
QString roleOf(const Json *server) { return Reader::effectiveRole(server).value_or(QString()); }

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

Task<> CalendarSyncEngine::setVisibility(QStringList, bool)
{
    refuse();
    co_return;
}

Task<> CalendarSyncEngine::synchronize() { co_return; }

QList<CalendarAccountCalendar> CalendarSyncEngine::calendars() const { return calendarsOf(*readSnapshot()); }

std::optional<QString> CalendarSyncEngine::defaultCalendarId() const { return defaultCalendarIdOf(*readSnapshot()); }

QString CalendarSyncEngine::effectiveEventRole(const QString &eventId, const Json &document) const
{
    return effectiveEventRoleOf(eventId, document);
}

const Json *CalendarSyncEngine::recordInput(const Json &record) { return Reader::input(record); }

QList<CalendarAccountCalendar> CalendarSyncEngine::calendarsOf(const Json &document)
{
    QList<std::pair<qint64, CalendarAccountCalendar>> found;
    const Json *records = Reader(document).records();
    if (!records)
        return {};
    QSet<QString> hidden;
    if (const Json *h = json::find(document, "hidden"); h && h->is_array())
        for (const Json &id : *h)
            if (id.is_string())
                hidden.insert(json::fromStd(id.get<std::string>()));
    for (auto it = records->begin(); it != records->end(); ++it) {
        const Json &record = it.value();
        if (!Reader::isLive(&record) || json::optString(record, "type") != QLatin1String("CALENDAR"))
            continue;
        static const Json empty = Json::object();
        const Json *inputPtr = Reader::input(record);
        const Json &input = inputPtr ? *inputPtr : empty;
        const Json *server = json::find(record, "server");
        CalendarAccountCalendar c;
        c.id = json::optString(record, "id").value_or(json::fromStd(it.key()));
        c.name = json::optString(input, "name").value_or(QString());
        if (auto color = CalendarEventCodec::parseColorText(json::optString(input, "color").value_or(QString())))
            c.color = *color;
        c.visible = !hidden.contains(c.id);
        c.partial = server && json::optBool(*server, "partial") == true;
        const QString role = roleOf(server);
        c.role = role.isEmpty() ? QStringLiteral("OWNER") : role;
        found.append({json::optInt(input, "sortOrder").value_or(0), c});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<CalendarAccountCalendar> out;
    for (const auto &entry : found)
        out.append(entry.second);
    return out;
}

std::optional<QString> CalendarSyncEngine::defaultCalendarIdOf(const Json &document)
{
    const QList<CalendarAccountCalendar> all = calendarsOf(document);
    const QString preferred = json::optString(document, "defaultCalendarId").value_or(QString());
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
    const Reader reader(document);
    const Json *record = reader.record(eventId);
    if (!record || !record->is_object())
        return QStringLiteral("NONE");
    const QString eventRole = roleOf(json::find(*record, "server"));
    QString calendarRole;
    if (const Json *input = Reader::input(*record)) {
        const QString calendarId = json::optString(*input, "calendarId").value_or(QString());
        if (const Json *calendar = reader.record(calendarId); Reader::isLive(calendar))
            calendarRole = roleOf(json::find(*calendar, "server"));
    }
    if (eventRole.isEmpty() && calendarRole.isEmpty())
        return QStringLiteral("OWNER");
    const QString best = rank(eventRole) >= rank(calendarRole) ? eventRole : calendarRole;
    return rank(best) == 0 ? QStringLiteral("NONE") : best;
}

DetachedCalendarSyncEngine::DetachedCalendarSyncEngine()
    : snapshot_(std::make_shared<const Json>(Json{{"userId", nullptr}, {"records", Json::object()}}))
{
}

Task<QString> DetachedCalendarSyncEngine::saveEvent(std::optional<qint64>, QString, Json)
{
    refuse();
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
