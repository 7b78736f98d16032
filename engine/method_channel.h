#pragma once

// Method channels: named request/reply conversations over a BinaryMessenger,
// usable in both directions (host to application and back).
//
// Handler side:
//   MethodChannel ch(messenger, "com.mirvo.calendar/platform");
//   ch.setMethodCallHandler([](const MethodCall &call, MethodResult result) {
//       if (call.method == "ping") result.success(true);
//       else result.notImplemented();
//   });
// Calling side (a coroutine):
//   MethodReply reply = co_await ch.invokeMethod("ping", makeMap({{"id", 1}}));
//   if (reply.isSuccess()) ... else if (reply.isError()) ... else /* missing */ ...

#include "engine/binary_messenger.h"
#include "engine/method_codec.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <string>

namespace engine {

// The single-use answer to one method call. Copies share the answer; the first
// answer wins and later ones are ignored with a warning. A result dropped
// without an answer answers not-implemented, so the caller sees the missing
// outcome instead of waiting for ever.
class MethodResult {
public:
    MethodResult() = default;
    explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

    void success(const EncodableValue &value = {}) const;
    // An empty message travels as null.
    void error(const std::string &code, const std::string &message = {}, const EncodableValue &details = {}) const;
    void notImplemented() const;
    bool answered() const { return reply_.answered(); }

private:
    BinaryReply reply_;
};

using MethodCallHandler = std::function<void(const MethodCall &call, MethodResult result)>;

class MethodChannel {
public:
    // The messenger must outlive the channel object; the handler it installs
    // stays with the messenger until replaced or removed.
    MethodChannel(BinaryMessenger &messenger, std::string name);

    const std::string &name() const { return name_; }
    BinaryMessenger &messenger() const { return *messenger_; }

    // Replaces the handler of this channel's name; an empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler) const;

    // Calls a method on the other side. Never fails: a malformed reply becomes
    // the error outcome with code "invalid_reply". The channel object may be
    // destroyed while the call is pending.
    QCoro::Task<MethodReply> invokeMethod(std::string method, EncodableValue arguments = {}) const;
    // The same with a callback in place of a coroutine; `onReply` may be empty.
    void invokeMethod(std::string method, EncodableValue arguments, std::function<void(MethodReply)> onReply) const;

private:
    BinaryMessenger *messenger_;
    std::string name_;
};

// Decodes a reply envelope for invokeMethod and event streams.
MethodReply decodeReplyOrError(ByteSpan bytes);

} // namespace engine
