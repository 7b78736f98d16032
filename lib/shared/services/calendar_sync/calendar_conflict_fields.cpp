/*
 * Works out what a field of a conflicted record reads on the local and the server side, and builds
 * the payload that a set of choices makes. Reading and resolving both go through `branches`, which
 * copies the two sides and brings their item ids and occurrence keys into line, so that one field
 * name can find the same item on either side. `value` then reads from one side, while `resolve`
 * starts from the merged payload and replaces what the choices name. The record itself is only
 * read, and no state is kept between calls. Neither of the two asks `isFieldConflict`; that is
 * left to the caller.
 */
#include "shared/services/calendar_sync/calendar_conflict_fields.h"

#include "shared/services/calendar_sync/account_json.h"
#include "shared/utils/json.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

using account_json::equal;
using account_json::field;

// A "time" choice moves these keys as one group; taken singly, they could pair one side's all-day
// flag with the other side's start.
const std::vector<const char *> kTimeKeys = {"allDay", "start", "end", "startDate", "endDateExclusive", "timeZone"};
const std::vector<const char *> kOverrideTimeKeys = {"start", "end", "startDate", "endDateExclusive"};
// These keys stand for a stored file's content, both when re-created attachments are paired and
// when a "contentIdentity" choice is shown or applied.
const std::vector<const char *> kStoredFileKeys = {"mimeType", "byteSize",     "storageProvider", "bucket",
                                                   "objectKey", "canonicalUrl", "etag"};

// A copy of a member when it is a map, else an empty map.
Json mapCopy(const Json &map, std::string_view key)
{
    const Json &value = field(map, key);
    return value.is_object() ? value : Json::object();
}

// The map items of a member list, in order.
std::vector<Json *> mapItems(Json &map, std::string_view key)
{
    // The pointers lead into the list itself, so they hold only until it grows or shrinks. A
    // missing key is looked up without being added.
    std::vector<Json *> out;
    if (!map.is_object())
        return out;
    auto it = map.find(std::string(key));
    if (it == map.end() || !it->is_array())
        return out;
    for (Json &item : *it)
        if (item.is_object())
            out.push_back(&item);
    return out;
}

std::vector<const Json *> mapItems(const Json &map, std::string_view key)
{
    std::vector<const Json *> out;
    const Json &list = field(map, key);
    if (list.is_array())
        for (const Json &item : list)
            if (item.is_object())
                out.push_back(&item);
    return out;
}

bool sameContent(const Json &a, const Json &b, bool attachments)
{
    // Reminders count as the same by "minutesBefore" alone, attachments only if all the stored
    // file keys agree.
    if (!attachments)
        return equal(field(a, "minutesBefore"), field(b, "minutesBefore"));
    for (const char *key : kStoredFileKeys)
        if (!equal(field(a, key), field(b, key)))
            return false;
    return true;
}

// Items the server re-created under a new id with the same content take the
// server's id on the local side.
void rebindRecreated(const Json &base, Json &local, const Json &server, const char *collection, const char *key,
                     bool attachments)
{
    // An id found in base or local is already accounted for, so only server items outside both can
    // be re-creations.
    std::vector<Json> known;
    for (const Json *item : mapItems(base, collection))
        known.push_back(field(*item, key));
    for (const Json *item : mapItems(std::as_const(local), collection))
        known.push_back(field(*item, key));
    const auto isKnown = [&known](const Json &id) {
        return std::any_of(known.begin(), known.end(), [&id](const Json &k) { return equal(k, id); });
    };
    std::vector<const Json *> fresh;
    const std::vector<const Json *> served = mapItems(server, collection);
    for (const Json *item : served)
        if (!isKnown(field(*item, key)))
            fresh.push_back(item);
    // Pairing compares the base item with the server's, so a local edit does not hinder it.
    // Example: base and local hold reminder r1, with 30 minutes in the base; the server lacks r1
    // but has a new r9 with 30 minutes, so the local r1 becomes r9 and keeps its other fields.
    for (const Json *b : mapItems(base, collection)) {
        const Json &id = field(*b, key);
        if (std::any_of(served.begin(), served.end(), [&](const Json *s) { return equal(field(*s, key), id); }))
            continue;
        const auto f = std::find_if(fresh.begin(), fresh.end(),
                                    [&](const Json *s) { return sameContent(*b, *s, attachments); });
        if (f == fresh.end())
            continue;
        const Json newId = field(**f, key);
        // Each fresh item serves one base item, so two equal reminders cannot both take the same
        // new id.
        fresh.erase(f);
        for (Json *l : mapItems(local, collection))
            if (equal(field(*l, key), id)) {
                (*l)[key] = newId;
                if (attachments)
                    l->erase("inheritedFromAttachmentId");
            }
    }
}

// The first day of a payload: its start date when all-day, else the date of
// its start's wall time; none when it has neither.
std::optional<QDate> dayOf(const Json &payload)
{
    QString text;
    if (field(payload, "allDay") == true) {
        const Json &date = field(payload, "startDate");
        if (!date.is_string())
            return std::nullopt;
        text = json::fromStd(date.get<std::string>());
    } else {
        const Json &local = field(field(payload, "start"), "localDateTime");
        if (!local.is_string())
            return std::nullopt;
        // The first ten characters are the date: "2024-05-03T09:30:00" gives 2024-05-03.
        text = json::fromStd(local.get<std::string>()).left(10);
    }
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

// "/ALLDAY", or "T" + HHmmss + "/" + zone of the target's start; none when the
// target's start has no wall time or zone to give.
std::optional<QString> timePartOf(const Json &target)
{
    if (field(target, "allDay") == true)
        return QStringLiteral("/ALLDAY");
    const Json &start = field(target, "start");
    const Json &local = field(start, "localDateTime");
    const Json &zone = field(start, "timeZone");
    if (!local.is_string() || !zone.is_string())
        return std::nullopt;
    // Skips the date and its separator, eleven characters in all: "2024-05-03T09:30:00" in
    // Asia/Tokyo ends up as "T093000/Asia/Tokyo".
    QString time = json::fromStd(local.get<std::string>()).mid(11);
    time.remove(QLatin1Char(':'));
    return QStringLiteral("T") + time + QLatin1Char('/') + json::fromStd(zone.get<std::string>());
}

// The text an item's identity sorts by: a text as it is, "null" when absent.
std::string sortTextOf(const Json &item, const std::string &key)
{
    const Json &id = field(item, key);
    if (id.is_string())
        return id.get<std::string>();
    // An id that is not text sorts by its JSON form, so the number 12 sorts as "12".
    return id.dump();
}

} // namespace

QString calendarConflictChoiceText(CalendarConflictChoice choice)
{
    return choice == CalendarConflictChoice::local ? QStringLiteral("CalendarConflictChoice.local")
                                                   : QStringLiteral("CalendarConflictChoice.server");
}

CalendarConflictChoices::CalendarConflictChoices(
    std::initializer_list<std::pair<QString, CalendarConflictChoice>> entries)
{
    // Goes through `set`, so a name listed twice keeps its first place but takes its last choice.
    for (const auto &[name, choice] : entries)
        set(name, choice);
}

void CalendarConflictChoices::set(const QString &name, CalendarConflictChoice choice)
{
    for (auto &entry : entries_)
        if (entry.first == name) {
            entry.second = choice;
            return;
        }
    entries_.emplace_back(name, choice);
}

std::optional<CalendarConflictChoice> CalendarConflictChoices::find(const QString &name) const
{
    for (const auto &entry : entries_)
        if (entry.first == name)
            return entry.second;
    return std::nullopt;
}

QString CalendarConflictFields::identity(const QString &collection)
{
    if (collection == QLatin1String("exceptions"))
        return QStringLiteral("occurrenceKey");
    if (collection == QLatin1String("reminders"))
        return QStringLiteral("reminderId");
    // Any other name ends up here too, so callers must pass one of the three collections.
    return QStringLiteral("attachmentId");
}

std::optional<CalendarConflictFields::CollectionPath> CalendarConflictFields::collectionPath(const QString &name)
{
    // The id part is greedy and runs to the last "]." in the name, so an id may itself hold
    // slashes, dots or brackets. Example:
    // "exceptions[e1/20240510T093000/Asia/Tokyo].overrides.time" splits into "exceptions", the
    // full occurrence key and "overrides.time".
    static const QRegularExpression pattern(
        QStringLiteral("\\A(reminders|attachments|exceptions)\\[(.+)\\]\\.(.+)\\z"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return CollectionPath{match.captured(1), match.captured(2), match.captured(3)};
}

void CalendarConflictFields::replaceKeys(Json &target, const Json &source, const std::vector<const char *> &keys)
{
    if (!target.is_object())
        target = Json::object();
    // A source that is not a map counts as having none of the keys, so all of them leave the
    // target.
    for (const char *key : keys) {
        if (const Json *value = source.is_object() ? json::find(source, key) : nullptr)
            target[key] = *value;
        else
            target.erase(key);
    }
}

Json CalendarConflictFields::item(const Json &side, const QString &collection, const QString &itemId)
{
    const std::string key = identity(collection).toStdString();
    const Json id = itemId.toStdString();
    for (const Json *item : mapItems(side, collection.toStdString()))
        if (equal(field(*item, key), id))
            return *item;
    return nullptr;
}

Json CalendarConflictFields::alignExceptions(const Json &side, const Json &target)
{
    Json out = Json::array();
    const std::vector<const Json *> exceptions = mapItems(side, "exceptions");
    for (const Json *exception : exceptions)
        out.push_back(*exception);
    if (out.empty())
        return out;
    const std::optional<QDate> from = dayOf(side);
    const std::optional<QDate> to = dayOf(target);
    const std::optional<QString> timePart = timePartOf(target);
    // Without both first days and a time part no new key can be worked out, so the copies go back
    // with the keys they had.
    if (!from || !to || !timePart)
        return out;
    // Example: a side starting on 1 May 2024 and a target starting on 3 May at 09:30 in Asia/Tokyo
    // give a shift of 2, so "e1/20240508T080000/Asia/Tokyo" becomes
    // "e1/20240510T093000/Asia/Tokyo".
    const qint64 shift = from->daysTo(*to);
    for (Json &exception : out) {
        const Json &key = field(exception, "occurrenceKey");
        if (!key.is_string())
            continue;
        const QString text = json::fromStd(key.get<std::string>());
        const qsizetype slash = text.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        const QDate date = QDate::fromString(text.mid(slash + 1, 8), QStringLiteral("yyyyMMdd"));
        if (!date.isValid())
            continue;
        // The time part is replaced even when the shift is 0, since the target may start at
        // another hour or be all-day.
        const QString rekeyed = text.left(slash) + QLatin1Char('/') +
                                date.addDays(shift).toString(QStringLiteral("yyyyMMdd")) + *timePart;
        exception["occurrenceKey"] = rekeyed.toStdString();
    }
    return out;
}

std::pair<Json, Json> CalendarConflictFields::branches(const Json &record, const Json &target)
{
    const Json &conflict = field(record, "conflict");
    const Json base = mapCopy(conflict, "base");
    Json local = mapCopy(conflict, "local");
    Json server = mapCopy(conflict, "server");
    // New ids are written into the local copy only; the base serves for comparison and is not
    // returned. This comes before any look-up by id, which would otherwise miss a re-created item
    // on the local side.
    rebindRecreated(base, local, server, "reminders", "reminderId", false);
    rebindRecreated(base, local, server, "attachments", "attachmentId", true);
    if (field(record, "type") == "EVENT") {
        // Each side is re-keyed from its own first day to the target's, so the keys of the two can
        // be compared even when their starts differ.
        local["exceptions"] = alignExceptions(local, target);
        server["exceptions"] = alignExceptions(server, target);
    }
    return {std::move(local), std::move(server)};
}

CalendarConflictFields::Sides CalendarConflictFields::sides(const Json &record)
{
    const Json &conflict = field(record, "conflict");
    static const Json none = Json::object();
    // With neither a merged nor a local payload the target stays empty, and alignExceptions then
    // leaves the keys alone.
    const Json *target = &none;
    if (const Json &merged = field(conflict, "merged"); merged.is_object())
        target = &merged;
    else if (const Json &local = field(conflict, "local"); local.is_object())
        target = &local;
    return branches(record, *target);
}

Json CalendarConflictFields::value(const Json &record, const QString &name, CalendarConflictChoice choice)
{
    return value(sides(record), name, choice);
}

Json CalendarConflictFields::value(const Sides &sides, const QString &name, CalendarConflictChoice choice)
{
    const Json &side = choice == CalendarConflictChoice::local ? sides.first : sides.second;

    if (name == QLatin1String("event"))
        return side;
    if (name == QLatin1String("time")) {
        Json out = Json::object();
        // Keys the side lacks are left out of this group, whereas "contentIdentity" below lists
        // them as null.
        for (const char *key : kTimeKeys)
            if (const Json *value = json::find(side, key))
                out[key] = *value;
        return out;
    }
    if (const std::optional<CollectionPath> path = collectionPath(name)) {
        const Json found = item(side, path->collection, path->itemId);
        if (path->itemPath == QLatin1String("exists") || path->itemPath == QLatin1String("type"))
            return found;
        if (path->itemPath == QLatin1String("contentIdentity")) {
            if (found.is_null())
                return nullptr;
            Json out = Json::object();
            for (const char *key : kStoredFileKeys)
                out[key] = field(found, key);
            return out;
        }
        if (path->itemPath == QLatin1String("overrides.time")) {
            const Json &overrides = field(found, "overrides");
            if (!overrides.is_object())
                return nullptr;
            Json out = Json::object();
            for (const char *key : kOverrideTimeKeys)
                if (const Json *value = json::find(overrides, key))
                    out[key] = *value;
            return out;
        }
        Json current = found;
        // Follows the dotted path one key at a time: "overrides.title" reads "overrides", then
        // "title" within it. A missing item, or a step into something that is not a map, gives
        // null.
        for (const QString &key : path->itemPath.split(QLatin1Char('.'))) {
            if (!current.is_object())
                return nullptr;
            Json next = field(current, key.toStdString());
            current = std::move(next);
        }
        return current;
    }
    return field(side, name.toStdString());
}

bool CalendarConflictFields::isFieldConflict(const Json &record)
{
    const Json &conflict = field(record, "conflict");
    if (!conflict.is_object())
        return false;
    // A conflict without a kind passes; one with a kind must say "FIELDS", in any letter case.
    if (const Json &kind = field(conflict, "kind"); !kind.is_null()) {
        if (!kind.is_string() || json::fromStd(kind.get<std::string>()).toUpper() != QLatin1String("FIELDS"))
            return false;
    }
    if (field(record, "removed") == true || field(record, "deleted") == true)
        return false;
    if (field(record, "_move").is_object() || field(record, "_future").is_object())
        return false;
    if (!field(record, "_moveSourceId").is_null() || !field(record, "_futureSourceId").is_null())
        return false;
    QSet<QString> names;
    if (const Json &fields = field(conflict, "fields"); fields.is_array())
        for (const Json &name : fields)
            if (name.is_string())
                names.insert(json::fromStd(name.get<std::string>()));
    // Only the bare names rule the record out; "reminders[r1].exists" is a different text and can
    // still be resolved. A conflict that names no field at all does not qualify.
    return !names.isEmpty() && !names.contains(QStringLiteral("exists")) &&
           !names.contains(QStringLiteral("operation")) && !names.contains(QStringLiteral("type"));
}

Json CalendarConflictFields::calendarPreview(const Json &conflict)
{
    const Json base = mapCopy(conflict, "base");
    const Json local = mapCopy(conflict, "local");
    const Json server = mapCopy(conflict, "server");
    Json out = Json::object();
    // Example: with base "Work", local "Job" and server "Office" the name becomes "Job"; had the
    // local one stayed "Work", it would be "Office".
    for (const char *key : {"name", "color", "sortOrder"})
        out[key] = equal(field(local, key), field(base, key)) ? field(server, key) : field(local, key);
    return out;
}

void CalendarConflictFields::confirmExceptionIds(Json &payload, const Json &reference)
{
    const std::vector<const Json *> known = mapItems(reference, "exceptions");
    for (Json *exception : mapItems(payload, "exceptions")) {
        const Json &key = field(*exception, "occurrenceKey");
        const auto match = std::find_if(known.begin(), known.end(),
                                        [&key](const Json *k) { return equal(field(*k, "occurrenceKey"), key); });
        // An exception without a match keeps the id it has. The removal below applies to cancelled
        // ones with or without a match.
        if (match != known.end())
            (*exception)["exceptionId"] = field(**match, "exceptionId");
        if (field(*exception, "type") == "CANCEL")
            exception->erase("overrides");
    }
}

Json CalendarConflictFields::resolve(const Json &record, const CalendarConflictChoices &choices, const Json &merged)
{
    const Json &conflict = field(record, "conflict");
    const Json target = merged.is_object() ? merged : Json::object();
    auto [local, server] = branches(record, target);

    // The chosen side is copied afresh from the conflict instead of taken from `branches`, so it
    // keeps its own item ids and occurrence keys, apart from the exception ids confirmed here. Any
    // other choices are ignored.
    if (const std::optional<CalendarConflictChoice> whole = choices.find(QStringLiteral("event"))) {
        Json out = mapCopy(conflict, *whole == CalendarConflictChoice::local ? "local" : "server");
        confirmExceptionIds(out, mapCopy(conflict, "server"));
        return out;
    }

    // Choices are applied to the merged payload in the order they were set; a field without a
    // choice keeps its merged value.
    Json out = target;
    for (const auto &[name, choice] : choices.entries()) {
        const Json &side = choice == CalendarConflictChoice::local ? local : server;
        if (name == QLatin1String("time")) {
            replaceKeys(out, side, kTimeKeys);
            continue;
        }
        const std::optional<CollectionPath> path = collectionPath(name);
        if (!path) {
            const std::string key = name.toStdString();
            replaceKeys(out, side, {key.c_str()});
            continue;
        }
        const std::string collection = path->collection.toStdString();
        const std::string key = identity(path->collection).toStdString();
        const Json id = path->itemId.toStdString();
        Json list = Json::array();
        for (const Json *item : mapItems(std::as_const(out), collection))
            list.push_back(*item);
        const auto at = std::find_if(list.begin(), list.end(), [&](const Json &i) { return equal(field(i, key), id); });
        const Json chosen = item(side, path->collection, path->itemId);
        const QString &itemPath = path->itemPath;
        // Here the choice concerns the whole item: it is taken out of the result and comes back
        // only if the chosen side has it. Choosing a side that deleted the item therefore deletes
        // it.
        if (itemPath == QLatin1String("exists") || itemPath == QLatin1String("type")) {
            if (at != list.end())
                list.erase(at);
            if (!chosen.is_null())
                list.push_back(chosen);
        } else if (!chosen.is_null() && at != list.end()) {
            // A choice about part of an item needs the item both in the result and on the chosen
            // side; otherwise the list keeps its content.
            Json &entry = *at;
            if (itemPath == QLatin1String("contentIdentity")) {
                replaceKeys(entry, chosen, kStoredFileKeys);
            } else if (itemPath.startsWith(QLatin1String("overrides."))) {
                Json overrides = mapCopy(entry, "overrides");
                const Json chosenOverrides = mapCopy(chosen, "overrides");
                if (itemPath == QLatin1String("overrides.time")) {
                    replaceKeys(overrides, chosenOverrides, kOverrideTimeKeys);
                } else {
                    // "overrides." is ten characters long, so "overrides.title" leaves "title".
                    const std::string one = itemPath.mid(10).toStdString();
                    replaceKeys(overrides, chosenOverrides, {one.c_str()});
                }
                entry["overrides"] = std::move(overrides);
            } else {
                const std::string one = itemPath.toStdString();
                replaceKeys(entry, chosen, {one.c_str()});
            }
        }
        // An item put back above lands at the end, so the list is sorted by id again; its order
        // then does not hang on the order of the choices.
        std::stable_sort(list.begin(), list.end(), [&key](const Json &a, const Json &b) {
            return account_json::textLess(sortTextOf(a, key), sortTextOf(b, key));
        });
        out[collection] = std::move(list);
    }

    if (field(record, "type") == "EVENT") {
        // A "time" choice may have moved the start, while the exceptions in `out` are still keyed
        // to the target's occurrences. They are therefore paired with the target's times as the
        // starting side: if the target starts on 3 May and the result on 4 May, an exception keyed
        // 20240510 moves to 20240511. Aligning `out` against itself would give a shift of 0.
        Json ownTimes = target;
        ownTimes["exceptions"] = field(out, "exceptions");
        out["exceptions"] = alignExceptions(ownTimes, out);
        // `branches` has already keyed the server's exceptions to the target, so they too move
        // from the target's times and not from the server's own. Only then can their keys match
        // those in `out`, which is how the exception ids are found.
        Json serverTimes = target;
        serverTimes["exceptions"] = field(server, "exceptions");
        Json serverSide = server;
        serverSide["exceptions"] = alignExceptions(serverTimes, out);
        confirmExceptionIds(out, serverSide);
    }
    return out;
}
