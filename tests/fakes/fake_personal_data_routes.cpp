/*
 * Answers pull and push calls over per-user objects held in memory. A write goes through put,
 * which raises the object's version and appends a change to one log shared by all users. Pull
 * walks that log from the caller's cursor and reads the object behind a change as it stands now.
 * Push hands its items one by one to pushItem, which compares base version and stored version
 * before it calls put and keeps the result under the mutation id. The registered handlers capture
 * this object's address, so it must stay alive and in place while the service can call them.
 */
#include "fakes/fake_personal_data_routes.h"

#include "shared/services/account/personal_data_sync_engine.h"
#include "shared/utils/json.h"

#include <QUuid>

namespace fakes {

namespace {

QString fieldText(const Json &body, const char *key)
{
    const Json *value = body.is_object() ? json::find(body, key) : nullptr;
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

// The type is part of the key, so the same object key under two types names two objects. The slash
// also keeps the result from being empty, which pull relies on to tell object changes from raw
// records.
QString personalKeyOf(const QString &type, const QString &objectKey) { return type + u'/' + objectKey; }

// The payload shapes the service accepts.
bool personalWellShaped(const QString &type, const Json &payload)
{
    if (!payload.is_object())
        return false;
    const auto has = [&](const char *key, bool (Json::*test)() const noexcept) {
        const Json *value = json::find(payload, key);
        return value && (value->*test)();
    };
    if (type == QLatin1String("TEMPLATE_COLLECTION"))
        return has("templates", &Json::is_array);
    if (type == QLatin1String("DATE_COLOR_SETTINGS"))
        return has("names", &Json::is_object) && has("order", &Json::is_array);
    if (type == QLatin1String("NOTE"))
        return has("text", &Json::is_string);
    if (type == QLatin1String("DATE_COLOR_MONTH"))
        return has("days", &Json::is_object);
    // An unknown type ends as "VALIDATION_FAILED" in pushItem. The public put skips this test, so
    // a test can store a shape that a push could not.
    return false;
}

} // namespace

FakePersonalDataRoutes::FakePersonalDataRoutes(FakeCalendarService &service)
{
    service.handle(pullPath, [this](const FakeCalendarCall &c) { return pull(c); });
    service.handle(pushPath, [this](const FakeCalendarCall &c) { return push(c); });
}

QString FakePersonalDataRoutes::noteKeyOf(const QString &userId)
{
    // A version 5 UUID is computed from its name, so a user id gives the same key on each call.
    return QUuid::createUuidV5(PersonalDataSyncEngine::mainNoteNamespace, (QStringLiteral("MAIN_NOTE:") + userId).toUtf8())
        .toString(QUuid::WithoutBraces)
        .toUpper();
}

void FakePersonalDataRoutes::logChange(const QString &userId, const QString &key, Json raw)
{
    // The number is raised before use, so the first change gets 1 and cursor 0 lies before the
    // whole log. Users share the counter, so one user's numbers can have gaps.
    changes_.push_back({++seq_, userId, key, std::move(raw)});
}

void FakePersonalDataRoutes::put(const QString &userId, const QString &type, const QString &objectKey, Json payload)
{
    // A new object starts at version 0 and leaves here with 1. A later put goes on counting from
    // the stored version.
    Object &object = objects_[userId][personalKeyOf(type, objectKey)];
    object.type = type;
    object.objectKey = objectKey;
    object.payload = std::move(payload);
    object.deleted = false;
    ++object.version;
    logChange(userId, personalKeyOf(type, objectKey));
}

void FakePersonalDataRoutes::putRaw(const QString &userId, Json record) { logChange(userId, QString(), std::move(record)); }

const FakePersonalDataRoutes::Object *FakePersonalDataRoutes::find(const QString &userId, const QString &type,
                                                                   const QString &objectKey) const
{
    const auto user = objects_.find(userId);
    if (user == objects_.end())
        return nullptr;
    const auto found = user->second.find(personalKeyOf(type, objectKey));
    return found == user->second.end() ? nullptr : &found->second;
}

qint64 FakePersonalDataRoutes::cursorOf(const QString &userId) const
{
    qint64 cursor = 0;
    // The log grows in rising order, so the last match is the highest; a user without changes gets
    // 0.
    for (const Change &change : changes_)
        if (change.userId == userId)
            cursor = change.seq;
    return cursor;
}

Json FakePersonalDataRoutes::recordOf(const Object &object) const
{
    Json record = {{"type", object.type.toStdString()},
                   {"objectKey", object.objectKey.toStdString()},
                   {"payload", object.payload},
                   {"version", object.version}};
    if (object.deleted)
        record["deleted"] = true;
    return record;
}

Json FakePersonalDataRoutes::pull(const FakeCalendarCall &call)
{
    const qint64 cursor = json::optInt(call.body, "cursor").value_or(0);
    const qint64 limit = json::optInt(call.body, "limit").value_or(200);
    // Cursor 0 asks for everything and is exempt. With oldestCursor 5, cursor 3 is refused while 0
    // and 5 are served.
    if (cursor > 0 && cursor < oldestCursor)
        throw FakeRefusal{409, 7105, QStringLiteral("The cursor expired."), Json::object(), {}};
    Json items = Json::array();
    qint64 next = cursor;
    bool more = false;
    for (const Change &change : changes_) {
        if (change.userId != call.userId || change.seq <= cursor)
            continue;
        // Tested only once another change of this user turns up, so "hasMore" is true only if
        // something is left. With three changes and limit 2, the third sets it and the cursor
        // stays at the second.
        if (qint64(items.size()) >= limit) {
            more = true;
            break;
        }
        if (change.key.isEmpty()) {
            items.push_back(change.raw);
        } else {
            // The log holds no payload for this case: an object changed twice is sent twice, both
            // times in its latest state.
            const Object &object = objects_[call.userId][change.key];
            items.push_back(recordOf(object));
        }
        next = change.seq;
    }
    return {{"nextCursor", next}, {"hasMore", more}, {"mainNoteId", noteKeyOf(call.userId).toStdString()},
            {"items", std::move(items)}};
}

Json FakePersonalDataRoutes::push(const FakeCalendarCall &call)
{
    const Json *items = json::find(call.body, "items");
    if (!items || !items->is_array())
        throw FakeRefusal{400, 400, QStringLiteral("Items are required."), Json::object(), {}};
    Json results = Json::array();
    for (const Json &item : *items) {
        Json result = pushItem(call.userId, item);
        results.push_back(result);
        // Only the answer is doubled; the item itself went through pushItem once.
        if (doubleResults) {
            result["status"] = "NO_CHANGE";
            results.push_back(std::move(result));
        }
    }
    doubleResults = false;
    return {{"results", std::move(results)}};
}

Json FakePersonalDataRoutes::pushItem(const QString &userId, const Json &item)
{
    const QString mutationId = fieldText(item, "mutationId");
    // A known id is answered before the rest of the item is read. Refusals are stored as well, so
    // a new attempt after "VERSION_OUTDATED" needs a new mutation id.
    if (const auto replay = results_.find(mutationId); replay != results_.end())
        return replay->second;
    const QString op = fieldText(item, "op");
    const QString type = fieldText(item, "type");
    const QString objectKey = fieldText(item, "objectKey");
    const Json payload = item.value("payload", Json());
    Json result = {{"mutationId", mutationId.toStdString()}};
    if (op == QLatin1String("ARCHIVE")) {
        archive_.push_back({userId, type, objectKey, payload});
        result["status"] = "ARCHIVED";
    } else if (!personalWellShaped(type, payload) || (refuse && refuse(type, payload))) {
        result["status"] = "VALIDATION_FAILED";
    } else {
        Object *current = nullptr;
        if (auto user = objects_.find(userId); user != objects_.end())
            if (auto found = user->second.find(personalKeyOf(type, objectKey)); found != user->second.end())
                current = &found->second;
        const bool exists = current && !current->deleted;
        const Json base = item.value("baseVersion", Json());
        // A live object at version 3 needs base 3; 2 or no base is outdated. For a new or deleted
        // object the base must be null or absent.
        const bool baseMatches = exists ? base.is_number_integer() && base.get<qint64>() == current->version
                                        : base.is_null();
        if (!baseMatches) {
            result["status"] = "VERSION_OUTDATED";
            result["current"] = exists ? recordOf(*current) : Json();
        } else if (exists && current->payload == payload) {
            // An equal payload leaves version and log alone, so other pulls see no change.
            result["status"] = "NO_CHANGE";
            result["version"] = current->version;
        } else {
            put(userId, type, objectKey, payload);
            result["status"] = "APPLIED";
            result["version"] = find(userId, type, objectKey)->version;
        }
    }
    ++applied[mutationId];
    results_[mutationId] = result;
    return result;
}

} // namespace fakes
