/*
 * Detaches an event, or the later part of a series, into a second event record and adjusts or
 * retires the source. The two coroutines at the end pack their arguments into a request and hand
 * commit_ a closure, which builds an AccountWorkingCopy over the document and calls the matching
 * "In_" method. That method makes its checks before its first write. It then takes one of three
 * paths: a queued command when structuralDependencies_ finds earlier work, a workflow staged on
 * the source when it has a server map, or a plain change of local records. To-do marks are copied
 * last, because they are read from the source and from intents that may be dropped right after.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

// Moves to another of the user's calendars and splits of a series: a second
// record bound to its source, the operation staged on the source or queued
// behind its earlier work, and the to-do marks of the dates that go along.

namespace {

using account_json::equal;
using account_json::field;
using account_json::mapField;
using account_json::member;
using account_json::present;
using account_json::revisionAfter;
using account_json::storedRevision;

[[noreturn]] void refuseMove(const QString &message) { throw CalendarSyncFailure(message); }
[[noreturn]] void refuseMove(const char *message) { refuseMove(QString::fromLatin1(message)); }

// Only a JSON true counts; a string or a number under the key reads as false.
bool moveFlag(const Json &record, std::string_view key) { return field(record, key) == true; }

// Gives nullptr both when calendarId is not a string and when no record has that id, so callers
// need a single check.
const Json *calendarNamedBy(AccountWorkingCopy &copy, const Json &input)
{
    const Json &id = field(input, "calendarId");
    return id.is_string() ? copy.record(id.get_ref<const std::string &>()) : nullptr;
}

// The user owns the calendar: its role "OWNER" (absent counts so) and not shared in part.
bool ownsMovedCalendar(const Json &calendar)
{
    // A calendar without a server map has neither a role nor a partial flag, so it passes as
    // owned.
    const Json *server = mapField(calendar, "server");
    const QString role =
        (server ? json::optString(*server, "effectiveRole") : std::nullopt).value_or(QStringLiteral("OWNER"));
    return role == QLatin1String("OWNER") && !(server && moveFlag(*server, "partial"));
}

// The size test comes first so that the index after the id exists. For event "abc", the key
// "abc/20240315" matches, while "abcd/20240315" shares the prefix but has 'd' where the slash must
// be.
bool keyOfEvent(const std::optional<std::string> &key, const std::string &eventId)
{
    return key && key->size() > eventId.size() && key->starts_with(eventId) && (*key)[eventId.size()] == '/';
}

// "yyyyMMdd..." after the first "/" of an occurrence key, as "yyyy-MM-dd".
std::optional<std::string> splitDateOf(const std::optional<std::string> &key)
{
    if (!key)
        return std::nullopt;
    // With "abc/20240315T090000" the slash is at 3, so at least 12 characters are needed;
    // "20240315" is cut out and becomes "2024-03-15". "abc/2024" has only 8 characters and gives
    // no date.
    const std::size_t slash = key->find('/');
    if (slash == std::string::npos || key->size() < slash + 9)
        return std::nullopt;
    const std::string part = key->substr(slash + 1, 8);
    return part.substr(0, 4) + '-' + part.substr(4, 2) + '-' + part.substr(6, 2);
}

// A to-do time stamp as a number of milliseconds (0 when none).
double stampOf(const Json *map, std::string_view key)
{
    // A missing or non-numeric stamp counts as 0, so it loses to any mark with a positive time.
    const Json *value = map ? json::find(*map, key) : nullptr;
    return value && value->is_number() ? value->get<double>() : 0;
}

// Which dates go along: all of them, only the day of the split, or that day and the later ones.
enum class CarriedDates { all, splitDate, fromSplitDate };

// Copies the completed marks of the source's dates that go with the operation
// to the new event, as fresh local intents.
void carryTodoMarks(AccountWorkingCopy &copy, const std::string &sourceId, const std::string &newId,
                    CarriedDates dates, const std::optional<std::string> &occurrenceKey, qint64 nowMillis)
{
    std::vector<std::pair<std::string, Json>> marks;
    const auto markOf = [&marks](const std::string &date) -> Json * {
        for (auto &entry : marks)
            if (entry.first == date)
                return &entry.second;
        return nullptr;
    };
    // The source may already have been removed by the caller. That happens only to a record
    // without a server map, so no server marks are lost; its intents live in the document and are
    // still found below.
    const Json *source = copy.record(sourceId);
    const Json *server = source ? mapField(*source, "server") : nullptr;
    if (const Json *todo = server ? mapField(*server, "todo") : nullptr)
        if (const Json &list = field(*todo, "marks"); list.is_array())
            for (const Json &mark : list) {
                const Json &date = field(mark, "date");
                if (!mark.is_object() || !date.is_string())
                    continue;
                // When the server list names a date twice, the later entry wins.
                if (Json *kept = markOf(date.get<std::string>()))
                    *kept = mark;
                else
                    marks.emplace_back(date.get<std::string>(), mark);
            }
    if (const Json *intents = mapField(copy.document(), "todoIntents"))
        for (const Json &intent : *intents) {
            const Json &date = field(intent, "date");
            if (!intent.is_object() || !(field(intent, "eventId") == sourceId) || !date.is_string())
                continue;
            Json *kept = markOf(date.get<std::string>());
            // An intent older than the mark already kept is passed over; on a tie the intent wins.
            // With a mark updated at 1200, an intent from 1000 is skipped and one from 1200
            // replaces it.
            if (kept && stampOf(&intent, "clientUpdatedAt") < stampOf(kept, "updatedAt"))
                continue;
            Json replacing = intent;
            // Stored under the name the comparison reads from kept marks, so that a further intent
            // for the same date is measured against this one.
            replacing["updatedAt"] = field(intent, "clientUpdatedAt");
            if (kept)
                *kept = std::move(replacing);
            else
                marks.emplace_back(date.get<std::string>(), std::move(replacing));
        }

    const std::optional<std::string> splitDate = splitDateOf(occurrenceKey);
    // A key without a date part names no date to carry from.
    if (occurrenceKey && !splitDate)
        return;
    // At this point a missing split date means that no key was given. Falling back to all dates
    // also keeps the comparisons below from dereferencing an empty optional.
    if (!splitDate)
        dates = CarriedDates::all;
    Json *all = nullptr;
    for (const auto &[date, mark] : marks) {
        // Tested only after merging, so a newer intent that unticks a date also stops the server's
        // completed mark from being carried.
        if (!(field(mark, "completed") == true))
            continue;
        // Dates written as yyyy-MM-dd sort as text in calendar order, so a plain string comparison
        // finds the earlier ones: "2024-03-14" < "2024-03-15".
        if ((dates == CarriedDates::splitDate && date != *splitDate) ||
            (dates == CarriedDates::fromSplitDate && date < *splitDate))
            continue;
        // The intents object is created at the first mark to carry, so the document stays as it
        // was when there is none.
        if (!all) {
            all = &member(copy.document(), "todoIntents");
            if (!all->is_object())
                *all = Json::object();
        }
        // Keyed by event and date, as in "newId:2024-03-15", so each date has one intent for the
        // new event. The time is that of the commit, not that of the original mark.
        member(*all, newId + ':' + date) = {
            {"eventId", newId}, {"date", date}, {"completed", true}, {"clientUpdatedAt", nowMillis}};
    }
}

// A copy of the destination with its own identities: new reminder, exception
// and attachment ids, occurrence keys behind the new id, and each attachment
// remembering the one it was copied from.
Json withFreshIdentities(const Json &destination, const std::string &sourceId, const std::string &destinationId)
{
    Json out = destination;
    if (Json *list = out.contains("reminders") ? &out["reminders"] : nullptr; list && list->is_array())
        for (Json &reminder : *list)
            if (reminder.is_object())
                reminder["reminderId"] = uuid::newV4().toStdString();
    if (Json *list = out.contains("exceptions") ? &out["exceptions"] : nullptr; list && list->is_array())
        for (Json &exception : *list) {
            if (!exception.is_object())
                continue;
            exception["exceptionId"] = uuid::newV4().toStdString();
            const Json &key = field(exception, "occurrenceKey");
            if (!key.is_string())
                continue;
            const std::string &text = key.get_ref<const std::string &>();
            // Keeps what follows the id and its slash: for source "src", "src/20240315" leaves
            // "20240315" and becomes "dst/20240315". A key under another id is cut after its first
            // slash, and one without a slash leaves an empty rest. The rest is a copy, taken
            // before the key it comes from is overwritten.
            const std::string rest = keyOfEvent(text, sourceId) ? text.substr(sourceId.size() + 1)
                                                                 : text.substr(text.find('/') == std::string::npos
                                                                                   ? text.size()
                                                                                   : text.find('/') + 1);
            exception["occurrenceKey"] = destinationId + '/' + rest;
        }
    if (Json *list = out.contains("attachments") ? &out["attachments"] : nullptr; list && list->is_array())
        for (Json &attachment : *list) {
            if (!attachment.is_object())
                continue;
            const Json *inherited = present(attachment, "inheritedFromAttachmentId");
            // Copied by value before the id is replaced, or it would name the new attachment. An
            // existing origin is kept: if b was inherited from a, a copy c of b also points to a,
            // not to b.
            const Json from = inherited ? *inherited : field(attachment, "attachmentId");
            attachment["attachmentId"] = uuid::newV4().toStdString();
            attachment["inheritedFromAttachmentId"] = from;
        }
    return out;
}

// An absent value is written as JSON null, so the key is still there in the stored operation.
Json sharedOrNull(const SharedJson &value) { return value ? *value : Json(); }

} // namespace

// ---- moves

std::string AccountCalendarSyncEngine::stageEventMove_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                       const std::string &sourceId, const Json &destination,
                                                       qint64 expectedRevision, const MoveRequest &request)
{
    // Creates the destination record and then retires or rewrites the source, returning the
    // destination's id. With a sourcePreview the source lives on in that form; without one it
    // leaves as a whole.
    const Json &source = record_(copy, sourceId);
    const Json sourceInput = eventInput_(account_json::currentInput(source));
    const Json *sourceCalendar = calendarNamedBy(copy, sourceInput);
    const Json *destinationCalendar = calendarNamedBy(copy, destination);
    if (!sourceCalendar || !destinationCalendar)
        refuseMove("Calendar no longer exists.");
    // The revision must be the one the caller worked from, so an edit made in between refuses the
    // move instead of being overwritten. A move within the same calendar is refused here too.
    const bool movable = field(source, "type") == "EVENT" && storedRevision(source) == expectedRevision &&
                         !moveFlag(source, "removed") && !moveFlag(source, "deleted") && !present(source, "conflict") &&
                         AccountSnapshotReader::isWritableRole(eventRole_(copy, source)) &&
                         !equal(field(sourceInput, "calendarId"), field(destination, "calendarId")) &&
                         ownsMovedCalendar(*sourceCalendar) && ownsMovedCalendar(*destinationCalendar);
    if (!movable)
        refuseMove("Finish synchronization before moving this event between your own calendars.");
    requireWritableCalendar_(copy, field(destination, "calendarId"));
    validateAttachmentIdentity_(sourceInput, destination);

    const std::string &scope = request.applyScope;
    const bool knownScope = scope == "SERIES" || scope == "SINGLE" || scope == "THIS_AND_FUTURE";
    // A partial move needs a source that repeats and a key that starts with the source's id. A
    // missing key fails keyOfEvent, so past this check the partial scopes can dereference it.
    if (!knownScope || (scope != "SERIES" && (!present(sourceInput, "recurrence") ||
                                               !keyOfEvent(request.occurrenceKey, sourceId))))
        refuseMove("Invalid event move scope.");
    std::optional<Json> preview;
    if (request.sourcePreview)
        preview = normalizeEvent_(eventInput_(*request.sourcePreview), json::fromStd(sourceId));
    std::optional<Json> sourceException;
    if (request.sourceException)
        sourceException = CalendarEventCodec::exceptionInput(*request.sourceException);
    // A single move takes one occurrence out, so the rest of the series must come as a preview
    // together with a CANCEL exception for exactly the moved occurrence. Otherwise that occurrence
    // could show up in both events.
    if (scope == "SINGLE" &&
        (!preview || !sourceException || field(*sourceException, "type") != "CANCEL" ||
         !(field(*sourceException, "occurrenceKey") == *request.occurrenceKey)))
        refuseMove("A single move must preserve the source series with one cancellation.");

    // An id given by the caller means the destination is stored with the identities it brings.
    // Only when the id is drawn here are the reminders, exceptions and attachments given new ones.
    const bool freshIdentity = !request.destinationEventId;
    const std::string destinationId =
        request.destinationEventId ? *request.destinationEventId : uuid::newV4().toStdString();
    requireUuid_(Json(destinationId), QStringLiteral("destinationEventId"));
    if (copy.record(destinationId))
        refuseMove("The move destination already exists.");
    const Json moved = freshIdentity ? withFreshIdentities(destination, sourceId, destinationId) : destination;
    // The result is dropped and "moved" is stored as it stands; the call serves to put the
    // renumbered event through normalization under its final id.
    if (freshIdentity)
        normalizeEvent_(moved, json::fromStd(destinationId));

    // Read before the first write, since "source" refers into the working copy and is not used
    // once commands and records are being added.
    const bool reachedServer = mapField(source, "server") != nullptr;
    const Json dependencies = structuralDependencies_(copy, sourceId);
    Json data = Json::object();
    data.get_ref<Json::object_t &>().reserve(6);
    data["destinationEventId"] = destinationId;
    data["destination"] = moved;
    data["sourceException"] = sourceException ? *sourceException : Json();
    data["sourcePreview"] = preview ? *preview : Json();
    data["applyScope"] = scope;
    data["occurrenceKey"] = request.occurrenceKey ? Json(*request.occurrenceKey) : Json();
    const bool queued = !dependencies.empty();
    // Either way one id names the operation, and it is what links the new record to the work that
    // produces it.
    const std::string workflowId =
        queued ? enqueueEventCommand_(copy, sourceId, "MOVE", data, dependencies) : uuid::newV4().toStdString();

    Json created = {{"id", destinationId}, {"type", "EVENT"}, {"revision", 1}, {"draft", moved}};
    // The link is set only if there is an operation to wait for. A purely local source with no
    // earlier work leaves the destination as an independent draft.
    if (reachedServer || queued) {
        created["_moveSourceId"] = sourceId;
        created["_producerCommandId"] = workflowId;
    }
    copy.addRecord(destinationId, std::move(created));

    // Nothing of this source is on the server or queued and nothing of it stays, so the record can
    // go at once, with no deletion left to send.
    if (!queued && !reachedServer && !preview) {
        copy.removeRecord(sourceId);
    } else {
        Json &updated = record_(copy, sourceId);
        // True for a move of the whole event, false when a preview remains. A purely local source
        // skips this, as the checks above already refused deleted records.
        if (queued || reachedServer)
            updated["deleted"] = !preview;
        if (preview)
            updated["draft"] = *preview;
        // Moves past the revision just checked, so a second operation still holding the old number
        // is refused.
        updated["revision"] = revisionAfter(expectedRevision);
        // A queued move already has this data in its command; only a move that can start now is
        // staged on the source itself.
        if (!queued && reachedServer) {
            updated["_moveScope"] = scope;
            updated["_moveOccurrenceKey"] = data["occurrenceKey"];
            updated["_workflowId"] = workflowId;
            updated["_move"] = {{"destinationEventId", destinationId},
                                {"destination", moved},
                                {"sourceException", data["sourceException"]}};
        }
    }

    // No key carries every date, a single occurrence only its own day, and any other keyed move
    // that day and the later ones.
    const CarriedDates dates = !request.occurrenceKey ? CarriedDates::all
                               : scope == "SINGLE"    ? CarriedDates::splitDate
                                                      : CarriedDates::fromSplitDate;
    carryTodoMarks(copy, sourceId, destinationId, dates, request.occurrenceKey, context.now.millis());
    // Has to follow the copying, which reads these same intents.
    if (!preview)
        account_json::dropTodoIntents(copy.document(), sourceId);
    return destinationId;
}

QString AccountCalendarSyncEngine::moveEventIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                const std::string &eventId, qint64 expectedRevision,
                                                const Json &destination, const MoveRequest &request)
{
    record_(copy, eventId);
    // Without a destination id this runs with an empty one; stageEventMove_ normalizes again once
    // it has drawn an id.
    const Json normalized = normalizeEvent_(eventInput_(destination),
                                            json::fromStd(request.destinationEventId.value_or(std::string())));
    return json::fromStd(stageEventMove_(copy, context, eventId, normalized, expectedRevision, request));
}

// ---- splits

QString AccountCalendarSyncEngine::saveFutureSeriesIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                       const std::string &eventId, const FutureRequest &request)
{
    // Splits a series at one occurrence: sourcePreview is what remains under the old id,
    // futurePreview what begins under the new one. Either may be missing, which ends that side.
    const Json &source = record_(copy, eventId);
    const QString role = eventRole_(copy, source);
    if (field(source, "type") != "EVENT" || storedRevision(source) != request.expectedRevision ||
        moveFlag(source, "removed") || moveFlag(source, "deleted") || present(source, "conflict") || !AccountSnapshotReader::isWritableRole(role))
        refuseMove("Finish pending synchronization before changing future occurrences.");
    const std::string &futureId = request.futureEventId;
    requireUuid_(Json(futureId), QStringLiteral("futureEventId"));
    // The key must belong to this event, and the new id must be neither the source's own nor one
    // already in use, since a record is about to be added under it.
    if (!keyOfEvent(request.occurrenceKey, eventId) || futureId == eventId || copy.record(futureId))
        refuseMove("Invalid future series identity.");
    const Json current = eventInput_(account_json::currentInput(source));
    if (!present(current, "recurrence"))
        refuseMove("This event does not repeat.");
    // An EDITOR of the event may change future occurrences, but deleting them also asks for a
    // writable role on the calendar. A calendar without a server map is refused here, unlike in
    // the ownership test for moves.
    if (request.deleteFuture && role == QLatin1String("EDITOR")) {
        const Json *calendar = calendarNamedBy(copy, current);
        if (!calendar)
            refuseMove("Calendar no longer exists.");
        const Json *server = mapField(*calendar, "server");
        if (!server || !AccountSnapshotReader::isWritableRole(json::optString(*server, "effectiveRole").value_or(QString())))
            refuseMove("Deleting future occurrences requires calendar write access.");
    }

    std::optional<Json> sourcePreview, futurePreview;
    if (request.sourcePreview)
        sourcePreview = normalizeEvent_(eventInput_(*request.sourcePreview), json::fromStd(eventId));
    if (request.futurePreview)
        futurePreview = normalizeEvent_(eventInput_(*request.futurePreview), json::fromStd(futureId));
    // A preview that names no calendar passes; one that names a different calendar is turned away,
    // since a split keeps both parts together.
    for (const std::optional<Json> *preview : {&sourcePreview, &futurePreview})
        if (*preview && present(**preview, "calendarId") &&
            !equal(field(**preview, "calendarId"), field(current, "calendarId")))
            refuseMove("Use an event move to change calendars.");
    for (const QString &id : request.discardExceptionIds)
        requireUuid_(Json(id.toStdString()), QStringLiteral("discardExceptionId"));
    if (!request.deleteFuture) {
        // Normalizes a throwaway copy with empty exceptions and attachments, under the id the
        // result will have. The series itself goes into the operation unchanged.
        Json trial = request.futureSeries && request.futureSeries->is_object() ? *request.futureSeries : Json::object();
        trial["exceptions"] = Json::array();
        trial["attachments"] = Json::array();
        normalizeEvent_(trial, json::fromStd(futurePreview ? futureId : eventId));
    }

    // Taken while "source" is still untouched; the record is looked up again below for writing.
    const bool reachedServer = mapField(source, "server") != nullptr;
    const Json dependencies = structuralDependencies_(copy, eventId);
    Json discarded = Json::array();
    for (const QString &id : request.discardExceptionIds)
        discarded.push_back(id.toStdString());
    Json data = Json::object();
    data.get_ref<Json::object_t &>().reserve(7);
    data["futureEventId"] = futureId;
    data["futureSeries"] = sharedOrNull(request.futureSeries);
    data["occurrenceKey"] = request.occurrenceKey;
    data["sourcePreview"] = sourcePreview ? *sourcePreview : Json();
    data["futurePreview"] = futurePreview ? *futurePreview : Json();
    data["delete"] = request.deleteFuture;
    data["discardExceptionIds"] = std::move(discarded);
    const bool queued = !dependencies.empty();
    const std::string workflowId =
        queued ? enqueueEventCommand_(copy, eventId, "FUTURE", data, dependencies) : uuid::newV4().toStdString();

    Json &updated = record_(copy, eventId);
    updated["revision"] = revisionAfter(request.expectedRevision);
    // A source with nothing left is marked deleted first; if it turns out to be purely local with
    // nothing queued, it is removed further down.
    updated["deleted"] = !sourcePreview;
    if (sourcePreview)
        updated["draft"] = *sourcePreview;
    updated.erase("blocked");

    // A deletion of the future part comes without this preview, so no second record is made.
    if (futurePreview) {
        Json created = {{"id", futureId}, {"type", "EVENT"}, {"revision", 1}, {"draft", *futurePreview}};
        if (reachedServer || queued) {
            created["_futureSourceId"] = eventId;
            created["_producerCommandId"] = workflowId;
        }
        copy.addRecord(futureId, std::move(created));
    }
    // When queued, the command holds the data and the source needs no staging. A local source that
    // keeps a preview needs nothing more either, as its draft was replaced above.
    if (!queued) {
        if (reachedServer) {
            // Looked up afresh, because a record may have been added since "updated" was obtained.
            Json &staged = record_(copy, eventId);
            staged["_future"] = std::move(data);
            staged["_workflowId"] = workflowId;
        } else if (!sourcePreview) {
            copy.removeRecord(eventId);
        }
    }
    // For a split at "src/20240315", marks of 2024-03-15 and later are copied to the new series,
    // while earlier ones stay with the source alone.
    if (futurePreview)
        carryTodoMarks(copy, eventId, futureId, CarriedDates::fromSplitDate, request.occurrenceKey,
                       context.now.millis());
    // A source that went as a whole leaves no intents behind that name it.
    if (!copy.record(eventId))
        account_json::dropTodoIntents(copy.document(), eventId);
    // The id of the event that holds the future part, or the source's own when there is none.
    return json::fromStd(futurePreview ? futureId : eventId);
}

// ---- the edits

Task<QString> AccountCalendarSyncEngine::moveEvent(QString eventId, QString scope, QString newEventId,
                                                   qint64 expectedRevision, Json movedInput,
                                                   std::optional<QString> occurrenceKey, SharedJson cancelException,
                                                   SharedJson source)
{
    MoveRequest request;
    request.applyScope = scope.toStdString();
    // Set on every call, so stageEventMove_ keeps the identities in movedInput and does not draw
    // new ones.
    request.destinationEventId = newEventId.toStdString();
    if (occurrenceKey)
        request.occurrenceKey = occurrenceKey->toStdString();
    request.sourceException = std::move(cancelException);
    request.sourcePreview = std::move(source);
    // Shared between this coroutine and the closure, which is handed over to commit_ and so cannot
    // return the id directly.
    auto answer = std::make_shared<QString>();
    auto committing = commit_(
        [answer, language = requestLanguage, id = eventId.toStdString(), expectedRevision,
         destination = std::move(movedInput), request](Json &document, const CalendarCommitContext &context) {
            // Built inside the commit, so the revision and ownership checks run against the
            // document the change is written to, not against an earlier reading.
            AccountWorkingCopy copy(document, language);
            *answer = moveEventIn_(copy, context, id, expectedRevision, destination, request);
        },
        {.localMutation = true});
    co_await std::move(committing);
    // Filled by the closure, so it may be read only after the commit has been awaited.
    const QString id = *answer;
    co_return id;
}

Task<QString> AccountCalendarSyncEngine::saveFutureSeries(QString eventId, bool deleteFuture,
                                                          QStringList discardExceptionIds, qint64 expectedRevision,
                                                          QString futureEventId, SharedJson future,
                                                          SharedJson futureSeries, QString occurrenceKey,
                                                          SharedJson source)
{
    FutureRequest request;
    request.deleteFuture = deleteFuture;
    request.discardExceptionIds = std::move(discardExceptionIds);
    request.expectedRevision = expectedRevision;
    request.futureEventId = futureEventId.toStdString();
    request.futurePreview = std::move(future);
    request.futureSeries = std::move(futureSeries);
    // Always set here, unlike for a move, where the key is optional; a key that does not belong to
    // the event is refused inside the commit.
    request.occurrenceKey = occurrenceKey.toStdString();
    request.sourcePreview = std::move(source);
    auto answer = std::make_shared<QString>();
    auto committing = commit_(
        [answer, language = requestLanguage, id = eventId.toStdString(), request](Json &document,
                                                                                const CalendarCommitContext &context) {
            AccountWorkingCopy copy(document, language);
            *answer = saveFutureSeriesIn_(copy, context, id, request);
        },
        {.localMutation = true});
    co_await std::move(committing);
    const QString id = *answer;
    co_return id;
}
