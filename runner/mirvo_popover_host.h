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

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "runner/popover_placement.h"
#include "runner/system/window_system.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWindow>
#include <map>
#include <memory>
#include <optional>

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
    const std::map<int64_t, PopoverEntry> &popovers() const { return popovers_; }
    system::SurfaceWindow *surface() const { return surface_.get(); }
    // The main window's client area on the screen, device pixels.
    QRect mainClientScreenRect() const;
    double scale() const;

    engine::EncodableValue encodeState(bool diagnostics) const;
    engine::EncodableValue encodeLayout(const PopoverEntry &entry) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    QTimer zOrderTimer_;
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
