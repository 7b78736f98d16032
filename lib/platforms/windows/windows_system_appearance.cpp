/*
 * Keeps the accent colour in step with the host and sends the caption colours the other way. The
 * accent arrives by two paths, a change pushed to the handler from start() and the reply awaited
 * in refresh(), and both end in apply_(). That method drops what is not a colour and notifies the
 * listeners when the value differs. A shared request counter orders the two paths, and dispose()
 * ends the lifetime they check.
 */
#include "platforms/windows/windows_system_appearance.h"

#include "platforms/desktop/desktop_channel_values.h"
#include "shared/app/host_calls.h"
#include "shared/services/platform/method_channel_client.h"

#include <QDebug>

namespace app {

WindowsSystemAppearance::~WindowsSystemAppearance() { dispose(); }

std::optional<quint32> WindowsSystemAppearance::accentFrom(const QVariant &value) { return opaqueChannelColor(value); }

void WindowsSystemAppearance::apply_(const QVariant &value)
{
    const auto accent = accentFrom(value);
    if (!accent || lifetime_.ended())
        return;
    // An accepted colour overtakes any request still in flight; one that is
    // not a colour changes nothing.
    requests_.next();
    if (accent_ == accent)
        return;
    accent_ = accent;
    notifyListeners();
}

Task<> WindowsSystemAppearance::initialize()
{
    auto started = starting_.run(lifetime_, [this] { return start(); });
    co_await std::move(started);
}

Task<> WindowsSystemAppearance::start()
{
    // The handler goes in before the first request, so a change the host sends while that request
    // is pending is still received.
    HostCalls::instance().setHandler(channel, [this](const QString &method, const QVariant &args) {
        if (method == QLatin1String(channels::windowsAppearance::systemAccentChanged))
            apply_(args);
        return QVariant();
    });
    handlerInstalled_ = true;
    auto refreshing = refresh();
    co_await std::move(refreshing);
}

Task<> WindowsSystemAppearance::refresh()
{
    if (lifetime_.ended())
        co_return;
    // The object may be gone when the reply arrives, so `alive` is tested before any member is
    // touched.
    const auto alive = lifetime_.watch();
    // If this request is number 5 and a pushed colour moves the counter to 6 before the reply, the
    // reply to 5 is dropped.
    const quint64 request = requests_.next();
    auto call = MethodChannelClient::instance().invokeMethod(
        channel, QString::fromLatin1(channels::windowsAppearance::getSystemAccent), {});
    const ChannelReply reply = co_await std::move(call);
    if (!alive || !reply.isSuccess() || !requests_.isCurrent(request))
        co_return;
    apply_(reply.value);
}

Task<> WindowsSystemAppearance::applyCaptionTheme(ColorScheme scheme)
{
    if (lifetime_.ended())
        co_return;
    const bool dark = scheme.brightness == Brightness::dark;
    const quint32 background = scheme.surfaceContainerLow ? scheme.surfaceContainerLow : scheme.surface;
    const auto triple = std::make_tuple(dark, background, scheme.onSurface);
    if (lastCaption_ == triple)
        co_return;
    // Stored before the await, so a second call with the same colours sends nothing while the
    // first is pending.
    lastCaption_ = triple;
    // Colours are widened to 64 bits so the alpha byte does not turn them negative: 0xFF202020
    // travels as 4280295456.
    QVariantMap args{{QStringLiteral("dark"), dark},
                     {QStringLiteral("background"), qlonglong(background)},
                     {QStringLiteral("foreground"), qlonglong(scheme.onSurface)}};
    auto call = MethodChannelClient::instance().invokeMethod(
        windowChannel, QString::fromLatin1(channels::desktopWindow::setCaptionTheme), args);
    const ChannelReply reply = co_await std::move(call);
    if (reply.isError())
        qWarning().noquote() << QStringLiteral("Could not apply the Windows caption theme: ")
                                    + reply.message.value_or(reply.code);
}

void WindowsSystemAppearance::dispose()
{
    if (lifetime_.ended())
        return;
    lifetime_.end();
    // The installed lambda captures `this` and must not outlive it. An object that never started
    // leaves the channel's handler alone.
    if (handlerInstalled_)
        HostCalls::instance().setHandler(channel, {});
}

} // namespace app
