// The desktop's notification service for the end-to-end check, on the check's
// private session bus: the runner tests' fake server as a program of its own.
//
//   e2e_fake_notifications <log file>
//
// Each Notify is appended to the log as one JSON line (id, appName, summary,
// body, actions). The check presses a toast's action by calling
// org.mirvo.tests.FakeNotifications.Invoke(id, key) on /control; the service
// emits ActionInvoked only for an action the toast offered, as a desktop does.

#include "desktop_notifications/fake_notification_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

constexpr const char *kConnection = "e2e-fake-notifications";

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mirvo.tests.FakeNotifications")

public:
    explicit Control(FakeNotificationServer &server) : server_(server) {}

public slots:
    bool Invoke(uint id, const QString &key)
    {
        for (const FakeNotificationServer::Notification &n : server_.received) {
            if (n.id != id)
                continue;
            for (int i = 0; i + 1 < n.actions.size(); i += 2)
                if (n.actions.at(i) == key) {
                    server_.emitSignal("ActionInvoked", {id, key});
                    return true;
                }
        }
        return false;
    }

private:
    FakeNotificationServer &server_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <log file>\n", argv[0]);
        return 2;
    }
    QFile log(QString::fromLocal8Bit(argv[1]));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    FakeNotificationServer server(QString::fromLatin1(kConnection));
    server.notified = [&log](const FakeNotificationServer::Notification &n) {
        QJsonObject o{{"id", qint64(n.id)},
                      {"appName", n.appName},
                      {"summary", n.summary},
                      {"body", n.body},
                      {"actions", QJsonArray::fromStringList(n.actions)}};
        log.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        log.flush();
    };
    Control control(server);
    QDBusConnection bus(QString::fromLatin1(kConnection));
    if (!bus.isConnected() || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !server.start()) {
        std::fprintf(stderr, "cannot serve on the session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "fake_notifications.moc"
