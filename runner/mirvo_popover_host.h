#pragma once

// The host of com.mirvo.calendar/windows-popover: popovers that reach beyond
// the main window. The engine's view moves into one surface window larger than
// the main window (the main client area joined with the work areas of every
// screen the window touches); the application draws its ordinary content at
// the rectangle `main` of the surface and each popover at the body placed
// here, and the surface's shape shows only the main area and the drawn
// popovers. The host keeps the table of popovers, places them, keeps the
// surface in step with the main window, and tells the application.
//
// Where no surface can be made (the desktop has none, or the host was started
// without the surface switch) the view stays in the main window, "isSupported"
// answers false and the application draws its popovers in the window.
//
// The host also owns the mode that pins the calendar to the desktop, and with
// the surface the sharing of the pointer with the desktop in that mode (its
// routing lives in mirvo_popover_host_input.cpp).

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "runner/mirvo_desktop_icons.h"
#include "runner/popover_placement.h"
#include "runner/system/window_system.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWindow>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMouseEvent;
class QPointingDevice;

namespace runner {

inline constexpr const char *kPopoverSurfaceClass = "MirvoCalendarPopoverSurface";
inline constexpr const char *kPopoverSurfaceTitle = "Mirvo Calendar Popover";
// Set to 1, the host spreads its popovers over a surface where the desktop can
// make one; otherwise they are drawn inside the window.
inline constexpr const char *kPopoverSurfaceSwitch = "MIRVO_POPOVER_SURFACE";
// The opacity of the pinned calendar, and of a main window the surface draws for.
inline constexpr int kPinnedAlpha = 153;
inline constexpr int kPinnedMainAlphaUnderSurface = 1;
inline constexpr int kZOrderCheckMs = 500;
// While pinned with the surface: how often the pointer is looked at, and how
// long an answer of the application for one point is trusted.
inline constexpr int kDesktopPollMs = 25;
inline constexpr qint64 kInputTargetMemoryMs = 300;

class MirvoPopoverHost final : public QObject {
public:
    // `mainWindow` and `view` outlive the host; the view is the engine's,
    // inside the main window until the surface takes it.
    MirvoPopoverHost(QWidget *mainWindow, QWidget *view, engine::BinaryMessenger &messenger,
                     system::WindowSystem &windows, bool surfaceAllowed);
    // The view goes back to the main window.
    ~MirvoPopoverHost() override;

    // Whether the surface switch is set in the environment.
    static bool surfaceSwitchSet();

    // One call of the channel, answered exactly once.
    void handleCall(const engine::MethodCall &call, engine::MethodResult result);

    // Recomputes the placements, the surface's rectangle and shape, and tells
    // the application; `moved` shifts the anchors by the main window's move.
    void syncSurface(bool moved);
    // Asks for one sync from the event loop, unless one is queued.
    void scheduleSync();
    // Asks the application to dismiss its top-most drawn popover; on
    // deactivation not a "settings" one.
    void requestDismiss(bool fromDeactivation);

    bool attached() const { return attached_; }
    bool hasModalPopover() const;
    bool isDesktopPinned() const { return pinned_; }
    // Pins the calendar to the desktop or lets it go: kept under every other
    // window right above the desktop's own, listed in no taskbar, seen
    // through (the main window's view at `kPinnedAlpha`; with the surface the
    // main window nearly clear and the surface at `kPinnedAlpha`, opaque under
    // a modal popover), never minimised. False when a step failed; the old
    // mode is then restored as far as the display lets it. `activate` makes
    // the calendar the active window when it is let go.
    bool setDesktopPinned(bool pinned, bool activate);
    // While pinned: the main window right above the desktop's, the surface
    // right above the main window. Runs every `kZOrderCheckMs` and whenever
    // the active window or the stacking changes.
    void enforceDesktopZOrder();
    // What lies under a point of the calendar, as the application answers.
    enum class InputTarget { background = 0, control = 1, text = 2 };

    // Pinned with the surface, the calendar shares the pointer with the
    // desktop below it: where the application answers there is nothing to
    // press (and over the desktop's icons) presses go to the desktop, on its
    // controls they are held until their release (on text at once), and the
    // surface lets the pointer through wherever it hovers over nothing.
    // The drag region (the caption the application declares), logical pixels
    // of the view; none clears it.
    void setDragRegion(std::optional<QRectF> region);
    // Looks at the pointer and makes the surface take it or let it through:
    // in each poll, after a new icon reading and a new drag region.
    void updateDesktopInput();
    // The poll, every `kDesktopPollMs` while pinned (every `kZOrderCheckMs`
    // without the surface): the pointer, a press that lost its release, the
    // z-order every `kZOrderCheckMs`.
    void pollDesktop();
    // The main window's share of the pointer: the drag region without the
    // icons, or nothing.
    bool updateMainWindowInput();
    // Whether a point (device pixels on the screen) over an icon lets the
    // pointer through to it; the surface then lets it through.
    bool passThroughHitTest(QPoint point);
    bool surfaceInteractive() const { return surfaceInteractive_; }
    // The desktop's icons as the watcher last told, and whether they are known.
    const std::vector<QRect> &desktopIcons() const { return icons_; }
    bool desktopIconsValid() const { return iconsValid_; }
    MirvoDesktopIcons &iconWatcher() const { return *iconWatcher_; }

    const std::map<int64_t, PopoverEntry> &popovers() const { return popovers_; }
    system::SurfaceWindow *surface() const { return surface_.get(); }
    // The main window's client area on the screen, device pixels.
    QRect mainClientScreenRect() const;
    double scale() const;

    engine::EncodableValue encodeState(bool diagnostics) const;
    engine::EncodableValue encodeLayout(const PopoverEntry &entry) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    bool ensureSurface();
    bool applyPinnedWindowStyles(bool pinned, int surfaceAlpha);
    int pinnedMainAlpha() const;
    void applyArguments(PopoverEntry &entry, const engine::EncodableValue &arguments) const;
    // Answers the popover's layout (null once it is gone), as sent.
    void replyWithLayout(int64_t id, const engine::MethodResult &result) const;
    PlacementDesktop desktop(const QRect &mainClient) const;
    void placeAll(const PlacementDesktop &desktop);
    // The shape: the main area and the drawn popovers, relative to the surface.
    QRegion surfaceRegion(const QRect &mainClient);
    const QRegion &popoverRegion(const PopoverEntry &entry);
    void postSync();
    void onMainWindowEvent(QEvent *event);
    void onSurfaceEvent(QEvent *event);
    bool onSurfacePointer(QEvent *event);
    void watchDisplays();
    void resyncLater();
    QPoint origin() const;
    QRect mainInView(const QRect &mainClient) const;

    // Input routing while pinned (in its own source file).
    struct RememberedTarget {
        QPoint point;
        InputTarget target;
        qint64 tick;
    };
    // A mouse event kept for later: Qt's own events share their point with
    // every later one of the same pointer.
    struct MouseRecord {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        QPointF local, global;
        const QPointingDevice *device;
    };
    struct HeldPress {
        QPoint point;
        MouseRecord press;
        // Qt's double click, which follows the press it belongs to.
        std::optional<MouseRecord> doubleClick;
        InputTarget target;
    };
    bool routing() const;
    QPoint cursorOnScreen() const;
    QPoint screenPoint(const QMouseEvent &event) const;
    bool anyMouseButtonDown() const;
    bool isInDragRegion(QPoint point) const;
    bool isOverDesktopIcon(QPoint point) const;
    bool isOverHoverPopover(QPoint point) const;
    bool isOverCalendar(QPoint point) const;
    bool viewHoldsCapture() const { return captured_ || pressedInView_; }
    void queryInputTarget(QPoint point, std::function<void(InputTarget)> reply);
    void hoverReply(quint64 generation, QPoint asked, InputTarget target);
    bool setSurfaceInteractive(bool interactive);
    bool setMainInput(const std::optional<QRegion> &region);
    void resetClickRouting();
    void cancelHeldInput();
    void bringSurfaceForward();
    // The view's share of every press; true when it took the event.
    bool routeViewInput(QEvent *event);
    bool routePress(QMouseEvent *event, QPoint point);
    bool routeHeldInput(QMouseEvent *event, QPoint point);
    void hold(QMouseEvent *event, QPoint point, InputTarget target);
    static MouseRecord recordOf(const QMouseEvent &event);
    static void send(QWindow *window, const MouseRecord &record);
    // Past the routing, to what the view does with it.
    void deliver(QWindow *window, const MouseRecord &record);
    void replayQueuedInput(InputTarget target, quint64 generation, QPoint asked);
    // The main window's presses in the drag region, passed to the view.
    bool routeMainWindowInput(QEvent *event);
    bool onWheelHook(QPoint point, QPoint angleDelta, Qt::KeyboardModifiers modifiers);
    void takeIconSnapshot();
    // The watcher's notice, posted from its thread.
    static QEvent::Type desktopIconsChangedEvent();

    QPointer<QWidget> main_;
    QPointer<QWidget> view_;
    engine::MethodChannel channel_;
    system::WindowSystem &windows_;
    bool surfaceAllowed_;
    std::unique_ptr<system::SurfaceWindow> surface_;
    // Where the pointer's events over the surface arrive first.
    QPointer<QWindow> surfaceWindow_, viewWindow_;
    std::map<int64_t, PopoverEntry> popovers_;
    bool attached_ = false;
    bool destroying_ = false;
    bool pinned_ = false;
    bool enforcing_ = false;
    // While pinned: the pointer's poll, and the z-order check every
    // `kZOrderCheckMs` within it.
    QTimer pollTimer_;
    qint64 nextZOrderCheck_ = 0;
    // Pinned-mode input (see routing above).
    std::unique_ptr<MirvoDesktopIcons> iconWatcher_;
    std::vector<QRect> icons_;
    bool iconsValid_ = false;
    std::optional<QRectF> dragRegion_;
    engine::MethodChannel desktopWindow_;
    bool surfaceInteractive_ = true;
    int surfaceAlpha_ = 255;
    // The main window's input region as last set; none: all of it.
    std::optional<QRegion> mainInput_;
    bool shellDrag_ = false;
    bool hoverPending_ = false;
    quint64 hoverGeneration_ = 0;
    quint64 clickGeneration_ = 0;
    std::optional<RememberedTarget> remembered_;
    std::vector<MouseRecord> inputQueue_;
    std::optional<HeldPress> held_;
    bool captured_ = false;
    bool pressedInView_ = false;
    // Our own deliveries pass the routing.
    bool delivering_ = false;
    system::WindowId dragForward_ = 0;
    // A press the main window caught, whose moves and release follow it.
    bool mainForwarding_ = false;
    int captureLostPolls_ = 0;
    bool inSync_ = false;
    bool resyncPending_ = false;
    bool pendingMoved_ = false;
    bool syncPosted_ = false;
    QRect lastMain_;
    QRect surfaceRect_;
    std::optional<QRegion> installedShape_;
    // A drawn popover's region with what it was built from.
    struct CachedRegion {
        QRectF body;
        QPointF tip;
        std::string edge;
        QPoint origin;
        double scale = 0;
        QRegion region;
    };
    std::map<int64_t, CachedRegion> regions_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace runner
