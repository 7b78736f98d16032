#include "platforms/windows/windows_window_chrome.h"

#include "shared/app/host_calls.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/services/platform/method_channel_client.h"

#include <QDebug>
#include <cmath>

namespace app {

DesktopWindowChrome::~DesktopWindowChrome()
{
    if (handlerInstalled_ && !lifetime_.ended())
        HostCalls::instance().setHandler(channel_, {});
}

Task<> DesktopWindowChrome::initialize()
{
    auto started = starting_.run(lifetime_, [this] { return start(); });
    co_await std::move(started);
}

Task<> DesktopWindowChrome::start()
{
    const auto alive = lifetime_.watch();
    const qint64 generation = pinnedGeneration_;
    HostCalls::instance().setHandler(channel_, [this](const QString &method, const QVariant &args) {
        if (lifetime_.ended())
            return QVariant();
        if (method == QLatin1String(channels::desktopWindow::desktopPinnedChanged)) {
            applyPinned_(args);
            return QVariant();
        }
        if (method == QLatin1String(channels::desktopWindow::desktopInputTargetAt))
            return QVariant(inputTargetAt_(args));
        if (method == QLatin1String(channels::desktopWindow::isDesktopControlAt))
            return QVariant(inputTargetAt_(args) != QLatin1String("background"));
        return handlePlatformCall(method, args);
    });
    handlerInstalled_ = true;
    auto platform = initializeWindowChrome();
    co_await std::move(platform);
    if (!alive)
        co_return;
    auto call = MethodChannelClient::instance().invokeMethod(
        channel_, QString::fromLatin1(channels::desktopWindow::getDesktopPinned), {});
    const ChannelReply reply = co_await std::move(call);
    if (alive && reply.isSuccess() && pinnedGeneration_ == generation)
        applyPinned_(reply.value);
}

namespace {

std::optional<double> finiteCoordinate(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QString DesktopWindowChrome::inputTargetAt_(const QVariant &arguments) const
{
    if (!view_ || arguments.typeId() != QMetaType::QVariantMap)
        return desktop_input_target::name(DesktopInputTarget::background);
    const QVariantMap map = arguments.toMap();
    const std::optional<double> x = finiteCoordinate(map.value(QStringLiteral("x")));
    const std::optional<double> y = finiteCoordinate(map.value(QStringLiteral("y")));
    if (!x || !y)
        return desktop_input_target::name(DesktopInputTarget::background);
    const QPointF global = view_->mapToGlobal(QPointF(*x, *y));
    return desktop_input_target::name(desktopInputTargetAt(global, view_));
}

void DesktopWindowChrome::applyPinned_(const QVariant &value)
{
    if (value.typeId() != QMetaType::Bool)
        return;
    ++pinnedGeneration_;
    if (desktopPinned_ == value.toBool())
        return;
    desktopPinned_ = value.toBool();
    notifyListeners();
}

QVariant DesktopWindowChrome::handlePlatformCall(const QString &, const QVariant &) { return {}; }

void DesktopWindowChrome::dispose()
{
    if (lifetime_.ended())
        return;
    lifetime_.end();
    if (handlerInstalled_)
        HostCalls::instance().setHandler(channel_, {});
}

Task<> WindowsWindowChrome::initializeWindowChrome()
{
    const auto alive = lifetime();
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
    if (maximized.typeId() != QMetaType::Bool || active.typeId() != QMetaType::Bool)
        return;
    ++stateGeneration_;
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
    QVariant args;
    if (region)
        args = QVariantMap{{QStringLiteral("left"), region->left()},
                           {QStringLiteral("top"), region->top()},
                           {QStringLiteral("width"), region->width()},
                           {QStringLiteral("height"), region->height()}};
    return action_(QString::fromLatin1(channels::desktopWindow::setWindowDragRegion), args);
}

WindowsWindowChromeScope::WindowsWindowChromeScope(QWidget *host, WindowsWindowChrome *chrome)
    : Scope(host, chrome)
{
    setNotifier(chrome);
}

WindowsWindowChrome *WindowsWindowChromeScope::maybeOf(QWidget *from)
{
    WindowsWindowChrome *const *chrome = Scope::maybeOf(from);
    return chrome && *chrome && (*chrome)->stateKnown() ? *chrome : nullptr;
}

} // namespace app
