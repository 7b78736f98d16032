#pragma once

// Fakes of the main window's window manager and per-user store: the screens
// are what a test says, loops are recorded and end when the test ends them,
// the popover surface records what was done to it, and the store keeps typed
// values in memory.

#include "fake_desktop_icon_reader.h"

#include "runner/system/user_value_store.h"
#include "runner/system/window_system.h"
#include "runner/win32_window.h"

#include <QCoreApplication>
#include <QMap>
#include <QMouseEvent>
#include <QStringList>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <QtEndian>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace testing_runner {

struct StoredValue {
    enum class Kind { binary, number } kind;
    QByteArray bytes;
    uint32_t number = 0;
};

class FakeUserValueStore final : public runner::system::UserValueStore {
public:
    std::optional<QByteArray> readBinary(const QString &name) const override
    {
        const auto it = values.find(name);
        if (it == values.end() || it->kind != StoredValue::Kind::binary)
            return std::nullopt;
        return it->bytes;
    }
    std::optional<uint32_t> readNumber(const QString &name) const override
    {
        const auto it = values.find(name);
        if (it == values.end() || it->kind != StoredValue::Kind::number)
            return std::nullopt;
        return it->number;
    }
    bool writeBinary(const QString &name, const QByteArray &bytes) override
    {
        ++writes;
        if (failWrites)
            return false;
        values[name] = {StoredValue::Kind::binary, bytes};
        return true;
    }
    bool writeNumber(const QString &name, uint32_t value) override
    {
        ++writes;
        if (failWrites)
            return false;
        values[name] = {StoredValue::Kind::number, {}, value};
        return true;
    }

    void setBinary(const QString &name, QByteArray bytes) { values[name] = {StoredValue::Kind::binary, bytes}; }
    void setNumber(const QString &name, uint32_t value) { values[name] = {StoredValue::Kind::number, {}, value}; }
    // The layout written last, or none.
    std::optional<runner::WindowLayout> layout() const
    {
        const auto bytes = readBinary(QLatin1String(runner::kLayoutValue));
        if (!bytes || bytes->size() != 12)
            return std::nullopt;
        const auto at = [&](int offset) { return qFromLittleEndian<quint32>(bytes->constData() + offset); };
        return runner::WindowLayout{QSize(int(at(0)), int(at(4))), at(8)};
    }

    QMap<QString, StoredValue> values;
    bool failWrites = false;
    int writes = 0;
};

// What reached a window past the host's filters: each mouse event and wheel
// turn, as "press L 300,300" (kind, button, point on the screen).
class ReceivedInput final : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const auto point = [](QPointF p) { return QString("%1,%2").arg(p.x()).arg(p.y()); };
        const auto button = [](Qt::MouseButton b) {
            return b == Qt::LeftButton ? "L" : b == Qt::RightButton ? "R" : "-";
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const char *kind = event->type() == QEvent::MouseButtonPress ? "press"
                : event->type() == QEvent::MouseButtonRelease            ? "release"
                                                                         : "double";
            events << QString("%1 %2 %3").arg(kind, button(mouse->button()), point(mouse->globalPosition()));
            break;
        }
        case QEvent::Wheel: {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            events << QString("wheel %1 %2").arg(wheel->angleDelta().y()).arg(point(wheel->globalPosition()));
            break;
        }
        default: break;
        }
        return false;
    }

    QStringList events;
};

// A popover surface that is never on a screen: its widget (never shown, with
// a window of its own) holds the view, every window operation is counted,
// and what reaches its window is recorded.
class FakeSurfaceWindow final : public runner::system::SurfaceWindow {
public:
    FakeSurfaceWindow()
    {
        widget_->setObjectName(QStringLiteral("popover-surface"));
        widget_->winId();
        // Before the host's filter: sees only what the host lets through.
        widget_->windowHandle()->installEventFilter(&received);
    }

    QWidget *widget() const override { return widget_.get(); }
    QRect geometry() const override
    {
        ++geometryReads;
        return rect;
    }
    void setGeometry(const QRect &r) override
    {
        ++geometrySets;
        rect = r;
        widget_->setGeometry(r);
        if (onSetGeometry)
            onSetGeometry();
    }
    void adoptView(QWidget *v) override
    {
        view = v;
        if (v) {
            v->setParent(widget_.get());
            v->show();
        }
    }
    QSize viewSize() const override { return viewExtent; }
    void resizeView(QSize size) override
    {
        ++viewResizes;
        viewExtent = size;
    }
    bool setShape(const QRegion &region) override
    {
        ++shapeSets;
        if (refuseShapes)
            return false;
        shape = region;
        return true;
    }
    bool isVisible() const override { return visible; }
    void showWithoutActivating() override
    {
        ++shows;
        visible = mapped = true;
        minimized = false;
    }
    void hide() override
    {
        ++hides;
        visible = mapped = false;
    }
    bool isMinimized() const override { return minimized; }
    // As on X11: the window maps, whatever its widget believes.
    void unminimize() override
    {
        minimized = false;
        mapped = true;
    }
    // The manager minimises it, as it does a transient along with its owner.
    void minimizeByManager()
    {
        minimized = true;
        mapped = false;
        QWindowStateChangeEvent event(Qt::WindowNoState);
        QCoreApplication::sendEvent(widget_.get(), &event);
    }
    void focusView(QWidget *) override { ++focusCalls; }

    // Every window operation so far.
    int windowCalls() const { return geometrySets + viewResizes + shapeSets + shows + hides + focusCalls; }

    QRect rect;
    QSize viewExtent;
    std::optional<QRegion> shape;
    QWidget *view = nullptr;
    bool visible = false;
    // On the screen, as the display has it.
    bool mapped = false;
    bool minimized = false;
    bool refuseShapes = false;
    mutable int geometryReads = 0;
    int geometrySets = 0, viewResizes = 0, shapeSets = 0, shows = 0, hides = 0, focusCalls = 0;
    // Runs inside every move, as a window manager's messages would.
    std::function<void()> onSetGeometry;
    ReceivedInput received;

private:
    std::unique_ptr<QWidget> widget_ = std::make_unique<QWidget>();
};

class FakeWindowSystem;

// A tray icon that shows while the fake's tray is there.
class FakeTrayIcon final : public runner::system::TrayIcon {
public:
    explicit FakeTrayIcon(const bool &trayPresent) : trayPresent_(trayPresent) {}
    bool show(const QString &text) override
    {
        ++shows;
        if (!trayPresent_)
            return false;
        shown = true;
        tooltip = text;
        return true;
    }
    void hide() override { shown = false; }
    bool isShown() const override { return shown; }

    bool shown = false;
    QString tooltip;
    int shows = 0;

private:
    const bool &trayPresent_;
};

class FakeWindowSystem final : public runner::system::WindowSystem {
public:
    using WindowId = runner::system::WindowId;
    using DesktopInput = runner::system::WindowSystem::DesktopInput;
    using WheelHook = runner::system::WindowSystem::WheelHook;
    // What the display holds for one window.
    struct WindowState {
        bool below = false;
        bool skipTaskbar = false;
        int alpha = 255;
    };

    enum class LoopKind { move, resize, keyboardMove, keyboardResize };
    struct Loop {
        LoopKind kind;
        Qt::Edges edges;
        LoopEnded ended;
    };

    std::vector<runner::system::ScreenArea> screens() const override { return screenAreas; }

    bool startMove(QWindow *, LoopEnded ended) override { return start(LoopKind::move, {}, std::move(ended)); }
    bool startResize(QWindow *, Qt::Edges edges, QPoint pressedAt, LoopEnded ended) override
    {
        resizePressedAt = pressedAt;
        return start(LoopKind::resize, edges, std::move(ended));
    }
    bool startKeyboardMove(QWindow *, LoopEnded ended) override
    {
        return start(LoopKind::keyboardMove, {}, std::move(ended));
    }
    bool startKeyboardResize(QWindow *, LoopEnded ended) override
    {
        return start(LoopKind::keyboardResize, {}, std::move(ended));
    }

    // Each read takes the next of `buttonReads` while there are any, then `buttons`.
    Qt::MouseButtons pointerButtons() const override
    {
        if (buttonReads.empty())
            return buttons;
        const Qt::MouseButtons next = buttonReads.front();
        buttonReads.pop_front();
        return next;
    }
    QPoint cursorPosition() const override { return cursor; }
    Qt::KeyboardModifiers keyboardModifiers() const override { return modifiers; }
    double pixelRatio(const QWidget *) const override { return ratio; }
    std::unique_ptr<runner::system::SurfaceWindow> createSurface(QWidget *, const QString &windowClass,
                                                                 const QString &title) override
    {
        if (!surfacesPossible)
            return nullptr;
        surfaceClass = windowClass;
        surfaceTitle = title;
        auto made = std::make_unique<FakeSurfaceWindow>();
        surface = made.get();
        ++surfacesMade;
        return made;
    }

    bool setKeptBelow(QWidget *window, bool below) override
    {
        if (refused("below", below))
            return false;
        state[window].below = below;
        return true;
    }
    bool setSkipTaskbar(QWidget *window, bool skip) override
    {
        if (refused("skip", skip))
            return false;
        state[window].skipTaskbar = skip;
        return true;
    }
    bool setOpacity(QWidget *window, int alpha) override
    {
        if (refused("opacity", alpha < 255))
            return false;
        state[window].alpha = alpha;
        return true;
    }
    int opacity(const QWidget *window) const override
    {
        const auto it = state.find(const_cast<QWidget *>(window));
        return it == state.end() ? 255 : it->second.alpha;
    }
    WindowId windowId(const QWidget *window) const override { return WindowId(window); }
    WindowId desktopWindow() const override { return desktop; }
    std::vector<WindowId> stackingOrder() const override
    {
        ++stackingReads;
        return order;
    }
    bool stackAbove(QWidget *window, WindowId sibling) override
    {
        ++restacks;
        if (refused("stack", true))
            return false;
        const WindowId id = windowId(window);
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        const auto at = std::find(order.begin(), order.end(), sibling);
        order.insert(at == order.end() ? order.begin() : at + 1, id);
        if (restackNotifies)
            notifyStacking();
        return true;
    }
    bool raiseToTop(QWidget *window) override
    {
        if (refused("stack", false))
            return false;
        const WindowId id = windowId(window);
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        order.push_back(id);
        return true;
    }
    void watchStacking(std::function<void()> changed) override { stackingChanged = std::move(changed); }
    std::unique_ptr<runner::system::TrayIcon> createTrayIcon(std::function<void()> selected,
                                                             std::function<void()> restarted) override
    {
        traySelected = std::move(selected);
        trayRestarted = std::move(restarted);
        auto made = std::make_unique<FakeTrayIcon>(trayPresent);
        tray = made.get();
        return made;
    }

    bool setInputRegion(QWidget *window, const std::optional<QRegion> &region) override
    {
        ++inputRegionSets;
        if (refused("input", region.has_value()))
            return false;
        inputRegions[window] = region;
        return true;
    }
    WindowId topLevelAt(QPoint point) const override { return windowAt ? windowAt(point) : desktop; }
    bool pointerHeldElsewhere() const override { return heldElsewhere; }
    QSize dragDistance(const QWidget *) const override { return dragSize; }
    qint64 tickCount() const override { return tick; }
    WindowId desktopIconList() const override { return iconList; }
    bool isDesktopBackgroundAt(WindowId list, QPoint point) const override
    {
        return list == iconList && std::none_of(listItems.begin(), listItems.end(), [&](const QRect &item) {
                   return item.contains(point);
               });
    }
    bool sendToDesktopList(WindowId list, DesktopInput input, QPoint point) override
    {
        if (list != iconList)
            return false;
        listInput.push_back({input, point});
        return true;
    }
    bool setWheelHook(WheelHook hook) override
    {
        wheelHook = std::move(hook);
        return true;
    }
    std::unique_ptr<runner::system::DesktopIconReader> createDesktopIconReader() override
    {
        return std::make_unique<FakeDesktopIconReader>(iconDesktop);
    }

    // Whether the window lets every press through (an empty input region).
    bool clickThrough(QWidget *window) const
    {
        const auto it = inputRegions.find(window);
        return it != inputRegions.end() && it->second && it->second->isEmpty();
    }
    // The window's input region; none for the whole window.
    std::optional<QRegion> inputRegion(QWidget *window) const
    {
        const auto it = inputRegions.find(window);
        return it == inputRegions.end() ? std::nullopt : it->second;
    }

    // Another program's window on top of the stack.
    void openOtherWindow(WindowId id) { order.push_back(id); }
    // The stacking order changed behind the program's back.
    void notifyStacking()
    {
        if (stackingChanged)
            stackingChanged();
    }

    // The manager lets go of the window: the last loop ends.
    void endLoop()
    {
        if (loops.empty() || !loops.back().ended)
            return;
        auto ended = std::move(loops.back().ended);
        loops.back().ended = {};
        ended();
    }

    std::vector<runner::system::ScreenArea> screenAreas{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0}};
    std::vector<Loop> loops;
    // Where the last resize's button went down, on the screen.
    QPoint resizePressedAt;
    bool refuseLoops = false;
    Qt::MouseButtons buttons = Qt::NoButton;
    mutable std::deque<Qt::MouseButtons> buttonReads;
    QPoint cursor;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    double ratio = 1.0;
    bool surfacesPossible = true;
    // The surface made last (owned by its host), its class and title.
    FakeSurfaceWindow *surface = nullptr;
    int surfacesMade = 0;
    QString surfaceClass, surfaceTitle;

    // Pinning: each window's state, the stacking order (bottom first) over
    // the root, and the operations the display refuses (by name, and whether
    // towards pinning).
    std::map<QWidget *, WindowState> state;
    WindowId desktop = 1;
    std::vector<WindowId> order;
    mutable int stackingReads = 0;
    int restacks = 0;
    // A restack tells of itself at once, as the manager's notice would.
    bool restackNotifies = false;
    std::function<bool(const std::string &operation, bool pinning)> refuse;
    std::function<void()> stackingChanged;
    bool trayPresent = true;
    FakeTrayIcon *tray = nullptr;
    std::function<void()> traySelected, trayRestarted;

    // Input while pinned: each window's input region (none: all of it), the
    // window under a point (the desktop's by default), the desktop's icon
    // list with its icons and what was handed to it, the wheel hook, and the
    // desktop whose icons the watcher reads.
    std::map<QWidget *, std::optional<QRegion>> inputRegions;
    int inputRegionSets = 0;
    std::function<WindowId(QPoint)> windowAt;
    bool heldElsewhere = false;
    QSize dragSize{4, 4};
    qint64 tick = 1000;
    WindowId iconList = 0;
    std::vector<QRect> listItems;
    std::vector<std::pair<DesktopInput, QPoint>> listInput;
    WheelHook wheelHook;
    std::shared_ptr<FakeDesktop> iconDesktop = std::make_shared<FakeDesktop>();

private:
    bool refused(const std::string &operation, bool pinning) const { return refuse && refuse(operation, pinning); }

    bool start(LoopKind kind, Qt::Edges edges, LoopEnded ended)
    {
        if (refuseLoops)
            return false;
        loops.push_back({kind, edges, std::move(ended)});
        return true;
    }
};

// Services over the two fakes, which stay reachable through the pointers.
struct FakeServices {
    FakeWindowSystem *system = nullptr;
    FakeUserValueStore *store = nullptr;
    runner::Win32Window::Services services;

    FakeServices()
    {
        auto fakeSystem = std::make_unique<FakeWindowSystem>();
        auto fakeStore = std::make_unique<FakeUserValueStore>();
        system = fakeSystem.get();
        store = fakeStore.get();
        services = {std::move(fakeSystem), std::move(fakeStore)};
    }
};

} // namespace testing_runner
