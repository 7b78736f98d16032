/*
 * Sends window-size requests over a method channel and reduces the answers to plain values. ask()
 * turns a thrown error into a missing reply, and its callers map anything but a usable success to
 * false or 0. No state is kept between calls.
 */
#include "platforms/desktop/desktop_window_sizing.h"

#include "platforms/desktop/desktop_channel_values.h"
#include "protocol/channel_names.h"
#include "shared/services/platform/method_channel_client.h"

#include <QDebug>
#include <QVariantMap>

namespace app {

namespace {

constexpr double kToolExpansion = 320;

// The error path still reads method after the wait, so the pointer must stay valid until then; the
// channel and the arguments are held by value.
Task<ChannelReply> ask(QString channel, const char *method, QVariant arguments)
{
    try {
        auto call = MethodChannelClient::instance().invokeMethod(std::move(channel), QString::fromLatin1(method),
                                                                 std::move(arguments));
        co_return co_await std::move(call);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Window request %1 failed: %2").arg(QLatin1String(method),
                                                                                 QString::fromUtf8(e.what()));
        co_return ChannelReply::missing();
    }
}

Task<bool> askBool(const char *method, QVariantMap arguments)
{
    auto asking = ask(QString::fromLatin1(channels::desktopWindow::name), method, std::move(arguments));
    const ChannelReply reply = co_await std::move(asking);
    // A success carrying a number or no value is false too: a 1 is not read as true.
    co_return reply.isSuccess() && reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
}

} // namespace

Task<bool> resizeWindowsToolWindow(double contentWidth, double toolPanelExpansion)
{
    return askBool(channels::desktopWindow::resizeForToolPanel,
                   {{QStringLiteral("contentWidth"), QVariant::fromValue<double>(contentWidth)},
                    {QStringLiteral("toolPanelExpansion"), QVariant::fromValue<double>(toolPanelExpansion)}});
}

Task<bool> resizeWindowsInspectorWindow(double contentWidth)
{
    return askBool(channels::desktopWindow::resizeForInspector,
                   {{QStringLiteral("contentWidth"), QVariant::fromValue<double>(contentWidth)}});
}

Task<double> restoreToolWindowExpansion(TargetPlatform platform)
{
    // The channel differs by platform, but the method name is the same on both.
    const QString channel = QString::fromLatin1(platform == TargetPlatform::macOS ? channels::macosWindow::name
                                                                                  : channels::desktopWindow::name);
    auto asking = ask(channel, channels::desktopWindow::getToolPanelWindowExpansion, {});
    const ChannelReply reply = co_await std::move(asking);
    const std::optional<double> value = reply.isSuccess() ? finiteChannelNumber(reply.value) : std::nullopt;
    // The comparison is exact, which 320 allows as a double: an answer of 300 or 320.5 gives 0,
    // not the nearest width.
    co_return value && *value == kToolExpansion ? kToolExpansion : 0.0;
}

} // namespace app
