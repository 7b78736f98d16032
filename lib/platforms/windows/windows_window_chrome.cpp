/*
 * Mirrors the host's maximised and active flags and sends window actions back over the same
 * channel. The first query and later pushed changes both pass through applyState_(), which checks
 * the value, counts it and notifies on a difference. Until one report is accepted, action_() sends
 * nothing and the scope's maybeOf() returns null, so views below see no chrome. The unpin label
 * bypasses that gate.
 */
#include "platforms/windows/windows_window_chrome.h"

#include "shared/app/host_calls.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/clock.h"

#include <QDebug>
#include <QPointingDevice>
#include <algorithm>
#include <cmath>

namespace app {

Task<> WindowsWindowChrome::initializeWindowChrome()
{
    const auto alive = lifetime();
    // Remembered before asking, so a pushed state wins over a slower reply: asked at generation 0,
    // a push makes it 1, and the reply is ignored.
    const qint64 generation = stateGeneration_;
    auto call = MethodChannelClient::instance().invokeMethod(
        channel(), QString::fromLatin1(channels::desktopWindow::getChromeState), {});
    const ChannelReply reply = co_await std::move(call);
    if (alive && reply.isSuccess() && stateGeneration_ == generation)
        applyState_(reply.value);
}

QVariant WindowsWindowChrome::handlePlatformCall(const QString &method, const QVariant &arguments)
{
    if (method == QLatin1String(channels::desktopWindow::chromeStateChanged))
        applyState_(arguments);
    return {};
}

void WindowsWindowChrome::applyState_(const QVariant &value)
{
    if (isDisposed() || value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = value.toMap();
    const QVariant maximized = map.value(QStringLiteral("maximized"));
    const QVariant active = map.value(QStringLiteral("active"));
    // Both flags must be real booleans; a partial or mistyped map changes nothing, not even the
    // generation.
    if (maximized.typeId() != QMetaType::Bool || active.typeId() != QMetaType::Bool)
        return;
    // Counted before the comparison, because a report that repeats the known state still makes a
    // pending older reply stale.
    ++stateGeneration_;
    // The first report always gets past this test, even when it equals the defaults (not
    // maximised, active), since listeners must learn that the state is now known.
    if (stateKnown_ && maximized_ == maximized.toBool() && active_ == active.toBool())
        return;
    stateKnown_ = true;
    maximized_ = maximized.toBool();
    active_ = active.toBool();
    notify();
}

Task<> WindowsWindowChrome::action_(QString method, QVariant arguments)
{
    if (isDisposed() || !stateKnown_)
        co_return;
    auto call = MethodChannelClient::instance().invokeMethod(channel(), method, arguments);
    const ChannelReply reply = co_await std::move(call);
    if (reply.isError())
        qDebug().noquote() << QStringLiteral("Windows window action failed: ") + reply.message.value_or(reply.code);
}

Task<> WindowsWindowChrome::setWindowDragRegion(std::optional<QRectF> region)
{
    // Stays an invalid QVariant when there is no region, which is how the host is told to forget
    // the caption area.
    QVariant args;
    if (region)
        args = QVariantMap{{QStringLiteral("left"), region->left()},
                           {QStringLiteral("top"), region->top()},
                           {QStringLiteral("width"), region->width()},
                           {QStringLiteral("height"), region->height()}};
    return action_(QString::fromLatin1(channels::desktopWindow::setWindowDragRegion), args);
}

Task<> WindowsWindowChrome::setDesktopUnpinLabel(QString label)
{
    if (isDisposed() || unpinLabel_ == label)
        co_return;
    // Recorded before the await, so repeating the label meanwhile sends nothing. After an error it
    // is cleared only if no newer label has replaced it.
    unpinLabel_ = label;
    auto call = MethodChannelClient::instance().invokeMethod(
        channel(), QString::fromLatin1(channels::desktopWindow::setDesktopUnpinLabel), label);
    const ChannelReply reply = co_await std::move(call);
    // Refused: the next call sends it again. A host without the channel keeps it.
    if (reply.isError() && unpinLabel_ == label)
        unpinLabel_.reset();
}

WindowsWindowChromeScope::WindowsWindowChromeScope(QWidget *host, WindowsWindowChrome *chrome)
    : Scope(host, chrome)
{
    setNotifier(chrome);
}

WindowsWindowChrome *WindowsWindowChromeScope::maybeOf(QWidget *from)
{
    WindowsWindowChrome *const *chrome = Scope::maybeOf(from);
    // The scope yields a pointer to the published pointer, so either level can be null; both are
    // checked before the state is asked.
    return chrome && *chrome && (*chrome)->stateKnown() ? *chrome : nullptr;
}

} // namespace app
