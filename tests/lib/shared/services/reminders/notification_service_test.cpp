/*
 * Drives NotificationService against a fake host channel and a fake toast library, on a clock the
 * tests move by hand. A saved event, a changed setting or requestRefresh leads to a pass that
 * sends the badge, reads the host's pending reminders, plans, and then places or cancels
 * reminders. With a registered host the toasts are handed over in advance; otherwise the service
 * shows each one itself when its time comes. Passes run on the event loop, so a test calls
 * drainEvents before it looks at host.scheduled, host.shown, host.badges or the call counts.
 */
#include "reminders_fixture.h"

#include "lib/shared/services/events/event_service_fixture.h"

#include "shared/services/reminders/event_reminder_plan.h"
#include "shared/services/reminders/notification_service.h"

namespace {

using namespace reminders_testing;
using testing_support::await;
using testing_support::drainEvents;

// The platform toast library: records what it shows and keeps the activation callback.
class FakeLibrary final : public ToastNotificationLibrary {
public:
    // What initialize reports back; false stands for a library that refuses to start.
    bool answer = true;
    QString appName, appId, classId;
    ActivationHandler handler;
    QList<ReminderToast> shown;

    Task<bool> initialize(QString name, QString id, QString clsid, ActivationHandler onActivation) override
    {
        appName = name;
        appId = id;
        classId = clsid;
        handler = std::move(onActivation);
        co_return answer;
    }
    Task<> show(ReminderToast toast) override
    {
        shown.append(toast);
        co_return;
    }
};

class NotificationServiceTest : public ReminderTest {
protected:
    // The service is attached to objects of the fixture, so it has to go before the base class
    // takes those down.
    void TearDown() override
    {
        reminders.reset();
        ReminderTest::TearDown();
    }

    // Starts the service over the guest workspace with the host registered or not.
    void start(bool registered)
    {
        // The answer must be in place before initialize, which settles between host mode and
        // showing toasts in process.
        host.registered = registered;
        // The new service is built before the assignment destroys the old one. Tests that start
        // more than once reset the pointer first, so that two services do not run side by side.
        reminders = std::make_unique<NotificationService>(library);
        reminders->attach(*repo, language, guestSync);
        await(reminders->initialize());
        reminders->requestRefresh(true);
        drainEvents();
    }
    void saveMany(int n, const char *first, qint64 stepSeconds)
    {
        // Numbers are padded to three digits, so the order of the ids is the order of the starts,
        // and each event has one reminder, at its start.
        for (int i = 0; i < n; ++i)
            save(timed(QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')),
                       iso8601::formatUtc(at(first).plusSeconds(i * stepSeconds)).toLatin1().constData(), {0}));
    }
    EventNotificationTarget targetOf(const QString &id, qint64 minutes = 0)
    {
        // The result of getById is dereferenced unchecked, so the event must exist. Tests that
        // delete it take the target beforehand.
        return EventNotificationTarget::forEvent(service(), *service().getById(id), minutes);
    }
    std::optional<QString> error() const { return reminders->lastError.value(); }

    FakeLibrary library;
    std::unique_ptr<NotificationService> reminders;
};

TEST_F(NotificationServiceTest, InitializesTheLibraryAndAsksForTheActivator)
{
    // Host mode needs a library that starts, a handler on the host and a registration. A missing
    // handler or registration is not an error: the service still counts as initialized and shows
    // the toasts itself. A library that refuses leaves it uninitialized, whatever the host says.
    const struct {
        const char *name;
        bool libraryReady;
        std::function<void(FakeHost &)> host;
        bool initialized, hostMode, raises;
    } cases[] = {
        {"registered", true, [](FakeHost &h) { h.registered = true; }, true, true, false},
        {"not registered", true, [](FakeHost &h) { h.registered = false; }, true, false, false},
        {"no handler", true, [](FakeHost &h) { h.hasReminderHandler = false; }, true, false, false},
        {"library refuses", false, [](FakeHost &h) { h.registered = true; }, false, false, false},
    };
    for (const auto &c : cases) {
        FakeHost fresh;
        // The channel client is one global instance, so every case installs a fresh host and the
        // test puts the fixture's own back at the end.
        MethodChannelClient::setInstance(&fresh);
        c.host(fresh);
        library.answer = c.libraryReady;
        NotificationService s(library);
        s.attach(*repo, language, guestSync);
        EXPECT_NO_THROW(await(s.initialize())) << c.name;
        EXPECT_EQ(s.isInitialized(), c.initialized) << c.name;
        EXPECT_EQ(s.hostMode(), c.hostMode) << c.name;
        // Work that was queued meanwhile runs here, while this case's service and host still
        // exist.
        drainEvents();
    }
    EXPECT_EQ(library.appName, "Mirvo Calendar");
    EXPECT_EQ(library.appId, "MirvoCalendar.Calendar");
    EXPECT_EQ(library.classId, "2627883d-3f27-4cd8-a170-b9713740a6d8");

    // Any other host error reaches the caller.
    class Broken final : public MethodChannelClient {
        Task<ChannelReply> invokeMethod(QString, QString, QVariant) override
        {
            co_return ChannelReply::error("reminders_unavailable");
        }
    } broken;
    MethodChannelClient::setInstance(&broken);
    // The last case left the library refusing. It has to accept again for the host's answer to
    // decide the outcome.
    library.answer = true;
    NotificationService s(library);
    s.attach(*repo, language, guestSync);
    EXPECT_THROW(await(s.initialize()), PlatformChannelError);
    // The broken client is a local of this test and must not stay installed after it.
    MethodChannelClient::setInstance(&host);
}

TEST_F(NotificationServiceTest, ScheduledToastsFillTwoHundredPlacesAndMoveUpAtTheWake)
{
    // 250 events against 200 places: E000 to E199 fit, and E200 is the first to be left out.
    saveMany(250, "2026-03-02T01:00:00Z", 600); // every ten minutes from 10:00 in Tokyo
    host.deliversDue = true;
    start(true);
    ASSERT_EQ(host.scheduled.size(), 200u);
    ASSERT_TRUE(reminders->nextWake());
    // A wake is armed because reminders were left over. It is set to the earliest planned time,
    // when a place becomes free.
    EXPECT_EQ(*reminders->nextWake(), at("2026-03-02T01:00:00Z"));
    const int last = targetOf("E199").notificationId();
    const int next = targetOf("E200").notificationId();
    EXPECT_TRUE(host.scheduled.contains(last));
    EXPECT_FALSE(host.scheduled.contains(next));
    const QVariantMap first = host.scheduled.at(targetOf("E000").notificationId());
    EXPECT_EQ(first.value("when").toLongLong(), at("2026-03-02T01:00:00Z").millis());
    EXPECT_EQ(first.value("title").toString(), "Event E000");
    EXPECT_EQ(first.value("body").toString(), "Today at 10:00 (Just started)");
    EXPECT_TRUE(error() == std::nullopt);

    // The first toast goes off; the wake rebuilds the schedule and the next one moves up.
    clock.advanceTo(at("2026-03-02T01:00:00Z"));
    drainEvents();
    // E000 has gone off, so the 200 earliest are now E001 to E200, and the next wake is the time
    // of E001, ten minutes later.
    EXPECT_EQ(host.scheduled.size(), 200u);
    EXPECT_TRUE(host.scheduled.contains(next));
    EXPECT_EQ(*reminders->nextWake(), at("2026-03-02T01:10:00Z"));
}

TEST_F(NotificationServiceTest, FewRemindersArmNoWakeAndRemindersOffCancelAllButTheReservedId)
{
    saveMany(3, "2026-03-02T01:00:00Z", 600);
    // The reserved id survives each pass, even when reminders are switched off, although its
    // payload cannot be read as a target. The other foreign entry is removed, so four remain:
    // three events and this one.
    host.scheduled[EventNotificationTarget::reservedId] = {{"payload", "kept"}, {"when", qlonglong(1)}};
    host.scheduled[42] = {{"payload", "{}"}, {"when", qlonglong(1)}}; // unreadable: cancelled
    start(true);
    EXPECT_EQ(host.scheduled.size(), 4u);
    EXPECT_FALSE(host.scheduled.contains(42));
    // Everything fits, so there is no later reminder waiting for a place.
    EXPECT_FALSE(reminders->nextWake());

    settings(Json{{"notifications", false}});
    drainEvents();
    ASSERT_EQ(host.scheduled.size(), 1u);
    EXPECT_TRUE(host.scheduled.contains(EventNotificationTarget::reservedId));
    EXPECT_FALSE(reminders->nextWake());
}

TEST_F(NotificationServiceTest, MovedEventsReplaceTheirReminderAndOverdueOnesRetryInAMinute)
{
    save(timed("M", "2026-03-02T02:00:00Z", {0}));
    start(true);
    // The id stays the same when the event moves. The new request therefore takes the place of the
    // old one in the host's store instead of standing beside it.
    const int id = targetOf("M").notificationId();
    ASSERT_TRUE(host.scheduled.contains(id));

    save(timed("M", "2026-03-02T03:00:00Z", {0}));
    drainEvents();
    ASSERT_TRUE(host.scheduled.contains(id));
    EXPECT_EQ(host.scheduled.at(id).value("when").toLongLong(), at("2026-03-02T03:00:00Z").millis());

    // A pending reminder whose time has passed stays, and a forced refresh follows 60 seconds later.
    clock.setNow(at("2026-03-02T03:00:30Z"));
    reminders->requestRefresh(true);
    drainEvents();
    EXPECT_TRUE(host.scheduled.contains(id));
    // 60 seconds after the time of the refresh, 03:00:30, not after the reminder's own time.
    EXPECT_EQ(*reminders->nextWake(), at("2026-03-02T03:01:30Z"));
    const int passes = host.count("pending");
    clock.advanceTo(at("2026-03-02T03:01:30Z"));
    drainEvents();
    EXPECT_EQ(host.count("pending"), passes + 1);
}

TEST_F(NotificationServiceTest, InProcessRemindersShowOnTimeAndLateOnesAreDropped)
{
    // A reminder may be shown up to and including 300 seconds late; at 301 seconds it is dropped.
    const struct {
        qint64 lateSeconds;
        bool shown;
    } cases[] = {{0, true}, {300, true}, {301, false}, {900, false}};
    for (const auto &c : cases) {
        host.shown.clear();
        clock.setNow(at("2026-03-02T00:00:00Z"));
        const QString id = QStringLiteral("R%1").arg(c.lateSeconds);
        save(timed(id, "2026-03-02T01:00:00Z", {0}));
        start(false);
        ASSERT_FALSE(reminders->hostMode());
        // Without registration nothing is handed to the host in advance.
        EXPECT_EQ(host.count("schedule"), 0);

        HeldReply held;
        if (c.lateSeconds > 0) {
            // A pass that waits for the host keeps the chain busy past the reminder time.
            host.hold["setBadge"] = &held;
            // This pass stops at the badge call and waits. Delivery cannot run until the reply is
            // released, by which time the clock stands lateSeconds past the reminder.
            reminders->requestRefresh(true);
        }
        const int passes = host.count("setBadge");
        clock.advanceTo(at("2026-03-02T01:00:00Z").plusSeconds(c.lateSeconds));
        held.release();
        drainEvents();
        EXPECT_EQ(host.shown.size(), c.shown ? 1 : 0) << c.lateSeconds;
        if (c.shown) {
            EXPECT_EQ(host.shown[0].value("title").toString(), "Event " + id);
            EXPECT_EQ(host.shown[0].value("payload").toString(), targetOf(id).encode());
        }
        // Every delivery ends with a rebuild of the schedule.
        EXPECT_GT(host.count("setBadge"), passes) << c.lateSeconds;
        // The service goes before the event does, so the deletion starts no further pass, and the
        // next round begins with nothing but its own event.
        reminders.reset();
        testing_support::await(repo->deleteEvent(id));
    }
}

TEST_F(NotificationServiceTest, WithoutAShowHandlerTheLibraryShowsTheToast)
{
    save(timed("R", "2026-03-02T01:00:00Z", {0}));
    // The service still asks the host first; the library steps in when the host has no handler for
    // showing.
    host.hasShowHandler = false;
    start(false);
    clock.advanceTo(at("2026-03-02T01:00:00Z"));
    drainEvents();
    ASSERT_EQ(library.shown.size(), 1);
    EXPECT_EQ(library.shown[0].title, "Event R");
    EXPECT_EQ(library.shown[0].snoozePayload, "SNOOZE_ACTION:" + targetOf("R").encode());
}

// A desktop whose notification service does not answer: the reminder is shown
// by the library (inside the program's window) once, with the same buttons.
TEST_F(NotificationServiceTest, WhenTheDesktopCannotShowTheToastTheLibraryShowsItOnce)
{
    save(timed("R", "2026-03-02T01:00:00Z", {0}));
    // The host takes the call and records it but reports that nothing was shown, which is why both
    // lists below hold one entry.
    host.showAccepted = false;
    start(false);
    clock.advanceTo(at("2026-03-02T01:00:00Z"));
    drainEvents();
    EXPECT_EQ(host.shown.size(), 1);
    ASSERT_EQ(library.shown.size(), 1);
    EXPECT_EQ(library.shown[0].title, "Event R");
    EXPECT_EQ(library.shown[0].payload, targetOf("R").encode());
    EXPECT_EQ(library.shown[0].snoozePayload, "SNOOZE_ACTION:" + targetOf("R").encode());
    // The library got the toast out, so the host's refusal is not reported as an error.
    EXPECT_FALSE(reminders->lastError.value().has_value());
    // An hour later neither the host's refusal nor the fallback has led to a second toast.
    clock.advance(3600 * 1000);
    drainEvents();
    EXPECT_EQ(library.shown.size(), 1) << "shown once";
}

TEST_F(NotificationServiceTest, SnoozeSetsTheReminderAgainFiveMinutesLater)
{
    save(timed("S", "2026-03-02T00:00:00Z", {0}));
    // Ten seconds past the start, the event's own reminder is no longer planned, so any toast seen
    // here comes from the snooze.
    clock.setNow(at("2026-03-02T00:00:10Z"));
    for (const bool registered : {true, false}) {
        start(registered);
        const EventNotificationTarget target = targetOf("S");
        ASSERT_TRUE(await(reminders->snooze(target))) << registered;
        const Instant again = clock.now().plusSeconds(300);
        // The time of the snooze, 00:05:10, is part of the target. Leaving it out would describe
        // the original reminder and not the snoozed one.
        const EventNotificationTarget snoozed =
            EventNotificationTarget::forEvent(service(), *service().getById("S"), 0, again);
        if (registered) {
            ASSERT_TRUE(host.scheduled.contains(snoozed.notificationId()));
            const QVariantMap request = host.scheduled.at(snoozed.notificationId());
            EXPECT_EQ(request.value("when").toLongLong(), again.millis());
            EXPECT_EQ(request.value("title").toString(), "Snoozed: Event S");
            // A rebuild keeps the snoozed reminder; it counts against the 200.
            reminders->requestRefresh(true);
            drainEvents();
            EXPECT_TRUE(host.scheduled.contains(snoozed.notificationId()));
            // Emptied so that the round without registration does not begin with the toast of this
            // one.
            host.scheduled.clear();
        } else {
            host.shown.clear();
            // The toast must wait the full 300 seconds: nothing after 299, and one toast a second
            // later.
            clock.advance(299 * 1000);
            drainEvents();
            EXPECT_TRUE(host.shown.isEmpty());
            clock.advance(1000);
            drainEvents();
            ASSERT_EQ(host.shown.size(), 1);
            EXPECT_EQ(host.shown[0].value("title").toString(), "Snoozed: Event S");
            EXPECT_EQ(host.shown[0].value("payload").toString(), snoozed.encode());
        }
        reminders.reset();
        // The second round has moved the clock by five minutes; both rounds start from the same
        // moment.
        clock.setNow(at("2026-03-02T00:00:10Z"));
    }
}

TEST_F(NotificationServiceTest, ASnoozeOfADeletedEventIsCancelled)
{
    save(timed("S", "2026-03-02T00:00:00Z", {0}));
    start(true);
    ASSERT_TRUE(await(reminders->snooze(targetOf("S"))));
    ASSERT_EQ(host.scheduled.size(), 1u);
    // No refresh is requested here. The deletion itself leads to a pass, which finds that the
    // snoozed target's event is gone and cancels it.
    testing_support::await(repo->deleteEvent("S"));
    drainEvents();
    EXPECT_TRUE(host.scheduled.empty());
}

TEST_F(NotificationServiceTest, SnoozeRefusals)
{
    save(timed("S", "2026-03-02T00:00:00Z", {0}));
    start(true);
    const EventNotificationTarget target = targetOf("S");
    // S has a single reminder at 0 minutes, so a target for 15 minutes names one the event does
    // not have.
    EXPECT_FALSE(await(reminders->snooze(EventNotificationTarget("overseas:guest", "S", "S/ONCE", 15))));
    settings(Json{{"notifications", false}});
    drainEvents();
    // The target is the valid one taken at the start; it is refused now because reminders are off,
    // and further down because the event is deleted.
    EXPECT_FALSE(await(reminders->snooze(target)));
    settings(Json{{"notifications", true}});
    testing_support::await(repo->deleteEvent("S"));
    drainEvents();
    EXPECT_FALSE(await(reminders->snooze(target)));
    EXPECT_TRUE(host.scheduled.empty());
}

TEST_F(NotificationServiceTest, ActivationsBecomeActionsOncePresentationIsAllowed)
{
    save(timed("A", "2026-03-02T01:00:00Z", {0}));
    start(true);
    const QString payload = targetOf("A").encode();
    QList<EventNotificationAction> actions;
    // Actions need a receiver and permission to present. Both are in place before the first
    // activation arrives.
    reminders->bindActions([&](const EventNotificationAction &a) { actions.append(a); });
    reminders->setPresentationAllowed(true);

    using Type = EventNotificationActionType;
    // A snooze arrives in two forms, as a prefix of the payload or as a separate action id, and
    // both must give the same target. A payload that cannot be read, with or without the prefix,
    // gives no action and does not raise the window either.
    const struct {
        std::optional<QString> payload;
        std::optional<QString> actionId;
        std::optional<Type> type; // none: ignored
    } cases[] = {
        {payload, std::nullopt, Type::open},
        {"SNOOZE_ACTION:" + payload, std::nullopt, Type::snooze},
        {payload, QStringLiteral("SNOOZE_ACTION"), Type::snooze},
        {QStringLiteral("not a payload"), std::nullopt, std::nullopt},
        {"SNOOZE_ACTION:{}", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        actions.clear();
        const int raised = host.count("activateWindow");
        // The callback the service handed over in initialize, called the way the library would on
        // a click.
        library.handler({c.payload, c.actionId});
        drainEvents();
        ASSERT_EQ(actions.size(), c.type ? 1 : 0);
        EXPECT_EQ(host.count("activateWindow"), raised + (c.type ? 1 : 0));
        if (c.type) {
            EXPECT_EQ(actions[0].type, *c.type);
            EXPECT_EQ(actions[0].target, targetOf("A"));
        }
    }

    // Withheld while the app lock says no; only the latest activation goes out.
    actions.clear();
    reminders->setPresentationAllowed(false);
    reminders->receiveResponse({payload, std::nullopt});
    reminders->receiveResponse({"SNOOZE_ACTION:" + payload, std::nullopt});
    drainEvents();
    EXPECT_TRUE(actions.isEmpty());
    // Permission alone is not enough: while the app is not resumed the activation stays held back.
    reminders->setLifecycleResumed(false);
    reminders->setPresentationAllowed(true);
    drainEvents();
    EXPECT_TRUE(actions.isEmpty());
    reminders->setLifecycleResumed(true);
    reminders->setPresentationAllowed(true);
    drainEvents();
    // Two activations were held, an open and then a snooze; the later one replaced the earlier.
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].type, Type::snooze);
}

TEST_F(NotificationServiceTest, RequestsCoalesceAndANewerRequestStopsARunningPass)
{
    saveMany(5, "2026-03-02T01:00:00Z", 600);
    start(true);
    // Emptying the host's store makes it visible which pass places reminders. The request without
    // force just below is still skipped, since it compares the data and not what the host holds.
    host.scheduled.clear();
    const int passes = host.count("pending");

    // Unchanged data is skipped.
    reminders->requestRefresh();
    drainEvents();
    EXPECT_EQ(host.count("pending"), passes);

    // A pass waiting for the host: later requests make it stop and queue one more pass.
    HeldReply held;
    // The badge is sent before the pending reminders are read, so a pass held here has not counted
    // as "pending" yet. Once released it sees the newer request and stops, and the requests that
    // piled up end in a single full pass: one more "pending", not three.
    host.hold["setBadge"] = &held;
    reminders->requestRefresh(true);
    reminders->requestRefresh(true);
    reminders->requestRefresh(true);
    drainEvents();
    held.release();
    drainEvents();
    EXPECT_EQ(host.count("pending"), passes + 1);
    EXPECT_EQ(host.scheduled.size(), 5u);
    EXPECT_EQ(host.count("schedule"), 10); // five at the start, five by the one pass that ran to its end
}

TEST_F(NotificationServiceTest, APassInSlicesGivesWayToANewerRequest)
{
    saveMany(5, "2026-03-02T01:00:00Z", 600);
    start(true);
    ASSERT_EQ(host.scheduled.size(), 5u);
    host.scheduled.clear();
    int passes = host.count("pending"), placed = host.count("schedule");

    // A slice per step; the first slice brings a newer request. With nothing
    // pending, the first slice is the plan's first master.
    int slices = 0;
    // Replaces the check that ends a slice. Answering true every time makes the service pause at
    // each point where it can, so the number of questions shows how far a pass got. The first
    // question also issues the newer request from inside the running pass.
    reminders->setSliceOver([&] {
        if (++slices == 1)
            reminders->requestRefresh(true);
        return true;
    });
    reminders->requestRefresh(true);
    drainEvents();
    // Both passes read the pending reminders; only the newer one placed any.
    EXPECT_EQ(host.count("pending"), passes + 2);
    EXPECT_EQ(host.count("schedule"), placed + 5);
    // Asked once by the stale pass, which then stopped; by the newer one between
    // its five masters and before each of the five reminders it placed.
    EXPECT_EQ(slices, 1 + 4 + 5);
    EXPECT_EQ(host.scheduled.size(), 5u);

    // Now the first slice ends after the first of the five pending reminders.
    slices = 0;
    passes = host.count("pending");
    placed = host.count("schedule");
    reminders->requestRefresh(true);
    drainEvents();
    EXPECT_EQ(host.count("pending"), passes + 2);
    EXPECT_EQ(host.count("schedule"), placed + 5);
    // The five ids are already pending when the second round places them again. They are replaced
    // under the same id, so nothing needs cancelling.
    EXPECT_EQ(host.count("cancel"), 0);
    EXPECT_EQ(slices, 1 + 4 + 4 + 5); // the newer pass also between the five it read back
    EXPECT_EQ(host.scheduled.size(), 5u);
    EXPECT_EQ(error(), std::nullopt);
}

TEST_F(NotificationServiceTest, DetachStopsListeningAndAPassUnderWayStops)
{
    saveMany(3, "2026-03-02T01:00:00Z", 600);
    start(true);
    ASSERT_EQ(host.scheduled.size(), 3u);

    HeldReply held;
    host.hold["setBadge"] = &held;
    reminders->requestRefresh(true);
    drainEvents();
    const int passes = host.count("pending"), placed = host.count("schedule");
    // The pass is still waiting for the badge reply. After the release it must notice that it has
    // been detached and stop before it reads or places anything.
    reminders->detach();
    held.release();
    // Neither the saved event nor the forced request may start a pass while the service is
    // detached.
    save(timed("NEW", "2026-03-02T02:00:00Z", {0}));
    reminders->requestRefresh(true);
    drainEvents();
    EXPECT_EQ(host.count("pending"), passes);
    EXPECT_EQ(host.count("schedule"), placed);
    EXPECT_FALSE(reminders->nextWake());

    // Attached again, it plans the new event too.
    reminders->attach(*repo, language, guestSync);
    // No request and no second initialize are needed: attaching starts a pass by itself.
    drainEvents();
    EXPECT_EQ(host.scheduled.size(), 4u);
    EXPECT_TRUE(host.scheduled.contains(targetOf("NEW").notificationId()));
}

TEST_F(NotificationServiceTest, ErrorsOfAPassAreReportedAndTheNextRequestIsNotSkipped)
{
    save(timed("A", "2026-03-02T01:00:00Z", {0}));
    host.registered = true;
    start(true);
    host.registered = false; // the host now refuses: "reminders_registration_required"
    reminders->requestRefresh(true);
    drainEvents();
    ASSERT_TRUE(error());
    EXPECT_EQ(*error(), "reminders_registration_required");
    host.registered = true;
    reminders->requestRefresh(); // same data, but the failed pass cleared the signature
    drainEvents();
    // A pass that runs to its end takes the earlier error away.
    EXPECT_EQ(error(), std::nullopt);
}

TEST_F(NotificationServiceTest, BadgeFollowsItsModeAndItsSchedule)
{
    // Without reminders, so that these events bear on the badge alone.
    save(timed("A", "2026-03-02T00:00:00Z", {}));  // ends 10:00 in Tokyo
    save(allDay("C", "2026-03-02", {}));
    settings(Json{{"japan", {{"appIconBadge", 3}}}});
    start(true);
    ASSERT_FALSE(host.badges.isEmpty());
    EXPECT_EQ(host.badges.last(), 2);
    EXPECT_EQ(reminders->badgeStatus.value(), std::nullopt);
    // Two seconds after A has ended. Nothing asks for a refresh; the badge comes from its own
    // timer, and only the all-day event is left to count.
    clock.advanceTo(at("2026-03-02T01:00:02Z"));
    drainEvents();
    EXPECT_EQ(host.badges.last(), 1);

    // Mode 0 clears the badge and arms nothing.
    settings(Json{{"japan", {{"appIconBadge", 0}}}});
    drainEvents();
    EXPECT_EQ(host.badges.last(), 0);
    const int sent = host.badges.size();
    clock.advanceTo(at("2026-03-03T00:00:00Z"));
    drainEvents();
    // A whole day passes without another call, so no timer was left over from the mode before.
    EXPECT_EQ(host.badges.size(), sent);

    // A host that cannot set it.
    host.badgeAccepted = false;
    settings(Json{{"japan", {{"appIconBadge", 1}}}});
    drainEvents();
    EXPECT_EQ(reminders->badgeStatus.value(), "badge.unavailable");
}

TEST_F(NotificationServiceTest, OneUnreadableSeriesPausesTheCountBadges)
{
    save(timed("A", "2026-03-02T00:00:00Z", {}));
    save(timed("broken", "2026-03-02T02:00:00Z", {}).copyWith(
        {.recurrence = shared_json::share(Json::parse(R"({"specVersion":1,"frequency":"SOMETIMES"})"))}));
    // The other event can be read, yet the badge goes to 0 and not to a count without the broken
    // series. A new service per mode keeps one mode's status from being taken for the other's.
    for (const int mode : {2, 3}) {
        settings(Json{{"japan", {{"appIconBadge", mode}}}});
        start(true);
        EXPECT_EQ(reminders->badgeStatus.value(), "badge.incomplete") << mode;
        EXPECT_EQ(host.badges.last(), 0) << mode;
        reminders.reset();
    }
    // Mode 1 reads no events and is not paused.
    settings(Json{{"japan", {{"appIconBadge", 1}}}});
    start(true);
    EXPECT_EQ(reminders->badgeStatus.value(), std::nullopt);
    EXPECT_EQ(host.badges.last(), 2);
}

// An account service whose engine never holds the session user's data.
class NeverReadySync final : public DataSyncService {
public:
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return ApiConfiguration::current(); }
    // The method is const but has to hand out an engine that can be changed. The cast is allowed
    // because the objects of this class in the test are not const themselves.
    CalendarSyncEngine &engine() const override { return const_cast<DetachedCalendarSyncEngine &>(engine_); }
    Task<> initialize() override
    {
        // Reads error at the moment of the call, so a test must set it before. When it is empty
        // the service counts as initialized, while the engine still holds nobody's data.
        setInitialized(error);
        co_return;
    }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}

    std::optional<QString> error;

private:
    SessionPtr session_ = std::make_shared<const DataSyncSession>("me@example.com", "token", "7");
    DetachedCalendarSyncEngine engine_;
};

TEST_F(NotificationServiceTest, PrepareSource)
{
    LocalDataSyncService guest;
    EXPECT_FALSE(NotificationService::sourceReady(guest));
    await(NotificationService::prepareSource(guest));
    EXPECT_TRUE(NotificationService::sourceReady(guest));

    NeverReadySync failing;
    // An error from initialization ends the wait at once with a StateError, without the clock
    // moving.
    failing.error = QStringLiteral("offline");
    EXPECT_THROW(await(NotificationService::prepareSource(failing)), StateError);

    // Here initialization succeeds but the engine never gets the user's data, so the wait can end
    // only by running out of time.
    NeverReadySync waiting;
    bool finished = false, timedOut = false;
    // The coroutine takes its pointers as parameters, which are kept in its frame. The lambda is a
    // temporary that is gone after this statement, so captures would dangle while the coroutine
    // still waits.
    runDetached([](NeverReadySync *sync, bool *done, bool *timeout) -> Task<> {
        try {
            co_await NotificationService::prepareSource(*sync);
        } catch (const StateError &) {
            *timeout = true;
        }
        *done = true;
    }(&waiting, &finished, &timedOut));
    drainEvents();
    clock.advance(29999);
    drainEvents();
    EXPECT_FALSE(finished);
    // The 30000th millisecond: the limit is 30 seconds, not a moment sooner.
    clock.advance(1);
    drainEvents();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(timedOut);
    // Giving up must also remove the listener that was waiting for the engine.
    EXPECT_FALSE(waiting.hasListeners());
}

// Signed in as user 7: until the engine holds that user's data only other
// sources' reminders go; then the account's own events are planned.
TEST_F(NotificationServiceTest, AccountRemindersWaitForTheAccountData)
{
    Json document = Json::parse(R"({"userId": "7", "records": {
        "CAL": {"type": "CALENDAR", "id": "CAL", "server": {"name": "Mine", "color": "#112233", "sortOrder": 0}},
        "A1": {"type": "EVENT", "id": "A1", "revision": 2,
               "server": {"calendarId": "CAL", "title": "Standup", "allDay": false,
                          "start": {"instant": "2026-03-02T01:00:00Z", "localDateTime": "2026-03-02T10:00:00", "timeZone": "Asia/Tokyo"},
                          "end": {"instant": "2026-03-02T02:00:00Z", "localDateTime": "2026-03-02T11:00:00", "timeZone": "Asia/Tokyo"},
                          "reminders": [{"reminderId": "r1", "minutesBefore": 10}], "exceptions": [], "attachments": []}}}})");
    event_service_testing::FakeAccountService account(document);
    account.signIn("7");
    // Signed in as 7 while the engine is bound to 8: the account's data are not ready yet.
    account.fake().boundUser = QStringLiteral("8");
    await(account.initialize());
    settings(Json{{"japan", {{"appIconBadge", 2}}}});

    const EventNotificationTarget guest("overseas:guest", "G", "G/ONCE", 0);
    const EventNotificationTarget mine("overseas:account:7", "OLD", "OLD/ONCE", 0);
    const auto request = [](const EventNotificationTarget &t) {
        return QVariantMap{{"payload", t.encode()}, {"when", qlonglong(at("2026-03-03T00:00:00Z").millis())}};
    };
    // Three pending entries: one of the guest source, one of the signed-in account for an event
    // the document does not hold, and one that cannot be read.
    host.scheduled[guest.notificationId()] = request(guest);
    host.scheduled[mine.notificationId()] = request(mine);
    host.scheduled[42] = {{"payload", "unreadable"}, {"when", qlonglong(1)}};

    reminders = std::make_unique<NotificationService>(library);
    reminders->attach(*repo, language, account);
    await(reminders->initialize());
    reminders->requestRefresh(true);
    drainEvents();
    EXPECT_FALSE(host.scheduled.contains(guest.notificationId()));
    // While the data are missing, nothing can tell whether the account's old reminder is still
    // wanted, so it stays. The unreadable one stays as well, unlike in a full pass.
    EXPECT_TRUE(host.scheduled.contains(mine.notificationId()));
    EXPECT_TRUE(host.scheduled.contains(42));
    EXPECT_EQ(host.badges.last(), 0);

    account.fake().boundUser = QStringLiteral("7");
    account.fake().setDocument(document);
    reminders->requestRefresh(true);
    drainEvents();
    // With the data there, a full pass runs: the leftover reminder and the unreadable entry are
    // cancelled, and A1 is the only one planned, ten minutes before 01:00.
    ASSERT_EQ(host.scheduled.size(), 1u);
    const QVariantMap planned = host.scheduled.begin()->second;
    EXPECT_EQ(planned.value("title").toString(), "Standup");
    EXPECT_EQ(planned.value("when").toLongLong(), at("2026-03-02T00:50:00Z").millis());
    const auto target = EventNotificationTarget::parse(planned.value("payload").toString());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->identity(), "overseas:account:7");
    EXPECT_EQ(host.badges.last(), 1);
    EXPECT_EQ(reminders->badgeStatus.value(), std::nullopt);

    // An account record that cannot be read pauses the count badge.
    document["records"]["BAD"] = Json::parse(R"({"type": "EVENT", "id": "BAD", "server": {"calendarId": "CAL"}})");
    // A1 can still be read, but one bad record is enough to set the badge to 0.
    account.fake().setDocument(document);
    reminders->requestRefresh(true);
    drainEvents();
    EXPECT_EQ(reminders->badgeStatus.value(), "badge.incomplete");
    EXPECT_EQ(host.badges.last(), 0);
    // The account service ends with this test; the service stays until tear-down.
    reminders->detach();
}

} // namespace
