#pragma once

// What the main window asks of the window manager beyond Qt's own window
// calls: the screens to place it on, the manager's move and resize loops (by
// the pointer or the keyboard), the pointer and keyboard as the display sees
// them, the popover surface, and for pinning to the desktop the stacking,
// the tray, the windows' input regions and the desktop's icons. Tests put a
// fake in its place.

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <Qt>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class QWindow;

namespace runner::system {

class DesktopIconReader;

// One screen in Qt's device-independent coordinates (logical pixels) and the
// factor to its device pixels.
struct ScreenArea {
    QRect geometry;
    QRect available; // without panels and docks: the work area
    double pixelRatio = 1.0;
};

// The popover surface: a frameless window owned by the main window (kept just
// above it, no taskbar entry), created hidden, holding the engine's view and
// showing only its shape. Rectangles, sizes and shapes are device pixels.
class SurfaceWindow {
public:
    virtual ~SurfaceWindow() = default;

    // The widget whose events stand for the surface's own.
    virtual QWidget *widget() const = 0;
    // Where it is on the screen; moved and sized without activating it,
    // changing its stacking or drawing it again.
    virtual QRect geometry() const = 0;
    virtual void setGeometry(const QRect &rect) = 0;
    // Takes the view in, at its origin.
    virtual void adoptView(QWidget *view) = 0;
    virtual QSize viewSize() const = 0;
    virtual void resizeView(QSize size) = 0;
    // Only the region (relative to its origin) is drawn and takes the
    // pointer; false when it could not be installed.
    virtual bool setShape(const QRegion &region) = 0;
    virtual bool isVisible() const = 0;
    // Shown without taking the focus, in the normal state also when the
    // manager minimised it along with its owner while it was hidden.
    virtual void showWithoutActivating() = 0;
    virtual void hide() = 0;
    // The manager minimised it (on its own, or along with its owner).
    virtual bool isMinimized() const = 0;
    // Takes the manager's minimise back. On X11 that maps the window: only for
    // a surface that is to be seen.
    virtual void unminimize() = 0;
    // The keyboard focus to the view inside, the surface becoming the active
    // window while the application is active.
    virtual void focusView(QWidget *view) = 0;
};

// A window as the display names it in its stacking order; 0 is none.
using WindowId = quintptr;

// The main window's icon in the panel's tray.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Shows the icon with the tooltip, or gives the shown one the new
    // tooltip; false when no tray takes it.
    virtual bool show(const QString &tooltip) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
};

class WindowSystem {
public:
    // Runs once when the manager's loop has ended (the button let go, or the
    // keyboard loop over); never when the loop could not start.
    using LoopEnded = std::function<void()>;

    virtual ~WindowSystem() = default;

    virtual std::vector<ScreenArea> screens() const = 0;

    // The manager moves or resizes the window as the pressed primary button
    // drives it. False when it cannot. A resize follows the pointer from where
    // the button went down (`pressedAt`, global), though the pointer may have
    // moved on before the press was handled.
    virtual bool startMove(QWindow *window, LoopEnded ended) = 0;
    virtual bool startResize(QWindow *window, Qt::Edges edges, QPoint pressedAt, LoopEnded ended) = 0;
    // The same driven by the arrow keys, as a window menu's Move and Size.
    virtual bool startKeyboardMove(QWindow *window, LoopEnded ended) = 0;
    virtual bool startKeyboardResize(QWindow *window, LoopEnded ended) = 0;

    // The buttons held now, read from the display (also while the manager
    // holds the pointer), the cursor's position and the held modifiers.
    virtual Qt::MouseButtons pointerButtons() const = 0;
    virtual QPoint cursorPosition() const = 0;
    virtual Qt::KeyboardModifiers keyboardModifiers() const = 0;

    // Device pixels per logical pixel of the window.
    virtual double pixelRatio(const QWidget *window) const = 0;
    // A new popover surface owned by `owner`, with the given class and title;
    // none where this desktop cannot make one (no X11 display, no shape
    // extension).
    virtual std::unique_ptr<SurfaceWindow> createSurface(QWidget *owner, const QString &windowClass,
                                                         const QString &title) = 0;

    // Pinning to the desktop. Each change answers false when the display
    // refused it.
    // Kept under every normal window by the manager.
    virtual bool setKeptBelow(QWidget *window, bool below) = 0;
    // Listed in no taskbar and no pager.
    virtual bool setSkipTaskbar(QWidget *window, bool skip) = 0;
    // The compositor's opacity, 0 to 255; 255 is opaque (no opacity set).
    virtual bool setOpacity(QWidget *window, int alpha) = 0;
    virtual int opacity(const QWidget *window) const = 0;
    // The window's name in the stacking order; 0 before it exists there.
    virtual WindowId windowId(const QWidget *window) const = 0;
    // The desktop's own window (a desktop-type client, else the root); 0 when none.
    virtual WindowId desktopWindow() const = 0;
    // The managed windows, bottom first; the root is never in it.
    virtual std::vector<WindowId> stackingOrder() const = 0;
    // Restacks `window` right above `sibling`; with 0 at the bottom of its
    // layer. Never activates it.
    virtual bool stackAbove(QWidget *window, WindowId sibling) = 0;
    virtual bool raiseToTop(QWidget *window) = 0;
    // `changed` runs whenever the active window or the stacking order
    // changes; an empty one stops watching.
    virtual void watchStacking(std::function<void()> changed) = 0;

    // The icon in the tray: `selected` runs for a click or a keyboard
    // selection of it (never for the context button), `trayRestarted` when a
    // tray appears again after its panel went away.
    virtual std::unique_ptr<TrayIcon> createTrayIcon(std::function<void()> selected,
                                                     std::function<void()> trayRestarted) = 0;

    // Input while pinned to the desktop.
    // Only `region` of the window (device pixels, relative to it) takes the
    // pointer: an empty one lets every press through to what lies below,
    // none gives the whole window back. False when the display refused.
    virtual bool setInputRegion(QWidget *window, const std::optional<QRegion> &region) = 0;
    // The top-level window under a point (device pixels on the screen) as
    // `windowId` names it, windows that let the pointer through left out; the
    // desktop's own where no other lies.
    virtual WindowId topLevelAt(QPoint point) const = 0;
    // A button is held down and the pointer belongs to another program (the
    // desktop dragging its icons, say), not to this one.
    virtual bool pointerHeldElsewhere() const = 0;
    // How far a pressed pointer may travel before the press is a drag, device
    // pixels.
    virtual QSize dragDistance(const QWidget *window) const = 0;
    // Milliseconds of a steady clock.
    virtual qint64 tickCount() const = 0;
    // The desktop's icon list, to which presses on an empty part of the
    // pinned calendar are handed; 0 where the desktop has none to offer.
    virtual WindowId desktopIconList() const = 0;
    // Whether the list's empty background, not one of its icons, lies under
    // the point (device pixels on the screen).
    virtual bool isDesktopBackgroundAt(WindowId list, QPoint point) const = 0;
    enum class DesktopInput { primaryPress, pointerMove, primaryRelease, contextMenu };
    // Hands the list a primary press, a move or release of it, or a request
    // for its context menu, at a point on the screen (device pixels).
    virtual bool sendToDesktopList(WindowId list, DesktopInput input, QPoint point) = 0;
    // Sees every turn of the wheel before any window does, with its point on
    // the screen (device pixels); the hook answers whether it took the turn.
    // An empty hook removes it. False where none can be installed.
    using WheelHook = std::function<bool(QPoint point, QPoint angleDelta, Qt::KeyboardModifiers modifiers)>;
    virtual bool setWheelHook(WheelHook hook) = 0;
    // What the desktop's icon watcher reads, on its own thread.
    virtual std::unique_ptr<DesktopIconReader> createDesktopIconReader() = 0;
};

// The desktop's: Qt's window calls, and on X11 the manager's keyboard loops and
// the display's pointer state.
std::unique_ptr<WindowSystem> CreateDesktopWindowSystem();

// The screen nearest to `point`: the one that holds it, else the one whose
// edge is closest; none without screens.
const ScreenArea *NearestScreen(const std::vector<ScreenArea> &screens, QPoint point);

} // namespace runner::system
