/*
 * Drives the account engine's import of guest data against a fake calendar service and checks the
 * account document it stores. The fixture connects the engine to the fake and activates the
 * account; the tests then synchronize, call prepareGuestImport with a built guest workspace and
 * read the outcome through readSnapshot. Preparation turns guest calendars and events into drafts,
 * which later synchronize rounds push until guestImportReady holds. Finishing keeps a fixed order:
 * beginGuestImportFinalization, completeGuestImport, endGuestImportFinalization, the first two
 * taking the data epoch and migration id that preparation stored.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include "shared/models/workspace.h"

using namespace account_event_fixtures;
using namespace account_sync_testing;
using testing_support::await;

namespace guest_import_test {

// Lower case matters here: the import is expected to reuse this UUID in upper case as the
// account's calendar id.
const std::string kGuestUuid = "6f1c2a9e-3b4d-4c5e-8f60-7a8b9c0d1e2f";
const std::string kNotReady = "Wait for local imports to synchronize before removing their guest copies.";

// Keys in extra replace the defaults or add to them, so a caller can turn the timed one-hour event
// into an all-day, completed or trashed one.
Json guestEvent(const std::string &id, const std::string &calendarId, Json extra = Json::object())
{
    Json event = {{"id", id},
                  {"calendarId", calendarId},
                  {"title", "Guest " + id},
                  {"start", "2026-05-01T01:00:00.000Z"},
                  {"end", "2026-05-01T02:00:00.000Z"},
                  {"allDay", false},
                  {"reminders", Json::array({10})}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        event[it.key()] = it.value();
    return event;
}

// A guest workspace in Tokyo: the untouched built-in calendar, a hidden
// calendar under a lower-case UUID that is the default, a series with an
// edited occurrence, completed events timed and all-day.
Json guestDocument()
{
    const std::string own = "mirvo:" + kGuestUuid;
    return {
        {"schemaVersion", Workspace::kSchemaVersion},
        {"settings", {{"timezone", "Asia/Tokyo"}, {"defaultCalendarId", own}}},
        {"calendars",
         {{{"id", "mirvo:LOCAL"}, {"name", "Mirvo"}, {"color", 0xFF526B4E}, {"visible", true}},
          {{"id", own}, {"name", "Family"}, {"color", 0xFF112233}, {"visible", false}}}},
        {"events",
         {guestEvent("mirvo:S1", own,
                     {{"recurrence", rule("DAILY")},
                      {"exceptions", {exception(1, "mirvo:S1/20260503T100000/Asia/Tokyo", "CANCEL")}}}),
          // 16:30 UTC is already the 2nd in Tokyo.
          guestEvent("mirvo:T1", own,
                     {{"start", "2026-05-01T16:30:00.000Z"}, {"end", "2026-05-01T17:30:00.000Z"}, {"completed", true}}),
          guestEvent("mirvo:A1", own,
                     {{"allDay", true},
                      {"start", "2026-05-06"},
                      {"end", "2026-05-07"},
                      {"completed", true},
                      {"completedDates", {"2026-05-08", "2026-05-09"}},
                      {"incompleteDates", {"2026-05-09"}}}),
          guestEvent("mirvo:GONE", own, {{"deletedAt", "2026-04-01T00:00:00.000Z"}})}}};
}

// The change is applied to the raw JSON before Workspace::fromJson reads it, so a test can put in
// values that the import has to refuse. Tests reach events by index: 0 is S1, 1 is T1, 2 is A1 and
// 3 is GONE.
Workspace guest(const std::function<void(Json &)> &change = {})
{
    Json map = guestDocument();
    if (change)
        change(map);
    return Workspace::fromJson(map);
}

// The engine signed in to the fake service, which holds one calendar of the user's.
class GuestImport : public ::testing::Test, protected EngineFixture {
protected:
    fakes::FakeCalendarService service{clock};

    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        // The sort order 4 is what later makes the imported calendar land at 5.
        service.model.createCalendar(kUser, {{"name", "Mine"}, {"color", "#112233"}, {"sortOrder", 4}},
                                     QString::fromStdString(kCalendarId));
        engine = std::make_unique<AccountCalendarSyncEngine>(
            service.configuration(), diagnostics, store,
            AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
        activate();
    }
    // Returns a copy, and dereferences the snapshot without a check. Keep the copy in a variable
    // before binding references into it, since a reference into the temporary would dangle after
    // the statement.
    const Json doc() const { return *engine->readSnapshot(); }
    QString bytes() const { return store->values.value(kAccountKey); }
    // Only CalendarSyncFailure is turned into text; another exception type passes through to the
    // test. The placeholder for success makes a missing refusal show up as a readable string
    // mismatch.
    static std::string failureOf(Task<> task)
    {
        try {
            await(std::move(task));
        } catch (const CalendarSyncFailure &failure) {
            return failure.message().toStdString();
        }
        return "(no failure)";
    }
    QString migrationId() const { return QString::fromStdString(doc()["guestMigration"]["id"].get<std::string>()); }
    QString epoch() const { return QString::fromStdString(doc()["dataEpoch"].get<std::string>()); }
};

TEST_F(GuestImport, RefusalsWriteNothing)
{
    // Nothing has been synchronized yet, so even valid guest data is turned away. The other
    // refusals need the synchronize call below, or this message would hide theirs.
    EXPECT_EQ(failureOf(engine->prepareGuestImport(guest())),
              "Complete the initial synchronization before importing local calendars.");
    await(engine->synchronize());
    // The stored value is compared as a whole, so a refusal that wrote even one field before
    // failing would be noticed.
    const QString before = bytes();
    // Three ways to break the reminder rules: a duplicate, a negative value and one that is too
    // large.
    for (const Json &reminders : {Json::array({10, 10}), Json::array({-5}), Json::array({525601})}) {
        SCOPED_TRACE(reminders.dump());
        EXPECT_EQ(
            failureOf(engine->prepareGuestImport(guest([&](Json &g) { g["events"][1]["reminders"] = reminders; }))),
            "A local event has reminders the calendar sync protocol cannot preserve. Local data was retained.");
        EXPECT_EQ(bytes(), before);
    }
    // Both strings have the right shape but name no real day: February has no 30th and there is no
    // 13th month. The all-day event at index 2 carries them.
    for (const char *day : {"2026-02-30", "2024-13-01"}) {
        EXPECT_EQ(
            failureOf(engine->prepareGuestImport(guest([&](Json &g) { g["events"][2]["completedDates"] = {day}; }))),
            "Invalid event date.");
        EXPECT_EQ(bytes(), before);
    }
    // Caught by hand because the test leaves the exception type open, while failureOf handles just
    // CalendarSyncFailure. ADD_FAILURE records the error without throwing, so the handler can't
    // swallow it.
    try {
        await(engine->prepareGuestImport(guest([](Json &g) { g["settings"]["timezone"] = "Mars/Olympus"; })));
        ADD_FAILURE() << "an unknown guest zone was taken";
    } catch (const std::exception &) {
    }
    EXPECT_EQ(bytes(), before);

    await(engine->prepareGuestImport(guest()));
    const QString prepared = bytes();
    // A second, separately built but equal workspace must be recognised by content. Had the import
    // started over with new event ids, the stored bytes would differ.
    await(engine->prepareGuestImport(guest()));
    EXPECT_EQ(bytes(), prepared) << "the same guest data again changes nothing";
    // While an import is pending, one edited title is enough for refusal, because the drafts
    // already made would no longer match the guest data.
    EXPECT_EQ(failureOf(engine->prepareGuestImport(guest([](Json &g) { g["events"][0]["title"] = "Edited"; }))),
              "Local data changed since the pending import. The original copy is retained.");
    EXPECT_EQ(bytes(), prepared);
}

TEST_F(GuestImport, TheGuestDataBecomeDrafts)
{
    await(engine->synchronize());
    // Set after the first synchronization and before the import, so this exact value in the to-do
    // marks below shows that they were stamped at import time.
    clock.setNow(Instant::fromMillis(1778000000000));
    await(engine->prepareGuestImport(guest()));
    const Json d = doc();
    const Json &migration = d["guestMigration"];
    EXPECT_EQ(keysOf(migration),
              (std::vector<std::string>{"id", "dataEpoch", "archive", "calendarMap", "eventMap", "completed"}));
    EXPECT_EQ(migration["completed"], false);
    EXPECT_EQ(migration["dataEpoch"], d["dataEpoch"]);
    // The expected side goes through Workspace as well, so both sides have the same normalised
    // form; the raw literal from guestDocument might not.
    EXPECT_EQ(migration["archive"], guest().toJson());

    // The built-in calendar stays out: the account owns one already.
    const std::string family = [] {
        std::string id = kGuestUuid;
        std::transform(id.begin(), id.end(), id.begin(), ::toupper);
        return id;
    }();
    EXPECT_EQ(migration["calendarMap"], Json({{"mirvo:" + kGuestUuid, family}}));
    // The colour loses its alpha byte, 0xFF112233 becoming #112233, and the sort order is one past
    // the account's existing calendar: 4 + 1 = 5.
    EXPECT_EQ(d["records"][family]["draft"], Json({{"name", "Family"}, {"color", "#112233"}, {"sortOrder", 5}}));
    // An invisible guest calendar is recorded in the account's hidden list, not in the draft,
    // whose full content was compared above.
    EXPECT_EQ(d["hidden"], Json::array({family}));
    EXPECT_EQ(d["defaultCalendarId"], family);

    // Every live event, under a new id; the trashed one stays behind.
    ASSERT_EQ(migration["eventMap"].size(), 3u);
    EXPECT_FALSE(migration["eventMap"].contains("mirvo:GONE"));
    const std::string series = migration["eventMap"]["mirvo:S1"];
    const Json &draft = d["records"][series]["draft"];
    EXPECT_EQ(draft["calendarId"], family);
    // Occurrence keys begin with the event id, so they must be rewritten along with it. Here
    // mirvo:S1 gives way to the new id while the local time and zone after it stay the same; a key
    // with the old id would no longer point at this series.
    EXPECT_EQ(draft["exceptions"][0]["occurrenceKey"], series + "/20260503T100000/Asia/Tokyo");
    EXPECT_EQ(d["records"][series]["revision"], 1);

    std::vector<std::string> intents;
    for (const auto &[key, intent] : d["todoIntents"].items()) {
        intents.push_back(key);
        EXPECT_EQ(intent["clientUpdatedAt"], 1778000000000);
    }
    const std::string timed = migration["eventMap"]["mirvo:T1"], allDay = migration["eventMap"]["mirvo:A1"];
    // T1 starts at 16:30 UTC, which is 01:30 on 2 May in Tokyo, so its mark carries that day. A1
    // is completed on its start day, the 6th, and on the 8th; the 9th is listed as both completed
    // and incomplete, and incomplete wins. The comparison also fixes the order, T1 before A1 as in
    // the guest list.
    EXPECT_EQ(intents,
              (std::vector<std::string>{timed + ":2026-05-02", allDay + ":2026-05-06", allDay + ":2026-05-08"}));
}

TEST_F(GuestImport, TheBuiltInCalendarComesAlongWhenItIsAllThereIs)
{
    // An account without calendars of its own.
    service.model.deleteObject(QString::fromStdString(kCalendarId));
    // The calendar was deleted before this first synchronization, so the engine finds none to use
    // in place of the guest's built-in one.
    await(engine->synchronize());
    await(engine->prepareGuestImport(guest()));
    const Json calendarMap = doc()["guestMigration"]["calendarMap"];
    ASSERT_TRUE(calendarMap.contains("mirvo:LOCAL"));
    EXPECT_NE(calendarMap["mirvo:LOCAL"], "LOCAL") << "a new id: LOCAL is no UUID";
    // With no account calendar to follow, numbering starts at 0.
    EXPECT_EQ(doc()["records"][calendarMap["mirvo:LOCAL"].get<std::string>()]["draft"]["sortOrder"], 0);
}

TEST_F(GuestImport, TravelsThenCompletesOnlyWhenEverythingIsConfirmed)
{
    await(engine->synchronize());
    await(engine->prepareGuestImport(guest()));
    EXPECT_FALSE(engine->guestImportReady()) << "drafts and to-do marks still wait";
    // Kept from the pending import, since the finalization calls further down must name exactly
    // this migration and epoch.
    const QString id = migrationId(), dataEpoch = epoch();
    EXPECT_EQ(failureOf(engine->beginGuestImportFinalization(dataEpoch, id)), kNotReady);

    // Drafts and to-do marks may need more than one round. The limit of three keeps a stuck import
    // from looping for good and leaves the assertion below to report it.
    for (int i = 0; i < 3 && !engine->guestImportReady(); ++i)
        await(engine->synchronize());
    ASSERT_TRUE(engine->guestImportReady());
    const Json served = doc();
    for (const auto &[guestId, accountId] : served["guestMigration"]["eventMap"].items())
        EXPECT_TRUE(service.model.object(QString::fromStdString(accountId.get<std::string>()))) << guestId;

    // Another migration or epoch is refused, and the flag is cleared again.
    EXPECT_EQ(failureOf(engine->beginGuestImportFinalization(dataEpoch, QStringLiteral("OTHER"))), kNotReady);
    EXPECT_EQ(failureOf(engine->beginGuestImportFinalization(QStringLiteral("EPOCH-9"), id)), kNotReady);
    // Succeeds only if the refused attempts left no finalization running: during one, the same
    // call fails, as shown a few lines down.
    await(engine->setDefault(QString::fromStdString(kCalendarId)));

    // From here until endGuestImportFinalization the engine is reserved: a second begin and a
    // change of the default calendar are both refused.
    await(engine->beginGuestImportFinalization(dataEpoch, id));
    EXPECT_EQ(failureOf(engine->beginGuestImportFinalization(dataEpoch, id)), "A calendar operation is in progress.");
    EXPECT_EQ(failureOf(engine->setDefault(QString::fromStdString(kCalendarId))),
              "Local calendar import is finishing.");
    await(engine->completeGuestImport(dataEpoch, id));
    engine->endGuestImportFinalization();
    EXPECT_EQ(doc()["guestMigration"]["completed"], true);
    EXPECT_FALSE(engine->guestImportPending());
    EXPECT_FALSE(engine->guestImportReady());
    // The guest data differ from the first import. That was grounds for refusal while the import
    // was pending, but no longer is once it is completed.
    await(engine->prepareGuestImport(guest([](Json &g) { g["events"] = Json::array(); })));
    EXPECT_NE(migrationId(), id) << "a completed migration makes way for a new import";
}

// Each kind of unconfirmed work keeps the import from being ready.
TEST_F(GuestImport, ReadinessWaitsForEveryLeftover)
{
    await(engine->synchronize());
    // Without events the import consists of the calendar alone, which gives a small ready document
    // to spoil in one place at a time.
    await(engine->prepareGuestImport(guest([](Json &g) { g["events"] = Json::array(); })));
    for (int i = 0; i < 3 && !engine->guestImportReady(); ++i)
        await(engine->synchronize());
    ASSERT_TRUE(engine->guestImportReady());
    const Json ready = doc();
    // The map has a single entry, the Family calendar, because the account already has a calendar
    // and the built-in one stays out.
    const std::string calendar = ready["guestMigration"]["calendarMap"].begin().value();
    struct Case {
        const char *name;
        std::function<void(Json &)> leave;
    } cases[] = {
        {"a to-do intent",
         [](Json &d) {
             // No event was imported in this test, so the mark by itself has to hold readiness
             // back.
             d["todoIntents"]["x"] = {
                 {"eventId", kEventId}, {"date", "2026-05-01"}, {"completed", true}, {"clientUpdatedAt", 1}};
         }},
        {"a queued command",
         [](Json &d) {
             d["pendingCommands"]["C1"] = {{"id", "C1"}, {"type", "WRITE"}};
         }},
        {"an unsent draft",
         [&](Json &d) {
             d["records"][calendar]["draft"] = {{"name", "Renamed"}, {"color", "#112233"}, {"sortOrder", 5}};
         }},
        {"a conflict",
         [&](Json &d) {
             d["records"][calendar]["conflict"] = {{"fields", {"name"}}};
         }},
        {"an outbox entry",
         [&](Json &d) {
             d["outbox"]["M1"] = {{"entityId", calendar}, {"type", "CALENDAR"}};
         }},
        {"an unacknowledged pull", [](Json &d) { d["pendingAck"] = true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the ready document. Without that reset, leftovers would pile
        // up and a later case could pass because of an earlier one.
        await(commit([&](Json &d) {
            d = ready;
            c.leave(d);
        }));
        EXPECT_FALSE(engine->guestImportReady());
        // Epoch and migration id are the right ones, so the refusal can come only from the
        // leftover.
        EXPECT_EQ(failureOf(engine->beginGuestImportFinalization(epoch(), migrationId())), kNotReady);
    }
}

// More events than one push may carry: the rest goes in the round that follows.
TEST_F(GuestImport, ALargeImportTakesMoreThanOnePush)
{
    await(engine->synchronize());
    const int events = AccountCalendarSyncEngine::pushStepCap + 100;
    await(engine->prepareGuestImport(guest([&](Json &g) {
        // Replaces the default events with plain ones under distinct ids, so each makes one draft
        // and adds no to-do marks.
        Json list = Json::array();
        for (int i = 0; i < events; ++i)
            list.push_back(guestEvent("mirvo:N" + std::to_string(i), "mirvo:" + kGuestUuid));
        g["events"] = std::move(list);
    })));
    const QString id = migrationId(), dataEpoch = epoch();
    await(engine->synchronize());
    EXPECT_LE(service.requestCount(QStringLiteral("/sync/push")), AccountCalendarSyncEngine::pushStepCap)
        << "one push stops at its cap";
    // At least 100 events are still unsent after the single synchronize call.
    EXPECT_FALSE(engine->guestImportReady());
    // The test doesn't call synchronize again; the engine has to start the follow-up rounds
    // itself. Waiting for both conditions avoids stopping in a pause between rounds with work
    // still pending.
    ASSERT_TRUE(fakes::waitUntil([&] { return !engine->syncing() && engine->pendingCount() == 0; }, 60000));
    EXPECT_TRUE(engine->guestImportReady());
    int served = 0;
    for (const auto &[objectId, object] : service.model.objects())
        served += object.type == QLatin1String("EVENT");
    // An exact count catches events lost between rounds as well as events created twice.
    EXPECT_EQ(served, events);
    await(engine->beginGuestImportFinalization(dataEpoch, id));
    await(engine->completeGuestImport(dataEpoch, id));
    engine->endGuestImportFinalization();
    EXPECT_FALSE(engine->guestImportPending());
}

} // namespace guest_import_test
