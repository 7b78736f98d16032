#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include <functional>

using namespace account_event_fixtures;
using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using testing_support::await;

namespace {

const QString kPullPath = QStringLiteral("/sync/pull");
const QString kCalendarSnapshotPath = QStringLiteral("/sync/calendar-snapshot");
using PullRound = AccountCalendarSyncEngine::PullRound;

// The account engine pulling from the fake service, from a new document.
class AccountPull : public ::testing::Test, protected EngineFixture {
protected:
    fakes::FakeCalendarService service{clock};

    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        service.model.createCalendar(kUser, {{"name", "Mine"}, {"color", "#112233"}, {"sortOrder", 0}},
                                     QString::fromStdString(kCalendarId));
        for (int i = 1; i <= 4; ++i)
            putEvent(timedEvent(), uuidOf(i));
        engine = std::make_unique<AccountCalendarSyncEngine>(
            service.configuration(), diagnostics, store,
            AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
        activate();
    }
    QString putEvent(Json input, const std::string &id)
    {
        return service.model.putEvent(std::move(input), QString::fromStdString(id));
    }
    std::shared_ptr<PullRound> round = std::make_shared<PullRound>();
    bool pull(std::optional<QString> mode = std::nullopt)
    {
        return await(AccountEngineSeam::pull(*engine, round, std::move(mode)));
    }
    void pullWithCompensation(std::optional<QString> mode = std::nullopt)
    {
        await(AccountEngineSeam::pullWithCompensation(*engine, round, std::move(mode)));
    }
    template <typename Step> QString failureOf(Step step)
    {
        try {
            step();
        } catch (const CalendarSyncFailure &failure) {
            return failure.message();
        }
        ADD_FAILURE() << "no failure";
        return QString();
    }
    const Json &doc() const { return *engine->readSnapshot(); }
    const Json &record(const std::string &id) const { return doc()["records"][id]; }
    std::vector<Json> pulls() const { return service.requestsTo(kPullPath); }
    // A baseline as a completed full pull leaves it.
    void pullBaseline()
    {
        pullWithCompensation();
        round = std::make_shared<PullRound>();
    }
};

TEST_F(AccountPull, AFirstFullPullWithoutEpochIsCompensatedBeforeTheBaselineIsReady)
{
    pullWithCompensation();
    const std::vector<Json> sent = pulls();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["body"]["mode"], "FULL");
    EXPECT_EQ(keysOf(sent[0]["body"]),
              (std::vector<std::string>{"contractVersion", "deviceId", "scope", "mode", "limit"}));
    EXPECT_EQ(sent[0]["body"]["limit"], 500);
    EXPECT_FALSE(sent[0]["headers"].contains("X-Calendar-Data-Epoch")) << sent[0]["headers"].dump();
    EXPECT_EQ(sent[1]["body"]["mode"], "INCREMENTAL");
    EXPECT_TRUE(sent[1]["body"].contains("cursor"));
    EXPECT_EQ(sent[1]["headers"]["X-Calendar-Data-Epoch"], service.model.dataEpoch().toStdString());
    EXPECT_TRUE(service.headerProblems().isEmpty()) << service.headerProblems().join(", ").toStdString();
    EXPECT_EQ(doc()["records"].size(), 5u);
    EXPECT_EQ(record(uuidOf(1))["server"]["title"], "Standup");
    EXPECT_EQ(doc()["dataEpoch"], service.model.dataEpoch().toStdString());
    EXPECT_TRUE(doc()["pendingAck"].get<bool>());
    EXPECT_TRUE(doc()["baselineReady"].get<bool>());
    EXPECT_TRUE(engine->baselineReady());
    EXPECT_TRUE(round->fullPull);
    EXPECT_TRUE(round->changed);
    EXPECT_EQ(round->touched.size(), 5u);
    EXPECT_EQ(round->batchLimit, 20) << "the fake offers batches of 20";
    EXPECT_TRUE(round->snapshotSeq.has_value());

    // Later the baseline decides: incremental, with the cursor.
    round = std::make_shared<PullRound>();
    putEvent(withChange(timedEvent(), [](Json &e) { e["title"] = "Later"; }), uuidOf(2));
    EXPECT_FALSE(pull());
    EXPECT_EQ(pulls().back()["body"]["mode"], "INCREMENTAL");
    EXPECT_EQ(record(uuidOf(2))["server"]["title"], "Later");
    EXPECT_EQ(round->touched, (std::set<std::pair<std::string, std::string>>{{uuidOf(2), "EVENT"}}));
    const Json events = diagnostics->events();
    int pages = 0, applied = 0;
    for (const Json &event : events) {
        pages += event["event"] == "PULL_PAGE" ? 1 : 0;
        applied += event["event"] == "PULL_PAGE_APPLIED" ? 1 : 0;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(applied, 3);
}

TEST_F(AccountPull, AnInterruptedFullPagingResumesInFullWithItsTokenAndSession)
{
    service.model.maxPageSize = 2; // five objects: three pages
    FakeCalendarScript down = FakeCalendarScript::refusal(503);
    service.scriptRequest(3, down);
    EXPECT_EQ(failureOf([&] { pull(); }), "Refused.");
    const Json stored = doc()["pull"];
    EXPECT_EQ(stored["mode"], "FULL");
    EXPECT_EQ(stored["seen"].size(), 4u);
    EXPECT_EQ(stored["pageTokens"].size(), 2u);
    EXPECT_EQ(stored["pageToken"], stored["pageTokens"][1]);
    EXPECT_EQ(keysOf(stored),
              (std::vector<std::string>{"mode", "pageToken", "session", "snapshotSeq", "seen", "pageTokens"}));
    EXPECT_FALSE(doc().contains("cursor"));

    // Even with a baseline the stored paging decides the mode.
    await(commit([](Json &d) { d["baselineReady"] = true; }));
    round = std::make_shared<PullRound>();
    EXPECT_TRUE(pull());
    const Json resumed = pulls().back();
    EXPECT_EQ(resumed["body"]["mode"], "FULL");
    EXPECT_EQ(resumed["body"]["pageToken"], stored["pageToken"]);
    EXPECT_FALSE(resumed["body"].contains("cursor"));
    EXPECT_EQ(pulls().size(), 4u) << "one page was left";
    EXPECT_FALSE(doc().contains("pull"));
    EXPECT_EQ(doc()["records"].size(), 5u);
    EXPECT_FALSE(doc()["baselineReady"].get<bool>()) << "a full pull waits for its compensation";
}

TEST_F(AccountPull, AFullPullMarksWhatItNoLongerListsButSparesLocalWork)
{
    const std::string gone = uuidOf(91), drafted = uuidOf(92), deleting = uuidOf(93);
    await(commit([&](Json &d) {
        d["records"][gone] = eventRecord(QString::fromStdString(gone), QString::fromStdString(kCalendarId));
        d["records"][drafted] = eventRecord(QString::fromStdString(drafted), QString::fromStdString(kCalendarId));
        d["records"][drafted]["draft"] = timedEvent();
        d["records"][deleting] = eventRecord(QString::fromStdString(deleting), QString::fromStdString(kCalendarId));
        d["records"][deleting]["deleted"] = true;
    }));
    EXPECT_TRUE(pull(QStringLiteral("FULL")));
    EXPECT_EQ(record(gone)["removed"], true);
    EXPECT_FALSE(record(drafted).contains("removed"));
    EXPECT_FALSE(record(deleting).contains("removed"));
    EXPECT_FALSE(record(uuidOf(1)).value("removed", false));
}

// A document with local work of every kind under the history it mirrors.
void addLocalWork(Json &d)
{
    d["records"][uuidOf(1)]["draft"] = withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; });
    d["outbox"] = {{"M1", {{"entityId", uuidOf(2)}, {"attempts", 1}}}};
    d["pendingCommands"] = {{"Q1", {{"id", "Q1"}, {"sourceId", uuidOf(3)}, {"status", "READY"}}}};
    d["todoIntents"] = {{uuidOf(4) + ":2026-05-01", {{"eventId", uuidOf(4)}, {"date", "2026-05-01"}}}};
    d["guestMigration"] = {{"migrationId", "G1"}};
    d["sharingPending"] = {{"kind", "invite"}};
    d["retryAfter"] = "2026-01-01T00:10:00.000Z";
}

TEST_F(AccountPull, AChangedHistoryQuarantinesLocalWorkAndStartsOverInFull)
{
    pullBaseline();
    await(commit(addLocalWork));
    const std::string oldEpoch = doc()["dataEpoch"];
    service.model.replaceEpoch();
    // The stored epoch goes in the header; the service refuses it with its new one.
    EXPECT_TRUE(pull()) << "it ended in full";
    EXPECT_TRUE(round->fullPull);
    const Json &archives = doc()["quarantinedHistories"];
    ASSERT_EQ(archives.size(), 1u);
    const Json &archive = archives[0];
    EXPECT_EQ(keysOf(archive), (std::vector<std::string>{"dataEpoch", "userId", "quarantinedAt", "records", "outbox",
                                                         "todoIntents", "guestMigration", "sharingPending",
                                                         "pendingCommands"}));
    EXPECT_EQ(archive["dataEpoch"], oldEpoch);
    EXPECT_EQ(archive["quarantinedAt"], "2026-01-01T00:00:00.000Z");
    // Only the records with local work, or named by archived work, are kept.
    EXPECT_EQ(keysOf(archive["records"]), (std::vector<std::string>{uuidOf(1), uuidOf(2), uuidOf(3), uuidOf(4)}));
    EXPECT_EQ(archive["records"][uuidOf(1)]["draft"]["title"], "Mine");
    EXPECT_EQ(doc()["dataEpoch"], service.model.dataEpoch().toStdString());
    for (const char *key : {"outbox", "pendingCommands", "todoIntents"})
        EXPECT_TRUE(doc()[key].empty()) << key;
    for (const char *key : {"guestMigration", "sharingPending", "retryAfter"})
        EXPECT_FALSE(doc().contains(key)) << key;
    EXPECT_EQ(doc()["records"].size(), 5u) << "the full pull brought the server copies back";
    EXPECT_FALSE(record(uuidOf(1)).contains("draft"));
}

TEST_F(AccountPull, RepliesInOtherHistoriesAreAbsorbedTwiceAndFailTheThirdTime)
{
    pullBaseline();
    // A reply naming a history of its own is quarantined to; the service then
    // refuses that one with code 7121 and its real epoch: two restarts.
    FakeCalendarScript other;
    other.editData = [](Json &d) { d["dataEpoch"] = "OTHER-1"; };
    service.script(kPullPath, other);
    EXPECT_TRUE(pull());
    EXPECT_EQ(doc()["quarantinedHistories"].size(), 2u);
    EXPECT_EQ(doc()["dataEpoch"], service.model.dataEpoch().toStdString());
    EXPECT_EQ(doc()["records"].size(), 5u);

    // Three replies in three other histories: the third fails.
    round = std::make_shared<PullRound>();
    for (int n = 2; n <= 4; ++n) {
        FakeCalendarScript reply;
        reply.status = 200;
        reply.body = json::dump(Json{{"success", true},
                                     {"status", 200},
                                     {"msg", "ok"},
                                     {"data",
                                      {{"dataEpoch", "OTHER-" + std::to_string(n)},
                                       {"changes", Json::array()},
                                       {"hasMore", false},
                                       {"nextCursor", "CUR|X|1"}}}});
        service.script(kPullPath, reply);
    }
    const std::size_t before = doc()["quarantinedHistories"].size();
    EXPECT_EQ(failureOf([&] { pull(); }), "Calendar history keeps changing. Retry later.");
    EXPECT_EQ(doc()["quarantinedHistories"].size(), before + 2);
    EXPECT_EQ(doc()["dataEpoch"], "OTHER-3");
}

TEST_F(AccountPull, RefusalCodes)
{
    pullBaseline();
    await(commit(addLocalWork));
    const std::string epoch = doc()["dataEpoch"];

    // 7121 naming the stored history: passed on, nothing quarantined.
    FakeCalendarScript same = FakeCalendarScript::refusal(409, 7121, QStringLiteral("History changed."));
    same.headers.append({"X-Calendar-Data-Epoch", QByteArray::fromStdString(epoch)});
    service.script(kPullPath, same);
    EXPECT_EQ(failureOf([&] { pull(); }), "History changed.");
    EXPECT_FALSE(doc().contains("quarantinedHistories"));

    // 7105: cursor and paging go, local work stays, and the pull starts over in full.
    await(commit([](Json &d) { d["pull"] = {{"mode", "INCREMENTAL"}, {"pageToken", "PT|X|2"}}; }));
    service.script(kPullPath, FakeCalendarScript::refusal(409, 7105, QStringLiteral("Cursor refused.")));
    EXPECT_TRUE(pull());
    EXPECT_EQ(pulls().back()["body"]["mode"], "FULL");
    EXPECT_FALSE(pulls().back()["body"].contains("pageToken"));
    EXPECT_EQ(record(uuidOf(1))["draft"]["title"], "Mine");
    EXPECT_EQ(doc()["outbox"].size(), 1u);
    EXPECT_FALSE(doc()["baselineReady"].get<bool>());
    EXPECT_FALSE(doc().contains("quarantinedHistories"));

    // Three refusals in one pull: the third is passed on.
    round = std::make_shared<PullRound>();
    for (int i = 0; i < 3; ++i)
        service.script(kPullPath, FakeCalendarScript::refusal(409, 7105, QStringLiteral("Cursor refused.")));
    EXPECT_EQ(failureOf([&] { pull(); }), "Cursor refused.");
}

TEST_F(AccountPull, PagesThatBreakThePagingFail)
{
    service.model.maxPageSize = 2;
    struct Case {
        const char *name;
        int page; // the request the script edits
        std::function<void(Json &)> edit;
        const char *failure;
    };
    const std::vector<Case> cases = {
        {"no epoch", 1, [](Json &d) { d.erase("dataEpoch"); }, "Incomplete calendar pull response."},
        {"no changes", 1, [](Json &d) { d["changes"] = nullptr; }, "Incomplete calendar pull response."},
        {"no hasMore", 1, [](Json &d) { d["hasMore"] = "yes"; }, "Incomplete calendar pull response."},
        {"no next token", 1, [](Json &d) { d.erase("nextPageToken"); }, "Calendar pagination token is missing."},
        {"a repeated token", 2,
         [](Json &d) { d["nextPageToken"] = "PT|" + d["syncSessionId"].get<std::string>() + "|2"; },
         "Calendar pagination token is missing."},
        {"another session", 2, [](Json &d) { d["syncSessionId"] = "S9"; }, "Calendar pagination identity changed."},
        {"another sequence", 2, [](Json &d) { d["snapshotSeq"] = 999; }, "Calendar pagination identity changed."},
        {"no cursor", 3, [](Json &d) { d.erase("nextCursor"); }, "Calendar cursor is missing."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        await(commit([](Json &d) {
            d.erase("pull");
            d.erase("dataEpoch");
            d["records"] = Json::object();
        }));
        round = std::make_shared<PullRound>();
        const int first = int(service.log().size()) + 1;
        FakeCalendarScript script;
        script.editData = c.edit;
        service.scriptRequest(c.page, script);
        EXPECT_EQ(failureOf([&] { pull(QStringLiteral("FULL")); }), c.failure);
        EXPECT_EQ(int(service.log().size()) - first + 1, c.page) << "nothing is asked after the broken page";
        if (c.page == 3) {
            EXPECT_EQ(doc()["pull"]["seen"].size(), 4u) << "the last page wrote nothing";
            EXPECT_FALSE(doc().contains("cursor"));
        }
    }
}

TEST_F(AccountPull, AMalformedChangeAbandonsItsPageAndThePagingResumes)
{
    service.model.maxPageSize = 2;
    FakeCalendarScript broken;
    broken.editData = [](Json &d) { d["changes"][0].erase("entityType"); };
    service.scriptRequest(2, broken);
    EXPECT_ANY_THROW(pull());
    const Json stored = doc()["pull"];
    EXPECT_EQ(stored["seen"].size(), 2u);
    EXPECT_EQ(stored["pageTokens"].size(), 1u);
    round = std::make_shared<PullRound>();
    EXPECT_TRUE(pull());
    EXPECT_EQ(pulls()[2]["body"]["pageToken"], stored["pageToken"]);
    EXPECT_EQ(doc()["records"].size(), 5u);
}

TEST_F(AccountPull, TheSnapshotBatchLimitFollowsTheLastPage)
{
    struct Case {
        const char *name;
        std::function<void(Json &)> edit;
        std::optional<int> limit;
    };
    const std::vector<Case> cases = {
        {"50", [](Json &d) { d["limits"]["maxObjectSnapshotBatchItems"] = 50; }, 20},
        {"7", [](Json &d) { d["limits"]["maxObjectSnapshotBatchItems"] = 7; }, 7},
        {"0", [](Json &d) { d["limits"]["maxObjectSnapshotBatchItems"] = 0; }, std::nullopt},
        {"missing", [](Json &d) { d.erase("limits"); }, std::nullopt},
        {"no batches", [](Json &d) { d["capabilities"]["objectSnapshotBatch"] = false; }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        round = std::make_shared<PullRound>();
        round->batchLimit = 3;
        FakeCalendarScript script;
        script.editData = c.edit;
        service.script(kPullPath, script);
        pull(QStringLiteral("FULL"));
        EXPECT_EQ(round->batchLimit, c.limit);
    }
    FakeCalendarScript odd;
    odd.editData = [](Json &d) { d["snapshotSeq"] = "12"; };
    service.script(kPullPath, odd);
    pull(QStringLiteral("FULL"));
    EXPECT_FALSE(round->snapshotSeq) << "a sequence that is no integer gives none";
}

TEST_F(AccountPull, InvalidatedCalendarsAreRefreshedWholeAfterThePage)
{
    pullBaseline();
    const std::string stale = uuidOf(81), drafted = uuidOf(82);
    await(commit([&](Json &d) {
        d["records"][stale] = eventRecord(QString::fromStdString(stale), QString::fromStdString(kCalendarId));
        d["records"][drafted] = eventRecord(QString::fromStdString(drafted), QString::fromStdString(kCalendarId));
        d["records"][drafted]["draft"] = timedEvent();
    }));
    // Three changed events (two pull pages), then the calendar invalidated (its snapshot three pages).
    service.model.maxPageSize = 2;
    for (int i = 1; i <= 3; ++i)
        putEvent(withChange(timedEvent(), [](Json &e) { e["title"] = "Changed"; }), uuidOf(i));
    service.model.invalidate(QString::fromStdString(kCalendarId));
    EXPECT_FALSE(pull());
    EXPECT_TRUE(round->changed);
    const std::vector<Json> snapshots = service.requestsTo(kCalendarSnapshotPath);
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(keysOf(snapshots[0]["body"]), (std::vector<std::string>{"contractVersion", "deviceId", "calendarId",
                                                                       "scope", "invalidationSeq", "limit"}));
    EXPECT_GT(snapshots[0]["body"]["invalidationSeq"].get<qint64>(), 0);
    EXPECT_TRUE(snapshots[1]["body"].contains("pageToken"));
    // The refresh ran after the first page, before the second was asked for.
    std::vector<std::string> order;
    for (const Json &entry : service.log()) {
        const QString path = QString::fromStdString(entry["path"].get<std::string>());
        if (path.endsWith(kPullPath))
            order.push_back("pull");
        else if (path.endsWith(kCalendarSnapshotPath) && (order.empty() || order.back() != "snapshot"))
            order.push_back("snapshot");
    }
    EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
              (std::vector<std::string>{"pull", "snapshot", "pull"}));
    EXPECT_EQ(record(stale)["removed"], true);
    EXPECT_FALSE(record(drafted).contains("removed"));
    EXPECT_FALSE(record(uuidOf(1)).value("removed", false));
    EXPECT_EQ(record(uuidOf(1))["server"]["title"], "Changed");
    EXPECT_TRUE(doc()["invalidations"].empty());
}

TEST_F(AccountPull, ABrokenCalendarSnapshotKeepsItsInvalidationFirst)
{
    pullBaseline();
    service.model.maxPageSize = 2; // the calendar's snapshot has three pages
    struct Case {
        const char *name;
        int page;
        std::function<void(Json &)> edit;
        const char *failure;
    };
    const std::vector<Case> cases = {
        {"another epoch", 1, [](Json &d) { d["dataEpoch"] = "OTHER"; }, "Calendar snapshot identity changed."},
        {"another session", 2, [](Json &d) { d["syncSessionId"] = "S9"; }, "Calendar snapshot identity changed."},
        {"another sequence", 2, [](Json &d) { d["snapshotSeq"] = 9; }, "Calendar snapshot identity changed."},
        {"a repeated token", 2,
         [](Json &d) {
             d["nextPageToken"] = "CS|" + d["dataEpoch"].get<std::string>() + "|" + d["calendarId"].get<std::string>() + "|2";
         },
         "Calendar snapshot page token is missing."},
        {"no completion", 3, [](Json &d) { d.erase("completionToken"); },
         "Calendar snapshot completion token is missing."},
    };
    await(commit([](Json &d) {
        d["invalidations"] = Json::array({{{"calendarId", kCalendarId}}, {{"calendarId", "C-OTHER"}, {"changeSeq", 3}}});
    }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = service.requestCount(kCalendarSnapshotPath);
        for (int page = 1; page < c.page; ++page)
            service.script(kCalendarSnapshotPath, FakeCalendarScript{});
        FakeCalendarScript script;
        script.editData = c.edit;
        service.script(kCalendarSnapshotPath, script);
        EXPECT_EQ(failureOf([&] { await(AccountEngineSeam::refreshInvalidations(*engine)); }), c.failure);
        EXPECT_EQ(service.requestCount(kCalendarSnapshotPath) - before, c.page);
        ASSERT_EQ(doc()["invalidations"].size(), 2u);
        EXPECT_EQ(doc()["invalidations"][0]["calendarId"], kCalendarId);
        EXPECT_EQ(service.requestsTo(kCalendarSnapshotPath)[std::size_t(before)]["body"]["invalidationSeq"], 0)
            << "an entry without a sequence asks from 0";
    }
}

// The quarantine on its own: what one history change keeps of a heavy account.
TEST(AccountQuarantine, OnlyRecordsWithLocalWorkAreArchived)
{
    Json document = {{"version", 1}, {"userId", "1001"}, {"dataEpoch", "E1"}, {"records", Json::object()},
                     {"outbox", Json::object()}};
    for (int i = 0; i < 10000; ++i) {
        const QString id = QString::fromStdString(uuidOf(i));
        document["records"][id.toStdString()] = eventRecord(id, QString::fromStdString(kCalendarId));
    }
    document["records"][uuidOf(17)]["draft"] = timedEvent();
    document["records"][uuidOf(4242)]["_instances"] = {{"K", {{"type", "CANCEL"}}}};
    AccountEngineSeam::quarantineEpoch(document, "E2", Instant::fromMillis(1767225600000));
    const Json &archive = document["quarantinedHistories"][0];
    EXPECT_EQ(keysOf(archive["records"]), (std::vector<std::string>{uuidOf(17), uuidOf(4242)}));
    EXPECT_EQ(archive["records"][uuidOf(17)]["draft"], timedEvent());
    EXPECT_EQ(archive["records"][uuidOf(17)]["server"]["eventId"], uuidOf(17)) << "each kept whole";
    EXPECT_TRUE(document["records"].empty());
    EXPECT_EQ(document["dataEpoch"], "E2");

    // A document without an epoch archives nothing.
    Json fresh = {{"version", 1}, {"records", Json::object()}};
    AccountEngineSeam::quarantineEpoch(fresh, "E1", Instant::fromMillis(0));
    EXPECT_FALSE(fresh.contains("quarantinedHistories"));
}

} // namespace
