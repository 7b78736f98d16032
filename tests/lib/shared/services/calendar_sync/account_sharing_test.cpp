/*
 * Drives the sharing requests of AccountCalendarSyncEngine against a fake calendar service. A
 * command must first pass local checks of its path, its body and the user's right to the resource;
 * after that it is the one pending request, with a mutation id, until an answer settles it.
 * Refusals that leave the outcome open, time-outs and answers that do not match keep it for
 * retrySharing or discardPendingSharing. The tests compare the two ends: what the engine reports
 * as pending, and what the service logged and applied. SetUp signs in and then seeds the engine's
 * document, and tests seed it again to change the local state.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"
#include "shared/utils/async.h"
#include "fakes/fake_sharing_routes.h"
#include "shared/services/calendar_sync/calendar_request.h"

using namespace account_event_fixtures;
using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using testing_support::await;

namespace account_sharing_test {

const std::string kTeam = "C0000000-0000-4000-8000-0000000000AA"; // shared with the user as an editor
const QString kFriend = QStringLiteral("2002");

QString q(const std::string &s) { return QString::fromStdString(s); }

// The number of recipients is a Json value and not an int, so that tests can pass 2.5 or the text
// "5", which an int parameter would round off or reject.
Json invitation(Json maxRecipients = 2, const std::string &resource = kCalendarId, const std::string &type = "CALENDAR")
{
    return {{"resourceType", type}, {"resourceId", resource}, {"role", "EDITOR"}, {"maxRecipients", std::move(maxRecipients)}};
}

class AccountSharing : public ::testing::Test {
protected:
    // This clock belongs to the service. The engine has its own, fixture->clock, and that is the
    // one to move for a time-out in the engine.
    FakeClock clock;
    // The service is built from the clock and the routes from the service, so the order of these
    // members must stay. Members are destroyed in reverse, so the fixture with its engine goes
    // before them.
    fakes::FakeCalendarService service{clock};
    fakes::FakeSharingRoutes routes{service};
    std::unique_ptr<EngineFixture> fixture;
    // Borrowed from the fixture, which owns the engine. Whoever replaces fixture->engine must set
    // this pointer again.
    AccountCalendarSyncEngine *engine = nullptr;

    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        service.model.addUser(kFriend, QStringLiteral("token-2002"));
        service.model.createCalendar(kUser, {{"name", "Mine"}, {"color", "#3366CC"}, {"sortOrder", 0}}, q(kCalendarId));
        // On the service this calendar is not shared with kUser until a test calls share; the
        // engine's document lists the user as an editor from the start.
        service.model.createCalendar(kFriend, {{"name", "Team"}, {"color", "#3366CC"}, {"sortOrder", 1}}, q(kTeam));
        fixture = std::make_unique<EngineFixture>(service.configuration(), service.clientTls());
        engine = fixture->engine.get();
        // Signing in comes before seeding, because seed writes into the document of the signed-in
        // account and keeps the ids it finds there.
        fixture->activate();
        seed();
    }
    // Puts the engine's document into a known state: an own calendar, a shared one and an event.
    // The optional change makes a test's one deviation before the commit, and a later call without
    // it brings the plain state back.
    void seed(const std::function<void(Json &)> &change = {})
    {
        Json doc = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")),
                                    recordOf("CALENDAR", calendarCopy(kTeam, "Team", 1, 1, "EDITOR", "2002")),
                                    recordOf("EVENT", eventCopy(kEventId, timedEvent()))});
        // Taken from the running service, so that the document and the service agree on the epoch.
        doc["dataEpoch"] = service.model.dataEpoch().toStdString();
        if (change)
            change(doc);
        await(fixture->commit([doc](Json &d) {
            // The loop below replaces keys but removes none, so a to-do mark or a queued command
            // of an earlier case would stay if the new document lacked that key.
            d.erase("pendingCommands");
            d.erase("todoIntents");
            for (auto it = doc.begin(); it != doc.end(); ++it)
                if (it.key() != "deviceId" && it.key() != "userId")
                    d[it.key()] = it.value();
        }));
    }
    // Runs the call and gives back the failure it threw, or nothing if it went through. Exceptions
    // of another type pass on and fail the test. Callers that read the result straight away with
    // an arrow rely on a failure having been thrown.
    std::optional<CalendarSyncFailure> failureOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const CalendarSyncFailure &failure) {
            return failure;
        }
        return std::nullopt;
    }
    // Waits for the whole command, so a refusal, local or from the service, comes out of here as
    // an exception for failureOf to catch.
    Json command(const QString &path, const QString &method, Json body)
    {
        return await(engine->sharingCommand(path, method, std::move(body)));
    }
    int sharingRequests() const
    {
        int n = 0;
        // The prefix "/shar" covers /share-invitations, /shares and /sharing together and leaves
        // out the /sync paths.
        for (const Json &entry : service.log())
            n += QString::fromStdString(entry["path"].get<std::string>()).startsWith(QLatin1String("/shar")) ? 1 : 0;
        return n;
    }
};


// Refusals before anything is stored or sent.
TEST_F(AccountSharing, ChecksBeforeStoring)
{
    const QString invitations = QStringLiteral("/share-invitations");
    // In this table 7103 goes with a request that is malformed and 7102 with one the user has no
    // right to make. The recipient cases 0 and 11 stand just outside the accepted range; 1 and 10
    // are sent in SettleOrKeep.
    struct Case {
        const char *name;
        QString path;
        QString method;
        Json body;
        const char *message;
        int code;
    } cases[] = {
        {"no recipients", invitations, "POST", invitation(0), "Invalid sharing invitation.", 7103},
        {"eleven", invitations, "POST", invitation(11), "Invalid sharing invitation.", 7103},
        {"two and a half", invitations, "POST", invitation(2.5), "Invalid sharing invitation.", 7103},
        {"five as text", invitations, "POST", invitation("5"), "Invalid sharing invitation.", 7103},
        {"an owner role", invitations, "POST", withChange(invitation(), [](Json &b) { b["role"] = "OWNER"; }),
         "Invalid sharing invitation.", 7103},
        {"a version-1 id", invitations, "POST", invitation(2, "C0000000-0000-1000-8000-000000000001"),
         "Invalid sharing resource.", 7103},
        {"another kind", invitations, "POST", invitation(2, kCalendarId, "TODO"), "Invalid sharing resource.", 7103},
        {"an editor's calendar", invitations, "POST", invitation(2, kTeam), "Only the owner can share this resource.", 7102},
        {"an event as a calendar", invitations, "POST", invitation(2, kEventId), "Only the owner can share this resource.", 7102},
        {"leaving an own share", q("/sharing/CALENDAR/" + kCalendarId + "/membership"), "DELETE", Json::object(),
         "Owners cannot leave their own share.", 7102},
    };
    for (const Case &c : cases) {
        const auto failure = failureOf([&] { command(c.path, c.method, c.body); });
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->message(), QString::fromLatin1(c.message)) << c.name;
        EXPECT_EQ(failure->code(), c.code) << c.name;
        // Checked for each case and not once at the end, because a request left pending would also
        // stand in the way of the ones after it.
        EXPECT_EQ(engine->pendingSharing(), std::nullopt) << c.name;
    }
    // Nothing pending does not prove that nothing went out, so the service's log is counted as
    // well.
    EXPECT_EQ(sharingRequests(), 0);
    // A lower-case id is a UUID v4 too: sent, and the service's to judge.
    const std::string lower = QString::fromStdString(uuidOf(78)).toLower().toStdString();
    // There is no local record to judge ownership by, so 7104 is the service's own refusal; the
    // count of 1 below shows that the request got there.
    EXPECT_EQ(failureOf([&] { command(invitations, "POST", invitation(2, lower)); })->code(), 7104);
    EXPECT_EQ(sharingRequests(), 1);

    // Not synchronised far enough, and not signed in.
    seed([](Json &d) { d["baselineReady"] = false; });
    // The invitation is well formed and for the user's own calendar, so -3 can come from nothing
    // but the missing baseline.
    EXPECT_EQ(failureOf([&] { command(invitations, "POST", invitation()); })->code(), -3);
    EXPECT_EQ(failureOf([&] { await(engine->prepareForSharing("CALENDAR", q(kCalendarId))); })->code(), -3);
}

// Ids that came in answers go into request paths only in the shapes the
// sharing page composes; anything else could aim the signed-in request elsewhere.
TEST_F(AccountSharing, PathsOnlyInTheComposedShapes)
{
    const std::string id = kCalendarId;
    const std::string lower = QString::fromStdString(kCalendarId).toLower().toStdString();
    // A share id is judged by what it decodes to as well as by how it is written. %2E%2E is "..",
    // %2F a slash and %5C a backslash, and these are refused, as are the broken escapes %FF and
    // a%2. In contrast a%20b%3F, which stands for "a b?", passes, because encoded it remains one
    // path segment; the same characters written raw do not. The ids in the other shapes must be
    // version 4 UUIDs, in upper or lower case.
    struct Case {
        std::string path;
        bool composed;
    } cases[] = {
        {"/share-invitations", true},
        {"/share-invitations/preview", true},
        {"/share-invitations/" + id, true},
        {"/share-invitations/" + lower + "/accept", true},
        {"/shares/S-" + id + "-2002", true},
        {"/sharing/CALENDAR/" + id, true},
        {"/sharing/EVENT/" + lower + "/membership", true},
        {"/sharing?direction=OWNED&limit=50", true},
        {"/sharing?direction=RECEIVED&limit=50&afterType=EVENT&afterId=" + id, true},
        {"/sharing", false},
        {"/share-invitations/../sync/push", false},
        {"/share-invitations/" + id + "/../../sync/push", false},
        {"/share-invitations/" + id + "?x=1", false},
        {"/share-invitations/" + id + "/reject", false},
        {"/shares/../sync/push", false},
        {"/shares/..", false},
        {"/shares/.", false},
        {"/shares/", false},
        {"/shares/a#b", false},
        {"/shares/a?b", false},
        {"/shares/a%2Fb", false},
        {"/shares/a%20b%3F", true},
        {"/shares/%2E%2E", false},
        {"/shares/%2e", false},
        {"/shares/a%5Cb", false},
        {"/shares/%FF", false},
        {"/shares/a%2", false},
        {"/shares/a b", false},
        {"/shares/a\tb", false},
        {"/sharing/CALENDAR/" + id + "#x", false},
        {"/sharing/TODO/" + id, false},
        {"/sharing/CALENDAR/" + id + "/members", false},
        {"/sharing/CALENDAR/C0000000-0000-1000-8000-000000000001", false},
        {"/sharing?direction=OWNED&limit=50&afterType=EVENT&afterId=../x", false},
        {"/sharing?direction=OWNED&limit=50#x", false},
        {"/sharing?direction=ALL&limit=50", false},
    };
    for (const Case &c : cases) {
        const QString path = QString::fromStdString(c.path);
        const auto refused = failureOf([&] { calendar_request::requireComposedSharingPath(path); });
        EXPECT_EQ(!refused, c.composed) << c.path;
        if (refused)
            EXPECT_EQ(refused->code(), 7103) << c.path;
        // Accepted paths are not sent, so that the request count at the end can be zero.
        if (!c.composed) {
            // The check on its own says nothing about who calls it, so a refused path also goes
            // through both ways into the engine: sharingCommand for changes and request for reads.
            const auto sent = failureOf([&] { command(path, "DELETE", Json::object()); });
            ASSERT_TRUE(sent) << c.path;
            EXPECT_EQ(sent->message(), "Invalid sharing resource.") << c.path;
            CalendarSyncEngine::RequestOptions read;
            read.method = QStringLiteral("GET");
            EXPECT_EQ(failureOf([&] { await(engine->request(path, read)); })->code(), 7103) << c.path;
        }
    }
    EXPECT_EQ(engine->pendingSharing(), std::nullopt);
    EXPECT_EQ(sharingRequests(), 0);
}

// Follows a request to each way it can end: confirmed, finally refused, or left open. The steps
// share one engine, so each must leave nothing pending for the next.
TEST_F(AccountSharing, SettleOrKeep)
{
    // Confirmed: the invitation matches the request; the pending request is gone.
    const Json made = command(QStringLiteral("/share-invitations"), "POST", invitation(1));
    EXPECT_EQ(made["resourceId"], kCalendarId);
    EXPECT_EQ(engine->pendingSharing(), std::nullopt);
    // The helper's body has no contractVersion, deviceId or mutationId; sharingCommand adds them
    // before sending.
    const Json sent = service.requestsTo(QStringLiteral("/share-invitations")).back()["body"];
    EXPECT_EQ(sent["contractVersion"], 1);
    EXPECT_EQ(sent["deviceId"], (*engine->readSnapshot())["deviceId"]);
    EXPECT_EQ(routes.applications(q(sent["mutationId"].get<std::string>())), 1);
    // Ten is the most recipients an invitation may have. A refusal would be thrown out of command
    // and fail the test.
    command(QStringLiteral("/share-invitations"), "POST", invitation(10));
    // An id without a local record is the service's to judge: sent, refused there, settled.
    const std::string unknown = uuidOf(77);
    EXPECT_EQ(failureOf([&] { command(QStringLiteral("/share-invitations"), "POST", invitation(2, unknown)); })->code(),
              7104);
    EXPECT_EQ(engine->pendingSharing(), std::nullopt);
    // Leaving a share whose record is missing is sent.
    EXPECT_EQ(failureOf([&] {
                  // Without a local record there is no owner to compare with, so the rule against
                  // leaving an own share cannot stop this locally.
                  command(q("/sharing/CALENDAR/" + unknown + "/membership"), "DELETE", Json::object());
              })->code(),
              7104);

    // The status alone does not decide. A 500 with 7102 ends the request while a plain 503 keeps
    // it, and a 400 ends it with 7113 but keeps it with 7109. With 429 the request stays, with or
    // without a code.
    struct Case {
        const char *name;
        FakeCalendarScript script;
        bool kept;
    } cases[] = {
        {"409 without a code of its own", FakeCalendarScript::refusal(409), false},
        {"400 with 7113", FakeCalendarScript::refusal(400, 7113), false},
        {"500 with 7102", FakeCalendarScript::refusal(500, 7102), false},
        {"429", FakeCalendarScript::refusal(429), true},
        {"429 with a code outside the list", FakeCalendarScript::refusal(429, 7001), true},
        {"400 with 7109", FakeCalendarScript::refusal(400, 7109), true},
        {"401", FakeCalendarScript::refusal(401), true},
        {"408", FakeCalendarScript::refusal(408), true},
        {"503", FakeCalendarScript::refusal(503), true},
    };
    const QString path = q("/share-invitations/1A000000-0000-4000-8000-000000000001");
    for (Case &c : cases) {
        service.script(path, c.script);
        const auto failure = failureOf([&] { command(path, "DELETE", Json::object()); });
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(engine->pendingSharing().has_value(), c.kept) << c.name;
        if (c.kept) {
            // A new request waits for the pending one.
            EXPECT_EQ(failureOf([&] { command(path, "DELETE", Json::object()); })->message(),
                      "Resolve the previous pending sharing request first.")
                << c.name;
            // The next case needs an engine with nothing pending; otherwise its command would be
            // turned away before it reached the script.
            await(engine->discardPendingSharing());
        }
        // Signs in again, so that whatever a refusal such as 401 did to the session does not carry
        // over into the next case.
        fixture->activate();
    }

    // A time-out keeps the request.
    FakeCalendarScript held;
    // The service stops before it applies the request, so the time-out comes while the change has
    // not been made.
    held.hold = FakeCalendarScript::Hold::beforeApplying;
    service.script(path, held);
    std::optional<CalendarSyncFailure> timedOut;
    bool done = false;
    // The lambda captures nothing and takes what it needs as parameters. Captures would live in
    // the temporary lambda object, which is gone after this statement while the coroutine is still
    // suspended. The path is copied into the coroutine; timedOut and done are references and must
    // outlive it.
    runDetached([](AccountCalendarSyncEngine &e, QString path, std::optional<CalendarSyncFailure> &out,
                   bool &done) -> Task<> {
        try {
            co_await e.sharingCommand(path, QStringLiteral("DELETE"), Json::object());
        } catch (const CalendarSyncFailure &failure) {
            out = failure;
        }
        done = true;
    }(*engine, path, timedOut, done));
    // The calls below are about a request in flight, so the test goes on once the service really
    // holds it.
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
    // A second quick call is turned away at once, and stores nothing.
    const auto second = failureOf([&] { command(QStringLiteral("/share-invitations"), "POST", invitation()); });
    // While a request is being sent, commands, retry and discard all get -4. That differs from a
    // pending request at rest, which blocks new commands with a message of its own but can be
    // retried or discarded.
    EXPECT_EQ(second->code(), -4);
    EXPECT_EQ(failureOf([&] { await(engine->retrySharing()); })->code(), -4);
    EXPECT_EQ(failureOf([&] { await(engine->discardPendingSharing()); })->code(), -4);
    // The engine's clock jumps first and the answer is released afterwards. In the other order the
    // answer could arrive in time and settle the request.
    fixture->clock.advance(40000);
    service.releaseHeld();
    ASSERT_TRUE(fakes::waitUntil([&] { return done; }));
    EXPECT_EQ(timedOut->message(), "The calendar network request failed.");
    const std::optional<Json> pending = engine->pendingSharing();
    ASSERT_TRUE(pending);
    EXPECT_EQ((*pending)["path"], path.toStdString());

    // Sent again unchanged: the same mutation id, the same bytes.
    const int before = service.requestCount(path);
    await(engine->retrySharing());
    EXPECT_EQ(engine->pendingSharing(), std::nullopt);
    const std::vector<Json> attempts = service.requestsTo(path);
    // Exactly one more request than before means that the last entry, read below, is the retry and
    // not an earlier attempt.
    ASSERT_EQ(int(attempts.size()), before + 1);
    // The whole body is compared, mutation id included, since that id is how the service can tell
    // a repeat from a new request.
    EXPECT_EQ(attempts.back()["body"], (*pending)["body"]);
    EXPECT_EQ(failureOf([&] { await(engine->retrySharing()); })->message(), "There is no pending sharing request.");
}

// An answer that does not confirm keeps the request; the retry sends the same mutation id.
TEST_F(AccountSharing, UnconfirmedAnswersAreRetriedUnchanged)
{
    const QString path = q("/sharing/CALENDAR/" + kTeam + "/membership");
    FakeCalendarScript unconfirmed;
    // The service carries out the change and spoils just its answer: the share is left on that
    // side while the engine cannot know it.
    unconfirmed.applyAnyway = true;
    unconfirmed.editData = [](Json &data) { data["resultCode"] = "QUEUED"; };
    service.script(path, unconfirmed);
    // The seeded document already shows this share, but the service needs it too, or there would
    // be no membership to leave.
    service.model.share(q(kTeam), kUser, QStringLiteral("EDITOR"));
    EXPECT_EQ(failureOf([&] { command(path, "DELETE", Json::object()); })->message(),
              "The sharing request has not been confirmed. Retry the saved request.");
    const Json first = service.requestsTo(path).back()["body"];
    ASSERT_TRUE(engine->pendingSharing());
    const Json answer = await(engine->retrySharing());
    // This answer to a repeated mutation id counts as a confirmation, so the pending request is
    // cleared below.
    EXPECT_EQ(answer["resultCode"], "IDEMPOTENT_REPLAY");
    EXPECT_EQ(service.requestsTo(path).back()["body"]["mutationId"], first["mutationId"]);
    // Two requests reached the service under this id, and the change was applied once.
    EXPECT_EQ(routes.applications(q(first["mutationId"].get<std::string>())), 1);
    EXPECT_EQ(engine->pendingSharing(), std::nullopt);

    // An invitation answered for another resource is no confirmation either.
    FakeCalendarScript other;
    other.applyAnyway = true;
    // Here the number of recipients is what differs: 3 were asked for and 9 come back. The request
    // stays pending, and the retry brings the answer with 3.
    other.editData = [](Json &data) { data["maxRecipients"] = 9; };
    service.script(QStringLiteral("/share-invitations"), other);
    EXPECT_EQ(failureOf([&] { command(QStringLiteral("/share-invitations"), "POST", invitation(3)); })->message(),
              "The sharing invitation does not match the request.");
    EXPECT_TRUE(engine->pendingSharing());
    EXPECT_EQ(await(engine->retrySharing())["maxRecipients"], 3);
}

// What counts as unsent local state of a resource; one that has it waits
// for a round, and is refused while it still has it.
TEST_F(AccountSharing, PreparingAResource)
{
    // Neither call may fail: the own calendar has no unsent state, and the event of the next line
    // has no local record that could hold one.
    await(engine->prepareForSharing("CALENDAR", q(kCalendarId)));
    await(engine->prepareForSharing("EVENT", q(uuidOf(40))));
    EXPECT_EQ(failureOf([&] { await(engine->prepareForSharing("CALENDAR", q(kTeam))); })->code(), 7102);
    EXPECT_EQ(failureOf([&] { await(engine->prepareForSharing("EVENT", QStringLiteral("x"))); })->code(), 7103);
    // Unsent state is tied to an event in several ways: by eventId in a to-do intent, entityId in
    // the outbox, sourceId in a queued command, or by a field or a missing server side on the
    // record. The last case shows that another event's mark does not count. Cases 1 and 7 are used
    // by index further down, so a new case belongs at the end.
    struct Case {
        const char *name;
        std::function<void(Json &)> change;
        bool pending;
    } cases[] = {
        {"nothing", [](Json &) {}, false},
        {"a to-do mark", [](Json &d) { d["todoIntents"] = {{"X", {{"eventId", kEventId}, {"date", "2026-01-05"}}}}; }, true},
        {"a draft", [](Json &d) { d["records"][kEventId]["draft"] = timedEvent(); }, true},
        {"a delete", [](Json &d) { d["records"][kEventId]["deleted"] = true; }, true},
        {"never sent", [](Json &d) { d["records"][kEventId].erase("server"); }, true},
        {"an outbox entry", [](Json &d) { d["outbox"] = {{"M", {{"entityId", kEventId}}}}; }, true},
        {"a queued command", [](Json &d) { d["pendingCommands"] = {{"Q", {{"sourceId", kEventId}}}}; }, true},
        {"a conflict", [](Json &d) { d["records"][kEventId]["conflict"] = {{"fields", {"title"}}}; }, true},
        {"a workflow", [](Json &d) { d["records"][kEventId]["_workflowId"] = "W"; }, true},
        {"a producer", [](Json &d) { d["records"][kEventId]["_producerCommandId"] = "Q"; }, true},
        {"a deferred tail", [](Json &d) { d["records"][kEventId]["_deferredTail"] = "Q"; }, true},
        {"another event's mark", [](Json &d) { d["todoIntents"] = {{"X", {{"eventId", uuidOf(3)}}}}; }, false},
    };
    for (const Case &c : cases) {
        // Seeding afresh takes away the state of the case before, so that each answer rests on one
        // change.
        seed(c.change);
        EXPECT_EQ(AccountEngineSeam::sharingResourcePending(*engine, q(kEventId)), c.pending) << c.name;
    }
    // A conflict is nothing a round sends: still there after it, refused.
    seed(cases[7].change);
    const auto failure = failureOf([&] { await(engine->prepareForSharing("EVENT", q(kEventId))); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Finish synchronizing this resource before sharing.");
    // The same code as for a missing baseline in ChecksBeforeStoring: the engine is not far enough
    // along to share.
    EXPECT_EQ(failure->code(), -3);
    seed();
    // The same event passes once the conflict is gone, so the refusal above came from the
    // conflict.
    await(engine->prepareForSharing("EVENT", q(kEventId)));
    await(engine->synchronizeSharingChanges());

    // An unsent to-do mark goes in the round the event waits for.
    service.model.putEvent(timedEvent(), q(kEventId));
    seed(cases[1].change);
    // Read right before the call, so that the difference below counts the requests of this one
    // preparation.
    const int marks = service.requestCount(QStringLiteral("/sync/todo"));
    await(engine->prepareForSharing("EVENT", q(kEventId)));
    EXPECT_EQ(service.requestCount(QStringLiteral("/sync/todo")), marks + 1);
    EXPECT_FALSE(AccountEngineSeam::sharingResourcePending(*engine, q(kEventId)));
    // The mark has arrived at the service, so it was sent and not merely dropped from the local
    // document.
    EXPECT_EQ(service.model.object(q(kEventId))->marks.size(), 1u);
}

// A pending request survives sign-out and a restart; the next sign-in sends
// it again with its mutation id.
TEST_F(AccountSharing, APendingRequestOutlivesSignOut)
{
    service.script(QStringLiteral("/share-invitations"), FakeCalendarScript::refusal(503));
    EXPECT_TRUE(failureOf([&] { command(QStringLiteral("/share-invitations"), "POST", invitation(4)); }));
    // Kept as a copy, because the engine it comes from is replaced below.
    const Json pending = *engine->pendingSharing();

    await(engine->deactivate(true));
    // Signing out this way removes the account's document from the store, so the pending request
    // has to be kept apart from it to last.
    EXPECT_FALSE(fixture->store->values.contains(kAccountKey));
    // A new engine over the same store: the next start of the application.
    fixture->engine = std::make_unique<AccountCalendarSyncEngine>(
        service.configuration(), fixture->diagnostics, fixture->store,
        AccountCalendarSyncEngine::Options{&fixture->clock, service.clientTls()});
    // The assignment destroyed the old engine, so the borrowed pointer must be renewed before the
    // helpers use it again.
    engine = fixture->engine.get();
    fixture->activate();
    seed();
    // The new engine can know the request just from the store it shares with the old one, since
    // seed has rewritten the account document from standard records.
    EXPECT_EQ(engine->pendingSharing(), pending);
    const Json made = await(engine->retrySharing());
    EXPECT_EQ(made["maxRecipients"], 4);
    EXPECT_EQ(service.requestsTo(QStringLiteral("/share-invitations")).back()["body"]["mutationId"],
              pending["body"]["mutationId"]);
    // The 503 and the retry make two requests, but one invitation exists.
    EXPECT_EQ(routes.invitations().size(), 1u);
}

} // namespace account_sharing_test
