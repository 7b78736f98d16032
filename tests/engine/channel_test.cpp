/*
 * Exercises method calls, argument readers and event streams over an in-process MessageHub that
 * joins a host end to an application end. Messages are queued rather than delivered inside the
 * call, so the tests move them along with await or drainEvents before they check anything. The
 * method tests share a fixture whose host handler picks its way of answering by method name. The
 * event tests build their own hub and keep the sink given to the listen handler, which lets the
 * test body play the producer.
 */
#include "engine/binary_messenger.h"
#include "engine/channel_arguments.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::await;
using testing_support::drainEvents;

namespace {

// A host handler that answers each method in its own way.
class ChannelTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so calls starts at 0 and kept starts empty.
    // The handler captures this and relies on those members.
    void SetUp() override
    {
        // The result arrives by value and its copies share one pending reply. "later" stores a
        // copy and so keeps the call open after the handler returns; "drop" lets the last one go,
        // which the caller sees as a missing reply.
        host.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            ++calls;
            if (call.method == "echo")
                result.success(call.arguments);
            else if (call.method == "fail")
                result.error("SECURE_STORAGE");
            else if (call.method == "failWithMessage")
                result.error("bad_args", "Missing key.", 42);
            else if (call.method == "twice") {
                result.success(1);
                result.success(2);
            } else if (call.method == "later")
                kept = result;
            else if (call.method == "drop")
                ; // answered by nobody
            else
                result.notImplemented();
        });
    }

    // Declared first so that it is built before the two channels that use it and destroyed after
    // them. Both channels carry the same name, one on each end of the hub.
    MessageHub hub;
    MethodChannel host{hub.host(), "com.mirvo.calendar/test"};
    MethodChannel app{hub.application(), "com.mirvo.calendar/test"};
    int calls = 0;
    MethodResult kept;
};

} // namespace

TEST_F(ChannelTest, repliesReachTheCallerAsTheirOwnOutcome)
{
    // The number is sent as int64_t on purpose, since an int32 of the same value would not compare
    // equal.
    MethodReply echo = await(app.invokeMethod("echo", makeMap({{"n", int64_t(2)}})));
    ASSERT_TRUE(echo.isSuccess()) << echo.debugString();
    EXPECT_EQ(*echo.value().find("n"), EncodableValue(int64_t(2)));

    MethodReply fail = await(app.invokeMethod("fail"));
    ASSERT_TRUE(fail.isError());
    EXPECT_EQ(fail.error().code, "SECURE_STORAGE");
    // An error sent without a message arrives with no message at all, not with an empty one.
    EXPECT_FALSE(fail.error().message.has_value());

    MethodReply withMessage = await(app.invokeMethod("failWithMessage"));
    ASSERT_TRUE(withMessage.isError());
    EXPECT_EQ(withMessage.error().messageOr(), "Missing key.");
    EXPECT_EQ(withMessage.error().details, EncodableValue(42));

    EXPECT_TRUE(await(app.invokeMethod("Echo")).isMissing()); // names are case-sensitive
    // The channel is a temporary that lives to the end of the full statement, so it is still there
    // while await runs.
    EXPECT_TRUE(await(MethodChannel(hub.application(), "com.mirvo.calendar/nobody").invokeMethod("echo")).isMissing());
}

TEST_F(ChannelTest, worksFromHostToApplicationToo)
{
    app.setMethodCallHandler([](const MethodCall &call, MethodResult result) { result.success(call.method + "!"); });
    MethodReply reply = await(host.invokeMethod("surfaceChanged"));
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value(), EncodableValue("surfaceChanged!"));
}

TEST_F(ChannelTest, deliveryIsQueuedNeverInsideTheCall)
{
    std::vector<std::string> order;
    // Replaces the fixture's handler. The lambda holds references to locals of this test, so its
    // traffic must be drained before the test returns.
    host.setMethodCallHandler([&](const MethodCall &, MethodResult result) {
        order.push_back("handled");
        result.success();
        order.push_back("answered");
    });
    app.invokeMethod("x", {}, [&](MethodReply) { order.push_back("reply"); });
    order.push_back("sent");
    drainEvents();
    // "sent" before "handled" shows that the call was queued, and "answered" before "reply" shows
    // that the answer was queued as well.
    EXPECT_EQ(order, (std::vector<std::string>{"sent", "handled", "answered", "reply"}));

    // Messages arrive in the order they were sent.
    std::vector<int> seen;
    host.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        seen.push_back(*call.arguments.toInt32());
        result.success();
    });
    for (int i = 0; i < 5; ++i)
        app.invokeMethod("n", i, {});
    drainEvents();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(ChannelTest, everyCallIsAnsweredExactlyOnce)
{
    std::vector<MethodReply> replies;
    auto collect = [&](MethodReply r) { replies.push_back(std::move(r)); };
    app.invokeMethod("twice", {}, collect);
    app.invokeMethod("drop", {}, collect);
    app.invokeMethod("later", {}, collect);
    drainEvents();
    // Three calls give two replies so far: the first answer to "twice" and the missing one for
    // "drop". "later" is still open through kept.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].value(), EncodableValue(1)); // the second answer was ignored
    EXPECT_TRUE(replies[1].isMissing());              // dropped unanswered: not implemented

    ASSERT_FALSE(kept.answered());
    // The first answer settles the call. Neither the error after it nor letting go of the result
    // may add another reply, so the total ends at 3.
    kept.success("late");
    kept.error("ignored");
    kept = MethodResult();
    drainEvents();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2].value(), EncodableValue("late"));
}

TEST_F(ChannelTest, malformedTrafficIsAnsweredNotCrashed)
{
    // The starting byte tells a callback that never ran from an empty reply, which would decode as
    // a missing outcome.
    ByteList reply{9};
    // Sends raw bytes past the application's MethodChannel, so the host has to deal with something
    // that is not an encoded call. It must answer with an error envelope rather than stay silent.
    hub.application().send("com.mirvo.calendar/test", ByteList{1, 2, 3}, [&](ByteList r) { reply = std::move(r); });
    drainEvents();
    auto envelope = StandardMethodCodec::decodeEnvelope(reply);
    ASSERT_TRUE(envelope && envelope->isError());
    EXPECT_EQ(envelope->error().code, "invalid_call");

    // The opposite direction: the host's reply is no valid envelope, and the caller gets an error
    // in its place.
    hub.host().setMessageHandler("garbage", [](ByteList, BinaryReply r) { r.send(ByteList{7, 7}); });
    MethodReply bad = await(MethodChannel(hub.application(), "garbage").invokeMethod("m"));
    ASSERT_TRUE(bad.isError());
    EXPECT_EQ(bad.error().code, "invalid_reply");
}

TEST_F(ChannelTest, closedHubDropsQueuedTraffic)
{
    bool replied = false;
    app.invokeMethod("echo", {}, [&](MethodReply) { replied = true; });
    // Closing comes before the first drain, so the call is still queued. It is discarded without
    // running the handler, and the caller's callback is not run either, not even with a missing
    // reply.
    hub.close();
    drainEvents();
    EXPECT_FALSE(replied);
    EXPECT_EQ(calls, 0);
}

TEST(ChannelArguments, readOnlyTheExactKindFromAMap)
{
    const EncodableValue args = makeMap({
        {"text", "hello"},
        {"flag", true},
        {"flagText", "true"},
        {"bytes", ByteList{1, 2}},
        {"ints", Int32List{1, 2}},
        {"list", EncodableList{1}},
        {"small", 5},
        {"big", int64_t(5)},
        {"real", 2.5},
        {"nothing", nullptr},
        {"map", makeMap({{"a", 1}})},
    });
    // Strings, byte lists, lists and maps are read as pointers, with nullptr for absent; bools and
    // numbers come back as optionals. The pointers lead into args, which must outlive them.
    EXPECT_EQ(*ReadStringArgument(args, "text"), "hello");
    EXPECT_EQ(ReadBoolArgument(args, "flag"), std::optional<bool>(true));
    ASSERT_NE(ReadBytesArgument(args, "bytes"), nullptr);
    EXPECT_EQ(ReadBytesArgument(args, "bytes")->size(), 2u);
    EXPECT_EQ(ReadListArgument(args, "list")->size(), 1u);
    EXPECT_EQ(ReadInt32Argument(args, "small"), std::optional<int32_t>(5));
    EXPECT_EQ(ReadInt64Argument(args, "big"), std::optional<int64_t>(5));
    EXPECT_EQ(ReadDoubleArgument(args, "real"), std::optional<double>(2.5));
    EXPECT_NE(ReadMapArgument(args, "map"), nullptr);
    // The reader points into the call's own value.
    EXPECT_EQ(ReadStringArgument(args, "text"), args.find("text")->toString());

    EXPECT_EQ(ReadBoolArgument(args, "flagText"), std::nullopt);  // a string is not a bool
    EXPECT_EQ(ReadBytesArgument(args, "ints"), nullptr);          // an int32 list is not a byte list
    EXPECT_EQ(ReadInt32Argument(args, "big"), std::nullopt);      // an int64 is not an int32
    EXPECT_EQ(ReadInt64Argument(args, "small"), std::nullopt);
    EXPECT_EQ(ReadDoubleArgument(args, "small"), std::nullopt);   // an integer is not a double
    EXPECT_EQ(ReadStringArgument(args, "nothing"), nullptr);      // null is absent
    EXPECT_EQ(ReadBoolArgument(args, "missing"), std::nullopt);
    EXPECT_EQ(ReadListArgument(args, "map"), nullptr);

    // A list and a null value stand in for the map here. Both must read as an absent argument.
    const EncodableValue notAMap = EncodableList{"text", "hello"};
    EXPECT_EQ(ReadStringArgument(notAMap, "text"), nullptr);
    EXPECT_EQ(ReadStringArgument(EncodableValue(), "text"), nullptr);
}

namespace {

// Collects what a listener receives. The callbacks capture this object's address, so it must stay
// in place for as long as they may run.
struct Recorded {
    std::vector<EncodableValue> events;
    std::vector<std::string> errors;
    int done = 0;

    EventStreamListener::Callbacks callbacks()
    {
        return {[this](const EncodableValue &e) { events.push_back(e); },
                [this](const MethodError &e) { errors.push_back(e.code); }, [this] { ++done; }};
    }
};

} // namespace

TEST(EventChannel, listenDeliversEventsUntilTheEnd)
{
    MessageHub hub;
    EventSink sink;
    EncodableValue listenArguments;
    // The channel object is a temporary and is gone after this statement, yet the handler stays
    // registered on the hub. Returning an empty optional accepts the listener, and the empty
    // second member leaves out a cancel handler.
    EventChannel(hub.host(), "events").setStreamHandler({[&](const EncodableValue &args, EventSink s) {
        listenArguments = args;
        sink = s;
        return std::optional<MethodError>();
    }, {}});
    EventStreamListener listener(hub.application(), "events");
    Recorded rec;
    MethodReply started = await(listener.listen("de-DE", rec.callbacks()));
    ASSERT_TRUE(started.isSuccess()) << started.debugString();
    EXPECT_EQ(listenArguments, EncodableValue("de-DE"));
    ASSERT_TRUE(sink.isActive());

    sink.success("partial");
    sink.error("no_speech", "Nothing heard.");
    sink.success(int64_t(3));
    sink.endOfStream();
    sink.success("after the end");
    drainEvents();
    // An error does not end the stream, so the 3 sent after it still arrives. Only the event sent
    // after endOfStream is lost.
    EXPECT_EQ(rec.events, (std::vector<EncodableValue>{"partial", int64_t(3)}));
    EXPECT_EQ(rec.errors, (std::vector<std::string>{"no_speech"}));
    EXPECT_EQ(rec.done, 1);
    EXPECT_FALSE(sink.isActive());
    EXPECT_FALSE(listener.isListening());
}

TEST(EventChannel, cancelStopsTheProducerAndTheCallbacks)
{
    MessageHub hub;
    EventSink sink;
    int cancels = 0;
    EventChannel(hub.host(), "events").setStreamHandler({
        [&](const EncodableValue &, EventSink s) {
            sink = s;
            return std::optional<MethodError>();
        },
        [&](const EncodableValue &) {
            ++cancels;
            return std::optional<MethodError>();
        }});
    EventStreamListener listener(hub.application(), "events");
    Recorded rec;
    ASSERT_TRUE(await(listener.listen({}, rec.callbacks())).isSuccess());
    sink.success(1);
    drainEvents();
    // Keeps a copy of the first stream's sink, because the next listen overwrites the variable
    // sink.
    EventSink first = sink;

    // A second listen replaces the first stream.
    ASSERT_TRUE(await(listener.listen({}, rec.callbacks())).isSuccess());
    // The listener was not cancelled by hand; listening again ended the first stream and ran the
    // cancel handler once.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(sink.isActive());

    EXPECT_TRUE(await(listener.cancel()).isSuccess());
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(sink.isActive());
    // Sending into a cancelled stream is allowed and has no effect, so the recorded events still
    // hold just the 1.
    sink.success(2);
    drainEvents();
    EXPECT_EQ(rec.events, (std::vector<EncodableValue>{1}));

    MethodReply again = await(listener.cancel());
    EXPECT_TRUE(again.isError()); // nothing left to cancel
}

TEST(EventChannel, refusedListenDeliversNothing)
{
    MessageHub hub;
    EventChannel(hub.host(), "events").setStreamHandler({[&](const EncodableValue &, EventSink) {
        // Returning a MethodError refuses the listener, and the error reaches the caller as the
        // reply to listen.
        return std::optional<MethodError>(MethodError{"busy", "Recorder busy.", {}});
    }, {}});
    EventStreamListener listener(hub.application(), "events");
    Recorded rec;
    MethodReply reply = await(listener.listen({}, rec.callbacks()));
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error().code, "busy");
    EXPECT_FALSE(listener.isListening());

    // With no handler on the channel the reply is missing rather than an error, and the listener
    // again stays inactive.
    EventStreamListener nobody(hub.application(), "no-producer");
    EXPECT_TRUE(await(nobody.listen({}, rec.callbacks())).isMissing());
    EXPECT_FALSE(nobody.isListening());
}

TEST(EventChannel, destroyedListenerCancels)
{
    MessageHub hub;
    int cancels = 0;
    EventSink sink;
    EventChannel(hub.host(), "events").setStreamHandler({
        [&](const EncodableValue &, EventSink s) {
            sink = s;
            return std::optional<MethodError>();
        },
        [&](const EncodableValue &) {
            ++cancels;
            return std::optional<MethodError>();
        }});
    {
        // Declared before the listener so that it is destroyed after it, and the callbacks never
        // point at a dead object.
        Recorded rec;
        EventStreamListener listener(hub.application(), "events");
        ASSERT_TRUE(await(listener.listen({}, rec.callbacks())).isSuccess());
    }
    // The listener's destructor only queues its cancel message, so the handler has not run until
    // the events are drained.
    drainEvents();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(sink.isActive());
}
