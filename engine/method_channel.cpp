/*
 * Carries method calls over a BinaryMessenger. On the calling side a call is encoded and sent, and
 * its reply bytes come back through a coroutine or a callback, both ending in decodeReplyOrError.
 * On the handling side a wrapper around the user's handler decodes each call and passes it on with
 * a MethodResult, which encodes the answer into the reply.
 */
#include "engine/method_channel.h"

#include <QDebug>
#include <coroutine>

namespace engine {

namespace {

struct ReplyAwaiter {
    BinaryMessenger *messenger;
    std::string channel;
    ByteList message;
    // Shared between the awaiter and the reply callback: the callback fills it, and await_resume
    // then moves the bytes out, so an awaiter serves one call.
    std::shared_ptr<ByteList> reply = std::make_shared<ByteList>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The messenger delivers replies queued, so resuming here never happens inside send().
        messenger->send(channel, std::move(message), [handle, reply = reply](ByteList bytes) {
            *reply = std::move(bytes);
            // Must come after the bytes are stored, because the coroutine continues inside this
            // call and reads them straight away.
            handle.resume();
        });
    }
    ByteList await_resume() { return std::move(*reply); }
};

// Takes its parameters by value so that they live in the coroutine frame. Nothing refers back to
// the MethodChannel, which may therefore go away during the wait; the messenger is held by pointer
// only.
QCoro::Task<MethodReply> invokeOn(BinaryMessenger *messenger, std::string channel, ByteList message)
{
    // A named awaiter: GCC 12 destroys some temporaries of a co_await expression twice.
    ReplyAwaiter awaiter{messenger, std::move(channel), std::move(message)};
    ByteList bytes = co_await awaiter;
    co_return decodeReplyOrError(bytes);
}

} // namespace

// Empty bytes are not an error here: they decode to the missing outcome. Only malformed bytes
// become "invalid_reply".
MethodReply decodeReplyOrError(ByteSpan bytes)
{
    std::string error;
    if (auto reply = StandardMethodCodec::decodeEnvelope(bytes, &error))
        return std::move(*reply);
    return MethodReply::failure("invalid_reply", "The reply could not be decoded: " + error);
}

void MethodResult::success(const EncodableValue &value) const
{
    reply_.send(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string &code, const std::string &message, const EncodableValue &details) const
{
    reply_.send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() const { reply_.send({}); }

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name))
{
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    // An empty handler must be caught before wrapping, since the lambda below would count as a
    // handler and then call an empty function.
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    messenger_->setMessageHandler(
        name_, [name = name_, handler = std::move(handler)](ByteList message, BinaryReply reply) {
            std::string error;
            auto call = StandardMethodCodec::decodeMethodCall(message, &error);
            if (!call) {
                qWarning().noquote() << "Refused a malformed method call on" << QString::fromStdString(name) << ":"
                                     << QString::fromStdString(error);
                // Answers the caller itself, so a malformed call never reaches the handler.
                reply.send(StandardMethodCodec::encodeErrorEnvelope("invalid_call",
                                                                    "The method call could not be decoded."));
                return;
            }
            handler(*call, MethodResult(std::move(reply)));
        });
}

QCoro::Task<MethodReply> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) const
{
    return invokeOn(messenger_, name_,
                    StandardMethodCodec::encodeMethodCall(MethodCall{std::move(method), std::move(arguments)}));
}

void MethodChannel::invokeMethod(std::string method, EncodableValue arguments,
                                 std::function<void(MethodReply)> onReply) const
{
    BinaryReplyCallback callback;
    // `callback` stays empty without an onReply; a wrapper would invoke an empty function when the
    // reply arrived.
    if (onReply)
        callback = [onReply = std::move(onReply)](ByteList bytes) { onReply(decodeReplyOrError(bytes)); };
    messenger_->send(name_, StandardMethodCodec::encodeMethodCall(MethodCall{std::move(method), std::move(arguments)}),
                     std::move(callback));
}

} // namespace engine
