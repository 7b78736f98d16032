#pragma once

// A notification service of our own for the tests: the freedesktop
// Notifications interface on its own connection to the (private) session bus.
// It records every Notify and can emit the service's signals.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <vector>

class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationServer(const QString &connectionName, QStringList capabilities = {"actions", "body"})
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
          capabilities_(std::move(capabilities))
    {
    }
    ~FakeNotificationServer() override
    {
        bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(bus_.name());
    }

    bool start()
    {
        return bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots)
            && bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void emitSignal(const char *name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QString::fromLatin1(name));
        signal.setArguments(arguments);
        bus_.send(signal);
    }

    // A click on the body of a shown toast, as a desktop's service reports it:
    // "default", and only for a toast that offers that action (keys are the even entries).
    bool clickBody(uint id)
    {
        for (const Notification &n : received) {
            if (n.id != id)
                continue;
            for (int i = 0; i + 1 < n.actions.size(); i += 2)
                if (n.actions.at(i) == QLatin1String("default")) {
                    emitSignal("ActionInvoked", {id, QStringLiteral("default")});
                    return true;
                }
        }
        return false;
    }

    std::vector<Notification> received;
    bool refuseNotify = false;
    // Told of each notification as it arrives (the end-to-end check logs them).
    std::function<void(const Notification &)> notified;

public slots:
    QStringList GetCapabilities() { return capabilities_; }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(appIcon);
        if (refuseNotify) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are off"));
            return 0;
        }
        const uint id = replacesId != 0 ? replacesId : ++lastId_;
        received.push_back({appName, replacesId, summary, body, actions, hints, expireTimeout, id});
        if (notified)
            notified(received.back());
        return id;
    }

    void CloseNotification(uint id) { Q_UNUSED(id); }

    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    QDBusConnection bus_;
    QStringList capabilities_;
    uint lastId_ = 0;
};
