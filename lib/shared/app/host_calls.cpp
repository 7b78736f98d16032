#include "shared/app/host_calls.h"

namespace app {

namespace {
HostCalls *g_instance = nullptr;
}

void HostCalls::setHandler(const QString &channel, Handler handler)
{
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

bool HostCalls::deliver(const QString &channel, const QString &method, const QVariant &arguments)
{
    const auto it = handlers_.constFind(channel);
    if (it == handlers_.constEnd())
        return false;
    const Handler handler = it.value(); // the handler may replace itself
    handler(method, arguments);
    return true;
}

HostCalls &HostCalls::instance()
{
    static HostCalls own;
    return g_instance ? *g_instance : own;
}

void HostCalls::setInstance(HostCalls *calls) { g_instance = calls; }

} // namespace app
