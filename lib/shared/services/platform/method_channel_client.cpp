/*
 * Routes each host call to the installed client, or to a fallback that answers Missing, and turns
 * the reply into a value or an exception.
 */
#include "shared/services/platform/method_channel_client.h"

namespace {

class NoHostClient final : public MethodChannelClient {
public:
    Task<ChannelReply> invokeMethod(QString, QString, QVariant) override { co_return ChannelReply::missing(); }
};

NoHostClient noHost;
MethodChannelClient *current = nullptr;

} // namespace

// Chosen anew on every call, so a newly installed client takes effect at once, while references
// taken earlier still point at the old one.
MethodChannelClient &MethodChannelClient::instance() { return current ? *current : noHost; }

void MethodChannelClient::setInstance(MethodChannelClient *client) { current = client; }

Task<QVariant> MethodChannelClient::invoke(QString channel, QString method, QVariant arguments)
{
    ChannelReply reply = co_await instance().invokeMethod(channel, method, std::move(arguments));
    switch (reply.kind) {
    case ChannelReply::Kind::Success:
        co_return std::move(reply.value);
    case ChannelReply::Kind::Error:
        throw PlatformChannelError(reply.code, reply.message, reply.details);
    case ChannelReply::Kind::Missing:
        break;
    }
    throw MissingChannelHandlerError(channel, method);
}
