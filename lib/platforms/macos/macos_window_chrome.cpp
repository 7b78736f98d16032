/*
 * Talks to the macOS host over the window channel: it reads the title bar metrics and sidebar
 * symbol, takes pushed metrics, and sends resize, drag, zoom and appearance requests. Answers and
 * pushes of metrics meet in applyMetrics_(), which validates them and notifies listeners on a
 * change. Requests that need no result go through perform_(), while resizeForInspector() reports
 * whether the host agreed. The scope at the end hands the chrome to widgets below its host.
 */
#include "platforms/macos/macos_window_chrome.h"

#include "platforms/desktop/desktop_channel_values.h"
#include "shared/services/platform/method_channel_client.h"

#include <QDebug>
#include <cmath>

namespace app {

namespace {
QString macosMethod(const char *name) { return QString::fromLatin1(name); }
} // namespace

std::optional<MacOSTitlebarMetrics> MacOSTitlebarMetrics::from(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const std::optional<double> height = finiteChannelNumber(map.value(QStringLiteral("height")));
    const std::optional<double> inset = finiteChannelNumber(map.value(QStringLiteral("leadingInset")));
    // Both limits are inclusive, and a value outside them rejects the whole payload instead of
    // being clamped, so the previous metrics stay.
    if (!height || !inset || *height < 0 || *height > kMaxHeight || *inset < 0 || *inset > kMaxLeadingInset)
        return std::nullopt;
    return MacOSTitlebarMetrics{*height, *inset};
}

MacOSWindowChrome::MacOSWindowChrome(QString channel, MacOSTitlebarMetrics metrics)
    : DesktopWindowChrome(std::move(channel)), metrics_(metrics)
{
}

Task<> MacOSWindowChrome::initializeWindowChrome()
{
    const auto alive = lifetime();
    // If a push raises the counter from 0 to 1 during the wait, the stale answer is skipped. The
    // symbol is still asked for afterwards, even when the metrics call failed.
    const qint64 generation = metricsGeneration_;
    auto asking = MethodChannelClient::instance().invokeMethod(
        channel(), macosMethod(channels::macosWindow::getTitlebarMetrics), {});
    const ChannelReply metrics = co_await std::move(asking);
    if (!alive)
        co_return;
    // Metrics the host pushed meanwhile are newer than this answer.
    if (metrics.isSuccess() && metricsGeneration_ == generation)
        applyMetrics_(metrics.value);
    auto symbolAsking = MethodChannelClient::instance().invokeMethod(
        channel(), macosMethod(channels::macosWindow::getSidebarSymbol), {});
    const ChannelReply symbol = co_await std::move(symbolAsking);
    if (!alive || !symbol.isSuccess() || symbol.value.typeId() != QMetaType::QByteArray)
        co_return;
    const QByteArray bytes = symbol.value.toByteArray();
    // An empty answer leaves sidebarSymbol_ as it was and wakes no listener.
    if (bytes.isEmpty())
        co_return;
    sidebarSymbol_ = bytes;
    notify();
}

QVariant MacOSWindowChrome::handlePlatformCall(const QString &method, const QVariant &arguments)
{
    if (method == QLatin1String(channels::macosWindow::titlebarMetricsChanged))
        applyMetrics_(arguments);
    return {};
}

void MacOSWindowChrome::applyMetrics_(const QVariant &value)
{
    const std::optional<MacOSTitlebarMetrics> metrics = MacOSTitlebarMetrics::from(value);
    if (!metrics || isDisposed())
        return;
    // Raised even when the metrics are equal, because the push still confirms them as newer than a
    // pending answer.
    ++metricsGeneration_;
    if (*metrics == metrics_)
        return;
    metrics_ = *metrics;
    notify();
}

Task<bool> MacOSWindowChrome::resizeForInspector(bool animated, bool inspectorVisible, double contentWidth,
                                                 std::optional<double> toolPanelExpansion)
{
    // Rejects NaN, infinities, zero and negative widths before anything is sent; the caller gets
    // the same false as for a refusal by the host.
    if (isDisposed() || !std::isfinite(contentWidth) || !(contentWidth > 0))
        co_return false;
    const auto alive = lifetime();
    QVariantMap arguments{{QStringLiteral("contentWidth"), contentWidth},
                          {QStringLiteral("inspectorVisible"), inspectorVisible},
                          {QStringLiteral("animated"), animated}};
    // Without a value the key is left out altogether, so the host can tell "not given" from an
    // expansion of 0.
    if (toolPanelExpansion)
        arguments.insert(QStringLiteral("toolPanelExpansion"), *toolPanelExpansion);
    auto call = MethodChannelClient::instance().invokeMethod(
        channel(), macosMethod(channels::macosWindow::resizeForInspector), arguments);
    const ChannelReply reply = co_await std::move(call);
    // Only a real boolean true counts; an integer 1 yields false, as does a chrome disposed during
    // the wait.
    co_return alive &&reply.isSuccess() && reply.value.typeId() == QMetaType::Bool &&reply.value.toBool();
}

Task<> MacOSWindowChrome::zoomWindow() { return perform_(macosMethod(channels::macosWindow::zoomWindow)); }

Task<> MacOSWindowChrome::beginWindowDrag() { return perform_(macosMethod(channels::macosWindow::beginWindowDrag)); }

Task<> MacOSWindowChrome::applyWindowBrightness(Brightness brightness)
{
    if (isDisposed() || windowBrightness_ == brightness)
        co_return;
    // Recorded before the wait, so a call with the same brightness arriving meanwhile sends
    // nothing.
    windowBrightness_ = brightness;
    auto sending = perform_(macosMethod(channels::macosWindow::setDarkAppearance), brightness == Brightness::dark);
    co_await std::move(sending);
}

// The parameters are taken by value so the coroutine keeps its own copies across the wait. No
// member is read after it, hence no lifetime check. A failed call is only logged, so callers
// cannot tell it from success.
Task<> MacOSWindowChrome::perform_(QString method, QVariant arguments)
{
    if (isDisposed())
        co_return;
    auto call = MethodChannelClient::instance().invokeMethod(channel(), method, std::move(arguments));
    const ChannelReply reply = co_await std::move(call);
    if (reply.isError())
        qDebug().noquote() << QStringLiteral("macOS window request failed: ") + reply.message.value_or(reply.code);
}

MacOSWindowChromeScope::MacOSWindowChromeScope(QWidget *host, MacOSWindowChrome *chrome) : Scope(host, chrome)
{
    setNotifier(chrome);
}

MacOSWindowChrome *MacOSWindowChromeScope::maybeOf(QWidget *from)
{
    // The scope stores a pointer, so the lookup yields a pointer to that pointer. The result is
    // null without an enclosing scope and also when the scope holds a null chrome.
    MacOSWindowChrome *const *chrome = Scope::maybeOf(from);
    return chrome ? *chrome : nullptr;
}

} // namespace app
