/*
 * Assembles the redacted context of a failure report and fits its compact JSON into a byte limit.
 * The encoder works on a copy and, while it is too long, removes one piece at a time in a fixed
 * order of importance. The editing helpers return the change in encoded length, so a running total
 * replaces a full encoding after each step. A real encoding confirms that total before the text is
 * returned, and a small fixed document is the answer when nothing more can be removed.
 */
#include "shared/services/calendar_sync/sync_failure_context.h"

#include "shared/services/calendar_sync/calendar_diagnostic_redactor.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/utils/json.h"

#include <optional>

namespace {

using Bytes = long long;

// Invalid UTF-8 is replaced instead of making dump throw. Sizes and final text both come from
// here, so they are measured alike.
std::string encodedContext(const Json &value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Bytes encodedBytes(const Json &value) { return Bytes(encodedContext(value).size()); }

// Each change below answers by how many bytes it changed the encoding of the
// whole context (compact JSON: "," between members and elements, ":" after a key).

Bytes setMember(Json &map, const std::string &key, Json value)
{
    if (auto it = map.find(key); it != map.end()) {
        const Bytes delta = encodedBytes(value) - encodedBytes(*it);
        *it = std::move(value);
        return delta;
    }
    // Adding "a":1 to {"b":2} costs 3 bytes for the quoted key, 1 for the colon, 1 for the value
    // and 1 for the comma: 7 bytes grow to 13. The first member of an empty map needs no comma.
    const Bytes delta = encodedBytes(Json(key)) + 1 + encodedBytes(value) + (map.empty() ? 0 : 1);
    map[key] = std::move(value);
    return delta;
}

Bytes eraseMember(Json &map, const std::string &key)
{
    auto it = map.find(key);
    if (it == map.end())
        return 0;
    // Computed before the erase, which invalidates the iterator. A comma goes too unless this was
    // the only member.
    const Bytes delta = -(encodedBytes(Json(key)) + 1 + encodedBytes(*it) + (map.size() > 1 ? 1 : 0));
    map.erase(it);
    return delta;
}

Bytes eraseElement(Json &list, std::size_t index)
{
    const Bytes delta = -(encodedBytes(list[index]) + (list.size() > 1 ? 1 : 0));
    list.erase(list.begin() + std::ptrdiff_t(index));
    return delta;
}

// A missing or non-integer counter starts from 0. The returned change covers growth in digits: 9
// to 10 costs one byte.
Bytes addOne(Json &map, const std::string &key)
{
    const Json *current = json::find(map, key);
    const qint64 n = current ? json::asInt(*current).value_or(0) : 0;
    return setMember(map, key, n + 1);
}

Json *objectIn(Json &map, std::string_view key)
{
    auto it = map.find(key);
    return it != map.end() && it->is_object() ? &*it : nullptr;
}

Json *listIn(Json &map, std::string_view key)
{
    auto it = map.find(key);
    return it != map.end() && it->is_array() ? &*it : nullptr;
}

Json *eventMetadata(Json &event) { return event.is_object() ? objectIn(event, "metadata") : nullptr; }

bool eventHoldsBodies(const Json *metadata)
{
    return metadata && (metadata->contains("requestBody") || metadata->contains("responseBody"));
}

// An event without metadata counts as not failed, so it is dropped ahead of the failed ones.
bool eventFailed(const Json *metadata) { return metadata && CalendarSyncDiagnostics::isFailureMetadata(*metadata); }

// The last event's bodies kept to 1 KiB, then dropped; none when nothing changed.
std::optional<Bytes> cutLastBodies(Json &metadata)
{
    Bytes delta = 0;
    bool changed = false;
    for (const std::string key : {"requestBody", "responseBody"}) {
        auto it = metadata.find(key);
        if (it == metadata.end() || !it->is_string())
            continue;
        changed = true;
        const std::string &body = it->get_ref<const std::string &>();
        // Works in two stages over successive calls: a longer body is first cut and marked as
        // truncated, and one already within the limit is removed altogether.
        if (Bytes(body.size()) <= sync_failure_context::lastBodyBytes) {
            delta += eraseMember(metadata, key);
            delta += setMember(metadata, "bodiesOmitted", true);
        } else {
            std::string cut = body.substr(
                0, CalendarDiagnosticRedactor::prefixLength(body, std::size_t(sync_failure_context::lastBodyBytes)));
            delta += setMember(metadata, key, std::move(cut));
            delta += setMember(metadata, key + "Truncated", true);
        }
    }
    // Bodies that are not texts cannot be cut: the context cannot shrink further.
    return changed ? std::optional<Bytes>(delta) : std::nullopt;
}

// The first step of the shrinking order that applies; none: only the fallback fits.
std::optional<Bytes> shrinkOnce(Json &context)
{
    // The caller has checked that "diagnostics" is an object. Bodies of events that did not fail
    // go first, one event per call; each term of the sum measures the map as it then stands, so
    // the total holds in whatever order the terms run.
    Json *module = objectIn(context["diagnostics"], "module");
    Json *events = module ? listIn(*module, "recentEvents") : nullptr;
    if (events)
        for (Json &event : *events)
            if (Json *metadata = eventMetadata(event); eventHoldsBodies(metadata) && !eventFailed(metadata))
                return eraseMember(*metadata, "requestBody") + eraseMember(*metadata, "responseBody")
                    + setMember(*metadata, "bodiesOmitted", true);
    if (Json *errors = listIn(context, "fieldErrors"); errors && !errors->empty()) {
        // Removal starts from the end, so the first-listed errors survive longest, and the counter
        // records how many are gone.
        const Bytes delta = eraseElement(*errors, errors->size() - 1);
        return delta + addOne(context, "omittedFieldErrors");
    }
    if (Json *failures = module ? listIn(*module, "queueFailures") : nullptr; failures && !failures->empty()) {
        const Bytes delta = eraseElement(*failures, failures->size() - 1);
        return delta + addOne(*module, "omittedQueueFailures");
    }
    const std::size_t count = events ? events->size() : 0;
    // The last remaining event is never dropped; only its bodies can still shrink. Without bodies
    // there is nothing left to give up.
    if (count < 2) {
        Json *metadata = count == 1 ? eventMetadata((*events)[0]) : nullptr;
        if (!eventHoldsBodies(metadata))
            return std::nullopt;
        return cutLastBodies(*metadata);
    }
    // The first event that did not fail goes, or the first of all when every one failed. From
    // [failed, ok, failed], index 1 goes first and then index 0, which leaves the last event.
    std::size_t victim = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!eventFailed(eventMetadata((*events)[i]))) {
            victim = i;
            break;
        }
    const Bytes delta = eraseElement(*events, victim);
    return delta + addOne(*module, "droppedEvents");
}

QString sizeLimitFallback()
{
    return json::dumpString({{"schemaVersion", 1},
                             {"fieldErrors", Json::array()},
                             {"diagnostics", {{"reportTruncated", true}, {"captureError", "SIZE_LIMIT"}}}});
}

} // namespace

namespace sync_failure_context {

Json build(const Json &appFacts, const Json &fieldErrors, const Json &diagnostics)
{
    // Anything but an array becomes an empty list, so "fieldErrors" is given to the redactor as an
    // array in every case.
    return {{"schemaVersion", 1},
            {"fieldErrors", CalendarDiagnosticRedactor::redact(fieldErrors.is_array() ? fieldErrors : Json::array())},
            {"diagnostics",
             {{"module", CalendarDiagnosticRedactor::redact(diagnostics)},
              {"app", CalendarDiagnosticRedactor::redact(appFacts)}}}};
}

} // namespace sync_failure_context

QString encodeSyncFailureContext(const Json &input)
{
    Json context = input;
    std::string text = encodedContext(context);
    if (Bytes(text.size()) <= sync_failure_context::maxBytes)
        return QString::fromStdString(text);
    const Json *diagnostics = json::find(context, "diagnostics");
    // Without this object there is nowhere to set "reportTruncated", and shrinkOnce relies on it
    // as well.
    if (!diagnostics || !diagnostics->is_object())
        return sizeLimitFallback();
    Bytes size = Bytes(text.size());
    for (;;) {
        while (size > sync_failure_context::maxBytes) {
            const std::optional<Bytes> delta = shrinkOnce(context);
            if (!delta)
                return sizeLimitFallback();
            // The flag adds bytes only the first time; later calls replace true with true and add
            // 0.
            size += *delta + setMember(context["diagnostics"], "reportTruncated", true);
        }
        text = encodedContext(context);
        if (Bytes(text.size()) <= sync_failure_context::maxBytes)
            return QString::fromStdString(text);
        // Counted short of the real size: go on from the measured one.
        size = Bytes(text.size());
    }
}
