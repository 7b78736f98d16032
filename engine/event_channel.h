#pragma once

// Event streams: one side produces events, the other listens.
//
// The listening side sends the method calls "listen" (with optional
// arguments) and "cancel" on the channel's name. The producing side then sends
// each event as a message on the same name: a success envelope per event, an
// error envelope per error event, and an empty message for the end of the stream.
//
// Producer:
//   EventChannel ch(messenger, "com.mirvo.calendar/dictation-events");
//   ch.setStreamHandler({.onListen = [&](const EncodableValue &, EventSink sink) { keep(sink); return std::nullopt; },
//                        .onCancel = [&](const EncodableValue &) { drop(); return std::nullopt; }});
// Listener:
//   EventStreamListener events(messenger, "com.mirvo.calendar/dictation-events");
//   co_await events.listen({}, {.onEvent = ..., .onError = ..., .onDone = ...});

#include "engine/method_channel.h"

#include <functional>
#include <memory>
#include <optional>

namespace engine {

// Sends the events of one listen. It goes quiet after end-of-stream, after the
// listener cancels or when a newer listen replaces it.
class EventSink {
public:
    EventSink() = default;

    void success(const EncodableValue &event) const;
    void error(const std::string &code, const std::string &message = {}, const EncodableValue &details = {}) const;
    void endOfStream() const;
    bool isActive() const;

private:
    friend class EventChannel;
    struct State;
    explicit EventSink(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

struct StreamHandler {
    // A returned error refuses the listen; the listener gets it as the reply.
    std::function<std::optional<MethodError>(const EncodableValue &arguments, EventSink sink)> onListen;
    std::function<std::optional<MethodError>(const EncodableValue &arguments)> onCancel;
};

// The producing side.
class EventChannel {
public:
    EventChannel(BinaryMessenger &messenger, std::string name);

    // Installs the handler for "listen" and "cancel"; an empty onListen removes it.
    // A second listen while one is active cancels the first (its sink goes quiet).
    void setStreamHandler(StreamHandler handler) const;

private:
    BinaryMessenger *messenger_;
    std::string name_;
};

// The listening side. Destroying it while listening stops the callbacks and
// tells the producer to cancel.
class EventStreamListener {
public:
    struct Callbacks {
        std::function<void(const EncodableValue &event)> onEvent;
        std::function<void(const MethodError &error)> onError;
        std::function<void()> onDone;
    };

    EventStreamListener(BinaryMessenger &messenger, std::string name);
    ~EventStreamListener();
    EventStreamListener(const EventStreamListener &) = delete;
    EventStreamListener &operator=(const EventStreamListener &) = delete;

    // Starts receiving, then asks the producer to start. When the reply is not
    // a success the callbacks are removed again.
    QCoro::Task<MethodReply> listen(EncodableValue arguments, Callbacks callbacks);
    // Stops receiving and asks the producer to stop.
    QCoro::Task<MethodReply> cancel(EncodableValue arguments = {});
    bool isListening() const;

private:
    struct Active;
    void stopReceiving();

    MethodChannel channel_;
    std::shared_ptr<Active> active_;
};

} // namespace engine
