/*
 * Connects reply handlers to engine channels. An incoming call is decoded and handed to `answer`
 * with its handler, and a detached coroutine awaits the resulting task and turns the reply into
 * one of three result calls. The registry's channel names are what the destructor uses to clear
 * the engine side.
 */
#include "shared/app/engine_host_calls.h"

#include "engine/method_channel.h"
#include "shared/app/engine_channel_client.h"

namespace {

// Both parameters are taken by value because the engine's callback may return while the reply is
// still awaited; the coroutine frame then owns them.
Task<> replyOnChannel(Task<ChannelReply> replying, engine::MethodResult result)
{
    const ChannelReply reply = co_await std::move(replying);
    switch (reply.kind) {
    case ChannelReply::Kind::Success:
        result.success(EngineChannelClient::toEncodable(reply.value));
        break;
    case ChannelReply::Kind::Error:
        result.error(reply.code.toStdString(), reply.message.value_or(QString()).toStdString(),
                     EngineChannelClient::toEncodable(reply.details));
        break;
    case ChannelReply::Kind::Missing:
        result.notImplemented();
        break;
    }
}

} // namespace

EngineHostCalls::~EngineHostCalls()
{
    for (const QString &channel : handlers_.keys())
        engine::MethodChannel(*messenger_, channel.toStdString()).setMethodCallHandler({});
}

void EngineHostCalls::setReplyHandler(const QString &channel, ReplyHandler handler)
{
    const engine::MethodChannel ch(*messenger_, channel.toStdString());
    if (!handler) {
        ch.setMethodCallHandler({});
        HostCalls::setReplyHandler(channel, {});
        return;
    }
    HostCalls::setReplyHandler(channel, handler);
    // The closure keeps its own copy of the handler, so a call needs no lookup in the registry.
    ch.setMethodCallHandler([handler](const engine::MethodCall &call, engine::MethodResult result) {
        auto replying = answer(handler, QString::fromStdString(call.method),
                               EngineChannelClient::fromEncodable(call.arguments));
        runDetached(replyOnChannel(std::move(replying), std::move(result)));
    });
}
