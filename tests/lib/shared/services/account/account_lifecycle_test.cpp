// The account service's life around the session: sign-out with the guest
// workspace handed back, start-up from the stored session, the guest-data
// test, the foreground switch and disposal.

#include "account_service_fixture.h"

#include "shared/models/app_settings.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

namespace {

using namespace account_service_testing;
using fakes::FakeAccountEndpoints;

class AccountLifecycleTest : public AccountServiceTest {
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(guestStore),
                                                     AppSettings::defaults());
        await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        service->setRepository(repo.get());
    }
    void TearDown() override
    {
        service.reset();
        repo.reset();
        AccountServiceTest::TearDown();
    }
    void restart()
    {
        start();
        service->setRepository(repo.get());
    }
    // A stored session text as an earlier start left it.
    void storeSession(const QString &text) { host.values.insert(service->storedSessionKey(), text); }

    std::shared_ptr<MemoryPreferencesStore> guestStore = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<WorkspaceRepository> repo;
};

TEST_F(AccountLifecycleTest, signOutEndsTheSessionOnTheDeviceAndAtTheServer)
{
    signIn();
    const QString token = service->session()->token();
    const QString userId = *engine->userId();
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

TEST_F(AccountLifecycleTest, aFailedServerSignOutStillSignsTheDeviceOut)
{
    signIn();
    server.account.script(FakeAccountEndpoints::logoutPath, 503, R"({"success":false,"status":503})");
    EXPECT_FALSE(await(service->logout()));
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
}

TEST_F(AccountLifecycleTest, signOutWithGuestDataLeftFailsBeforeTheEngineIsTouched)
{
    signIn();
    await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233)));
    EXPECT_EQ(failureOf([&] { await(service->logout()); }),
              "Import local calendars and finish synchronization before signing out.");
    EXPECT_TRUE(service->session());
    EXPECT_EQ(binding->deactivations, 0);
    EXPECT_FALSE(engine->signingOut());
    EXPECT_TRUE(host.values.contains(service->storedSessionKey()));
}

TEST_F(AccountLifecycleTest, aFailingSignOutStepReactivatesTheAccountAndRestoresTheGuestWorkspace)
{
    signIn();
    const SessionPtr before = service->session();
    const int activations = binding->activations;
    binding->failDeactivate = true;
    EXPECT_EQ(failureOf([&] { await(service->logout()); }), "The calendar account could not be released.");
    EXPECT_EQ(service->session(), before);
    EXPECT_EQ(binding->activations, activations + 1);
    EXPECT_EQ(engine->userId(), DataSyncSession::parseUserId(before->userId()));
    EXPECT_FALSE(service->signingOut());
    EXPECT_FALSE(engine->signingOut());
    EXPECT_TRUE(host.values.contains(service->storedSessionKey()));
    EXPECT_TRUE(server.account.signedOut.isEmpty());
    // The guest sign-out was rolled back: a later one can start again.
    binding->failDeactivate = false;
    EXPECT_TRUE(await(service->logout()));
}

TEST_F(AccountLifecycleTest, aSessionKeyThatCannotBeRemovedIsNeverAdoptedAndGoesAtALaterStart)
{
    signIn();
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

    host.failing.clear();
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    EXPECT_FALSE(await(preferences->get(AccountDataSyncService::signedOutKey)));
}

TEST_F(AccountLifecycleTest, storedSessionsThatDoNotReadAreKeptButNotAdopted)
{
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
    for (const auto &c : cases) {
        storeSession(c.text);
        restart();
        await(service->initialize());
        EXPECT_EQ(host.values.value(service->storedSessionKey()), c.text);
        if (c.error == "(adopted)") {
            ASSERT_TRUE(service->session()) << c.text.toStdString();
            EXPECT_EQ(DataSyncSession::parseUserId(service->session()->userId()), "42");
            EXPECT_FALSE(service->lastError());
        } else {
            EXPECT_FALSE(service->session()) << c.text.toStdString();
            EXPECT_EQ(service->lastError(), c.error) << c.text.toStdString();
        }
        EXPECT_TRUE(service->initialized());
    }
}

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
    storeSession(R"({"email":"me@example.com","token":"t","userId":"42","version":1})");
    host.failing = {"read"};
    restart();
    await(service->initialize());
    EXPECT_FALSE(service->session());
    EXPECT_EQ(service->lastError(), "Unable to access the sign-in information on this device. Please try again later.");
    EXPECT_TRUE(service->initialized());
}

TEST_F(AccountLifecycleTest, aSignInStartedDuringStartUpWinsOverTheStoredSession)
{
    storeSession(R"({"email":"old@example.com","token":"old","userId":"42","version":1})");
    restart();
    await(service->sendCaptcha(kEmail, "en"));
    auto starting = service->initialize();
    await(service->login(kEmail, *server.account.mailedCode(kEmail), "en", false, false));
    await(std::move(starting));
    EXPECT_EQ(service->session()->email(), kEmail);
}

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
        await(repo->saveCalendar(c.calendar));
        EXPECT_EQ(service->hasGuestData(), c.guestData) << c.calendar.name().toStdString();
    }
    AccountDataSyncService detached(server.configuration(), reporter, binding,
                                    AccountDataSyncService::Options{&clock, server.clientTls(), preferences});
    EXPECT_FALSE(detached.hasGuestData()); // no repository
}

TEST_F(AccountLifecycleTest, guestDataOfASignInMoveIntoTheAccount)
{
    await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233)));
    CalendarEvent::Fields fields;
    fields.id = QStringLiteral("mirvo:E1");
    fields.calendarId = QStringLiteral("mirvo:WORK");
    fields.title = QStringLiteral("Review");
    fields.start = QStringLiteral("2026-05-01T01:00:00.000Z");
    fields.end = QStringLiteral("2026-05-01T02:00:00.000Z");
    await(repo->saveEvent(CalendarEvent(fields)));
    signIn(kEmail, true);
    EXPECT_TRUE(service->session());
    EXPECT_FALSE(service->lastError()) << service->lastError()->toStdString();
    EXPECT_FALSE(service->hasGuestData());
    EXPECT_EQ(engine->rawSnapshot()["guestMigration"]["completed"], true);
    QStringList served;
    for (const auto &[id, object] : server.model.objects())
        served
            << json::optString(object.data, "name").value_or(json::optString(object.data, "title").value_or(QString()));
    EXPECT_TRUE(served.contains(QStringLiteral("Work")) && served.contains(QStringLiteral("Review")))
        << served.join(", ").toStdString();
    EXPECT_FALSE(service->operationInProgress());
}

TEST_F(AccountLifecycleTest, guestDataOfASignInStaysInTheGuestWorkspaceWhenTheImportCannotRun)
{
    await(repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233)));
    CalendarEvent::Fields fields;
    fields.id = QStringLiteral("mirvo:E1");
    fields.calendarId = QStringLiteral("mirvo:WORK");
    fields.title = QStringLiteral("Review");
    fields.start = QStringLiteral("2026-05-01T01:00:00.000Z");
    fields.end = QStringLiteral("2026-05-01T02:00:00.000Z");
    fields.reminders = {10, 10}; // the service keeps reminders apart by their minutes
    await(repo->saveEvent(CalendarEvent(fields)));
    signIn(kEmail, true);
    // Activation never fails the sign-in: the import's failure is the service's last error.
    EXPECT_TRUE(service->session());
    ASSERT_TRUE(service->lastError());
    EXPECT_TRUE(service->lastError()->contains("Local data was retained."));
    EXPECT_TRUE(service->hasGuestData());
    EXPECT_EQ(repo->workspace().calendars().size(), 2);
    EXPECT_EQ(failureOf([&] { await(service->importGuestCalendars()); }), *service->lastError());
    EXPECT_FALSE(service->operationInProgress());
}

TEST_F(AccountLifecycleTest, anEngineBuiltForAnotherServerIsRefused)
{
    auto other = std::make_shared<FailingBinding>(server.configuration(MirvoRegion::domestic), engine, preferences);
    EXPECT_EQ(failureOf([&] {
                  AccountDataSyncService refused(
                      server.configuration(), reporter, other,
                      AccountDataSyncService::Options{&clock, server.clientTls(), preferences});
              }),
              "Calendar login and synchronization must use the same server configuration.");
}

TEST_F(AccountLifecycleTest, requireEmailSessionAsksForASignInOnlyWhenTold)
{
    await(service->initialize());
    EXPECT_EQ(failureOf([&] { await(service->requireEmailSession(false)); }),
              "Please link your email and sign in to use this feature.");
    EXPECT_EQ(service->signInRequests(), 0);
    service->locale = QStringLiteral("ja");
    EXPECT_THROW(await(service->requireEmailSession()), EmailSignInRequired);
    EXPECT_EQ(service->signInRequests(), 1);
    signIn();
    EXPECT_EQ(await(service->requireEmailSession()), service->session());
}

TEST_F(AccountLifecycleTest, afterDisposalNothingActs)
{
    signIn();
    service->dispose();
    service->requestEmailSignIn();
    EXPECT_EQ(service->signInRequests(), 0);
    EXPECT_TRUE(service->isDisposed());
}

} // namespace

namespace {

using namespace account_service_testing;

class AccountEngineChangesTest : public AccountServiceTest {
protected:
    // A change of the engine's state, as any commit makes one.
    void engineChanges()
    {
        await(AccountEngineSeam::commit(
            *engine, [](Json &document, const CalendarCommitContext &) { document["touched"] = true; }));
    }
};

TEST_F(AccountEngineChangesTest, anEngineAskingForSignInEndsTheSessionOnlyOnceTheLockIsFree)
{
    signIn();
    const SessionPtr first = service->session();
    binding->scriptedPhase = QStringLiteral("AUTH_REQUIRED");
    // The sign-in holds the lock through every change of the engine on its way: no expiry meanwhile.
    await(service->sendCaptcha(kEmail, "en"));
    await(service->login(kEmail, *server.account.mailedCode(kEmail), "en", false, false));
    // Released, the lock lets the expiry run: the new session ends on the device.
    EXPECT_FALSE(service->session());
    EXPECT_EQ(service->lastError(), AccountDataSyncService::expiredText);
    EXPECT_FALSE(host.values.contains(service->storedSessionKey()));
    EXPECT_FALSE(service->expiring());
    EXPECT_FALSE(engine->userId());
    EXPECT_NE(first, nullptr);
}

TEST_F(AccountEngineChangesTest, repeatedEngineChangesOfOneStateMakeOneFailureReport)
{
    signIn();
    binding->scriptedMessage = QStringLiteral("Calendar request failed (HTTP 503).");
    binding->scriptedVersion = 7;
    for (int i = 0; i < 3; ++i)
        engineChanges();
    ASSERT_TRUE(fakes::waitUntil([&] { return reporter->idle(); }));
    ASSERT_EQ(reporter->entries().size(), 1u);
    const Json first = reporter->entries()[0];
    EXPECT_EQ(json::optString(first, "errorCode"), "SYNC_FAILED") << first.dump();
    EXPECT_EQ(json::optInt(first, "occurrenceCount"), 1) << first.dump();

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
