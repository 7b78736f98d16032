/*
 * Simulates a popover window surface in memory for tests. invokeMethod records a call, may wait on
 * a hold, and lets answer change the popover map. Creating a popover, or updating, showing, hiding
 * or closing an open one, ends in relayout, which recomputes the placements from the anchors, work
 * areas and main window and hands the new state to the application before the reply is returned.
 * Dismissing is a request: the popover stays in the map until the application calls close.
 */
#include "support/fake_popover_host.h"

#include "protocol/channel_names.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace testing_support {

namespace {

namespace names = channels::windowsPopover;

constexpr double kMargin = 8;
constexpr double kGap = 18;
constexpr double kTallAnchorRatio = 0.55;
constexpr double kTallAnchorStrip = 28;

// Bounds that may cross (a body larger than its area): the lower one wins.
double keepBetween(double value, double low, double high) { return std::max(low, std::min(value, high)); }

std::optional<double> numberIn(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QLatin1String(key));
    if (v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Double)
        return std::nullopt;
    const double number = v.toDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

QVariantMap rectMap(const QRectF &r)
{
    return {{"left", r.left()}, {"top", r.top()}, {"width", r.width()}, {"height", r.height()}};
}

// Measures the straight-line distance to each area, 0 inside it or on its border. The comparison
// is strict, so where two areas meet at x = 1280 a point on that line goes to the earlier one.
// From (1300, 1050) to an area ending at (1280, 1040), dx is 20, dy is 10 and the distance about
// 22.4.
QRectF nearestArea(const QList<QRectF> &areas, QPointF point)
{
    QRectF best = areas.isEmpty() ? QRectF(0, 0, 1920, 1080) : areas.first();
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QRectF &area : areas) {
        const double dx = std::max({area.left() - point.x(), 0.0, point.x() - area.right()});
        const double dy = std::max({area.top() - point.y(), 0.0, point.y() - area.bottom()});
        const double distance = std::hypot(dx, dy);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = area;
        }
    }
    return best;
}

} // namespace

// The default main window spans both areas, from x = 200 to 1480, but its centre at 840 lies in
// the first, so unanchored popovers open there.
FakePopoverHost::FakePopoverHost(app::HostCalls &calls) : calls_(&calls)
{
    workAreas.append(QRectF(0, 0, 1280, 1040));
    workAreas.append(QRectF(1280, 0, 1280, 1040));
}

QRectF FakePopoverHost::Placement::frame() const
{
    if (!tip)
        return body;
    // A body from x = 118 to 318 with its tip at x = 100 gives a frame from 100 to 318.
    return QRectF(QPointF(std::min(body.left(), tip->x()), std::min(body.top(), tip->y())),
                  QPointF(std::max(body.right(), tip->x()), std::max(body.bottom(), tip->y())));
}

FakePopoverHost::Placement FakePopoverHost::place(const Popover &popover, const QList<QRectF> &workAreas,
                                                  const QRectF &main)
{
    const QPointF centre = popover.anchor ? popover.anchor->center() : main.center();
    const QRectF area = nearestArea(workAreas, centre).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // An oversized popover shrinks to the area (1264 x 1024 within 1280 x 1040), and a zero or
    // negative size becomes 1, which keeps the divisions by w and h below defined.
    const double w = std::max(1.0, std::min(popover.size.width(), area.width()));
    const double h = std::max(1.0, std::min(popover.size.height(), area.height()));
    const auto keepX = [&](double x) { return keepBetween(x, area.left(), area.right() - w); };
    const auto keepY = [&](double y) { return keepBetween(y, area.top(), area.bottom() - h); };

    Placement placed;
    if (!popover.anchor) {
        placed.body = QRectF(keepX(main.center().x() - w / 2), keepY(main.center().y() - h / 2), w, h);
        return placed;
    }
    QRectF a = *popover.anchor;
    const double row = popover.anchorBottomRowHeight;
    if (row > 0) {
        const QPointF c = a.center();
        // With row 40, a 200 x 300 body and an anchor centred on (500, 300), the body starts at
        // (320, 20) and ends at (520, 320), so its last 40 x 40 square is centred on the anchor.
        placed.body = QRectF(keepX(c.x() + row / 2 - w), keepY(c.y() + row / 2 - h), w, h);
        return placed;
    }
    const double roomRight = area.right() - a.right() - kGap;
    const double roomLeft = a.left() - area.left() - kGap;
    // The edge names the side of the body that faces the anchor, hence "left" for a body on the
    // right. The tip stays on the anchor even when keepX or keepY has shifted the body.
    const auto beside = [&](bool right) {
        placed.body = QRectF(keepX(right ? a.right() + kGap : a.left() - kGap - w), keepY(a.center().y() - h / 2), w, h);
        placed.edge = right ? QStringLiteral("left") : QStringLiteral("right");
        placed.tip = QPointF(right ? a.right() : a.left(), a.center().y());
        return placed;
    };
    // The preference skips the room check; when the body does not fit, keepX pushes it back to the
    // left, towards or over the anchor.
    if (popover.preferRightOfAnchor || roomRight >= w)
        return beside(true);
    if (roomLeft >= w)
        return beside(false);

    // An anchor taller than 55% of the area (563.2 of 1024) leaves little room above or below, so
    // just its top 28 counts from here on. The lambda captures a by reference, so a later beside
    // centres on that strip too.
    if (a.height() > kTallAnchorRatio * area.height())
        a.setHeight(kTallAnchorStrip);
    const double roomBelow = area.bottom() - a.bottom() - kGap;
    const double roomAbove = a.top() - area.top() - kGap;
    const double vertical = std::max({roomBelow, roomAbove, 0.0});
    const double side = std::max({roomRight, roomLeft, 0.0});
    // Compares the share of the body that fits each way. With 200 of a width of 400 at the side
    // (0.5) and 300 of a height of 500 vertically (0.6), the body goes below or above; a tie does
    // too.
    if (side / w > vertical / h)
        return beside(roomRight >= roomLeft);
    const bool below = roomBelow >= roomAbove;
    placed.body = QRectF(keepX(a.center().x() - w / 2), keepY(below ? a.bottom() + kGap : a.top() - kGap - h), w, h);
    placed.edge = below ? QStringLiteral("up") : QStringLiteral("down");
    placed.tip = QPointF(a.center().x(), below ? a.bottom() : a.top());
    return placed;
}

Completion<> FakePopoverHost::holdNext(const QString &method)
{
    Completion<> release;
    // There is one hold per method: a second holdNext before the call arrives replaces the first.
    holds_[method] = release;
    return release;
}

QList<FakePopoverHost::Call> FakePopoverHost::callsTo(const QString &method) const
{
    QList<Call> out;
    for (const Call &c : calls)
        if (c.method == method)
            out << c;
    return out;
}

Task<ChannelReply> FakePopoverHost::invokeMethod(QString channel, QString method, QVariant arguments)
{
    if (channel != QLatin1String(names::name))
        co_return ChannelReply::missing();
    calls.append({method, arguments});
    // The call is already recorded, so a test can see it while it is held. The completion is
    // copied out and its entry erased before waiting, so a later call of the method is not held by
    // it.
    if (const auto it = holds_.find(method); it != holds_.end()) {
        const Completion<> release = it->second;
        holds_.erase(it);
        auto waiting = release.wait();
        co_await std::move(waiting);
    }
    if (!hasHandler)
        co_return ChannelReply::missing();
    ChannelReply reply = answer(method, arguments);
    if (const auto it = replaceReply.find(method); it != replaceReply.end())
        reply = it->second(arguments);
    co_return reply;
}

ChannelReply FakePopoverHost::answer(const QString &method, const QVariant &arguments)
{
    if (method == QLatin1String(names::isSupported))
        return ChannelReply::success(supported);
    if (method == QLatin1String(names::getState)) {
        QVariantMap s = state();
        s.insert("attached", true); // a diagnostic the application ignores
        s.insert("viewScreen", rectMap(main));
        return ChannelReply::success(s);
    }
    if (method == QLatin1String(names::create))
        return readPopover(arguments, true);
    if (method == QLatin1String(names::update))
        return readPopover(arguments, false);
    if (method == QLatin1String(names::show) || method == QLatin1String(names::hide)
        || method == QLatin1String(names::close)) {
        const auto id = numberIn(arguments.toMap(), "id");
        const auto it = id ? popovers.find(int(*id)) : popovers.end();
        // An unknown or unreadable id still succeeds, but changes nothing and sends no
        // surfaceChanged.
        if (it == popovers.end())
            return ChannelReply::success();
        if (method == QLatin1String(names::close))
            popovers.erase(it);
        else
            it->second.visible = method == QLatin1String(names::show);
        relayout();
        return ChannelReply::success();
    }
    return ChannelReply::missing();
}

ChannelReply FakePopoverHost::readPopover(const QVariant &arguments, bool creating)
{
    if (arguments.typeId() != QMetaType::QVariantMap)
        return ChannelReply::error("invalid-arguments", QStringLiteral("Expected popover arguments"));
    const QVariantMap args = arguments.toMap();
    const auto id = numberIn(args, "id");
    if (!id || *id < 0)
        return ChannelReply::error("invalid-arguments", QStringLiteral("Missing popover id"));
    auto it = popovers.find(int(*id));
    if (!creating && it == popovers.end())
        return ChannelReply::success();
    // Creating with an id already in use starts over: the old popover's fields are reset and it is
    // hidden again.
    Popover &p = creating ? popovers[int(*id)] : it->second;
    if (creating)
        p = Popover{int(*id)};
    const auto width = numberIn(args, "width");
    const auto height = numberIn(args, "height");
    if (creating || width)
        p.size.setWidth(width.value_or(0));
    if (creating || height)
        p.size.setHeight(height.value_or(0));
    if (creating || args.contains("kind"))
        p.kind = args.value("kind").toString();
    // Unlike the size and kind, which an update keeps when they are absent, the preference, row
    // height and anchor are replaced each time; an update without an anchor centres the popover.
    const QVariant prefer = args.value("preferRightOfAnchor");
    p.preferRightOfAnchor = prefer.typeId() == QMetaType::Bool && prefer.toBool();
    p.anchorBottomRowHeight = std::max(0.0, numberIn(args, "anchorBottomRowHeight").value_or(0));
    p.anchor.reset();
    if (args.value("anchor").typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = args.value("anchor").toMap();
        const auto left = numberIn(a, "left");
        const auto top = numberIn(a, "top");
        const auto w = numberIn(a, "width");
        const auto h = numberIn(a, "height");
        // One missing or non-numeric field drops the whole anchor.
        if (left && top && w && h)
            p.anchor = QRectF(*left, *top, std::max(0.0, *w), std::max(0.0, *h));
    }
    relayout();
    return ChannelReply::success(layoutMap(popovers.at(int(*id))));
}

QVariantMap FakePopoverHost::layoutMap(const Popover &popover) const
{
    QVariantMap map{{"id", popover.id}, {"body", rectMap(popover.placed.body)}, {"frame", rectMap(popover.placed.frame())}};
    if (popover.placed.edge)
        map.insert("edge", *popover.placed.edge);
    if (popover.placed.tip)
        map.insert("tip", QVariantMap{{"x", popover.placed.tip->x()}, {"y", popover.placed.tip->y()}});
    return map;
}

QVariantMap FakePopoverHost::state() const
{
    QVariantList layouts;
    for (const auto &[id, popover] : popovers)
        layouts.append(layoutMap(popover));
    QVariantMap s{{"main", rectMap(main)}, {"layouts", layouts}};
    if (sendsSize)
        s.insert("size", QVariantMap{{"width", surface.width()}, {"height", surface.height()}});
    return s;
}

void FakePopoverHost::relayout()
{
    // Everything is placed before the single message goes out, so no layout in it is stale.
    for (auto &[id, popover] : popovers)
        popover.placed = place(popover, workAreas, main);
    sendSurfaceChanged(state());
}

void FakePopoverHost::sendSurfaceChanged(const QVariant &state)
{
    calls_->deliver(QString::fromLatin1(names::name), QString::fromLatin1(names::surfaceChanged), state);
}

void FakePopoverHost::moveMainWindow(QPointF by)
{
    main.translate(by);
    // Anchors are in surface coordinates, so they must shift with the window or their popovers
    // would stay behind.
    for (auto &[id, popover] : popovers)
        if (popover.anchor)
            popover.anchor->translate(by);
    relayout();
}

Task<ChannelReply> FakePopoverHost::requestDismiss(int id)
{
    return calls_->call(QString::fromLatin1(names::name), QString::fromLatin1(names::dismissRequested),
                        QVariantMap{{"id", id}});
}

std::optional<int> FakePopoverHost::frontmostVisible() const
{
    for (auto it = popovers.rbegin(); it != popovers.rend(); ++it)
        if (it->second.visible)
            return it->first;
    return std::nullopt;
}

Task<std::optional<ChannelReply>> FakePopoverHost::deactivate()
{
    const std::optional<int> front = frontmostVisible();
    // A visible "settings" popover in front also shields those behind it: no other popover is
    // asked instead.
    if (!front || popovers.at(*front).kind == QLatin1String("settings"))
        co_return std::nullopt;
    auto dismissing = requestDismiss(*front);
    co_return co_await std::move(dismissing);
}

} // namespace testing_support
