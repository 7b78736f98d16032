/*
 * Runs the account engine's sending side against an in-process fake calendar service, for calendar
 * and event edits first and for completion marks after them. A test puts objects into the fake's
 * model, copies them into the local document, makes local edits through the engine or by a direct
 * commit, and then pushes. Results are checked on three sides: the request bodies the fake
 * recorded, the stored document with its records, outbox and intents, and the fake's own objects.
 * Seeding replaces all local records, so service objects must come first, then the seed, then the
 * edits.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include <functional>

using namespace account_event_fixtures;
using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using testing_support::await;

namespace {

const QString kPush = QStringLiteral("/sync/push");
const QString kOtherCalendar = QStringLiteral("C0000000-0000-4000-8000-0000000000AA");
// The fake starts with no object under this id, so a test can use it for an event that is still to
// be created, either by a save or as the destination of a move.
const std::string kNewEvent = "E0000000-0000-4000-8000-0000000000F1";

// The account engine against the fake service: the document starts as a
// pull would leave it, from the fake's own objects.
class AccountPush : public ::testing::Test, protected EngineFixture {
protected:
    // The fake shares the fixture's clock with the engine. The clock comes from the base class,
    // which is constructed before this member, so it already exists here.
    fakes::FakeCalendarService service{clock};
    QString calendar;

    AccountPush() : EngineFixture(ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production)) {}

    // The order matters: the user and calendar must exist before the seed copies them, and the
    // engine needs the fake's configuration and TLS settings, so it is built here and not in the
    // constructor. Activation comes before the seed because the seed commits to the document.
    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        // The second user owns the shared calendars in the viewer tests, where the signed-in user
        // holds only a granted role.
        service.model.addUser(QStringLiteral("2002"), QStringLiteral("token-2002"));
        calendar = service.model.createCalendar(kUser, {{"name", "Mine"}, {"color", "#112233"}, {"sortOrder", 0}},
                                                QString::fromStdString(kCalendarId));
        engine = std::make_unique<AccountCalendarSyncEngine>(
            service.configuration(), diagnostics, store,
            AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
        activate();
        seedFromService();
    }

    // Every object of the service as the user's server copy, no local state.
    void seedFromService()
    {
        // The map is built from nothing and then assigned whole, so a later call also wipes
        // drafts, blocks and other local state. Each record starts at revision 1, which is why
        // tests pass 1 as the expected revision of a first save after seeding.
        Json records = Json::object();
        for (const auto &[id, object] : service.model.objects()) {
            // Deleted objects and objects the user has no role on get no local record, so the seed
            // holds only what this user could see.
            if (object.status != QLatin1String("ACTIVE") || service.model.roleOf(kUser, object) == "NONE")
                continue;
            records[id.toStdString()] = {{"id", id.toStdString()},
                                         {"type", object.type.toStdString()},
                                         {"server", service.model.snapshotFor(kUser, object)},
                                         {"revision", 1}};
        }
        await(commit([&](Json &doc) {
            // The epoch and the baseline flag go in with the records in one commit, so the engine
            // never sees the new records beside an old epoch.
            doc["records"] = records;
            doc["dataEpoch"] = service.model.dataEpoch().toStdString();
            doc["baselineReady"] = true;
        }));
    }
    QString putEvent(Json input, const std::string &id)
    {
        // The calendar id is overwritten here, so an event for another calendar has to go to the
        // model directly. Calling this again with the same id changes the existing event and
        // raises its version, which is how tests play another device.
        input["calendarId"] = kCalendarId;
        return service.model.putEvent(std::move(input), QString::fromStdString(id));
    }
    // The result tells whether the round did any work: it is false when nothing is left to send.
    // With onlyFrozen the push handles entries already in the outbox and builds none from drafts.
    bool push(bool onlyFrozen = false) { return await(AccountEngineSeam::push(*engine, onlyFrozen)); }
    // Hands the failure back by value so that message and retryable flag can be checked together.
    // If the push succeeds, the test is marked failed and an empty failure is returned, so the
    // caller's checks still run. Exceptions of other types pass through.
    CalendarSyncFailure pushFailure(bool onlyFrozen = false)
    {
        try {
            push(onlyFrozen);
        } catch (const CalendarSyncFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "the push succeeded";
        return CalendarSyncFailure(QString());
    }
    const Json &doc() const { return *engine->readSnapshot(); }
    // The lookup is made on a const document and cannot create a missing record, so the id must be
    // present. Check with contains first where a record may have been removed.
    const Json &record(const std::string &id) const { return doc()["records"][id]; }
    // Takes the first mutation of each recorded push, in sending order. This relies on a push
    // request carrying a single mutation, so the size of the list is also the number of requests,
    // repeats included.
    std::vector<Json> sentMutations() const
    {
        std::vector<Json> out;
        for (const Json &entry : service.requestsTo(kPush))
            out.push_back(entry["body"]["mutations"][0]);
        return out;
    }
    // The mutation of the one outbox entry.
    const Json &frozen() const { return doc()["outbox"].begin().value(); }
    // Every mutation the service applied, applied once.
    void expectEachAppliedOnce() const
    {
        // Receipts with other result codes are passed over, since a refused edit has no
        // application to count. The count is kept by mutation id, so a body that was sent again
        // under its old id must still show 1.
        for (const auto &[id, receipt] : service.model.receipts())
            if (receipt["resultCode"] == "APPLIED")
                EXPECT_EQ(service.model.applications(id), 1) << id.toStdString();
    }
};

// The new event lives in a calendar that is itself still a draft. Sent the other way round, the
// event would name a calendar the service does not have.
TEST_F(AccountPush, DraftsGoOneAtATimeCalendarsFirstAndALocalOnlyRecordStaysLocal)
{
    const std::string newCalendar = "C0000000-0000-4000-8000-0000000000C2";
    const std::string gone = "E0000000-0000-4000-8000-0000000000F9";
    await(commit([&](Json &d) {
        // A draft marked deleted with no server copy stands for an event created and removed
        // before any push. The service never knew it, so the push drops the record without a
        // request.
        d["records"][gone] = {{"id", gone}, {"type", "EVENT"}, {"draft", timedEvent()}, {"deleted", true}, {"revision", 2}};
    }));
    await(commit([&](Json &d) {
        d["records"][newCalendar] = {{"id", newCalendar},
                                     {"type", "CALENDAR"},
                                     {"draft", {{"name", "Trips"}, {"color", "#445566"}, {"sortOrder", 1}}},
                                     {"revision", 1}};
    }));
    await(engine->saveEvent(std::nullopt, QString::fromStdString(kNewEvent),
                            withChange(timedEvent(), [&](Json &e) { e["calendarId"] = newCalendar; })));
    // Drafts alone are not outbox entries, so a push limited to frozen entries finds no work,
    // returns false and sends nothing.
    EXPECT_FALSE(push(true)) << "nothing was frozen";
    EXPECT_EQ(service.requestCount(kPush), 0);

    EXPECT_TRUE(push());
    const std::vector<Json> sent = sentMutations();
    ASSERT_EQ(sent.size(), 2u) << "the created-and-deleted event is never sent";
    EXPECT_EQ(sent[0]["entityType"], "CALENDAR");
    EXPECT_EQ(sent[0]["operation"], "CREATE");
    EXPECT_EQ(sent[1]["entityId"], kNewEvent);
    EXPECT_EQ(keysOf(sent[1]), (std::vector<std::string>{"mutationId", "entityType", "entityId", "operation",
                                                         "baseVersion", "clientModifiedAt", "applyScope",
                                                         "discardExceptionIds", "payload"}));
    // Base version 0 marks an object the service has never stored; the confirmed copy below then
    // carries version 1.
    EXPECT_EQ(sent[1]["baseVersion"], 0);
    EXPECT_EQ(sent[1]["clientModifiedAt"], "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(keysOf(service.requestsTo(kPush)[0]["body"]),
              (std::vector<std::string>{"contractVersion", "deviceId", "mutations"}));
    EXPECT_FALSE(doc()["records"].contains(gone));
    EXPECT_TRUE(doc()["outbox"].empty());
    EXPECT_FALSE(record(kNewEvent).contains("draft"));
    EXPECT_EQ(record(kNewEvent)["server"]["version"], 1);
    EXPECT_EQ(record(newCalendar)["server"]["name"], "Trips");
    ASSERT_NE(service.model.object(QString::fromStdString(kNewEvent)), nullptr);
    EXPECT_EQ(service.model.object(QString::fromStdString(kNewEvent))->data["title"], "Standup");
    expectEachAppliedOnce();
    EXPECT_FALSE(push()) << "nothing is left";
}

TEST_F(AccountPush, AnAnswerThatDoesNotMatchFailsAndTheSameBodyGoesAgain)
{
    struct Case {
        const char *name;
        std::function<void(Json &)> edit;
    };
    // The edits spoil only the answer. The request itself is good, so what is tested is how the
    // engine treats a reply it cannot tie to its saved entry.
    const std::vector<Case> cases = {
        {"another mutation id", [](Json &d) { d["results"][0]["mutationId"] = "X"; }},
        {"another entity id", [](Json &d) { d["results"][0]["entityId"] = "X"; }},
        {"two results", [](Json &d) { d["results"].push_back(d["results"][0]); }},
        {"results not a list", [](Json &d) { d["results"] = Json::object(); }},
        {"a result that is no map", [](Json &d) { d["results"][0] = "APPLIED"; }},
    };
    putEvent(timedEvent(), kEventId);
    seedFromService();
    await(engine->saveEvent(1, QString::fromStdString(kEventId), withChange(timedEvent(), [](Json &e) {
                                e["title"] = "Retitled";
                            })));
    int sends = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCalendarScript script;
        script.editData = c.edit;
        // The model takes the edit although the answer is spoiled. This is the hard case: the
        // client cannot tell that its change went through, so a repeat must not apply it twice.
        script.applyAnyway = true;
        // A script covers one request to its path, so it has to be set again before each push that
        // should get a spoiled answer.
        service.script(kPush, script);
        EXPECT_EQ(pushFailure().message(), "Calendar mutation response does not match the saved request.");
        ++sends;
        // An assertion and not an expectation, because frozen() reads the first outbox entry and
        // needs one to be there.
        ASSERT_EQ(doc()["outbox"].size(), 1u) << "the entry is kept";
        EXPECT_EQ(frozen()["attempts"], sends);
        if (sends == 3)
            break;
    }
    const std::vector<Json> requests = service.requestsTo(kPush);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["body"], requests[1]["body"]);
    EXPECT_EQ(requests[1]["body"], requests[2]["body"]);
    // The entry keeps its request body as text under wire, and repeats are sent from that saved
    // form. The mutation id therefore stays the same, and the service can recognise an edit it has
    // already applied.
    EXPECT_EQ(json::parse(QByteArray::fromStdString(frozen()["wire"].get<std::string>())), requests[0]["body"]);
    // The entry already counts three attempts, so this push fails before sending: the request
    // count stays at 3, and the failure is not retryable until the counter is reset.
    const CalendarSyncFailure third = pushFailure();
    EXPECT_EQ(third.message(), "The calendar update failed three times. Use Retry to start another attempt cycle.");
    EXPECT_FALSE(third.retryable());
    EXPECT_EQ(service.requestCount(kPush), 3) << "a fourth send never goes out";

    // After a reset of the counters the same body goes once more; the
    // service knows it, and the replay confirms like any success.
    await(commit([](Json &d) { d["outbox"].begin().value()["attempts"] = 0; }));
    EXPECT_TRUE(push());
    EXPECT_EQ(service.requestsTo(kPush).back()["body"], requests[0]["body"]);
    EXPECT_TRUE(doc()["outbox"].empty());
    EXPECT_EQ(record(kEventId)["server"]["title"], "Retitled");
    EXPECT_FALSE(record(kEventId).contains("draft"));
    expectEachAppliedOnce();
}

TEST_F(AccountPush, ResultCodes)
{
    putEvent(timedEvent(), kEventId);
    seedFromService();
    struct Case {
        const char *code;
        bool confirms;
        const char *failure;
        bool retryable;
    };
    // Three outcomes are covered. Confirming codes clear the entry and the draft, retryable codes
    // keep the entry for another send, and a final rejection clears the entry but blocks the
    // record. The rejection is the last row because it leaves a draft and a block on the record
    // that all rows share.
    const std::vector<Case> cases = {
        {"IDEMPOTENT_REPLAY", true, "", false},
        {"NO_CHANGE", true, "", false},
        {"RETRYABLE", false, "Calendar update is waiting to retry (RETRYABLE).", true},
        {"DEPENDENCY_FAILED", false, "Calendar update is waiting to retry (DEPENDENCY_FAILED).", true},
        {"QUOTA_EXCEEDED", false, "Calendar update was rejected: QUOTA_EXCEEDED.", false},
    };
    // The counter gives each row its own title, T1 to T5, so each save is a real change against
    // the server copy left by the row before.
    int title = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Earlier rows have changed the record, so its revision is read again for each save
        // instead of assuming the seeded 1.
        const qint64 revision = record(kEventId)["revision"].get<qint64>();
        await(engine->saveEvent(revision, QString::fromStdString(kEventId),
                                withChange(timedEvent(), [&](Json &e) { e["title"] = "T" + std::to_string(++title); })));
        if (c.confirms) {
            FakeCalendarScript script;
            script.applyAnyway = true;
            // For confirming codes the model really applies the edit and only the code in the
            // answer is rewritten, so the new title must still arrive in the server copy.
            script.editData = [code = std::string(c.code)](Json &d) { d["results"][0]["resultCode"] = code; };
            service.script(kPush, script);
            EXPECT_TRUE(push());
            EXPECT_TRUE(doc()["outbox"].empty());
            EXPECT_FALSE(record(kEventId).contains("draft"));
            EXPECT_EQ(record(kEventId)["server"]["title"], "T" + std::to_string(title));
            continue;
        }
        // Here the code is queued in the model itself, so the service refuses the next mutation
        // instead of applying it and then reporting something else.
        service.model.nextResultCodes.push_back(QString::fromLatin1(c.code));
        const CalendarSyncFailure failure = pushFailure();
        EXPECT_EQ(failure.message(), c.failure);
        EXPECT_EQ(failure.retryable(), c.retryable);
        if (c.retryable) {
            ASSERT_EQ(doc()["outbox"].size(), 1u);
            // A retryable answer is not stored as a receipt. With a receipt the next round would
            // only run the confirmation, and the edit would never be sent again.
            EXPECT_FALSE(frozen().contains("receipt"));
            EXPECT_TRUE(push()) << "the next round sends the same entry";
        } else {
            EXPECT_TRUE(doc()["outbox"].empty());
            EXPECT_EQ(record(kEventId)["blocked"]["resultCode"], c.code);
            EXPECT_EQ(record(kEventId)["draft"]["title"], "T" + std::to_string(title)) << "the edit is kept";
            EXPECT_FALSE(push()) << "a blocked record is no candidate";
        }
    }
}

// The series passes through four edits in a row, each building on the server copy the previous
// push confirmed: one moved occurrence, one cancelled occurrence, a new title and a new start.
TEST_F(AccountPush, OccurrencesGoAloneAndIdentityChangesListTheDroppedExceptions)
{
    const std::string key = tokyoKey("20260503T090000");
    Json series = withChange(timedEvent(), [&](Json &e) {
        e["recurrence"] = rule("DAILY");
        // The series begins with one exception, on 2 May. The two single-occurrence edits below
        // add 3 May and 4 May, which gives the three exceptions counted later.
        e["exceptions"] = {exception(7, tokyoKey("20260502T090000"))};
    });
    putEvent(series, kEventId);
    seedFromService();
    // One occurrence moved an hour: an exception on an unchanged series.
    const Json moved = {{"occurrenceKey", key},
                        {"type", "UPDATE"},
                        {"overrides", {{"start", tokyo("2026-05-03T10:00:00")}, {"end", tokyo("2026-05-03T11:00:00")}}}};
    await(engine->saveOccurrence(QString::fromStdString(kEventId), moved, 1));
    EXPECT_TRUE(push());
    Json sent = sentMutations().back();
    EXPECT_EQ(sent["applyScope"], "SINGLE");
    EXPECT_EQ(sent["operation"], "UPDATE");
    EXPECT_EQ(sent["occurrenceKey"], key);
    // Only the exception travels, not the event's other fields, so an edit of one occurrence
    // cannot overwrite the series.
    EXPECT_EQ(keysOf(sent["payload"]), (std::vector<std::string>{"exception"}));
    EXPECT_EQ(sent["discardExceptionIds"], Json::array());
    EXPECT_TRUE(doc()["outbox"].empty());
    EXPECT_FALSE(record(kEventId).contains("_instances"));

    // A cancelled occurrence goes as a deletion of that one occurrence.
    const std::string later = tokyoKey("20260504T090000");
    // The revision is read from the record because the confirmed push before this has changed it.
    await(engine->saveOccurrence(QString::fromStdString(kEventId), {{"occurrenceKey", later}, {"type", "CANCEL"}},
                                 record(kEventId)["revision"].get<qint64>()));
    EXPECT_TRUE(push());
    sent = sentMutations().back();
    EXPECT_EQ(sent["applyScope"], "SINGLE");
    EXPECT_EQ(sent["operation"], "DELETE");
    EXPECT_EQ(sent["payload"]["exception"]["type"], "CANCEL");

    // A new title keeps every exception; a new start drops those the input no longer carries.
    Json current = AccountEngineSeam::eventInput(record(kEventId)["server"]);
    // The input is derived from the server copy and so still carries its exceptions. That makes
    // the title the only difference, and nothing has to be discarded.
    current["title"] = "Renamed";
    await(engine->saveEvent(record(kEventId)["revision"].get<qint64>(), QString::fromStdString(kEventId), current));
    EXPECT_TRUE(push());
    sent = sentMutations().back();
    EXPECT_EQ(sent["applyScope"], "SERIES");
    EXPECT_EQ(sent["discardExceptionIds"], Json::array());
    const Json serverExceptions = record(kEventId)["server"]["exceptions"];
    ASSERT_EQ(serverExceptions.size(), 3u);
    current = AccountEngineSeam::eventInput(record(kEventId)["server"]);
    current["start"] = tokyo("2026-05-01T08:00:00");
    current["end"] = tokyo("2026-05-01T09:00:00");
    // With the start moved to 08:00 and no exceptions in the input, all three existing ones must
    // be named for discarding.
    current["exceptions"] = Json::array();
    await(engine->saveEvent(record(kEventId)["revision"].get<qint64>(), QString::fromStdString(kEventId), current));
    EXPECT_TRUE(push());
    sent = sentMutations().back();
    // The expected ids are gathered from the copy taken before the save, in its order, because
    // comparing JSON arrays depends on order.
    Json expected = Json::array();
    for (const Json &e : serverExceptions)
        expected.push_back(e["exceptionId"]);
    EXPECT_EQ(sent["discardExceptionIds"], expected);
    expectEachAppliedOnce();
}

TEST_F(AccountPush, AnEditMadeInFlightSurvivesTheConfirmation)
{
    putEvent(timedEvent(), kEventId);
    seedFromService();
    await(engine->saveEvent(1, QString::fromStdString(kEventId),
                            withChange(timedEvent(), [](Json &e) { e["title"] = "First"; })));
    FakeCalendarScript held;
    // The service has already applied the first edit while its answer is held back, so the second
    // save lands between sending and confirmation.
    held.hold = FakeCalendarScript::Hold::afterApplying;
    service.script(kPush, held);
    // The task is kept and not awaited here: its answer comes only after releaseHeld, so waiting
    // for it at this point would never end.
    Task<bool> pushing = AccountEngineSeam::push(*engine);
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
    await(engine->saveEvent(record(kEventId)["revision"].get<qint64>(), QString::fromStdString(kEventId),
                            withChange(timedEvent(), [](Json &e) { e["title"] = "Second"; })));
    service.releaseHeld();
    EXPECT_TRUE(await(std::move(pushing)));
    // The second edit went out in the same call, after the first was confirmed.
    const std::vector<Json> sent = sentMutations();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["payload"]["title"], "First");
    EXPECT_EQ(sent[1]["payload"]["title"], "Second");
    // The event was stored as version 1 and the first edit made it 2. The second edit is based on
    // that 2, so the service accepts it, and the user's own first edit does not count as a
    // conflict.
    EXPECT_EQ(sent[1]["baseVersion"], 2);
    EXPECT_EQ(record(kEventId)["server"]["title"], "Second");
    EXPECT_FALSE(record(kEventId).contains("draft"));
    EXPECT_FALSE(record(kEventId).contains("conflict"));
    expectEachAppliedOnce();
}

TEST_F(AccountPush, AnOutdatedVersionIsRebasedAndSentAgainInTheSameCall)
{
    putEvent(timedEvent(), kEventId);
    seedFromService();
    await(engine->saveEvent(1, QString::fromStdString(kEventId),
                            withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; })));
    // Another device changed the place meanwhile.
    putEvent(withChange(timedEvent(), [](Json &e) { e["location"] = "Room 4"; }), kEventId);
    // The first send is based on version 1 while the service is at 2, so it is turned down. The
    // engine then merges its title change onto the newer copy and sends the result in the same
    // call.
    EXPECT_TRUE(push());
    const std::vector<Json> sent = sentMutations();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["baseVersion"], 1);
    EXPECT_EQ(sent[1]["baseVersion"], 2);
    // The rebased edit has a different body, so it needs its own mutation id; under the old id it
    // could be taken for a repeat of the refused request.
    EXPECT_NE(sent[0]["mutationId"], sent[1]["mutationId"]);
    EXPECT_EQ(sent[1]["payload"]["title"], "Mine");
    EXPECT_EQ(sent[1]["payload"]["location"], "Room 4") << "the other device's change is kept";
    EXPECT_TRUE(doc()["outbox"].empty());
    EXPECT_FALSE(record(kEventId).contains("draft"));
    // Version 1 is the seeded event, 2 the other device's change and 3 the rebased edit. The
    // refused send adds no version.
    EXPECT_EQ(service.model.object(QString::fromStdString(kEventId))->version, 3);
}

TEST_F(AccountPush, AViewersRefusedEditEndsAsARecoveryCopy)
{
    const QString shared = service.model.createCalendar(QStringLiteral("2002"), {{"name", "Team"}, {"sortOrder", 0}},
                                                        kOtherCalendar);
    // The role is editor while seeding and saving, so the local copy allows the edit. It drops
    // only afterwards, and only on the service, so the engine learns of it from the refusal.
    service.model.share(shared, kUser, QStringLiteral("EDITOR"));
    const std::string teamEvent = "E0000000-0000-4000-8000-0000000000B1";
    // This goes to the model directly because the fixture's putEvent would put the event into the
    // user's own calendar.
    service.model.putEvent(withChange(timedEvent(), [&](Json &e) { e["calendarId"] = shared.toStdString(); }),
                           QString::fromStdString(teamEvent));
    seedFromService();
    await(engine->saveEvent(1, QString::fromStdString(teamEvent), withChange(timedEvent(), [&](Json &e) {
                                e["calendarId"] = shared.toStdString();
                                e["title"] = "My take";
                            })));
    // The owner made the user a viewer before the push.
    service.model.share(shared, kUser, QStringLiteral("VIEWER"));
    // The refusal does not fail the push. The edit is turned into a new event, which goes out in
    // the same call, and the shared event returns to its server state.
    EXPECT_TRUE(push());
    const Json &refused = record(teamEvent);
    ASSERT_TRUE(refused.contains("recoveryCopyId"));
    const std::string copyId = refused["recoveryCopyId"].get<std::string>();
    EXPECT_FALSE(refused.contains("draft"));
    EXPECT_EQ(refused["server"]["title"], "Standup");
    // The copy went to the user's own calendar as a new event.
    const fakes::FakeCalendarModel::Object *copy = service.model.object(QString::fromStdString(copyId));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data["title"], "My take");
    EXPECT_EQ(copy->calendarId, QString::fromStdString(kCalendarId));
    EXPECT_EQ(service.model.object(QString::fromStdString(teamEvent))->data["title"], "Standup");
    EXPECT_TRUE(doc()["outbox"].empty());
}

// A draft the user can no longer send (the local copy already says viewer)
// becomes a recovery copy before anything goes: the refused edit is never sent.
TEST_F(AccountPush, AViewersDraftIsRecoveredWithoutBeingSent)
{
    const QString shared =
        service.model.createCalendar(QStringLiteral("2002"), {{"name", "Team"}, {"sortOrder", 0}}, kOtherCalendar);
    // The viewer role is granted before seeding, so the local copy already carries it and the
    // engine can decide without asking the service.
    service.model.share(shared, kUser, QStringLiteral("VIEWER"));
    const std::string teamEvent = "E0000000-0000-4000-8000-0000000000B2";
    service.model.putEvent(withChange(timedEvent(), [&](Json &e) { e["calendarId"] = shared.toStdString(); }),
                           QString::fromStdString(teamEvent));
    seedFromService();
    ASSERT_EQ(record(teamEvent)["server"]["effectiveRole"], "VIEWER");
    // The draft is written straight into the document to get a pending edit beside a server copy
    // that says viewer, the state left when a role drops after an edit was saved.
    await(commit([&](Json &d) {
        d["records"][teamEvent]["draft"] = withChange(timedEvent(), [&](Json &e) {
            e["calendarId"] = shared.toStdString();
            e["title"] = "My take";
        });
    }));
    EXPECT_TRUE(push());
    for (const Json &sent : sentMutations())
        EXPECT_NE(sent["entityId"], teamEvent);
    const Json &kept = record(teamEvent);
    ASSERT_TRUE(kept.contains("recoveryCopyId"));
    EXPECT_FALSE(kept.contains("draft"));
    const fakes::FakeCalendarModel::Object *copy =
        service.model.object(QString::fromStdString(kept["recoveryCopyId"].get<std::string>()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data["title"], "My take");
    EXPECT_TRUE(doc()["outbox"].empty());
}

TEST_F(AccountPush, APushBeyondTheStepCapEndsAsASuccessAndLeavesTheRestForTheNextRound)
{
    // Each record is an unsent event that costs one request. The first push therefore sends
    // exactly the cap, and the second sends the remaining 3.
    const int count = AccountCalendarSyncEngine::pushStepCap + 3;
    await(commit([&](Json &d) {
        for (int i = 0; i < count; ++i) {
            const std::string id = uuidOf(5000 + i);
            d["records"][id] = {{"id", id}, {"type", "EVENT"}, {"draft", timedEvent()}, {"revision", 1}};
        }
    }));
    EXPECT_TRUE(push());
    // The push reports success even when it stops at the cap, so its return value alone does not
    // show that drafts remain. This flag does, and it clears once the rest has gone.
    EXPECT_TRUE(AccountEngineSeam::morePushWork(*engine));
    EXPECT_EQ(service.requestCount(kPush), AccountCalendarSyncEngine::pushStepCap);
    EXPECT_TRUE(push());
    EXPECT_FALSE(AccountEngineSeam::morePushWork(*engine));
    EXPECT_EQ(service.requestCount(kPush), count);
    EXPECT_TRUE(doc()["outbox"].empty());
}

} // namespace

namespace {

const QString kTodo = QStringLiteral("/sync/todo");

// Turns a day offset into an ISO date counted from 1 January 2026: 0 gives 2026-01-01 and 40 gives
// 2026-02-10. Different offsets give different dates and so different intent keys.
std::string dayOf(int n) { return QDate(2026, 1, 1).addDays(n).toString(Qt::ISODate).toStdString(); }

// Adds completion marks to the push fixture. A tick is stored as an intent in the document,
// pushTodo sends the waiting intents in batches, and the replies are folded into the event's
// server copy.
class TodoPush : public AccountPush {
protected:
    const std::string unsent = "E0000000-0000-4000-8000-0000000000F7";

    // The base setup must run first because it creates the engine and the user. The unsent draft
    // is added after the second seed, which would otherwise wipe it.
    void SetUp() override
    {
        AccountPush::SetUp();
        putEvent(timedEvent(), kEventId);
        seedFromService();
        await(commit([&](Json &d) {
            d["records"][unsent] = {{"id", unsent}, {"type", "EVENT"}, {"draft", timedEvent()}, {"revision", 1}};
        }));
    }
    // The key joins event id and date, so ticking the same day again replaces the waiting intent
    // instead of adding a second one.
    void tick(const std::string &eventId, int day, bool completed = true, qint64 at = 1000)
    {
        await(commit([&](Json &d) {
            d["todoIntents"][eventId + ":" + dayOf(day)] = {
                {"eventId", eventId}, {"date", dayOf(day)}, {"completed", completed}, {"clientUpdatedAt", at}};
        }));
    }
    bool pushTodo() { return await(AccountEngineSeam::pushTodo(*engine)); }
    std::vector<std::size_t> batchSizes() const
    {
        std::vector<std::size_t> out;
        for (const Json &entry : service.requestsTo(kTodo))
            out.push_back(entry["body"]["items"].size());
        return out;
    }
    Json marks() const { return record(kEventId)["server"]["todo"]["marks"]; }
};

TEST_F(TodoPush, WaitingMarksGoInBatchesAndFoldIntoTheServerCopy)
{
    // With at most 200 items in a batch, 450 marks go out as 200, 200 and 50, all within one call.
    for (int day = 0; day < 450; ++day)
        tick(kEventId, day);
    tick(unsent, 0);
    EXPECT_TRUE(pushTodo());
    EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{200, 200, 50}));
    EXPECT_EQ(keysOf(service.requestsTo(kTodo)[0]["body"]),
              (std::vector<std::string>{"contractVersion", "deviceId", "items"}));
    ASSERT_EQ(marks().size(), 450u);
    EXPECT_EQ(marks()[0]["completed"], true);
    EXPECT_EQ(marks()[0]["operatedBy"]["userId"], kUser.toStdString());
    EXPECT_EQ(service.model.object(QString::fromStdString(kEventId))->marks.size(), 450u);
    // The new event cannot take a mark before the service has it.
    ASSERT_EQ(doc()["todoIntents"].size(), 1u);
    EXPECT_TRUE(doc()["todoIntents"].contains(unsent + ":" + dayOf(0)));
    // The one intent left belongs to an event the service does not have yet. It is held back
    // without a request, so the count stays at 3 and the call reports no work.
    EXPECT_FALSE(pushTodo());
    EXPECT_EQ(service.requestCount(kTodo), 3);
}

TEST_F(TodoPush, RepliesFoldAsTheyCome)
{
    // A stored mark newer than the reply stays; a reply without a time takes the intent's.
    await(commit([&](Json &d) {
        // The stored mark for day 1 is given a very late time, so the reply for that day, which is
        // set to time 5 below, must lose against it.
        d["records"][kEventId]["server"]["todo"] = {
            {"revision", 1},
            {"marks", {{{"date", dayOf(1)}, {"completed", false}, {"updatedAt", 999999999}, {"operatedBy", {{"userId", "2002"}}}}}}};
    }));
    tick(kEventId, 0, true, 1234);
    tick(kEventId, 1, true, 1235);
    FakeCalendarScript script;
    script.applyAnyway = true;
    script.editData = [](Json &d) {
        // Item 0 is day 0 and loses its time, so its mark takes the intent's 1234.
        d["items"][0].erase("updatedAt");
        d["items"][1]["updatedAt"] = 5;
    };
    service.script(kTodo, script);
    EXPECT_TRUE(pushTodo());
    ASSERT_EQ(marks().size(), 2u);
    EXPECT_EQ(marks()[0]["updatedAt"], 999999999);
    EXPECT_EQ(marks()[0]["completed"], false);
    // The folded mark for day 0 comes after the stored one for day 1, so the list is not put into
    // date order.
    EXPECT_EQ(marks()[1]["date"], dayOf(0));
    EXPECT_EQ(marks()[1]["updatedAt"], 1234);
    // Both intents are gone, including the one whose reply lost to the newer stored mark: an
    // answered intent is finished whether or not it changed a mark.
    EXPECT_TRUE(doc()["todoIntents"].empty());

    // A refusal drops the intent without a mark.
    script.editData = [](Json &d) { d["items"][0]["result"] = "FORBIDDEN"; };
    service.script(kTodo, script);
    tick(kEventId, 2);
    // A refused item still counts as an answered batch, so the call returns true and the intent is
    // not sent again.
    EXPECT_TRUE(pushTodo());
    EXPECT_EQ(marks().size(), 2u);
    EXPECT_TRUE(doc()["todoIntents"].empty());
}

TEST_F(TodoPush, ABadReplyCommitsNothingAndIsKeptAsText)
{
    struct Case {
        const char *name;
        std::function<void(Json &)> edit;
        const char *error;
    };
    const std::vector<Case> cases = {
        {"one entry short", [](Json &d) { d["items"].erase(1); }, "The TODO response is incomplete."},
        {"no list", [](Json &d) { d["items"] = Json::object(); }, "The TODO response is incomplete."},
        {"another date in entry two", [](Json &d) { d["items"][1]["date"] = dayOf(40); },
         "The TODO response does not match the saved request."},
        {"another result", [](Json &d) { d["items"][0]["result"] = "DONE"; },
         "The TODO response does not match the saved request."},
        {"an entry that is no map", [](Json &d) { d["items"][1] = 1; },
         "The TODO response does not match the saved request."},
    };
    // Two intents are waiting so that a reply can be good in one entry and bad in the other. The
    // good entry must not be folded either, which shows that the whole reply is checked before
    // anything is committed.
    tick(kEventId, 0);
    tick(kEventId, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCalendarScript script;
        script.editData = c.edit;
        service.script(kTodo, script);
        EXPECT_FALSE(pushTodo()) << "the push never fails its caller";
        EXPECT_EQ(doc()["todoError"], c.error);
        EXPECT_EQ(doc()["todoIntents"].size(), 2u);
        EXPECT_FALSE(record(kEventId)["server"]["todo"]["marks"].size() > 0);
    }
    // A refused request takes the same path as a bad reply: the call returns false, the error is
    // kept as text and the intents stay for the next push.
    service.script(kTodo, FakeCalendarScript::refusal(503));
    EXPECT_FALSE(pushTodo());
    EXPECT_TRUE(doc()["todoError"].is_string());
    EXPECT_TRUE(pushTodo());
    EXPECT_FALSE(doc().contains("todoError")) << "a confirmed batch clears the failure";
}

TEST_F(TodoPush, AMarkChangedInFlightGoesNextTime)
{
    tick(kEventId, 0, true, 1000);
    FakeCalendarScript held;
    held.hold = FakeCalendarScript::Hold::afterApplying;
    service.script(kTodo, held);
    Task<bool> pushing = AccountEngineSeam::pushTodo(*engine);
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
    // This replaces the intent under the same key while the tick's answer is held. The reply
    // belongs to the older value, so it must not clear the newer intent.
    tick(kEventId, 0, false, 2000);
    service.releaseHeld();
    EXPECT_TRUE(await(std::move(pushing)));
    // The untick was not folded with the tick's reply: it went in the next batch.
    const std::vector<Json> sent = service.requestsTo(kTodo);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["body"]["items"][0]["completed"], true);
    EXPECT_EQ(sent[1]["body"]["items"][0]["completed"], false);
    EXPECT_TRUE(doc()["todoIntents"].empty());
    // Both batches concern the same date, so they end in one mark, and the untick at 2000 replaces
    // the tick at 1000.
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks()[0]["completed"], false);
    EXPECT_EQ(marks()[0]["updatedAt"], 2000);
}

} // namespace

namespace {

// A confirmation that reads nothing builds the next edit's entry and counts
// its send in the same commit: that send is counted once.
TEST_F(AccountPush, TheEntryBuiltWithAConfirmationCountsItsSendOnce)
{
    const std::string second = "E0000000-0000-4000-8000-000000000002";
    for (const std::string &id : {kEventId, second})
        putEvent(timedEvent(), id);
    seedFromService();
    for (const std::string &id : {kEventId, second})
        await(engine->saveEvent(1, QString::fromStdString(id),
                                withChange(timedEvent(), [](Json &e) { e["title"] = "Retitled"; })));
    FakeCalendarScript first;
    // The callback leaves the answer alone and uses its timing: the code is queued while the first
    // edit is being answered, so the second edit receives it. Queued before the push, it would hit
    // the first edit instead.
    first.editData = [this](Json &) { service.model.nextResultCodes.push_back(QStringLiteral("RETRYABLE")); };
    service.script(kPush, first);
    EXPECT_EQ(pushFailure().message(), "Calendar update is waiting to retry (RETRYABLE).");
    ASSERT_EQ(doc()["outbox"].size(), 1u);
    EXPECT_EQ(frozen()["attempts"], 1);
    // The event is looked up through the entry because the test does not fix which of the two
    // edits goes first.
    EXPECT_TRUE(record(frozen()["entityId"].get<std::string>()).contains("draft"));
    EXPECT_TRUE(push());
    EXPECT_TRUE(doc()["outbox"].empty());
    for (const std::string &id : {kEventId, second})
        EXPECT_EQ(record(id)["server"]["title"], "Retitled") << id;
    expectEachAppliedOnce();
}

TEST_F(AccountPush, AConfirmationThatFailsKeepsItsReceiptAndOnlyItRunsAgain)
{
    putEvent(timedEvent(), kEventId);
    seedFromService();
    await(engine->saveEvent(1, QString::fromStdString(kEventId), withChange(timedEvent(), [](Json &e) {
                                e["title"] = "Retitled";
                            })));
    FakeCalendarScript script;
    script.applyAnyway = true;
    // The ids still match the request, so the answer is accepted and stored as a receipt. The
    // version is text and not a number, so the confirmation that follows fails.
    script.editData = [](Json &d) { d["results"][0]["version"] = "two"; };
    service.script(kPush, script);
    EXPECT_EQ(pushFailure().message(), "The calendar server returned an invalid response.");
    ASSERT_EQ(doc()["outbox"].size(), 1u);
    ASSERT_TRUE(frozen().contains("receipt"));
    EXPECT_EQ(frozen()["receipt"]["version"], "two");
    EXPECT_EQ(frozen()["attempts"], 1);

    // The event was stored as version 1 and the applied edit made it 2, so this is the number the
    // receipt needs.
    await(commit([](Json &d) { d["outbox"].begin().value()["receipt"]["version"] = 2; }));
    // Limiting the push to frozen entries is enough, since the entry with its receipt is already
    // in the outbox and only its confirmation remains.
    EXPECT_TRUE(push(true));
    EXPECT_EQ(service.requestCount(kPush), 1) << "the receipt is never sent again";
    EXPECT_TRUE(doc()["outbox"].empty());
    EXPECT_EQ(record(kEventId)["server"]["title"], "Retitled");
    EXPECT_FALSE(record(kEventId).contains("draft"));
    expectEachAppliedOnce();
}

TEST_F(AccountPush, AMoveIsConfirmedByBothSnapshotsOrKeptWithItsReceipt)
{
    const std::string second = "C0000000-0000-4000-8000-0000000000C2";
    service.model.createCalendar(kUser, {{"name", "Second"}, {"sortOrder", 1}}, QString::fromStdString(second));
    putEvent(timedEvent(), kEventId);
    seedFromService();
    const Json destination = withChange(timedEvent(), [&](Json &e) { e["calendarId"] = second; });
    // The move names the source event, a fresh id for the event at the destination, the source's
    // seeded revision 1 and the full destination input with its new calendar.
    await(engine->moveEvent(QString::fromStdString(kEventId), QStringLiteral("SERIES"),
                            QString::fromStdString(kNewEvent), 1, destination, std::nullopt, nullptr, nullptr));
    // A receipt that does not name the destination stays for the next round.
    FakeCalendarScript script;
    script.applyAnyway = true;
    // The service has carried out the move, but the emptied list no longer names the new event.
    // The engine must not settle the source while the destination is unproven, so the entry stays.
    script.editData = [](Json &d) { d["results"][0]["operationReceipt"]["objects"] = Json::array(); };
    service.script(kPush, script);
    EXPECT_EQ(pushFailure().message(),
              "The event move has no authoritative destination receipt. Retry to confirm its result.");
    ASSERT_EQ(doc()["outbox"].size(), 1u);
    EXPECT_TRUE(frozen().contains("receipt"));
    const Json sent = sentMutations().at(0);
    EXPECT_EQ(sent["operation"], "MOVE");
    EXPECT_EQ(sent["futureEventId"], kNewEvent);
    EXPECT_EQ(sent["payload"]["eventMove"]["destination"]["calendarId"], second);

    // The stored receipt is repaired as the service would have sent it; only the confirmation runs.
    await(commit([&](Json &d) {
        // The destination is a newly created event, so its version is 1. With this entry the
        // receipt names the new event and the confirmation can finish.
        d["outbox"].begin().value()["receipt"]["operationReceipt"]["objects"] =
            Json::array({{{"entityType", "EVENT"}, {"entityId", kNewEvent}, {"version", 1}}});
    }));
    EXPECT_TRUE(push(true));
    EXPECT_EQ(service.requestCount(kPush), 1) << "the receipt is never sent again";
    EXPECT_TRUE(doc()["outbox"].empty());
    EXPECT_EQ(record(kNewEvent)["server"]["calendarId"], second);
    EXPECT_FALSE(record(kNewEvent).contains("_moveSourceId"));
    // The moved series is gone from its old place.
    EXPECT_FALSE(doc()["records"].contains(kEventId) && record(kEventId).contains("_move"));
    // On the service a move ends with the old event marked deleted and a new one under the other
    // id.
    EXPECT_EQ(service.model.object(QString::fromStdString(kEventId))->status, "DELETED");
    expectEachAppliedOnce();
}

} // namespace
