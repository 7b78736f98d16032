#pragma once

#include "protocol/channel_names.h"

#include <QString>
#include <QVariant>
#include <functional>

// The application side of the links channel. Calls to the host go through the
// method channel client; calls from the host ("incoming") reach the handler
// installed here, which the module wires to the engine's channel.
class LinksChannel {
public:
    static inline const QString name = QString::fromLatin1(channels::links::name);

    using Handler = std::function<void(const QString &method, const QVariant &arguments)>;

    // An empty handler removes it; later calls then find no handler.
    static void setHandler(Handler handler);
    static bool hasHandler();
    // Hands a call from the host to the handler; false when none is installed.
    static bool dispatch(const QString &method, const QVariant &arguments);
};
