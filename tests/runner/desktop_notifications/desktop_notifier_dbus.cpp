// The reminder channel's toasts on a notification service of our own, over a
// private session bus started by run_with_session_bus.sh.

#include "fake_notification_server.h"

#include "runner/reminders_channel.h"
#include "runner/system/desktop_notifier.h"

#include "support/test_support.h"

#include <QDBusConnectionInterface>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// Builds the arguments of a "show" call. The id is woven into both payloads, so with id 11 the
// view button stands for {"n":11} and snooze for SNOOZE_ACTION:{"n":11}, and an activation alone
// tells which toast and which button it came from. Title and body carry <, > and & so that
// escaping, or its absence, shows up.
EncodableMap request(int32_t id, const char *title = "Dentist <10:00> & co", bool sound = true)
{
    return engine::makeMap({{"id", id},
                            {"title", title},
                            {"body", "Today <b>10:00</b> & later"},
                            {"payload", "{\"n\":" + std::to_string(id) + "}"},
                            {"view", "View"},
                            {"snooze", "Snooze"},
                            {"snoozePayload", "SNOOZE_ACTION:{\"n\":" + std::to_string(id) + "}"},
                            {"sound", sound}});
}

// The application end of the reminder channel, with what the host sent it.
class OnAPrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the variable the tests would register their service on whatever session bus is
        // around, perhaps the desktop's own. A skip here keeps the test body from running;
        // TearDown still runs.
        if (qEnvironmentVariableIsEmpty("MIRVO_PRIVATE_SESSION_BUS"))
            GTEST_SKIP() << "runs only under its own session bus (ctest runs it through run_with_session_bus.sh)";
        // On a dead bus, the test that expects false without a service could pass for the wrong
        // reason.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // The notifier subscribes before the service exists, as when the service starts on demand.
        runner::RegisterMirvoReminders(hub.host(), &window);
        // Records each call as method, bar and argument, as in activated|{"n":11}. An argument of
        // another kind gets a marker instead of a null dereference.
        app.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResult result) {
            const std::string *argument = call.arguments.toString();
            activations.push_back(call.method + "|" + (argument ? *argument : "<not a string>"));
            result.success();
        });
    }
    // The handler captures this. The activations vector is declared after the channel and
    // destroyed before it, so the handler has to go first.
    void TearDown() override { app.setMethodCallHandler({}); }

    // Starts a fresh service on its own connection.
    FakeNotificationServer &startServer(QStringList capabilities = {"actions", "body"})
    {
        // Connection names must differ: connectToBus returns the existing connection for a name in
        // use, and the new service is built before the assignment destroys an old one, whose
        // destructor disconnects its name.
        server = std::make_unique<FakeNotificationServer>(QStringLiteral("fake-notifications-%1").arg(++servers),
                                                          std::move(capabilities));
        // Must follow the assignment, because an earlier service gives up the bus name in its
        // destructor and registering a name that is still owned fails.
        EXPECT_TRUE(server->start());
        return *server;
    }
    // Waits for the reply and returns its value. A toast that could not be shown is still a
    // successful reply, carrying false, so an error reply fails the test here.
    EncodableValue show(EncodableMap toast)
    {
        const engine::MethodReply reply = testing_support::await(app.invokeMethod("show", std::move(toast)));
        EXPECT_TRUE(reply.isSuccess()) << reply.debugString();
        return reply.value();
    }
    // Returns once n activations are there, or fails after ten seconds. It does not wait for
    // surplus ones, so a test that expects a signal to be dropped must send a wanted one after it.
    void waitForActivations(size_t n)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return activations.size() >= n; }, 10000)) << activations.size();
    }

    // Declared first and so destroyed last, as the channel below is built on it.
    engine::MessageHub hub;
    QWidget window;
    const engine::MethodChannel app{hub.application(), runner::kRemindersChannel};
    std::unique_ptr<FakeNotificationServer> server;
    std::vector<std::string> activations;
    int servers = 0;
};

} // namespace

TEST_F(OnAPrivateBus, withoutANotificationServiceShowAnswersFalse)
{
    EXPECT_EQ(show(request(3)), EncodableValue(false));
}

TEST_F(OnAPrivateBus, aShownToastArrivesWithItsTextsAndTwoButtons)
{
    FakeNotificationServer &s = startServer();
    EXPECT_EQ(show(request(42)), EncodableValue(true));
    EXPECT_EQ(show(request(43, "Quiet", false)), EncodableValue(true));
    ASSERT_EQ(s.received.size(), 2u);
    // A reference into a vector: it holds only until another toast arrives.
    const FakeNotificationServer::Notification &n = s.received[0];
    EXPECT_EQ(n.appName, "Mirvo Calendar");
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_EQ(n.summary, "Dentist <10:00> & co");
    EXPECT_EQ(n.body, "Today <b>10:00</b> & later"); // this service shows bodies as plain text
    // A click on the body ("default") opens the event as "view" does.
    EXPECT_EQ(n.actions, (QStringList{"default", "View", "view", "View", "snooze", "Snooze"}));
    // A toast with sound leaves the hint out altogether rather than sending false.
    EXPECT_FALSE(n.hints.contains("suppress-sound"));
    // -1 leaves the display time to the service.
    EXPECT_EQ(n.expireTimeout, -1);
    EXPECT_EQ(s.received[1].summary, "Quiet");
    EXPECT_EQ(s.received[1].hints.value("suppress-sound"), QVariant(true));
}

TEST_F(OnAPrivateBus, bodiesAreEscapedForServicesThatReadMarkup)
{
    // The extra capability "body-markup" is what turns escaping on; the request is otherwise of
    // the same form as in the test above.
    FakeNotificationServer &s = startServer({"actions", "body", "body-markup"});
    EXPECT_EQ(show(request(5)), EncodableValue(true));
    ASSERT_EQ(s.received.size(), 1u);
    EXPECT_EQ(s.received[0].body, "Today &lt;b&gt;10:00&lt;/b&gt; &amp; later");
    EXPECT_EQ(s.received[0].summary, "Dentist <10:00> & co"); // summaries are never markup
}

TEST_F(OnAPrivateBus, textsKeepWhatTheBusCannotCarryAsReplacementCharacters)
{
    FakeNotificationServer &s = startServer();
    EncodableMap toast = request(6);
    // The length is given because the string holds a NUL. The literal is split since c is a hex
    // digit and would otherwise join the \x01 escape.
    toast[EncodableValue("title")] = std::string("a\0b\x01" "c", 5);
    toast[EncodableValue("snooze")] = std::string("later\0!", 7);
    EXPECT_EQ(show(toast), EncodableValue(true));
    ASSERT_EQ(s.received.size(), 1u);
    EXPECT_EQ(s.received[0].summary, QString::fromUtf8("a\uFFFDb\uFFFDc"));
    // Entries alternate key and label, so index 5 is the label of snooze, the third pair.
    EXPECT_EQ(s.received[0].actions.value(5), QString::fromUtf8("later\uFFFD!"));
}

TEST_F(OnAPrivateBus, showingAReminderAgainReplacesItsToast)
{
    FakeNotificationServer &s = startServer();
    EXPECT_EQ(show(request(8)), EncodableValue(true));
    EXPECT_EQ(show(request(9)), EncodableValue(true));
    EXPECT_EQ(show(request(8, "Moved")), EncodableValue(true));
    ASSERT_EQ(s.received.size(), 3u);
    EXPECT_EQ(s.received[1].replacesId, 0u);
    // The fake numbers toasts from 1, so reminder 8 got 1 and reminder 9 got 2; showing 8 again
    // must ask to replace 1, not 8.
    EXPECT_EQ(s.received[2].replacesId, s.received[0].id);
}

TEST_F(OnAPrivateBus, aServiceThatRefusesMakesShowAnswerFalse)
{
    FakeNotificationServer &s = startServer();
    // Notify now answers with a D-Bus error, which must reach the application as false.
    s.refuseNotify = true;
    EXPECT_EQ(show(request(4)), EncodableValue(false));
}

TEST_F(OnAPrivateBus, buttonsHandTheirArgumentsToTheApplication)
{
    FakeNotificationServer &s = startServer();
    ASSERT_EQ(show(request(11)), EncodableValue(true));
    ASSERT_EQ(show(request(12)), EncodableValue(true));
    // These are the service's numbers, 1 and 2 here, not the reminder ids 11 and 12, so mixing the
    // two up would fail.
    const uint first = s.received[0].id, second = s.received[1].id;

    // Eight signals yield four activations. An activation does not forget its toast, so both
    // toasts are used twice; the unknown id, the unknown key and the press after closing add
    // nothing.
    s.emitSignal("ActionInvoked", {second, QStringLiteral("snooze")});
    s.emitSignal("ActionInvoked", {first, QStringLiteral("view")});
    s.emitSignal("ActionInvoked", {first, QStringLiteral("default")}); // a click on the toast itself
    s.emitSignal("ActionInvoked", {first + second + 100, QStringLiteral("view")}); // not ours
    s.emitSignal("ActionInvoked", {first, QStringLiteral("inline-reply")});
    s.emitSignal("NotificationClosed", {first, 2u});
    s.emitSignal("ActionInvoked", {first, QStringLiteral("view")}); // closed: forgotten
    // Signals of one sender arrive in order, so once this one is in, the dropped ones before it
    // have been dealt with.
    s.emitSignal("ActionInvoked", {second, QStringLiteral("view")});
    waitForActivations(4);
    EXPECT_EQ(activations, (std::vector<std::string>{"activated|SNOOZE_ACTION:{\"n\":12}", "activated|{\"n\":11}",
                                                     "activated|{\"n\":11}", "activated|{\"n\":12}"}));
}

TEST_F(OnAPrivateBus, aClickOnTheToastsBodyHandsOverWhatItsViewButtonDoes)
{
    FakeNotificationServer &s = startServer();
    ASSERT_EQ(show(request(31)), EncodableValue(true));
    // False if the toast offers no "default" action, in which case nothing would be emitted and
    // the wait below would run out.
    ASSERT_TRUE(s.clickBody(s.received[0].id));
    waitForActivations(1);
    EXPECT_EQ(activations, (std::vector<std::string>{"activated|{\"n\":31}"}));
}

TEST_F(OnAPrivateBus, signalsFromAnotherSenderAreIgnored)
{
    FakeNotificationServer &s = startServer();
    ASSERT_EQ(show(request(21)), EncodableValue(true));
    const uint id = s.received[0].id;

    // A connection of its own has its own unique bus name, the one thing that sets the forged
    // signal apart from a genuine one.
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    // Snooze here and view in the genuine signal, so the recorded payload tells which of them got
    // through.
    forged << id << QStringLiteral("snooze");
    impostor.send(forged);
    // A round trip of the impostor's: the bus has routed its signal before it answers.
    EXPECT_TRUE(impostor.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value());
    // Sent after the forged signal was routed, so a forged one that was accepted would stand first
    // in the list and fail the comparison.
    s.emitSignal("ActionInvoked", {id, QStringLiteral("view")});
    waitForActivations(1);
    EXPECT_EQ(activations, (std::vector<std::string>{"activated|{\"n\":21}"}));
    // Qt keeps a named connection open until it is disconnected by name; the local variable is
    // only a handle.
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}
