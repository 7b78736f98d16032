/*
 * Applies the user's edits of account events to the JSON document of a local commit: a save, a
 * change of one occurrence, a delete, a to-do tick. The public coroutines hand `commit_` a
 * function that wraps the document in a working copy and runs the matching step, whose name ends
 * in `In_`. The event steps compare the revision the editor opened with the stored one and raise
 * it when they change a record; the to-do step goes by time stamps instead. When
 * `commandDependencies_` returns entries, an event step also queues its change as a command that
 * carries them.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <limits>

// The user's edits of account events. Each runs inside one local commit on
// the commit's copy: every check first, then the writes, so a refusal leaves
// the stored document as it was.

namespace {

using account_json::equal;
using account_json::field;
using account_json::flagged;
using account_json::mapField;
using account_json::member;
using account_json::present;
using account_json::revisionAfter;
using account_json::storedRevision;

// Ends the step by throwing. Since it is declared not to return, callers can test a pointer,
// refuse, and use the pointer on the next line without an else.
[[noreturn]] void refuseEdit(const char *message) { throw CalendarSyncFailure(QString::fromLatin1(message)); }

// The role a calendar's server copy names, "OWNER" when it names none.
QString calendarRoleOf(const Json *calendar)
{
    // A null calendar gives "OWNER" too. The delete passes null when the event's calendar has no
    // record, so a missing calendar does not block a delete by its role.
    const Json *server = calendar ? mapField(*calendar, "server") : nullptr;
    return (server ? json::optString(*server, "effectiveRole") : std::nullopt).value_or(QStringLiteral("OWNER"));
}

// The largest millisecond time of year 9999: a mark stamped later is no real time.
constexpr qint64 kLastMillisOf9999 = 253402300799999;

// A to-do time stamp in milliseconds: none when absent, not a number, or beyond year 9999.
std::optional<qint64> markMillis(const Json *map, std::string_view key)
{
    const Json *value = map ? json::find(*map, key) : nullptr;
    if (!value || !value->is_number())
        return std::nullopt;
    // Whole numbers are tried first and reals second; the final cast cuts off a fraction, so
    // 1500.7 gives 1500.
    double millis = 0;
    if (std::optional<qint64> whole = json::asInt(*value))
        millis = double(*whole);
    else if (std::optional<double> real = json::asFiniteDouble(*value))
        millis = *real;
    else
        return std::nullopt;
    // The range is tested before the cast, because converting a double too large for qint64 is
    // undefined. The limit lies below 2 to the power of 53, so a double holds it exactly.
    if (millis > double(kLastMillisOf9999) || millis < -double(kLastMillisOf9999))
        return std::nullopt;
    return qint64(millis);
}

} // namespace

// ---- checks shared with the moves

void AccountCalendarSyncEngine::requireWritableCalendar_(AccountWorkingCopy &copy, const Json &calendarId)
{
    // An id that is not a string counts as a missing calendar; `get_ref` to a string would throw
    // on another JSON type.
    const Json *calendar = calendarId.is_string() ? copy.record(calendarId.get_ref<const std::string &>()) : nullptr;
    if (!calendar)
        refuseEdit("Calendar no longer exists.");
    // A calendar without a server copy passes both tests on `server` and has the role "OWNER", so
    // its own type and flags decide.
    const Json *server = mapField(*calendar, "server");
    const bool writable = field(*calendar, "type") == "CALENDAR" && !flagged(*calendar, "removed") &&
                          !flagged(*calendar, "deleted") && !(server && flagged(*server, "partial")) &&
                          !(server && field(*server, "status") == "DELETED") &&
                          AccountSnapshotReader::isWritableRole(calendarRoleOf(calendar));
    if (!writable)
        refuseEdit("The destination calendar is read-only.");
}

void AccountCalendarSyncEngine::validateAttachmentIdentity_(const Json &previous, const Json &next)
{
    // The earlier attachments that have a string id, with pointers into `previous`. They are
    // looked up by id below, so the order of the two lists does not matter.
    std::vector<std::pair<std::string, const Json *>> bound;
    if (const Json &list = field(previous, "attachments"); list.is_array())
        for (const Json &attachment : list)
            if (const Json &id = field(attachment, "attachmentId"); attachment.is_object() && id.is_string())
                bound.emplace_back(id.get<std::string>(), &attachment);
    if (bound.empty())
        return;
    const Json &list = field(next, "attachments");
    if (!list.is_array())
        return;
    for (const Json &attachment : list) {
        const Json &id = field(attachment, "attachmentId");
        if (!attachment.is_object() || !id.is_string())
            continue;
        const auto kept = std::find_if(bound.begin(), bound.end(), [&](const auto &entry) {
            return entry.first == id.get_ref<const std::string &>();
        });
        // An id not bound before is a new attachment and may bring its own file. A bound id that
        // `next` lacks is a removal, which this check lets through.
        if (kept == bound.end())
            continue;
        // If "a" was stored with etag "1", an input giving "a" the etag "2" is refused; the
        // changed file has to come under a new id.
        for (const char *key : {"mimeType", "byteSize", "storageProvider", "bucket", "objectKey", "canonicalUrl", "etag"})
            if (!equal(field(*kept->second, key), field(attachment, key)))
                refuseEdit("A bound attachment file identity cannot change.");
    }
}

// ---- the edits' steps

QString AccountCalendarSyncEngine::saveEventIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                std::optional<qint64> expectedRevision, const std::string &eventId,
                                                const Json &input)
{
    const QString id = json::fromStd(eventId);
    const Json normalized = normalizeEvent_(eventInput_(input), id);
    Json *record = copy.record(eventId);
    if (!record) {
        // A revision means the editor opened an existing event, so a missing record has gone
        // since. Without one this is a new event: it needs a writable calendar and starts at
        // revision 1 with a draft and no server copy.
        if (expectedRevision)
            refuseEdit("This event no longer exists.");
        requireWritableCalendar_(copy, field(normalized, "calendarId"));
        copy.addRecord(eventId, {{"id", eventId}, {"type", "EVENT"}, {"draft", normalized}, {"revision", 1},
                                 {"deleted", false}});
        return id;
    }

    if (field(*record, "type") != "EVENT" || flagged(*record, "removed") || flagged(*record, "deleted") ||
        !AccountSnapshotReader::isWritableRole(eventRole_(copy, *record)))
        refuseEdit("This event is read-only.");
    const qint64 revision = storedRevision(*record);
    // A save without a revision is refused here as well: it asks for a new event, but the id
    // already has a record.
    if (!expectedRevision || *expectedRevision != revision)
        refuseEdit("This event changed. Reopen the editor before saving.");
    if (present(*record, "conflict"))
        refuseEdit("Resolve the event conflict first.");

    const Json current = eventInput_(account_json::currentInput(*record));
    // A different calendar turns the save into a move, which is handed over before the attachment
    // check. What follows is for an event that stays in its calendar.
    if (!equal(field(current, "calendarId"), field(normalized, "calendarId")))
        return json::fromStd(stageEventMove_(copy, context, eventId, normalized, revision, MoveRequest{}));
    validateAttachmentIdentity_(current, normalized);
    // A save that changes nothing writes nothing: the revision stays, and so does a "blocked"
    // entry, which a real change removes.
    if (equal(current, normalized))
        return id;

    // With dependencies the input is queued as a "WRITE" command and stored as the draft too, so
    // the record holds the latest edit while the command waits. The record's id, type and deleted
    // flag are then left as they are.
    const Json dependencies = commandDependencies_(copy, eventId);
    if (!dependencies.empty())
        enqueueEventCommand_(copy, eventId, "WRITE", {{"input", normalized}}, dependencies);
    // Looked up again because the queueing call works on the same document, and a map that grows
    // moves its entries; the earlier pointer may no longer be good.
    record = &record_(copy, eventId);
    if (dependencies.empty()) {
        (*record)["id"] = eventId;
        (*record)["type"] = "EVENT";
    }
    (*record)["draft"] = normalized;
    (*record)["revision"] = revisionAfter(revision);
    if (dependencies.empty())
        (*record)["deleted"] = false;
    record->erase("blocked");
    return id;
}

void AccountCalendarSyncEngine::saveOccurrenceIn_(AccountWorkingCopy &copy, const std::string &eventId,
                                                  const Json &exception, qint64 expectedRevision)
{
    const Json &record = record_(copy, eventId);
    const QString role = eventRole_(copy, record);
    if (field(record, "type") != "EVENT" || storedRevision(record) != expectedRevision ||
        flagged(record, "removed") || flagged(record, "deleted") || present(record, "conflict") || !AccountSnapshotReader::isWritableRole(role))
        refuseEdit("This occurrence changed or is read-only. Reopen it before saving.");

    // A changed occurrence is stored as part of the whole event, so the step edits the full input
    // and saves that as the draft.
    Json input = eventInput_(account_json::currentInput(record));
    const Json &existing = field(input, "exceptions");
    Json next = CalendarEventCodec::exceptionInput(exception);
    const Json &key = field(next, "occurrenceKey");
    std::optional<Json> exceptionId;
    // The id already kept for this occurrence wins, then the one in the input, then a new UUID. If
    // the stored exception has "x" and the input says "y", the result keeps "x", so editing an
    // occurrence twice does not give it a second identity.
    if (existing.is_array())
        for (const Json &e : existing)
            if (equal(field(e, "occurrenceKey"), key)) {
                if (const Json *kept = present(e, "exceptionId"))
                    exceptionId = *kept;
                break;
            }
    if (!exceptionId && present(next, "exceptionId"))
        exceptionId = next["exceptionId"];
    next["exceptionId"] = exceptionId ? *exceptionId : Json(uuid::newV4().toStdString());

    // An "EDITOR" of the event may change an occurrence, but cancelling one also needs a writable
    // role on the calendar. Unlike `calendarRoleOf`, a role the server copy does not name is read
    // as empty here and not as "OWNER".
    if (field(next, "type") == "CANCEL" && role == QLatin1String("EDITOR")) {
        const Json &calendarId = field(input, "calendarId");
        const Json *calendar = calendarId.is_string() ? copy.record(calendarId.get_ref<const std::string &>()) : nullptr;
        if (!calendar)
            refuseEdit("Calendar no longer exists.");
        const Json *server = mapField(*calendar, "server");
        if (!server || !AccountSnapshotReader::isWritableRole(json::optString(*server, "effectiveRole").value_or(QString())))
            refuseEdit("Cancelling an occurrence requires write access to its calendar.");
    }

    // `existing` points into `input`, so the new list is built apart and put in after the loop.
    // The occurrence key is read from `next` afresh, since adding "exceptionId" may have moved the
    // entries `key` pointed to.
    Json exceptions = Json::array();
    if (existing.is_array())
        for (const Json &e : existing)
            if (!equal(field(e, "occurrenceKey"), field(next, "occurrenceKey")))
                exceptions.push_back(e);
    // The new exception replaces the one with its key and goes last: saving a changed A into [A,
    // B] gives [B, A].
    exceptions.push_back(next);
    input["exceptions"] = std::move(exceptions);
    Json normalized = normalizeEvent_(input, json::fromStd(eventId));

    const Json dependencies = commandDependencies_(copy, eventId);
    // The queued command carries just this exception, while the draft below holds the whole event.
    if (!dependencies.empty())
        enqueueEventCommand_(copy, eventId, "INSTANCE", {{"exception", next}}, dependencies);
    Json &stored = record_(copy, eventId);
    stored["draft"] = std::move(normalized);
    stored["revision"] = revisionAfter(expectedRevision);
    stored.erase("blocked");
    // The change is noted under "_instances" only when the event has a server copy and no command
    // was queued for it. The notes are keyed by occurrence, so a second edit of the same one
    // replaces the first.
    if (mapField(stored, "server") && dependencies.empty()) {
        Json &instances = member(stored, "_instances");
        if (!instances.is_object())
            instances = Json::object();
        member(instances, next["occurrenceKey"].get<std::string>()) = next;
    }
}

void AccountCalendarSyncEngine::deleteEventIn_(AccountWorkingCopy &copy, const std::string &eventId,
                                               qint64 expectedRevision)
{
    const Json &record = record_(copy, eventId);
    if (field(record, "type") != "EVENT" || storedRevision(record) != expectedRevision)
        refuseEdit("This event changed. Reopen it before deleting.");
    const QString role = eventRole_(copy, record);
    const Json &calendarId = field(account_json::currentInput(record), "calendarId");
    const QString calendarRole =
        calendarRoleOf(calendarId.is_string() ? copy.record(calendarId.get_ref<const std::string &>()) : nullptr);
    // For an "EDITOR" the calendar's role must be writable as well as the event's; for other
    // writable roles the event's own is enough.
    if (flagged(record, "removed") || present(record, "conflict") || !AccountSnapshotReader::isWritableRole(role) ||
        (role == QLatin1String("EDITOR") && !AccountSnapshotReader::isWritableRole(calendarRole)))
        refuseEdit("This event cannot be deleted.");

    const bool inFlight = copy.outboxTargets(eventId);
    const bool reachedServer = mapField(record, "server") != nullptr;
    const Json dependencies = commandDependencies_(copy, eventId);
    // The record may vanish at once only if no command comes before it, it has no server copy and
    // no outbox entry targets it. If one of these fails, the service may know the event, and the
    // delete must be kept.
    if (dependencies.empty() && !reachedServer && !inFlight) {
        // Never sent: nothing to tell the service.
        copy.removeRecord(eventId);
        account_json::dropTodoIntents(copy.document(), eventId);
        return;
    }
    if (!dependencies.empty())
        enqueueEventCommand_(copy, eventId, "DELETE", Json::object(), dependencies);
    // The record stays with its deleted flag set. Its occurrence notes go, since the delete covers
    // the whole event, and so do its to-do intents.
    Json &stored = record_(copy, eventId);
    stored["deleted"] = true;
    stored["revision"] = revisionAfter(expectedRevision);
    stored.erase("blocked");
    stored.erase("_instances");
    account_json::dropTodoIntents(copy.document(), eventId);
}

void AccountCalendarSyncEngine::setTodoCompletionIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                     const std::string &eventId, const QString &day, bool completed)
{
    validateDate_(Json(day.toStdString()));
    const Json &record = record_(copy, eventId);
    const Json *server = mapField(record, "server");
    if (field(record, "type") != "EVENT" || flagged(record, "removed") || flagged(record, "deleted") ||
        (server && field(*server, "status") == "DELETED"))
        refuseEdit("This event is not visible.");

    const std::string date = day.toStdString();
    // One intent for an event and day: event "e1" on 2024-03-05 has the key "e1:2024-03-05", so a
    // later tick of that day overwrites the earlier one.
    const std::string key = eventId + ':' + date;
    const Json *intents = mapField(copy.document(), "todoIntents");
    const Json *intent = intents ? mapField(*intents, key) : nullptr;
    // A mark stamped after year 9999 is no time at all: it counts as absent.
    const Json *mark = nullptr;
    std::optional<qint64> markAt;
    if (const Json *todo = server ? mapField(*server, "todo") : nullptr)
        if (const Json &marks = field(*todo, "marks"); marks.is_array())
            for (const Json &m : marks) {
                if (!m.is_object() || field(m, "date") != date)
                    continue;
                markAt = markMillis(&m, "updatedAt");
                // A numeric stamp that `markMillis` turned down skips this mark, and a later one
                // of the same date may still serve. A mark whose stamp is no number is taken, with
                // time 0.
                if (!markAt && field(m, "updatedAt").is_number())
                    continue;
                mark = &m;
                break;
            }
    const qint64 local = markMillis(intent, "clientUpdatedAt").value_or(0);
    const qint64 served = markAt.value_or(0);
    // The newer of the local intent and the served mark counts, and a tie goes to the intent: 500
    // against 500 shows the user's own tick.
    const Json *effective = intent && local >= served ? intent : mark;
    const bool current = effective && field(*effective, "completed") == true;
    if (current == completed)
        return;

    // The new stamp must be later than both known ones, even if this device's clock is behind.
    // With the latest at 5000, a clock at 6000 gives 6000, but a clock at 5000 or 4000 gives 5001.
    const qint64 latest = std::max(local, served);
    const qint64 nowMillis = context.now.millis();
    Json &all = member(copy.document(), "todoIntents");
    if (!all.is_object())
        all = Json::object();
    member(all, key) = {{"eventId", eventId},
                        {"date", date},
                        {"completed", completed},
                        {"clientUpdatedAt", latest < nowMillis ? nowMillis : latest + 1}};
}

// ---- the edits

Task<QString> AccountCalendarSyncEngine::saveEvent(std::optional<qint64> expectedRevision, QString eventId, Json input)
{
    // Carries the id out of the commit's function. That function and this coroutine both own the
    // string, so neither depends on the other's lifetime.
    auto answer = std::make_shared<QString>();
    // The arguments and the request language are captured by value, so the step sees them as they
    // were at the call, whenever the commit runs it.
    auto committing = commit_(
        [answer, language = requestLanguage, expectedRevision, id = eventId.toStdString(),
         input = std::move(input)](Json &document, const CalendarCommitContext &context) {
            AccountWorkingCopy copy(document, language);
            *answer = saveEventIn_(copy, context, expectedRevision, id, input);
        },
        {.localMutation = true});
    // The step fills in the answer, so it is read after the wait.
    co_await std::move(committing);
    const QString id = *answer;
    co_return id;
}

Task<> AccountCalendarSyncEngine::saveOccurrence(QString eventId, Json exception, qint64 expectedRevision)
{
    auto committing = commit_(
        [language = requestLanguage, id = eventId.toStdString(), exception = std::move(exception),
         expectedRevision](Json &document, const CalendarCommitContext &) {
            AccountWorkingCopy copy(document, language);
            saveOccurrenceIn_(copy, id, exception, expectedRevision);
        },
        {.localMutation = true});
    co_await std::move(committing);
}

Task<> AccountCalendarSyncEngine::deleteEvent(QString eventId, qint64 expectedRevision)
{
    auto committing = commit_(
        [language = requestLanguage, id = eventId.toStdString(), expectedRevision](Json &document,
                                                                                 const CalendarCommitContext &) {
            AccountWorkingCopy copy(document, language);
            deleteEventIn_(copy, id, expectedRevision);
        },
        {.localMutation = true});
    co_await std::move(committing);
}

Task<> AccountCalendarSyncEngine::setTodoCompletion(QString eventId, QString day, bool completed)
{
    // The step takes the commit's time from the context and not from the system clock; the stamp
    // of the new intent builds on it.
    auto committing = commit_(
        [language = requestLanguage, id = eventId.toStdString(), day, completed](Json &document,
                                                                               const CalendarCommitContext &context) {
            AccountWorkingCopy copy(document, language);
            setTodoCompletionIn_(copy, context, id, day, completed);
        },
        {.localMutation = true});
    co_await std::move(committing);
}

QString AccountEngineSeam::saveEvent(Json &document, std::optional<qint64> expectedRevision, const QString &eventId,
                                     const Json &input, Instant now)
{
    // Runs the save step directly on the caller's document, with a fixed language, a time the
    // caller picks and no commit around it, so a refusal is thrown straight to the caller.
    AccountWorkingCopy copy(document, QStringLiteral("en-US"));
    const CalendarCommitContext context{now, {}};
    return AccountCalendarSyncEngine::saveEventIn_(copy, context, expectedRevision, eventId.toStdString(), input);
}
