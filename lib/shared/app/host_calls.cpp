/*
 * Keeps one handler per channel and runs it for `deliver` and `call`. Plain handlers are wrapped
 * into tasks, so `handlers_` holds a single kind. `deliver` goes through `call`, which looks the
 * channel up and leaves running the handler and catching its exceptions to `answer`.
 */
#include "shared/app/host_calls.h"

namespace app {

namespace {

HostCalls *g_instance = nullptr;

Task<ChannelReply> answerAtOnce(HostCalls::Handler handler, QString method, QVariant arguments)
{
    co_return ChannelReply::success(handler(method, arguments));
}

} // namespace

void HostCalls::setHandler(const QString &channel, Handler handler)
{
    // Tested before wrapping: the lambda below is never empty, so an empty handler inside it would
    // count as registered.
    if (!handler) {
        setReplyHandler(channel, {});
        return;
    }
    setReplyHandler(channel, [handler = std::move(handler)](QString method, QVariant arguments) {
        return answerAtOnce(handler, std::move(method), std::move(arguments));
    });
}

void HostCalls::setReplyHandler(const QString &channel, ReplyHandler handler)
{
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

bool HostCalls::deliver(const QString &channel, const QString &method, const QVariant &arguments)
{
    if (!hasHandler(channel))
        return false;
    // The task is a parameter, not a capture, so the wrapper's own coroutine frame owns it after
    // this returns.
    runDetached([](Task<ChannelReply> replying) -> Task<> { co_await std::move(replying); }(
        call(channel, method, arguments)));
    return true;
}

Task<ChannelReply> HostCalls::call(QString channel, QString method, QVariant arguments)
{
    const auto it = handlers_.constFind(channel);
    if (it == handlers_.constEnd())
        co_return ChannelReply::missing();
    // A copy: the handler may replace itself, and the registry may go while it runs.
    auto replying = answer(it.value(), std::move(method), std::move(arguments));
    co_return co_await std::move(replying);
}

Task<ChannelReply> HostCalls::answer(ReplyHandler handler, QString method, QVariant arguments)
{
    // This frame holds `handler` by value, so its captures last until the reply; the try covers
    // both starting and awaiting the task.
    try {
        auto replying = handler(std::move(method), std::move(arguments));
        co_return co_await std::move(replying);
    } catch (const std::exception &e) {
        co_return ChannelReply::error(QStringLiteral("handler-failed"), QString::fromUtf8(e.what()));
    }
}

HostCalls &HostCalls::instance()
{
    static HostCalls own;
    return g_instance ? *g_instance : own;
}

void HostCalls::setInstance(HostCalls *calls) { g_instance = calls; }

} // namespace app
