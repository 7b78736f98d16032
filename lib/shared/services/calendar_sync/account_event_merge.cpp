#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/json.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using account_json::equal;

const Json &mergeMember(const Json &map, std::string_view key)
{
    static const Json none;
    const Json *found = json::find(map, key);
    return found ? *found : none;
}

// The three-way choice: the remote value where local kept the base, else the
// local one; a clash (both changed, differently) is only recorded.
const Json &chooseThreeWay(const Json &base, const Json &local, const Json &remote, const QString &path,
                           QStringList &conflicts)
{
    if (equal(local, base))
        return remote;
    if (!equal(remote, base) && !equal(local, remote))
        conflicts << path;
    return local;
}

const std::string *mergeItemId(const Json &item, const char *idKey)
{
    const Json &id = mergeMember(item, idKey);
    return item.is_object() && id.is_string() ? &id.get_ref<const std::string &>() : nullptr;
}

Json *listOfSide(Json &side, const char *kind)
{
    Json *list = side.contains(kind) ? &side[kind] : nullptr;
    return list && list->is_array() ? list : nullptr;
}

// Lines up items the service re-created under a new id with their base and
// local forms: a base item the remote side lacks takes the id of the first
// unknown remote item that matches it.
void rebindIdentities(Json &base, Json &local, Json &remote, const char *kind, const char *idKey,
                      const std::function<bool(const Json &, const Json &)> &matches)
{
    Json *baseList = listOfSide(base, kind);
    Json *localList = listOfSide(local, kind);
    Json *remoteList = listOfSide(remote, kind);
    if (!baseList || !remoteList)
        return;
    std::set<std::string> known, remoteIds;
    for (Json *list : {baseList, localList})
        if (list)
            for (const Json &item : *list)
                if (const std::string *id = mergeItemId(item, idKey))
                    known.insert(*id);
    std::vector<const Json *> candidates;
    for (const Json &item : *remoteList)
        if (const std::string *id = mergeItemId(item, idKey)) {
            remoteIds.insert(*id);
            if (!known.count(*id))
                candidates.push_back(&item);
        }
    std::map<std::string, std::string> rebound;
    for (const Json &item : *baseList) {
        const std::string *id = mergeItemId(item, idKey);
        if (!id || remoteIds.count(*id))
            continue;
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Json *candidate) { return matches(item, *candidate); });
        if (found == candidates.end())
            continue;
        rebound[*id] = *mergeItemId(**found, idKey);
        candidates.erase(found);
    }
    if (rebound.empty())
        return;
    for (Json *list : {baseList, localList}) {
        if (!list)
            continue;
        for (Json &item : *list) {
            const std::string *id = mergeItemId(item, idKey);
            const auto renamed = id ? rebound.find(*id) : rebound.end();
            if (renamed == rebound.end())
                continue;
            item[idKey] = renamed->second;
            // The new id is the remote item's own: the item is that binding now.
            if (std::string_view(kind) == "attachments")
                item.erase("inheritedFromAttachmentId");
        }
    }
}

bool sameReminder(const Json &a, const Json &b)
{
    return equal(mergeMember(a, "minutesBefore"), mergeMember(b, "minutesBefore"));
}

bool sameStoredFile(const Json &a, const Json &b)
{
    for (const char *key : {"mimeType", "byteSize", "storageProvider", "bucket", "objectKey", "canonicalUrl", "etag"})
        if (!equal(mergeMember(a, key), mergeMember(b, key)))
            return false;
    return true;
}

const char *const kTimeGroupKeys[] = {"allDay", "start", "end", "startDate", "endDateExclusive", "timeZone"};

Json timeGroupOf(const Json &side)
{
    Json group = Json::object();
    for (const char *key : kTimeGroupKeys)
        if (const Json *value = json::find(side, key))
            group[key] = *value;
    return group;
}

// The map items of a list by their key; a later item replaces an earlier one.
std::map<std::string, const Json *> indexItems(const Json &list, const char *idKey)
{
    std::map<std::string, const Json *> index;
    if (!list.is_array())
        return index;
    for (const Json &item : list)
        if (const std::string *id = mergeItemId(item, idKey))
            index[*id] = &item;
    return index;
}

const Json &mergeIndexed(const std::map<std::string, const Json *> &index, const std::string &key)
{
    static const Json none;
    const auto it = index.find(key);
    return it == index.end() ? none : *it->second;
}

// The day number of an event's start date: its startDate when all-day, else
// the date part of its start's local time.
std::optional<qint64> startDayOf(const Json &event)
{
    const bool allDay = mergeMember(event, "allDay") == true;
    const Json &text = allDay ? mergeMember(event, "startDate")
                              : mergeMember(mergeMember(event, "start"), "localDateTime");
    if (!text.is_string() || text.get_ref<const std::string &>().size() < 10)
        return std::nullopt;
    const std::optional<CivilDate> date = CivilDate::parse(json::fromStd(text.get<std::string>().substr(0, 10)));
    if (!date)
        return std::nullopt;
    return date->dayNumber();
}

// The date of an occurrence key's second part ("yyyyMMdd..."), when it reads as one.
std::optional<CivilDate> keyDateOf(const QString &part)
{
    if (part.size() < 8)
        return std::nullopt;
    for (qsizetype i = 0; i < 8; ++i)
        if (part[i] < u'0' || part[i] > u'9')
            return std::nullopt;
    const int year = part.left(4).toInt(), month = part.mid(4, 2).toInt(), day = part.mid(6, 2).toInt();
    if (!CivilDate::isValid(year, month, day))
        return std::nullopt;
    return CivilDate{year, month, day};
}

} // namespace

Json AccountCalendarSyncEngine::alignExceptionTimes_(const Json &event, const Json &target)
{
    Json out = Json::array();
    if (const Json &list = mergeMember(event, "exceptions"); list.is_array())
        for (const Json &exception : list)
            if (exception.is_object())
                out.push_back(exception);
    if (out.empty())
        return out;
    const std::optional<qint64> from = startDayOf(event), to = startDayOf(target);
    if (!from || !to)
        return out;
    const qint64 shift = *to - *from;
    QString suffix;
    if (mergeMember(target, "allDay") == true) {
        suffix = QStringLiteral("/ALLDAY");
    } else {
        const Json &start = mergeMember(target, "start");
        const Json &zone = mergeMember(start, "timeZone");
        if (!zone.is_string())
            return out;
        QString time = json::fromStd(mergeMember(start, "localDateTime").get<std::string>()).mid(11);
        time.remove(QLatin1Char(':'));
        suffix = QLatin1Char('T') + time + QLatin1Char('/') + json::fromStd(zone.get<std::string>());
    }
    for (Json &exception : out) {
        const Json &key = mergeMember(exception, "occurrenceKey");
        if (!key.is_string())
            continue;
        const QStringList parts = json::fromStd(key.get<std::string>()).split(QLatin1Char('/'));
        if (parts.size() < 3)
            continue;
        const std::optional<CivilDate> date = keyDateOf(parts[1]);
        if (!date)
            continue;
        const CivilDate shifted = date->addDays(shift);
        // A date the key cannot write in eight digits stays as it was.
        if (shifted.year < 0 || shifted.year > 9999)
            continue;
        const QString compact = shifted.toString().remove(QLatin1Char('-'));
        exception["occurrenceKey"] = (parts[0] + QLatin1Char('/') + compact + suffix).toStdString();
    }
    return out;
}

QStringList AccountCalendarSyncEngine::mergeEvent_(const Json &baseIn, const Json &localIn, const Json &remoteIn,
                                                  Json &mergedOut)
{
    Json base = eventInput_(baseIn), local = eventInput_(localIn), remote = eventInput_(remoteIn);
    rebindIdentities(base, local, remote, "reminders", "reminderId", sameReminder);
    rebindIdentities(base, local, remote, "attachments", "attachmentId", sameStoredFile);

    Json merged = eventInput_(local);
    QStringList conflicts;
    for (const char *field : {"calendarId", "title", "notes", "location", "color", "recurrence"})
        merged[field] = chooseThreeWay(mergeMember(base, field), mergeMember(local, field),
                                       mergeMember(remote, field), QLatin1String(field), conflicts);

    const Json baseTime = timeGroupOf(base), localTime = timeGroupOf(local), remoteTime = timeGroupOf(remote);
    const Json time = chooseThreeWay(baseTime, localTime, remoteTime, QStringLiteral("time"), conflicts);
    for (const char *key : kTimeGroupKeys)
        merged.erase(key);
    for (auto it = time.begin(); it != time.end(); ++it)
        merged[it.key()] = it.value();

    struct Kind {
        const char *name, *idKey;
    };
    for (const Kind kind : {Kind{"reminders", "reminderId"}, Kind{"attachments", "attachmentId"},
                            Kind{"exceptions", "occurrenceKey"}}) {
        const bool exceptions = std::string_view(kind.name) == "exceptions";
        // Exception keys follow a moved series before they are compared.
        const Json baseList = exceptions ? alignExceptionTimes_(base, merged) : mergeMember(base, kind.name);
        const Json localList = exceptions ? alignExceptionTimes_(local, merged) : mergeMember(local, kind.name);
        const Json remoteList = exceptions ? alignExceptionTimes_(remote, merged) : mergeMember(remote, kind.name);
        const auto b = indexItems(baseList, kind.idKey), l = indexItems(localList, kind.idKey),
                   r = indexItems(remoteList, kind.idKey);
        std::vector<std::string> keys;
        for (const auto *index : {&b, &l, &r})
            for (const auto &[key, item] : *index)
                keys.push_back(key);
        std::sort(keys.begin(), keys.end(), account_json::textLess);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

        Json list = Json::array();
        for (const std::string &key : keys) {
            const Json &bi = mergeIndexed(b, key), &li = mergeIndexed(l, key), &ri = mergeIndexed(r, key);
            const QString prefix = QLatin1String(kind.name) + QLatin1Char('[') + json::fromStd(key) + QLatin1Char(']');
            if (li.is_null() || ri.is_null() || equal(li, bi) || equal(ri, bi) || equal(li, ri)) {
                const Json &chosen = chooseThreeWay(bi, li, ri, prefix + QStringLiteral(".exists"), conflicts);
                if (!chosen.is_null())
                    list.push_back(chosen);
                continue;
            }
            // Present on both sides and all three differ: field by field.
            Json item = li;
            std::vector<std::string> fields;
            for (const Json *side : {&bi, &li, &ri})
                if (side->is_object())
                    for (auto it = side->begin(); it != side->end(); ++it)
                        if (std::find(fields.begin(), fields.end(), it.key()) == fields.end())
                            fields.push_back(it.key());
            for (const std::string &field : fields)
                item[field] = chooseThreeWay(mergeMember(bi, field), mergeMember(li, field), mergeMember(ri, field),
                                             prefix + QLatin1Char('.') + json::fromStd(field), conflicts);
            list.push_back(std::move(item));
        }

        if (std::string_view(kind.name) == "reminders") {
            // A reminder added on both sides with the same offset is kept once, as the server has it.
            auto &items = list.get_ref<Json::array_t &>();
            items.erase(std::remove_if(items.begin(), items.end(),
                                       [&](const Json &item) {
                                           const std::string &key = *mergeItemId(item, kind.idKey);
                                           if (b.count(key) || r.count(key))
                                               return false;
                                           return std::any_of(r.begin(), r.end(), [&](const auto &remoteItem) {
                                               return !b.count(remoteItem.first) &&
                                                      sameReminder(*remoteItem.second, item);
                                           });
                                       }),
                        items.end());
        }

        if (exceptions && !list.empty()) {
            // An exception whose occurrence the merged rule no longer has goes;
            // one edited on a side whose series the other side moved is a clash.
            Json test = merged;
            const std::string &firstKey = *mergeItemId(list[0], kind.idKey);
            test["eventId"] = firstKey.substr(0, firstKey.find('/'));
            test["exceptions"] = Json::array();
            test["reminders"] = Json::array();
            test["attachments"] = Json::array();
            const Json &baseRule = mergeMember(base, "recurrence"), &localRule = mergeMember(local, "recurrence"),
                       &remoteRule = mergeMember(remote, "recurrence");
            bool clashed = false;
            Json kept = Json::array();
            for (Json &exception : list) {
                const std::string &key = *mergeItemId(exception, kind.idKey);
                if (OccurrenceExpansion::containsScheduled(test, json::fromStd(key))) {
                    kept.push_back(std::move(exception));
                    continue;
                }
                if (mergeMember(exception, "type") == "CANCEL")
                    continue;
                const Json &bi = mergeIndexed(b, key), &li = mergeIndexed(l, key), &ri = mergeIndexed(r, key);
                const bool localKept = equal(li, bi), remoteKept = equal(ri, bi);
                const bool quiet = (localKept || equal(remoteTime, baseTime)) &&
                                   (remoteKept || equal(localTime, baseTime)) &&
                                   (localKept || equal(remoteRule, baseRule)) &&
                                   (remoteKept || equal(localRule, baseRule));
                if (quiet)
                    continue;
                if (!clashed)
                    conflicts << QStringLiteral("event");
                clashed = true;
                conflicts << QStringLiteral("exceptions[") + json::fromStd(key) + QStringLiteral("].exists");
            }
            list = std::move(kept);
        }
        merged[kind.name] = std::move(list);
    }
    // The input's key order again (the time group went to the end).
    mergedOut = eventInput_(merged);
    return conflicts;
}
