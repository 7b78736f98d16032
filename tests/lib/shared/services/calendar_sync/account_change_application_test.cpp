/*
 * Folds changes from the service into an account document and checks what becomes of each record.
 * A record holds the service's copy, perhaps a draft of local edits, and a conflict where the two
 * cannot be joined. Most tests build a document, pass one change to applyChange or a page to
 * applyChanges, and read the record back; the result tells whether a change was accepted. The
 * others run the same calls inside an engine commit, to see that a bad page leaves the stored text
 * alone and that a large document gives the same outcome.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include <functional>
#include <limits>

using namespace account_event_fixtures;
using testing_support::await;

namespace {

const std::string kEventB = "E0000000-0000-4000-8000-000000000002";
const std::string kCalendarB = "C0000000-0000-4000-8000-000000000002";

// Returns a reference into the document, so it can be used to write as well. An id that is not
// there is inserted with a null value, which is why the document cannot be const.
Json &recordIn(Json &document, const std::string &id) { return document["records"][id]; }

// A document with the user's calendar and one event in it, both as the service sent them.
Json ownDocument(const Json &eventInput = timedEvent())
{
    // The event stands at version 5 and access sequence 3; the cases below are older or newer by
    // comparison with these.
    return accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Work")),
                            recordOf("EVENT", eventCopy(kEventId, eventInput, 5, 3))});
}

// Two counters decide. A lower access sequence rejects the whole change, and a higher one brings
// its role in even when the version is old.
TEST(ServerChanges, StaleChangesAndWhatTheyStillLeave)
{
    const Json stored = eventCopy(kEventId, timedEvent(), 5, 3);
    struct Case {
        const char *name;
        Json change;
        // What applyChange returns, which is not the same as whether it wrote: the identical copy
        // is accepted without a write, and version 4 is rejected though its role is taken.
        bool accepted;
        std::function<void(const Json &before, const Json &after)> check;
    } cases[] = {
        {"a container invalidation", withChange(upsertOf("EVENT", stored), [](Json &c) { c["changeKind"] = "CONTAINER_INVALIDATED"; }),
         false, [](const Json &before, const Json &after) { EXPECT_EQ(after, before); }},
        {"an upsert identical to the stored copy", upsertOf("EVENT", stored), true,
         [](const Json &before, const Json &after) { EXPECT_EQ(after, before) << "nothing written, no new revision"; }},
        {"version 4 after version 5, with a new access sequence and role",
         upsertOf("EVENT", withChange(stored, [](Json &s) {
                      // Version 4 is behind the stored 5 while access sequence 4 is ahead of 3.
                      // The role and the sequence are therefore taken, and the title is not.
                      s["version"] = 4;
                      s["accessSeq"] = 4;
                      s["effectiveRole"] = "EDITOR";
                      s["title"] = "Old";
                  })),
         false,
         [](const Json &, const Json &after) {
             const Json &r = after["records"][kEventId];
             EXPECT_EQ(r["accessSeq"], 4);
             EXPECT_EQ(r["effectiveRole"], "EDITOR");
             // The sequence and role are kept both on the record and in its server copy, and the
             // two must agree.
             EXPECT_EQ(r["server"]["accessSeq"], 4);
             EXPECT_EQ(r["server"]["effectiveRole"], "EDITOR");
             EXPECT_EQ(r["server"]["title"], "Standup");
             // Taking over the role alone does not raise the revision.
             EXPECT_EQ(r["revision"], 1);
         }},
        {"another role at the same access sequence",
         upsertOf("EVENT", withChange(stored, [](Json &s) {
                      // The version is newer, but a role cannot change without a higher access
                      // sequence, so nothing of this change is used.
                      s["version"] = 6;
                      s["effectiveRole"] = "VIEWER";
                  })),
         false, [](const Json &before, const Json &after) { EXPECT_EQ(after, before); }},
        {"a lower access sequence", upsertOf("EVENT", withChange(stored, [](Json &s) {
                                                 // Version 9 does not help: sequence 2 is below the
                                                 // stored 3.
                                                 s["version"] = 9;
                                                 s["accessSeq"] = 2;
                                             })),
         false, [](const Json &before, const Json &after) { EXPECT_EQ(after, before); }},
        {"another role with a higher access sequence",
         upsertOf("EVENT", withChange(stored, [](Json &s) {
                      // The version stays at 5; the higher access sequence is enough to have the
                      // change accepted.
                      s["accessSeq"] = 4;
                      s["effectiveRole"] = "VIEWER";
                  })),
         true,
         [](const Json &, const Json &after) {
             const Json &r = after["records"][kEventId];
             EXPECT_EQ(r["effectiveRole"], "VIEWER");
             EXPECT_EQ(r["revision"], 2);
         }},
        {"a deletion at an older access sequence",
         goneOf("EVENT", kEventId, "DELETE", nullptr, 4, 2), false,
         [](const Json &before, const Json &after) { EXPECT_EQ(after, before); }},
    };
    for (const Case &c : cases) {
        // Every case gets a fresh document, and the untouched copy is what its check compares
        // with.
        const Json before = ownDocument();
        Json after = before;
        EXPECT_EQ(AccountEngineSeam::applyChange(after, c.change), c.accepted) << c.name;
        SCOPED_TRACE(c.name);
        c.check(before, after);
    }
}

// Three changes in one page, two of them for an event the document does not hold yet, so the
// second of these must find the record made by the first.
TEST(ServerChanges, CurrentCopiesReplaceTheServerSide)
{
    Json document = ownDocument();
    // Left from an earlier loss of access; an accepted copy has to clear it.
    document["records"][kEventId]["revocationReason"] = "ACCESS_REVOKED";
    // Newer than the to-do part of the incoming copy. To-do marks carry a revision of their own,
    // so a newer event version must not roll them back.
    document["records"][kEventId]["server"]["todo"] = {{"revision", 4}, {"marks", Json::array({{{"date", "2026-05-01"}}})}};
    const Json newer = eventCopy(kEventId, withChange(timedEvent(), [](Json &e) { e["title"] = "Renamed"; }), 6, 4);
    const Json fresh = eventCopy(kEventB, timedEvent(), 2, 7, "EDITOR", kOtherUser);
    const Json gone = withChange(eventCopy(kEventB, timedEvent(), 3, 7, "EDITOR", kOtherUser),
                             [](Json &s) { s["status"] = "DELETED"; });
    const std::vector<bool> accepted = AccountEngineSeam::applyChanges(
        document, Json::array({upsertOf("EVENT", newer), upsertOf("EVENT", fresh), upsertOf("EVENT", gone)}));
    EXPECT_EQ(accepted, (std::vector<bool>{true, true, true}));

    const Json &own = document["records"][kEventId];
    EXPECT_EQ(own["server"]["title"], "Renamed");
    EXPECT_EQ(own["serverVersion"], 6);
    // One accepted change raises the revision by one, from 1 to 2.
    EXPECT_EQ(own["revision"], 2);
    EXPECT_FALSE(own.contains("revocationReason"));
    EXPECT_EQ(own["removed"], false);
    // The to-do marks of a newer to-do revision stay.
    EXPECT_EQ(own["server"]["todo"]["revision"], 4);

    const Json &created = document["records"][kEventB];
    EXPECT_EQ(created["id"], kEventB);
    EXPECT_EQ(created["type"], "EVENT");
    EXPECT_EQ(created["accessSeq"], 7);
    EXPECT_EQ(created["serverVersion"], 3);
    EXPECT_EQ(created["effectiveRole"], "EDITOR");
    EXPECT_EQ(created["revision"], 2) << "created by the first change, then written by the second";
    EXPECT_EQ(created["removed"], true) << "its status is DELETED";

    // A revision at the top of its range stays there.
    Json worn = ownDocument();
    // Adding one to this value would overflow a signed integer, which is undefined in C++.
    recordIn(worn, kEventId)["revision"] = std::numeric_limits<qint64>::max();
    ASSERT_TRUE(AccountEngineSeam::applyChange(worn, upsertOf("EVENT", newer)));
    EXPECT_EQ(recordIn(worn, kEventId)["revision"], std::numeric_limits<qint64>::max());
}

// Local work meets a newer server copy: merged into the draft, or kept with a conflict.
TEST(ServerChanges, DraftsRebaseOntoCurrentCopies)
{
    // The calendar drafts below repeat this copy's colour and order, so that only their name
    // counts as a local change.
    const Json calendar = calendarCopy(kCalendarB, "Home", 2, 1);
    const Json event = eventCopy(kEventId, timedEvent(), 5, 3);
    struct Case {
        const char *name;
        // Lays the local work into the document before the change arrives.
        std::function<void(Json &document)> local;
        Json change;
        std::function<void(const Json &record)> check;
    } cases[] = {
        {"a pending push of the event",
         [](Json &d) {
             recordIn(d, kEventId)["draft"] = withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; });
             // With an outbox entry for the event the draft is left alone: both sides changed the
             // title, yet no conflict is raised and only the server copy moves on.
             d["outbox"]["M1"] = {{"entityId", kEventId}, {"type", "EVENT"}};
         },
         upsertOf("EVENT", withChange(event, [](Json &s) {
                      s["version"] = 6;
                      s["title"] = "Theirs";
                  })),
         [](const Json &r) {
             EXPECT_EQ(r["draft"]["title"], "Mine");
             EXPECT_EQ(r["server"]["title"], "Theirs");
             EXPECT_FALSE(r.contains("conflict"));
         }},
        {"a local calendar rename against a server colour",
         [](Json &d) { recordIn(d, kCalendarB)["draft"] = {{"name", "Family"}, {"color", "#3366CC"}, {"sortOrder", 0}}; },
         upsertOf("CALENDAR", withChange(calendar, [](Json &s) {
                      // The stored server copy is the common base. The name differs from it only
                      // here and the colour only there, so each side's change is taken.
                      s["version"] = 3;
                      s["color"] = "#00AA00";
                  })),
         [](const Json &r) {
             EXPECT_EQ(r["draft"], Json({{"name", "Family"}, {"color", "#00AA00"}, {"sortOrder", 0}}));
             EXPECT_FALSE(r.contains("conflict"));
         }},
        {"a calendar renamed on both sides",
         [](Json &d) { recordIn(d, kCalendarB)["draft"] = {{"name", "Family"}, {"color", "#3366CC"}, {"sortOrder", 0}}; },
         upsertOf("CALENDAR", withChange(calendar, [](Json &s) {
                      // Both names differ from the base and from each other, so neither can be
                      // chosen.
                      s["version"] = 3;
                      s["name"] = "Household";
                  })),
         [&](const Json &r) {
             EXPECT_EQ(r["draft"]["name"], "Family");
             const Json &conflict = r["conflict"];
             // The order of the keys is checked too. A calendar's conflict has no merged entry,
             // unlike an event's further down.
             EXPECT_EQ(keysOf(conflict), (std::vector<std::string>{"fields", "local", "server", "serverVersion", "base"}));
             EXPECT_EQ(conflict["fields"], Json::array({"name"}));
             EXPECT_EQ(conflict["serverVersion"], 3);
             // The base is the copy from before this change; a later change can then be compared
             // with the point where the two sides parted.
             EXPECT_EQ(conflict["base"], calendar);
         }},
        {"a calendar draft the server caught up with",
         [](Json &d) { recordIn(d, kCalendarB)["draft"] = {{"name", "Family"}, {"color", "#3366CC"}, {"sortOrder", 0}}; },
         upsertOf("CALENDAR", withChange(calendar, [](Json &s) {
                      // The incoming name equals the local one, so nothing is left to send and the
                      // draft goes.
                      s["version"] = 3;
                      s["name"] = "Family";
                  })),
         [](const Json &r) { EXPECT_FALSE(r.contains("draft")); }},
        {"a local title against a server location",
         [](Json &d) { recordIn(d, kEventId)["draft"] = withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; }); },
         upsertOf("EVENT", withChange(event, [](Json &s) {
                      // Title and location were changed on one side each, so the draft ends with
                      // both.
                      s["version"] = 6;
                      s["location"] = "Room 4";
                  })),
         [](const Json &r) {
             EXPECT_EQ(r["draft"]["title"], "Mine");
             EXPECT_EQ(r["draft"]["location"], "Room 4");
             EXPECT_FALSE(r["draft"].contains("version")) << "the draft is input only";
             EXPECT_FALSE(r.contains("conflict"));
         }},
        {"an event deleted here and changed there",
         [](Json &d) { recordIn(d, kEventId)["deleted"] = true; },
         upsertOf("EVENT", withChange(event, [](Json &s) {
                      // A local deletion and a change on the server have no common result, so the
                      // question is whether the event exists and not which title it has.
                      s["version"] = 6;
                      s["title"] = "Theirs";
                  })),
         [](const Json &r) {
             EXPECT_EQ(keysOf(r["conflict"]),
                       (std::vector<std::string>{"fields", "local", "merged", "server", "serverVersion", "base"}));
             EXPECT_EQ(r["conflict"]["fields"], Json::array({"exists"}));
             // The deletion is still wanted until the conflict is answered.
             EXPECT_EQ(r["deleted"], true);
         }},
        {"a merge that breaks the schema",
         [](Json &d) {
             // Twenty reminders here and one on the server are joined into 21, which is refused as
             // a whole. The conflict therefore names the event instead of a field and keeps the
             // rejected result under merged.
             recordIn(d, kEventId)["draft"] = withChange(timedEvent(), [](Json &e) {
                 for (int i = 0; i < 20; ++i)
                     e["reminders"].push_back(reminder(100 + i, i + 1));
             });
         },
         upsertOf("EVENT", withChange(event, [](Json &s) {
                      s["version"] = 6;
                      s["reminders"] = {reminder(200, 600)};
                  })),
         [](const Json &r) {
             EXPECT_EQ(r["conflict"]["fields"], Json::array({"event"}));
             EXPECT_EQ(r["conflict"]["merged"]["reminders"].size(), 21u);
             EXPECT_EQ(r["draft"]["reminders"].size(), 20u) << "the draft stays";
         }},
        {"a conflict's base compared again",
         [&](Json &d) {
             // Starts with a conflict already recorded. The new copy is compared with the base
             // kept in it, and since both sides now have the same title, conflict and draft go
             // together.
             Json &r = recordIn(d, kEventId);
             r["draft"] = withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; });
             r["conflict"] = {{"fields", {"title"}}, {"base", event}};
         },
         upsertOf("EVENT", withChange(event, [](Json &s) {
                      s["version"] = 7;
                      s["title"] = "Mine";
                  })),
         [](const Json &r) {
             EXPECT_FALSE(r.contains("conflict"));
             EXPECT_FALSE(r.contains("draft")) << "the server took the local title";
         }},
    };
    for (const Case &c : cases) {
        Json document = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Work")),
                                         recordOf("CALENDAR", calendar), recordOf("EVENT", event)});
        c.local(document);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(AccountEngineSeam::applyChange(document, c.change));
        const Json &record = document["records"][c.change["entityId"].get<std::string>()];
        // Holds for every case: whatever happens to the draft, the server side becomes exactly the
        // copy that was sent.
        EXPECT_EQ(record["server"], c.change["snapshot"]);
        c.check(record);
    }
}

// Single-occurrence edits waiting to be pushed follow their series when the
// server moves it, and go when the draft goes.
TEST(ServerChanges, PendingOccurrenceEditsFollowTheMergedSeries)
{
    // A daily series with one edited day. The edit is present twice, in the draft's exceptions and
    // in _instances under its occurrence key, and both places have to stay in step.
    const Json series = withChange(timedEvent(), [](Json &e) { e["recurrence"] = rule("DAILY"); });
    const Json fifth = exception(1, tokyoKey("20260505T090000"), "UPDATE", {{"title", "Fifth"}});
    Json document = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Work")),
                                     recordOf("EVENT", eventCopy(kEventId, series, 5, 3))});
    Json &record = recordIn(document, kEventId);
    record["draft"] = withChange(series, [&](Json &e) {
        e["title"] = "Mine";
        e["exceptions"] = {fifth};
    });
    record["_instances"] = {{tokyoKey("20260505T090000"), fifth}};
    // The server now starts the series on 3 May, so the edit keyed to 5 May is expected under 7
    // May.
    const Json moved = eventCopy(kEventId, withChange(series, [](Json &e) {
                                     e["start"] = tokyo("2026-05-03T09:00:00");
                                     e["end"] = tokyo("2026-05-03T10:00:00");
                                 }),
                                 6, 3);
    ASSERT_TRUE(AccountEngineSeam::applyChange(document, upsertOf("EVENT", moved)));
    const Json &after = recordIn(document, kEventId);
    // The dump is evaluated only if the assertion fails, that is when the key is present; reading
    // an absent key of a const value would be undefined.
    ASSERT_FALSE(after.contains("conflict")) << after["conflict"].dump();
    const std::string seventh = tokyoKey("20260507T090000");
    EXPECT_EQ(after["draft"]["exceptions"][0]["occurrenceKey"], seventh);
    // Exactly one entry, so the edit was moved to its new key and no copy stayed under the old
    // one.
    ASSERT_EQ(after["_instances"].size(), 1u);
    EXPECT_EQ(after["_instances"][seventh], after["draft"]["exceptions"][0]);

    // The server takes the same edits: no draft, no pending occurrences.
    const Json caughtUp = eventCopy(kEventId, withChange(after["draft"], [](Json &) {}), 7, 3);
    // The incoming copy was built from the merged draft beforehand, so both sides are equal. The
    // checks look the record up again instead of reading the draft this call erases.
    ASSERT_TRUE(AccountEngineSeam::applyChange(document, upsertOf("EVENT", caughtUp)));
    EXPECT_FALSE(recordIn(document, kEventId).contains("draft"));
    EXPECT_FALSE(recordIn(document, kEventId).contains("_instances"));
}

// A record can go in two ways, by a change without a copy and by a copy that says so itself,
// through the status DELETED or the role NONE. Both have to protect a waiting draft.
TEST(ServerChanges, DeletionsAndRevocations)
{
    // Gone on the server while a draft waits: the draft moves into the conflict.
    Json document = ownDocument();
    recordIn(document, kEventId)["draft"] = withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; });
    ASSERT_TRUE(AccountEngineSeam::applyChange(document, goneOf("EVENT", kEventId, "DELETE", "DELETED_BY_OWNER", 6, 3)));
    // Points into the document, which is assigned anew further down, so the checks on it must come
    // before that.
    const Json &deleted = recordIn(document, kEventId);
    // The whole object is compared: a conflict from a plain deletion has no base, and its server
    // side is null.
    EXPECT_EQ(deleted["conflict"], Json({{"fields", {"exists"}},
                                         {"server", nullptr},
                                         {"local", withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; })},
                                         {"serverVersion", 6},
                                         {"reason", "DELETED_BY_OWNER"}}));
    EXPECT_EQ(deleted["removed"], true);
    EXPECT_TRUE(deleted["server"].is_null());
    EXPECT_EQ(deleted["revision"], 2);
    EXPECT_FALSE(deleted.contains("revocationReason")) << "a deletion is no revocation";

    // The same deletion sent as a copy with the status DELETED, the draft's
    // change merging cleanly: the draft still waits on the same question.
    document = ownDocument();
    const Json mine = withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; });
    recordIn(document, kEventId)["draft"] = mine;
    // Version 6 follows the stored 5 and only the status differs, so without the deletion the
    // local title would merge without any conflict.
    const Json gone = withChange(eventCopy(kEventId, timedEvent(), 6, 3), [](Json &s) { s["status"] = "DELETED"; });
    ASSERT_TRUE(AccountEngineSeam::applyChange(document, upsertOf("EVENT", gone)));
    const Json &upserted = recordIn(document, kEventId);
    EXPECT_EQ(upserted["removed"], true);
    ASSERT_TRUE(upserted.contains("conflict")) << "a removed record's draft is never sent";
    EXPECT_EQ(upserted["conflict"]["fields"], Json::array({"exists"}));
    // Here the server side is the copy that was sent, where the plain deletion above leaves null.
    EXPECT_EQ(upserted["conflict"]["server"], gone);
    EXPECT_EQ(upserted["conflict"]["local"]["title"], "Mine");
    EXPECT_EQ(upserted["conflict"]["serverVersion"], 6);
    // Without local work a deletion asks nothing.
    document = ownDocument();
    ASSERT_TRUE(AccountEngineSeam::applyChange(document, upsertOf("EVENT", gone)));
    EXPECT_FALSE(recordIn(document, kEventId).contains("conflict"));

    // A shared calendar revoked twice queues one invalidation.
    Json shared = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarB, "Team", 1, 1, "EDITOR", kOtherUser))});
    // The access sequences 2 and 3 both exceed what is stored, so the second revocation is
    // accepted as well and is not dropped as stale.
    ASSERT_TRUE(AccountEngineSeam::applyChange(shared, goneOf("CALENDAR", kCalendarB, "ACCESS_REVOKED", "ACCESS_REVOKED", 1, 2)));
    ASSERT_TRUE(AccountEngineSeam::applyChange(shared, goneOf("CALENDAR", kCalendarB, "ACCESS_REVOKED", nullptr, 1, 3)));
    // Queued once per calendar: the second revocation finds the entry for this id and adds none.
    EXPECT_EQ(shared["invalidations"], Json::array({{{"calendarId", kCalendarB}, {"changeSeq", 0}}}));
    const Json &revoked = recordIn(shared, kCalendarB);
    // Still set after the second change, which came without a reason of its own.
    EXPECT_EQ(revoked["revocationReason"], "ACCESS_REVOKED");
    EXPECT_EQ(revoked["effectiveRole"], "NONE");
    // The owner stays known although the role is now NONE.
    EXPECT_EQ(revoked["ownerUserId"], kOtherUser);
    EXPECT_EQ(revoked["removed"], true);
    // From 1 to 3, as each of the two accepted revocations counts.
    EXPECT_EQ(revoked["revision"], 3);

    // A snapshot with the role NONE revokes unless it is partial.
    const Json none = calendarCopy(kCalendarB, "Team", 2, 4, "NONE", kOtherUser);
    Json viaRole = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarB, "Team", 1, 1, "EDITOR", kOtherUser))});
    ASSERT_TRUE(AccountEngineSeam::applyChange(viaRole, upsertOf("CALENDAR", none)));
    EXPECT_EQ(recordIn(viaRole, kCalendarB)["revocationReason"], "ACCESS_REVOKED");
    // The copy is kept as sent, so a record can be revoked and still have a server side.
    EXPECT_EQ(recordIn(viaRole, kCalendarB)["server"], none);
    EXPECT_EQ(viaRole["invalidations"].size(), 1u);
    Json partial = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarB, "Team", 1, 1, "NONE", kOtherUser))});
    // The same copy with the partial flag: the role NONE is then no loss of access, and the record
    // stays.
    ASSERT_TRUE(AccountEngineSeam::applyChange(partial, upsertOf("CALENDAR", withChange(none, [](Json &s) { s["partial"] = true; }))));
    EXPECT_FALSE(recordIn(partial, kCalendarB).contains("revocationReason"));
    EXPECT_EQ(recordIn(partial, kCalendarB)["removed"], false);
}

// A reply the service should never send ends the commit that carries it, and
// the document stays as it was, byte for byte.
TEST(ServerChanges, AMalformedChangeAbandonsItsCommit)
{
    // Valid as it stands. Each case but the last spoils one thing in it, so a failure can be put
    // down to that.
    const Json good = upsertOf("EVENT", eventCopy(kEventB, timedEvent(), 1, 1));
    // The value 2^63 is one more than the largest signed 64-bit integer and would turn negative if
    // it were simply converted. Numbers with a fraction and numbers in quotes are refused rather
    // than adapted.
    struct Case {
        const char *name;
        Json change;
    } cases[] = {
        {"an entity id that is a number", withChange(good, [](Json &c) { c["entityId"] = 42; })},
        {"no entity type", withChange(good, [](Json &c) { c.erase("entityType"); })},
        {"an access sequence of 1.5", withChange(good, [](Json &c) { c["accessSeq"] = 1.5; })},
        {"an access sequence of \"3\"", withChange(good, [](Json &c) { c["accessSeq"] = "3"; })},
        {"a version of 2^63", withChange(good, [](Json &c) { c["version"] = std::uint64_t(1) << 63; })},
        {"a snapshot version of 2^63", withChange(good, [](Json &c) { c["snapshot"]["version"] = std::uint64_t(1) << 63; })},
        {"a snapshot that is a list", withChange(good, [](Json &c) { c["snapshot"] = Json::array({1}); })},
        {"a change that is a list", Json::array({good})},
    };
    for (const Case &c : cases) {
        Json document = ownDocument();
        EXPECT_THROW(AccountEngineSeam::applyChange(document, c.change), CalendarSyncFailure) << c.name;
    }

    account_sync_testing::EngineFixture fixture;
    fixture.activate();
    const Json seed = ownDocument();
    // Only these two keys are copied; the rest of the activated document, such as its user id,
    // stays as the engine made it.
    await(fixture.commit([&](Json &doc) {
        for (const char *key : {"records", "dataEpoch"})
            doc[key] = seed[key];
    }));
    const QString before = fixture.store->values.value(account_sync_testing::kAccountKey);
    // Held to compare identity: after a failed commit the engine must still offer this very
    // object, not an equal one.
    const AccountSnapshot installed = fixture.engine->readSnapshot();
    for (const Case &c : cases) {
        // The good change goes first, so the working copy is already altered when the bad one
        // throws. That alteration must be lost together with the commit.
        auto applying = fixture.commit([&](Json &doc) { AccountEngineSeam::applyChanges(doc, Json::array({good, c.change})); });
        // Awaited within the round, as the commit's function refers to the loop variable.
        EXPECT_THROW(await(std::move(applying)), CalendarSyncFailure) << c.name;
        EXPECT_EQ(fixture.store->values.value(account_sync_testing::kAccountKey), before) << c.name;
        EXPECT_EQ(fixture.engine->readSnapshot(), installed) << c.name;
    }
}

// A page applied in one working copy, which finds its first records by a
// scan and the later ones through an index, ends as its changes applied each
// in a copy of its own: new records, records changed twice, a calendar and
// events in between.
TEST(ServerChanges, APageInOneWorkingCopyEndsAsItsChangesOneByOne)
{
    // Pads the number to seven digits, so 39 gives an id that begins with E0000039.
    const auto idOf = [](int i) {
        return QStringLiteral("E%1-0000-4000-8000-000000000000").arg(i, 7, 10, QLatin1Char('0')).toStdString();
    };
    const auto titled = [](int i, const std::string &title) {
        return withChange(timedEvent(), [&](Json &e) { e["title"] = title + " " + std::to_string(i); });
    };
    std::vector<Json> records{recordOf("CALENDAR", calendarCopy(kCalendarId, "Work"))};
    // Events 0 to 39 exist beforehand, which makes 40, 41 and 42 in the page new ones.
    for (int i = 0; i < 40; ++i) {
        Json record = recordOf("EVENT", eventCopy(idOf(i), titled(i, "Event"), 1, 1));
        // Every fourth event has a local note, so the page runs through merges with drafts as well
        // as plain replacements.
        if (i % 4 == 0)
            record["draft"] = withChange(titled(i, "Event"), [](Json &e) { e["notes"] = "local note"; });
        records.push_back(std::move(record));
    }
    Json page = Json::array();
    // 39, 0 and 41 come twice, far enough apart that the second look-up may go another way than
    // the first. The numbers are out of order so that position in the page says nothing about
    // position in the document.
    for (const int i : {39, 0, 17, 3, 41, 22, 8, 40, 30, 12, 5, 42, 0, 41, 26, 1, 39, 33}) {
        // The version depends on the number alone, so a repeated event brings the same copy again
        // and its second change has nothing to write.
        const qint64 version = i % 2 == 0 ? 2 : 3;
        page.push_back(
            upsertOf("EVENT", eventCopy(idOf(i), titled(i, "Moved v" + std::to_string(version)), version, 1)));
        // Puts a record of another type in the middle of the events, with more events after it.
        if (i == 12)
            page.push_back(upsertOf("CALENDAR", calendarCopy(kCalendarId, "Renamed", 2, 1)));
    }
    const Json seed = accountDocument(records);
    Json together = seed;
    const std::vector<bool> accepted = AccountEngineSeam::applyChanges(together, page);
    Json oneByOne = seed;
    std::vector<bool> each;
    for (const Json &change : page)
        each.push_back(AccountEngineSeam::applyChange(oneByOne, change));
    EXPECT_EQ(accepted, each);
    // Compared as text, so new records must also have been added in the same order, not merely
    // with the same content.
    EXPECT_EQ(json::dump(together), json::dump(oneByOne));
    // Event 42 is new and even, hence version 2 in its title.
    EXPECT_EQ(together["records"][idOf(42)]["server"]["title"], "Moved v2 42");
    EXPECT_EQ(together["records"][kCalendarId]["server"]["name"], "Renamed");
}

// A page applied in a commit of a large document (which runs on a worker, zone
// look-ups and all) ends as the same page applied here.
TEST(ServerChanges, APageAppliedOnAWorkerEndsAsInline)
{
    std::vector<Json> records{recordOf("CALENDAR", calendarCopy(kCalendarId, "Work"))};
    Json page = Json::array();
    // Many recurring events make the document large enough for a worker and give the merges time
    // zones to look up.
    for (int i = 0; i < 600; ++i) {
        const std::string id = QStringLiteral("E%1-0000-4000-8000-000000000000").arg(i, 7, 10, QLatin1Char('0')).toStdString();
        const Json input = withChange(timedEvent(), [&](Json &e) {
            e["title"] = "Event " + std::to_string(i);
            e["recurrence"] = rule("DAILY");
        });
        Json record = recordOf("EVENT", eventCopy(id, input, 1, 1));
        // Every third event has a draft and every second one a change, so those divisible by six
        // have to be merged.
        if (i % 3 == 0)
            record["draft"] = withChange(input, [](Json &e) { e["notes"] = "local note"; });
        records.push_back(std::move(record));
        if (i % 2 == 0)
            page.push_back(upsertOf("EVENT", eventCopy(id, withChange(input, [](Json &e) { e["location"] = "Hall"; }), 2, 1)));
    }
    const Json seed = accountDocument(records);
    // The trailing underscore is needed because inline is a C++ keyword.
    Json inline_ = seed;
    AccountEngineSeam::applyChanges(inline_, page);

    account_sync_testing::EngineFixture fixture;
    fixture.activate();
    await(fixture.commit([&](Json &doc) { doc["records"] = seed["records"]; }));
    // Should the document ever fall below the threshold, the commit would no longer need a worker
    // and the comparison would prove nothing; this stops the test instead.
    ASSERT_GE(AccountEngineSeam::documentBytes(*fixture.engine), AccountCalendarSyncEngine::workerThresholdBytes);
    // The page is captured by reference, and awaiting at once keeps it alive until the commit has
    // ended.
    await(fixture.commit([&](Json &doc) { AccountEngineSeam::applyChanges(doc, page); }));
    // Only the records are compared, since the other keys come from activation in one document and
    // from the seed in the other.
    EXPECT_EQ((*fixture.engine->readSnapshot())["records"], inline_["records"]);
    // Event 0 has both a draft and a change. The server's location in its draft shows that merging
    // took place, so the two results are not equal merely because nothing happened.
    EXPECT_EQ(inline_["records"][QStringLiteral("E%1-0000-4000-8000-000000000000").arg(0, 7, 10, QLatin1Char('0')).toStdString()]["draft"]["location"], "Hall");
}

} // namespace
