/*
 * Checks, on hand-built account documents, how queued commands are kept, rerun or dropped when the
 * change before them fails. The tests call the engine's document functions through
 * AccountEngineSeam, with no service or engine running, and inspect the JSON that was changed in
 * place. holdRejectedParent turns a refused outbox entry into a command that queued work can wait
 * for, discardCommandFamily removes a command with all that hangs on it, and
 * recoverReadOnlySharedDrafts moves unsent edits into a copy once the user may only view the
 * event.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

using namespace account_event_fixtures;

namespace {

const std::string kMutation = "M0000000-0000-4000-8000-000000000001";
const std::string kDestination = "E0000000-0000-4000-8000-0000000000D1";
const std::string kHeldViewCalendar = "C0000000-0000-4000-8000-0000000000BB";
const Instant kNow = Instant::fromMillis(1767225600000);

// The record holds a server copy and a local draft titled "Draft", while refusedEntry carries
// "Sent". The different titles let a test tell which version a command was built from.
Json draftedDocument()
{
    Json record = recordOf("EVENT", eventCopy(kEventId, timedEvent()));
    record["draft"] = withChange(timedEvent(), [](Json &e) { e["title"] = "Draft"; });
    return accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")), record});
}

// The submission base is the unedited event, so a command made from this entry can be checked for
// both what was sent and what it was based on.
Json refusedEntry(const std::string &operation = "UPDATE", const std::string &scope = "SERIES")
{
    return {{"entityId", kEventId},
            {"type", "EVENT"},
            {"mutation",
             {{"mutationId", kMutation},
              {"operation", operation},
              {"applyScope", scope},
              {"payload", withChange(timedEvent(), [](Json &e) { e["title"] = "Sent"; })}}},
            {"submissionBase", timedEvent()}};
}

// The dependency is either another command's id or "mutation:" plus a mutation id, the form used
// to wait for an outbox entry.
Json queuedBehind(const std::string &id, const std::string &dependency)
{
    return {{"id", id},     {"sourceId", kEventId},  {"type", "WRITE"},
            {"base", timedEvent()}, {"data", {{"input", timedEvent()}}}, {"dependsOn", Json::array({dependency})},
            {"status", "READY"}};
}

TEST(HeldCommands, ARefusedPlainDraftIsHeldOnlyWhenWorkWaitsBehindIt)
{
    std::optional<std::string> held;
    Json alone = draftedDocument();
    const Json before = alone;
    AccountEngineSeam::holdRejectedParent(alone, refusedEntry(), true, held);
    EXPECT_FALSE(held) << "the push rebases a lone draft itself";
    EXPECT_EQ(alone["records"], before["records"]);

    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "outdated" : "rejected");
        Json doc = draftedDocument();
        doc["pendingCommands"] = {{"Q1", queuedBehind("Q1", "mutation:" + kMutation)}};
        // The tail names the last queued command of the record. Q1 is both first and last here, so
        // holding the refused change must go in front of it and leave the tail alone.
        doc["records"][kEventId]["_deferredTail"] = "Q1";
        AccountEngineSeam::holdRejectedParent(doc, refusedEntry(), ready, held);
        ASSERT_TRUE(held);
        const Json &command = doc["pendingCommands"][*held];
        EXPECT_EQ(command["type"], "WRITE");
        // The held command takes its input from the refused payload, not from the record's current
        // draft, which is titled "Draft".
        EXPECT_EQ(command["data"]["input"]["title"], "Sent");
        EXPECT_EQ(command["base"], timedEvent());
        // An outdated change may run again, so it is READY. A rejected one stays ACTIVE and is
        // also noted on the record as its current workflow, which keeps Q1 waiting behind it.
        EXPECT_EQ(command["status"], ready ? "READY" : "ACTIVE");
        // Q1 waited for the mutation. That entry has been refused, so the dependency must move to
        // the held command or Q1 would wait for something that can't finish.
        EXPECT_EQ(doc["pendingCommands"]["Q1"]["dependsOn"], Json::array({*held}));
        EXPECT_EQ(doc["records"][kEventId]["_deferredTail"], "Q1") << "the tail stays the queued edit";
        EXPECT_EQ(doc["records"][kEventId].contains("_workflowId"), !ready);
        if (!ready)
            EXPECT_EQ(doc["records"][kEventId]["_activeCommand"]["input"]["title"], "Sent");
    }

    // A refused occurrence or deletion becomes a command of its kind.
    Json doc = draftedDocument();
    doc["pendingCommands"] = {{"Q1", queuedBehind("Q1", "mutation:" + kMutation)}};
    // A SINGLE scope carries an exception in place of a whole event, so it has to become an
    // INSTANCE command with that payload as its data.
    Json single = refusedEntry("UPDATE", "SINGLE");
    single["mutation"]["payload"] = {{"exception", {{"occurrenceKey", "K"}, {"type", "CANCEL"}}}};
    AccountEngineSeam::holdRejectedParent(doc, single, true, held);
    ASSERT_TRUE(held);
    EXPECT_EQ(doc["pendingCommands"][*held]["type"], "INSTANCE");
    EXPECT_EQ(doc["pendingCommands"][*held]["data"], Json({{"exception", {{"occurrenceKey", "K"}, {"type", "CANCEL"}}}}));
}

TEST(HeldCommands, AnOutdatedCommandRunsAgainAndARejectedOneStaysActive)
{
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "outdated" : "rejected");
        Json doc = draftedDocument();
        Json &record = doc["records"][kEventId];
        record["_workflowId"] = "W1";
        record["_activeCommand"] = {{"id", "W1"}, {"type", "WRITE"}, {"input", timedEvent()}};
        Json active = queuedBehind("W1", "x");
        active["dependsOn"] = Json::array();
        active["status"] = "ACTIVE";
        doc["pendingCommands"] = {{"W1", active}, {"Q2", queuedBehind("Q2", "mutation:" + kMutation)}};
        Json entry = refusedEntry();
        // This ties the entry to the command that produced it, so W1 itself is held and no second
        // command is made for the same change.
        entry["workflowId"] = "W1";
        std::optional<std::string> held;
        AccountEngineSeam::holdRejectedParent(doc, entry, ready, held);
        EXPECT_EQ(held, "W1");
        EXPECT_EQ(doc["pendingCommands"]["W1"]["status"], ready ? "READY" : "ACTIVE");
        // For the outdated case the input is replaced by what was sent, ready for another run. The
        // rejected case keeps its earlier input, whose title is "Standup".
        EXPECT_EQ(doc["pendingCommands"]["W1"]["data"]["input"]["title"], ready ? "Sent" : "Standup");
        // The mark of a running command has to go when W1 returns to the queue, and stays while W1
        // is still active.
        EXPECT_EQ(doc["records"][kEventId].contains("_activeCommand"), !ready);
        EXPECT_EQ(doc["pendingCommands"]["Q2"]["dependsOn"], Json::array({"W1"}));
    }
}

TEST(HeldCommands, DiscardingAMoveRemovesItsUnsentDestinationAndItsMarks)
{
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archived" : "discarded");
        Json doc = draftedDocument();
        Json &source = doc["records"][kEventId];
        source["_workflowId"] = "MV";
        source["_move"] = {{"destinationEventId", kDestination}};
        source["_moveScope"] = "SERIES";
        // The destination has a draft but no server copy, so it exists only locally and can be
        // removed together with the move.
        doc["records"][kDestination] = {{"id", kDestination},
                                        {"type", "EVENT"},
                                        {"draft", timedEvent()},
                                        {"_moveSourceId", kEventId},
                                        {"revision", 1}};
        // Q2 belongs to the move through its dependency and Q3 through its source, the destination
        // event. OTHER shares the source event with MV but depends on neither, so it must survive.
        doc["pendingCommands"] = {{"MV", queuedBehind("MV", "y")},
                                  {"Q2", queuedBehind("Q2", "MV")},
                                  {"Q3", withChange(queuedBehind("Q3", "z"), [](Json &c) { c["sourceId"] = kDestination; })},
                                  {"OTHER", queuedBehind("OTHER", "z")}};
        doc["pendingCommands"]["MV"]["dependsOn"] = Json::array();
        // One mark for each end of the move; only the destination's may disappear, because the
        // source event stays.
        doc["todoIntents"] = {{kDestination + ":2026-05-01", {{"eventId", kDestination}, {"date", "2026-05-01"}}},
                              {kEventId + ":2026-05-01", {{"eventId", kEventId}, {"date", "2026-05-01"}}}};
        AccountEngineSeam::discardCommandFamily(doc, "MV", archive, kNow);
        EXPECT_FALSE(doc["records"].contains(kDestination));
        EXPECT_EQ(keysOf(doc["pendingCommands"]), std::vector<std::string>{"OTHER"});
        EXPECT_EQ(keysOf(doc["todoIntents"]), std::vector<std::string>{kEventId + ":2026-05-01"});
        const Json &kept = doc["records"][kEventId];
        EXPECT_EQ(kept["draft"]["title"], "Draft") << "the root record keeps its own edit";
        for (const char *key : {"_workflowId", "_move", "_moveScope"})
            EXPECT_FALSE(kept.contains(key)) << key;
        // The archive list is created only on request; a plain discard leaves no trace of it.
        EXPECT_EQ(doc.contains("revokedCommandArchives"), archive);
        if (archive) {
            const Json &stored = doc["revokedCommandArchives"][0];
            EXPECT_EQ(keysOf(stored), (std::vector<std::string>{"rootId", "archivedAt", "commands", "records", "todoIntents"}));
            EXPECT_EQ(keysOf(stored["commands"]), (std::vector<std::string>{"MV", "Q2", "Q3"}));
            // The archive takes the removed destination but not the source record, which is still
            // live in the document.
            EXPECT_EQ(keysOf(stored["records"]), std::vector<std::string>{kDestination});
            EXPECT_EQ(stored["todoIntents"].size(), 1u);
        }
    }
}

TEST(HeldCommands, LostAccessRetiresQueuedWorkIntoCopiesButNotTheUsersOwn)
{
    const std::string shared = "E0000000-0000-4000-8000-0000000000B1";
    // The shared event and its calendar belong to another user and grant only the VIEWER role, so
    // the queued edit below can't be sent.
    Json doc = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")),
                                recordOf("CALENDAR", calendarCopy(kHeldViewCalendar, "View", 1, 1, "VIEWER", kOtherUser)),
                                recordOf("EVENT", eventCopy(shared, withChange(timedEvent(), [](Json &e) {
                                                                e["calendarId"] = kHeldViewCalendar;
                                                            }), 1, 1, "VIEWER", kOtherUser))});
    Json &record = doc["records"][shared];
    record["draft"] = withChange(record["server"], [](Json &e) { e["title"] = "Queued edit"; });
    record["_deferredTail"] = "Q1";
    Json queued = queuedBehind("Q1", "none");
    queued["sourceId"] = shared;
    queued["dependsOn"] = Json::array();
    doc["pendingCommands"] = {{"Q1", queued}};
    // The user's own event with queued work is left alone even when marked revoked.
    Json own = recordOf("EVENT", eventCopy(kEventId, timedEvent()));
    // Marked as removed and revoked on purpose: ownership has to outweigh both marks, or the
    // user's own queued work would be lost.
    own["removed"] = true;
    own["revocationReason"] = "ACCESS_REVOKED";
    own["_deferredTail"] = "Q9";
    doc["records"][kEventId] = own;
    doc["pendingCommands"]["Q9"] = queuedBehind("Q9", "none");

    AccountEngineSeam::recoverReadOnlySharedDrafts(doc, kNow);
    // Q1 leaves the queue but isn't lost, as it becomes the root of an archive entry. Q9 stays
    // queued.
    EXPECT_EQ(keysOf(doc["pendingCommands"]), std::vector<std::string>{"Q9"});
    ASSERT_EQ(doc["revokedCommandArchives"].size(), 1u);
    EXPECT_EQ(doc["revokedCommandArchives"][0]["rootId"], "Q1");
    const Json &after = doc["records"][shared];
    // The shared record gives up its draft and tail and keeps a link to the copy, through which
    // the rescued edit is found.
    ASSERT_TRUE(after.contains("recoveryCopyId"));
    EXPECT_FALSE(after.contains("draft"));
    EXPECT_FALSE(after.contains("_deferredTail"));
    const Json &copy = doc["records"][after["recoveryCopyId"].get<std::string>()];
    EXPECT_EQ(copy["draft"]["title"], "Queued edit");
    // The copy moves to the user's own calendar, since the one it came from is read-only for them.
    EXPECT_EQ(copy["draft"]["calendarId"], kCalendarId);
    EXPECT_EQ(doc["records"][kEventId]["_deferredTail"], "Q9");
}

} // namespace
