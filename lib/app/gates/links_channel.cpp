/*
 * Keeps one process-wide handler in a function-local static, created on first use, and calls it
 * directly from dispatch(), so the handler runs on the dispatching thread.
 */
#include "app/gates/links_channel.h"

namespace {

LinksChannel::Handler &installed()
{
    static LinksChannel::Handler handler;
    return handler;
}

} // namespace

void LinksChannel::setHandler(Handler handler) { installed() = std::move(handler); }

bool LinksChannel::hasHandler() { return bool(installed()); }

bool LinksChannel::dispatch(const QString &method, const QVariant &arguments)
{
    // Copy: the handler may replace itself.
    const Handler handler = installed();
    if (!handler)
        return false;
    handler(method, arguments);
    return true;
}
