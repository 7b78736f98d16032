/*
 * Shows reminder toasts through D-Bus calls that do not block. Each show() first asks the service
 * for its capabilities, and the reply leads to notify(), which sends the toast. The id that the
 * service returns becomes the key in shown_, where the payloads wait for a click. The service's
 * signals look up that id to emit activated() or to drop the entry.
 */
#include "runner/system/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace runner::system {

namespace {

// Works in one pass over the source, so the ampersand that begins an inserted entity is not
// escaped a second time.
QString markupEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent, const QDBusConnection &bus, int timeoutMs)
    : ReminderNotifier(parent), bus_(bus), timeoutMs_(timeoutMs)
{
    if (!bus_.isConnected())
        return;
    const QString service = QString::fromLatin1(kNotificationsService);
    const QString path = QString::fromLatin1(kNotificationsPath);
    const QString interface = QString::fromLatin1(kNotificationsInterface);
    // Only signals of the service's current owner arrive here.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifier::show(const ReminderToast &toast, std::function<void(bool)> done)
{
    // On this path `done` runs before show() returns; on the others it runs later, when a reply
    // arrives.
    if (!bus_.isConnected()) {
        done(false);
        return;
    }
    // The body is markup for services that say so: ask first, so that "<" and
    // "&" in a reminder show literally everywhere.
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNotificationsService), QString::fromLatin1(kNotificationsPath),
        QString::fromLatin1(kNotificationsInterface), QStringLiteral("GetCapabilities"));
    // The watcher is a child of the notifier, so a reply that comes after the notifier is gone
    // calls nothing.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, timeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, toast, done = std::move(done)](QDBusPendingCallWatcher *w) mutable {
                w->deleteLater();
                const QDBusPendingReply<QStringList> reply = *w;
                if (reply.isError()) {
                    done(false);
                    return;
                }
                notify(toast, reply.value().contains(QStringLiteral("body-markup")), std::move(done));
            });
}

void DesktopNotifier::notify(const ReminderToast &toast, bool bodyMarkup, std::function<void(bool)> done)
{
    // 0 asks for a new toast, while the id of a toast still shown makes the service replace that
    // one. Only the tag is compared, not the group.
    uint replaces = 0;
    for (const auto &[id, shown] : shown_)
        if (shown.tag == toast.tag)
            replaces = id;
    const QString body = DisplayableText(toast.body);
    // "default" is offered so that a click on the toast's body opens the event, as its view button does.
    const QStringList actions{QString::fromLatin1(kDefaultActionKey), DisplayableText(toast.view),
                              QString::fromLatin1(kViewActionKey), DisplayableText(toast.view),
                              QString::fromLatin1(kSnoozeActionKey), DisplayableText(toast.snooze)};
    QVariantMap hints;
    // Source gets no hint either, so it sounds like Default: the service decides.
    if (toast.audio == ToastAudio::Silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kNotificationsService), QString::fromLatin1(kNotificationsPath),
        QString::fromLatin1(kNotificationsInterface), QStringLiteral("Notify"));
    // The final -1 leaves it to the service how long the toast stays up.
    call << QString::fromUtf8(kNotificationsAppName) << replaces << QString() << DisplayableText(toast.title)
         << (bodyMarkup ? markupEscaped(body) : body) << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs_), this);
    // Copied because `toast` is only a reference and may be gone when the reply arrives.
    Shown shown{toast.tag, toast.payload, toast.snoozePayload};
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, replaces, shown = std::move(shown), done = std::move(done)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    done(false);
                    return;
                }
                // The old entry goes before the new one is stored, because the service may answer
                // with the same id. With `replaces` 7 and reply 7, erasing afterwards would drop
                // the new entry; with reply 9, entry 7 goes and 9 is added.
                if (replaces != 0)
                    shown_.erase(replaces);
                shown_[reply.value()] = shown;
                done(true);
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    // An unknown id can belong to another program's toast. A known entry stays after a click,
    // until the service reports the toast closed.
    const auto it = shown_.find(id);
    if (it == shown_.end())
        return;
    if (actionKey == QLatin1String(kSnoozeActionKey))
        emit activated(it->second.snoozePayload);
    else if (actionKey == QLatin1String(kViewActionKey) || actionKey == QLatin1String(kDefaultActionKey))
        emit activated(it->second.payload);
}

void DesktopNotifier::onNotificationClosed(uint id, uint) { shown_.erase(id); }

} // namespace runner::system
