#pragma once

// Event maps in the service's input form for the account engine's tests of
// the schema, the merge and the application of server changes.

#include "shared/utils/json.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace account_event_fixtures {

// A copy of a value with one change made to it.
inline Json withChange(Json value, const std::function<void(Json &)> &change)
{
    change(value);
    return value;
}

// A map's keys in their order.
inline std::vector<std::string> keysOf(const Json &map)
{
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The n-th id of a test: a version-4 UUID in upper case.
inline std::string uuidOf(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString(); }

inline const std::string kEventId = "E0000000-0000-4000-8000-000000000001";
inline const std::string kCalendarId = "C0000000-0000-4000-8000-000000000001";

// A wall time in Tokyo (UTC+9 all year): {instant, localDateTime, timeZone}.
inline Json tokyo(const std::string &local)
{
    const QDateTime wall = QDateTime::fromString(QString::fromStdString(local), Qt::ISODate);
    const QDateTime utc = QDateTime(wall.date(), wall.time(), Qt::UTC).addSecs(-9 * 3600);
    return {{"instant", utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString()},
            {"localDateTime", local},
            {"timeZone", "Asia/Tokyo"}};
}

// One hour in Tokyo from `local`, with every list empty.
inline Json timedEvent(const std::string &local = "2026-05-01T09:00:00")
{
    const QDateTime start = QDateTime::fromString(QString::fromStdString(local), Qt::ISODate);
    return {{"calendarId", kCalendarId},
            {"title", "Standup"},
            {"notes", nullptr},
            {"location", nullptr},
            {"color", nullptr},
            {"allDay", false},
            {"start", tokyo(local)},
            {"end", tokyo(start.addSecs(3600).toString(Qt::ISODate).toStdString())},
            {"recurrence", nullptr},
            {"exceptions", Json::array()},
            {"reminders", Json::array()},
            {"attachments", Json::array()}};
}

inline Json allDayEvent(const std::string &from = "2026-05-01", const std::string &to = "2026-05-02")
{
    return {{"calendarId", kCalendarId},
            {"title", "Holiday"},
            {"notes", nullptr},
            {"location", nullptr},
            {"color", nullptr},
            {"allDay", true},
            {"startDate", from},
            {"endDateExclusive", to},
            {"timeZone", "Asia/Tokyo"},
            {"recurrence", nullptr},
            {"exceptions", Json::array()},
            {"reminders", Json::array()},
            {"attachments", Json::array()}};
}

// A rule with every selector list present and empty.
inline Json rule(const std::string &frequency, Json end = {{"type", "NEVER"}})
{
    return {{"specVersion", 1},
            {"frequency", frequency},
            {"interval", 1},
            {"weekStart", "MO"},
            {"byMonthDays", Json::array()},
            {"byMonths", Json::array()},
            {"byWeekNumbers", Json::array()},
            {"byYearDays", Json::array()},
            {"bySetPositions", Json::array()},
            {"byWeekdays", Json::array()},
            {"end", std::move(end)}};
}

// The occurrence key of a Tokyo series of kEventId at `compact` ("20260505T090000").
inline std::string tokyoKey(const std::string &compact, const std::string &id = kEventId)
{
    return id + "/" + compact + "/Asia/Tokyo";
}

inline Json exception(int n, const std::string &key, const std::string &type = "CANCEL", Json overrides = nullptr)
{
    return {{"exceptionId", uuidOf(n)}, {"occurrenceKey", key}, {"type", type}, {"overrides", std::move(overrides)}};
}

inline Json reminder(int n, int minutes) { return {{"reminderId", uuidOf(n)}, {"minutesBefore", minutes}}; }

// A stored image as the service binds it.
inline Json attachment(int n, const std::string &hash = "0123456789abcdef0123456789abcdef")
{
    const std::string key = "events/1001/20260501/" + hash + ".jpg";
    return {{"attachmentId", uuidOf(n)},
            {"displayName", "photo.jpg"},
            {"byteSize", 1024},
            {"sortOrder", n},
            {"bucket", "mirvo-images"},
            {"objectKey", key},
            {"canonicalUrl", "https://images.example.com/" + key},
            {"mimeType", "image/jpeg"},
            {"storageProvider", "ALIYUN_OSS"},
            {"etag", "0123456789ABCDEF0123456789ABCDEF"},
            {"inheritedFromAttachmentId", nullptr}};
}

// ---- account documents and the service's changes

inline const std::string kSignedInUser = "1001";
inline const std::string kOtherUser = "2002";

// A document of the signed-in user holding these records (by their "id").
inline Json accountDocument(const std::vector<Json> &records = {})
{
    Json map = Json::object();
    for (const Json &record : records)
        map[record["id"].get<std::string>()] = record;
    return {{"version", 1},
            {"userId", kSignedInUser},
            {"deviceId", "D0000000-0000-4000-8000-000000000001"},
            {"records", std::move(map)},
            {"outbox", Json::object()},
            {"hidden", Json::array()},
            {"baselineReady", true},
            {"dataEpoch", "EPOCH-1"}};
}

// The service's copy of an event: its input plus the service's own fields.
inline Json eventCopy(const std::string &id, Json input, qint64 version = 1, qint64 accessSeq = 1,
                      const std::string &role = "OWNER", const std::string &owner = kSignedInUser)
{
    input["eventId"] = id;
    input["version"] = version;
    input["accessSeq"] = accessSeq;
    input["effectiveRole"] = role;
    input["status"] = "ACTIVE";
    input["owner"] = {{"userId", owner}};
    input["todo"] = {{"revision", 0}, {"marks", Json::array()}};
    return input;
}

inline Json calendarCopy(const std::string &id, const std::string &name, qint64 version = 1, qint64 accessSeq = 1,
                         const std::string &role = "OWNER", const std::string &owner = kSignedInUser)
{
    return {{"calendarId", id},      {"name", name},      {"color", "#3366CC"}, {"sortOrder", 0},
            {"owner", {{"userId", owner}}}, {"effectiveRole", role}, {"partial", false}, {"status", "ACTIVE"},
            {"version", version},    {"accessSeq", accessSeq}};
}

// A record as the document keeps it after the service's copy was accepted.
inline Json recordOf(const std::string &type, const Json &server, qint64 revision = 1)
{
    const std::string id = type == "EVENT" ? server["eventId"].get<std::string>() : server["calendarId"].get<std::string>();
    return {{"id", id},
            {"type", type},
            {"revision", revision},
            {"server", server},
            {"accessSeq", server["accessSeq"]},
            {"serverVersion", server["version"]},
            {"effectiveRole", server["effectiveRole"]}};
}

inline Json upsertOf(const std::string &type, const Json &snapshot)
{
    const std::string id = type == "EVENT" ? snapshot["eventId"].get<std::string>() : snapshot["calendarId"].get<std::string>();
    return {{"entityType", type}, {"entityId", id},        {"changeKind", "UPSERT"}, {"snapshot", snapshot},
            {"reason", nullptr},  {"accessSeq", snapshot["accessSeq"]}, {"version", snapshot["version"]}};
}

inline Json goneOf(const std::string &type, const std::string &id, const std::string &kind, Json reason = nullptr,
                   qint64 version = 2, qint64 accessSeq = 2)
{
    return {{"entityType", type}, {"entityId", id},          {"changeKind", kind}, {"snapshot", nullptr},
            {"reason", std::move(reason)}, {"accessSeq", accessSeq}, {"version", version}};
}

} // namespace account_event_fixtures
