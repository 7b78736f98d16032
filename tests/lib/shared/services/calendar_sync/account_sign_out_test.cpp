/*
 * Exercises how signing out treats the calendar accounts held in the store. Each test starts with
 * user 1001 bound to a document that has nothing pending, and other documents are written straight
 * into the store. beginLogout checks what is stored and either throws or marks a sign-out as under
 * way; deactivate(true) then removes the documents, parking sharing requests and quarantined
 * histories under keys of their own, from which activate takes them back. discardAccount drops a
 * single user's data, and for the bound user it first waits for an import that is being finished.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"
#include "shared/utils/async.h"

using namespace account_event_fixtures;
using namespace account_sync_testing;
using testing_support::await;

namespace account_sign_out_test {

const QString kOther = QStringLiteral("2002");
// The user id is the last part of a key, so 1001 and 2002 never share an entry. kDomesticKey also
// ends in 1001 and is told apart by its prefix alone.
const QString kOtherKey = QStringLiteral("mirvo.calendar.account.v1.2002");
const QString kSharingKey = QStringLiteral("mirvo.calendar.sharing.v1.1001");
const QString kQuarantineKey = QStringLiteral("mirvo.calendar.quarantine.v1.1001");
const QString kDomesticKey = QStringLiteral("domestic.mirvo.calendar.account.v1.1001");
// A calendar that belongs to user 3003 and that the document's user may only edit, so cases can
// set own records against shared ones.
const std::string kShared = "C0000000-0000-4000-8000-0000000000AA";

// A stored document of `user` that may leave, changed by `change`.
QString storedDocument(const std::string &user, const std::function<void(Json &)> &change = {})
{
    // One calendar and one event are the user's own, the other pair comes from 3003 with the
    // EDITOR role. None has a draft, so whatever holds up a sign-out has to come from `change`.
    Json doc = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine", 1, 1, "OWNER", user)),
                                recordOf("CALENDAR", calendarCopy(kShared, "Team", 1, 1, "EDITOR", "3003")),
                                recordOf("EVENT", eventCopy(kEventId, timedEvent(), 1, 1, "OWNER", user)),
                                recordOf("EVENT", eventCopy(uuidOf(5), timedEvent(), 1, 1, "EDITOR", "3003"))});
    // Set before `change` runs, so a case sees the finished document and could still override the
    // id.
    doc["userId"] = user;
    if (change)
        change(doc);
    return QString::fromUtf8(json::dump(doc));
}

class AccountSignOut : public ::testing::Test, protected EngineFixture {
protected:
    void SetUp() override
    {
        // An account must be bound before commit has a document to work on. The loop then
        // overwrites top-level keys one by one, so keys that only the activated document has are
        // kept.
        activate();
        await(commit([](Json &doc) {
            const Json ready = json::parse(storedDocument("1001"));
            for (auto it = ready.begin(); it != ready.end(); ++it)
                doc[it.key()] = it.value();
        }));
    }
    // Gives the failure's message, or nullopt when the call went through. Only CalendarSyncFailure
    // is caught; another exception escapes and fails the test.
    std::optional<QString> refusalOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const CalendarSyncFailure &failure) {
            return failure.message();
        }
        return std::nullopt;
    }
};

const QString kPending =
    QStringLiteral("Synchronize your pending calendar changes and resolve conflicts before signing out.");


// What another stored account of this configuration holds decides as much as the bound one.
TEST_F(AccountSignOut, EveryStoredAccountIsChecked)
{
    // The id is captured by value because the returned function outlives this call and its
    // argument.
    const auto draftOn = [](const std::string &id) {
        return [id](Json &d) { d["records"][id]["draft"] = timedEvent(); };
    };
    struct Case {
        const char *name;
        std::function<void(Json &)> other;
        bool holds;
    } cases[] = {
        {"nothing pending", {}, false},
        {"an own draft", draftOn(kEventId), true},
        {"a draft on a shared calendar's event", draftOn(uuidOf(5)), true},
        {"a shared calendar renamed here", [](Json &d) { d["records"][kShared]["draft"] = {{"name", "x"}}; }, true},
        {"a shared event the server refused",
         [](Json &d) {
             // The same draft without `blocked` holds up the sign-out two rows earlier. On a
             // shared event the refusal releases it, while the user's own refused record in the
             // next row still holds.
             d["records"][uuidOf(5)]["draft"] = timedEvent();
             d["records"][uuidOf(5)]["blocked"] = {{"code", "FORBIDDEN"}};
         },
         false},
        {"an own refused record", [](Json &d) { d["records"][kEventId]["blocked"] = {{"code", "X"}}; }, true},
        {"an own delete", [](Json &d) { d["records"][kEventId]["deleted"] = true; }, true},
        {"an own conflict", [](Json &d) { d["records"][kEventId]["conflict"] = {{"fields", {"title"}}}; }, true},
        {"a mark of a missing event",
         [](Json &d) { d["todoIntents"] = {{"X:2026-01-01", {{"eventId", uuidOf(77)}, {"date", "2026-01-01"}}}}; }, true},
        {"a mark of a shared event", [](Json &d) { d["todoIntents"] = {{"X", {{"eventId", uuidOf(5)}}}}; }, true},
        {"a command", [](Json &d) { d["pendingCommands"] = {{"Q", {{"sourceId", kEventId}}}}; }, true},
        {"an outbox entry", [](Json &d) { d["outbox"] = {{"M", {{"entityId", kEventId}}}}; }, true},
        {"an unacknowledged pull", [](Json &d) { d["pendingAck"] = true; }, true},
        {"a pull under way", [](Json &d) { d["pull"] = {{"mode", "FULL"}}; }, true},
        {"no baseline", [](Json &d) { d["baselineReady"] = false; }, true},
        {"an archive holding a draft",
         [](Json &d) {
             // Copied before the assignment, so the archive is a full document nested in `d`. Its
             // draft would hold in the live records; the expected false shows that archives are
             // not searched for pending work.
             Json archived = d;
             archived["records"][kEventId]["draft"] = timedEvent();
             d["quarantinedHistories"] = {archived};
         },
         false},
    };
    for (const Case &c : cases) {
        // Replaces the document of the previous case, so changes do not add up. The bound account
        // stays ready throughout, which leaves 2002 as the only possible cause of a refusal.
        store->values.insert(kOtherKey, storedDocument("2002", c.other));
        const std::optional<QString> refusal = refusalOf([&] { await(engine->beginLogout()); });
        EXPECT_EQ(refusal, c.holds ? std::optional<QString>(kPending) : std::nullopt) << c.name;
        EXPECT_EQ(engine->signingOut(), !c.holds) << c.name;
        // Needed after a case that passed: signingOut would otherwise stay true and the next
        // beginLogout would fail with the "already in progress" message instead of the one under
        // test.
        engine->cancelLogout();
    }

    // A document that does not decode neither blocks nor is removed; other
    // regions' documents are neither read nor removed.
    store->values.insert(kOtherKey, QStringLiteral("{not json"));
    // The draft would block the sign-out if this document were read, so the next call passing
    // proves that it is skipped.
    store->values.insert(kDomesticKey, storedDocument("1001", draftOn(kEventId)));
    await(engine->beginLogout());
    EXPECT_EQ(refusalOf([&] { await(engine->beginLogout()); }), QStringLiteral("Sign-out is already in progress."));
    // Ends the sign-out that beginLogout opened: the user is unbound and the signingOut mark is
    // cleared along with the removal.
    await(engine->deactivate(true));
    EXPECT_FALSE(store->values.contains(kAccountKey));
    EXPECT_EQ(store->values.value(kOtherKey), QStringLiteral("{not json"));
    EXPECT_TRUE(store->values.contains(kDomesticKey));
    EXPECT_EQ(engine->userId(), std::nullopt);
    EXPECT_FALSE(engine->signingOut());
}

// A sharing request and the archives of earlier histories leave with the
// documents and come back at the user's next activation.
TEST_F(AccountSignOut, ParkedWorkComesBackAtTheNextActivation)
{
    const Json request = {{"path", "/share-invitations"}, {"method", "POST"}, {"body", {{"mutationId", "M-1"}}}};
    Json archive = json::parse(storedDocument("1001"));
    archive["records"][kEventId]["draft"] = timedEvent();
    // A different epoch and a draft make the archive distinct from the live document, so the
    // comparisons below cannot pass by picking up the wrong one.
    archive["dataEpoch"] = "EPOCH-0";
    await(commit([&](Json &doc) {
        doc["sharingPending"] = request;
        doc["quarantinedHistories"] = {archive};
    }));
    // This account is only stored, never bound, yet its sharing request has to be parked under its
    // own user's key too.
    store->values.insert(kOtherKey, storedDocument("2002", [](Json &d) {
        d["sharingPending"] = {{"path", "/sharing/x"}};
    }));

    await(engine->deactivate(true));
    EXPECT_FALSE(store->values.contains(kAccountKey));
    EXPECT_FALSE(store->values.contains(kOtherKey));
    // The request is stored bare, without a wrapper, whereas the archives below are kept as an
    // array even when there is just one.
    EXPECT_EQ(json::parse(store->values.value(kSharingKey)), request);
    EXPECT_EQ(json::parse(store->values.value(QStringLiteral("mirvo.calendar.sharing.v1.2002")))["path"], "/sharing/x");
    EXPECT_EQ(json::parse(store->values.value(kQuarantineKey)), Json::array({archive}));

    activate();
    const Json doc = *engine->readSnapshot();
    EXPECT_EQ(doc["sharingPending"], request);
    EXPECT_EQ(doc["quarantinedHistories"], Json::array({archive}));
    // Activation moves the parked work and does not copy it. A key left behind could bring the
    // same work back a second time.
    EXPECT_FALSE(store->values.contains(kSharingKey));
    EXPECT_FALSE(store->values.contains(kQuarantineKey));
    // Checks the stored text as well as the snapshot, since work that was back in memory only
    // would be lost with the parked keys already gone.
    EXPECT_EQ(json::parse(store->values.value(kAccountKey))["quarantinedHistories"], Json::array({archive}));

    // Without deleting, the documents stay for the same user's next activation.
    await(engine->deactivate());
    EXPECT_TRUE(store->values.contains(kAccountKey));
    activate();
    EXPECT_EQ((*engine->readSnapshot())["sharingPending"], request);
}

TEST_F(AccountSignOut, DiscardingAnAccount)
{
    // Another user's data goes; the bound account stays as it is.
    for (const QString &key : {kOtherKey, QStringLiteral("mirvo.calendar.sharing.v1.2002"),
                               QStringLiteral("mirvo.calendar.quarantine.v1.2002")})
        store->values.insert(key, QStringLiteral("{}"));
    // Removes all three entries of 2002 without a sign-out having been started.
    await(engine->discardAccount(kOther));
    EXPECT_FALSE(store->values.contains(kOtherKey));
    EXPECT_FALSE(store->values.contains(QStringLiteral("mirvo.calendar.sharing.v1.2002")));
    EXPECT_FALSE(store->values.contains(QStringLiteral("mirvo.calendar.quarantine.v1.2002")));
    EXPECT_EQ(engine->userId(), kUser);

    // The bound user's waits out a guest import being finished, in 50 ms steps.
    store->values.insert(kSharingKey, QStringLiteral("{}"));
    AccountEngineSeam::setImportFinalizing(*engine, true);
    bool done = false;
    // Run detached because the discard cannot finish until this test moves the clock and clears
    // the flag. The engine and `done` are parameters, not captures: the lambda is a temporary, and
    // captures would dangle once the coroutine is suspended.
    runDetached([](AccountCalendarSyncEngine &e, bool &done) -> Task<> {
        co_await e.discardAccount(kUser);
        done = true;
    }(*engine, done));
    // Four steps make 200 ms. Draining after each one lets the woken coroutine set its next timer
    // before the clock moves again.
    for (int step = 0; step < 4; ++step) {
        clock.advance(50);
        testing_support::drainEvents();
    }
    EXPECT_FALSE(done);
    EXPECT_TRUE(store->values.contains(kAccountKey));
    // A count of two after four polls shows that each wait replaces the last and timers do not
    // pile up.
    EXPECT_EQ(clock.pendingTimers(), 2) << "the periodic round's timer and one poll";
    AccountEngineSeam::setImportFinalizing(*engine, false);
    // Clearing the flag wakes nobody; the discard notices it at its next poll, one 50 ms step
    // later.
    clock.advance(50);
    testing_support::drainEvents();
    EXPECT_TRUE(done);
    EXPECT_FALSE(store->values.contains(kAccountKey));
    EXPECT_FALSE(store->values.contains(kSharingKey));
    EXPECT_EQ(engine->userId(), std::nullopt);
    EXPECT_FALSE(engine->signingOut());
    // With no account bound any more, deactivating again is accepted without a failure.
    EXPECT_EQ(refusalOf([&] { await(engine->deactivate()); }), std::nullopt);
}

} // namespace account_sign_out_test
