// The split of a series at an occurrence and the move of events between calendars.

#include "shared/models/calendar_event_codec.h"
#include "shared/services/recurrence/recurrence_edit_plan.h"
#include "shared/services/recurrence/recurrence_plan_support.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

using namespace recurrence_plan;

namespace {

// Gives an empty string when the type is missing or no text, so such a rule compares unequal to
// both "UNTIL" and "COUNT".
std::string endType(const Json &rule)
{
    const Json *end = json::find(rule, "end");
    const Json *type = end ? json::find(*end, "type") : nullptr;
    return type && type->is_string() ? type->get<std::string>() : std::string();
}

bool hasRule(const Json &input)
{
    const Json *rule = json::find(input, "recurrence");
    return rule && rule->is_object();
}

Json withId(Json input, const QString &id)
{
    input["eventId"] = id.toStdString();
    return input;
}

Json without(Json map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        map.erase(key);
    return map;
}

} // namespace

// Splits a series at one occurrence. The stored series is cut to end before it, and the edited
// event becomes a series from there on, taking along the later exceptions its rule still
// schedules. When the split falls on the first occurrence nothing is kept, and the edited event
// replaces the stored series under its own id.
FutureSeriesPlan RecurrenceEditPlan::future(const CalendarEvent &series, const CalendarEvent &edited,
                                            const QString &occurrenceKey, const QString &zone, bool deleteFuture,
                                            bool recurrenceChanged)
{
    const Json seriesInput = inputOf(series, zone, true);
    const OccurrenceExpansion::Selection split =
        OccurrenceExpansion::selection(seriesInput, occurrenceKey);
    // The zero-based index doubles as the number of occurrences before the split: splitting at the
    // fourth gives 3.
    const qint64 kept = split.index;
    const WallSeconds t = split.scheduledStart;

    FutureSeriesPlan plan;
    plan.futureEventId = newId();
    plan.occurrenceKey = occurrenceKey;
    plan.keptCount = kept;

    const Json &exceptions = seriesInput["exceptions"];
    Json shortened;
    if (kept != 0) {
        shortened = without(deepCopy(seriesInput), {"eventId"});
        Json &rule = shortened["recurrence"];
        if (endType(rule) == "UNTIL") {
            // UNTIL moves to the day before the split. For a split on 10 May at 09:00 that is 9
            // May for an all-day series and 9 May 23:59:59 for a timed one.
            const QString last = series.allDay() ? wall_clock::civil(t - wall_clock::kSecondsPerDay)
                                                 : wall_clock::local(wall_clock::atDay(wall_clock::dayOf(t)) - 1);
            rule["end"] = Json{{"type", "UNTIL"}, {"untilLocal", last.toStdString()}};
        } else {
            // Rules with a COUNT and rules without an end both get the number of kept occurrences
            // as their COUNT.
            rule["end"] = Json{{"type", "COUNT"}, {"count", kept}};
        }
        Json earlier = Json::array();
        for (const Json &e : exceptions) {
            // Keys of one series share their id and zone, and the date digits between have a fixed
            // width, so text order is time order.
            if (keyText(e) < occurrenceKey)
                earlier.push_back(e);
        }
        shortened["exceptions"] = std::move(earlier);
    }

    if (deleteFuture) {
        // With nothing kept, source stays unset: there is no shortened series to write.
        if (kept != 0)
            plan.source = shared_json::share(std::move(shortened));
        plan.futureSeries = shared_json::emptyObject();
        return plan;
    }

    const QString id = kept == 0 ? series.id() : plan.futureEventId;
    Json future = inputOf(edited, zone, false);
    const WallSeconds newStart = startOf(future);
    if (!recurrenceChanged) {
        Json rule = deepCopy(*series.recurrence());
        // The occurrences left behind are taken off the total: a COUNT of 10 split with 4 kept
        // leaves 6.
        if (endType(rule) == "COUNT") {
            const auto count = json::asInt(rule["end"]["count"]);
            if (!count)
                throw TypeError(QStringLiteral("Invalid recurrence member: count"));
            rule["end"]["count"] = *count - kept;
        }
        future["recurrence"] = shiftRule(rule, t, newStart, edited.allDay(), series.allDay());
    }
    future["exceptions"] = Json::array();
    // Later exceptions move by the same whole days as the split occurrence: from 6 May to 8 May
    // makes 2.
    const qint64 days = wall_clock::dayOf(newStart) - wall_clock::dayOf(t);
    const QString editedZone = edited.timeZone().value_or(zone);
    const bool carries = hasRule(future) && edited.allDay() == series.allDay();
    // Occurrence keys begin with the event id, so the test below needs the input under its final
    // id. The copy is taken while its exceptions are still empty, and the ones pushed later do not
    // reach it.
    const Json futureWithId = withId(future, id);
    for (const Json &e : exceptions) {
        // An exception at the split itself is passed over without being listed as discarded,
        // because the edited event takes that occurrence's place. Earlier ones went to the
        // shortened series.
        if (!(keyText(e) > occurrenceKey))
            continue;
        Json moved = rekeyed(e, id, days, newStart, edited.allDay(), editedZone);
        if (!carries || !OccurrenceExpansion::containsScheduled(futureWithId, keyText(moved))) {
            // A missing id is listed as an empty string, so the list still shows that something is
            // lost; move() asks for confirmation whenever it is not empty.
            const Json *exceptionId = json::find(e, "exceptionId");
            plan.discardExceptionIds.append(exceptionId && exceptionId->is_string()
                                                ? json::fromStd(exceptionId->get_ref<const std::string &>())
                                                : QString());
            continue;
        }
        future["exceptions"].push_back(std::move(moved));
    }
    // Both series exist side by side from here on, so they must not share reminder and attachment
    // ids.
    if (kept > 0)
        renewReminderAndAttachmentIds(future);
    if (hasRule(future)) {
        // The result is not used; the expansion, from one day before the start to two days after,
        // runs for the errors it may raise before the plan is completed.
        const Instant start = iso8601::parseInstant(edited.start()).value_or(Instant());
        OccurrenceExpansion::expand(withId(future, id), zone, start.plusSeconds(-86400),
                                            start.plusSeconds(2 * 86400));
    }
    // This copy has to be made before future is moved away below.
    plan.futureSeries = shared_json::share(without(future, {"attachments", "exceptions"}));
    if (kept != 0) {
        plan.source = shared_json::share(std::move(shortened));
        plan.future = shared_json::share(std::move(future));
    } else {
        // With nothing kept, the edited series goes into source and plan.future stays unset;
        // move() relies on this when it picks its destination.
        plan.source = shared_json::share(std::move(future));
    }
    return plan;
}

EventMovePlan RecurrenceEditPlan::move(const CalendarEvent &stored, const CalendarEvent &edited, bool discardConfirmed,
                                       const QString &zone, const std::optional<QString> &occurrenceKey,
                                       bool recurrenceChanged, EventEditScope scope)
{
    if (edited.calendarId() == stored.calendarId())
        throw StateError(QStringLiteral("Choose a different destination calendar"));
    EventMovePlan plan;
    plan.destinationEventId = newId();
    plan.scope = scope;
    plan.occurrenceKey = occurrenceKey;

    Json destination;
    switch (scope) {
    case EventEditScope::series:
        destination = inputOf(edited, zone, false);
        break;
    case EventEditScope::single: {
        if (!occurrenceKey)
            throw StateError(QStringLiteral("Choose an occurrence"));
        Json cancel = single(stored, edited, *occurrenceKey, zone, true);
        Json source = inputOf(stored, zone, false);
        Json exceptions = Json::array();
        // A stored exception for the same occurrence is left out before the cancellation is added,
        // as readExceptions refuses two exceptions with one key.
        for (const Json &e : source["exceptions"]) {
            if (keyText(e) != *occurrenceKey)
                exceptions.push_back(e);
        }
        exceptions.push_back(cancel);
        source["exceptions"] = std::move(exceptions);
        plan.source = shared_json::share(std::move(source));
        plan.sourceException = shared_json::share(std::move(cancel));
        destination = inputOf(edited, zone, false);
        // The moved occurrence becomes a single event in the destination, so neither rule nor
        // exceptions go with it.
        destination["recurrence"] = nullptr;
        destination["exceptions"] = Json::array();
        break;
    }
    case EventEditScope::thisAndFuture: {
        if (!occurrenceKey)
            throw StateError(QStringLiteral("Choose an occurrence"));
        const FutureSeriesPlan split = future(stored, edited, *occurrenceKey, zone, false, recurrenceChanged);
        // Raised before the plan is filled, so the caller can ask and call again with
        // discardConfirmed set.
        if (!split.discardExceptionIds.isEmpty() && !discardConfirmed)
            throw RecurrenceExceptionConfirmation(split.discardExceptionIds);
        if (split.keptCount != 0)
            plan.source = split.source;
        // The split's JSON is shared, and the ids are rewritten below, hence the deep copy.
        destination = deepCopy(split.future ? *split.future : *split.source);
        break;
    }
    }

    renewReminderAndAttachmentIds(destination);
    // Checked with contains first, because operator[] on a non-const object would insert a missing
    // member.
    if (Json *exceptions = destination.contains("exceptions") ? &destination["exceptions"] : nullptr;
        exceptions && exceptions->is_array()) {
        for (Json &e : *exceptions) {
            if (!e.is_object())
                continue;
            e["exceptionId"] = newId().toStdString();
            const QString key = keyText(e);
            // Only the id before the first slash is replaced. The rest, as in
            // "/20240510T090000/Europe/Paris", is kept whole, including slashes in the zone name.
            const qsizetype slash = key.indexOf(u'/');
            if (slash >= 0)
                e["occurrenceKey"] = (plan.destinationEventId + key.mid(slash)).toStdString();
        }
    }
    plan.destination = shared_json::share(std::move(destination));
    return plan;
}
