/*
 * Runs the event service and the account engine against a fake calendar service, to follow an edit
 * out to the service and a foreign event back in. The engine and the fake service share one test
 * clock, so the delay before a push passes only when the test advances it. A save shows locally at
 * once, is pushed when the delay ends, and then appears in the service's model. In the other
 * direction, an event put into the model is listed only after the engine has synchronized.
 */
#include "event_service_fixture.h"

#include "fakes/fake_calendar_service.h"
#include "lib/shared/services/calendar_sync/account_event_fixtures.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "support/accepting_engine.h"

using namespace event_service_testing;
using testing_support::await;

namespace account_rounds_end_to_end {

const QString kUserId = QStringLiteral("1001");
const QString kUserToken = QStringLiteral("token-1001");
// The calendar is created under the fixtures' id, because the foreign event below is built by a
// fixture that is given only a start time.
const QString kCalendar = QString::fromStdString(account_event_fixtures::kCalendarId);
const QString kMine = QStringLiteral("E0000000-0000-4000-8000-0000000000A1");
const QString kTheirs = QStringLiteral("E0000000-0000-4000-8000-0000000000B2");

// The event service over the account engine of user 1001, which syncs with
// the fake service on this test's clock.
class AccountRoundsEndToEnd : public EventServiceTest {
protected:
    using Engine = AccountCalendarSyncEngine;
    // Configuration and TLS options both come from the fake service, so the engine's requests go
    // to it.
    struct Sync : testing_support::AccountOver<Engine> {
        Sync(FakeClock &clock, const fakes::FakeCalendarService &service)
            : AccountOver<Engine>(service.configuration(),
                                  std::make_shared<CalendarSyncDiagnostics>(CalendarSyncDiagnostics::Capture{}, clock),
                                  std::make_shared<MemoryPreferencesStore>(),
                                  AccountCalendarSyncEngine::Options{&clock, service.clientTls()})
        {
        }
    };

    fakes::FakeCalendarService service{clock};
    // Built in SetUp, once the service has its user and calendar. Declared after `service`, so it
    // would also be destroyed first.
    std::unique_ptr<Sync> sync;

    void SetUp() override
    {
        EventServiceTest::SetUp();
        // The user and the calendar must exist before the engine activates with this token and
        // runs its first round, which the test expects to have completed.
        service.model.addUser(kUserId, kUserToken);
        service.model.createCalendar(kUserId, {{"name", "Mine"}, {"color", "#112233"}, {"sortOrder", 0}}, kCalendar);
        sync = std::make_unique<Sync>(clock, service);
        await(sync->fake().activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kUserToken, kUserId));
        await(sync->fake().synchronize());
        sync->signIn(kUserId);
    }
    void TearDown() override
    {
        // Ends the engine while the service, the clock and the base fixture it works with still
        // exist.
        sync.reset();
        EventServiceTest::TearDown();
    }
    // Dereferences `sync`, so it may be called only between SetUp and TearDown.
    MirvoEventService events() { return MirvoEventService(*repo, *sync); }
    // False means either that the event is missing or that its title differs. The range reaches
    // from 30 April to 3 May and so covers both events of the test.
    bool listed(const QString &id, const char *title)
    {
        for (const CalendarEvent &e : events().eventsInRange(at("2026-04-30T00:00:00Z"), at("2026-05-03T00:00:00Z"), true))
            if (e.id() == id)
                return e.title() == QString::fromUtf8(title);
        return false;
    }
};

TEST_F(AccountRoundsEndToEnd, AnEditReachesTheServiceASecondLaterAndAnotherDevicesEventComesBack)
{
    ASSERT_EQ(sync->fake().phase(), "COMPLETED");
    CalendarEvent mine = timed(kMine, "2026-05-01T00:00:00.000Z", "2026-05-01T01:00:00.000Z",
                               QStringLiteral("mirvo:") + kCalendar);
    mine = mine.copyWith({.title = QStringLiteral("Dentist")});
    await(events().save(mine, QStringLiteral("account:") + kUserId));
    // Nothing has been pushed yet, so this listing comes from the local document.
    EXPECT_TRUE(listed(kMine, "Dentist"));

    // The push is due 1000 ms after the save. At 999 ms the event loop is drained, so a push
    // started too early would have its chance to run before the count is checked.
    clock.advance(999);
    testing_support::drainEvents();
    EXPECT_EQ(service.requestCount(QStringLiteral("/sync/push")), 0);
    clock.advance(1);
    // The object reaching the model is not enough, since the engine may still be handling the
    // reply. The wait also requires the round to be over and nothing to be pending.
    ASSERT_TRUE(fakes::waitUntil([&] {
        return service.model.object(kMine) && !sync->fake().syncing() && sync->fake().pendingCount() == 0;
    }));
    EXPECT_EQ(service.model.object(kMine)->data["title"], "Dentist");
    EXPECT_EQ(sync->fake().phase(), "COMPLETED");

    // Another device's event shows after the next round.
    Json theirs = account_event_fixtures::timedEvent("2026-05-02T10:00:00");
    theirs["title"] = "Team lunch";
    // Goes straight into the service's model, past the engine, which is why the event is not
    // listed until the next round.
    service.model.putEvent(std::move(theirs), kTheirs);
    EXPECT_FALSE(listed(kTheirs, "Team lunch"));
    await(sync->fake().synchronize());
    EXPECT_TRUE(listed(kTheirs, "Team lunch"));
    // The round that brought in the foreign event must leave the user's own in place.
    EXPECT_TRUE(listed(kMine, "Dentist"));
}

} // namespace account_rounds_end_to_end
