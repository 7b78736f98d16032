/*
 * Plays the native side of the popover channel with plain Qt widgets. Calls from the app enter
 * through invokeMethod, which records them, holds them if a test asked for that, and lets answer
 * change the stored popovers and build the reply. In the other direction, requestDismiss and
 * closeByHost send the host's own notifications to the app through HostCalls. Each view is also
 * listed in the process-wide EngineViews under its id, so every path that deletes one removes that
 * listing first.
 */
#include "support/fake_macos_popover_host.h"

#include "protocol/channel_names.h"
#include "shared/app/engine_views.h"

#include <cmath>

namespace testing_support {

namespace {

namespace names = channels::macosPopover;

const QString kChannel = QString::fromLatin1(names::name);

// Horizontal distance between the anchor's right edge and the popover.
constexpr double kGap = 8;

// Accepts only real numeric types: a string such as "12" is refused although QVariant could
// convert it. A missing key, NaN and infinity give no value either, which leaves the fallback to
// the caller.
std::optional<double> numberIn(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QLatin1String(key));
    if (v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Double)
        return std::nullopt;
    const double number = v.toDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

} // namespace

FakeMacOSPopoverHost::FakeMacOSPopoverHost(app::HostCalls &calls) : calls_(&calls) {}

// The registry outlives this object, so views still open are taken out of it before they are
// deleted. Deleting a null pointer does nothing, which covers popovers without a view.
FakeMacOSPopoverHost::~FakeMacOSPopoverHost()
{
    for (auto &[id, popover] : popovers) {
        ui::EngineViews::instance().remove(id);
        delete popover.view.data();
    }
}

// Makes the next call to that method wait until the test completes the returned object. Asking
// again before such a call arrives replaces the earlier hold.
Completion<> FakeMacOSPopoverHost::holdNext(const QString &method)
{
    Completion<> release;
    holds_[method] = release;
    return release;
}

// Keeps the order of arrival and includes calls still held or answered as missing, since recording
// comes first.
QList<FakeMacOSPopoverHost::Call> FakeMacOSPopoverHost::callsTo(const QString &method) const
{
    QList<Call> out;
    for (const Call &c : calls)
        if (c.method == method)
            out << c;
    return out;
}

// Ids grow with each creation and the map is sorted by them, so the last entry is the youngest
// popover still open; after it closes, the one before it is returned.
FakeMacOSPopoverHost::Popover *FakeMacOSPopoverHost::newest()
{
    return popovers.empty() ? nullptr : &popovers.rbegin()->second;
}

// The parameters are taken by value because the coroutine may be suspended long after the caller's
// own values are gone.
Task<ChannelReply> FakeMacOSPopoverHost::invokeMethod(QString channel, QString method, QVariant arguments)
{
    if (channel != kChannel)
        co_return ChannelReply::missing();
    // Recorded before any waiting, so a test can see that a held call has arrived.
    calls.append({method, arguments});
    if (const auto it = holds_.find(method); it != holds_.end()) {
        // Copied out before the entry is erased, as the iterator is invalid afterwards. Erasing
        // before the wait makes the hold count for one call only.
        const Completion<> release = it->second;
        holds_.erase(it);
        auto waiting = release.wait();
        co_await std::move(waiting);
    }
    // Checked after the hold, so a test can change it while the call waits.
    if (!hasHandler)
        co_return ChannelReply::missing();
    // Runs even when the reply is replaced below: a create with a substituted reply still leaves a
    // popover behind.
    ChannelReply reply = answer(method, arguments);
    if (const auto it = replaceReply.find(method); it != replaceReply.end())
        reply = it->second(arguments);
    co_return reply;
}

// Every field read here is overwritten, so an update must carry the full description: leaving out
// the width makes it 0, and leaving out the anchor removes the old one. The id and the visible and
// suspended states are kept.
void FakeMacOSPopoverHost::read(Popover &popover, const QVariantMap &map)
{
    popover.parentViewId = int(numberIn(map, "parentViewId").value_or(0));
    popover.kind = map.value(QStringLiteral("kind")).toString();
    popover.size = QSizeF(numberIn(map, "width").value_or(0), numberIn(map, "height").value_or(0));
    popover.anchorBottomRowHeight = numberIn(map, "anchorBottomRowHeight");
    popover.preferRightOfAnchor = map.value(QStringLiteral("preferRightOfAnchor")).toBool();
    // A shadow of -1 marks that none was sent, which keeps it apart from a sent 0.
    popover.shadow = numberIn(map, "shadow").value_or(-1);
    popover.anchor.reset();
    const QVariant anchor = map.value(QStringLiteral("anchor"));
    if (anchor.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = anchor.toMap();
        popover.anchor = QRectF(numberIn(a, "left").value_or(0), numberIn(a, "top").value_or(0),
                                numberIn(a, "width").value_or(0), numberIn(a, "height").value_or(0));
    }
}

// The body includes bodyGrowth, so a test can make the host settle on another size than requested.
// It is computed even without a view, because the reply reports it.
void FakeMacOSPopoverHost::place(Popover &popover)
{
    const QSizeF size = popover.size + bodyGrowth;
    popover.body = QRectF(QPointF(0, 0), size);
    if (!popover.view)
        return;
    // Without a registered parent the position stays at the screen origin.
    QWidget *parent = ui::EngineViews::instance().viewFor(popover.parentViewId);
    QPointF topLeft;
    if (parent && popover.anchor) {
        const QRectF a = *popover.anchor;
        // An anchor with left 100, width 40 and top 20 puts the popover at (148, 20) in the
        // parent, then mapped to the screen.
        topLeft = QPointF(parent->mapToGlobal(QPointF(a.right() + kGap, a.top())));
    } else if (parent) {
        const QPointF centre = parent->mapToGlobal(QPointF(parent->width() / 2.0, parent->height() / 2.0));
        // For a 400 by 300 parent and a 200 by 100 popover, the top left corner lies at (100, 100)
        // inside the parent.
        topLeft = centre - QPointF(size.width() / 2, size.height() / 2);
    }
    // Sizes round up so fractional content is not cut off: 100.2 becomes 101.
    popover.view->setGeometry(QRect(topLeft.toPoint(), QSize(qCeil(size.width()), qCeil(size.height()))));
}

// The frame has the same size as the body, so no margin is reported around it.
QVariantMap FakeMacOSPopoverHost::layoutMap(const Popover &popover) const
{
    const QRectF &b = popover.body;
    return {{"viewId", popover.viewId},
            {"body", QVariantMap{{"left", b.left()}, {"top", b.top()}, {"width", b.width()}, {"height", b.height()}}},
            {"frameSize", QVariantMap{{"width", b.width()}, {"height", b.height()}}}};
}

// Calls for an unknown id succeed without a layout and change nothing, so a late update or a
// second close is harmless. Arguments that are not a map read as an empty one.
ChannelReply FakeMacOSPopoverHost::answer(const QString &method, const QVariant &arguments)
{
    const QVariantMap map = arguments.toMap();
    if (method == QLatin1String(names::isSupported))
        return ChannelReply::success(supported);
    if (method == QLatin1String(names::create)) {
        Popover popover;
        popover.viewId = nextViewId_++;
        read(popover, map);
        if (makesViews) {
            auto *view = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
            view->setObjectName(QStringLiteral("macos-popover-view"));
            // The widget can become visible to Qt, and to tests asking for it, without appearing
            // on the screen.
            view->setAttribute(Qt::WA_DontShowOnScreen);
            popover.view = view;
        }
        // Placed before it is stored and registered, so the view already has its geometry when
        // others can find it.
        place(popover);
        const int id = popover.viewId;
        popovers[id] = popover;
        if (popovers[id].view)
            ui::EngineViews::instance().add(id, popovers[id].view);
        return ChannelReply::success(layoutMap(popovers[id]));
    }
    // A call without a numeric viewId looks up -1.
    const int viewId = int(numberIn(map, "viewId").value_or(-1));
    const auto it = popovers.find(viewId);
    if (method == QLatin1String(names::update)) {
        if (it == popovers.end())
            return ChannelReply::success();
        read(it->second, map);
        place(it->second);
        return ChannelReply::success(layoutMap(it->second));
    }
    if (method == QLatin1String(names::show) || method == QLatin1String(names::hide)) {
        if (it != popovers.end()) {
            it->second.visible = method == QLatin1String(names::show);
            if (it->second.view)
                it->second.view->setVisible(it->second.visible);
        }
        return ChannelReply::success();
    }
    if (method == QLatin1String(names::setSuspended)) {
        if (it != popovers.end())
            it->second.suspended = map.value(QStringLiteral("suspended")).toBool();
        return ChannelReply::success();
    }
    if (method == QLatin1String(names::close)) {
        if (it != popovers.end()) {
            ui::EngineViews::instance().remove(viewId);
            delete it->second.view.data();
            popovers.erase(it);
        }
        return ChannelReply::success();
    }
    if (method == QLatin1String(names::beginPointerDrag))
        return ChannelReply::success(QVariantMap{{"started", true}});
    // Any other method on this channel also succeeds, with no value, instead of being reported as
    // missing.
    return ChannelReply::success();
}

// Goes from host to app, so it is neither recorded in calls nor affected by holds.
Task<ChannelReply> FakeMacOSPopoverHost::send(QString method, QVariant arguments)
{
    auto calling = calls_->call(kChannel, std::move(method), std::move(arguments));
    const ChannelReply reply = co_await std::move(calling);
    co_return reply;
}

// Only asks: the popover stays in the map until the app answers with a close call.
Task<ChannelReply> FakeMacOSPopoverHost::requestDismiss(int viewId)
{
    return send(QString::fromLatin1(names::dismissRequested), QVariantMap{{"viewId", viewId}});
}

// The popover is already gone when the app hears of it. The notification is sent for an unknown id
// too, which lets a test repeat it.
Task<ChannelReply> FakeMacOSPopoverHost::closeByHost(int viewId)
{
    if (const auto it = popovers.find(viewId); it != popovers.end()) {
        ui::EngineViews::instance().remove(viewId);
        delete it->second.view.data();
        popovers.erase(it);
    }
    return send(QString::fromLatin1(names::closed), QVariantMap{{"viewId", viewId}});
}

} // namespace testing_support
