/*
 * Merges a local and a remote version of an event against the base they both came from, and
 * returns the paths where the two clash. `mergeEvent_` settles the plain fields first, then the
 * time group, then the reminders, attachments and exceptions item by item. The exceptions come
 * last because their keys contain the start time and are tested against the merged time and rule.
 * A clash does not stop the merge: the result is filled in either way, and the caller learns of
 * clashes from the returned list.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/json.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

// The sides are read where they are, never copied whole: a merge copies only
// the exceptions it re-keys, the items it rebinds and what goes into the result.

namespace {

using account_json::equal;

// An absent key and an explicit null read the same here. The shared null is static, so the
// returned reference stays good as long as `map` does.
const Json &mergeMember(const Json &map, std::string_view key)
{
    static const Json none;
    const Json *found = json::find(map, key);
    return found ? *found : none;
}

// The three-way choice: the remote value where local kept the base, else the
// local one; a clash (both changed, differently) is only recorded. The path
// is made only for a clash.
template<typename Path>
const Json &chooseThreeWay(const Json &base, const Json &local, const Json &remote, const Path &path,
                           QStringList &conflicts)
{
    // With base 1: local 1 and remote 2 give 2, local 3 and remote 1 give 3, and 3 on both sides
    // gives 3 without a clash. Local 3 and remote 2 give 3 and record the path. A null stands for
    // a removal and is chosen like another value.
    if (equal(local, base))
        return remote;
    if (!equal(remote, base) && !equal(local, remote))
        conflicts << path();
    return local;
}

// The result points into the item, so it is good until the item changes. Null means the item is no
// map or its id is no string; such items are left out of the merge.
const std::string *mergeItemId(const Json &item, const char *idKey)
{
    const Json &id = mergeMember(item, idKey);
    return item.is_object() && id.is_string() ? &id.get_ref<const std::string &>() : nullptr;
}

// A missing or malformed list reads as empty, so callers can loop over it without a test.
const Json &listOfSide(const Json &side, const char *kind)
{
    static const Json none = Json::array();
    const Json &list = mergeMember(side, kind);
    return list.is_array() ? list : none;
}

bool sameReminder(const Json &a, const Json &b)
{
    return equal(mergeMember(a, "minutesBefore"), mergeMember(b, "minutesBefore"));
}

// The attachment's id is not compared: two items with different ids count as the same file when
// these seven fields agree.
bool sameStoredFile(const Json &a, const Json &b)
{
    for (const char *key : {"mimeType", "byteSize", "storageProvider", "bucket", "objectKey", "canonicalUrl", "etag"})
        if (!equal(mergeMember(a, key), mergeMember(b, key)))
            return false;
    return true;
}

// The new ids of base items the service made again under another id: a base
// item the remote side lacks takes the id of the first unknown remote item
// that matches it.
std::map<std::string, std::string> reboundIds(const Json &base, const Json &local, const Json &remote,
                                              const char *idKey, bool (*matches)(const Json &, const Json &))
{
    std::map<std::string, std::string> rebound;
    if (base.empty() || remote.empty())
        return rebound;
    // Ids seen in base or local are no candidates, because they already name an item there. If
    // base has r1 at 10 minutes and remote has only r9 at 10 minutes, r1 is mapped to r9; without
    // that the merge would see a removal and an unrelated addition.
    std::set<std::string> known, remoteIds;
    for (const Json *list : {&base, &local})
        for (const Json &item : *list)
            if (const std::string *id = mergeItemId(item, idKey))
                known.insert(*id);
    std::vector<const Json *> candidates;
    for (const Json &item : remote)
        if (const std::string *id = mergeItemId(item, idKey)) {
            remoteIds.insert(*id);
            if (!known.count(*id))
                candidates.push_back(&item);
        }
    for (const Json &item : base) {
        const std::string *id = mergeItemId(item, idKey);
        if (!id || remoteIds.count(*id))
            continue;
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Json *candidate) { return matches(item, *candidate); });
        if (found == candidates.end())
            continue;
        rebound[*id] = *mergeItemId(**found, idKey);
        // A candidate is used up once taken, so two base reminders with the same offset get two
        // different new ids.
        candidates.erase(found);
    }
    return rebound;
}

// A side's list with the rebound ids in place; the new id is the remote
// item's own binding, so a rebound image no longer names the one it came from.
Json withReboundIds(const Json &list, const std::map<std::string, std::string> &rebound, const char *idKey,
                    bool attachments)
{
    // The caller does this to base and local alike, so that the three sides name the item the same
    // way and it is compared as one item.
    Json out = list;
    for (Json &item : out) {
        const std::string *id = mergeItemId(item, idKey);
        const auto renamed = id ? rebound.find(*id) : rebound.end();
        if (renamed == rebound.end())
            continue;
        item[idKey] = renamed->second;
        if (attachments)
            item.erase("inheritedFromAttachmentId");
    }
    return out;
}

// These keys are merged as one unit: "allDay" from one side with "start" from the other would make
// a time that neither side has.
const char *const kTimeGroupKeys[] = {"allDay", "start", "end", "startDate", "endDateExclusive", "timeZone"};

// Two sides' time groups (those of the six keys each has) are equal.
bool sameTimeGroup(const Json &a, const Json &b)
{
    // Presence counts here: a key that is absent on one side and null on the other makes the
    // groups differ.
    for (const char *key : kTimeGroupKeys) {
        const Json *x = json::find(a, key), *y = json::find(b, key);
        if (bool(x) != bool(y) || (x && !equal(*x, *y)))
            return false;
    }
    return true;
}

// The key order of the result and also the list of keys it may have: a merged field not named here
// is dropped in the last step. The fifteen names are the six plain fields, the six time keys and
// the three lists.
const char *const kMergedInputOrder[] = {"calendarId", "title",      "notes",      "location",  "color",
                                         "allDay",     "start",      "end",        "startDate", "endDateExclusive",
                                         "timeZone",   "recurrence", "exceptions", "reminders", "attachments"};

// The map items of a list by their key; a later item replaces an earlier one.
std::map<std::string, const Json *> indexItems(const Json &list, const char *idKey)
{
    // The index points into `list`, which has to stay alive and unchanged while the index is used.
    std::map<std::string, const Json *> index;
    for (const Json &item : list)
        if (const std::string *id = mergeItemId(item, idKey))
            index[*id] = &item;
    return index;
}

// Null means that this side lacks the item, which lets the three-way choice treat adding and
// removing as ordinary changes.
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
    // Just the first ten characters are parsed: "2024-03-05T09:00" is read as "2024-03-05".
    if (!text.is_string() || text.get_ref<const std::string &>().size() < 10)
        return std::nullopt;
    const std::optional<CivilDate> date = CivilDate::parse(json::fromStd(text.get<std::string>().substr(0, 10)));
    if (!date)
        return std::nullopt;
    return date->dayNumber();
}

// The date of an occurrence key's second part ("yyyyMMdd..."), when it reads as one.
std::optional<CivilDate> keyDateOf(std::string_view part)
{
    // Whatever follows the eight digits is ignored, so "20240305T0900" and "20240305" give the
    // same date. Digits that form no real date, such as "20240231", give none.
    if (part.size() < 8 || !std::all_of(part.begin(), part.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto number = [part](std::size_t from, std::size_t count) {
        int v = 0;
        for (std::size_t i = from; i < from + count; ++i)
            v = v * 10 + (part[i] - '0');
        return v;
    };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    if (!CivilDate::isValid(year, month, day))
        return std::nullopt;
    return CivilDate{year, month, day};
}

// _alignExceptionTimes, the exceptions optionally reduced to their input as they are copied.
Json alignedExceptions(const Json &event, const Json &target, bool reduce)
{
    Json out = Json::array();
    if (const Json &list = mergeMember(event, "exceptions"); list.is_array())
        for (const Json &exception : list)
            if (exception.is_object())
                out.push_back(reduce ? CalendarEventCodec::exceptionInput(exception) : exception);
    if (out.empty())
        return out;
    // Without a start day on both sides the distance is unknown, and the exceptions are returned
    // with their keys as they were.
    const std::optional<qint64> from = startDayOf(event), to = startDayOf(target);
    if (!from || !to)
        return out;
    // Whole days from the event's start to the target's. At 0 the keys are still rewritten, since
    // the time of day or the zone may have changed.
    const qint64 shift = *to - *from;
    std::string suffix;
    if (mergeMember(target, "allDay") == true) {
        suffix = "/ALLDAY";
    } else {
        const Json &start = mergeMember(target, "start");
        const Json &zone = mergeMember(start, "timeZone");
        if (!zone.is_string())
            return out;
        // This is a string here: `startDayOf(target)` has found a day, and for an event that is
        // not all-day it reads this same field.
        const std::string &local = mergeMember(start, "localDateTime").get_ref<const std::string &>();
        suffix = "T";
        // Skips the date and the "T" and drops the colons: "2024-03-06T10:30" in Europe/Paris
        // gives the suffix "T1030/Europe/Paris".
        for (std::size_t i = 11; i < local.size(); ++i)
            if (local[i] != ':')
                suffix += local[i];
        suffix += '/' + zone.get<std::string>();
    }
    for (Json &exception : out) {
        const Json &key = mergeMember(exception, "occurrenceKey");
        if (!key.is_string())
            continue;
        // "<id>/<yyyyMMdd...>/<rest>": at least three parts.
        const std::string &text = key.get_ref<const std::string &>();
        const std::size_t first = text.find('/');
        const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
        if (second == std::string::npos)
            continue;
        const std::optional<CivilDate> date = keyDateOf(std::string_view(text).substr(first + 1, second - first - 1));
        if (!date)
            continue;
        // For a series moved from March 4 at 09:00 to March 6 at 10:30, the shift is 2, and
        // "e1/20240311T0900/Europe/Paris" becomes "e1/20240313T1030/Europe/Paris".
        const CivilDate shifted = date->addDays(shift);
        // A date the key cannot write in eight digits stays as it was.
        if (shifted.year < 0 || shifted.year > 9999)
            continue;
        // Eight digits and the closing zero; the year test above keeps the text from growing
        // longer.
        char compact[9];
        std::snprintf(compact, sizeof compact, "%04d%02d%02d", shifted.year, shifted.month, shifted.day);
        // The right side is a finished new string before the assignment, which matters because
        // `text` refers to the very value being replaced.
        exception["occurrenceKey"] = text.substr(0, first + 1) + compact + suffix;
    }
    return out;
}

} // namespace

Json AccountCalendarSyncEngine::alignExceptionTimes_(const Json &event, const Json &target)
{
    // Keeps the exceptions whole; the merge asks for them reduced to their input fields.
    return alignedExceptions(event, target, false);
}

QStringList AccountCalendarSyncEngine::mergeEvent_(const Json &base, const Json &local, const Json &remote,
                                                  Json &mergedOut)
{
    QStringList conflicts;
    Json merged = Json::object();
    // A map that grows copies its entries (their keys are const): room first.
    merged.get_ref<Json::object_t &>().reserve(std::size(kMergedInputOrder));
    // These six are written even when no side has them, then as null. The time keys below are
    // copied only if the chosen side has them.
    for (const char *field : {"calendarId", "title", "notes", "location", "color", "recurrence"})
        merged[field] = chooseThreeWay(mergeMember(base, field), mergeMember(local, field), mergeMember(remote, field),
                                       [field] { return QString::fromLatin1(field); }, conflicts);

    // The time group is taken whole from one side.
    const bool localTimeKept = sameTimeGroup(local, base), remoteTimeKept = sameTimeGroup(remote, base);
    // If local kept the base's time, remote's is right whether or not it moved. Otherwise local's
    // is taken, and "time" is recorded when remote moved to a different one.
    const Json &timeSide = localTimeKept ? remote : local;
    if (!localTimeKept && !remoteTimeKept && !sameTimeGroup(local, remote))
        conflicts << QStringLiteral("time");
    for (const char *key : kTimeGroupKeys)
        if (const Json *value = json::find(timeSide, key))
            merged[key] = *value;

    struct Kind {
        const char *name, *idKey;
        bool (*matches)(const Json &, const Json &);
    };
    for (const Kind kind : {Kind{"reminders", "reminderId", sameReminder},
                            Kind{"attachments", "attachmentId", sameStoredFile},
                            Kind{"exceptions", "occurrenceKey", nullptr}}) {
        // A kind without a matcher is the exceptions: their keys are aligned to the merged start,
        // while the other two kinds get new ids by matching.
        const bool exceptions = !kind.matches;
        // Hold the changed copies, when there are some. They are declared outside the branches
        // because the indexes below point into them.
        Json ownBase, ownLocal, ownRemote;
        const Json *baseList = &listOfSide(base, kind.name), *localList = &listOfSide(local, kind.name),
                   *remoteList = &listOfSide(remote, kind.name);
        if (exceptions) {
            // Keys follow a moved series before they are compared.
            ownBase = alignedExceptions(base, merged, true);
            ownLocal = alignedExceptions(local, merged, true);
            ownRemote = alignedExceptions(remote, merged, true);
            baseList = &ownBase, localList = &ownLocal, remoteList = &ownRemote;
        } else if (const auto rebound = reboundIds(*baseList, *localList, *remoteList, kind.idKey, kind.matches);
                   !rebound.empty()) {
            const bool attachments = std::string_view(kind.name) == "attachments";
            // Remote needs no change, as the new ids are its own.
            ownBase = withReboundIds(*baseList, rebound, kind.idKey, attachments);
            ownLocal = withReboundIds(*localList, rebound, kind.idKey, attachments);
            baseList = &ownBase, localList = &ownLocal;
        }
        const auto b = indexItems(*baseList, kind.idKey), l = indexItems(*localList, kind.idKey),
                   r = indexItems(*remoteList, kind.idKey);
        std::vector<std::string> keys;
        for (const auto *index : {&b, &l, &r})
            for (const auto &[key, item] : *index)
                keys.push_back(key);
        // `unique` removes neighbours only, so the sort must come first. It also makes the merged
        // list follow the keys and not the order on one side.
        std::sort(keys.begin(), keys.end(), account_json::textLess);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

        Json list = Json::array();
        for (const std::string &key : keys) {
            const Json &bi = mergeIndexed(b, key), &li = mergeIndexed(l, key), &ri = mergeIndexed(r, key);
            const auto prefix = [&] {
                return QLatin1String(kind.name) + QLatin1Char('[') + json::fromStd(key) + QLatin1Char(']');
            };
            // The item is chosen whole when a side lacks it, at most one side changed it, or both
            // agree. If local removed reminder r1 and remote edited it, the removal stands and
            // "reminders[r1].exists" is recorded.
            if (li.is_null() || ri.is_null() || equal(li, bi) || equal(ri, bi) || equal(li, ri)) {
                const Json &chosen = chooseThreeWay(
                    bi, li, ri, [&] { return prefix() + QStringLiteral(".exists"); }, conflicts);
                // Null means that the chosen side has no such item, so nothing goes into the list.
                if (!chosen.is_null())
                    list.push_back(chosen);
                continue;
            }
            // Present on both sides and all three differ: field by field.
            Json item = li;
            // The union of field names, so that a field added on one side is merged too. Base may
            // lack the item if both sides added the same key; its fields then read as null, and a
            // field found on one side alone is taken without a clash.
            std::vector<std::string> fields;
            for (const Json *side : {&bi, &li, &ri})
                if (side->is_object())
                    for (auto it = side->begin(); it != side->end(); ++it)
                        if (std::find(fields.begin(), fields.end(), it.key()) == fields.end())
                            fields.push_back(it.key());
            for (const std::string &field : fields)
                item[field] = chooseThreeWay(
                    mergeMember(bi, field), mergeMember(li, field), mergeMember(ri, field),
                    [&] { return prefix() + QLatin1Char('.') + json::fromStd(field); }, conflicts);
            list.push_back(std::move(item));
        }

        if (std::string_view(kind.name) == "reminders") {
            // A reminder added on both sides with the same offset is kept once, as the server has it.
            auto &items = list.get_ref<Json::array_t &>();
            items.erase(std::remove_if(items.begin(), items.end(),
                                       [&](const Json &item) {
                                           // Items in `list` came through the indexes, so they
                                           // have a string id and the pointer is not null.
                                           const std::string &key = *mergeItemId(item, kind.idKey);
                                           // Only a reminder that local alone has can go. If local
                                           // added L and remote added R, both at 10 minutes, R
                                           // stays and L is removed.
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
            Json test = Json::object();
            // Reminders and attachments are already merged and are skipped, while four keys are
            // added below: two more than `merged` has now.
            test.get_ref<Json::object_t &>().reserve(merged.size() + 2);
            for (auto it = merged.begin(); it != merged.end(); ++it)
                if (it.key() != "reminders" && it.key() != "attachments")
                    test[it.key()] = it.value();
            const std::string &firstKey = *mergeItemId(list[0], kind.idKey);
            test["eventId"] = firstKey.substr(0, firstKey.find('/'));
            // Emptied so that the test looks at the merged time and rule alone and no exception
            // affects the answer.
            test["exceptions"] = Json::array();
            test["reminders"] = Json::array();
            test["attachments"] = Json::array();
            const Json &baseRule = mergeMember(base, "recurrence"), &localRule = mergeMember(local, "recurrence"),
                       &remoteRule = mergeMember(remote, "recurrence");
            const bool remoteTimeAsBase = remoteTimeKept, localTimeAsBase = localTimeKept;
            bool clashed = false;
            Json kept = Json::array();
            for (Json &exception : list) {
                // `key` points into the exception, so it must not be read after the move into
                // `kept`; that branch continues at once.
                const std::string &key = *mergeItemId(exception, kind.idKey);
                if (OccurrenceExpansion::containsScheduled(test, json::fromStd(key))) {
                    kept.push_back(std::move(exception));
                    continue;
                }
                // There is nothing left to cancel when the occurrence is gone, so the cancellation
                // goes without a clash.
                if (mergeMember(exception, "type") == "CANCEL")
                    continue;
                const Json &bi = mergeIndexed(b, key), &li = mergeIndexed(l, key), &ri = mergeIndexed(r, key);
                const bool localKept = equal(li, bi), remoteKept = equal(ri, bi);
                // The exception is dropped in either case; this decides whether the user's work is
                // lost by it. It is quiet unless one side changed the exception while the other
                // changed the time or the rule. If local retitled an occurrence and remote turned
                // the daily rule into a weekly one that skips it, that is a clash.
                const bool quiet = (localKept || remoteTimeAsBase) && (remoteKept || localTimeAsBase) &&
                                   (localKept || equal(remoteRule, baseRule)) &&
                                   (remoteKept || equal(localRule, baseRule));
                if (quiet)
                    continue;
                // "event" is recorded once however many exceptions clash; their own paths follow
                // one by one.
                if (!clashed)
                    conflicts << QStringLiteral("event");
                clashed = true;
                conflicts << QStringLiteral("exceptions[") + json::fromStd(key) + QStringLiteral("].exists");
            }
            list = std::move(kept);
        }
        merged[kind.name] = std::move(list);
    }
    // The input's key order (the time group and the lists were written later).
    mergedOut = Json::object();
    mergedOut.get_ref<Json::object_t &>().reserve(merged.size());
    // Values are moved out of `merged`, which is not used afterwards. A key it lacks is passed
    // over, so an absent time key stays absent.
    for (const char *key : kMergedInputOrder)
        if (auto it = merged.find(key); it != merged.end())
            mergedOut[key] = std::move(*it);
    return conflicts;
}
