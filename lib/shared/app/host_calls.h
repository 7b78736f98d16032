#pragma once

#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/async.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>

namespace app {

// Calls the host program makes on channels of the application (accent changes,
// surface changes, dismiss requests). The module installs the registry over the
// engine's messenger; until then, and in tests, handlers are only kept here and
// `deliver` or `call` plays the host.
class HostCalls {
public:
    // Answers the call at once with its result (invalid for none).
    using Handler = std::function<QVariant(const QString &method, const QVariant &arguments)>;
    // Answers when its task ends, with what the task gives: a value, an error
    // (code, message, details) or missing (not implemented). A task that throws
    // answers the error "handler-failed" with the exception's text.
    using ReplyHandler = std::function<Task<ChannelReply>(QString method, QVariant arguments)>;

    virtual ~HostCalls() = default;

    // Replaces the channel's handler; an empty one removes it.
    void setHandler(const QString &channel, Handler handler);
    virtual void setReplyHandler(const QString &channel, ReplyHandler handler);
    bool hasHandler(const QString &channel) const { return handlers_.contains(channel); }

    // Runs the channel's handler as if the host had called, dropping its reply;
    // false without one.
    bool deliver(const QString &channel, const QString &method, const QVariant &arguments = {});
    // The same, answering the handler's reply once it is there (missing without a handler).
    Task<ChannelReply> call(QString channel, QString method, QVariant arguments = {});

    static HostCalls &instance();
    // nullptr restores the process's own registry. The caller keeps ownership.
    static void setInstance(HostCalls *calls);

protected:
    // Runs a handler and gives its reply (a throw becomes the error).
    static Task<ChannelReply> answer(ReplyHandler handler, QString method, QVariant arguments);

    QHash<QString, ReplyHandler> handlers_;
};

} // namespace app
