/*
 * Drives popovers over one method channel: outgoing calls create, update, show, hide, suspend and
 * close them, and incoming host calls arrive in handleHostCall_. Both directions meet in handles_,
 * keyed by view id: create registers a handle there, and a later host call looks it up and passes
 * the event to its listeners and callbacks. Creating a popover or starting a drag first waits for
 * initialize to settle whether the host supports popovers. One drag session at most is current,
 * and its number, last position and callbacks are shared by the begin, cancel and incoming drag
 * paths.
 */
#include "shared/presentation/common/popover/macos_popover_host_service.h"

#include "protocol/channel_names.h"
#include "shared/app/engine_views.h"
#include "shared/app/host_calls.h"
#include "shared/utils/errors.h"

#include <QWidget>

namespace {

namespace names = channels::macosPopover;

const QString kChannel = QString::fromLatin1(names::name);

using popover_values::finiteNumber;
using popover_values::isMap;

Task<QVariant> invoke(const char *method, QVariant arguments = {})
{
    return MethodChannelClient::invoke(kChannel, QString::fromLatin1(method), std::move(arguments));
}

// Sent without caring whether the host heard it.
Task<> invokeQuietly(const char *method, QVariant arguments)
{
    // Only the two channel errors are swallowed; any other exception still reaches the awaiting
    // caller.
    try {
        auto sending = invoke(method, std::move(arguments));
        co_await std::move(sending);
    } catch (const MissingChannelHandlerError &) {
    } catch (const PlatformChannelError &) {
    }
}

QVariantMap viewArgument(int viewId) { return QVariantMap{{QStringLiteral("viewId"), viewId}}; }

// "viewId", or else the "viewId" of a nested "layout" map; only a number counts.
std::optional<int> viewIdOf(const QVariantMap &map)
{
    QVariant value = map.value(QStringLiteral("viewId"));
    // The nested map is tried only when the outer key is absent. {"layout": {"viewId": 7}} gives
    // 7, but an outer "viewId" holding text gives none even if the nested one is a number.
    if (!value.isValid()) {
        const QVariant nested = map.value(QStringLiteral("layout"));
        if (isMap(nested))
            value = nested.toMap().value(QStringLiteral("viewId"));
    }
    if (const auto number = finiteNumber(value))
        return popover_values::truncatedInt(*number);
    return std::nullopt;
}

std::optional<QPointF> positionOf(const QVariantMap &map)
{
    const auto x = finiteNumber(map.value(QStringLiteral("x")));
    const auto y = finiteNumber(map.value(QStringLiteral("y")));
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

std::optional<int> sessionOf(const QVariantMap &map)
{
    if (const auto number = finiteNumber(map.value(QStringLiteral("session"))))
        return popover_values::truncatedInt(*number);
    return std::nullopt;
}

MacOSPopoverHostService *g_replacement = nullptr;

} // namespace

// ---- Handle -----------------------------------------------------------------

MacOSPopoverHandle::MacOSPopoverHandle(MacOSPopoverHostService *service, NativePopoverLayout layout)
    : service_(service), layout_(std::move(layout))
{
    // Remembers the starting view, possibly null, so that refreshView_ later announces only a real
    // change.
    cachedView_ = view();
}

// Looked up afresh on each call, because the engine may add the view after the handle exists or
// replace it later.
QWidget *MacOSPopoverHandle::view() const { return closed_ ? nullptr : service_->viewFor(layout_.viewId); }

void MacOSPopoverHandle::changed_(NativePopoverLayout layout)
{
    if (closed_)
        return;
    layout_ = std::move(layout);
    // Updated before the listeners run, so the next metrics change does not announce the same view
    // a second time.
    cachedView_ = view();
    notifyListeners();
}

void MacOSPopoverHandle::didClose_()
{
    // The flag is set before anyone is told, so a listener or callback that closes the handle
    // again returns here.
    if (std::exchange(closed_, true))
        return;
    notifyListeners();
    // Moved out of its slot first: it can run only once, and it stays alive while running even if
    // the slot is assigned meanwhile.
    if (const std::function<void()> closed = std::exchange(onClosed, {}))
        closed();
    // Releases whatever the callback captured. A dismissal still in progress is unaffected, since
    // dismiss_ runs its own copy.
    onDismiss = {};
}

Task<> MacOSPopoverHandle::dismiss_()
{
    if (closed_ || dismissing_ || !onDismiss)
        co_return;
    dismissing_ = true;
    // A copy: the callback may close the popover and clear its own slot meanwhile.
    const std::function<Task<>()> callback = onDismiss;
    try {
        auto dismissing = callback();
        co_await std::move(dismissing);
    } catch (...) {
        // Reset on failure too; otherwise the handle would ignore each later dismiss request.
        dismissing_ = false;
        throw;
    }
    dismissing_ = false;
}

void MacOSPopoverHandle::refreshView_()
{
    QWidget *now = view();
    // Metrics changes reach each open handle, so an unchanged view must stay silent. The QPointer
    // reads null once its widget is destroyed, so a new widget at the same address still counts as
    // a change.
    if (now == cachedView_.data())
        return;
    cachedView_ = now;
    notifyListeners();
}

// ---- Service ----------------------------------------------------------------

MacOSPopoverHostService &MacOSPopoverHostService::instance()
{
    if (g_replacement)
        return *g_replacement;
    // Never destroyed: popovers and host calls may still refer to it at exit.
    static auto *service = new MacOSPopoverHostService;
    return *service;
}

void MacOSPopoverHostService::setInstance(MacOSPopoverHostService *service) { g_replacement = service; }

MacOSPopoverHostService::MacOSPopoverHostService() = default;

MacOSPopoverHostService::~MacOSPopoverHostService()
{
    // Ended before the members are destroyed, so waiting coroutines and the installed host-call
    // handler find their watch expired and leave the service alone.
    lifetime_.end();
    metrics_.reset();
}

Task<bool> MacOSPopoverHostService::initialize()
{
    if (supported_)
        co_return *supported_;
    // Taken before the wait: afterwards `this` may be gone, and the watch is the only thing that
    // may be read until it has been checked.
    const auto alive = lifetime_.watch();
    auto starting = start_.run(lifetime_, [this] { return initialize_(); });
    co_await std::move(starting);
    if (!alive)
        co_return false;
    co_return supported_.value_or(false);
}

Task<> MacOSPopoverHostService::initialize_()
{
    // Installed before the host is asked, so calls arriving during the wait already have a
    // receiver. The handler can outlive the service, hence its own watch.
    app::HostCalls::instance().setReplyHandler(
        kChannel, [this, alive = lifetime_.watch()](QString method, QVariant arguments) -> Task<ChannelReply> {
            // The handler is not a coroutine itself, so the reply comes from a small inner one.
            // That one captures nothing, so it does not depend on the temporary lambda that
            // started it.
            if (!alive)
                return []() -> Task<ChannelReply> { co_return ChannelReply::missing(); }();
            return handleHostCall_(std::move(method), std::move(arguments));
        });
    const auto alive = lifetime_.watch();
    bool supported = false;
    try {
        auto asking = invoke(names::isSupported);
        const QVariant answer = co_await std::move(asking);
        if (!alive)
            co_return;
        // Only a real boolean true counts; a number or text that QVariant could convert to true
        // means unsupported.
        supported = answer.typeId() == QMetaType::Bool && answer.toBool();
    } catch (const MissingChannelHandlerError &) {
    } catch (const PlatformChannelError &) {
    }
    if (!alive)
        co_return;
    supported_ = supported;
    if (supported)
        metrics_ = ui::EngineViews::instance().listen([this] { didChangeMetrics(); });
}

QVariantMap MacOSPopoverHostService::arguments(const PopoverRequest &request)
{
    QVariantMap map{
        {QStringLiteral("parentViewId"), request.parentViewId},
        {QStringLiteral("width"), double(request.size.width())},
        {QStringLiteral("height"), double(request.size.height())},
        {QStringLiteral("kind"), request.kind},
        // The system draws a hover popover's shadow itself.
        {QStringLiteral("shadow"), request.kind == QLatin1String("hover") ? 0.0 : 32.0},
    };
    if (request.anchorBottomRowHeight)
        map.insert(QStringLiteral("anchorBottomRowHeight"), *request.anchorBottomRowHeight);
    if (request.preferRightOfAnchor)
        map.insert(QStringLiteral("preferRightOfAnchor"), true);
    // Unlike the two optional keys above, "anchor" is always in the map, with an invalid QVariant
    // when there is none. A rectangle at (10, 20) sized 30 by 40 becomes left 10, top 20, width
    // 30, height 40.
    QVariant anchor;
    if (request.anchor) {
        const QRectF &a = *request.anchor;
        anchor = QVariantMap{{QStringLiteral("left"), a.left()},
                             {QStringLiteral("top"), a.top()},
                             {QStringLiteral("width"), a.width()},
                             {QStringLiteral("height"), a.height()}};
    }
    map.insert(QStringLiteral("anchor"), anchor);
    return map;
}

Task<std::shared_ptr<MacOSPopoverHandle>> MacOSPopoverHostService::create(PopoverRequest request)
{
    const auto alive = lifetime_.watch();
    auto initializing = initialize();
    const bool supported = co_await std::move(initializing);
    if (!alive || !supported)
        co_return std::shared_ptr<MacOSPopoverHandle>();
    auto creating = invoke(names::create, arguments(request));
    const QVariant reply = co_await std::move(creating);
    if (!alive)
        co_return std::shared_ptr<MacOSPopoverHandle>();
    // The reply is parsed before anything is registered, so a malformed one throws and leaves
    // handles_ as it was.
    auto handle = std::make_shared<MacOSPopoverHandle>(this, NativePopoverLayout::fromNative(reply));
    // From here on host calls for this view id find the handle. The map shares ownership until
    // close or the host's closing call removes it.
    handles_.insert(handle->layout().viewId, handle);
    co_return handle;
}

Task<> MacOSPopoverHostService::update(std::shared_ptr<MacOSPopoverHandle> handle, PopoverRequest request)
{
    if (!handle || handle->isClosed())
        co_return;
    QVariantMap map = arguments(request);
    map.insert(QStringLiteral("viewId"), handle->layout().viewId);
    auto updating = invoke(names::update, map);
    const QVariant reply = co_await std::move(updating);
    // The popover may have closed during the wait. An invalid reply means no new layout, and the
    // old one stays.
    if (reply.isValid() && !handle->isClosed())
        handle->changed_(NativePopoverLayout::fromNative(reply));
}

Task<> MacOSPopoverHostService::show(std::shared_ptr<MacOSPopoverHandle> handle)
{
    if (!handle || handle->isClosed())
        co_return;
    auto showing = invoke(names::show, viewArgument(handle->layout().viewId));
    co_await std::move(showing);
}

Task<> MacOSPopoverHostService::hide(std::shared_ptr<MacOSPopoverHandle> handle)
{
    if (!handle || handle->isClosed())
        co_return;
    auto hiding = invokeQuietly(names::hide, viewArgument(handle->layout().viewId));
    co_await std::move(hiding);
}

Task<> MacOSPopoverHostService::setSuspended(std::shared_ptr<MacOSPopoverHandle> handle, bool suspended)
{
    if (!handle || handle->isClosed())
        co_return;
    QVariantMap map = viewArgument(handle->layout().viewId);
    map.insert(QStringLiteral("suspended"), suspended);
    auto sending = invokeQuietly(names::setSuspended, map);
    co_await std::move(sending);
}

Task<> MacOSPopoverHostService::close(std::shared_ptr<MacOSPopoverHandle> handle)
{
    if (!handle || handle->isClosed())
        co_return;
    const int viewId = handle->layout().viewId;
    // Removed only if the entry is this very handle: a later create with the same view id would
    // have replaced it, and that one must stay.
    if (handles_.value(viewId) == handle)
        handles_.remove(viewId);
    // Both callbacks are cleared first, so a close asked for by the application still tells the
    // listeners but does not run onClosed, which is left for closings reported by the host.
    handle->onDismiss = {};
    handle->onClosed = {};
    // The handle is closed before the host is told, so calls made on it during the wait do
    // nothing.
    handle->didClose_();
    auto closing = invokeQuietly(names::close, viewArgument(viewId));
    co_await std::move(closing);
}

void MacOSPopoverHostService::endDrag_()
{
    // lastDragSession_ is left alone, so the next session gets a fresh number.
    dragSession_.reset();
    dragUpdate_ = {};
    dragEnd_ = {};
}

Task<bool> MacOSPopoverHostService::beginPointerDrag(int viewId, DragUpdate onUpdate, DragEnd onEnd)
{
    const auto alive = lifetime_.watch();
    auto initializing = initialize();
    const bool supported = co_await std::move(initializing);
    if (!alive || !supported)
        co_return false;
    if (dragSession_) {
        auto cancelling = cancelPointerDrag();
        co_await std::move(cancelling);
        if (!alive)
            co_return false;
    }
    // The session is set up before the host is asked, since its first updates may arrive before
    // the reply. Numbers count up from 1, so a late call for session 1 no longer matches once
    // session 2 is current.
    const int session = ++lastDragSession_;
    dragSession_ = session;
    lastDragPosition_ = QPointF();
    dragUpdate_ = std::move(onUpdate);
    dragEnd_ = std::move(onEnd);
    QVariant reply;
    try {
        auto beginning = invoke(names::beginPointerDrag,
                                QVariantMap{{QStringLiteral("viewId"), viewId}, {QStringLiteral("session"), session}});
        reply = co_await std::move(beginning);
    } catch (const MissingChannelHandlerError &) {
    } catch (const PlatformChannelError &) {
    }
    if (!alive)
        co_return false;
    const QVariantMap map = isMap(reply) ? reply.toMap() : QVariantMap();
    const QVariant started = map.value(QStringLiteral("started"));
    if (started.typeId() == QMetaType::Bool && started.toBool()) {
        // The session may have ended or been replaced during the wait. Its first position is then
        // dropped, though the result is still true because the host did begin it.
        if (dragSession_ == session)
            if (const std::optional<QPointF> first = positionOf(map)) {
                lastDragPosition_ = *first;
                if (dragUpdate_)
                    dragUpdate_(*first);
            }
        co_return true;
    }
    // Clears only its own session, never a newer one. onEnd does not run for a drag that did not
    // begin; the false result says so.
    if (dragSession_ == session)
        endDrag_();
    co_return false;
}

Task<> MacOSPopoverHostService::cancelPointerDrag()
{
    if (!dragSession_)
        co_return;
    // Copied before endDrag_ clears them. With session 3 last at (40, 12), onEnd receives (40, 12)
    // and true, then the host receives session 3. The state is already clear when onEnd runs.
    const int session = *dragSession_;
    const DragEnd onEnd = dragEnd_;
    const QPointF last = lastDragPosition_;
    endDrag_();
    if (onEnd)
        onEnd(last, true);
    auto cancelling = invokeQuietly(names::cancelPointerDrag, QVariantMap{{QStringLiteral("session"), session}});
    co_await std::move(cancelling);
}

void MacOSPopoverHostService::didChangeMetrics()
{
    // A copy: a listener may close a handle meanwhile.
    const QList<std::shared_ptr<MacOSPopoverHandle>> open = handles_.values();
    for (const auto &handle : open)
        handle->refreshView_();
}

QWidget *MacOSPopoverHostService::viewFor(int viewId) const { return ui::EngineViews::instance().viewFor(viewId); }

std::shared_ptr<MacOSPopoverHandle> MacOSPopoverHostService::handleFor(int viewId) const
{
    return handles_.value(viewId);
}

Task<ChannelReply> MacOSPopoverHostService::handleHostCall_(QString method, QVariant arguments)
{
    if (!isMap(arguments))
        co_return ChannelReply::success();
    const QVariantMap map = arguments.toMap();
    if (method == QLatin1String(names::pointerDragUpdate) || method == QLatin1String(names::pointerDragEnd)) {
        const std::optional<int> session = sessionOf(map);
        const std::optional<QPointF> position = positionOf(map);
        // An empty dragSession_ never equals a given number, so calls for finished sessions are
        // acknowledged and dropped. With session 2 current, an update for session 1 changes
        // nothing.
        if (!session || session != dragSession_ || !position)
            co_return ChannelReply::success();
        lastDragPosition_ = *position;
        if (method == QLatin1String(names::pointerDragUpdate)) {
            if (dragUpdate_)
                dragUpdate_(*position);
        } else {
            // Taken out before the state is cleared, so onEnd runs with no session current and
            // whatever it starts is not wiped afterwards. A missing "cancelled" counts as a
            // completed drag.
            const DragEnd onEnd = dragEnd_;
            const QVariant cancelled = map.value(QStringLiteral("cancelled"));
            endDrag_();
            if (onEnd)
                onEnd(*position, cancelled.typeId() == QMetaType::Bool && cancelled.toBool());
        }
        co_return ChannelReply::success();
    }
    const std::optional<int> viewId = viewIdOf(map);
    // An unknown view id is normal after close has forgotten the handle; the call is answered with
    // success.
    const std::shared_ptr<MacOSPopoverHandle> handle = viewId ? handles_.value(*viewId) : nullptr;
    if (!handle)
        co_return ChannelReply::success();
    if (method == QLatin1String(names::layoutChanged)) {
        try {
            handle->changed_(NativePopoverLayout::fromNative(arguments));
        } catch (const FormatError &e) {
            // The old layout stays; the host hears what was wrong.
            co_return ChannelReply::error(QStringLiteral("invalid-layout"), e.message());
        }
    } else if (method == QLatin1String(names::dismissRequested)) {
        // The host gets its reply only after onDismiss has finished, or at once if there is
        // nothing to run.
        auto dismissing = handle->dismiss_();
        co_await std::move(dismissing);
    } else if (method == QLatin1String(names::closed)) {
        // The local pointer keeps the handle alive after its removal. Removing it first means that
        // handleFor no longer finds it while listeners and onClosed run.
        handles_.remove(*viewId);
        handle->didClose_();
    }
    co_return ChannelReply::success();
}
