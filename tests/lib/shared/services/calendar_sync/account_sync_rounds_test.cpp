/*
 * Drives the account sync engine through whole rounds against a fake service and checks the
 * requests sent, the stored document, the phase and the reported activities. The engine's timers
 * run on a clock that the tests advance by hand, while waitUntil lets the exchange with the
 * service proceed. Scripts queued per path steer the service: a refusal, an edited answer, or a
 * held one that keeps a round in progress while the test edits, signs out or asks for another
 * round. A script has to be queued before the request it is meant for, and a held answer released
 * before its task is awaited.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

#include "shared/utils/iso8601.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace account_event_fixtures;
using namespace account_sync_testing;
using fakes::FakeCalendarScript;
using fakes::waitUntil;
using testing_support::await;

namespace sync_rounds_testing {

const QString kPull = QStringLiteral("/sync/pull");
const QString kPush = QStringLiteral("/sync/push");
const QString kAck = QStringLiteral("/sync/ack");
const QString kTodo = QStringLiteral("/sync/todo");
// The same id in both string forms: the service and the engine take a QString, while JSON keys
// need the std::string kEventId.
const QString kEvent = QString::fromStdString(kEventId);
// The tests count on one periodic tick per advance of this length, so four ticks make up the 120
// seconds of a Retry-After.
constexpr qint64 kPeriodMs = 30000;

// Takes the script by value, so a refusal can be held as well as a normal answer. The request
// counts in heldCount until releaseHeld lets it go.
FakeCalendarScript heldScript(FakeCalendarScript script = {})
{
    script.hold = FakeCalendarScript::Hold::beforeApplying;
    return script;
}

// The account engine's rounds against the fake service: one calendar and one
// event there, a new document here.
class SyncRounds : public ::testing::Test, protected EngineFixture {
protected:
    // Shares its clock with the engine, so one advance moves both and times computed on either
    // side can be compared exactly.
    fakes::FakeCalendarService service{clock};
    std::vector<CalendarSyncActivity> activities;

    // The user, calendar and event exist before the engine does, so the first pull already finds
    // them. The callback is set before activation; the first test then expects exactly three
    // activities after one round, which also shows that activation reports none.
    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        service.model.createCalendar(kUser, {{"name", "Mine"}, {"color", "#112233"}, {"sortOrder", 0}},
                                     QString::fromStdString(kCalendarId));
        service.model.putEvent(timedEvent(), kEvent);
        engine = std::make_unique<AccountCalendarSyncEngine>(
            service.configuration(), diagnostics, store,
            AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
        engine->setActivityCallback([this](const CalendarSyncActivity &a) { activities.push_back(a); });
        activate();
    }
    void sync(bool forceFull = false) { await(engine->synchronize(forceFull)); }
    // Awaits the task and turns its failure into text. Only CalendarSyncFailure is caught, so
    // another exception still fails the test, and the fixed text for success makes a wrong
    // comparison readable.
    static QString failureOf(Task<> task)
    {
        try {
            await(std::move(task));
        } catch (const CalendarSyncFailure &failure) {
            return failure.message();
        }
        return QStringLiteral("(no failure)");
    }
    const Json &doc() const { return *engine->readSnapshot(); }
    int requests(const QString &path) const { return service.requestCount(path); }
    // Returns the metadata of the entries with this name in logged order, so back() is the latest
    // round's. The sizes count from the start of the test, the first sync included.
    std::vector<Json> logged(const char *event) const
    {
        std::vector<Json> out;
        for (const Json &entry : diagnostics->events())
            if (entry["event"] == event)
                out.push_back(entry["metadata"]);
        return out;
    }
    int finishedRounds() const
    {
        return int(std::count_if(activities.begin(), activities.end(), [](const CalendarSyncActivity &a) {
            return a.kind == CalendarSyncActivity::Kind::roundFinished;
        }));
    }
    // Searches from the end for the latest finished round, as a local change may have been
    // reported since. Needs at least one finished round, because the iterator is dereferenced
    // without a check.
    const CalendarSyncActivity &lastFinished() const
    {
        auto it = std::find_if(activities.rbegin(), activities.rend(), [](const CalendarSyncActivity &a) {
            return a.kind == CalendarSyncActivity::Kind::roundFinished;
        });
        return *it;
    }
    // The user's edit of the service's event: a new title, one local commit.
    void retitle(const char *title)
    {
        const Json &record = doc()["records"][kEventId];
        Json input = AccountEngineSeam::eventInput(record["server"]);
        input["title"] = title;
        await(engine->saveEvent(record["revision"].get<qint64>(), kEvent, std::move(input)));
    }
    std::string titleAtService() const { return service.model.object(kEvent)->data["title"].get<std::string>(); }
    void put(const char *key, Json value)
    {
        await(commit([key, value](Json &d) { d[key] = value; }));
    }
    // A to-do mark the service cannot take: the event is unknown there.
    void strandedMark()
    {
        await(commit([](Json &d) {
            d["todoIntents"]["missing"] = {
                {"eventId", uuidOf(77)}, {"date", "2026-05-01"}, {"completed", true}, {"clientUpdatedAt", 1}};
        }));
    }
    // Runs the periodic tick once; true when it started a round.
    bool tickStartsARound()
    {
        const int pulls = requests(kPull);
        clock.advance(kPeriodMs);
        testing_support::drainEvents();
        if (requests(kPull) == pulls && !engine->syncing())
            return false;
        EXPECT_TRUE(waitUntil([&] { return !engine->syncing(); }));
        return true;
    }
};

TEST_F(SyncRounds, ARoundPullsPushesAcknowledgesAndReportsItsSteps)
{
    EXPECT_EQ(engine->phase(), "IDLE");
    EXPECT_TRUE(engine->foreground());
    sync();
    EXPECT_EQ(engine->phase(), "COMPLETED");
    EXPECT_FALSE(engine->message());
    EXPECT_TRUE(engine->baselineReady());
    EXPECT_EQ(doc()["records"][kEventId]["server"]["title"], "Standup");
    // The acknowledgement has to carry the cursor the pull stored, and the service has to record
    // it for this device. Only then is pendingAck false and the completion time set.
    ASSERT_EQ(requests(kAck), 1);
    const Json ack = service.requestsTo(kAck)[0]["body"];
    EXPECT_EQ(keysOf(ack), (std::vector<std::string>{"contractVersion", "deviceId", "scope", "cursor"}));
    EXPECT_EQ(ack["cursor"], doc()["cursor"]);
    EXPECT_EQ(service.model.acknowledged().at(*engine->deviceId()), QString::fromStdString(doc()["cursor"].get<std::string>()));
    EXPECT_EQ(doc()["pendingAck"], false);
    EXPECT_EQ(doc()["lastCompletedAt"], iso8601::formatUtc(clock.now()).toStdString());
    EXPECT_EQ(engine->lastCompletedAt(), clock.now());

    const std::vector<Json> started = logged("SYNC_STARTED"), finished = logged("SYNC_FINISHED");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(finished.size(), 1u);
    // The round id is an upper-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, A or B. The same id in the start and finish entries ties them together.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(QString::fromStdString(started[0]["roundID"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(started[0]["forceFull"], false);
    // Without a cursor the first round has to be a full one. The round after the edit below
    // reports NONE and hasCursor true, so it continues from the stored cursor.
    EXPECT_EQ(started[0]["fullReason"], "BASELINE_REQUIRED");
    EXPECT_EQ(started[0]["hasCursor"], false);
    EXPECT_EQ(finished[0]["roundID"], started[0]["roundID"]);
    EXPECT_EQ(finished[0]["phase"], "COMPLETED");
    EXPECT_FALSE(finished[0].contains("errorCode"));

    using Kind = CalendarSyncActivity::Kind;
    ASSERT_EQ(activities.size(), 3u);
    EXPECT_EQ(activities[0].kind, Kind::roundStarted);
    EXPECT_EQ(activities[1].kind, Kind::uploadsConfirmed);
    EXPECT_EQ(activities[2].kind, Kind::roundFinished);
    EXPECT_TRUE(activities[2].success);

    // A local edit goes out one second after it was made.
    retitle("Moved");
    EXPECT_EQ(activities.back().kind, Kind::localChange);
    EXPECT_EQ(activities.back().pendingCount, 1);
    // Stopping at 999 ms and then adding 1 ms pins the delay to exactly one second: a shorter one
    // would already have pushed at the first check.
    clock.advance(999);
    testing_support::drainEvents();
    EXPECT_EQ(requests(kPush), 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return finishedRounds() == 2; }));
    EXPECT_EQ(titleAtService(), "Moved");
    EXPECT_EQ(engine->pendingCount(), 0);
    EXPECT_EQ(logged("SYNC_STARTED").back()["fullReason"], "NONE");
    EXPECT_EQ(logged("SYNC_STARTED").back()["hasCursor"], true);
}

TEST_F(SyncRounds, AQuietRoundSendsOnlyThePull)
{
    sync();
    const int pulls = requests(kPull), acks = requests(kAck);
    sync();
    EXPECT_EQ(requests(kPull), pulls + 1);
    EXPECT_EQ(requests(kAck), acks) << "nothing changed since the last acknowledgement";
    // The log covers all paths, so this total also proves that neither round sent a push or a
    // to-do request: the first round's pulls and acknowledgement, plus one pull.
    EXPECT_EQ(service.log().size(), std::size_t(pulls + acks + 1));

    // A change at the service is acknowledged again.
    service.model.putEvent(withChange(timedEvent(), [](Json &e) { e["title"] = "Elsewhere"; }), QString::fromStdString(uuidOf(2)));
    sync();
    EXPECT_EQ(requests(kAck), acks + 1);
    EXPECT_EQ(doc()["records"][uuidOf(2)]["server"]["title"], "Elsewhere");
}

TEST_F(SyncRounds, RequestsDuringARoundJoinIt)
{
    sync();
    const int pulls = requests(kPull);
    service.script(kPull, heldScript());
    // The tasks run before they are awaited, which lets the test act while the pull is held. The
    // second and third calls find a round in progress and share its result instead of starting
    // their own.
    Task<> first = engine->synchronize();
    Task<> second = engine->synchronize();
    Task<> third = engine->synchronize();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    EXPECT_TRUE(engine->syncing());
    EXPECT_EQ(engine->phase(), "SYNCING");
    service.releaseHeld();
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    EXPECT_EQ(requests(kPull), pulls + 1);
    // One entry from the first sync and one for the three joined requests.
    EXPECT_EQ(logged("SYNC_STARTED").size(), 2u);
    EXPECT_FALSE(engine->syncing());
}

TEST_F(SyncRounds, AnEditDuringARoundChainsExactlyOneMore)
{
    sync();
    // A change at the service makes the round acknowledge; its answer waits.
    service.model.putEvent(timedEvent(), QString::fromStdString(uuidOf(2)));
    service.script(kAck, heldScript());
    Task<> running = engine->synchronize();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    retitle("During");
    // The edit's one-second delay runs out while the acknowledgement is still held. The due round
    // may not start then, but it must not be lost either: it follows once the running one ends.
    clock.advance(1000);
    testing_support::drainEvents();
    EXPECT_EQ(requests(kPush), 0) << "the edit waits for the running round";
    service.releaseHeld();
    await(std::move(running));
    ASSERT_TRUE(waitUntil([&] { return finishedRounds() == 3; }));
    // Draining once more gives a surplus fourth round the chance to show itself. The three
    // expected ones are the first sync, the held round and the one that sends the edit.
    testing_support::drainEvents();
    EXPECT_EQ(finishedRounds(), 3);
    EXPECT_EQ(logged("SYNC_STARTED").size(), 3u);
    EXPECT_EQ(titleAtService(), "During");
    EXPECT_EQ(engine->phase(), "COMPLETED");
}

TEST_F(SyncRounds, AFullRoundAskedForDuringARoundFollowsItUnlessItFails)
{
    sync();
    // The running round fails: the full round does not run.
    service.script(kPull, heldScript(FakeCalendarScript::refusal(400)));
    Task<> running = engine->synchronize();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    Task<> full = engine->synchronize(true);
    service.releaseHeld();
    EXPECT_EQ(failureOf(std::move(running)), "Refused.");
    // The caller who asked for the full round gets the failure of the round it waited for. Only
    // two starts are logged, and the baseline stays ready because the request was dropped without
    // touching it.
    EXPECT_EQ(failureOf(std::move(full)), "Refused.");
    EXPECT_EQ(logged("SYNC_STARTED").size(), 2u);
    EXPECT_TRUE(engine->baselineReady());

    // It succeeds: a full round follows with nothing pending.
    const int pulls = requests(kPull);
    service.script(kPull, heldScript());
    running = engine->synchronize();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    full = engine->synchronize(true);
    service.releaseHeld();
    await(std::move(running));
    await(std::move(full));
    const std::vector<Json> started = logged("SYNC_STARTED");
    // The four starts are the first sync, the failed round, the held round and the full round that
    // follows it.
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[3]["forceFull"], true);
    EXPECT_EQ(started[3]["fullReason"], "EXPLICIT_FULL");
    const std::vector<Json> sent = service.requestsTo(kPull);
    ASSERT_GT(int(sent.size()), pulls + 1);
    // With pulls requests sent before, index pulls is the held round's request and index pulls + 1
    // the first one of the full round. The assertion above keeps the index in range.
    EXPECT_EQ(sent[std::size_t(pulls) + 1]["body"]["mode"], "FULL");
    EXPECT_EQ(engine->phase(), "COMPLETED");
    EXPECT_TRUE(engine->baselineReady());
}

TEST_F(SyncRounds, TheRetryGateHoldsRoundsUntilItsTime)
{
    sync();
    const QRegularExpression form(
        QStringLiteral(R"(^Please retry after (\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})\.$)"));
    struct Case {
        const char *name;
        // Computed from the clock when the case runs, because the rounds before it may have moved
        // the time.
        std::function<std::string(Instant now)> stored;
        bool gated;
    } cases[] = {
        {"a minute ahead", [](Instant now) { return iso8601::formatUtc(now.plusSeconds(60)).toStdString(); }, true},
        {"a minute ago", [](Instant now) { return iso8601::formatUtc(now.plusSeconds(-60)).toStdString(); }, false},
        {"not a time", [](Instant) { return std::string("after lunch"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put("retryAfter", c.stored(clock.now()));
        const int requestsBefore = int(service.log().size());
        const std::size_t eventsBefore = diagnostics->events().size(), activitiesBefore = activities.size();
        const QString phase = engine->phase();
        // A time that has passed and a text that cannot be read behave alike: the round runs and
        // removes the stored value.
        if (!c.gated) {
            sync();
            EXPECT_EQ(engine->phase(), "COMPLETED");
            EXPECT_FALSE(doc().contains("retryAfter"));
            continue;
        }
        // A gated call fails before the round begins, so the phase, the request log, the
        // diagnostics and the activities all stay as they were.
        const QString failure = failureOf(engine->synchronize());
        const QRegularExpressionMatch match = form.match(failure);
        ASSERT_TRUE(match.hasMatch()) << failure.toStdString();
        // The text is the instant on the device's wall clock.
        const QDateTime local = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // QDateTime reads a text without a zone as local time, so comparing milliseconds since the
        // epoch holds in whatever time zone the test runs.
        EXPECT_EQ(local.toMSecsSinceEpoch(), clock.now().plusSeconds(60).millis());
        EXPECT_EQ(engine->phase(), phase);
        EXPECT_EQ(int(service.log().size()), requestsBefore);
        EXPECT_EQ(diagnostics->events().size(), eventsBefore) << "nothing logged";
        EXPECT_EQ(activities.size(), activitiesBefore);
    }
}

TEST_F(SyncRounds, AFarRetryTimeWaitsAtMostAnHourAndAManualSyncPassesIt)
{
    sync();
    const Instant start = clock.now();
    const std::string yearAhead = iso8601::formatUtc(start.plusSeconds(365LL * 86400)).toStdString();
    put("retryAfter", yearAhead);
    const int pulls = requests(kPull);
    qint64 waitedMs = 0;
    // Two hours bound the loop in case no round ever starts. An hour is 120 ticks of 30 seconds,
    // and the checks below allow one tick more, so the round has to come after 3600 to 3630
    // seconds.
    while (requests(kPull) == pulls && waitedMs < 2 * 3600 * 1000) {
        tickStartsARound();
        waitedMs += kPeriodMs;
    }
    EXPECT_GE(waitedMs, 3600 * 1000);
    EXPECT_LE(waitedMs, 3600 * 1000 + kPeriodMs);
    EXPECT_EQ(engine->phase(), "COMPLETED");
    EXPECT_FALSE(doc().contains("retryAfter"));

    put("retryAfter", yearAhead);
    await(engine->requestManualSync());
    // One pull from the round the loop ended with and one from the manual sync, which ran although
    // the stored time was a year ahead again.
    EXPECT_EQ(requests(kPull), pulls + 2);
    EXPECT_EQ(engine->phase(), "COMPLETED");
    EXPECT_FALSE(doc().contains("retryAfter"));
}

TEST_F(SyncRounds, FailuresSetThePhaseAndTheRetryTime)
{
    sync();
    // Refused credentials: no local-change timer afterwards, no periodic round.
    service.script(kPull, FakeCalendarScript::refusal(401));
    EXPECT_EQ(failureOf(engine->synchronize()), "Refused.");
    EXPECT_EQ(engine->phase(), "AUTH_REQUIRED");
    EXPECT_EQ(engine->message(), "Refused.");
    ASSERT_TRUE(engine->lastFailure());
    EXPECT_EQ(engine->lastFailure()->httpStatus(), 401);
    EXPECT_EQ(logged("SYNC_FINISHED").back()["errorCode"], 401);
    EXPECT_FALSE(lastFinished().success);
    // The number of timers is compared around the edit: equal counts mean that the edit did not
    // schedule its one-second round, which would only be refused again.
    const int timers = clock.pendingTimers();
    retitle("Offline edit");
    EXPECT_EQ(clock.pendingTimers(), timers);
    EXPECT_FALSE(tickStartsARound());
    EXPECT_EQ(requests(kPush), 0);

    // A retryable failure with a time: stored in UTC, and the rounds wait for it.
    FakeCalendarScript busy = FakeCalendarScript::refusal(503);
    busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("120")));
    service.script(kPull, busy);
    const Instant failedAt = clock.now();
    // A direct call still reaches the service in AUTH_REQUIRED; only the rounds the engine starts
    // by itself are held back.
    EXPECT_EQ(failureOf(engine->synchronize()), "Refused.");
    EXPECT_EQ(engine->phase(), "BACKOFF");
    EXPECT_EQ(doc()["retryAfter"], iso8601::formatUtc(failedAt.plusSeconds(120)).toStdString());
    EXPECT_TRUE(QString::fromStdString(doc()["retryAfter"].get<std::string>()).endsWith(QLatin1Char('Z')));
    const int pulls = requests(kPull);
    // The stored time is 120 seconds after the failure. Ticks at 30, 60 and 90 seconds are
    // refused, and the fourth, at exactly 120, starts the round that also sends the edit made
    // while signed out.
    EXPECT_FALSE(tickStartsARound());
    EXPECT_FALSE(tickStartsARound());
    EXPECT_FALSE(tickStartsARound());
    EXPECT_EQ(requests(kPull), pulls);
    EXPECT_TRUE(tickStartsARound());
    EXPECT_EQ(engine->phase(), "COMPLETED");
    EXPECT_EQ(titleAtService(), "Offline edit");
    EXPECT_FALSE(doc().contains("retryAfter"));
}

TEST_F(SyncRounds, ThePeriodicTickSkipsOnlyWhatWaitsForTheUser)
{
    sync();
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *phase;
        bool ticks;
    } cases[] = {
        {"credentials refused",
         [this] { service.script(kPull, FakeCalendarScript::refusal(401)); }, "AUTH_REQUIRED", false},
        {"a failure that is not retryable",
         [this] { service.script(kPull, FakeCalendarScript::refusal(400)); }, "ACTION_REQUIRED", false},
        {"a mark still waiting", [this] { strandedMark(); }, "ACTION_REQUIRED", true},
        {"a retryable failure",
         [this] { service.script(kPull, FakeCalendarScript::refusal(503)); }, "BACKOFF", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        try {
            sync();
        } catch (const CalendarSyncFailure &) {
        }
        EXPECT_EQ(engine->phase(), c.phase);
        EXPECT_EQ(tickStartsARound(), c.ticks);
        // A mark left behind would keep the following case's rounds from completing.
        await(commit([](Json &d) { d.erase("todoIntents"); }));
    }
}

TEST_F(SyncRounds, WhatHoldsTheCompletionTimeBack)
{
    sync();
    const std::string earlier = "2025-12-31T00:00:00.000Z";
    struct Case {
        const char *name;
        std::function<void()> arrange;
    } cases[] = {
        {"an open conflict",
         [this] {
             await(commit([](Json &d) { d["records"][kEventId]["conflict"] = {{"kind", "fields"}, {"paths", {"title"}}}; }));
         }},
        {"a mark the service cannot take yet", [this] { strandedMark(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written after the sync above, which sets its own completion time. A fixed old value
        // shows whether the round replaced it.
        put("lastCompletedAt", earlier);
        // One second in the past, so the gate lets the round through. The round has to clear the
        // value even though it does not count as completed.
        put("retryAfter", iso8601::formatUtc(clock.now().plusSeconds(-1)).toStdString());
        c.arrange();
        sync();
        EXPECT_EQ(engine->phase(), "ACTION_REQUIRED");
        EXPECT_FALSE(engine->message());
        // The round itself succeeded: the phase asks for action, but there is no message and no
        // failure.
        EXPECT_TRUE(lastFinished().success);
        EXPECT_EQ(doc()["lastCompletedAt"], earlier);
        EXPECT_FALSE(doc().contains("retryAfter"));
        await(commit([](Json &d) {
            d["records"][kEventId].erase("conflict");
            d.erase("todoIntents");
        }));
    }
    // A stored time that does not read is none.
    put("lastCompletedAt", "yesterday");
    EXPECT_FALSE(engine->lastCompletedAt());
}

TEST_F(SyncRounds, TheRoundChecksTheCursorAndTheAcknowledgement)
{
    // The acknowledgement answered for another history: not settled.
    FakeCalendarScript otherEpoch;
    otherEpoch.applyAnyway = true;
    otherEpoch.editData = [](Json &d) { d["dataEpoch"] = "EPOCH-OTHER"; };
    service.script(kAck, otherEpoch);
    // This is the document's first round, so an acknowledgement is due. The answer names another
    // epoch, so pendingAck stays true and no completion time is stored.
    EXPECT_EQ(failureOf(engine->synchronize()), "Calendar history changed while acknowledging data.");
    EXPECT_EQ(engine->phase(), "ACTION_REQUIRED");
    EXPECT_EQ(doc()["pendingAck"], true);
    EXPECT_FALSE(doc().contains("lastCompletedAt"));

    // A cursor that is not text when the round would acknowledge it.
    await(commit([](Json &d) {
        d["todoIntents"]["mark"] = {
            {"eventId", kEventId}, {"date", "2026-05-01"}, {"completed", true}, {"clientUpdatedAt", 1}};
    }));
    // The to-do request comes after the pull and before the acknowledgement. Holding it gives the
    // test a moment to spoil the cursor after the pull has stored a good one.
    service.script(kTodo, heldScript(FakeCalendarScript::refusal(503)));
    Task<> running = engine->synchronize();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    put("cursor", 12345);
    service.releaseHeld();
    // The failure is about the cursor and not the refused to-do request, so a 503 on that path
    // does not end the round before the acknowledgement.
    EXPECT_EQ(failureOf(std::move(running)), "The calendar server did not provide a completed cursor.");
    EXPECT_EQ(engine->phase(), "ACTION_REQUIRED");
    EXPECT_EQ(engine->message(), "The calendar server did not provide a completed cursor.");
    EXPECT_FALSE(lastFinished().success);
}

TEST_F(SyncRounds, SignOutDuringARoundEndsItSilently)
{
    sync();
    service.script(kPull, heldScript());
    Task<> running = engine->synchronize();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    const int finished = finishedRounds();
    await(engine->deactivate());
    service.releaseHeld();
    // Whoever awaits the round still gets a failure. The silence concerns the activities, the
    // diagnostics and the phase.
    EXPECT_NE(failureOf(std::move(running)), "(no failure)");
    testing_support::drainEvents();
    EXPECT_EQ(finishedRounds(), finished);
    // The first sync had logged its finish too, so an empty list means that its entry is gone
    // after the sign-out and that the ended round added none.
    EXPECT_TRUE(logged("SYNC_FINISHED").empty());
    EXPECT_FALSE(engine->syncing());
    EXPECT_EQ(engine->phase(), "IDLE");
}

TEST_F(SyncRounds, AChangeWaitingWhenTheAppLeavesGoesOutAfterItsReturn)
{
    sync();
    retitle("Away");
    const int pulls = requests(kPull), finished = finishedRounds();
    engine->setForeground(false);
    // Leaving the foreground starts the waiting change's round at once, without an advance of the
    // clock. That round ends without a request or a message, and the change stays pending.
    ASSERT_TRUE(waitUntil([&] { return finishedRounds() == finished + 1; }));
    EXPECT_EQ(engine->phase(), "IDLE");
    EXPECT_FALSE(engine->message());
    EXPECT_EQ(requests(kPull), pulls) << "refused before it was sent";
    EXPECT_EQ(engine->pendingCount(), 1);
    // Nothing runs in the background.
    clock.advance(5 * kPeriodMs);
    testing_support::drainEvents();
    EXPECT_EQ(finishedRounds(), finished + 1);

    engine->setForeground(true);
    // The return alone starts the round, as the clock is not advanced again.
    ASSERT_TRUE(waitUntil([&] { return finishedRounds() == finished + 2; }));
    EXPECT_EQ(titleAtService(), "Away");
    EXPECT_EQ(engine->phase(), "COMPLETED");
}

TEST_F(SyncRounds, CountersReadTheDocument)
{
    EXPECT_EQ(engine->deviceId(), store->values.value(QStringLiteral("mirvo.calendar.device.v1")));
    EXPECT_EQ(engine->quarantinedHistoryCount(), 0);
    put("quarantinedHistories", Json::array({Json::object(), Json::object()}));
    EXPECT_EQ(engine->quarantinedHistoryCount(), 2);
    // No round has run, so these are the only entries to count: the draft of A, the deletion of B
    // that the service still holds, and one pending command make three.
    await(commit([](Json &d) {
        d["records"]["A"] = {{"id", "A"}, {"type", "EVENT"}, {"draft", timedEvent()}};
        d["records"]["B"] = {{"id", "B"}, {"type", "EVENT"}, {"deleted", true}, {"server", timedEvent()}};
        d["pendingCommands"] = {{"C1", Json::object()}};
    }));
    EXPECT_EQ(engine->pendingCount(), 3);
}

} // namespace sync_rounds_testing
