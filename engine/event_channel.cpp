/*
 * Implements both ends of an event stream that runs over one channel name. On the sending side,
 * "listen" and "cancel" method calls open and close a stream, and the handler gets a sink that
 * wraps events in envelopes. On the receiving side, a listener installs a message handler, calls
 * "listen" and sorts incoming envelopes into callbacks. Each side keeps a shared flag per stream,
 * so a stream that was replaced or cancelled falls silent even if something still holds on to it.
 */
#include "engine/event_channel.h"

#include <QDebug>

namespace engine {

// Shared by the sink and the channel's call handler, which is how a cancel silences a sink the
// application still holds. The messenger is a plain pointer and must outlive every active sink.
struct EventSink::State {
    BinaryMessenger *messenger = nullptr;
    std::string name;
    bool active = true;

    void send(ByteList message)
    {
        if (active)
            messenger->send(name, std::move(message));
    }
};

void EventSink::success(const EncodableValue &event) const
{
    if (state_)
        state_->send(StandardMethodCodec::encodeSuccessEnvelope(event));
}

void EventSink::error(const std::string &code, const std::string &message, const EncodableValue &details) const
{
    if (state_)
        state_->send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void EventSink::endOfStream() const
{
    if (state_ && state_->active) {
        // The end marker is an empty message without an envelope. It has to go out before active
        // is cleared, because send() drops everything afterwards; a second call therefore sends
        // nothing.
        state_->send({});
        state_->active = false;
    }
}

bool EventSink::isActive() const { return state_ && state_->active; }

EventChannel::EventChannel(BinaryMessenger &messenger, std::string name) : messenger_(&messenger), name_(std::move(name))
{
}

void EventChannel::setStreamHandler(StreamHandler handler) const
{
    MethodChannel channel(*messenger_, name_);
    // A handler without onListen unregisters the channel.
    if (!handler.onListen) {
        channel.setMethodCallHandler({});
        return;
    }
    // The extra level of indirection gives all copies of the call handler one common slot for the
    // current stream. The handler captures no pointer to this EventChannel, so it does not depend
    // on the channel object's lifetime.
    auto current = std::make_shared<std::shared_ptr<EventSink::State>>();
    auto shared = std::make_shared<StreamHandler>(std::move(handler));
    BinaryMessenger *messenger = messenger_;
    std::string name = name_;
    channel.setMethodCallHandler([current, shared, messenger, name](const MethodCall &call, MethodResult result) {
        auto stopCurrent = [&]() -> std::optional<MethodError> {
            // The slot is emptied and the sink deactivated before onCancel runs, so events sent
            // from inside onCancel are dropped.
            auto state = std::exchange(*current, nullptr);
            if (!state)
                return std::nullopt;
            state->active = false;
            return shared->onCancel ? shared->onCancel(call.arguments) : std::nullopt;
        };
        if (call.method == "listen") {
            // A second "listen" without a "cancel" replaces the running stream; its onCancel then
            // receives the arguments of the new listen call.
            stopCurrent();
            auto state = std::make_shared<EventSink::State>();
            state->messenger = messenger;
            state->name = name;
            *current = state;
            // The sink is already active here, so onListen may send events before the reply to
            // "listen" goes out.
            if (auto err = shared->onListen(call.arguments, EventSink(state))) {
                state->active = false;
                *current = nullptr;
                result.error(err->code, err->messageOr(), err->details);
            } else {
                result.success();
            }
        } else if (call.method == "cancel") {
            // A stream that finished through endOfStream() still occupies the slot, so cancelling
            // it succeeds and runs onCancel.
            if (!*current) {
                result.error("error", "No active stream to cancel");
                return;
            }
            if (auto err = stopCurrent())
                result.error(err->code, err->messageOr(), err->details);
            else
                result.success();
        } else {
            result.notImplemented();
        }
    });
}

// One per listen call, held by both the listener and its message handler, so the handler can check
// it after the listener is gone.
struct EventStreamListener::Active {
    Callbacks callbacks;
    bool current = true; // false once cancelled, replaced or the listener is gone
};

EventStreamListener::EventStreamListener(BinaryMessenger &messenger, std::string name)
    : channel_(messenger, std::move(name))
{
}

EventStreamListener::~EventStreamListener()
{
    // A stream that has ended or was refused needs no "cancel".
    if (isListening()) {
        stopReceiving();
        channel_.invokeMethod("cancel", {}, {});
    }
}

void EventStreamListener::stopReceiving()
{
    if (auto active = std::exchange(active_, nullptr))
        active->current = false;
    channel_.messenger().setMessageHandler(channel_.name(), {});
}

QCoro::Task<MethodReply> EventStreamListener::listen(EncodableValue arguments, Callbacks callbacks)
{
    if (active_)
        active_->current = false;
    auto active = std::make_shared<Active>(Active{std::move(callbacks)});
    active_ = active;
    std::string name = channel_.name();
    // Installed before "listen" is sent, because events can arrive ahead of the reply.
    channel_.messenger().setMessageHandler(name, [active, name](ByteList message, BinaryReply) {
        if (!active->current)
            return;
        std::string error;
        auto envelope = StandardMethodCodec::decodeEnvelope(message, &error);
        if (!envelope) {
            qWarning().noquote() << "Dropped a malformed event on" << QString::fromStdString(name) << ":"
                                 << QString::fromStdString(error);
            return;
        }
        if (envelope->isSuccess()) {
            if (active->callbacks.onEvent)
                active->callbacks.onEvent(envelope->value());
        } else if (envelope->isError()) {
            if (active->callbacks.onError)
                active->callbacks.onError(envelope->error());
        } else {
            // Cleared first so that isListening() is already false inside onDone.
            active->current = false; // the stream has ended
            if (active->callbacks.onDone)
                active->callbacks.onDone();
        }
    });
    // Only copies cross the suspension: this object may be gone when the reply comes.
    MethodChannel channel = channel_;
    MethodReply reply = co_await channel.invokeMethod("listen", std::move(arguments));
    // If current is false, a newer listen or a cancel has taken over meanwhile, and removing the
    // handler under this name could cut off the newer stream.
    if (!reply.isSuccess() && active->current) {
        // Still this listen's callbacks: a refused listen receives nothing.
        active->current = false;
        channel.messenger().setMessageHandler(name, {});
    }
    co_return reply;
}

bool EventStreamListener::isListening() const { return active_ && active_->current; }

QCoro::Task<MethodReply> EventStreamListener::cancel(EncodableValue arguments)
{
    // Reception stops before the request is sent, so events still on their way are not delivered,
    // whatever the reply says.
    stopReceiving();
    MethodChannel channel = channel_;
    co_return co_await channel.invokeMethod("cancel", std::move(arguments));
}

} // namespace engine
