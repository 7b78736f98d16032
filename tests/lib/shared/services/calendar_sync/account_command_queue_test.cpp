/*
 * Checks how queued commands on an event record wait, start, merge and finish. An edit first asks
 * for the set of ids it must wait for, is then stored under "pendingCommands" with that set, and
 * starts once finished work has been struck out of it. The seam calls change a plain JSON document
 * in place, so the order of calls within a test matters and later expectations build on earlier
 * ones. Fields on the event record, such as "_workflowId", "_activeCommand" and "_deferredTail",
 * tie it to the queue. The last test goes through real engines and a shared store instead, to show
 * that queue order outlives a reload.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include <functional>

using namespace account_event_fixtures;
using testing_support::await;

namespace {

using Seam = AccountEngineSeam;

// Serves as an unrelated event in some tests and as the copy or destination of the main event in
// others.
const std::string kOtherEvent = "E0000000-0000-4000-8000-000000000002";

// A document with the user's calendar and one server-known event.
Json queueDocument(const Json &event = timedEvent())
{
    // The calendar record is needed too: an event with no role of its own gets one from its
    // calendar, and one role test marks this calendar deleted.
    return accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")),
                            recordOf("EVENT", eventCopy(kEventId, event))});
}

// Returns a reference into the document, so callers edit the record through it. An unknown id is
// not an error here: operator[] on a mutable document adds a null entry.
Json &queuedRecord(Json &document, const std::string &id = kEventId) { return document["records"][id]; }

// Differs from timedEvent() in the title alone, so a merge against that base sees exactly one
// changed field.
Json titledEvent(const std::string &title)
{
    return withChange(timedEvent(), [&](Json &e) { e["title"] = title; });
}

// An outbox entry for the event as the push leaves it.
Json outboxEntryOf(const std::string &entityId, Json submitted = nullptr)
{
    Json entry = {{"entityId", entityId}, {"type", "EVENT"}, {"wire", "{}"}, {"mutation", {{"payload", nullptr}}}};
    // Without an argument the key stays absent instead of being null, which is how an entry with
    // no recorded input looks.
    if (!submitted.is_null())
        entry["submittedInput"] = std::move(submitted);
    return entry;
}

// By default the command is READY, waits on nothing and belongs to the main event. Its base is the
// unmodified timedEvent(), so a test's server copy and input are both compared with that.
Json queuedCommand(const std::string &id, const std::string &type, Json dependsOn = Json::array(),
             const std::string &status = "READY", Json data = Json::object(), const std::string &source = kEventId)
{
    // The keys stand in the order the store-and-load test expects to read back, so reordering them
    // here breaks that test.
    return {{"id", id},     {"sourceId", source},       {"type", type},     {"base", timedEvent()},
            {"data", data}, {"dependsOn", dependsOn}, {"status", status}};
}

// A document without the key counts as an empty queue. The check must come first, because
// operator[] on a const document must not be used with a key that is absent.
std::vector<std::string> queuedCommandIds(const Json &document)
{
    return document.contains("pendingCommands") ? keysOf(document["pendingCommands"]) : std::vector<std::string>{};
}

} // namespace

// What an edit waits for, record by record.
TEST(CommandQueue, DependenciesOfAnEdit)
{
    // Each row prepares a fresh document and names the ids that an edit of its record has to wait
    // for.
    struct Case {
        const char *name;
        std::function<void(Json &document)> setUp;
        // The expected set, read from the document after the call (workflow ids are made there).
        std::function<Json(const Json &document)> expected;
    } cases[] = {
        {"an idle record", [](Json &) {}, [](const Json &) { return Json::array(); }},
        {"a mutation in the outbox",
         [](Json &d) {
             // M1 belongs to the event asked about and comes back with the "mutation:" prefix. M2
             // belongs to another event and must stay out of the set.
             d["outbox"]["M1"] = outboxEntryOf(kEventId);
             d["outbox"]["M2"] = outboxEntryOf(kOtherEvent);
         },
         [](const Json &) { return Json::array({"mutation:M1"}); }},
        {"an active command without a workflow id",
         [](Json &d) { queuedRecord(d)["_activeCommand"] = {{"id", "A"}, {"type", "WRITE"}}; },
         [](const Json &d) { return Json::array({d["records"][kEventId]["_workflowId"]}); }},
        {"a staged move, its tail and its mutation",
         [](Json &d) {
             // All three sources are present, which fixes their order in the result: the workflow,
             // then the tail, then the outbox mutation.
             queuedRecord(d)["_move"] = {{"destinationEventId", kOtherEvent}};
             queuedRecord(d)["_workflowId"] = "W";
             queuedRecord(d)["_deferredTail"] = "T";
             d["outbox"]["M1"] = outboxEntryOf(kEventId);
         },
         [](const Json &) { return Json::array({"W", "T", "mutation:M1"}); }},
        {"the workflow is also the tail: once",
         [](Json &d) {
             // The workflow and the tail both hold "W", so simply appending both would give W
             // twice.
             queuedRecord(d)["_future"] = Json::object();
             queuedRecord(d)["_workflowId"] = "W";
             queuedRecord(d)["_deferredTail"] = "W";
         },
         [](const Json &) { return Json::array({"W"}); }},
        {"a moved copy: its producer, and its source's staged move",
         [](Json &d) {
             // Adding a record under this id also makes the loop below ask about the copy instead
             // of the source.
             d["records"][kOtherEvent] = {{"id", kOtherEvent}, {"type", "EVENT"}, {"revision", 1},
                                          {"draft", timedEvent()}, {"_moveSourceId", kEventId},
                                          {"_producerCommandId", "P"}};
             // The source is given a staged move but no workflow id. The call has to make one and
             // write it to the source's record, where the expected value is read.
             queuedRecord(d)["_move"] = {{"destinationEventId", kOtherEvent}};
         },
         [](const Json &d) { return Json::array({"P", d["records"][kEventId]["_workflowId"]}); }},
        {"a copy whose source is gone",
         [](Json &d) {
             // "GONE" names no record. A missing source adds nothing to the set, whereas asking
             // directly about a missing record throws, as checked after the loop.
             d["records"][kOtherEvent] = {{"id", kOtherEvent}, {"type", "EVENT"}, {"_futureSourceId", "GONE"}};
         },
         [](const Json &) { return Json::array(); }},
    };
    for (const Case &c : cases) {
        Json document = queueDocument();
        c.setUp(document);
        // The row does not say which record to ask about; the presence of the second event decides
        // it.
        const bool forCopy = document["records"].contains(kOtherEvent);
        // This has to run before the expected value is computed, since the call may write a new
        // workflow id into the document.
        const Json set = Seam::commandDependencies(document, forCopy ? kOtherEvent : kEventId);
        EXPECT_EQ(set, c.expected(document)) << c.name;
        // The comparison alone would pass if the record and the set shared the same empty id, so
        // the ids themselves are checked as well.
        for (const Json &id : set)
            EXPECT_TRUE(id.is_string() && !id.get<std::string>().empty()) << c.name;
        EXPECT_TRUE(queuedCommandIds(document).empty()) << c.name << ": no command is queued by asking";
    }
    Json document = queueDocument();
    try {
        // The call must throw. The next statement is reached only if it returns, and then fails
        // the test.
        Seam::commandDependencies(document, "MISSING");
        ADD_FAILURE() << "a missing record";
    } catch (const CalendarSyncFailure &failure) {
        EXPECT_EQ(failure.message(), "Calendar no longer exists.");
        EXPECT_FALSE(failure.retryable());
    }
}

// Two edits behind a mutation: the second waits on the first; each runs once
// the one before is done, and only the tail's input becomes the draft.
TEST(CommandQueue, QueuedEditsRunInOrderAndOnlyTheTailProjects)
{
    Json document = queueDocument();
    // M1 is the work already under way that both edits end up behind.
    document["outbox"]["M1"] = outboxEntryOf(kEventId);
    const std::string first =
        Seam::enqueueEventCommand(document, kEventId, "WRITE", {{"input", titledEvent("First")}},
                                  Seam::commandDependencies(document, kEventId));
    // Queuing is followed by setting the draft by hand, so that the second edit is made against
    // "First". That is the title its base must show further down.
    queuedRecord(document)["draft"] = titledEvent("First");
    const Json secondWaits = Seam::commandDependencies(document, kEventId);
    // The first command is now the tail and comes before the mutation. The mutation is listed
    // again, although the first command waits on it as well.
    EXPECT_EQ(secondWaits, Json::array({first, "mutation:M1"}));
    const std::string second =
        Seam::enqueueEventCommand(document, kEventId, "WRITE", {{"input", titledEvent("Second")}}, secondWaits);
    queuedRecord(document)["draft"] = titledEvent("Second");
    EXPECT_EQ(queuedCommandIds(document), (std::vector<std::string>{first, second}));
    // The tail always names the newest command here, which decides whose input may become the
    // draft.
    EXPECT_EQ(queuedRecord(document)["_deferredTail"], second);
    const Json &queued = document["pendingCommands"][second];
    EXPECT_EQ(keysOf(queued), (std::vector<std::string>{"id", "sourceId", "type", "base", "data", "dependsOn", "status"}));
    EXPECT_EQ(queued["base"]["title"], "First") << "the base is the state the edit was made against";

    // The first command still waits on mutation:M1 and the second on both ids, so this pass must
    // start nothing.
    Seam::activateReadyCommands(document);
    EXPECT_EQ(document["pendingCommands"][first]["status"], "READY") << "the mutation is not confirmed yet";
    // Outbox work is reported done under its prefixed id, while a command is reported by its bare
    // id, as with the first one below. The id must match the entry in "dependsOn" exactly.
    Seam::completeCommandDependency(document, "mutation:M1");
    Seam::activateReadyCommands(document);
    EXPECT_EQ(document["pendingCommands"][first]["status"], "ACTIVE");
    EXPECT_EQ(document["pendingCommands"][second]["status"], "READY");
    // Starting a command marks the record as well as the queue entry: the workflow id is the
    // command's own id, and its input is copied into "_activeCommand".
    EXPECT_EQ(queuedRecord(document)["_workflowId"], first);
    EXPECT_EQ(queuedRecord(document)["_activeCommand"]["id"], first);
    EXPECT_EQ(queuedRecord(document)["_activeCommand"]["input"]["title"], "First");
    EXPECT_EQ(queuedRecord(document)["draft"]["title"], "Second") << "not the tail: no projection";

    // Finishing the active command also releases the record, which would otherwise keep the second
    // command waiting even with an empty set.
    Seam::completeCommandDependency(document, first);
    EXPECT_FALSE(queuedRecord(document).contains("_workflowId"));
    EXPECT_FALSE(queuedRecord(document).contains("_activeCommand"));
    // Both original entries are gone by now: mutation:M1 was struck out earlier and the first
    // command just now.
    EXPECT_EQ(document["pendingCommands"][second]["dependsOn"], Json::array());
    queuedRecord(document)["server"]["title"] = "First"; // as its confirmation left it
    queuedRecord(document)["draft"] = timedEvent();        // the tail's projection must put it back
    // The merge finds base "First", server "First" and input "Second". Only the local side changed
    // the title, so it starts without a conflict and "Second" becomes the draft.
    Seam::activateReadyCommands(document);
    EXPECT_EQ(document["pendingCommands"][second]["status"], "ACTIVE");
    EXPECT_EQ(queuedRecord(document)["draft"]["title"], "Second");
    EXPECT_EQ(queuedRecord(document)["deleted"], false);
    // With the last command done, the queue is empty and the record's tail pointer must go too, or
    // later edits would wait on an id that no longer exists.
    Seam::completeCommandDependency(document, second);
    EXPECT_TRUE(queuedCommandIds(document).empty());
    EXPECT_FALSE(queuedRecord(document).contains("_deferredTail"));
}

// A move must not overtake local changes that were never sent. Asking for its dependencies
// therefore queues the unsent draft as a WRITE and returns that id by itself; the outbox mutation
// is left out because the WRITE already waits on it.
TEST(CommandQueue, AMoveOfAnUnsentDraftWaitsOnANewWriteAlone)
{
    Json document = queueDocument();
    queuedRecord(document)["draft"] = titledEvent("Unsent");
    // The outbox carries "Submitted" while the draft says "Unsent", so the new WRITE has to cover
    // the step from one to the other. The submitted value is a full event copy, whose "eventId"
    // must not reach the base.
    document["outbox"]["M1"] = outboxEntryOf(kEventId, eventCopy(kEventId, titledEvent("Submitted")));
    const Json set = Seam::structuralDependencies(document, kEventId);
    // Stops the test here if the set is not a single id, because the next line reads its first
    // element.
    ASSERT_EQ(set.size(), 1u);
    const std::string write = set[0].get<std::string>();
    const Json &queued = document["pendingCommands"][write];
    EXPECT_EQ(queued["type"], "WRITE");
    EXPECT_EQ(queued["data"]["input"]["title"], "Unsent");
    EXPECT_EQ(queued["base"]["title"], "Submitted") << "against what the outbox sends";
    EXPECT_FALSE(queued["base"].contains("eventId")) << "an event input";
    EXPECT_EQ(queued["dependsOn"], Json::array({"mutation:M1"}));
    EXPECT_EQ(queuedRecord(document)["_deferredTail"], write);

    // Queued work already orders the move: nothing new is queued.
    const Json again = Seam::structuralDependencies(document, kEventId);
    // The WRITE is now the record's tail, so a second call finds it and reports it with the
    // mutation instead of queuing another.
    EXPECT_EQ(again, Json::array({write, "mutation:M1"}));
    EXPECT_EQ(queuedCommandIds(document).size(), 1u);
    // Without an outbox entry the base is the server's input.
    Json plain = queueDocument();
    queuedRecord(plain)["draft"] = titledEvent("Unsent");
    const Json alone = Seam::structuralDependencies(plain, kEventId);
    EXPECT_EQ(plain["pendingCommands"][alone[0].get<std::string>()]["base"]["title"], "Standup");
    // With an empty outbox there is nothing to wait for, so this WRITE could start at once.
    EXPECT_EQ(plain["pendingCommands"][alone[0].get<std::string>()]["dependsOn"], Json::array());
}

// Activation of one READY command without dependencies, by the state of its record.
TEST(CommandQueue, ActivationOutcomes)
{
    // The same record state can end differently by type: on a server-deleted event a DELETE has
    // nothing left to do and completes, while a WRITE can no longer be applied and is blocked.
    struct Case {
        const char *name;
        std::string type;
        std::function<void(Json &document)> setUp;
        // "ACTIVE", "BLOCKED", "READY" (skipped) or "" (completed and gone).
        std::string status;
    } cases[] = {
        {"a never-pushed delete completes", "DELETE",
         [](Json &d) {
             // A record without a server copy was never pushed, so its deletion needs no request
             // and only the local traces have to be cleared.
             queuedRecord(d).erase("server");
             queuedRecord(d)["draft"] = timedEvent();
             queuedRecord(d)["deleted"] = true;
         },
         ""},
        {"a delete of what the server deleted completes", "DELETE",
         [](Json &d) { queuedRecord(d)["server"]["status"] = "DELETED"; }, ""},
        {"a delete of a removed record completes", "DELETE", [](Json &d) { queuedRecord(d)["removed"] = true; }, ""},
        {"a write on a server-deleted record", "WRITE", [](Json &d) { queuedRecord(d)["server"]["status"] = "DELETED"; },
         "BLOCKED"},
        {"a write on a removed record", "WRITE", [](Json &d) { queuedRecord(d)["removed"] = true; }, "BLOCKED"},
        {"an occurrence edit without access", "INSTANCE",
         [](Json &d) { queuedRecord(d)["server"]["effectiveRole"] = "NONE"; }, "BLOCKED"},
        {"a record with a conflict waits", "WRITE", [](Json &d) { queuedRecord(d)["conflict"] = {{"fields", {"title"}}}; },
         "READY"},
        {"a blocked record waits", "WRITE", [](Json &d) { queuedRecord(d)["blocked"] = {{"resultCode", "X"}}; }, "READY"},
        {"a record with work in flight waits", "DELETE", [](Json &d) { queuedRecord(d)["_workflowId"] = "W"; }, "READY"},
        {"a delete of a live record", "DELETE", [](Json &) {}, "ACTIVE"},
    };
    for (const Case &c : cases) {
        Json document = queueDocument();
        c.setUp(document);
        // Only a WRITE gets an input; the DELETE and INSTANCE rows run with empty data.
        document["pendingCommands"]["C1"] =
            queuedCommand("C1", c.type, Json::array(), "READY",
                    c.type == "WRITE" ? Json{{"input", titledEvent("Edited")}} : Json::object());
        // Being the tail lets the command project onto the record, and lets the test see that the
        // pointer is removed on completion.
        queuedRecord(document)["_deferredTail"] = "C1";
        Seam::activateReadyCommands(document);
        const Json &record = queuedRecord(document);
        // Completion without a request must remove the command and also the draft, the deleted
        // mark and the tail pointer from the record.
        if (c.status.empty()) {
            EXPECT_TRUE(queuedCommandIds(document).empty()) << c.name;
            EXPECT_FALSE(record.contains("draft")) << c.name;
            EXPECT_FALSE(record.contains("deleted")) << c.name;
            EXPECT_FALSE(record.contains("_deferredTail")) << c.name;
            // Reading C1 below would add a null entry through operator[], so a completed row must
            // leave the loop body here.
            continue;
        }
        EXPECT_EQ(document["pendingCommands"]["C1"]["status"], c.status) << c.name;
        if (c.status == "BLOCKED") {
            // The whole object is compared, so an extra key or a changed message fails. A blocked
            // command must also leave the record without a workflow id, as it is not in flight.
            EXPECT_EQ(record["blocked"], Json({{"resultCode", "NOT_VISIBLE"},
                                               {"message", "The earlier operation no longer grants access to this event."}}))
                << c.name;
            EXPECT_FALSE(record.contains("_workflowId")) << c.name;
        }
        if (c.status == "ACTIVE") {
            EXPECT_EQ(record["_workflowId"], "C1");
            // Input and exception are present as null, not absent, when the command's data has
            // neither.
            EXPECT_EQ(record["_activeCommand"], Json({{"id", "C1"}, {"type", "DELETE"}, {"input", nullptr},
                                                      {"exception", nullptr}}));
            EXPECT_EQ(record["deleted"], true) << "the tail projects";
        }
    }
}

// A waits on B and B on A, so neither set can ever become empty. The pass must still end, leave
// both READY and go on to commands of other records.
TEST(CommandQueue, CommandsWaitingOnEachOtherAreSkipped)
{
    Json document = queueDocument();
    // C needs a record with a live server copy. Without one its DELETE would complete at once and
    // vanish from the queue instead of becoming ACTIVE.
    document["records"][kOtherEvent] = recordOf("EVENT", eventCopy(kOtherEvent, timedEvent()));
    document["pendingCommands"]["A"] = queuedCommand("A", "WRITE", {"B"}, "READY", {{"input", titledEvent("A")}});
    document["pendingCommands"]["B"] = queuedCommand("B", "WRITE", {"A"}, "READY", {{"input", titledEvent("B")}});
    document["pendingCommands"]["C"] = queuedCommand("C", "DELETE", Json::array(), "READY", Json::object(), kOtherEvent);
    Seam::activateReadyCommands(document);
    EXPECT_EQ(document["pendingCommands"]["A"]["status"], "READY");
    EXPECT_EQ(document["pendingCommands"]["B"]["status"], "READY");
    EXPECT_EQ(document["pendingCommands"]["C"]["status"], "ACTIVE") << "others still run";
    EXPECT_FALSE(queuedRecord(document).contains("_workflowId"));
}

// A queued write meets a newer server copy: merged against its base, or held as a conflict.
TEST(CommandQueue, AWriteIsMergedThreeWaysWhenItStarts)
{
    // The server changed only the notes and the queued input only the title, both measured from
    // timedEvent(). No field was changed on both sides, so the two can be combined.
    const Json server = withChange(timedEvent(), [](Json &e) { e["notes"] = "From the server"; });
    Json document = queueDocument(server);
    document["pendingCommands"]["C1"] = queuedCommand("C1", "WRITE", Json::array(), "READY", {{"input", titledEvent("Mine")}});
    queuedRecord(document)["_deferredTail"] = "C1";
    Seam::activateReadyCommands(document);
    // The merged result replaces the input stored in the command, so what is sent also holds the
    // server's notes and does not undo them.
    const Json &input = document["pendingCommands"]["C1"]["data"]["input"];
    EXPECT_EQ(input["title"], "Mine");
    EXPECT_EQ(input["notes"], "From the server");
    EXPECT_EQ(queuedRecord(document)["draft"], input);
    EXPECT_FALSE(queuedRecord(document).contains("conflict"));

    // Here base, server and input hold three different titles, with "Theirs" against "Mine", so
    // neither side can be taken for the other.
    Json clash = queueDocument(titledEvent("Theirs"));
    clash["pendingCommands"]["C1"] = queuedCommand("C1", "WRITE", Json::array(), "READY", {{"input", titledEvent("Mine")}});
    queuedRecord(clash)["_deferredTail"] = "C1";
    // The draft is set beforehand because a conflict must leave it as it was, which the last check
    // of this test confirms.
    queuedRecord(clash)["draft"] = titledEvent("Mine");
    Seam::activateReadyCommands(clash);
    const Json &record = queuedRecord(clash);
    ASSERT_TRUE(record.contains("conflict"));
    EXPECT_EQ(keysOf(record["conflict"]),
              (std::vector<std::string>{"fields", "base", "local", "merged", "server", "serverVersion"}));
    EXPECT_EQ(record["conflict"]["fields"], Json::array({"title"}));
    EXPECT_EQ(record["conflict"]["local"]["title"], "Mine");
    EXPECT_EQ(record["conflict"]["serverVersion"], 1);
    // Recording the conflict counts as a change to the record and raises its revision from 1 to 2.
    EXPECT_EQ(record["revision"], 2);
    // The command is ACTIVE even though it is held. "awaitingResolution" is what tells it apart
    // from one that can go ahead.
    EXPECT_EQ(clash["pendingCommands"]["C1"]["status"], "ACTIVE");
    EXPECT_EQ(record["_activeCommand"]["awaitingResolution"], true);
    EXPECT_EQ(record["_activeCommand"]["laterDraft"]["title"], "Mine");
    EXPECT_EQ(record["draft"]["title"], "Mine") << "a conflict projects nothing";
}

// The ids a queued command took from its base follow the server's copy; a
// destination keeps its own.
TEST(CommandQueue, RebindingFollowsTheServersIds)
{
    // The base holds ids 1 and 2 for the reminders, 3 for the attachment and 4 for the exception.
    // The server copy below has the same items under other ids.
    const Json base = withChange(timedEvent(), [](Json &e) {
        e["recurrence"] = rule("DAILY");
        e["reminders"] = {reminder(1, 10), reminder(2, 30)};
        e["attachments"] = {attachment(3)};
        e["exceptions"] = {exception(4, tokyoKey("20260505T090000"))};
    });
    const Json server = eventCopy(kEventId, withChange(base, [](Json &e) {
        e["title"] = "Renamed on the server";
        // The reminders are also in reverse order, so pairing by position would fail. They pair by
        // minutes: 10 turns id 1 into 11, and 30 turns id 2 into 20.
        e["reminders"] = {reminder(20, 30), reminder(11, 10)};
        // The display name differs on purpose: the attachment must be paired by its stored file
        // and not by its name.
        e["attachments"] = {withChange(attachment(13), [](Json &a) { a["displayName"] = "other.jpg"; })};
        e["exceptions"] = {exception(14, tokyoKey("20260505T090000"))};
    }));
    // The destination's attachment has its own id 50 and refers back to the source's attachment 3.
    // Only that reference may follow the server, to 13.
    const Json destination = withChange(base, [](Json &e) {
        e["attachments"][0]["attachmentId"] = uuidOf(50);
        e["attachments"][0]["inheritedFromAttachmentId"] = uuidOf(3);
    });
    // One command carries four payloads with different rules. The source exception has no id at
    // all and must gain 14, found through its occurrence key.
    Json command = {{"id", "C1"}, {"sourceId", kEventId}, {"type", "MOVE"}, {"base", base},
                    {"data",
                     {{"input", base},
                      {"sourcePreview", withChange(base, [](Json &e) { e["notes"] = "kept"; })},
                      {"destination", destination},
                      {"sourceException", {{"occurrenceKey", tokyoKey("20260505T090000")}, {"type", "CANCEL"}}}}}};
    Seam::rebaseCommandBindings(command, server);
    const Json &data = command["data"];
    // The input keeps its own order, 10 minutes before 30, while taking the ids from the server's
    // list.
    EXPECT_EQ(data["input"]["reminders"][0]["reminderId"], uuidOf(11)) << "same minutes, other id";
    EXPECT_EQ(data["input"]["reminders"][1]["reminderId"], uuidOf(20));
    EXPECT_EQ(data["input"]["attachments"][0]["attachmentId"], uuidOf(13)) << "the same stored file";
    EXPECT_EQ(data["input"]["exceptions"][0]["exceptionId"], uuidOf(14));
    // The title equals the base and so takes the server's value, while the notes differ from the
    // base and count as a local change.
    EXPECT_EQ(data["sourcePreview"]["title"], "Renamed on the server") << "an untouched field follows the server";
    EXPECT_EQ(data["sourcePreview"]["notes"], "kept");
    EXPECT_EQ(data["destination"]["reminders"][0]["reminderId"], uuidOf(1)) << "a destination keeps its ids";
    EXPECT_EQ(data["destination"]["attachments"][0]["attachmentId"], uuidOf(50));
    EXPECT_EQ(data["destination"]["attachments"][0]["inheritedFromAttachmentId"], uuidOf(13));
    EXPECT_EQ(data["sourceException"]["exceptionId"], uuidOf(14));
}

// A confirmation of the work in flight: queued edits behind it keep their projection.
TEST(CommandQueue, AConfirmationKeepsTheProjectionOfQueuedEdits)
{
    for (const bool queuedBehind : {true, false}) {
        Json document = queueDocument();
        queuedRecord(document)["draft"] = titledEvent("Queued");
        queuedRecord(document)["_workflowId"] = "W";
        // The two rounds differ only in this field. A tail other than the finished workflow "W"
        // means that later edits own the draft; "LATER" needs no queue entry for that.
        queuedRecord(document)["_deferredTail"] = queuedBehind ? "LATER" : "W";
        const Json confirmed = eventCopy(kEventId, titledEvent("Confirmed"), 2, 2);
        Seam::applyCommandProjection(document, upsertOf("EVENT", confirmed), std::string("W"));
        const Json &record = queuedRecord(document);
        EXPECT_EQ(record["server"]["title"], "Confirmed");
        // With "W" itself as the tail nothing is left to show over the server copy, so the draft
        // goes.
        if (queuedBehind)
            EXPECT_EQ(record["draft"]["title"], "Queued");
        else
            EXPECT_FALSE(record.contains("draft"));
    }
}

// A split's exceptions come back onto its confirmed copy; with edits queued
// behind the split the carry-over is queued ahead of them.
TEST(CommandQueue, ASplitsCollectionsAreCarriedAheadOfQueuedEdits)
{
    const Json series = withChange(timedEvent(), [](Json &e) { e["recurrence"] = rule("DAILY"); });
    Json document = queueDocument(series);
    queuedRecord(document)["_deferredTail"] = "LATER";
    queuedRecord(document)["draft"] = titledEvent("Queued");
    // LATER waits on the split "W" alone, so the carry-over has to be added to its set for the two
    // to run in the right order.
    document["pendingCommands"]["LATER"] = queuedCommand("LATER", "WRITE", {"W"}, "READY", {{"input", titledEvent("Queued")}});
    const Json preview = withChange(series, [](Json &e) { e["exceptions"] = {exception(7, tokyoKey("20260503T090000"))}; });
    // The preview holds an exception that the confirmed series lacks, and this call must bring it
    // back without disturbing the draft of the queued edit.
    Seam::finishStructuralCollections(document, kEventId, preview, "M1", std::string("W"));
    const std::vector<std::string> ids = queuedCommandIds(document);
    // LATER was stored first, so the carry-over is ids[1] although it runs earlier. Running order
    // comes from "dependsOn", not from the position in the queue.
    ASSERT_EQ(ids.size(), 2u);
    const Json &carry = document["pendingCommands"][ids[1]];
    EXPECT_EQ(carry["type"], "WRITE");
    EXPECT_EQ(carry["dependsOn"], Json::array({"W", "mutation:M1"}));
    EXPECT_EQ(carry["data"]["input"]["exceptions"].size(), 1u);
    // Base and input differ by the one exception, from none to one, so the merge sees it as a
    // local addition.
    EXPECT_EQ(carry["base"]["exceptions"], Json::array());
    // The set grows from W to W and the carry-over; the existing entry is kept and the new id is
    // added after it.
    EXPECT_EQ(document["pendingCommands"]["LATER"]["dependsOn"], Json::array({"W", ids[1]}));
    EXPECT_EQ(queuedRecord(document)["_deferredTail"], "LATER") << "the carry-over is not the tail";
    EXPECT_EQ(queuedRecord(document)["draft"]["title"], "Queued");

    // Nothing queued behind: the carried collections become the draft.
    Json plain = queueDocument(series);
    Seam::finishStructuralCollections(plain, kEventId, preview, "M1", std::string("W"));
    EXPECT_EQ(queuedRecord(plain)["draft"]["exceptions"][0]["occurrenceKey"], tokyoKey("20260503T090000"));
    EXPECT_NE(queuedRecord(plain)["draft"]["exceptions"][0]["exceptionId"], uuidOf(7)) << "a new id for the new copy";
    // The draft is written directly, without a command, and that raises the revision from 1 to 2.
    EXPECT_EQ(queuedRecord(plain)["revision"], 2);
    EXPECT_TRUE(queuedCommandIds(plain).empty());

    // An exception the confirmed series no longer holds stays behind: refusing
    // would refuse the confirmation itself, at every attempt.
    Json outside = queueDocument(series);
    // The key is for 10:00, while the exceptions the series accepts above are for 09:00, so no
    // occurrence matches it.
    const Json offRule = withChange(series, [](Json &e) { e["exceptions"] = {exception(8, tokyoKey("20260503T100000"))}; });
    Seam::finishStructuralCollections(outside, kEventId, offRule, "M1", std::string("W"));
    EXPECT_FALSE(queuedRecord(outside).contains("draft"));
    // An unchanged revision shows that the record was left alone, not rewritten with the same
    // content.
    EXPECT_EQ(queuedRecord(outside)["revision"], 1);
}

// A role can come from the record itself, its server copy, the event it was copied from, or the
// calendar named in its draft. Removal and revocation override these with NONE, and so does a
// search that finds nothing.
TEST(CommandQueue, TheRoleOfAnEventRecord)
{
    const std::string kCopy = kOtherEvent;
    struct Case {
        const char *name;
        std::function<void(Json &document)> setUp;
        std::string record;
        std::string role;
    } cases[] = {
        {"the server copy's role",
         [](Json &d) {
             // Removes a role on the record itself, which would otherwise be taken before the
             // server copy's.
             queuedRecord(d).erase("effectiveRole");
             queuedRecord(d)["server"]["effectiveRole"] = "EDITOR";
         },
         kEventId, "EDITOR"},
        {"the record's own role first",
         [](Json &d) {
             queuedRecord(d)["effectiveRole"] = "VIEWER";
             queuedRecord(d)["server"]["effectiveRole"] = "EDITOR";
         },
         kEventId, "VIEWER"},
        {"a removed record", [](Json &d) { queuedRecord(d)["removed"] = true; }, kEventId, "NONE"},
        {"a revoked record", [](Json &d) { queuedRecord(d)["revocationReason"] = "ACCESS_REVOKED"; }, kEventId, "NONE"},
        {"a moved copy takes its source's role",
         [&](Json &d) {
             queuedRecord(d)["effectiveRole"] = "EDITOR";
             // The copy has no role and no server copy, so the answer has to come through
             // "_moveSourceId".
             d["records"][kCopy] = {{"id", kCopy}, {"type", "EVENT"}, {"draft", timedEvent()}, {"_moveSourceId", kEventId}};
         },
         kCopy, "EDITOR"},
        {"a split copy whose source is missing",
         [&](Json &d) { d["records"][kCopy] = {{"id", kCopy}, {"type", "EVENT"}, {"_futureSourceId", "GONE"}}; }, kCopy,
         "NONE"},
        {"sources that loop",
         [&](Json &d) {
             // The walk goes from the copy to the event through "_futureSourceId" and back through
             // "_moveSourceId". With no role on either, it must notice the loop and end with NONE.
             queuedRecord(d)["server"].erase("effectiveRole");
             queuedRecord(d)["effectiveRole"] = nullptr;
             queuedRecord(d)["_moveSourceId"] = kCopy;
             d["records"][kCopy] = {{"id", kCopy}, {"type", "EVENT"}, {"_futureSourceId", kEventId}};
         },
         kCopy, "NONE"},
        {"a new event in a calendar made here",
         [&](Json &d) {
             // This calendar has a draft but no server copy, which marks it as created locally and
             // so owned by this user.
             d["records"]["CAL"] = {{"id", "CAL"}, {"type", "CALENDAR"}, {"draft", {{"name", "New"}}}};
             d["records"][kCopy] = {{"id", kCopy}, {"type", "EVENT"},
                                    {"draft", withChange(timedEvent(), [](Json &e) { e["calendarId"] = "CAL"; })}};
         },
         kCopy, "OWNER"},
        {"a new event in a shared calendar",
         [&](Json &d) {
             // This calendar does have a server copy, belonging to another user, so the role
             // stated there applies instead of OWNER.
             d["records"]["CAL"] = recordOf("CALENDAR", calendarCopy("CAL", "Team", 1, 1, "VIEWER", kOtherUser));
             d["records"][kCopy] = {{"id", kCopy}, {"type", "EVENT"},
                                    {"draft", withChange(timedEvent(), [](Json &e) { e["calendarId"] = "CAL"; })}};
         },
         kCopy, "VIEWER"},
        {"a new event in a deleted calendar",
         [&](Json &d) {
             // The draft keeps the fixture's own calendar, so marking that calendar deleted takes
             // the role away.
             d["records"][kCalendarId]["deleted"] = true;
             d["records"][kCopy] = {{"id", kCopy}, {"type", "EVENT"}, {"draft", timedEvent()}};
         },
         kCopy, "NONE"},
        {"a server copy naming no role, without a draft",
         [](Json &d) {
             queuedRecord(d)["server"].erase("effectiveRole");
             queuedRecord(d).erase("effectiveRole");
         },
         kEventId, "NONE"},
    };
    for (const Case &c : cases) {
        Json document = queueDocument();
        c.setUp(document);
        EXPECT_EQ(Seam::eventRole(document, c.record), QString::fromStdString(c.role)) << c.name;
        // The static reader works on the same document and must give the same answer; a change to
        // one lookup has to be made in the other too.
        EXPECT_EQ(CalendarSyncEngine::effectiveEventRoleOf(QString::fromStdString(c.record), document),
                  QString::fromStdString(c.role))
            << c.name << " (the snapshot reader)";
    }
}

// The queues keep their order, oldest first, through storing and loading.
TEST(CommandQueue, TheOrderOfBothQueuesSurvivesStoreAndLoad)
{
    account_sync_testing::EngineFixture fixture;
    fixture.activate();
    await(fixture.commit([](Json &doc) {
        doc["records"] = queueDocument()["records"];
        // The ids are chosen against alphabetical order, Z before A, so a store or parser that
        // sorts keys would be caught.
        doc["outbox"] = {{"Z-MUTATION", outboxEntryOf(kEventId)}};
        doc["pendingCommands"] = Json::object();
        for (const char *id : {"Z", "A", "M", "B"})
            doc["pendingCommands"][id] = queuedCommand(id, "WRITE");
        // Added after the command queue was filled, this entry must still come second in the
        // outbox.
        doc["outbox"]["A-MUTATION"] = outboxEntryOf(kEventId);
    }));
    EXPECT_EQ(keysOf(fixture.engine->outbox()), (std::vector<std::string>{"Z-MUTATION", "A-MUTATION"}));

    // A second engine shares nothing with the first but the store, so what it reads must have been
    // saved and loaded.
    account_sync_testing::EngineFixture reloaded;
    reloaded.store = fixture.store;
    // The store is passed in when the engine is constructed, so the fixture's engine is rebuilt
    // after its store has been replaced.
    reloaded.engine = std::make_unique<AccountCalendarSyncEngine>(
        ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production), reloaded.diagnostics, reloaded.store,
        AccountCalendarSyncEngine::Options{&reloaded.clock, std::nullopt});
    reloaded.activate();
    const Json document = *reloaded.engine->readSnapshot();
    EXPECT_EQ(queuedCommandIds(document), (std::vector<std::string>{"Z", "A", "M", "B"}));
    EXPECT_EQ(keysOf(reloaded.engine->outbox()), (std::vector<std::string>{"Z-MUTATION", "A-MUTATION"}));
    // The key order inside a command has to survive as well, not only the order of the commands.
    EXPECT_EQ(keysOf(document["pendingCommands"]["M"]),
              (std::vector<std::string>{"id", "sourceId", "type", "base", "data", "dependsOn", "status"}));
}
