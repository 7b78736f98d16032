#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

using namespace account_event_fixtures;
using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using testing_support::await;

namespace {

const QString kSingleReadPath = QStringLiteral("/sync/object-snapshot");
const QString kBatchReadPath = QStringLiteral("/sync/object-snapshot/batch");
const QString kWholeCalendarPath = QStringLiteral("/sync/calendar-snapshot");
const std::string kHostCalendar = "C0000000-0000-4000-8000-0000000000C7";

// The engine after a baseline pull of the fake's calendars and events; each
// test puts local state on it and runs the refresh.
class PendingSnapshots : public ::testing::Test, protected EngineFixture {
protected:
    fakes::FakeCalendarService service{clock};

    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        for (const std::string &calendar : {kCalendarId, kHostCalendar})
            service.model.createCalendar(kUser, {{"name", "Mine"}, {"sortOrder", 0}}, QString::fromStdString(calendar));
        for (int i = 1; i <= 12; ++i)
            service.model.putEvent(timedEvent(), QString::fromStdString(uuidOf(i)));
        engine = std::make_unique<AccountCalendarSyncEngine>(
            service.configuration(), diagnostics, store,
            AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
        activate();
        await(AccountEngineSeam::pullWithCompensation(*engine, std::make_shared<PullRound>()));
    }
    using PullRound = AccountCalendarSyncEngine::PullRound;
    void refresh(const std::shared_ptr<PullRound> &round, bool fromTimer = false)
    {
        await(AccountEngineSeam::refreshPendingSnapshots(*engine, round, fromTimer));
    }
    void refresh(bool fromTimer = false) { refresh(std::make_shared<PullRound>(), fromTimer); }
    std::shared_ptr<PullRound> batchRound(int limit)
    {
        auto round = std::make_shared<PullRound>();
        round->batchLimit = limit;
        return round;
    }
    // The ids the single reads asked for, in any order, and the batches' lists.
    std::multiset<std::string> singleReads() const
    {
        std::multiset<std::string> out;
        for (const Json &entry : service.requestsTo(kSingleReadPath))
            out.insert(entry["body"]["entityId"].get<std::string>());
        return out;
    }
    void draft(const std::string &id, const std::string &title = "Local")
    {
        await(commit([&](Json &d) {
            d["records"][id]["draft"] = withChange(timedEvent(), [&](Json &e) { e["title"] = title; });
        }));
    }
    const Json &doc() const { return *engine->readSnapshot(); }
};

TEST_F(PendingSnapshots, WithNothingPendingNothingIsReadAndTheInvalidationsWait)
{
    await(commit([](Json &d) { d["invalidations"] = Json::array({{{"calendarId", kCalendarId}}}); }));
    const int before = int(service.log().size());
    refresh();
    EXPECT_EQ(int(service.log().size()), before);
    EXPECT_EQ(doc()["invalidations"].size(), 1u);
}

TEST_F(PendingSnapshots, TheTargetsAreWorkRecordsAndHostCalendarsInTypeAndIdOrder)
{
    const std::string fresh = uuidOf(77);
    draft(uuidOf(5));
    draft(uuidOf(2));
    await(commit([&](Json &d) {
        // Named by a queued command only.
        d["pendingCommands"] = {{"Q1", {{"id", "Q1"}, {"sourceId", uuidOf(9)}, {"status", "READY"}}}};
        // A new local event: its calendar is read, not the event.
        d["records"][fresh] = {{"id", fresh},
                               {"type", "EVENT"},
                               {"draft", withChange(timedEvent(), [](Json &e) { e["calendarId"] = kHostCalendar; })},
                               {"revision", 1}};
    }));
    auto round = batchRound(20);
    round->touched.insert({uuidOf(5), "EVENT"}); // the pull of this round brought it
    refresh(round);
    const std::vector<Json> batches = service.requestsTo(kBatchReadPath);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["body"]["objects"],
              Json::array({{{"entityType", "CALENDAR"}, {"entityId", kHostCalendar}},
                           {{"entityType", "EVENT"}, {"entityId", uuidOf(2)}},
                           {{"entityType", "EVENT"}, {"entityId", uuidOf(9)}}}));
    EXPECT_EQ(doc()["records"][uuidOf(2)]["draft"]["title"], "Local") << "the merge keeps the local edit";
}

TEST_F(PendingSnapshots, EachKindOfLocalWorkOnAServerCopyMakesItATarget)
{
    await(commit([](Json &d) {
        d["records"][uuidOf(3)]["conflict"] = {{"fields", Json::array({"title"})}};
        d["records"][uuidOf(4)]["deleted"] = true;
        d["records"][uuidOf(6)]["_workflowId"] = "W1";
        // Present but not true: still a plain copy.
        d["records"][uuidOf(7)]["deleted"] = false;
    }));
    refresh(batchRound(20));
    const std::vector<Json> batches = service.requestsTo(kBatchReadPath);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["body"]["objects"], Json::array({{{"entityType", "EVENT"}, {"entityId", uuidOf(3)}},
                                                          {{"entityType", "EVENT"}, {"entityId", uuidOf(4)}},
                                                          {{"entityType", "EVENT"}, {"entityId", uuidOf(6)}}}));
    EXPECT_EQ(engine->pendingCount(), 1) << "the delete";
    EXPECT_EQ(engine->conflictCount(), 1);
}

TEST_F(PendingSnapshots, WithoutBatchesTheRestGoesAsSingleReadsEightAtATime)
{
    for (int i = 1; i <= 11; ++i)
        draft(uuidOf(i));
    // The first batch is read; the service has no batches from the second on.
    service.script(kBatchReadPath, FakeCalendarScript{});
    service.script(kBatchReadPath, FakeCalendarScript::refusal(404));
    refresh(batchRound(2));
    EXPECT_EQ(service.requestCount(kBatchReadPath), 2);
    std::multiset<std::string> expected;
    for (int i = 3; i <= 11; ++i)
        expected.insert(uuidOf(i));
    EXPECT_EQ(singleReads(), expected) << "from the chunk whose batch failed, each once";

    // Without a batch limit: groups of 8 singles, all of a group in flight together.
    const int before = service.requestCount(kSingleReadPath);
    FakeCalendarScript slow;
    slow.delayMs = 1000;
    service.script(kSingleReadPath, slow);
    auto running = AccountEngineSeam::refreshPendingSnapshots(*engine, std::make_shared<PullRound>(), false);
    ASSERT_TRUE(fakes::waitUntil([&] { return service.requestCount(kSingleReadPath) - before == 8; }));
    EXPECT_EQ(service.requestCount(kSingleReadPath) - before, 8) << "the ninth waits for the group";
    clock.advance(1000);
    await(std::move(running));
    EXPECT_EQ(service.requestCount(kSingleReadPath) - before, 11);
}

TEST_F(PendingSnapshots, APassiveCheckpointSparesTimerRoundsForTwoMinutes)
{
    const std::string stuck = uuidOf(3);
    draft(stuck);
    await(commit([&](Json &d) { d["records"][stuck]["blocked"] = {{"resultCode", "QUOTA_EXCEEDED"}}; }));
    ASSERT_TRUE(AccountEngineSeam::isPassiveSnapshotTarget(doc(), QString::fromStdString(stuck), "EVENT"));
    refresh();
    EXPECT_EQ(service.requestCount(kSingleReadPath), 1);
    EXPECT_TRUE(AccountEngineSeam::hasPassiveCheckpoint(*engine));

    struct Step {
        const char *name;
        qint64 advanceMs;
        bool fromTimer;
        bool reads;
    };
    const std::vector<Step> steps = {
        {"a timer round at once", 0, true, false},
        {"a timer round after 119 s", 119000, true, false},
        {"a round of another start", 0, false, true},
        {"a timer round 120 s after that read", 120000, true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        clock.advance(step.advanceMs);
        const int before = service.requestCount(kSingleReadPath);
        refresh(step.fromTimer);
        EXPECT_EQ(service.requestCount(kSingleReadPath) - before, step.reads ? 1 : 0);
    }

    // A local edit, a full pull or changes in the round void it.
    const auto voided = [&](const char *name, auto prepare) {
        SCOPED_TRACE(name);
        refresh(); // a fresh checkpoint
        auto round = std::make_shared<PullRound>();
        prepare(*round);
        const int before = service.requestCount(kSingleReadPath);
        refresh(round, true);
        EXPECT_EQ(service.requestCount(kSingleReadPath) - before, 1);
    };
    voided("a local edit", [&](PullRound &) {
        await(AccountEngineSeam::commit(*engine, [](Json &, const CalendarCommitContext &) {}, {.localMutation = true}));
    });
    voided("a full pull", [](PullRound &r) { r.fullPull = true; });
    voided("changes", [](PullRound &r) { r.changed = true; });
}

TEST_F(PendingSnapshots, PassiveTargets)
{
    struct Case {
        const char *name;
        std::function<void(Json &record, Json &document)> change;
        bool passive;
    };
    const auto blocked = [](Json &r, Json &) {
        r["draft"] = withChange(timedEvent(), [](Json &e) { e["title"] = "Local"; });
        r["blocked"] = {{"resultCode", "QUOTA_EXCEEDED"}};
    };
    const std::vector<Case> cases = {
        {"blocked draft", blocked, true},
        {"no draft", [](Json &r, Json &) { r["blocked"] = Json::object(); }, false},
        {"a draft neither blocked nor in conflict", [](Json &r, Json &) { r["draft"] = timedEvent(); }, false},
        {"a conflict about existence",
         [](Json &r, Json &) {
             r["draft"] = timedEvent();
             r["conflict"] = {{"fields", {"exists"}}};
         },
         false},
        {"a conflict about a field",
         [](Json &r, Json &) {
             r["draft"] = timedEvent();
             r["conflict"] = {{"fields", {"title"}}};
         },
         true},
        {"a series",
         [&](Json &r, Json &d) {
             blocked(r, d);
             r["draft"]["recurrence"] = {{"frequency", "DAILY"}};
         },
         false},
        {"occurrence edits",
         [&](Json &r, Json &d) {
             blocked(r, d);
             r["_instances"] = {{"K", Json::object()}};
         },
         false},
        {"a calendar move",
         [&](Json &r, Json &d) {
             blocked(r, d);
             r["draft"]["calendarId"] = kHostCalendar;
         },
         false},
        {"a shared calendar",
         [&](Json &r, Json &d) {
             blocked(r, d);
             d["records"][kCalendarId]["server"]["effectiveRole"] = "EDITOR";
         },
         false},
        {"removed",
         [&](Json &r, Json &d) {
             blocked(r, d);
             r["removed"] = true;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json document = doc();
        c.change(document["records"][uuidOf(1)], document);
        EXPECT_EQ(AccountEngineSeam::isPassiveSnapshotTarget(document, QString::fromStdString(uuidOf(1)), "EVENT"),
                  c.passive);
    }
    Json document = doc();
    document["records"][kCalendarId]["draft"] = {{"name", "Renamed"}};
    document["records"][kCalendarId]["blocked"] = Json::object();
    EXPECT_TRUE(AccountEngineSeam::isPassiveSnapshotTarget(document, QString::fromStdString(kCalendarId), "CALENDAR"));
}

TEST_F(PendingSnapshots, InvalidationsThatAppearAreWorkedOffAfterTheReads)
{
    draft(uuidOf(4));
    service.model.deleteObject(QString::fromStdString(uuidOf(5)));
    await(commit([](Json &d) { d["invalidations"] = Json::array({{{"calendarId", kCalendarId}, {"changeSeq", 2}}}); }));
    auto round = std::make_shared<PullRound>();
    refresh(round);
    EXPECT_TRUE(round->changed);
    EXPECT_FALSE(AccountEngineSeam::hasPassiveCheckpoint(*engine));
    const std::vector<Json> wholes = service.requestsTo(kWholeCalendarPath);
    ASSERT_FALSE(wholes.empty());
    EXPECT_EQ(wholes[0]["body"]["invalidationSeq"], 2);
    EXPECT_TRUE(doc()["invalidations"].empty());
    EXPECT_EQ(doc()["records"][uuidOf(5)]["removed"], true);
    EXPECT_FALSE(doc()["records"][uuidOf(6)].value("removed", false));
}

} // namespace
