/*
 * Keeps a pinned flag in step with the host over a method channel and answers the host's questions
 * about points in the view. start() installs the call handler, awaits the subclass's setup and
 * then asks for the pinned state, while setDesktopPinned() requests a change. Pushes and replies
 * meet in applyPinned_(). pinnedGeneration_ orders them: a reply is applied if the number has not
 * moved since its request began.
 */
#include "platforms/desktop/desktop_window_chrome.h"

#include "platforms/desktop/desktop_channel_values.h"
#include "protocol/channel_names.h"
#include "shared/app/host_calls.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/clock.h"

#include <QPointingDevice>
#include <algorithm>
#include <cmath>

namespace app {

// The handler captures this object, so it must not outlast it. After dispose() it is already
// removed, and a second removal could clear a handler set on the same channel since.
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
    // Taken before the handler goes in: a push or a pin request during the waits below raises the
    // counter, and the older answer is then dropped.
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
        // True for both "text" and "control".
        if (method == QLatin1String(channels::desktopWindow::isDesktopControlAt))
            return QVariant(inputTargetAt_(args) != QLatin1String("background"));
        if (method == QLatin1String(channels::desktopWindow::desktopScrollAt)) {
            scrollAt_(args);
            return QVariant();
        }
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
    // The object may be gone after the wait, so alive is tested before any member is read.
    if (alive && reply.isSuccess() && pinnedGeneration_ == generation)
        applyPinned_(reply.value);
}

namespace {

// The one device of every forwarded scroll, as a touchpad (precise) or a mouse.
const QPointingDevice *forwardedScrollDevice(bool precise)
{
    // Never deleted: events may still point at it while the application ends.
    static const QPointingDevice *const touchpad = new QPointingDevice(
        QStringLiteral("forwarded touchpad"), DesktopWindowChrome::kForwardedScrollDeviceId,
        QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
        QInputDevice::Capability::Position | QInputDevice::Capability::Scroll | QInputDevice::Capability::PixelScroll,
        1, 0);
    // Lacks the pixel-scroll capability, matching the empty pixel delta that scrollAt_() sends
    // with it.
    static const QPointingDevice *const mouse =
        new QPointingDevice(QStringLiteral("forwarded mouse"), DesktopWindowChrome::kForwardedScrollDeviceId,
                            QInputDevice::DeviceType::Mouse, QPointingDevice::PointerType::Generic,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 1, 3);
    return precise ? touchpad : mouse;
}

} // namespace

void DesktopWindowChrome::notify()
{
    if (!lifetime_.ended())
        notifyListeners();
}

void DesktopWindowChrome::scrollAt_(const QVariant &arguments) const
{
    // An unknown pinned state does not equal true, so scrolls are dropped until the window is
    // known to be pinned.
    if (!view_ || arguments.typeId() != QMetaType::QVariantMap || desktopPinned_ != true)
        return;
    const QVariantMap map = arguments.toMap();
    const std::optional<double> x = finiteChannelNumber(map.value(QStringLiteral("x")));
    const std::optional<double> y = finiteChannelNumber(map.value(QStringLiteral("y")));
    const std::optional<double> dx = finiteChannelNumber(map.value(QStringLiteral("dx")));
    const std::optional<double> dy = finiteChannelNumber(map.value(QStringLiteral("dy")));
    if (!x || !y || !dx || !dy || (*dx == 0 && *dy == 0))
        return;
    const QVariant preciseValue = map.value(QStringLiteral("precise"));
    // The flag must be a real boolean: a number 1 or a missing key means mouse.
    const bool precise = preciseValue.typeId() == QMetaType::Bool && preciseValue.toBool();
    // Qt's deltas are integers: a huge finite delta would not fit.
    const QPointF delta(std::clamp(*dx, -kMaxForwardedScroll, kMaxForwardedScroll),
                        std::clamp(*dy, -kMaxForwardedScroll, kMaxForwardedScroll));
    // Positive down and right here; Qt's point away from the user, a notch of 20 being 120.
    const QPoint angle = (-delta * 6).toPoint();
    // For a dy of 20 the angle is -120; a touchpad also gets a pixel delta of -20, a mouse an
    // empty point. At the clamp limit the angle is 600000, which still fits an int.
    const QPoint pixel = precise ? (-delta).toPoint() : QPoint();
    ui::deliverWheel(view_, QPointF(*x, *y), pixel, angle, forwardedScrollDevice(precise),
                     quint64(Clock::instance().now().millis()));
}

Task<bool> DesktopWindowChrome::setDesktopPinned(bool pinned)
{
    if (lifetime_.ended() || pinPending_)
        co_return false;
    const auto alive = lifetime_.watch();
    // Raising the counter also outdates the pinned state that start() may still be waiting for.
    const qint64 generation = ++pinnedGeneration_;
    pinPending_ = true;
    notify();
    // A listener may have disposed this object inside notify(); the host is then not asked.
    if (!alive) {
        pinPending_ = false;
        co_return false;
    }
    auto call = MethodChannelClient::instance().invokeMethod(
        channel_, QString::fromLatin1(channels::desktopWindow::setDesktopPinned),
        QVariantMap{{QStringLiteral("pinned"), pinned}});
    ChannelReply reply;
    try {
        reply = co_await std::move(call);
    } catch (...) {
        // Without this reset, one failed call would leave later requests refused.
        pinPending_ = false;
        notify();
        throw;
    }
    if (!alive) {
        pinPending_ = false;
        co_return false;
    }
    bool result = false;
    if (reply.isSuccess() && reply.value.typeId() == QMetaType::Bool) {
        // A push that came before the answer has set the state already.
        if (pinnedGeneration_ == generation)
            applyPinned_(reply.value);
        // Compares the state, not the reply: if a push of false overtook the answer to a pin
        // request, the result is false even when that answer says true.
        result = desktopPinned_ == pinned;
    }
    pinPending_ = false;
    notify();
    co_return result;
}

QString DesktopWindowChrome::inputTargetAt_(const QVariant &arguments) const
{
    if (!view_ || arguments.typeId() != QMetaType::QVariantMap)
        return desktop_input_target::name(DesktopInputTarget::background);
    const QVariantMap map = arguments.toMap();
    const std::optional<double> x = finiteChannelNumber(map.value(QStringLiteral("x")));
    const std::optional<double> y = finiteChannelNumber(map.value(QStringLiteral("y")));
    if (!x || !y)
        return desktop_input_target::name(DesktopInputTarget::background);
    // The point arrives in the view's coordinates, while the lookup takes global ones.
    const QPointF global = view_->mapToGlobal(QPointF(*x, *y));
    return desktop_input_target::name(desktopInputTargetAt(global, view_));
}

void DesktopWindowChrome::applyPinned_(const QVariant &value)
{
    if (value.typeId() != QMetaType::Bool)
        return;
    // Raised even when the value is unchanged, so a push that confirms the current state still
    // outdates an earlier reply.
    ++pinnedGeneration_;
    if (desktopPinned_ == value.toBool())
        return;
    desktopPinned_ = value.toBool();
    notify();
}

QVariant DesktopWindowChrome::handlePlatformCall(const QString &, const QVariant &) { return {}; }

void DesktopWindowChrome::dispose()
{
    if (lifetime_.ended())
        return;
    // Ending the lifetime silences notify() and turns a second dispose() into an early return.
    lifetime_.end();
    if (handlerInstalled_)
        HostCalls::instance().setHandler(channel_, {});
}

} // namespace app
