#pragma once

// What the main window asks of the window manager beyond Qt's own window
// calls: the screens to place it on, the manager's move and resize loops (by
// the pointer or the keyboard), and the pointer and keyboard as the display
// sees them. Tests put a fake in its place.

#include <QPoint>
#include <QRect>
#include <Qt>
#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace runner::system {

// One screen in Qt's device-independent coordinates (logical pixels) and the
// factor to its device pixels.
struct ScreenArea {
    QRect geometry;
    QRect available; // without panels and docks: the work area
    double pixelRatio = 1.0;
};

class WindowSystem {
public:
    // Runs once when the manager's loop has ended (the button let go, or the
    // keyboard loop over); never when the loop could not start.
    using LoopEnded = std::function<void()>;

    virtual ~WindowSystem() = default;

    virtual std::vector<ScreenArea> screens() const = 0;

    // The manager moves or resizes the window as the pressed primary button
    // drives it. False when it cannot.
    virtual bool startMove(QWindow *window, LoopEnded ended) = 0;
    virtual bool startResize(QWindow *window, Qt::Edges edges, LoopEnded ended) = 0;
    // The same driven by the arrow keys, as a window menu's Move and Size.
    virtual bool startKeyboardMove(QWindow *window, LoopEnded ended) = 0;
    virtual bool startKeyboardResize(QWindow *window, LoopEnded ended) = 0;

    // The buttons held now, read from the display (also while the manager
    // holds the pointer), the cursor's position and the held modifiers.
    virtual Qt::MouseButtons pointerButtons() const = 0;
    virtual QPoint cursorPosition() const = 0;
    virtual Qt::KeyboardModifiers keyboardModifiers() const = 0;
};

// The desktop's: Qt's window calls, and on X11 the manager's keyboard loops and
// the display's pointer state.
std::unique_ptr<WindowSystem> CreateDesktopWindowSystem();

// The screen nearest to `point`: the one that holds it, else the one whose
// edge is closest; none without screens.
const ScreenArea *NearestScreen(const std::vector<ScreenArea> &screens, QPoint point);

} // namespace runner::system
