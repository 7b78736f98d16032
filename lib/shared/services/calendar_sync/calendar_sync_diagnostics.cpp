/*
 * Keeps a bounded log of sync events for one bound account and builds the diagnostics document
 * from it. Entries come in through `record` or `http`; both filter the metadata through
 * `safeMetadata`, then `append_` checks the account generation, trims the log and hands a copy to
 * the capture callback. `bind` has to name a user first: until then `append_` and `http` drop what
 * they get and `snapshot` throws. `snapshot` joins the log with counts taken from the sync
 * document passed to it, which `getSyncDiagnostics` supplies from the engine's state.
 */
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"

#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/calendar_diagnostic_redactor.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QCoro/QCoroFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <array>

namespace {

// The body capture keys of one exchange; none when capturing failed.
std::optional<Json> capturedExchangeBodies(const QByteArray &request, const std::optional<QByteArray> &response)
{
    // This runs on a worker, so whatever the redactor throws stops here: `http` sees nullopt,
    // marks the entry "bodyCaptureFailed" and still logs the exchange.
    try {
        Json keys = Json::object();
        // `side` is the key prefix: "request" gives requestBody, requestBodyFormat and
        // requestBodyTruncated. `holdsBodies` and the trimming in `append_` look up the body keys
        // by these exact names.
        auto add = [&keys](const std::string &side, const CalendarBodyCapture &captured) {
            keys[side + "Body"] = captured.body.toStdString();
            keys[side + "BodyFormat"] = captured.format.toStdString();
            keys[side + "BodyTruncated"] = captured.truncated;
        };
        add("request", CalendarDiagnosticRedactor::capture(request));
        // An exchange without a response keeps only its request keys. The failure flag and
        // business status are read from the response alone.
        if (response) {
            const CalendarBodyCapture captured = CalendarDiagnosticRedactor::capture(*response);
            add("response", captured);
            if (captured.containsFailure)
                keys["bodyContainsFailure"] = true;
            if (captured.businessStatus)
                keys["businessStatus"] = *captured.businessStatus;
        }
        return keys;
    } catch (...) {
        return std::nullopt;
    }
}

bool holdsBodies(const Json &entry)
{
    // `append_` writes "metadata" into every entry, and this const lookup relies on the key being
    // there.
    const Json &metadata = entry["metadata"];
    return metadata.contains("requestBody") || metadata.contains("responseBody");
}

const Json &diagnosedMap(const Json &object, std::string_view key)
{
    // Static, so the returned reference stays valid when there is no such map. Otherwise the
    // result points into `object`, which must outlive it. A value of another type, such as a list,
    // reads as the empty map.
    static const Json empty = Json::object();
    const Json *found = json::find(object, key);
    return found && found->is_object() ? *found : empty;
}

Json migrationState(const Json &migration)
{
    const Json &calendars = diagnosedMap(migration, "calendarMap");
    Json ids = Json::array();
    // Walks the values of the map, not its keys, and stops at the limit. With 30 calendars the
    // count says 30, 24 ids are listed and 30 - 24 = 6 are omitted; with 10, the signed difference
    // of -14 is raised to 0.
    for (const Json &id : calendars) {
        if (int(ids.size()) == CalendarSyncDiagnostics::maxListedCalendars)
            break;
        ids.push_back(id);
    }
    return {{"id", account_json::field(migration, "id")},
            {"completed", json::optBool(migration, "completed") == true},
            {"stage", account_json::field(migration, "stage")},
            {"calendarCount", calendars.size()},
            {"eventCount", diagnosedMap(migration, "eventMap").size()},
            {"calendarIDs", std::move(ids)},
            {"omittedCalendarIDs",
             std::max<qsizetype>(0, qsizetype(calendars.size()) - CalendarSyncDiagnostics::maxListedCalendars)}};
}

} // namespace

// The clock is kept as a pointer, not copied, so it must outlive this object.
CalendarSyncDiagnostics::CalendarSyncDiagnostics(Capture capture, Clock &clock)
    : capture_(std::move(capture)), clock_(&clock)
{
}

// Defaulted here because destroying `events_` needs the full Json type, while the header includes
// only json_fwd.h.
CalendarSyncDiagnostics::~CalendarSyncDiagnostics() = default;

bool CalendarSyncDiagnostics::isSafeKey(std::string_view key)
{
    // Matching is exact, and a key not listed here is dropped without trace. Keep the array size
    // equal to the number of keys: a larger size would leave an empty entry at the end, which
    // would let an empty key through.
    static constexpr std::array<std::string_view, 22> keys = {
        "requestID", "endpoint",  "method",       "roundID",  "requestBytes", "responseBytes",
        "httpStatus", "businessStatus", "durationMs", "errorCode", "forceFull", "fullReason",
        "hasCursor", "hasPageToken", "mode", "sessionID", "snapshotSeq", "changes",
        "invalidations", "hasMore", "phase", "trigger"};
    for (std::string_view k : keys)
        if (k == key)
            return true;
    return false;
}

Json CalendarSyncDiagnostics::safeMetadata(const Json &metadata)
{
    Json safe = Json::object();
    if (!metadata.is_object())
        return safe;
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        if (!isSafeKey(it.key()))
            continue;
        const Json &value = it.value();
        if (value.is_string()) {
            QString text = QString::fromStdString(value.get<std::string>());
            // Only the path of an endpoint survives: "/sync/pull?x=1" becomes "/sync/pull". Text
            // that strict parsing rejects is replaced whole instead of being logged as it came.
            if (it.key() == "endpoint") {
                const QUrl url(text, QUrl::StrictMode);
                text = url.isValid() ? url.path(QUrl::FullyDecoded) : QStringLiteral("<invalid>");
            }
            // Redaction comes before the cut, so the redactor sees the whole text and not a
            // fragment ending at the limit. It must give back a string for a string, or the `get`
            // below throws.
            const Json cleared = CalendarDiagnosticRedactor::redact(Json(text.toStdString()));
            safe[it.key()] = CalendarDiagnosticRedactor::prefix(QString::fromStdString(cleared.get<std::string>()),
                                                                metadataTextLimit)
                                 .toStdString();
        } else if (value.is_number() || value.is_boolean() || value.is_null()) {
            safe[it.key()] = value;
        } else {
            // Lists and maps are not searched for usable parts; the placeholder only shows that
            // the key was set.
            safe[it.key()] = "<omitted>";
        }
    }
    return safe;
}

bool CalendarSyncDiagnostics::isFailureMetadata(const Json &metadata)
{
    // The body flag catches exchanges that failed inside a response with a good HTTP status.
    // Failing that, the status decides: 400 counts as a failure, 399 does not, and an entry with
    // no status, error code or flag counts as a success.
    if (json::optBool(metadata, "bodyContainsFailure") == true || account_json::present(metadata, "errorCode"))
        return true;
    const Json *status = json::find(metadata, "httpStatus");
    return status && status->is_number() && status->get<double>() >= 400;
}

void CalendarSyncDiagnostics::bind(std::optional<QString> userId, qint64 generation)
{
    // Either half of the pair is enough to start over: the same user under a new generation also
    // loses the old log. Binding no user leaves the log empty and makes `append_` ignore later
    // entries.
    if (userId == userId_ && generation == generation_)
        return;
    userId_ = std::move(userId);
    generation_ = generation;
    events_.clear();
    dropped_ = 0;
}

void CalendarSyncDiagnostics::record(qint64 generation, const QString &event, const Json &metadata)
{
    // `append_` stores metadata as given, so this is where the filter has to run for outside
    // callers.
    append_(generation, event, safeMetadata(metadata));
}

void CalendarSyncDiagnostics::append_(qint64 generation, const QString &event, Json metadata)
{
    if (!userId_ || generation != generation_)
        return;
    events_.push_back({{"at", iso8601::formatUtc(clock_->now()).toStdString()},
                       {"event", event.toStdString()},
                       {"metadata", std::move(metadata)}});
    // The 129th entry pushes out the first and raises `dropped_` to 1, so a report can tell that
    // its event list is incomplete.
    while (int(events_.size()) > maxEvents) {
        events_.pop_front();
        ++dropped_;
    }
    // Bodies go first from the oldest exchange that did not fail: the failures
    // explain a report. Every append keeps their count within the limit, so
    // only an entry with bodies can take it past.
    while (holdsBodies(events_.back())) {
        Json *oldest = nullptr;
        Json *oldestSuccess = nullptr;
        int withBodies = 0;
        for (Json &entry : events_) {
            if (!holdsBodies(entry))
                continue;
            ++withBodies;
            if (!oldest)
                oldest = &entry;
            if (!oldestSuccess && !isFailureMetadata(entry["metadata"]))
                oldestSuccess = &entry;
        }
        // A ninth entry with bodies makes the count 9, and one entry is stripped. After eight
        // failures, a new success is itself the oldest success, so it loses its own bodies at once
        // and the loop condition ends the search.
        if (withBodies <= maxBodyEntries)
            break;
        // Both keys go together, so each pass lowers the count by one and the loop must end. The
        // entry itself stays in the log, with a mark that it once had bodies.
        Json &metadata = (oldestSuccess ? *oldestSuccess : *oldest)["metadata"];
        metadata.erase("requestBody");
        metadata.erase("responseBody");
        metadata["bodiesOmitted"] = true;
    }
    if (capture_) {
        try {
            // Called after trimming, so the callback sees the entry as the log holds it. It gets
            // its own copy, which stays valid even if the callback leads to a `bind` that clears
            // `events_`.
            capture_(Json(events_.back()));
        } catch (...) {
            // The capture's failures never reach the engine.
        }
    }
}

Task<> CalendarSyncDiagnostics::http(QString endpoint, qint64 generation, Json metadata, QByteArray requestBody,
                                     std::optional<QByteArray> responseBody)
{
    // Spares the worker a capture whose entry `append_` would refuse anyway.
    if (!userId_ || generation != generation_)
        co_return;
    if (!metadata.is_object())
        metadata = Json::object();
    metadata["endpoint"] = endpoint.toStdString();
    // The filter must run before the body keys are merged: `isSafeKey` does not list them and
    // would remove them again.
    Json safe = safeMetadata(metadata);
    if (endpoint.endsWith(QLatin1String("/sync/push")) || endpoint.endsWith(QLatin1String("/sync/pull"))) {
        // This object may be destroyed while the capture runs. The watch sits in the coroutine
        // frame and is asked before any member is touched after the await.
        const auto alive = lifetime_.watch();
        // The lambda copies the byte arrays and does not capture `this`, so the worker shares no
        // state with the log.
        auto capturing = QtConcurrent::run(
            [requestBody, responseBody] { return capturedExchangeBodies(requestBody, responseBody); });
        const std::optional<Json> keys = co_await capturing;
        if (!alive)
            co_return;
        // Captured keys overwrite equal names, so a businessStatus read from the response body
        // replaces the one the caller passed.
        if (keys)
            for (auto it = keys->begin(); it != keys->end(); ++it)
                safe[it.key()] = it.value();
        else
            safe["bodyCaptureFailed"] = true;
    }
    // Checked again inside: a sign-out during the capture drops the entry.
    append_(generation, QStringLiteral("HTTP_COMPLETED"), std::move(safe));
}

Json CalendarSyncDiagnostics::events() const
{
    Json out = Json::array();
    for (const Json &e : events_)
        out.push_back(e);
    return out;
}

Json CalendarSyncDiagnostics::snapshot(const QString &userId, bool foreground, qint64 generation, const QString &phase,
                                       const Json &document, bool roundRunning) const
{
    // Keeps one account's document from being reported together with the log of another.
    if (!userId_ || *userId_ != userId || generation != generation_)
        throw StateError(QStringLiteral("Calendar diagnostic account changed."));
    const Json &records = diagnosedMap(document, "records");
    const Json &outbox = diagnosedMap(document, "outbox");
    const Json &commands = diagnosedMap(document, "pendingCommands");
    const Json &pull = diagnosedMap(document, "pull");
    const Json &scope = diagnosedMap(document, "scope");
    const Json *quarantined = json::find(document, "quarantinedHistories");

    int objects = 0, pending = 0, failed = 0, conflicts = 0;
    Json failures = Json::array();
    for (auto it = records.begin(); it != records.end(); ++it) {
        const Json &record = it.value();
        if (!record.is_object())
            continue;
        ++objects;
        // A record with both a draft and a pending delete counts once. Conflicts and blocks are
        // counted apart, so one record can raise several counters.
        if (account_json::present(record, "draft") || json::optBool(record, "deleted") == true)
            ++pending;
        if (account_json::present(record, "conflict"))
            ++conflicts;
        if (account_json::present(record, "blocked")) {
            ++failed;
            if (int(failures.size()) < maxListedQueueFailures)
                failures.push_back({{"entityID", it.key()},
                                    {"entityType", account_json::field(record, "type")},
                                    {"state", "BLOCKED"}});
        }
    }
    // Blocked commands raise the failure count but are never listed, so they turn up among the
    // omitted failures.
    for (const Json &command : commands)
        if (json::optString(command, "status") == QLatin1String("BLOCKED"))
            ++failed;
    // Outbox entries take the room that blocked records left. With 3 blocked records, 2 blocked
    // commands and 30 outbox entries, 3 + 21 = 24 are listed and 5 + 30 - 24 = 11 are omitted.
    for (auto it = outbox.begin(); it != outbox.end() && int(failures.size()) < maxListedQueueFailures; ++it) {
        const Json &entry = it.value();
        const Json &mutation = diagnosedMap(entry, "mutation");
        failures.push_back({{"mutationID", it.key()},
                            {"entityID", account_json::field(entry, "entityId")},
                            {"entityType", account_json::field(entry, "type")},
                            {"attemptCount", account_json::field(entry, "attempts")},
                            {"firstSentAt", account_json::field(entry, "firstSentAt")},
                            {"hasReceipt", account_json::present(entry, "receipt") != nullptr},
                            {"operation", account_json::field(mutation, "operation")},
                            {"applyScope", account_json::field(mutation, "applyScope")},
                            {"baseVersion", account_json::field(mutation, "baseVersion")}});
    }
    // Taken now because `failures` is moved into the result before the omitted count is worked out
    // there.
    const qsizetype listed = qsizetype(failures.size());

    // Flags are compared with true, so an absent one reads as false. Presence is reported in place
    // of the cursor and page token, whose values stay out of the report.
    Json state = {{"phase", phase.toStdString()},
                  {"baselineReady", json::optBool(document, "baselineReady") == true},
                  {"hasCursor", account_json::present(document, "cursor") != nullptr},
                  {"hasPageToken", account_json::present(pull, "pageToken") != nullptr},
                  {"hasPendingAck", json::optBool(document, "pendingAck") == true},
                  {"roundMode", account_json::field(pull, "mode")},
                  {"roundSessionID", account_json::field(pull, "session")},
                  {"roundSnapshotSeq", account_json::field(pull, "snapshotSeq")},
                  {"dataEpoch", account_json::field(document, "dataEpoch")},
                  {"scope", account_json::field(scope, "type")},
                  {"scopeRevision", account_json::field(scope, "revision")},
                  {"hasActiveSync", roundRunning},
                  {"foreground", foreground},
                  {"lastCompletedAt", account_json::field(document, "lastCompletedAt")},
                  {"nextRetryAt", account_json::field(document, "retryAfter")},
                  {"recurrenceSemanticVersion", account_json::field(document, "recurrenceSemanticVersion")}};
    if (account_json::present(document, "guestMigration"))
        state["migration"] = migrationState(document["guestMigration"]);

    Json counts = {{"objects", objects},
                   {"mutations", outbox.size()},
                   {"pendingChanges", pending + int(commands.size())},
                   {"failedChanges", failed},
                   {"unresolvedConflicts", conflicts},
                   {"commands", commands.size()},
                   {"quarantinedHistories", quarantined && quarantined->is_array() ? quarantined->size() : 0},
                   {"todoIntents", diagnosedMap(document, "todoIntents").size()}};
    return {{"schemaVersion", 1},
            {"capturedAt", iso8601::formatUtc(clock_->now()).toStdString()},
            {"accountID", userId.toStdString()},
            {"state", std::move(state)},
            {"counts", std::move(counts)},
            {"queueFailures", std::move(failures)},
            {"omittedQueueFailures", std::max<qsizetype>(0, failed + qsizetype(outbox.size()) - listed)},
            {"recentEvents", events()},
            {"droppedEvents", dropped_}};
}

// The engine's side: the document of its bound account.
Json AccountCalendarSyncEngine::getSyncDiagnostics() const
{
    if (!d_->userId)
        throw CalendarSyncFailure::signInRequired();
    // Gives the same error as a changed account in `snapshot`, so callers handle both alike.
    if (!d_->diagnostics)
        throw StateError(QStringLiteral("Calendar diagnostic account changed."));
    return d_->diagnostics->snapshot(*d_->userId, d_->foreground, d_->generation, d_->phase, *d_->document,
                                     d_->roundRunning);
}
