/*
 * Shows the calendar's popovers in a separate surface window that covers the main window and the
 * work areas of the screens it touches, with the view moved into it. Channel calls change the
 * popover entries and then run `syncSurface`, which places them, sets the surface's bounds, shape
 * and visibility, and sends the new state to the application. Window and screen events lead to the
 * same sync, which defers requests made while it runs. Geometry is kept in device pixels on the
 * screen and turned into logical pixels relative to the view when it is sent. Pinned to the
 * desktop, both windows are held right above the desktop's window and made translucent.
 */
#include "runner/mirvo_popover_host.h"

#include "protocol/channel_names.h"
#include "runner/frame_report.h"
#include "runner/window_edges.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace runner {

namespace {

namespace names = channels::windowsPopover;
using engine::EncodableMap;
using engine::EncodableValue;

// Numbers arrive as 32- or 64-bit integers or finite doubles, all read as
// doubles; anything else counts as absent.
std::optional<double> numberArgument(const EncodableValue &arguments, const char *key)
{
    const EncodableValue *value = arguments.find(key);
    if (!value)
        return std::nullopt;
    if (const auto *i = value->getIf<int32_t>())
        return double(*i);
    if (const auto *l = value->getIf<int64_t>())
        return double(*l);
    if (const auto *d = value->getIf<double>(); d && std::isfinite(*d))
        return *d;
    return std::nullopt;
}

bool trueArgument(const EncodableValue &arguments, const char *key)
{
    const EncodableValue *value = arguments.find(key);
    return value && value->getIf<bool>() && *value->getIf<bool>();
}

// The id truncated toward zero; none when absent, negative, or beyond what a
// signed 64-bit integer holds.
std::optional<int64_t> popoverId(const EncodableValue &arguments)
{
    const std::optional<double> number = numberArgument(arguments, "id");
    // Truncation makes -0.5 a valid 0, so the lower bound is -1 and not 0. The upper bound is
    // 2^63, the first double too large for the cast; the largest int64_t itself has no exact
    // double.
    if (!number || *number <= -1.0 || *number >= 9223372036854775808.0)
        return std::nullopt;
    return int64_t(std::trunc(*number));
}

double clampAnchorValue(double v) { return ClampPopover(v, -kMaxAnchorValue, kMaxAnchorValue); }

EncodableValue rectMap(const QRectF &r)
{
    return engine::makeMap({{"left", r.x()}, {"top", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

// With origin x 100 and scale 2, a device x of 300 becomes 100 and a width of 400 becomes 200.
QRectF toLogical(const QRectF &r, QPointF origin, double s)
{
    return QRectF((r.x() - origin.x()) / s, (r.y() - origin.y()) / s, r.width() / s, r.height() / s);
}

// One line of the host's event report: the layout the application was sent.
void reportLayout(const EncodableValue &layout)
{
    std::string line = "popover-layout";
    // A missing number is written as "-", so that a line keeps its fields in place.
    const auto number = [&](const EncodableValue *map, const char *key) {
        const EncodableValue *v = map ? map->find(key) : nullptr;
        return v && v->toDouble() ? std::to_string(*v->toDouble()) : std::string("-");
    };
    if (const EncodableValue *id = layout.find("id"); id && id->toInt64())
        line += " id=" + std::to_string(*id->toInt64());
    for (const char *key : {"body", "frame"}) {
        const EncodableValue *r = layout.find(key);
        line += std::string(" ") + key + "=" + number(r, "left") + "," + number(r, "top") + "," + number(r, "width") +
                "," + number(r, "height");
    }
    if (const EncodableValue *edge = layout.find("edge"); edge && edge->toString())
        line += " edge=" + *edge->toString() + " tip=" + number(layout.find("tip"), "x") + "," +
                number(layout.find("tip"), "y");
    ReportHostEvent(line);
}

// Position and size are rounded separately, halves away from zero: at scale 1.5 an x of 101 gives
// 152 and a width of 333 gives 500.
QRect deviceRect(const QRect &logical, double s)
{
    return QRect(int(std::lround(logical.x() * s)), int(std::lround(logical.y() * s)),
                 int(std::lround(logical.width() * s)), int(std::lround(logical.height() * s)));
}

} // namespace

// The variable must hold the integer 1; unset or not a number reads as 0 and leaves the surface
// off.
bool MirvoPopoverHost::surfaceSwitchSet() { return qEnvironmentVariableIntValue(kPopoverSurfaceSwitch) == 1; }

MirvoPopoverHost::MirvoPopoverHost(QWidget *mainWindow, QWidget *view, engine::BinaryMessenger &messenger,
                                   system::WindowSystem &windows, bool surfaceAllowed)
    : main_(mainWindow), view_(view), channel_(messenger, names::name), windows_(windows),
      surfaceAllowed_(surfaceAllowed), desktopWindow_(messenger, channels::desktopWindow::name)
{
    // The starting point for the first shift of the anchors, so it is taken before an event or a
    // sync can compare with it.
    lastMain_ = mainClientScreenRect();
    // The watcher's notice comes from its thread; it is posted, never sent.
    iconWatcher_ = std::make_unique<MirvoDesktopIcons>(windows_.createDesktopIconReader(), [this] {
        QCoreApplication::postEvent(this, new QEvent(desktopIconsChangedEvent()));
    });
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall &call, engine::MethodResult result) { handleCall(call, std::move(result)); });
    if (main_)
        main_->installEventFilter(this);
    watchDisplays();
    connect(&pollTimer_, &QTimer::timeout, this, &MirvoPopoverHost::pollDesktop);
    // Done here so that `isSupported` can answer true to the first question. With the main window
    // minimised the view is not attached yet, and a later sync does it.
    if (ensureSurface())
        syncSurface(false);
}

MirvoPopoverHost::~MirvoPopoverHost()
{
    // Set before anything is taken down: the calls below can raise events, and the event filter,
    // the sync and the dismissal all return early on this flag.
    destroying_ = true;
    // No notice of the watcher's arrives from here on; its thread ends alone.
    iconWatcher_.reset();
    // The wheel and stacking hooks hold this weakly and do nothing once it has expired, even if
    // one is called late.
    alive_.reset();
    pollTimer_.stop();
    if (pinned_) {
        windows_.watchStacking({});
        windows_.setWheelHook({});
    }
    channel_.setMethodCallHandler({});
    if (main_)
        main_->removeEventFilter(this);
    if (surface_ && surface_->widget())
        surface_->widget()->removeEventFilter(this);
    for (QWindow *window : {surfaceWindow_.data(), viewWindow_.data()})
        if (window)
            window->removeEventFilter(this);
    if (attached_) {
        // The view goes back to the main window before the surface is destroyed, so that it is not
        // deleted as the surface's child. The explicit `show` is needed because Qt hides a widget
        // when its parent changes.
        attached_ = false;
        if (main_ && view_) {
            view_->setParent(main_);
            if (main_->layout())
                main_->layout()->addWidget(view_);
            else
                view_->setGeometry(main_->rect());
            view_->show();
        }
        if (surface_)
            surface_->hide();
    }
    surface_.reset();
}

void MirvoPopoverHost::watchDisplays()
{
    // The application losing the foreground stands for its deactivation.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this, active = true](Qt::ApplicationState state) mutable {
        // The flag lives in the closure, so the dismissal is asked for on the step from active to
        // anything else, and not again when an inactive application becomes hidden.
        const bool nowActive = state == Qt::ApplicationActive;
        if (active && !nowActive)
            requestDismiss(true);
        active = nowActive;
    });
    // Screens added, removed or with other work areas: one sync from the loop.
    // Pinned, the icons may have moved with the screens.
    const auto screensChanged = [this] {
        if (pinned_ && iconWatcher_)
            iconWatcher_->refresh();
        resyncLater();
    };
    // Captured by value below, so a screen plugged in later gets the same connections as those
    // present at the start.
    const auto watchScreen = [this, screensChanged](QScreen *screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, screensChanged);
        connect(screen, &QScreen::geometryChanged, this, screensChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watchScreen, screensChanged](QScreen *screen) {
        watchScreen(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, screensChanged);
    // Another screen for the main window may mean another pixel ratio.
    if (main_ && main_->windowHandle())
        connect(main_->windowHandle(), &QWindow::screenChanged, this, [this] {
            // Counts as a move because the device position changes with the ratio: a window at
            // logical x 100 goes from 100 to 200 when the scale goes from 1 to 2, and the anchors
            // must shift by the same 100.
            if (attached_)
                syncSurface(true);
        });
}

void MirvoPopoverHost::resyncLater()
{
    // Must come first: `scheduleSync` posts nothing unless a request is pending.
    resyncPending_ = true;
    scheduleSync();
}

double MirvoPopoverHost::scale() const
{
    // Falls back to 1 for a ratio that is zero, negative or not finite, because the conversions
    // divide by it.
    const double s = windows_.pixelRatio(main_);
    return s > 0 && std::isfinite(s) ? s : 1.0;
}

QRect MirvoPopoverHost::mainClientScreenRect() const
{
    // The client area without the window frame, in device pixels, which is what `lastMain_` and
    // the placement work in.
    return main_ ? deviceRect(main_->geometry(), scale()) : QRect();
}

bool MirvoPopoverHost::hasModalPopover() const
{
    for (const auto &[id, entry] : popovers_)
        if (entry.modal())
            return true;
    return false;
}

// The screen position of the view's top left corner in device pixels: the surface's once the view
// has moved there, the main window's before.
QPoint MirvoPopoverHost::origin() const { return attached_ ? surfaceRect_.topLeft() : mainClientScreenRect().topLeft(); }

// Does nothing once the surface exists, and tries again on a later create or sync when an attempt
// failed. The view is not moved here; `syncSurface` adopts it when the bounds are known.
bool MirvoPopoverHost::ensureSurface()
{
    if (surface_)
        return true;
    if (!surfaceAllowed_ || destroying_ || !main_ || !view_)
        return false;
    surface_ = windows_.createSurface(main_, QString::fromLatin1(kPopoverSurfaceClass),
                                      QString::fromLatin1(kPopoverSurfaceTitle));
    if (!surface_)
        return false;
    if (QWidget *widget = surface_->widget()) {
        widget->setGeometry(main_->geometry());
        widget->installEventFilter(this);
        // Null while the widget has no native window, in which case there is nothing to filter
        // yet.
        surfaceWindow_ = widget->windowHandle();
        if (surfaceWindow_)
            surfaceWindow_->installEventFilter(this);
    }
    return true;
}

// An absent width, height or kind keeps its earlier value, so an update may leave it out. An
// absent `preferRightOfAnchor`, row height or anchor is reset instead and has to be sent again
// with each update.
void MirvoPopoverHost::applyArguments(PopoverEntry &entry, const EncodableValue &arguments) const
{
    if (const auto width = numberArgument(arguments, "width"))
        entry.width = *width;
    if (const auto height = numberArgument(arguments, "height"))
        entry.height = *height;
    // Clamped after the merge, so the limits hold for kept and default values too.
    entry.width = ClampPopover(entry.width, kMinPopoverExtent, kMaxPopoverExtent);
    entry.height = ClampPopover(entry.height, kMinPopoverExtent, kMaxPopoverExtent);
    entry.preferRightOfAnchor = trueArgument(arguments, "preferRightOfAnchor");
    const auto rowHeight = numberArgument(arguments, "anchorBottomRowHeight");
    entry.anchorBottomRowHeight = rowHeight && *rowHeight > 0 ? *rowHeight : 0;
    if (const EncodableValue *kind = arguments.find("kind"); kind && kind->toString())
        entry.kind = *kind->toString();
    const EncodableValue *anchor = arguments.find("anchor");
    if (!anchor || !anchor->isMap()) {
        entry.hasAnchor = false;
        return;
    }
    const auto read = [&](const char *key) { return clampAnchorValue(numberArgument(*anchor, key).value_or(0)); };
    // The anchor arrives in logical pixels relative to the view and is stored in device pixels on
    // the screen: left 40 at scale 2 with the view at x 1000 gives 1080. Stored this way it stays
    // right when the surface's own origin changes. Negative sizes become 0.
    const double s = scale();
    const QPoint viewOrigin = origin();
    entry.anchor = QRectF(read("left") * s + viewOrigin.x(), read("top") * s + viewOrigin.y(),
                          std::max(0.0, read("width")) * s, std::max(0.0, read("height")) * s);
    entry.hasAnchor = true;
}

// The two questions about the host need no arguments and are answered first. Everything after them
// needs a map with an id, so an unknown method without these gets an argument error and not "not
// implemented".
void MirvoPopoverHost::handleCall(const engine::MethodCall &call, engine::MethodResult result)
{
    const std::string &method = call.method;
    if (method == names::isSupported) {
        result.success(attached_);
        return;
    }
    if (method == names::getState) {
        result.success(encodeState(true));
        return;
    }
    const EncodableValue &arguments = call.arguments;
    if (!arguments.isMap()) {
        result.error("invalid-arguments", "Expected popover arguments");
        return;
    }
    const std::optional<int64_t> id = popoverId(arguments);
    if (!id) {
        result.error("invalid-arguments", "Missing popover id");
        return;
    }
    if (method == names::create) {
        if (!ensureSurface()) {
            result.error("surface-unavailable", "Could not create popover surface");
            return;
        }
        PopoverEntry entry;
        entry.id = *id;
        applyArguments(entry, arguments);
        // Placed before it is stored, so that the reply carries a layout even when the sync below
        // returns early, as it does with the main window minimised. An entry already held under
        // this id is replaced whole, its visibility included.
        PlacePopover(entry, desktop(mainClientScreenRect()));
        popovers_[*id] = std::move(entry);
        syncSurface(false);
        replyWithLayout(*id, result);
        return;
    }
    auto it = popovers_.find(*id);
    if (it == popovers_.end()) {
        // An unknown id is answered with an empty success, whatever the method, so a call that
        // arrives after `close` is no error.
        result.success();
        return;
    }
    PopoverEntry &entry = it->second;
    if (method == names::update) {
        applyArguments(entry, arguments);
        PlacePopover(entry, desktop(mainClientScreenRect()));
        syncSurface(false);
        replyWithLayout(*id, result);
    } else if (method == names::show) {
        entry.visible = true;
        // A hover popover must not take the keyboard from where it is; other kinds move it to the
        // view.
        const bool hover = entry.kind == "hover";
        syncSurface(false);
        if (!hover && surface_ && attached_)
            surface_->focusView(view_);
        result.success();
    } else if (method == names::hide) {
        entry.visible = false;
        syncSurface(false);
        result.success();
    } else if (method == names::setSuspended) {
        entry.suspended = trueArgument(arguments, "suspended");
        syncSurface(false);
        result.success();
    } else if (method == names::close) {
        popovers_.erase(it);
        // Dropped with its entry, or the cache would grow with each new id.
        regions_.erase(*id);
        syncSurface(false);
        result.success();
    } else {
        result.notImplemented();
    }
}

void MirvoPopoverHost::replyWithLayout(int64_t id, const engine::MethodResult &result) const
{
    // Looked up again by id, because `create` has moved its local entry into the map by now.
    const auto it = popovers_.find(id);
    const EncodableValue layout = it != popovers_.end() ? encodeLayout(it->second) : EncodableValue();
    if (HostEventReportRequested())
        reportLayout(layout);
    result.success(layout);
}

PlacementDesktop MirvoPopoverHost::desktop(const QRect &mainClient) const
{
    PlacementDesktop d;
    d.mainClient = QRectF(mainClient);
    d.scale = scale();
    // Each screen is converted with its own pixel ratio, not the main window's. The first one
    // listed counts as the primary screen.
    for (const system::ScreenArea &screen : windows_.screens()) {
        const double r = screen.pixelRatio > 0 ? screen.pixelRatio : 1.0;
        d.monitors.push_back({deviceRect(screen.geometry, r), deviceRect(screen.available, r)});
    }
    if (!d.monitors.empty())
        d.primarySize = d.monitors.front().rect.size();
    return d;
}

void MirvoPopoverHost::placeAll(const PlacementDesktop &desktop)
{
    // Hidden popovers are placed as well, so their frames are current in the layouts sent and when
    // they are shown.
    for (auto &[id, entry] : popovers_)
        PlacePopover(entry, desktop);
}

// Builds the popover's region again when one of the values it was built from has changed. An input
// added to `BuildPopoverRegion` has to join this comparison, or an old shape stays in use.
const QRegion &MirvoPopoverHost::popoverRegion(const PopoverEntry &entry)
{
    const QPoint at = surfaceRect_.topLeft();
    const double s = scale();
    CachedRegion &cached = regions_[entry.id];
    if (cached.scale != s || cached.origin != at || cached.body != entry.body || cached.tip != entry.tip ||
        cached.edge != entry.edge) {
        cached = {entry.body, entry.tip, entry.edge, at, s, BuildPopoverRegion(entry, at, s)};
    }
    return cached.region;
}

QRegion MirvoPopoverHost::surfaceRegion(const QRect &m)
{
    // Relative to the surface: with the surface at 0,0 and the main window at 200,100 the main
    // part starts at 200,100. What lies outside the main window and the drawn popovers is left out
    // of the shape.
    QRegion region(m.translated(-surfaceRect_.topLeft()));
    for (const auto &[id, entry] : popovers_)
        if (entry.drawn())
            region += popoverRegion(entry);
    return region;
}

// Brings the surface in line with the main window, the screens and the popovers. `moved` says that
// the anchors should follow the main window's change of position.
void MirvoPopoverHost::syncSurface(bool moved)
{
    if (destroying_ || !main_)
        return;
    // The window calls below can raise events that lead back here. Such a request is noted, with
    // its `moved` flag, and posted when the running sync ends.
    if (inSync_) {
        resyncPending_ = true;
        pendingMoved_ = pendingMoved_ || moved;
        return;
    }
    if (main_->isMinimized()) {
        // Pinned, the surface stays up, because the minimise is about to be undone. Otherwise the
        // restore finds the surface hidden and syncs again, so the pending requests can be
        // dropped.
        if (!pinned_ && surface_)
            surface_->hide();
        resyncPending_ = false;
        pendingMoved_ = false;
        return;
    }
    inSync_ = true;
    const QRect m = mainClientScreenRect();
    // From 100,100 to 130,100 each anchor moves 30 to the right. `lastMain_` then takes the new
    // rectangle, or the next move would apply the same shift twice.
    if (moved || pendingMoved_) {
        // Popovers follow the window.
        const QPointF shift(m.x() - lastMain_.x(), m.y() - lastMain_.y());
        for (auto &[id, entry] : popovers_)
            if (entry.hasAnchor)
                entry.anchor.translate(shift);
    }
    // Cleared before the work starts, so that a request made during it is still seen at the end.
    resyncPending_ = false;
    pendingMoved_ = false;
    lastMain_ = m;

    if (ensureSurface()) {
        const PlacementDesktop placement = desktop(m);
        QRect bounds = m;
        bool touched = false;
        // Popovers may reach beyond the main window, so the surface covers whole work areas. A
        // window at x 1800, 400 wide, on two screens 1920 wide side by side with work areas 1040
        // high makes a surface of 3840 by 1040.
        for (const MonitorArea &monitor : placement.monitors) {
            if (monitor.rect.intersects(m)) {
                bounds = bounds.united(monitor.work);
                touched = true;
            }
        }
        // The main window lies off all screens: the nearest one's work area gives the popovers
        // somewhere visible to go.
        if (!touched)
            if (const MonitorArea *nearest = NearestMonitor(placement.monitors, m.center()))
                bounds = bounds.united(nearest->work);
        // The placement and the new bounds must both be in place before `surfaceRegion`, which
        // reads the entries' bodies and `surfaceRect_`.
        placeAll(placement);
        surfaceRect_ = bounds;
        if (!attached_) {
            attached_ = true;
            // `attached_` is already true here, so calls made from now on measure from the
            // surface's origin. The view's window is looked up after the adoption, since that is
            // the one the filter has to sit on.
            surface_->adoptView(view_);
            // A view of its own native window gets the pointer before the surface.
            viewWindow_ = view_ ? view_->windowHandle() : nullptr;
            if (viewWindow_ && viewWindow_ != surfaceWindow_)
                viewWindow_->installEventFilter(this);
        }
        if (surface_->geometry() != surfaceRect_)
            surface_->setGeometry(surfaceRect_);
        // Needed even though the surface has just been resized: `onSurfaceEvent` leaves the view
        // alone while a sync runs.
        if (surface_->viewSize() != surfaceRect_.size())
            surface_->resizeView(surfaceRect_.size());
        QRegion region = surfaceRegion(m);
        // The shape is remembered when the window system has accepted it, so a failed call is
        // tried again at the next sync.
        if (!installedShape_ || *installedShape_ != region) {
            if (surface_->setShape(region))
                installedShape_ = std::move(region);
        }
        if (pinned_) {
            // Opaque and taking the pointer everywhere under a modal popover.
            updateMainWindowInput();
            const int alpha = hasModalPopover() ? 255 : kPinnedAlpha;
            if (alpha != surfaceAlpha_ && windows_.setOpacity(surface_->widget(), alpha))
                surfaceAlpha_ = alpha;
            // A modal popover makes the surface take the pointer at once; this branch never turns
            // that off.
            if (hasModalPopover() && !surfaceInteractive_)
                setSurfaceInteractive(true);
            remembered_.reset();
        }
        if (!main_->isVisible() || main_->isMinimized()) {
            if (surface_->isVisible() && !pinned_)
                surface_->hide();
        } else if (!surface_->isVisible()) {
            surface_->showWithoutActivating();
            // The window the manager activated holds nothing: the keyboard goes
            // to the view, in the surface.
            if (main_->isActiveWindow())
                surface_->focusView(view_);
        }
        // Sent last, so that the application gets the bounds and layouts now in force. No reply is
        // waited for.
        if (!destroying_)
            channel_.invokeMethod(names::surfaceChanged, encodeState(false), {});
        if (view_)
            view_->update();
    }

    // Lowered before posting. The repeat runs from the event loop and not by recursion, so a sync
    // that sets off another still lets other events through.
    inSync_ = false;
    if (!destroying_ && !syncPosted_ && resyncPending_)
        postSync();
}

void MirvoPopoverHost::scheduleSync()
{
    if (!destroying_ && !inSync_ && !syncPosted_ && resyncPending_)
        postSync();
}

void MirvoPopoverHost::postSync()
{
    // Many requests share one posted call. The flag falls before the sync runs, so that the sync
    // can post a follow-up. Being queued on this object, the call is discarded if the object is
    // destroyed first.
    syncPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncPosted_ = false;
            syncSurface(pendingMoved_);
        },
        Qt::QueuedConnection);
}

// Asks the application to dismiss one popover; the entry stays until the application answers with
// `hide` or `close`.
void MirvoPopoverHost::requestDismiss(bool fromDeactivation)
{
    if (destroying_)
        return;
    // Goes from the highest id down and stops at the first drawn popover: with 3 and 7 drawn, 7
    // alone is named. If that one is of the kind "settings" and the cause is a deactivation,
    // nothing is dismissed, not even a popover below it.
    for (auto it = popovers_.rbegin(); it != popovers_.rend(); ++it) {
        if (!it->second.drawn())
            continue;
        if (fromDeactivation && it->second.kind == "settings")
            return;
        channel_.invokeMethod(names::dismissRequested, engine::makeMap({{"id", it->first}}), {});
        return;
    }
}

// The main window's place within the view in device pixels. Before the attachment the view fills
// the main window, so it starts at 0,0.
QRect MirvoPopoverHost::mainInView(const QRect &m) const
{
    if (!attached_)
        return QRect(QPoint(0, 0), m.size());
    return m.translated(-surfaceRect_.topLeft());
}

EncodableValue MirvoPopoverHost::encodeLayout(const PopoverEntry &entry) const
{
    const double s = scale();
    const QPointF at = origin();
    EncodableMap map{{EncodableValue("id"), EncodableValue(entry.id)},
                     {EncodableValue("body"), rectMap(toLogical(entry.body, at, s))},
                     {EncodableValue("frame"), rectMap(toLogical(entry.frame, at, s))}};
    // Without an edge the popover has no tip, and both keys are left out.
    if (!entry.edge.empty()) {
        map.emplace("edge", entry.edge);
        map.emplace("tip", engine::makeMap({{"x", (entry.tip.x() - at.x()) / s}, {"y", (entry.tip.y() - at.y()) / s}}));
    }
    return map;
}

EncodableValue MirvoPopoverHost::encodeState(bool diagnostics) const
{
    const double s = scale();
    const QRect m = mainClientScreenRect();
    const QSize size = attached_ ? surfaceRect_.size() : m.size();
    engine::EncodableList layouts;
    for (const auto &[id, entry] : popovers_)
        layouts.push_back(encodeLayout(entry));
    EncodableMap state{
        {EncodableValue("main"), rectMap(toLogical(QRectF(mainInView(m)), QPointF(), s))},
        {EncodableValue("size"), engine::makeMap({{"width", size.width() / s}, {"height", size.height() / s}})},
        {EncodableValue("layouts"), std::move(layouts)}};
    if (diagnostics) {
        // The keys that need the Windows window manager (caption style bits,
        // its non-client rendering and caption buttons, the resize hit test,
        // the dark caption) have no answer here and are left out.
        QRectF viewScreen;
        int64_t viewParent = 0;
        if (view_) {
            // These rectangles are in Qt's own screen units and are not divided by the scale.
            // `internalWinId` gives 0 for a window without a native one, where `winId` would
            // create it.
            viewScreen = QRectF(QPointF(view_->mapToGlobal(QPoint(0, 0))), QSizeF(view_->size()));
            viewParent = int64_t(view_->window()->internalWinId());
        }
        state.emplace("viewScreen", rectMap(viewScreen));
        state.emplace("viewParent", viewParent);
        state.emplace("attached", attached_);
        if (main_)
            state.emplace("ownerFrame", rectMap(QRectF(main_->frameGeometry())));
    }
    return state;
}

// Under the surface the main window has an opacity of its own, since the surface lies over it and
// carries the view. `setDesktopPinned` also compares with this value to find out which mode is in
// force.
int MirvoPopoverHost::pinnedMainAlpha() const { return attached_ ? kPinnedMainAlphaUnderSurface : kPinnedAlpha; }

// Switches both windows between the desktop and normal stacking, and returns false when the window
// system refused. Asking for the present mode succeeds at once, and `activate` then has no effect.
bool MirvoPopoverHost::setDesktopPinned(bool pinned, bool activate)
{
    if (pinned == pinned_)
        return true;
    if (destroying_ || !main_ || !view_ || (attached_ && !surface_))
        return false;
    const int surfaceAlpha = hasModalPopover() ? 255 : kPinnedAlpha;
    // A refused step leaves the windows half changed, so the old mode is applied again in full,
    // which also puts `pinned_` back. If that fails too, the main window's actual opacity tells
    // which mode to record.
    if (!applyPinnedWindowStyles(pinned, surfaceAlpha)) {
        // The real state decides when even the way back fails.
        if (!applyPinnedWindowStyles(!pinned, surfaceAlpha))
            pinned_ = windows_.opacity(main_) == pinnedMainAlpha();
        ReportHostEvent(std::string("desktop-pinned failed, now ") + (pinned_ ? "1" : "0"));
        return false;
    }
    // Answers and presses of the other mode are dropped.
    ++hoverGeneration_;
    resetClickRouting();
    // The wheel over the calendar scrolls it while another program is active;
    // without such a hook here, it reaches the calendar where it takes input.
    system::WindowSystem::WheelHook wheel;
    if (pinned && attached_)
        wheel = [alive = std::weak_ptr<int>(alive_), this](QPoint point, QPoint delta, Qt::KeyboardModifiers keys) {
            return !alive.expired() && onWheelHook(point, delta, keys);
        };
    // An empty hook removes the one set before, so this call also serves unpinning and pinning
    // without a surface.
    windows_.setWheelHook(std::move(wheel));
    // Only the routing over the surface asks for the icons.
    if (pinned && attached_) {
        iconWatcher_->start();
    } else {
        iconWatcher_->stop();
        // Forgotten together with the watcher's reading, so that the next pinning does not begin
        // with old rectangles.
        icons_.clear();
        iconsValid_ = false;
    }
    syncSurface(false);
    if (!pinned && activate) {
        // The window that holds the view is the one to activate, since the keyboard belongs there.
        QWidget *target = attached_ && surface_ ? surface_->widget() : main_.data();
        target->raise();
        target->activateWindow();
    }
    view_->update();
    ReportHostEvent(std::string("desktop-pinned ") + (pinned ? "1" : "0"));
    return true;
}

// Applies one mode step by step and stops at the first refusal. `pinned_` changes at the start, so
// after false the caller has to settle the state, as `setDesktopPinned` does.
bool MirvoPopoverHost::applyPinnedWindowStyles(bool pinned, int surfaceAlpha)
{
    pinned_ = pinned;
    shellDrag_ = false;
    if (pinned) {
        // The pointer is looked at often only where input is routed.
        pollTimer_.start(attached_ ? kDesktopPollMs : kZOrderCheckMs);
        nextZOrderCheck_ = 0;
        // Restacks when the window manager has changed the order. The weak pointer covers a notice
        // that arrives after this object is gone.
        windows_.watchStacking([alive = std::weak_ptr<int>(alive_), this] {
            if (!alive.expired())
                enforceDesktopZOrder();
        });
    } else {
        pollTimer_.stop();
        windows_.watchStacking({});
    }
    // Shown again after the manager's minimise without taking the focus.
    main_->setAttribute(Qt::WA_ShowWithoutActivating, pinned);
    QWidget *surface = attached_ && surface_ ? surface_->widget() : nullptr;
    if (!windows_.setKeptBelow(main_, pinned) || !windows_.setSkipTaskbar(main_, pinned))
        return false;
    if (!windows_.setOpacity(main_, pinned ? pinnedMainAlpha() : 255))
        return false;
    if (surface && (!windows_.setKeptBelow(surface, pinned) || !windows_.setOpacity(surface, pinned ? surfaceAlpha : 255)))
        return false;
    // `syncSurface` compares with this and sets the opacity again when a modal popover comes or
    // goes.
    surfaceAlpha_ = pinned ? surfaceAlpha : 255;
    // Pinned, the surface as a whole takes the pointer just while a modal popover is up; unpinned
    // it always does.
    if (surface && (!updateMainWindowInput() || !setSurfaceInteractive(!pinned || hasModalPopover())))
        return false;
    // Builds the order from the bottom: desktop, main window, surface. A desktop window that the
    // stacking list does not contain cannot serve as an anchor, so 0 is passed in its place.
    if (pinned) {
        const system::WindowId desktop = windows_.desktopWindow();
        const std::vector<system::WindowId> order = windows_.stackingOrder();
        const bool listed = std::find(order.begin(), order.end(), desktop) != order.end();
        if (!windows_.stackAbove(main_, listed ? desktop : 0) ||
            (surface && !windows_.stackAbove(surface, windows_.windowId(main_))))
            return false;
    } else if (!windows_.raiseToTop(main_) || (surface && !windows_.raiseToTop(surface))) {
        return false;
    }
    return true;
}

namespace {

// Whether `window` lies right above `anchor` in `order` (bottom first); the
// root is below every listed window. A window not listed yet is taken as in
// place: there is nothing to restack.
bool liesDirectlyAbove(const std::vector<system::WindowId> &order, system::WindowId window, system::WindowId anchor)
{
    const auto at = std::find(order.begin(), order.end(), window);
    if (at == order.end())
        return true;
    // A window at the very bottom is in place when the anchor is not listed. With the order 8, 9
    // and anchor 5, window 8 is right; with 8, 5, 9 it is not, as 5 ought to be below it.
    if (at == order.begin())
        return std::find(order.begin(), order.end(), anchor) == order.end();
    return *(at - 1) == anchor;
}

} // namespace

// Puts the main window right above the desktop and the surface right above the main window.
// Windows already in place are not touched, because each restacking can bring another notice from
// the watch.
void MirvoPopoverHost::enforceDesktopZOrder()
{
    if (!pinned_ || destroying_ || enforcing_ || !main_)
        return;
    const system::WindowId desktop = windows_.desktopWindow();
    if (desktop == 0)
        return;
    // Keeps a notice that arrives during the restacking from starting a second round inside this
    // one.
    enforcing_ = true;
    std::vector<system::WindowId> order = windows_.stackingOrder();
    const system::WindowId mainId = windows_.windowId(main_);
    if (!liesDirectlyAbove(order, mainId, desktop)) {
        const bool listed = std::find(order.begin(), order.end(), desktop) != order.end();
        windows_.stackAbove(main_, listed ? desktop : 0);
        // Read again because moving the main window may have parted it from the surface, which the
        // next check has to see.
        order = windows_.stackingOrder();
    }
    if (attached_ && surface_ && !liesDirectlyAbove(order, windows_.windowId(surface_->widget()), mainId))
        windows_.stackAbove(surface_->widget(), mainId);
    enforcing_ = false;
}

// True stops an event, false lets it through. The main window's input is offered to the routing
// first; what that leaves is acted on and still reaches the window.
bool MirvoPopoverHost::eventFilter(QObject *watched, QEvent *event)
{
    if (destroying_)
        return false;
    if (watched == main_) {
        if (routeMainWindowInput(event))
            return true;
        onMainWindowEvent(event);
        return false;
    }
    if (watched && (watched == surfaceWindow_ || watched == viewWindow_))
        return routeViewInput(event) || onSurfacePointer(event);
    if (surface_ && watched == surface_->widget()) {
        if (event->type() == QEvent::Close) {
            // Closing the surface dismisses a modal popover, else closes the window.
            event->ignore();
            if (hasModalPopover())
                requestDismiss(false);
            else if (main_)
                QMetaObject::invokeMethod(main_, [main = main_] { if (main) main->close(); }, Qt::QueuedConnection);
            return true;
        }
        onSurfaceEvent(event);
    }
    return false;
}

void MirvoPopoverHost::onMainWindowEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
        // A move that leaves the device rectangle as the last sync saw it needs no work.
        if (mainClientScreenRect() != lastMain_)
            syncSurface(true);
        break;
    case QEvent::WindowStateChange:
        // Pinned, the manager's minimise (also its "show desktop") is undone
        // without activating the window.
        if (pinned_ && main_->isMinimized()) {
            // Clears the one bit, so a maximised window comes back maximised.
            main_->setWindowState(main_->windowState() & ~Qt::WindowMinimized);
            break;
        }
        [[fallthrough]];
    case QEvent::Resize:
        // With the rectangle unchanged a sync is still due when the surface is hidden, as after a
        // restore from the minimised state.
        if (mainClientScreenRect() != lastMain_ || main_->isMinimized())
            syncSurface(true);
        else if (attached_ && surface_ && !surface_->isVisible())
            syncSurface(true);
        break;
    case QEvent::Show:
    // Left to the event loop, so that the surface is not shown or hidden in the middle of the main
    // window's own change.
    case QEvent::Hide: resyncLater(); break;
    case QEvent::ActivationChange:
        // The manager may activate the main window, which no longer holds the view, so the
        // keyboard is passed on to the surface.
        if (attached_ && surface_ && surface_->isVisible() && main_->isActiveWindow())
            surface_->focusView(view_);
        break;
    default: break;
    }
}

// Lets the main window be sized by its edges through the surface. Returns true, and so consumes
// the event, for a left press that has started a sizing.
bool MirvoPopoverHost::onSurfacePointer(QEvent *event)
{
    // The surface covers the main window's edges: their presses still size it.
    auto *edges = dynamic_cast<WindowEdges *>(main_.data());
    QWidget *main = main_.data();
    if (!edges || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove))
        return false;
    const auto *e = static_cast<QMouseEvent *>(event);
    const QPoint global = e->globalPosition().toPoint();
    // Not where a popover lies over the edge.
    const QPointF device = e->globalPosition() * scale();
    for (const auto &[id, entry] : popovers_)
        if (entry.drawn() && entry.frame.contains(device))
            return false;
    const QPoint inMain = main->mapFromGlobal(global);
    if (event->type() == QEvent::MouseMove) {
        // With a button held a drag may be under way, so the cursor is left as it is. The move
        // itself goes on to the view.
        if (e->buttons() == Qt::NoButton)
            edges->showSizingCursorAt(inMain, surface_->widget()->windowHandle(), surface_->widget(),
                                     surface_->widget()->mapFromGlobal(global));
        return false;
    }
    return e->button() == Qt::LeftButton && edges->startSizingAt(inMain, global);
}

void MirvoPopoverHost::onSurfaceEvent(QEvent *event)
{
    QWidget *widget = surface_->widget();
    switch (event->type()) {
    case QEvent::Resize:
        // A resize from outside a sync, such as the window manager's, has to reach the view here;
        // during a sync `syncSurface` does it.
        if (attached_ && !inSync_)
            surface_->resizeView(surface_->geometry().size());
        break;
    case QEvent::WindowActivate:
        if (attached_)
            surface_->focusView(view_);
        break;
    case QEvent::WindowTitleChange:
        // The application titles the window that holds its view: that title
        // is the main window's.
        if (main_ && main_->windowTitle() != widget->windowTitle())
            main_->setWindowTitle(widget->windowTitle());
        break;
    case QEvent::WindowStateChange:
        // The manager's minimise of the surface alone is the main window's.
        // Along with the main window's (a manager minimises an owner's
        // transients with it) the sync hides the surface, and taking it back
        // now would map the surface over nothing: it waits for the next show.
        if (!surface_->isMinimized() || !main_ || main_->isMinimized() || !surface_->isVisible())
            break;
        // The surface is brought back first, then the main window is minimised from the event
        // loop, and the sync that follows hides the surface with it. Pinned, neither window may
        // stay minimised, so the first step is enough.
        surface_->unminimize();
        if (!pinned_)
            QMetaObject::invokeMethod(
                main_,
                [main = main_] {
                    if (main)
                        main->showMinimized();
                },
                Qt::QueuedConnection);
        break;
    case QEvent::ScreenChangeInternal: resyncLater(); break;
    default: break;
    }
}

} // namespace runner
