#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>

namespace app {

// Calls the host program makes on channels of the application (accent changes,
// surface changes, dismiss requests). The module installs the registry over the
// engine's messenger; until then, and in tests, handlers are only kept here and
// `deliver` plays the host.
class HostCalls {
public:
    // Answers the call with its result (invalid for none).
    using Handler = std::function<QVariant(const QString &method, const QVariant &arguments)>;

    virtual ~HostCalls() = default;

    // Replaces the channel's handler; an empty one removes it.
    virtual void setHandler(const QString &channel, Handler handler);
    bool hasHandler(const QString &channel) const { return handlers_.contains(channel); }

    // Runs the channel's handler as if the host had called; false without one.
    bool deliver(const QString &channel, const QString &method, const QVariant &arguments = {});

    static HostCalls &instance();
    // nullptr restores the process's own registry. The caller keeps ownership.
    static void setInstance(HostCalls *calls);

protected:
    QHash<QString, Handler> handlers_;
};

} // namespace app
