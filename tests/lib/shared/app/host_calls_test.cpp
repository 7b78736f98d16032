/*
 * Checks how a call from the host is answered: with a value, an error or a missing reply, at once
 * or after a wait. One test calls the registry directly; the other puts it on an in-process
 * message hub and reads the replies on the host's side. Both use the same coroutine handler, which
 * picks its outcome by the method name. Over the hub the test drains the event queue before it
 * looks at the replies.
 */
#include "shared/app/engine_host_calls.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "shared/utils/completion.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;

const QString kHostCallsChannel = QStringLiteral("com.mirvo.calendar/test-calls");

// What the host gets back from a call into the module, read on the host's side of the hub.
struct HostSeen {
    // Kept apart from the reply, since a missing reply is an answer too and must differ from a
    // call that is still waiting.
    bool answered = false;
    engine::MethodReply reply;
};

// The channel is a temporary, gone when this returns, and the answer arrives later through the
// callback alone. The callback holds a reference, so seen must live until then.
void callFromHost(engine::MessageHub &hub, const std::string &method, engine::EncodableValue arguments, HostSeen &seen)
{
    engine::MethodChannel(hub.host(), kHostCallsChannel.toStdString())
        .invokeMethod(method, std::move(arguments), [&seen](engine::MethodReply reply) {
            seen.reply = std::move(reply);
            seen.answered = true;
        });
}

// A handler of every reply kind; "later" waits for the test to release it.
class RepliesFixture {
public:
    Completion<QVariant> later;
    QStringList ran;

    // The handler points back at the fixture, which therefore has to outlive the calls made
    // through it.
    app::HostCalls::ReplyHandler handler()
    {
        return [this](QString method, QVariant arguments) { return reply(this, std::move(method), std::move(arguments)); };
    }

private:
    // A static coroutine with its parameters by value: they live in the coroutine's own frame, so
    // a call suspended at "later" still has them after the lambda above has returned.
    static Task<ChannelReply> reply(RepliesFixture *self, QString method, QVariant arguments)
    {
        // Noted before any wait, so a test can tell that a call has started though it has no
        // answer yet.
        self->ran << method;
        if (method == QLatin1String("now"))
            co_return ChannelReply::success(arguments.toInt() + 1);
        if (method == QLatin1String("later")) {
            auto waiting = self->later.wait();
            const QVariant value = co_await std::move(waiting);
            co_return ChannelReply::success(value);
        }
        if (method == QLatin1String("refuse"))
            co_return ChannelReply::error(QStringLiteral("no-view"), QStringLiteral("The view is gone"),
                                          QVariantMap{{"id", 3}});
        // Leaves the coroutine as an exception; the caller gets an error reply with the code
        // "handler-failed" and the exception's message.
        if (method == QLatin1String("throw"))
            throw FormatError(QStringLiteral("Broken arguments"));
        co_return ChannelReply::missing();
    }
};

} // namespace

TEST(HostCalls, RepliesComeWhenTheHandlerEndsWithAValueAnErrorOrNothing)
{
    app::HostCalls calls;
    RepliesFixture fixture;
    calls.setReplyHandler(kHostCallsChannel, fixture.handler());

    EXPECT_EQ(await(calls.call(kHostCallsChannel, "now", 41)).value, QVariant(42));

    const ChannelReply refused = await(calls.call(kHostCallsChannel, "refuse"));
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(refused.code, "no-view");
    EXPECT_EQ(refused.message, QStringLiteral("The view is gone"));
    EXPECT_EQ(refused.details, QVariant(QVariantMap{{"id", 3}}));

    const ChannelReply thrown = await(calls.call(kHostCallsChannel, "throw"));
    ASSERT_TRUE(thrown.isError());
    EXPECT_EQ(thrown.code, "handler-failed");
    EXPECT_EQ(thrown.message, QStringLiteral("Broken arguments"));

    // A handler that answers "missing" and a channel without a handler look the same to the
    // caller.
    EXPECT_TRUE(await(calls.call(kHostCallsChannel, "unknown")).isMissing());
    EXPECT_TRUE(await(calls.call(QStringLiteral("com.mirvo.calendar/nobody"), "now")).isMissing());

    // A value handler answers at once through the same registry.
    calls.setHandler(kHostCallsChannel, [](const QString &method, const QVariant &) { return QVariant(method); });
    EXPECT_EQ(await(calls.call(kHostCallsChannel, "echo")).value, QVariant("echo"));
    // An empty handler removes the entry, after which deliver() returns false because nobody takes
    // the call.
    calls.setHandler(kHostCallsChannel, {});
    EXPECT_FALSE(calls.hasHandler(kHostCallsChannel));
    EXPECT_FALSE(calls.deliver(kHostCallsChannel, "echo"));
}

TEST(HostCalls, OverTheEngineTheHostGetsEachReplyKindAndWaitsForALateOne)
{
    engine::MessageHub hub;
    RepliesFixture fixture;
    {
        // Lives in a block of its own so that it goes while the hub and the fixture stay, for the
        // check at the end.
        EngineHostCalls calls(hub.application());
        calls.setReplyHandler(kHostCallsChannel, fixture.handler());

        HostSeen now, later, refused, thrown, unknown;
        callFromHost(hub, "now", int32_t(1), now);
        callFromHost(hub, "later", {}, later);
        callFromHost(hub, "refuse", {}, refused);
        callFromHost(hub, "throw", {}, thrown);
        callFromHost(hub, "unknown", {}, unknown);
        // Four of the five calls are answered here while "later" is suspended: a waiting handler
        // does not hold up those that come after it.
        testing_support::drainEvents();

        ASSERT_TRUE(now.answered && now.reply.isSuccess());
        EXPECT_EQ(now.reply.value(), engine::EncodableValue(int32_t(2)));
        ASSERT_TRUE(refused.answered && refused.reply.isError());
        EXPECT_EQ(refused.reply.error().code, "no-view");
        EXPECT_EQ(refused.reply.error().message, std::optional<std::string>("The view is gone"));
        EXPECT_EQ(*refused.reply.error().details.find("id"), engine::EncodableValue(int32_t(3)));
        ASSERT_TRUE(thrown.answered && thrown.reply.isError());
        EXPECT_EQ(thrown.reply.error().code, "handler-failed");
        ASSERT_TRUE(unknown.answered);
        EXPECT_TRUE(unknown.reply.isMissing());

        EXPECT_TRUE(fixture.ran.contains("later"));
        EXPECT_FALSE(later.answered); // the handler still runs
        // Lets the suspended handler go on; its reply still has to reach the host, hence the
        // second drain.
        fixture.later.complete(QStringLiteral("done"));
        testing_support::drainEvents();
        ASSERT_TRUE(later.answered && later.reply.isSuccess());
        EXPECT_EQ(later.reply.value(), engine::EncodableValue("done"));
    }
    // The registry took its handlers off the channels when it went.
    HostSeen after;
    callFromHost(hub, "now", int32_t(1), after);
    testing_support::drainEvents();
    ASSERT_TRUE(after.answered);
    EXPECT_TRUE(after.reply.isMissing());
}
