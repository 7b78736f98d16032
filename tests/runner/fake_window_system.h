#pragma once

// Fakes of the main window's window manager and per-user store: the screens
// are what a test says, loops are recorded and end when the test ends them,
// the popover surface records what was done to it, and the store keeps typed
// values in memory.

#include "runner/system/user_value_store.h"
#include "runner/system/window_system.h"
#include "runner/win32_window.h"

#include <QMap>
#include <QWidget>
#include <QWindow>
#include <QtEndian>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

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

// A popover surface that is never on a screen: its widget (never shown)
// holds the view, and every window operation is counted.
class FakeSurfaceWindow final : public runner::system::SurfaceWindow {
public:
    FakeSurfaceWindow() { widget_->setObjectName(QStringLiteral("popover-surface")); }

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
        if (onSetGeometry)
            onSetGeometry();
    }
    void adoptView(QWidget *v) override
    {
        view = v;
        if (v)
            v->setParent(widget_.get());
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
        visible = true;
    }
    void hide() override
    {
        ++hides;
        visible = false;
    }
    void focusView(QWidget *) override { ++focusCalls; }

    // Every window operation so far.
    int windowCalls() const { return geometrySets + viewResizes + shapeSets + shows + hides + focusCalls; }

    QRect rect;
    QSize viewExtent;
    std::optional<QRegion> shape;
    QWidget *view = nullptr;
    bool visible = false;
    bool refuseShapes = false;
    mutable int geometryReads = 0;
    int geometrySets = 0, viewResizes = 0, shapeSets = 0, shows = 0, hides = 0, focusCalls = 0;
    // Runs inside every move, as a window manager's messages would.
    std::function<void()> onSetGeometry;

private:
    std::unique_ptr<QWidget> widget_ = std::make_unique<QWidget>();
};

class FakeWindowSystem final : public runner::system::WindowSystem {
public:
    enum class LoopKind { move, resize, keyboardMove, keyboardResize };
    struct Loop {
        LoopKind kind;
        Qt::Edges edges;
        LoopEnded ended;
    };

    std::vector<runner::system::ScreenArea> screens() const override { return screenAreas; }

    bool startMove(QWindow *, LoopEnded ended) override { return start(LoopKind::move, {}, std::move(ended)); }
    bool startResize(QWindow *, Qt::Edges edges, LoopEnded ended) override
    {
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

private:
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
