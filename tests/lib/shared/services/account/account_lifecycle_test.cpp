// The account service's life around the session: sign-out with the guest
// workspace handed back, start-up from the stored session, the guest-data
// test, the foreground switch and disposal; and the account's deletion, with
// the follow-up record that removes its data and tells the user across restarts.

#include "account_service_fixture.h"

#include "fakes/fake_account_deletion_routes.h"
#include "fakes/fake_sharing_routes.h"
#include "shared/models/app_settings.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/json.h"

namespace {

using namespace account_service_testing;
using fakes::FakeAccountEndpoints;

// Base for the tests that need a guest workspace. The workspace lives in its own in-memory store
// beside the engine's preferences, and both the store and the repository are members of the test,
// so restart() can replace the service while guest data stay as they were.
class AccountLifecycleTest : public AccountServiceTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first because the last line of this method already uses the
        // service.
        AccountServiceTest::SetUp();
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(guestStore),
                                                     AppSettings::defaults());
        // The repository is initialized before the service gets it, so the service does not meet a
        // workspace that is still loading.
        await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        service->setRepository(repo.get());
    }
    void TearDown() override
    {
        // The service holds the repository as a plain pointer from setRepository(), so it has to
        // go first. Resetting the repository before it would leave that pointer dangling during
        // the service's own destruction.
        service.reset();
        repo.reset();
        AccountServiceTest::TearDown();
    }
    // Acts as a new start of the application. The caller still has to await initialize(), which
    // gives a test room to alter the keyring or the binding before the stored session is read.
    void restart()
    {
        // The repository is handed over again after start(), because a service without one reports
        // no guest data whatever the workspace holds.
        start();
        service->setRepository(repo.get());
    }
    // A guest calendar "Work" with one event "Review" in it.
    void saveGuestEvent(QList<qint64> reminders = {})
    {
        // The calendar is saved before the event that names it by its id, mirvo:WORK.
        await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233)));
        CalendarEvent::Fields fields;
        fields.id = QStringLiteral("mirvo:E1");
        fields.calendarId = QStringLiteral("mirvo:WORK");
        fields.title = QStringLiteral("Review");
        fields.start = QStringLiteral("2026-05-01T01:00:00.000Z");
        fields.end = QStringLiteral("2026-05-01T02:00:00.000Z");
        // The list is passed on unchanged, duplicates included. The import test relies on that
        // when it passes {10, 10}.
        fields.reminders = std::move(reminders);
        await(repo->saveEvent(CalendarEvent(fields)));
    }
    // A stored session text as an earlier start left it.
    void storeSession(const QString &text) { host.values.insert(service->storedSessionKey(), text); }

    // Shared with the repository's PreferencesStorage and separate from `preferences`, where the
    // tests look for the account's documents.
    std::shared_ptr<MemoryPreferencesStore> guestStore = std::make_shared<MemoryPreferencesStore>();
    // Owned here and only lent to the service, so it must outlive each service it was given to.
    std::unique_ptr<WorkspaceRepository> repo;
};

// Follows one sign-out through the places where a session leaves traces: the service, the keyring,
// the server, the engine and the preferences.
TEST_F(AccountLifecycleTest, signOutEndsTheSessionOnTheDeviceAndAtTheServer)
{
    signIn();
    // The token and the user id are copied out first, since after the sign-out neither the session
    // nor the engine can supply them.
    const QString token = service->session()->token();
    const QString userId = *engine->userId();
    // Checked beforehand, so that the missing document further down shows a removal and not a
    // document that was never written.
    ASSERT_TRUE(await(preferences->get("mirvo.calendar.account.v1." + userId)));
    EXPECT_TRUE(await(service->logout()));
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    EXPECT_EQ(server.account.signedOut, QStringList{token});
    EXPECT_FALSE(engine->userId());
    EXPECT_FALSE(await(preferences->get("mirvo.calendar.account.v1." + userId)));
    EXPECT_FALSE(service->operationInProgress());
    // Without a session there is nothing to do.
    EXPECT_TRUE(await(service->logout()));
}

// The server's refusal is reported as a false result and not as an exception, and it does not hold
// back the sign-out on the device.
TEST_F(AccountLifecycleTest, aFailedServerSignOutStillSignsTheDeviceOut)
{
    signIn();
    // Scripted after signIn(), so the refusal meets the sign-out request.
    server.account.script(FakeAccountEndpoints::logoutPath, 503, R"({"success":false,"status":503})");
    EXPECT_FALSE(await(service->logout()));
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    // A new service reading the same keyring shows that nothing was left there to be adopted.
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
}

TEST_F(AccountLifecycleTest, signOutWithGuestDataLeftFailsBeforeTheEngineIsTouched)
{
    signIn();
    // A second calendar beside the default one counts as guest data, and that alone is enough for
    // logout() to throw.
    await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233)));
    EXPECT_EQ(failureOf([&] { await(service->logout()); }),
              "Import local calendars and finish synchronization before signing out.");
    EXPECT_TRUE(service->session());
    // No deactivation was tried at all, which tells this refusal apart from a sign-out that began
    // and was rolled back.
    EXPECT_EQ(binding->deactivations, 0);
    EXPECT_FALSE(engine->signingOut());
    EXPECT_TRUE(host.values.contains(service->storedSessionKey()));
}

// Checks the rollback: when the binding cannot let the account go, the service activates it again,
// keeps the same session object and leaves both the keyring and the server alone.
TEST_F(AccountLifecycleTest, aFailingSignOutStepReactivatesTheAccountAndRestoresTheGuestWorkspace)
{
    signIn();
    const SessionPtr before = service->session();
    // Signing in has already activated the account, so the test compares with the count taken here
    // and expects exactly one more.
    const int activations = binding->activations;
    binding->failDeactivate = true;
    EXPECT_EQ(failureOf([&] { await(service->logout()); }), "The calendar account could not be released.");
    EXPECT_EQ(service->session(), before);
    EXPECT_EQ(binding->activations, activations + 1);
    // The engine keeps the id in the form parseUserId() gives, so the session's id goes through
    // the same parser before the two are compared.
    EXPECT_EQ(engine->userId(), DataSyncSession::parseUserId(before->userId()));
    EXPECT_FALSE(service->signingOut());
    EXPECT_FALSE(engine->signingOut());
    EXPECT_TRUE(host.values.contains(service->storedSessionKey()));
    // The server hears of a sign-out only after the account has been released. Here the release
    // failed, so no token was sent.
    EXPECT_TRUE(server.account.signedOut.isEmpty());
    // The guest sign-out was rolled back: a later one can start again.
    binding->failDeactivate = false;
    EXPECT_TRUE(await(service->logout()));
}

// The engine's sign-out check decides before anything is released: the
// session, its stored key, the account's document and the guest workspace stay.
TEST_F(AccountLifecycleTest, theEngineHoldsTheSignOutBackUntilItsWorkIsSent)
{
    // Runs one refused sign-out and checks that nothing moved. It needs a signed-in engine, as it
    // reads the user id. Its closing save writes the default local calendar, which is no guest
    // data, so the next sign-out is not refused for a different reason.
    const auto refusedSignOut = [&](const char *message) {
        const QString token = service->session()->token();
        EXPECT_EQ(failureOf([&] { await(service->logout()); }), message);
        EXPECT_EQ(service->session()->token(), token);
        EXPECT_TRUE(host.values.contains(service->storedSessionKey()));
        EXPECT_TRUE(await(preferences->get("mirvo.calendar.account.v1." + *engine->userId())));
        EXPECT_TRUE(server.account.signedOut.isEmpty());
        EXPECT_EQ(binding->deactivations, 0);
        EXPECT_FALSE(engine->signingOut());
        EXPECT_FALSE(service->signingOut());
        EXPECT_FALSE(service->operationInProgress());
        // The guest workspace is not left held for a sign-out.
        await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Mirvo"), 0xFF526B4E)));
    };
    // The same text covers two states: no baseline yet, and a local change that has not been sent.
    const char kPending[] = "Synchronize your pending calendar changes and resolve conflicts before signing out.";

    // No baseline yet: the first round was refused.
    for (int n = 1; n <= 3; ++n)
        server.scriptRequest(n, fakes::FakeCalendarScript::refusal(503));
    // The refusals have to be scripted before this call, because signing in starts the first round
    // itself.
    signIn();
    ASSERT_FALSE(engine->baselineReady());
    refusedSignOut(kPending);

    // A round under way.
    server.clearScripts();
    // The request is held before the server applies it, which keeps the round open for as long as
    // the check needs.
    fakes::FakeCalendarScript held;
    held.hold = fakes::FakeCalendarScript::Hold::beforeApplying;
    server.script(QStringLiteral("/sync/pull"), held);
    // Started detached: the round cannot finish while the server holds its request, so awaiting it
    // here would not return.
    runDetached(service->syncManually());
    // Waiting for the held request makes sure the round has really begun before the sign-out is
    // tried.
    ASSERT_TRUE(fakes::waitUntil([&] { return server.heldCount() == 1; }));
    refusedSignOut("Wait for the current synchronization before signing out.");
    server.releaseHeld();
    // The baseline must be ready before the next case. Otherwise its refusal could come from the
    // missing baseline and not from the unsent calendar, as both give the same text.
    ASSERT_TRUE(fakes::waitUntil([&] { return !binding->syncing(); }));
    ASSERT_TRUE(engine->baselineReady());

    // A calendar made here and not sent yet.
    await(engine->saveCalendar(0xFF3366CC, std::nullopt, std::nullopt, QStringLiteral("Trips")));
    refusedSignOut(kPending);

    // Once a round sent it, the sign-out goes through.
    await(service->syncManually());
    EXPECT_TRUE(await(service->logout()));
    EXPECT_FALSE(service->session());
    // Exactly one deactivation in the whole test, so none of the three refused attempts reached
    // that step.
    EXPECT_EQ(binding->deactivations, 1);
}

// The whole road of a sharing request the service may have applied but whose
// answer was lost: kept through sign-out and a restart of the application over
// the same preferences file, back with the same user's next sign-in, and sent
// again with its mutation id, so the service applies it once.
TEST_F(AccountLifecycleTest, aPendingSharingRequestComesBackAfterSignOutAndARestart)
{
    fakes::FakeSharingRoutes routes{server};
    const QString file = testing_support::tempDir() + QStringLiteral("/preferences.sqlite3");
    // Closes what runs and opens the same file again. The service, binding and engine go before
    // the store they work on, and the old store is let go before the file is opened anew, so
    // nothing held only in memory can pass from one start to the next.
    const auto startOnFile = [&] {
        service.reset();
        binding.reset();
        engine.reset();
        onFile.reset();
        onFile = std::shared_ptr<PreferencesStore>(await(SqlitePreferencesStore::open(file)));
        restart();
        await(service->initialize());
    };
    // Taken from the fake server's account, so the id is known before the sign-in and still at
    // hand after the sign-out.
    const QString user = server.account.account(kEmail).userId;
    const QString calendarId = QStringLiteral("C0000000-0000-4000-8000-0000000000C1");
    // The calendar is created in the server's model before the sign-in, so the invitation names a
    // resource that exists there under a known id.
    server.model.createCalendar(user, {{"name", "Family"}, {"color", "#3366CC"}, {"sortOrder", 0}}, calendarId);
    // The body carries no mutation id. The engine adds one, which the test later reads from the
    // pending request and from both requests the server received.
    const Json invitation = {{"resourceType", "CALENDAR"},
                             {"resourceId", calendarId.toStdString()},
                             {"role", "VIEWER"},
                             {"maxRecipients", 3}};

    startOnFile();
    signIn();
    ASSERT_TRUE(engine->baselineReady());
    // Applied by the service, its answer held past the engine's time-out.
    fakes::FakeCalendarScript lost;
    lost.hold = fakes::FakeCalendarScript::Hold::afterApplying;
    server.script(QStringLiteral("/share-invitations"), lost);
    // Doubles as the sign that the detached call has ended: it stays empty until the coroutine
    // writes an error text or the marker for success.
    std::optional<QString> failure;
    // The lambda captures nothing and takes what it needs as parameters. Captures would live in
    // the temporary closure, which is gone after this statement while the coroutine is still
    // suspended; parameters live in the coroutine's own frame. The engine and `failure` are
    // references and outlive the call.
    runDetached([](AccountCalendarSyncEngine &sharing, Json body, std::optional<QString> &out) -> Task<> {
        try {
            co_await sharing.sharingCommand(QStringLiteral("/share-invitations"), QStringLiteral("POST"), body);
            // An unexpected success also sets the value, so it shows up as a wrong text and not as
            // a wait that runs out.
            out = QStringLiteral("(no failure)");
        } catch (const std::exception &error) {
            out = describeError(error);
        }
    }(*engine, invitation, failure));
    ASSERT_TRUE(fakes::waitUntil([&] { return server.heldCount() == 1; }));
    // The clock is moved only once the server holds the request, so the time-out falls on a
    // request that was already applied.
    clock.advance(AccountCalendarSyncEngine::requestTimeoutMs);
    ASSERT_TRUE(fakes::waitUntil([&] { return failure.has_value(); }));
    // The late answer is let go only after the engine has given up, and the request is still
    // pending when it is read below.
    server.releaseHeld();
    EXPECT_EQ(failure, "The calendar network request failed.");
    // Kept as the reference value: the parked document and the request restored after the restart
    // must both equal it.
    const std::optional<Json> pending = engine->pendingSharing();
    ASSERT_TRUE(pending);
    EXPECT_EQ(routes.invitations().size(), 1u) << "applied, its answer lost";

    // The periodic round the clock's step started ends first.
    ASSERT_TRUE(fakes::waitUntil([&] { return !binding->syncing(); }));
    // A pending sharing request does not hold the sign-out back, unlike an unsent calendar change.
    EXPECT_TRUE(await(service->logout()));
    const ApiConfiguration &configuration = server.configuration();
    // The account's document and the sharing request are stored under separate keys, so the
    // sign-out can remove the first and leave the second.
    EXPECT_FALSE(await(onFile->get(configuration.storageKey(AccountCalendarSyncEngine::accountKeyPrefix + user))));
    // The key ends with the user id, which ties the parked request to the user who made it.
    const std::optional<QString> parked =
        await(onFile->get(configuration.storageKey(AccountCalendarSyncEngine::sharingKeyPrefix + user)));
    ASSERT_TRUE(parked);
    EXPECT_EQ(json::parse(*parked), *pending);

    startOnFile();
    // The sign-out removed the stored session, so the start finds none and the request has to wait
    // for the sign-in below.
    EXPECT_FALSE(service->session());
    signIn();
    ASSERT_EQ(engine->pendingSharing(), pending);
    const Json answer = await(engine->retrySharing());
    EXPECT_EQ(answer["resourceId"], calendarId.toStdString());
    EXPECT_EQ(engine->pendingSharing(), std::nullopt);
    // The server has lived through the restart of the client, so its log holds both attempts: the
    // one that timed out and the retry.
    const std::vector<Json> sent = server.requestsTo(QStringLiteral("/share-invitations"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["body"]["mutationId"], sent[0]["body"]["mutationId"]);
    EXPECT_EQ(sent[1]["body"]["mutationId"], (*pending)["body"]["mutationId"]);
    EXPECT_EQ(routes.invitations().size(), 1u);
    // Two requests with one mutation id count as a single application, which is what makes sending
    // the request again harmless.
    EXPECT_EQ(routes.applications(QString::fromStdString((*pending)["body"]["mutationId"].get<std::string>())), 1);
    // Once the retry is answered the parked copy is gone, so a later sign-in has nothing to send a
    // second time.
    EXPECT_FALSE(await(onFile->get(configuration.storageKey(AccountCalendarSyncEngine::sharingKeyPrefix + user))));
}

// Covers a sign-out whose last trace cannot be erased. The session ends in memory and at the
// server, the error is both thrown and kept as the last error, and later starts must not take the
// leftover key for a valid session.
TEST_F(AccountLifecycleTest, aSessionKeyThatCannotBeRemovedIsNeverAdoptedAndGoesAtALaterStart)
{
    signIn();
    // Only deletion fails. Reading still works, so the next start could read the session and has
    // to turn it down for another reason.
    host.failing = {"delete"};
    EXPECT_EQ(failureOf([&] { await(service->logout()); }),
              "Unable to access the sign-in information on this device. Please try again later.");
    EXPECT_FALSE(service->session());
    EXPECT_EQ(service->lastError(), "Unable to access the sign-in information on this device. Please try again later.");
    EXPECT_EQ(server.account.signedOut.size(), 1);
    ASSERT_TRUE(host.values.contains(service->storedSessionKey()));

    // Still failing: the stored session is not adopted, and the key stays until it can go.
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
    EXPECT_TRUE(host.values.contains(service->storedSessionKey()));
    EXPECT_TRUE(service->lastError());

    // With deletion working again, an ordinary start finishes the clean-up without a sign-in or a
    // second sign-out.
    host.failing.clear();
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    // Nothing is left under signedOutKey either, so no state of the failed sign-out outlasts the
    // removal of the session key.
    EXPECT_FALSE(await(preferences->get(AccountDataSyncService::signedOutKey)));
}

// A text that cannot be read leaves the user signed out with an error but is not erased. The rows
// cover an unknown version, a blank token, a user id of zero and broken JSON; a user id written as
// a number is still accepted.
TEST_F(AccountLifecycleTest, storedSessionsThatDoNotReadAreKeptButNotAdopted)
{
    // `error` holds the expected last error, or the marker "(adopted)" for the row whose session
    // must be taken.
    const struct {
        QString text;
        QString error;
    } cases[] = {
        {R"({"email":"me@example.com","token":"t","userId":"42","expiresAt":null,"version":2})",
         "Invalid email session"},
        {R"({"email":"me@example.com","token":" ","userId":"42","version":1})", "Invalid email session"},
        {R"({"email":"me@example.com","token":"t","userId":"0","version":1})", "Invalid calendar user ID"},
        {R"({"email":"me@example.com","token":"t","userId":42,"version":1})", "(adopted)"},
        {R"(not json)", "Invalid email session"},
    };
    // The adopted session is one the calendar service knows: its first round keeps it.
    server.model.addUser(QStringLiteral("42"), QStringLiteral("t"));
    // Each row overwrites the same keyring entry and then starts a new service, so no session or
    // error is carried over from the row before.
    for (const auto &c : cases) {
        storeSession(c.text);
        restart();
        await(service->initialize());
        // The text is compared in full, so this also shows that adopting a session does not
        // rewrite it: the numeric user id stays a number in the keyring.
        EXPECT_EQ(host.values.value(service->storedSessionKey()), c.text);
        if (c.error == "(adopted)") {
            ASSERT_TRUE(service->session()) << c.text.toStdString();
            // The number 42 from the stored text comes out as the string "42" after parsing.
            EXPECT_EQ(DataSyncSession::parseUserId(service->session()->userId()), "42");
            EXPECT_FALSE(service->lastError());
        } else {
            EXPECT_FALSE(service->session()) << c.text.toStdString();
            EXPECT_EQ(service->lastError(), c.error) << c.text.toStdString();
        }
        // Start-up completes in both outcomes. A bad stored session must not leave the service
        // waiting to be initialized.
        EXPECT_TRUE(service->initialized());
    }
}

// A session that reads well but has run out is removed from the keyring, in contrast to a text
// that does not read, which stays.
TEST_F(AccountLifecycleTest, anExpiredStoredSessionIsDeletedAtStartUp)
{
    storeSession(
        R"({"email":"me@example.com","token":"t","userId":"42","expiresAt":"2025-12-31T23:59:59Z","version":1})");
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    EXPECT_FALSE(engine->userId());
}

TEST_F(AccountLifecycleTest, aKeyringThatFailsAtStartUpSaysSoAndStartsSignedOut)
{
    // A well-formed session, so the failing read is the one thing that keeps it from being
    // adopted.
    storeSession(R"({"email":"me@example.com","token":"t","userId":"42","version":1})");
    host.failing = {"read"};
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
    EXPECT_EQ(service->lastError(), "Unable to access the sign-in information on this device. Please try again later.");
    EXPECT_TRUE(service->initialized());
}

// Start-up and sign-in overlap here. Whichever finishes last, the session the user asked for must
// stand and the older stored one must not replace it.
TEST_F(AccountLifecycleTest, aSignInStartedDuringStartUpWinsOverTheStoredSession)
{
    storeSession(R"({"email":"old@example.com","token":"old","userId":"42","version":1})");
    restart();
    await(service->sendCaptcha(kEmail, "en"));
    // The task already runs before it is awaited. Keeping it in a variable lets the sign-in go on
    // beside it.
    auto starting = service->initialize();
    await(service->login(kEmail, *server.account.mailedCode(kEmail), "en", false, false));
    // Start-up is awaited to its end before the check, so a late adoption of the old session would
    // be seen.
    await(std::move(starting));
    EXPECT_EQ(service->session()->email(), kEmail);
}

// The local calendar counts as untouched only while its name and its colour are both the default
// ones. The second row changes just the name and the third just the colour, and each is enough to
// make it guest data.
TEST_F(AccountLifecycleTest, theDefaultLocalCalendarAloneIsNoGuestData)
{
    EXPECT_FALSE(service->hasGuestData());
    const struct {
        MirvoCalendar calendar;
        bool guestData;
    } cases[] = {
        {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Mirvo"), 0xFF526B4E), false},
        {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Home"), 0xFF526B4E), true},
        {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Mirvo"), 0xFF000000), true},
    };
    for (const auto &c : cases) {
        // The rows share the id mirvo:LOCAL, so the test varies one calendar and does not pile up
        // several.
        await(repo->saveCalendar(c.calendar));
        EXPECT_EQ(service->hasGuestData(), c.guestData) << c.calendar.name().toStdString();
    }
    // Built directly and not through start(), so it never receives a repository and hasGuestData()
    // has to cope with a null one.
    AccountDataSyncService detached(server.configuration(), reporter, binding,
                                    AccountDataSyncService::Options{&clock, server.clientTls(), preferences});
    EXPECT_FALSE(detached.hasGuestData()); // no repository
}

// A sign-in that asks for the import ends with an empty guest workspace, the migration marked
// complete in the engine's document, and the objects on the server.
TEST_F(AccountLifecycleTest, guestDataOfASignInMoveIntoTheAccount)
{
    saveGuestEvent();
    signIn(kEmail, true);
    EXPECT_TRUE(service->session());
    EXPECT_FALSE(service->lastError()) << service->lastError()->toStdString();
    EXPECT_FALSE(service->hasGuestData());
    EXPECT_EQ(engine->rawSnapshot()["guestMigration"]["completed"], true);
    QStringList served;
    // The server keeps calendars and events in one collection. A calendar has a name and an event
    // a title, so the one is tried and then the other; an object with neither adds an empty
    // string.
    for (const auto &[id, object] : server.model.objects())
        served
            << json::optString(object.data, "name").value_or(json::optString(object.data, "title").value_or(QString()));
    EXPECT_TRUE(served.contains(QStringLiteral("Work")) && served.contains(QStringLiteral("Review")))
        << served.join(", ").toStdString();
    EXPECT_FALSE(service->operationInProgress());
}

// The failed import must lose nothing: the guest calendar stays where it was and the user can try
// again from there.
TEST_F(AccountLifecycleTest, guestDataOfASignInStaysInTheGuestWorkspaceWhenTheImportCannotRun)
{
    // Two reminders of the same ten minutes make an event that the import cannot carry over.
    saveGuestEvent({10, 10}); // the service keeps reminders apart by their minutes
    signIn(kEmail, true);
    // Activation never fails the sign-in: the import's failure is the service's last error.
    EXPECT_TRUE(service->session());
    ASSERT_TRUE(service->lastError());
    EXPECT_TRUE(service->lastError()->contains("Local data was retained."));
    EXPECT_TRUE(service->hasGuestData());
    // The default local calendar and "Work", so neither was removed by the attempt.
    EXPECT_EQ(repo->workspace().calendars().size(), 2);
    // Asking for the import by hand meets the same obstacle and gives the same text, this time as
    // an exception.
    EXPECT_EQ(failureOf([&] { await(service->importGuestCalendars()); }), *service->lastError());
    EXPECT_FALSE(service->operationInProgress());
}

TEST_F(AccountLifecycleTest, anEngineBuiltForAnotherServerIsRefused)
{
    // The binding is set up for the domestic region, while the service below gets the fixture's
    // default configuration.
    auto other = std::make_shared<FailingBinding>(server.configuration(MirvoRegion::domestic), engine);
    // The constructor itself throws, so no service exists that could sign in at one server and
    // synchronize with another.
    EXPECT_EQ(failureOf([&] {
                  AccountDataSyncService refused(
                      server.configuration(), reporter, other,
                      AccountDataSyncService::Options{&clock, server.clientTls(), preferences});
              }),
              "Calendar login and synchronization must use the same server configuration.");
}

TEST_F(AccountLifecycleTest, requireEmailSessionAsksForASignInOnlyWhenTold)
{
    // Initialized with an empty keyring, so the later calls fail for want of a session and not
    // because start-up is still open.
    await(service->initialize());
    // With false the caller gets the error, but the counter that prompts the sign-in screen stays
    // at zero.
    EXPECT_EQ(failureOf([&] { await(service->requireEmailSession(false)); }),
              "Please link your email and sign in to use this feature.");
    EXPECT_EQ(service->signInRequests(), 0);
    service->locale = QStringLiteral("ja");
    // The default argument raises the same kind of refusal and also counts one request, which is
    // the whole difference between the two calls.
    EXPECT_THROW(await(service->requireEmailSession()), EmailSignInRequired);
    EXPECT_EQ(service->signInRequests(), 1);
    signIn();
    EXPECT_EQ(await(service->requireEmailSession()), service->session());
}

TEST_F(AccountLifecycleTest, afterDisposalNothingActs)
{
    signIn();
    // The object still exists after dispose(), so late callers may reach it. Their calls must have
    // no effect.
    service->dispose();
    service->requestEmailSignIn();
    EXPECT_EQ(service->signInRequests(), 0);
    EXPECT_TRUE(service->isDisposed());
}

} // namespace

namespace {

using namespace account_service_testing;

// Tests how the service reacts to changes of the engine. The binding's scripted phase, message and
// version stand for the engine's state, and the service looks at them when a commit tells it that
// something changed, so a test sets the script first and then makes a commit.
class AccountEngineChangesTest : public AccountServiceTest {
protected:
    // A change of the engine's state, as any commit makes one.
    void engineChanges()
    {
        // The content of the change does not matter. Any commit notifies the service, which then
        // reads the scripted state.
        await(AccountEngineSeam::commit(
            *engine, [](Json &document, const CalendarCommitContext &) { document["touched"] = true; }));
    }
};

TEST_F(AccountEngineChangesTest, anEngineAskingForSignInEndsTheSessionOnlyOnceTheLockIsFree)
{
    signIn();
    const SessionPtr first = service->session();
    // Setting the script alone does nothing yet. The service notices it at the next change of the
    // engine, which the second sign-in brings about.
    binding->scriptedPhase = QStringLiteral("AUTH_REQUIRED");
    // The sign-in holds the lock through every change of the engine on its way: no expiry meanwhile.
    await(service->sendCaptcha(kEmail, "en"));
    // The sign-in itself succeeds although the engine asks for one the whole time. An expiry that
    // ran inside it would end a session that is still being set up.
    await(service->login(kEmail, *server.account.mailedCode(kEmail), "en", false, false));
    // Released, the lock lets the expiry run: the new session ends on the device.
    EXPECT_FALSE(service->session());
    EXPECT_EQ(service->lastError(), AccountDataSyncService::expiredText);
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    EXPECT_FALSE(service->expiring());
    EXPECT_FALSE(engine->userId());
    EXPECT_NE(first, nullptr);
}

// The engine may announce one failure many times, through commits that have nothing to do with it.
// The scripted version tells whether it is a new failure, so three commits at version 7 make one
// report.
TEST_F(AccountEngineChangesTest, repeatedEngineChangesOfOneStateMakeOneFailureReport)
{
    signIn();
    binding->scriptedMessage = QStringLiteral("Calendar request failed (HTTP 503).");
    binding->scriptedVersion = 7;
    for (int i = 0; i < 3; ++i)
        engineChanges();
    // Reports are written in the background, so the test waits for the reporter to finish before
    // counting.
    ASSERT_TRUE(fakes::waitUntil([&] { return reporter->idle(); }));
    ASSERT_EQ(reporter->entries().size(), 1u);
    const Json first = reporter->entries()[0];
    EXPECT_EQ(json::optString(first, "errorCode"), "SYNC_FAILED") << first.dump();
    EXPECT_EQ(json::optInt(first, "occurrenceCount"), 1) << first.dump();

    // The message is unchanged but the version is new, so this is a second occurrence. It is added
    // to the existing entry, whose count goes from 1 to 2.
    binding->scriptedVersion = 8;
    engineChanges();
    ASSERT_TRUE(fakes::waitUntil([&] { return reporter->idle(); }));
    EXPECT_EQ(json::optInt(reporter->entries()[0], "occurrenceCount"), 2) << reporter->entries()[0].dump();
}

TEST_F(AccountEngineChangesTest, aCompletedRoundClearsTheLastError)
{
    signIn();
    host.failing = {"read"};
    binding->scriptedPhase = QStringLiteral("COMPLETED");
    engineChanges();
    EXPECT_FALSE(service->lastError());
}

} // namespace

namespace account_deletion_test {

using namespace account_service_testing;
using fakes::FakeAccountDeletionRoutes;
using fakes::FakeAnswer;
using Kind = AccountDeletionNotice::Kind;

// Adds the deletion routes to the lifecycle fixture. Its helpers take an account to deletion by
// the user's request or by an expired session, and then look at what is left in the keyring and in
// the preferences.
class AccountDeletionTest : public AccountLifecycleTest {
protected:
    // The app started again; the follow-up of the start has run.
    void startAgain(bool failDiscard = false)
    {
        // restart() brings a new binding, so the failure flag is set after it, and before
        // initialize(), which already runs the follow-up and with it the discard.
        restart();
        binding->failDiscard = failDiscard;
        await(service->initialize());
        settle();
    }
    // Lets the round that a sign-in starts come to an end and then handles the queued events, so
    // no late write of the engine brings a document back while a test counts them.
    void settle()
    {
        ASSERT_TRUE(fakes::waitUntil([this] { return !binding->syncing(); }));
        testing_support::drainEvents();
    }
    // Read from the fake server and not from the session, so it also works after the session has
    // ended.
    QString userId() { return server.account.account(kEmail).userId; }
    // What the account's personal-data sync left on the device, as its stores write it.
    void storePersonalData(const QString &user)
    {
        const ApiConfiguration &c = server.configuration();
        // Three documents here and the sync state below make four for the user, to which the
        // engine adds its own.
        for (const QString &base : {AppPersonalDataStore::templatesKey, AppPersonalDataStore::dateColorsKey,
                                    AppPersonalDataStore::memoKey})
            await(preferences->set(c.storageKey(base + ".account." + user), QStringLiteral("{}")));
        await(preferences->set(c.storageKey("mirvo.personal-data.sync.v1." + user), QStringLiteral("{}")));
    }
    // Looks for the user id anywhere in a key, so a document left behind is found whatever its
    // prefix is.
    QStringList keysOf(const QString &user) const
    {
        QStringList found;
        for (const QString &key : preferences->values().keys())
            if (key.contains(user))
                found << key;
        return found;
    }
    // Reads the keyring and not the service's memory. An absent key gives nothing; a text that
    // does not read throws a FormatError and fails the test.
    std::optional<DeletionFollowUp> storedRecord() const
    {
        if (!host.values.contains(service->storedDeletionKey()))
            return std::nullopt;
        return DeletionFollowUp::fromJsonText(host.values.value(service->storedDeletionKey()).toUtf8());
    }
    // The code must be requested first, as the mailed one is what the request carries. The result
    // is empty when the server accepted the request but the clean-up on the device failed.
    std::optional<AccountDeletionNotice> requestDeletion()
    {
        await(service->sendAccountDeletionCaptcha(QStringLiteral("en")));
        return await(service->requestAccountDeletion(*deletion.mailedCode(kEmail), QStringLiteral("en")));
    }
    // The request with its answer never coming: the client's time-out ends it.
    Task<std::optional<AccountDeletionNotice>> requestTimingOut(const QString &code)
    {
        // The server's count runs through the whole test, so the new request is recognized by
        // comparing with the count before it.
        const int before = server.server.requestCount(FakeAccountDeletionRoutes::statusPath);
        auto requesting = service->requestAccountDeletion(code, QStringLiteral("en"));
        // The deletion request and the status query share one path. The first new request on it is
        // therefore the deletion request, and the clock may move only after it has arrived.
        EXPECT_TRUE(fakes::waitUntil(
            [&] { return server.server.requestCount(FakeAccountDeletionRoutes::statusPath) > before; }));
        testing_support::drainEvents();
        clock.advance(AccountDataSyncService::requestTimeoutMs);
        // The task is handed back still running: after the time-out the service goes on to ask for
        // the status, and the caller awaits that as well.
        return requesting;
    }
    // The app leaves and comes back: the return runs the follow-up.
    void returnToForeground()
    {
        service->setForeground(false);
        service->setForeground(true);
        testing_support::drainEvents();
    }
    // Ends the session the way the engine does, by asking for a sign-in, and then runs the
    // follow-up to its end. The order matters: the follow-up is for an account whose session is
    // already gone.
    void expire()
    {
        binding->scriptedPhase = QStringLiteral("AUTH_REQUIRED");
        await(AccountEngineSeam::commit(*engine, [](Json &document, const CalendarCommitContext &) {
            document["touched"] = true;
        }));
        ASSERT_TRUE(fakes::waitUntil([this] { return !service->session() && !service->expiring(); }));
        // The script is taken back, or the next change of the engine would end a later session
        // too.
        binding->scriptedPhase.reset();
        await(service->runDeletionFollowUp());
    }
    // An event in the trash of the default calendar. It does not count as guest data, yet it shows
    // whether the workspace was reset, since a reset removes it.
    static CalendarEvent trashedEvent()
    {
        CalendarEvent::Fields f;
        f.id = QStringLiteral("gone");
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = f.id;
        f.start = QStringLiteral("2025-05-01");
        f.end = QStringLiteral("2025-05-02");
        f.allDay = true;
        f.deletedAt = Instant::fromMillis(1700000000000);
        return CalendarEvent(std::move(f));
    }

    // Built on the base fixture's server and accounts. As a member of the derived class it is
    // destroyed before them.
    FakeAccountDeletionRoutes deletion{server.server, server.account};
};

// The stored form is strict about the version, the user id and the email, and lenient about the
// rest. In the second row the numeric token and the date "soon" are dropped, "true" as a string
// reads as false, and the unknown kind becomes pending.
TEST(DeletionFollowUpRecord, readsItsStoredForm)
{
    // Every part is filled in. The notice's own email and its last flag do not appear in the text,
    // yet the notice read back still counts as the same.
    DeletionFollowUp full{QStringLiteral("9001"), QStringLiteral("me@example.com"), QStringLiteral("tok"), true,
                          AccountDeletionNotice{Kind::deleted, QStringLiteral("me@example.com"),
                                                Instant::fromMillis(1'800'000'000'000), false}};
    EXPECT_EQ(full.toJsonText(), R"({"version":1,"userId":"9001","email":"me@example.com","token":"tok",)"
                                 R"("discardPending":true,"notice":{"kind":"deleted","scheduledAt":1800000000000}})");
    const DeletionFollowUp back = DeletionFollowUp::fromJsonText(full.toJsonText());
    EXPECT_EQ(back.toJsonText(), full.toJsonText());
    EXPECT_TRUE(back.notice->isSameAs(*full.notice));

    struct Case {
        const char *text;
        const char *expected; // the record written back, or "" for the format error
    } cases[] = {
        {R"({"version":1,"userId":"1","email":"a@b.c","discardPending":false})",
         R"({"version":1,"userId":"1","email":"a@b.c","discardPending":false})"},
        {R"({"version":1,"userId":"1","email":"a@b.c","token":7,"discardPending":"true","notice":{"kind":"gone","scheduledAt":"soon"}})",
         R"({"version":1,"userId":"1","email":"a@b.c","discardPending":false,"notice":{"kind":"pending"}})"},
        {R"({"version":1,"userId":"1","email":"a@b.c","notice":[1]})",
         R"({"version":1,"userId":"1","email":"a@b.c","discardPending":false})"},
        {R"({"version":2,"userId":"1","email":"a@b.c"})", ""},
        {R"({"version":"1","userId":"1","email":"a@b.c"})", ""},
        {R"({"version":1,"userId":1,"email":"a@b.c"})", ""},
        {R"({"version":1,"userId":"1"})", ""},
        {R"([1])", ""},
        {"not json", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // An empty expectation stands for a record that must be refused as a whole.
        if (!*c.expected) {
            EXPECT_THROW(DeletionFollowUp::fromJsonText(c.text), FormatError);
            continue;
        }
        // Compared as text, so the order of the members and the leaving out of absent ones are
        // checked too.
        EXPECT_EQ(DeletionFollowUp::fromJsonText(c.text).toJsonText(), QByteArray(c.expected));
    }
}

// Keeps three outcomes apart: a status the server stated, UNKNOWN when it answered without a
// usable status, and no value when it could not be asked. HTTP 500, 429 and a dropped connection
// are of the last kind, even when the body of the 500 reads PENDING.
TEST_F(AccountDeletionTest, theStatusQueryReadsOnlyWhatTheServerClearlySaid)
{
    signIn();
    const QString token = service->session()->token();
    struct Case {
        const char *name;
        FakeAnswer answer;
        std::optional<QString> status; // none: the server could not be asked
        std::optional<qint64> scheduledAt;
    } cases[] = {
        {"pending", FakeAnswer::json(R"({"code":200,"data":{"status":"PENDING","scheduledAt":1700000000000}})"),
         QStringLiteral("PENDING"), 1'700'000'000'000},
        {"by status", FakeAnswer::json(R"({"status":200,"data":{"status":"DELETED","scheduledAt":"x"}})"),
         QStringLiteral("DELETED"), std::nullopt},
        {"other value", FakeAnswer::json(R"({"success":true,"data":{"status":"ACTIVE"}})"), QStringLiteral("ACTIVE"),
         std::nullopt},
        {"status a number", FakeAnswer::json(R"({"code":200,"data":{"status":42}})"), QStringLiteral("UNKNOWN"),
         std::nullopt},
        {"refused", FakeAnswer::json(R"({"code":403,"data":{"status":"PENDING"}})"), QStringLiteral("UNKNOWN"),
         std::nullopt},
        {"HTTP 403", FakeAnswer::json(R"({"code":200,"data":{"status":"PENDING"}})", 403), QStringLiteral("UNKNOWN"),
         std::nullopt},
        {"not JSON", FakeAnswer::text("<html>"), QStringLiteral("UNKNOWN"), std::nullopt},
        {"HTTP 500", FakeAnswer::json(R"({"code":200,"data":{"status":"PENDING"}})", 500), std::nullopt,
         std::nullopt},
        {"HTTP 429", FakeAnswer::empty(429), std::nullopt, std::nullopt},
        {"hung up", FakeAnswer::hungUp(), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The route is replaced for each row, so the same query meets a different answer.
        server.server.route(FakeAccountDeletionRoutes::statusPath, c.answer);
        const std::optional<AccountDeletionStatus> got = await(service->accountDeletionStatus(token));
        // Stops the test on a mismatch, because the lines below read the value.
        ASSERT_EQ(got.has_value(), c.status.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->status, *c.status);
        EXPECT_EQ(got->scheduledAt.has_value(), c.scheduledAt.has_value());
        // The check above does not stop the test, so both values are tested again before they are
        // read.
        if (c.scheduledAt && got->scheduledAt)
            EXPECT_EQ(got->scheduledAt->millis(), *c.scheduledAt);
    }
    const fakes::FakeRequest &sent = server.server.requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.query.queryItemValue("lang"), "en-US");
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + token.toUtf8());

    // No answer within 15 seconds: not asked.
    server.server.route(FakeAccountDeletionRoutes::statusPath, FakeAnswer::noAnswer());
    auto asking = service->accountDeletionStatus(token);
    ASSERT_TRUE(fakes::waitUntil([&] { return server.server.requestCount(FakeAccountDeletionRoutes::statusPath) > 0 &&
                                              !server.server.responses().isEmpty(); }));
    testing_support::drainEvents();
    // The fake clock does not move by itself, so without this step the query would stay open.
    clock.advance(AccountDataSyncService::deletionStatusTimeoutMs);
    EXPECT_FALSE(await(std::move(asking)));
}

// The whole course of an accepted request: the session ends, the account's documents go, and the
// record shrinks to a notice that stays until the user dismisses it.
TEST_F(AccountDeletionTest, anAcceptedRequestEndsTheSessionAndRemovesTheAccountsData)
{
    signIn();
    settle();
    const QString user = userId();
    storePersonalData(user);
    // The four personal documents and the engine's account document, so the empty list further
    // down means something.
    ASSERT_GE(keysOf(user).size(), 5);

    const std::optional<AccountDeletionNotice> notice = requestDeletion();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, Kind::requested);
    EXPECT_EQ(notice->email, kEmail);
    // The date comes from the server's clock plus its waiting time, not from the clock of the
    // device.
    EXPECT_EQ(notice->scheduledAt->millis(), deletion.nowMs + deletion.waitingMs);
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    EXPECT_FALSE(service->lastError());
    EXPECT_FALSE(service->operationInProgress());
    // Every document of the account, the personal ones too, has left the device.
    EXPECT_EQ(keysOf(user), QStringList());
    EXPECT_FALSE(engine->userId());
    // The record keeps only the notice until it is dismissed; the gate sees it.
    ASSERT_TRUE(storedRecord());
    EXPECT_FALSE(storedRecord()->discardPending);
    EXPECT_TRUE(storedRecord()->notice->isSameAs(*notice));
    ASSERT_TRUE(service->accountDeletionNotice());
    EXPECT_TRUE(service->accountDeletionNotice()->isSameAs(*notice));

    // Dismissing returns at once and removes the record in the background, so the events are
    // handled before the keyring is checked.
    service->dismissAccountDeletionNotice(*notice);
    testing_support::drainEvents();
    EXPECT_FALSE(service->accountDeletionNotice());
    EXPECT_FALSE(service->deletionFollowUp());
    EXPECT_FALSE(host.values.contains(service->storedDeletionKey()));
}

// After a deletion the guest workspace starts afresh, unless the user has data of their own in it.
// In that case even the trashed event stays.
TEST_F(AccountDeletionTest, theGuestWorkspaceIsResetOnlyWithoutGuestData)
{
    // The order counts: the pass with guest data leaves its calendar behind, which would turn a
    // later pass without guest data into one with them.
    for (const bool withGuestData : {false, true}) {
        SCOPED_TRACE(withGuestData ? "guest data" : "no guest data");
        // A trashed event is no guest data, but a reset takes it.
        await(repo->saveEvent(trashedEvent()));
        if (withGuestData)
            await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233)));
        signIn();
        settle();
        ASSERT_TRUE(requestDeletion());
        EXPECT_EQ(repo->workspace().events().size(), withGuestData ? 1u : 0u);
        // With guest data the default calendar and "Work" remain; after a reset just the default
        // one does.
        EXPECT_EQ(repo->workspace().calendars().size(), withGuestData ? 2u : 1u);
        // Sets the account at the server back to active for the sign-in of the next pass.
        deletion.setStatus(kEmail, QStringLiteral("ACTIVE"));
        service->dismissAccountDeletionNotice(*service->accountDeletionNotice());
        testing_support::drainEvents();
    }
}

TEST_F(AccountDeletionTest, aLostAnswerIsConfirmedThroughTheStatus)
{
    signIn();
    settle();
    // Applied, and the answer lost: the status says pending, so the deletion goes on.
    deletion.loseNextRequest = FakeAccountDeletionRoutes::Lost::applied;
    await(service->sendAccountDeletionCaptcha(QStringLiteral("en")));
    const std::optional<AccountDeletionNotice> notice = await(requestTimingOut(*deletion.mailedCode(kEmail)));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->scheduledAt->millis(), deletion.nowMs + deletion.waitingMs);
    EXPECT_FALSE(service->session());
    // One application and one query: the service asked what had become of its request and did not
    // send it a second time.
    EXPECT_EQ(deletion.requestsApplied, 1);
    EXPECT_EQ(deletion.statusQueries, 1);
}

// Until the deletion is confirmed the device must stay as it was: the same stored session, the
// account's documents in place, no record and the lock free for another try.
TEST_F(AccountDeletionTest, aRequestThatDidNotGoThroughChangesNothing)
{
    signIn();
    settle();
    const QString session = storedSession();
    const QString user = userId();
    // `arrange` runs between the mailing of the code and the request, so it affects the request
    // alone. An empty `code` means the mailed one.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString code;
        QString expected;
    } cases[] = {
        {"wrong code", [] {}, QStringLiteral("000000"), QStringLiteral("The verification code is wrong.")},
        {"lost before it arrived", [this] { deletion.loseNextRequest = FakeAccountDeletionRoutes::Lost::unapplied; },
         {}, QStringLiteral("The deletion request could not be confirmed. Nothing has changed on this device. Check "
                            "your connection and try again.")},
        {"no receipt, not confirmed",
         [this] {
             // One handler answers both uses of the path. The request gets HTTP 200 but a bare
             // string where a receipt belongs, so the service asks for the status; the GET then
             // says ACTIVE, which confirms nothing.
             server.server.route(FakeAccountDeletionRoutes::statusPath,
                                 [this](const fakes::FakeRequest &request, fakes::FakeResponsePtr response) {
                                     const QByteArray body = request.method == "GET"
                                                                 ? R"({"code":200,"data":{"status":"ACTIVE"}})"
                                                                 : R"({"code":200,"data":"accepted"})";
                                     response->writeHead(200, {}, body.size());
                                     response->write(body);
                                     response->finish();
                                 });
         },
         {}, QStringLiteral("The deletion request could not be confirmed. Nothing has changed on this device. Check "
                            "your connection and try again.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        await(service->sendAccountDeletionCaptcha(QStringLiteral("en")));
        c.arrange();
        const QString code = c.code.isEmpty() ? *deletion.mailedCode(kEmail) : c.code;
        // A lost answer ends only by the time-out, and the fake clock has to be moved for that.
        // The other rows get an answer and can be awaited directly.
        const bool timesOut = deletion.loseNextRequest != FakeAccountDeletionRoutes::Lost::no;
        EXPECT_EQ(failureOf([&] {
                      await(timesOut ? requestTimingOut(code)
                                     : service->requestAccountDeletion(code, QStringLiteral("en")));
                  }),
                  c.expected);
        EXPECT_TRUE(service->session());
        EXPECT_EQ(storedSession(), session);
        EXPECT_FALSE(service->deletionFollowUp());
        EXPECT_FALSE(host.values.contains(service->storedDeletionKey()));
        EXPECT_FALSE(keysOf(user).isEmpty());
        EXPECT_FALSE(service->operationInProgress());
    }
}

TEST_F(AccountDeletionTest, requestsNeedAnIdleEmailSession)
{
    // The expected text is looked up in Japanese, the language passed to both calls, so this also
    // shows that the argument decides the language of the error.
    const QString signInRequired =
        LocalizedMessages::text(QStringLiteral("ja"), QStringLiteral("core.api.email_sign_in_required"));
    EXPECT_EQ(failureOf([&] { await(service->sendAccountDeletionCaptcha(QStringLiteral("ja"))); }), signInRequired);
    EXPECT_EQ(failureOf([&] { await(service->requestAccountDeletion("123456", QStringLiteral("ja"))); }),
              signInRequired);
    signIn();
    settle();
    // A sign-in under way holds the account lock.
    await(service->sendCaptcha(kEmail, "en"));
    // Not awaited yet, so the sign-in still holds the lock when the deletion is requested.
    auto signingIn = service->login(kEmail, *server.account.mailedCode(kEmail), "en", false, false);
    EXPECT_EQ(failureOf([&] { await(service->requestAccountDeletion("123456", QStringLiteral("en"))); }),
              LocalizedMessages::text(QStringLiteral("en"), QStringLiteral("core.account.deletion.busy")));
    // The sign-in is unharmed by the refused request and runs to its end before the count is
    // checked.
    await(std::move(signingIn));
    EXPECT_EQ(deletion.requestsApplied, 0);
}

TEST_F(AccountDeletionTest, anExpiredSessionOfADeletedAccountGetsTheDeletedNotice)
{
    signIn();
    settle();
    const QString user = userId();
    storePersonalData(user);
    // Set before the session expires, because the follow-up asks for the status right after.
    deletion.setStatus(kEmail, QStringLiteral("DELETED"));
    expire();
    EXPECT_EQ(keysOf(user), QStringList());
    ASSERT_TRUE(service->accountDeletionNotice());
    EXPECT_EQ(service->accountDeletionNotice()->kind, Kind::deleted);
    EXPECT_FALSE(service->accountDeletionNotice()->canRevoke());
    // A deleted account can no longer be restored, and the record drops its token while the notice
    // stays.
    EXPECT_FALSE(storedRecord()->token);
    // The notice takes the place of the error about the expired session, which would otherwise
    // tell the user to sign in to an account that is gone.
    EXPECT_FALSE(service->lastError());
}

// An expiry by itself is no sign of a deletion. The status says the account is active, so its
// documents stay for the next sign-in and the usual text about the expired session remains.
TEST_F(AccountDeletionTest, anExpiredSessionOfAnActiveAccountLeavesNoRecordAndKeepsItsData)
{
    signIn();
    settle();
    const QString user = userId();
    expire();
    EXPECT_FALSE(service->deletionFollowUp());
    EXPECT_FALSE(host.values.contains(service->storedDeletionKey()));
    EXPECT_FALSE(service->accountDeletionNotice());
    EXPECT_FALSE(keysOf(user).isEmpty());
    EXPECT_EQ(service->lastError(), AccountDataSyncService::expiredText);
}

TEST_F(AccountDeletionTest, aPendingNoticeOffersRevokeOnlyBeforeItsDate)
{
    signIn();
    settle();
    deletion.setStatus(kEmail, QStringLiteral("PENDING"));
    // The date is the server's time plus its waiting time. With these values it falls 1000
    // milliseconds before the device's present time, so the account is still pending but its date
    // has passed.
    deletion.nowMs = clock.now().millis() - deletion.waitingMs - 1000;
    expire();
    ASSERT_TRUE(service->accountDeletionNotice());
    EXPECT_EQ(service->accountDeletionNotice()->kind, Kind::pending);
    EXPECT_FALSE(service->accountDeletionNotice()->canRevoke());
    // The same notice with just its date changed: one second ahead it can be revoked, and so can
    // it without a known date.
    AccountDeletionNotice later = *service->accountDeletionNotice();
    later.scheduledAt = Instant::fromMillis(clock.now().millis() + 1000);
    EXPECT_TRUE(later.canRevoke());
    later.scheduledAt.reset();
    EXPECT_TRUE(later.canRevoke());
}

TEST_F(AccountDeletionTest, signingInToTheAccountAgainClearsTheRecordAndItsNotice)
{
    signIn();
    settle();
    ASSERT_TRUE(requestDeletion());
    ASSERT_TRUE(service->accountDeletionNotice());
    await(service->sendCaptcha(kEmail, "en"));
    // The fourth argument is true here, unlike in the other sign-ins of these tests, and the
    // account is active at the server again afterwards.
    await(service->login(kEmail, *server.account.mailedCode(kEmail), "en", true, false));
    EXPECT_TRUE(service->session());
    EXPECT_FALSE(service->deletionFollowUp());
    EXPECT_FALSE(host.values.contains(service->storedDeletionKey()));
    EXPECT_FALSE(service->accountDeletionNotice());
    EXPECT_EQ(deletion.status(kEmail), QStringLiteral("ACTIVE"));
}

// The removal of the data is owed until it has succeeded. The record keeps that debt across
// restarts, and the notice is held back as long as it stands.
TEST_F(AccountDeletionTest, aFailingDiscardIsRetriedAtEveryStartAndReturn)
{
    signIn();
    settle();
    const QString user = userId();
    binding->failDiscard = true;
    // The server has accepted the deletion, but the result is empty because the data could not be
    // removed from the device.
    EXPECT_FALSE(requestDeletion());
    EXPECT_FALSE(service->session());
    EXPECT_EQ(service->lastError(),
              LocalizedMessages::text(QStringLiteral("en"), QStringLiteral("core.account.deletion.cleanup.failed")));
    EXPECT_TRUE(storedRecord()->discardPending);
    EXPECT_FALSE(service->accountDeletionNotice());
    EXPECT_EQ(binding->discards, 1);

    startAgain(/*failDiscard=*/true);
    EXPECT_EQ(binding->discards, 1); // a new binding: its own count
    EXPECT_TRUE(storedRecord()->discardPending);
    returnToForeground();
    // One discard at the start and one at the return, both counted by the binding made at the
    // restart.
    EXPECT_EQ(binding->discards, 2);

    // Its personal documents failing to go fail the discard as well.
    binding->failDiscard = false;
    storePersonalData(user);
    // The binding's discard works now. It is the removal of the personal documents that fails, and
    // that alone must keep the record pending.
    preferences->setWriteFailure(QStringLiteral("disk full"));
    returnToForeground();
    EXPECT_TRUE(storedRecord()->discardPending);
    EXPECT_FALSE(service->accountDeletionNotice());

    preferences->setWriteFailure({});
    returnToForeground();
    EXPECT_FALSE(storedRecord()->discardPending);
    EXPECT_EQ(keysOf(user), QStringList());
    ASSERT_TRUE(service->accountDeletionNotice());
    // The kind comes from the record, so the notice still speaks of the user's own request
    // although a restart lies between.
    EXPECT_EQ(service->accountDeletionNotice()->kind, Kind::requested);
    EXPECT_FALSE(service->lastError());
}

TEST_F(AccountDeletionTest, theStoredRecordSurvivesAKeyringThatDoesNotAnswer)
{
    signIn();
    settle();
    // The record could not be written: the next run writes it.
    host.failing << "write";
    // The discard fails as well, so there is still work left when the keyring recovers and the
    // record has to be written after all.
    binding->failDiscard = true;
    EXPECT_FALSE(requestDeletion());
    EXPECT_FALSE(host.values.contains(service->storedDeletionKey()));
    host.failing.clear();
    // The service still holds the record in memory, and this run brings it into the keyring.
    await(service->runDeletionFollowUp());
    ASSERT_TRUE(storedRecord());
    EXPECT_TRUE(storedRecord()->discardPending);

    // A start that cannot read it keeps it, and reads it at the next return.
    host.failing << "read";
    // The new service has no copy in memory, and the failing read must not be taken for an absent
    // record, or the owed removal would be lost.
    startAgain();
    EXPECT_FALSE(service->deletionFollowUp());
    EXPECT_TRUE(host.values.contains(service->storedDeletionKey()));
    host.failing.clear();
    service->setForeground(false);
    service->setForeground(true);
    await(service->runDeletionFollowUp());
    // The new binding was started without the failure flag, so the discard goes through as soon as
    // the record can be read.
    EXPECT_FALSE(storedRecord()->discardPending);
    ASSERT_TRUE(service->accountDeletionNotice());
}

// A record of unknown version or with broken text is removed at start, while a stored session that
// does not read is kept. An unknown kind of notice is shown as a pending one.
TEST_F(AccountDeletionTest, aStoredRecordIsReadAtStart)
{
    // `kept` tells whether the key remains in the keyring, and `notice` which kind the user is
    // shown, if there is one.
    struct Case {
        const char *name;
        const char *text;
        bool kept;
        std::optional<Kind> notice;
    } cases[] = {
        {"unknown kind", R"({"version":1,"userId":"77","email":"a@b.c","discardPending":false,"notice":{"kind":"x"}})",
         true, Kind::pending},
        {"version 2", R"({"version":2,"userId":"77","email":"a@b.c","discardPending":false})", false, std::nullopt},
        {"not JSON", "{", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.values.insert(service->storedDeletionKey(), QString::fromUtf8(c.text));
        startAgain();
        await(service->runDeletionFollowUp());
        EXPECT_EQ(host.values.contains(service->storedDeletionKey()), c.kept);
        EXPECT_EQ(service->accountDeletionNotice().has_value(), c.notice.has_value());
        if (c.notice && service->accountDeletionNotice())
            EXPECT_EQ(service->accountDeletionNotice()->kind, *c.notice);
        // Clears the kept record, so the next row does not start from this one.
        host.values.remove(service->storedDeletionKey());
    }
}

} // namespace account_deletion_test
