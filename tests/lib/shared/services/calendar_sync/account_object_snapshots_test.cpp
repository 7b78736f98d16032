#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include <functional>

using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using testing_support::await;
using Target = AccountEngineSeam::SnapshotTarget;

namespace {

const QString kBatchPath = QStringLiteral("/sync/object-snapshot/batch");
const QString kSinglePath = QStringLiteral("/sync/object-snapshot");

class ObjectSnapshots : public ::testing::Test {
protected:
    FakeClock clock;
    fakes::FakeCalendarService service{clock};
    std::unique_ptr<EngineFixture> fixture;
    AccountCalendarSyncEngine *engine = nullptr;
    QString calendar;
    QStringList events;

    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        calendar = service.model.createCalendar(kUser, {{"name", "Work"}, {"color", "#112233"}, {"sortOrder", 0}});
        for (int i = 0; i < 5; ++i)
            events << service.model.putEvent({{"calendarId", calendar.toStdString()}, {"title", "E" + std::to_string(i)}});
        fixture = std::make_unique<EngineFixture>(service.configuration(), service.clientTls());
        engine = fixture->engine.get();
        fixture->activate();
        await(fixture->commit([&](Json &doc) { doc["dataEpoch"] = service.model.dataEpoch().toStdString(); }));
    }
    QList<Target> eventTargets(int n) const
    {
        QList<Target> out;
        for (int i = 0; i < n; ++i)
            out.append({events[i], QStringLiteral("EVENT")});
        return out;
    }
    std::optional<Json> batch(QList<Target> targets)
    {
        return await(AccountEngineSeam::readSnapshotBatch(*engine, std::move(targets), service.model.dataEpoch()));
    }
    // The failure a read ends with (a failed test when it succeeds).
    CalendarSyncFailure failureOf(const std::function<Task<>()> &read)
    {
        try {
            await(read());
        } catch (const CalendarSyncFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "the read succeeded";
        return CalendarSyncFailure(QString());
    }
    CalendarSyncFailure batchFailure(QList<Target> targets)
    {
        return failureOf([this, targets]() -> Task<> {
            auto reading = AccountEngineSeam::readSnapshotBatch(*engine, targets, service.model.dataEpoch());
            co_await std::move(reading);
        });
    }
    // "batch 5", "single": the object reads the service saw, in order.
    QStringList readsSeen() const
    {
        QStringList out;
        for (const Json &entry : service.log()) {
            if (entry["path"] == kBatchPath.toStdString())
                out << QStringLiteral("batch %1").arg(entry["body"]["objects"].size());
            else if (entry["path"] == kSinglePath.toStdString())
                out << QStringLiteral("single");
        }
        return out;
    }
    static std::vector<std::string> idsOf(const Json &changes)
    {
        std::vector<std::string> out;
        for (const Json &change : changes)
            out.push_back(change["entityId"].get<std::string>());
        return out;
    }
    std::vector<std::string> idsOf(const QList<Target> &targets) const
    {
        std::vector<std::string> out;
        for (const Target &target : targets)
            out.push_back(target.id.toStdString());
        return out;
    }
};

TEST_F(ObjectSnapshots, OneObjectOrABatchAsTheWireHasThem)
{
    const Json single = await(AccountEngineSeam::readObjectSnapshot(*engine, {calendar, QStringLiteral("CALENDAR")},
                                                                    service.model.dataEpoch()));
    EXPECT_EQ(single["changeKind"], "UPSERT");
    EXPECT_EQ(single["snapshot"]["name"], "Work");
    const Json sent = service.requestsTo(kSinglePath).at(0)["body"];
    EXPECT_EQ(account_event_fixtures::keysOf(sent),
              (std::vector<std::string>{"contractVersion", "deviceId", "entityType", "entityId"}));
    EXPECT_EQ(sent["contractVersion"], 1);
    EXPECT_EQ(sent["deviceId"], (*engine->readSnapshot())["deviceId"]);

    QList<Target> targets = eventTargets(5);
    targets.append({QStringLiteral("E0000000-0000-4000-8000-00000000DEAD"), QStringLiteral("EVENT")});
    const std::optional<Json> changes = batch(targets);
    ASSERT_TRUE(changes);
    EXPECT_EQ(idsOf(*changes), idsOf(targets));
    // An object the service no longer has comes as a deletion without a snapshot.
    EXPECT_EQ((*changes)[5]["changeKind"], "DELETE");
    const Json batchBody = service.requestsTo(kBatchPath).at(0)["body"];
    EXPECT_EQ(batchBody, Json({{"contractVersion", 1},
                               {"deviceId", sent["deviceId"]},
                               {"objects", Json::array({{{"entityType", "EVENT"}, {"entityId", events[0].toStdString()}},
                                                        {{"entityType", "EVENT"}, {"entityId", events[1].toStdString()}},
                                                        {{"entityType", "EVENT"}, {"entityId", events[2].toStdString()}},
                                                        {{"entityType", "EVENT"}, {"entityId", events[3].toStdString()}},
                                                        {{"entityType", "EVENT"}, {"entityId", events[4].toStdString()}},
                                                        {{"entityType", "EVENT"}, {"entityId", "E0000000-0000-4000-8000-00000000DEAD"}}})}}));
}

TEST_F(ObjectSnapshots, SingleReadsAreInFlightTogether)
{
    FakeCalendarScript held;
    held.hold = FakeCalendarScript::Hold::afterApplying;
    held.times = 3;
    service.script(kSinglePath, held);
    auto reading = AccountEngineSeam::readSingleSnapshots(*engine, eventTargets(3), service.model.dataEpoch());
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 3; }));
    service.releaseHeld();
    const Json changes = await(std::move(reading));
    EXPECT_EQ(idsOf(changes), idsOf(eventTargets(3)));
}

// Too large for the service: halved, and one object alone read on its own.
TEST_F(ObjectSnapshots, ABatchTooLargeIsHalvedDownToSingleReads)
{
    struct Case {
        const char *name;
        std::function<void()> setUp;
        QStringList reads;
    } cases[] = {
        {"every batch refused with 7107", [this] { service.model.batchLimit = 0; },
         {"batch 5", "batch 2", "batch 1", "single", "batch 1", "single", "batch 3", "batch 1", "single", "batch 2",
          "batch 1", "single", "batch 1", "single"}},
        {"a batch of 5 refused with 7107 once", [this] { service.model.batchLimit = 3; },
         {"batch 5", "batch 2", "batch 3"}},
        {"a bare 413 from a proxy", [this] { service.script(kBatchPath, FakeCalendarScript::bare(413)); },
         {"batch 5", "batch 2", "batch 3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = service.log().size();
        service.model.batchLimit = 20;
        c.setUp();
        const std::optional<Json> changes = batch(eventTargets(5));
        ASSERT_TRUE(changes);
        EXPECT_EQ(idsOf(*changes), idsOf(eventTargets(5)));
        QStringList reads = readsSeen();
        reads = reads.mid(reads.size() - c.reads.size());
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(service.log().size() - before, std::size_t(c.reads.size()));
    }
}

TEST_F(ObjectSnapshots, RefusalsOfTheBatchEndpoint)
{
    FakeCalendarScript later = FakeCalendarScript::refusal(400, 7107, QStringLiteral("Too large."));
    later.headers = {{"retry-after", "30"}};
    struct Case {
        const char *name;
        FakeCalendarScript script;
        bool none;                // else it fails with the service's failure
        std::optional<int> code;
    } cases[] = {
        {"404 without a service code", FakeCalendarScript::bare(404), true, {}},
        {"404 in the envelope, with the status as its code", FakeCalendarScript::refusal(404), true, {}},
        {"405", FakeCalendarScript::bare(405), true, {}},
        {"501", FakeCalendarScript::refusal(501), true, {}},
        {"404 with a service code of its own", FakeCalendarScript::refusal(404, 7404), false, 7404},
        {"413 with a service code of its own", FakeCalendarScript::refusal(413, 7413), false, 7413},
        {"401", FakeCalendarScript::refusal(401, 401), false, 401},
        {"the sharing ownership rule", FakeCalendarScript::refusal(403, 7102), false, 7102},
        {"7107 with a time to retry after", later, false, 7107},
        {"500", FakeCalendarScript::bare(500), false, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = service.log().size();
        service.script(kBatchPath, c.script);
        if (c.none) {
            EXPECT_FALSE(batch(eventTargets(5)).has_value());
        } else {
            const CalendarSyncFailure failure = batchFailure(eventTargets(5));
            EXPECT_EQ(failure.code(), c.code);
        }
        EXPECT_EQ(service.log().size() - before, 1u) << "no halving, no single reads";
    }
    // The service itself without batch reads.
    service.model.batchSnapshots = false;
    EXPECT_FALSE(batch(eventTargets(2)).has_value());
}

// A reply that does not answer what was asked is refused whole: nothing of it
// reaches the caller.
TEST_F(ObjectSnapshots, RepliesForOtherObjectsOrHistoriesAreInvalid)
{
    const auto element = [](int i, std::function<void(Json &)> change) {
        return [i, change](Json &data) { change(data["objects"][std::size_t(i)]); };
    };
    const std::string otherEvent = "E0000000-0000-4000-8000-00000000BEEF";
    struct Case {
        const char *name;
        std::function<void(Json &)> edit;
        bool calendarTarget = false;
    } cases[] = {
        {"one element fewer", [](Json &data) { data["objects"].erase(data["objects"].size() - 1); }},
        {"no list of objects", [](Json &data) { data["objects"] = Json::object(); }},
        {"another epoch", element(2, [](Json &e) { e["dataEpoch"] = "EPOCH-0"; })},
        {"another event named beside it", element(1, [&](Json &e) { e["entityId"] = otherEvent; })},
        {"another event inside", element(1, [&](Json &e) { e["snapshot"]["eventId"] = otherEvent; })},
        {"an upsert without its snapshot", element(0, [](Json &e) { e["snapshot"] = nullptr; })},
        {"a snapshot that is text", element(0, [](Json &e) { e["snapshot"] = "gone"; })},
        {"no kind of change", element(0, [](Json &e) { e.erase("changeKind"); })},
        {"a nested change of another object",
         element(0, [&](Json &e) {
             e["snapshot"] = {{"changeKind", "ACCESS_REVOKED"}, {"entityType", "EVENT"}, {"entityId", otherEvent}};
         })},
        {"a calendar that names an event", element(0, [](Json &e) { e["snapshot"]["eventId"] = e["entityId"]; }), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCalendarScript edited;
        edited.editData = c.edit;
        service.script(kBatchPath, edited);
        const QList<Target> targets = c.calendarTarget ? QList<Target>{{calendar, QStringLiteral("CALENDAR")}}
                                                       : eventTargets(3);
        const CalendarSyncFailure failure = batchFailure(targets);
        EXPECT_EQ(failure.message(), QStringLiteral("The calendar snapshot response is invalid."));
        EXPECT_FALSE(failure.retryable());
    }

    // A single read for another calendar; the text in the engine's language.
    engine->requestLanguage = QStringLiteral("ja");
    FakeCalendarScript foreign;
    foreign.editData = [](Json &data) { data["snapshot"]["calendarId"] = "C0000000-0000-4000-8000-00000000BEEF"; };
    service.script(kSinglePath, foreign);
    const CalendarSyncFailure failure = failureOf([this]() -> Task<> {
        auto reading = AccountEngineSeam::readObjectSnapshot(*engine, {calendar, QStringLiteral("CALENDAR")},
                                                             service.model.dataEpoch());
        co_await std::move(reading);
    });
    EXPECT_EQ(failure.message(), QString::fromUtf8("カレンダーのスナップショット応答が無効です。"));
}

TEST_F(ObjectSnapshots, ChangeRecordsInPlaceOfTheObjectAreFoldedIn)
{
    FakeCalendarScript nested;
    nested.editData = [](Json &data) {
        Json &first = data["objects"][0];
        first["snapshot"] = {{"changeKind", "ACCESS_REVOKED"}, {"entityType", "EVENT"}, {"entityId", first["entityId"]},
                             {"version", 9}, {"accessSeq", 12}, {"reason", "SOMETHING_ELSE"}};
        Json &second = data["objects"][1];
        second["snapshot"] = {{"changeKind", "DELETE"}, {"entityType", "EVENT"}, {"entityId", second["entityId"]},
                              {"version", 4}, {"reason", "DELETED_BY_OWNER"}};
        Json &third = data["objects"][2];
        third["changeKind"] = "ACCESS_REVOKED";
        third["snapshot"] = nullptr;
    };
    service.script(kBatchPath, nested);
    const std::optional<Json> changes = batch(eventTargets(3));
    ASSERT_TRUE(changes);
    const Json &revoked = (*changes)[0];
    EXPECT_EQ(revoked["changeKind"], "ACCESS_REVOKED");
    EXPECT_TRUE(revoked["snapshot"].is_null());
    EXPECT_EQ(revoked["version"], 9);
    EXPECT_EQ(revoked["accessSeq"], 12);
    EXPECT_EQ(revoked["reason"], "ACCESS_REVOKED");
    const Json &deleted = (*changes)[1];
    EXPECT_EQ(deleted["changeKind"], "DELETE");
    EXPECT_EQ(deleted["reason"], "DELETED_BY_OWNER");
    EXPECT_TRUE(deleted["accessSeq"].is_null());
    EXPECT_EQ((*changes)[2]["reason"], "ACCESS_REVOKED");
}

TEST_F(ObjectSnapshots, AnAccountChangeDuringASplitReadEndsIt)
{
    service.model.batchLimit = 0;
    FakeCalendarScript held;
    held.hold = FakeCalendarScript::Hold::afterApplying;
    service.script(kSinglePath, held);
    auto reading = AccountEngineSeam::readSnapshotBatch(*engine, eventTargets(2), service.model.dataEpoch());
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
    AccountEngineSeam::resetAccount(*engine);
    service.releaseHeld();
    const CalendarSyncFailure failure = failureOf([&]() -> Task<> { co_await std::move(reading); });
    EXPECT_EQ(failure.message(), QStringLiteral("Calendar account changed."));
    EXPECT_EQ(readsSeen(), (QStringList{"batch 2", "batch 1", "single"})) << "the second half is never asked for";
}

} // namespace
