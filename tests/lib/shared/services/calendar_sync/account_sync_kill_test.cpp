#include "fakes/fake_calendar_service.h"
#include "fakes/test_certificates.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/json.h"
#include "support/test_support.h"
#include "sync_kill_plan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <functional>
#include <random>

using fakes::FakeCalendarScript;
using testing_support::await;

namespace {

const QString kPushKillPath = QStringLiteral("/sync/push");
const QString kPushKillSnapshotPath = QStringLiteral("/sync/object-snapshot");

// A child pushing to or pulling from the fake in this process, killed at a
// point of its work, and the engine that starts again on its store.
class EngineKill : public ::testing::Test {
protected:
    fakes::FakeCalendarService service;
    QString folder = testing_support::tempDir();
    QString path = QDir(folder).filePath(QStringLiteral("preferences.sqlite3"));
    QString authority = QDir(folder).filePath(QStringLiteral("authority.pem"));
    ApiConfiguration configuration = sync_kill::configurationFor(service.server.port());
    QString accountKey = configuration.storageKey(AccountCalendarSyncEngine::accountKeyPrefix + sync_kill::kUser);

    void SetUp() override { seed(); }
    // The stored document the child starts from; `change` edits it first.
    void seed(const std::function<void(Json &)> &change = {})
    {
        QFile pem(authority);
        ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
        pem.write(fakes::TestCertificates::shared().authority.toPem());
        pem.close();
        service.model.addUser(sync_kill::kUser, sync_kill::kToken);
        for (const QString &calendar : {sync_kill::kPushCalendar, sync_kill::kMoveCalendar})
            service.model.createCalendar(sync_kill::kUser, {{"name", "Calendar"}, {"sortOrder", 0}}, calendar);
        service.model.putEvent(sync_kill::pushEventInput(QStringLiteral("To move")), sync_kill::kMovedEvent);
        Json server = Json::object();
        for (const auto &[id, object] : service.model.objects())
            server[id.toStdString()] = service.model.snapshotFor(sync_kill::kUser, object);
        Json document = json::parse(sync_kill::pushSeedText(QStringLiteral("0E6A1C52-8C8A-4D35-9F0B-1D2E3F4A5B6C"),
                                                            service.model.dataEpoch(), server));
        if (change)
            change(document);
        auto store = await(SqlitePreferencesStore::open(path));
        await(store->set(accountKey, json::dumpString(document)));
    }

    // Starts the child on `plan` from `first`; its output gathers in `output`.
    void start(QProcess &child, QByteArray &output, const char *plan, long long first)
    {
        child.setProgram(QStringLiteral(MIRVO_SYNC_KILL_CHILD));
        child.setArguments({path, QString::number(service.server.port()), authority, QString::fromLatin1(plan),
                            QString::number(first)});
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { output += child.readAllStandardOutput(); });
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));
    }
    void kill(QProcess &child, QByteArray &output)
    {
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        output += child.readAllStandardOutput();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    }

    // The stored document as the child left it.
    Json storedDocument()
    {
        auto store = await(SqlitePreferencesStore::open(path));
        return json::parse(await(store->get(accountKey)).value_or(QString()));
    }

    // A new engine on the child's store, running `work` once; the document it leaves.
    Json restartAnd(const std::function<Task<>(AccountCalendarSyncEngine &)> &work)
    {
        auto opened = await(SqlitePreferencesStore::open(path));
        std::shared_ptr<PreferencesStore> store(std::move(opened));
        AccountCalendarSyncEngine engine(configuration, std::make_shared<CalendarSyncDiagnostics>(), store,
                                         AccountCalendarSyncEngine::Options{nullptr, service.clientTls()});
        await(engine.activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), sync_kill::kToken,
                              sync_kill::kUser));
        await(work(engine));
        return *engine.readSnapshot();
    }
    Json restartAndPush()
    {
        return restartAnd([](AccountCalendarSyncEngine &engine) -> Task<> {
            auto pushing = AccountEngineSeam::push(engine);
            co_await std::move(pushing);
        });
    }
    Json restartAndPull()
    {
        return restartAnd([](AccountCalendarSyncEngine &engine) {
            return AccountEngineSeam::pullWithCompensation(engine, std::make_shared<AccountEngineSeam::PullRound>());
        });
    }
    // Every object of the fake is a record of the document, once, not removed.
    void expectMirrorsTheService(const Json &document) const
    {
        for (const auto &[id, object] : service.model.objects()) {
            const Json &record = document["records"].value(id.toStdString(), Json());
            ASSERT_TRUE(record.is_object()) << id.toStdString();
            EXPECT_FALSE(record.value("removed", false)) << id.toStdString();
            EXPECT_EQ(record["server"]["version"], object.version) << id.toStdString();
        }
    }

    // Nothing of the local work is left, and the service applied no mutation twice.
    void expectSettled(const Json &document) const
    {
        EXPECT_TRUE(document["outbox"].empty()) << document["outbox"].dump();
        EXPECT_TRUE(!document.contains("pendingCommands") || document["pendingCommands"].empty());
        for (const auto &[id, record] : document["records"].items())
            EXPECT_FALSE(record.contains("draft") || record.contains("_move") || record.contains("blocked")) << id;
        for (const auto &[id, receipt] : service.model.receipts())
            EXPECT_LE(service.model.applications(id), 1) << id.toStdString();
    }

    // The fake's event: its title and version, or none.
    std::optional<std::pair<std::string, qint64>> serviceEvent(const QString &id) const
    {
        const auto *object = service.model.object(id);
        if (!object || object->status != QLatin1String("ACTIVE"))
            return std::nullopt;
        return std::pair{object->data.value("title", std::string()), object->version};
    }
};

// A script that holds the answer of the next request of its path.
FakeCalendarScript heldAnswer(FakeCalendarScript::Hold when = FakeCalendarScript::Hold::beforeApplying)
{
    FakeCalendarScript held;
    held.hold = when;
    return held;
}

// One point of a push at which the child is killed, the fake holding its answer there.
struct KillPoint {
    const char *name;
    long long edit; // of the "point" plan: 0 a new event, 1 a move
    std::function<void(fakes::FakeCalendarService &)> script;
    int pushes; // requests to the push path in all, the restart's included
};

const KillPoint kKillPoints[] = {
    {"BeforeTheServiceApplied", 0,
     [](fakes::FakeCalendarService &s) {
         s.script(kPushKillPath, heldAnswer());
     },
     2},
    {"AfterTheServiceAppliedBeforeTheReceiptIsStored", 0,
     [](fakes::FakeCalendarService &s) {
         s.script(kPushKillPath, heldAnswer(FakeCalendarScript::Hold::afterApplying));
     },
     2},
    {"AfterTheReceiptBeforeItsConfirmation", 0,
     [](fakes::FakeCalendarService &s) {
         // Without a snapshot in the receipt the confirmation reads the object.
         FakeCalendarScript bare;
         bare.editData = [](Json &data) { data["results"][0].erase("snapshot"); };
         s.script(kPushKillPath, bare);
         s.script(kPushKillSnapshotPath, heldAnswer());
     },
     1},
    {"BetweenAMovesTwoSnapshotReads", 1,
     [](fakes::FakeCalendarService &s) {
         s.script(kPushKillSnapshotPath, FakeCalendarScript{});
         s.script(kPushKillSnapshotPath, heldAnswer());
     },
     1},
};

class PushKillPoint : public EngineKill, public ::testing::WithParamInterface<KillPoint> {};

// Killed at the point, the engine started again finishes the edit with one
// push: the service holds it once, the document nothing of it.
TEST_P(PushKillPoint, ARestartAndOnePushFinishTheEditOnce)
{
    const KillPoint &point = GetParam();
    point.script(service);
    QProcess child;
    QByteArray output;
    start(child, output, "point", point.edit);
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1 || child.state() != QProcess::Running; }))
        << service.server.describeConnections().toStdString();
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    kill(child, output);
    ASSERT_TRUE(output.contains("\n" + QByteArray::number(point.edit) + "\n")) << "the edit was acknowledged";
    EXPECT_FALSE(output.contains("pushed"));

    const Json before = storedDocument();
    ASSERT_EQ(before["outbox"].size(), 1u) << "the mutation was frozen before it was sent";
    const std::string mutationId = before["outbox"].begin().key();
    const Json document = restartAndPush();
    expectSettled(document);
    EXPECT_EQ(service.requestCount(kPushKillPath), point.pushes);
    EXPECT_EQ(service.model.applications(QString::fromStdString(mutationId)), 1);
    if (point.edit == 0) {
        EXPECT_EQ(serviceEvent(sync_kill::streamEventId(0)),
                  std::make_optional(std::pair{sync_kill::streamTitle(0).toStdString(), qint64(1)}));
        EXPECT_EQ(document["records"][sync_kill::streamEventId(0).toStdString()]["server"]["version"], 1);
    } else {
        EXPECT_FALSE(serviceEvent(sync_kill::kMovedEvent)) << "the source is gone";
        EXPECT_EQ(serviceEvent(sync_kill::kMoveDestination), std::make_optional(std::pair{std::string("Moved"), qint64(1)}));
        EXPECT_EQ(document["records"][sync_kill::kMoveDestination.toStdString()]["server"]["calendarId"],
                  sync_kill::kMoveCalendar.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Points, PushKillPoint, ::testing::ValuesIn(kKillPoints),
                         [](const auto &info) { return std::string(info.param.name); });

// The numbers of the steps the child reported, complete lines only.
long long lastStep(const QByteArray &output, long long none)
{
    long long last = none;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].isEmpty() && lines[i] != "linked" && lines[i] != "pushed")
            last = lines[i].toLongLong();
    return last;
}

// What the service and the document hold once every step up to `last` of
// the stream was pushed: each event its last title, its version one per
// applied edit.
bool streamSettledAt(const fakes::FakeCalendarModel &model, const Json &document, long long last)
{
    for (long long step = 0; step <= last + 2; ++step) {
        if (sync_kill::streamRetitles(step))
            continue;
        const QString id = sync_kill::streamEventId(step);
        const auto *object = model.object(id);
        const bool retitled = sync_kill::streamRetitles(step + 1) && step + 1 <= last;
        if (step > last) {
            if (object || document["records"].contains(id.toStdString()))
                return false;
            continue;
        }
        const std::string title = sync_kill::streamTitle(retitled ? step + 1 : step).toStdString();
        if (!object || object->data.value("title", std::string()) != title || object->version != (retitled ? 2 : 1))
            return false;
        const Json &record = document["records"].value(id.toStdString(), Json::object());
        if (record.value("server", Json::object()).value("title", std::string()) != title)
            return false;
    }
    return true;
}

// A child making edits and pushing each, killed at random points: after a
// restart and one push the service holds every acknowledged edit exactly once
// (and perhaps the one in flight), nothing twice, and no local work is left.
TEST_F(EngineKill, KilledAtRandomPointsOfEditsAndPushesNothingIsLostOrDoubled)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::printf("push kill seed %u\n", seed);
    std::mt19937 random(seed);
    long long next = 0;
    int killedWithEdits = 0;
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < 12 && budget.elapsed() < 60000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", first step " << next);
        QProcess child;
        QByteArray output;
        start(child, output, "stream", next);
        const auto stepsSeen = [&] { return lastStep(output, next - 1); };
        const int wanted = std::uniform_int_distribution<int>(0, 4)(random);
        ASSERT_TRUE(fakes::waitUntil(
            [&] { return stepsSeen() - next + 1 >= wanted || child.state() != QProcess::Running; }));
        const int moreMs = std::uniform_int_distribution<int>(0, 60)(random);
        QElapsedTimer extra;
        extra.start();
        fakes::waitUntil([&] { return extra.elapsed() >= moreMs; });
        kill(child, output);
        const long long acknowledged = stepsSeen();
        if (acknowledged >= next)
            ++killedWithEdits;

        const Json document = restartAndPush();
        expectSettled(document);
        std::optional<long long> settled;
        for (long long last : {acknowledged, acknowledged + 1})
            if (streamSettledAt(service.model, document, last))
                settled = last;
        ASSERT_TRUE(settled) << "the service does not hold each edit up to step " << acknowledged << " once";
        next = *settled + 1;
    }
    EXPECT_GT(killedWithEdits, 0);
}

// ---- pulls

const QString kPullKillPath = QStringLiteral("/sync/pull");
const QString kWholeCalendarKillPath = QStringLiteral("/sync/calendar-snapshot");

// Objects enough for three pages of two.
void addPagedEvents(fakes::FakeCalendarService &service)
{
    service.model.maxPageSize = 2;
    for (int i = 1; i <= 3; ++i)
        service.model.putEvent(sync_kill::pushEventInput(QStringLiteral("Paged %1").arg(i)),
                               QStringLiteral("E0000000-0000-4000-8000-0000000000B%1").arg(i));
}

// Killed with page 3 of a full pull held, the restart resumes the paging
// with the stored token in the same session at the service.
TEST_F(EngineKill, AFullPagingKilledAfterPageTwoResumesInItsSession)
{
    addPagedEvents(service);
    seed([](Json &d) { d["baselineReady"] = false; });
    // The child's link, then pages 1 and 2; page 3 is held.
    for (int i = 0; i < 3; ++i)
        service.script(kPullKillPath, FakeCalendarScript{});
    service.script(kPullKillPath, heldAnswer());
    QProcess child;
    QByteArray output;
    start(child, output, "pull", 0);
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1 || child.state() != QProcess::Running; }));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    kill(child, output);

    const Json stored = storedDocument()["pull"];
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["mode"], "FULL");
    EXPECT_EQ(stored["pageTokens"].size(), 2u);
    const int before = service.requestCount(kPullKillPath);
    const Json document = restartAndPull();
    const std::vector<Json> pulls = service.requestsTo(kPullKillPath);
    const Json &resumed = pulls.at(std::size_t(before))["body"];
    EXPECT_EQ(resumed["mode"], "FULL");
    EXPECT_EQ(resumed["pageToken"], stored["pageToken"]);
    EXPECT_NE(resumed["pageToken"].get<std::string>().find("|" + stored["session"].get<std::string>() + "|"),
              std::string::npos);
    EXPECT_FALSE(document.contains("pull"));
    EXPECT_TRUE(document["baselineReady"].get<bool>());
    expectMirrorsTheService(document);
}

// Killed while it quarantines the old history (at random points after the
// service refused it), the restart finds the old state or the new one, never
// a mix, and its own pull leaves exactly one archive of the local edit.
TEST_F(EngineKill, AQuarantineKilledMidwayLeavesTheOldOrTheNewHistory)
{
    const unsigned seedValue = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seedValue);
    std::mt19937 random(seedValue);
    const std::string edited = sync_kill::kMovedEvent.toStdString();
    int oldStates = 0, newStates = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        seed([&](Json &d) { d["records"][edited]["draft"] = sync_kill::pushEventInput(QStringLiteral("Mine")); });
        const std::string oldEpoch = service.model.dataEpoch().toStdString();
        service.model.replaceEpoch();
        // The pull after the quarantine is held, so the child stops there at the latest.
        service.script(kPullKillPath, FakeCalendarScript{});
        service.script(kPullKillPath, FakeCalendarScript{});
        service.script(kPullKillPath, heldAnswer());
        const int before = service.requestCount(kPullKillPath);
        QProcess child;
        QByteArray output;
        start(child, output, "pull", 0);
        ASSERT_TRUE(fakes::waitUntil([&] {
            return service.requestCount(kPullKillPath) - before >= 2 || child.state() != QProcess::Running;
        }));
        const int moreMs = std::uniform_int_distribution<int>(0, 60)(random);
        QElapsedTimer extra;
        extra.start();
        fakes::waitUntil([&] { return extra.elapsed() >= moreMs || service.heldCount() == 1; });
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        kill(child, output);
        service.clearScripts();

        const Json stored = storedDocument();
        const bool old = stored["dataEpoch"] == oldEpoch;
        const Json &archives = stored.value("quarantinedHistories", Json::array());
        if (old) {
            ++oldStates;
            EXPECT_TRUE(archives.empty());
            EXPECT_TRUE(stored["records"][edited].contains("draft"));
        } else {
            ++newStates;
            EXPECT_EQ(stored["dataEpoch"], service.model.dataEpoch().toStdString());
            ASSERT_EQ(archives.size(), 1u);
            EXPECT_TRUE(archives[0]["records"][edited].contains("draft"));
            EXPECT_TRUE(stored["records"].empty() || !stored["records"].contains(edited) ||
                        !stored["records"][edited].contains("draft"));
        }
        const Json document = restartAndPull();
        ASSERT_EQ(document["quarantinedHistories"].size(), 1u) << "archived once";
        EXPECT_EQ(document["quarantinedHistories"][0]["dataEpoch"], oldEpoch);
        EXPECT_FALSE(document["records"][edited].contains("draft"));
        expectMirrorsTheService(document);
        service.releaseHeld();
    }
    std::printf("quarantine kills: %d old, %d new\n", oldStates, newStates);
}

// Killed with page 2 of an invalidated calendar's snapshot held, the restart
// pages that calendar again from its first page.
TEST_F(EngineKill, AnInvalidationRefreshKilledMidwayStartsItsCalendarAgain)
{
    addPagedEvents(service);
    seed([](Json &d) {
        d["invalidations"] = Json::array({{{"calendarId", sync_kill::kPushCalendar.toStdString()}, {"changeSeq", 0}}});
    });
    service.script(kWholeCalendarKillPath, FakeCalendarScript{});
    service.script(kWholeCalendarKillPath, heldAnswer());
    QProcess child;
    QByteArray output;
    start(child, output, "pull", 0);
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1 || child.state() != QProcess::Running; }));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    kill(child, output);
    EXPECT_EQ(storedDocument()["invalidations"].size(), 1u);

    const int before = service.requestCount(kWholeCalendarKillPath);
    const Json document = restartAndPull();
    const std::vector<Json> wholes = service.requestsTo(kWholeCalendarKillPath);
    ASSERT_GT(wholes.size(), std::size_t(before));
    EXPECT_FALSE(wholes[std::size_t(before)]["body"].contains("pageToken")) << "from the first page";
    EXPECT_TRUE(document["invalidations"].empty());
    expectMirrorsTheService(document);
}

} // namespace
