/*
 * Drives the reminders channel from the application's end of a message hub and watches what
 * arrives at a recording notifier on the host's end. Calls travel through the hub to the
 * registered handler, which answers them itself or passes a built toast to the notifier, whose
 * answer becomes the reply. Activations take the opposite way, from the notifier's signal to a
 * handler on the application's end. The window owns the notifier, and deleting it also ends the
 * handling of calls.
 */
#include "runner/reminders_channel.h"

#include "runner/system/reminder_notifier.h"

#include "support/test_support.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// Stands in for the desktop's notifier: records what is shown and answers as told.
class RecordingNotifier : public runner::system::ReminderNotifier {
public:
    // Answers before returning, so a test never has to wait for the notifier itself. The toast is
    // recorded even when it is then refused.
    void show(const runner::system::ReminderToast &toast, std::function<void(bool)> done) override
    {
        shown.push_back(toast);
        done(accept);
    }
    std::vector<runner::system::ReminderToast> shown;
    bool accept = true;
};

// A complete request with the sound off, so a toast made from it is silent.
EncodableMap request(int32_t id = 7)
{
    return engine::makeMap({{"id", id},
                            {"when", EncodableValue(int64_t(4102444800000))},
                            {"title", "Stand-up"},
                            {"body", "In 5 minutes"},
                            {"payload", "P"},
                            {"view", "View"},
                            {"snooze", "Snooze"},
                            {"snoozePayload", "SNOOZE_ACTION:P"},
                            {"sound", false}});
}

// The channel as the application meets it, over the engine's messenger.
class RemindersChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        notifier = new RecordingNotifier;
        runner::RegisterMirvoReminders(hub.host(), &window, notifier);
    }
    // Makes a channel for this one call and waits for its reply. Without arguments the call
    // carries a null value.
    engine::MethodReply call(const std::string &method, EncodableValue arguments = {})
    {
        const engine::MethodChannel ch(hub.application(), runner::kRemindersChannel);
        return testing_support::await(ch.invokeMethod(method, std::move(arguments)));
    }
    // Declared before the window and so destroyed after it: what the window owns goes while the
    // messenger still exists.
    engine::MessageHub hub;
    QWidget window;
    RecordingNotifier *notifier = nullptr; // owned by the window
};

} // namespace

TEST_F(RemindersChannel, withoutAnActivatorOnlyShowWorks)
{
    EXPECT_EQ(call("isRegistered").value(), EncodableValue(false));

    // Valid, malformed and missing arguments get the same error, so the missing registration is
    // reported ahead of any fault in the argument.
    const struct {
        const char *method;
        EncodableValue argument;
    } refused[] = {
        {"schedule", request()},
        {"schedule", EncodableValue("not a map")},
        {"pending", {}},
        {"cancel", 7},
        {"cancel", 0},
        {"cancel", -3},
        {"cancel", "7"},
        {"cancel", {}},
    };
    for (const auto &c : refused) {
        const engine::MethodReply reply = call(c.method, c.argument);
        ASSERT_TRUE(reply.isError()) << c.method << " " << c.argument.debugString();
        EXPECT_EQ(reply.error().code, "reminders_registration_required") << c.method;
        EXPECT_EQ(reply.error().message, std::nullopt) << c.method;
        EXPECT_TRUE(reply.error().details.isNull()) << c.method;
    }
    // A refused schedule must not show its toast at once instead.
    EXPECT_TRUE(notifier->shown.empty());

    const engine::MethodReply shown = call("show", request(42));
    ASSERT_TRUE(shown.isSuccess());
    EXPECT_EQ(shown.value(), EncodableValue(true));
    ASSERT_EQ(notifier->shown.size(), 1u);
    const runner::system::ReminderToast &toast = notifier->shown.front();
    EXPECT_EQ(toast.tag, "42");
    EXPECT_EQ(toast.group, "mirvo-reminders");
    EXPECT_EQ(toast.title, "Stand-up");
    EXPECT_EQ(toast.body, "In 5 minutes");
    EXPECT_EQ(toast.payload, "P");
    EXPECT_EQ(toast.snoozePayload, "SNOOZE_ACTION:P");
    EXPECT_EQ(toast.audio, runner::system::ToastAudio::Silent);
    // Follows from `sound` being false in the request.
    EXPECT_TRUE(toast.document.contains("<audio silent=\"true\"/>"));
}

// A request that cannot be turned into a toast is answered with the value false, not with an
// error, and never reaches the notifier.
TEST_F(RemindersChannel, showAnswersWhetherTheToastWasTaken)
{
    EncodableMap noSound = request();
    noSound.erase(EncodableValue("sound"));
    EncodableMap longId = request();
    // The same number as before, 7, but as a 64-bit integer, which is refused for its type alone.
    longId[EncodableValue("id")] = EncodableValue(int64_t(7));
    const struct {
        const char *name;
        EncodableValue argument;
    } invalid[] = {
        {"noArgument", {}},
        {"list", engine::EncodableList{request()}},
        {"noSound", noSound},
        {"idAs64Bit", longId},
        {"idOutOfRange", request(1073741824)},
    };
    for (const auto &c : invalid)
        EXPECT_EQ(call("show", c.argument).value(), EncodableValue(false)) << c.name;
    EXPECT_TRUE(notifier->shown.empty());

    notifier->accept = false;
    EXPECT_EQ(call("show", request()).value(), EncodableValue(false));
    // One toast was recorded, so this false came from the notifier and not from a check of the
    // request.
    EXPECT_EQ(notifier->shown.size(), 1u);
}

// Names are matched exactly: "Show" with a valid request is as unknown as an empty name.
TEST_F(RemindersChannel, otherMethodsAreNotImplemented)
{
    EXPECT_TRUE(call("showAll").isMissing());
    EXPECT_TRUE(call("").isMissing());
    EXPECT_TRUE(call("Show", request()).isMissing());
}

TEST_F(RemindersChannel, activateWindowRestoresAMinimisedWindow)
{
    // Both flags together describe a maximised window that was then minimised. Only the minimised
    // flag may be cleared; setting the state to normal would lose the other.
    window.setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    const engine::MethodReply reply = call("activateWindow", "ignored");
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_TRUE(reply.value().isNull());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized()); // restored to the state it had before
    EXPECT_FALSE(window.isVisible());  // bringing forward does not show a hidden window

    // A window that is neither minimised nor maximised must stay so.
    window.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(call("activateWindow").isSuccess());
    EXPECT_EQ(window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
}

TEST_F(RemindersChannel, activationsReachTheApplication)
{
    std::vector<std::string> received;
    const engine::MethodChannel app(hub.application(), runner::kRemindersChannel);
    app.setMethodCallHandler([&](const engine::MethodCall &call, engine::MethodResult result) {
        // Null when the argument is not a string, which the record then shows as text instead of
        // dereferencing it.
        const std::string *argument = call.arguments.toString();
        received.push_back(call.method + "|" + (argument ? *argument : "<not a string>"));
        result.success();
    });
    // The argument must arrive whole: the snooze prefix is not stripped and the non-ASCII letter
    // survives the change from QString to UTF-8.
    emit notifier->activated(QString::fromUtf8("SNOOZE_ACTION:{\"id\":\"é\"}"));
    emit notifier->activated("P");
    // Lets the queued messages be delivered before the record is compared.
    testing_support::drainEvents();
    EXPECT_EQ(received, (std::vector<std::string>{"activated|SNOOZE_ACTION:{\"id\":\"é\"}", "activated|P"}));
}

// The hub outlives the window here, so a call can still be sent after the host's side has gone. It
// must get the reply for an unknown method and not reach the deleted notifier.
TEST(RemindersChannelLifetime, answersNotImplementedOnceTheWindowIsGone)
{
    engine::MessageHub hub;
    auto *window = new QWidget;
    runner::RegisterMirvoReminders(hub.host(), window, new RecordingNotifier);
    delete window;
    const engine::MethodChannel ch(hub.application(), runner::kRemindersChannel);
    EXPECT_TRUE(testing_support::await(ch.invokeMethod("isRegistered")).isMissing());
}
