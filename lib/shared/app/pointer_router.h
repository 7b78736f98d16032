#pragma once

#include "shared/utils/observable.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QPointingDevice;
class QSinglePointEvent;
class QWheelEvent;
class QWidget;

namespace ui {

// The view a pointer or key event happened in: the top-level window that holds
// the widget. On a Windows popover surface the application and its popovers
// share one. Compared, never dereferenced; none (nullptr) outside any window.
using ViewId = const QWidget *;
ViewId viewIdOf(const QWidget *widget);

enum class PointerPhase : quint8 { down, move, up, cancel, scroll };
enum class PointerDevice : quint8 { mouse, touch, stylus, trackpad };

// One pointer event as the gesture kit sees it. A pointer is one press: it goes
// down when the first button does, moves (a change of the held buttons is a
// move too) and goes up when the last button is released, or is cancelled.
// Every press gets a new id, never reused.
struct PointerEvent {
    PointerPhase phase = PointerPhase::down;
    PointerDevice device = PointerDevice::mouse;
    int pointer = 0;
    ViewId view = nullptr;
    // In the view's coordinates (the window's content; on a Windows popover
    // surface, surface coordinates). The kit calls this the global position.
    QPointF position;
    QPointF screenPosition;
    // The buttons held after the event: none on up and cancel.
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    // The window system's time stamp, in milliseconds.
    quint64 timestamp = 0;
    // Scroll: logical pixels, positive down and right. A mouse wheel notch is
    // the platform's scroll distance: 20 a line, wheelScrollLines() lines (60 by default).
    QPointF scrollDelta;
    // Down and scroll: the innermost widget under the pointer.
    QWidget *hit = nullptr;
};

// Something that hears pointer events: a target on a widget, or a recogniser
// on a pointer's route.
// The logical pixels one notch of a plain mouse wheel scrolls.
double wheelNotchPixels();

class PointerHandler {
public:
    virtual void handlePointerEvent(const PointerEvent &event) = 0;

protected:
    ~PointerHandler() = default;
};

// Attached to a widget (a child of it, going with it), it hears every pointer
// that goes down on the widget or on anything inside it, and afterwards every
// event of that pointer, wherever the pointer goes, until it is up or
// cancelled; scroll events reach the targets under them. Targets are asked
// innermost widget first; the targets of one widget in the order they were
// attached, so attach the innermost part first. Hits follow Qt's: the widget
// under the pointer and its ancestors up to the window; a widget with
// Qt::WA_TransparentForMouseEvents lets them through to what lies below. A
// target that must hear presses over a sibling lying on top of it goes on
// their common parent.
class PointerTarget : public QObject, public PointerHandler {
    Q_OBJECT

public:
    explicit PointerTarget(QWidget *host);
    ~PointerTarget() override;

    QWidget *host() const { return host_; }

private:
    QWidget *host_;
};

// A target that passes the events to handlers.
class PointerListener final : public PointerTarget {
    Q_OBJECT

public:
    using Handler = std::function<void(const PointerEvent &)>;
    explicit PointerListener(QWidget *host) : PointerTarget(host) {}

    Handler onDown;
    Handler onMove;
    Handler onUp;
    Handler onCancel;
    Handler onScroll;

    void handlePointerEvent(const PointerEvent &event) override;
};

// One party of a gesture arena.
class GestureArenaMember {
public:
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;

protected:
    ~GestureArenaMember() = default;
};

// The recognisers that want one pointer compete in its arena: the first to
// accept wins and every other is rejected. An arena opens when its pointer goes
// down and closes once the down event has been heard; a closed arena with one
// member left gives it the win. When the pointer goes up the arena is swept:
// the first member (the innermost) wins, unless a member holds the arena (a
// double tap waiting for its second tap), which defers the sweep to its release.
class GestureArena {
public:
    void add(int pointer, GestureArenaMember *member);
    void close(int pointer);
    void sweep(int pointer);
    void hold(int pointer);
    void release(int pointer);
    // A member gives up or claims the win; a resolved arena ignores it.
    void resolve(int pointer, GestureArenaMember *member, bool accepted);
    // Takes the member out of every arena without telling it (it is going away).
    void forget(GestureArenaMember *member);

    bool contains(int pointer, const GestureArenaMember *member) const;
    int arenaCount() const { return int(arenas_.size()); }

private:
    struct State {
        std::vector<GestureArenaMember *> members;
        bool open = true;
        bool held = false;
        bool pendingSweep = false;
        GestureArenaMember *eagerWinner = nullptr;
    };
    void tryResolve(int pointer);
    void resolveInFavourOf(int pointer, GestureArenaMember *winner);

    std::map<int, State> arenas_;
};

// Scroll events go to one handler: every target under the pointer may offer
// one while the event is heard, and the first offer (the innermost target's)
// runs once all have heard it. The handler answers whether it handled the
// event; a handled wheel event goes no further (no default scrolling).
class PointerSignalResolver {
public:
    void registerHandler(const PointerEvent &event, std::function<bool(const PointerEvent &)> handler);

private:
    friend class PointerRouter;
    bool resolve(const PointerEvent &event);

    const PointerEvent *current_ = nullptr;
    std::function<bool(const PointerEvent &)> chosen_;
};

// A key event before anything else sees it. A held key repeats (a release the
// window system sends between repeats is a repeat too) and is up once let go.
struct EarlyKeyEvent {
    enum class Phase { down, repeat, up };
    Phase phase = Phase::down;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    ViewId view = nullptr;
};

// Qt has no gesture arena and no pointer router; this is both. An application
// event filter turns Qt's mouse and wheel events into pointer events (touch
// arrives as the mouse events Qt makes of it; a touch cancel cancels) and hands
// each to the targets it hit, then to the routes of its pointer (the
// recognisers tracking it), then to the global routes, then closes or sweeps
// the arena. It only looks: Qt delivers every event as usual, except a scroll
// a handler took and a key an early handler took.
class PointerRouter : public QObject {
    Q_OBJECT

public:
    // Made on first use; installs the filter on the application.
    static PointerRouter &instance();

    // Every pointer event of the application, after the targets and the
    // pointer's own routes heard it.
    [[nodiscard]] Subscription addGlobalRoute(std::function<void(const PointerEvent &)> route);
    // Key events before shortcuts and the focused widget see them: every
    // handler hears each event, and one answering true marks it handled, so it
    // goes no further.
    [[nodiscard]] Subscription addEarlyKeyHandler(std::function<bool(const EarlyKeyEvent &)> handler);
    // Whether anything listens so (nothing should outlive its gesture or menu).
    bool hasGlobalRoutes() const { return globalRoutes_.hasListeners(); }
    bool hasEarlyKeyHandlers() const { return keyHandlers_.hasListeners(); }

    // Ends a pointer that is down: its targets, routes and global routes hear a
    // cancel at its last position, so every recogniser and listener tracking it
    // ends as cancelled; the rest of that press is dropped.
    void cancelPointer(int pointer);
    bool isDown(int pointer) const;
    // The device of a pointer that is down.
    std::optional<PointerDevice> deviceOfPointer(int pointer) const;
    // The pointers that are down, oldest first.
    std::vector<int> downPointers() const;

    // The route of one pointer (a recogniser tracking it), while it is down.
    void addRoute(int pointer, PointerHandler *route);
    void removeRoute(int pointer, PointerHandler *route);

    GestureArena &arena() { return arena_; }
    PointerSignalResolver &signalResolver() { return resolver_; }

    // Hands on an event as if the window system had sent it (benchmarks, and
    // tests of the kit itself): a down needs `hit` and a new id. Answers
    // whether a scroll was handled.
    bool dispatch(const PointerEvent &event);
    int newPointerId() { return ++lastPointerId_; }

    // Code of the kit runs (an event is heard, a recogniser's timer fires):
    // recognisers dropped meanwhile are deleted once it all returns.
    class Busy {
    public:
        Busy();
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;
    };
    // Runs `deleter` now, or once the kit's code on the stack has returned.
    void retire(std::function<void()> deleter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class PointerTarget;
    struct Record;

    PointerRouter();
    void attach(PointerTarget *target);
    void detach(PointerTarget *target);
    std::shared_ptr<Record> find(int pointer) const;
    void deliver(Record &record, const PointerEvent &event);
    void route(const PointerEvent &event, Record *record);
    void collectTargets(QWidget *hit, std::vector<PointerTarget *> &into, QWidget **button) const;
    void end(int pointer);

    // A delivery of a Qt event that continues the last one (Qt hands an
    // ignored event on to the parent): heard once.
    bool isPropagation(QObject *receiver, QEvent *event);
    void handleMouse(QWidget *receiver, QMouseEvent *event);
    void windowRelease(QMouseEvent *event);
    void windowMove(QMouseEvent *event);
    bool handleWheel(QWidget *receiver, QWheelEvent *event);
    bool handleKey(QWidget *receiver, QKeyEvent *event);
    bool runKeyHandlers(const EarlyKeyEvent &event);
    // The fields every event at one point gives: view, positions, buttons, keys, time.
    PointerEvent fromSinglePoint(QWidget *receiver, const QSinglePointEvent *event) const;
    PointerEvent fromMouse(QWidget *receiver, QMouseEvent *event, PointerPhase phase) const;

    QHash<const QWidget *, std::vector<PointerTarget *>> targets_;
    std::vector<std::shared_ptr<Record>> records_;
    // The targets hearing a scroll.
    std::vector<PointerTarget *> *scrollTargets_ = nullptr;
    GestureArena arena_;
    PointerSignalResolver resolver_;
    Broadcast<PointerEvent> globalRoutes_;
    struct KeyRound {
        bool handled = false;
    };
    Broadcast<EarlyKeyEvent> keyHandlers_;
    KeyRound *keyRound_ = nullptr;
    int lastPointerId_ = 0;
    int busy_ = 0;
    std::vector<std::function<void()>> retired_;

    // The mouse's press as Qt reports it.
    struct Mouse {
        int pointer = 0; // 0: no press
        Qt::MouseButtons buttons;
        // The press was cancelled: its remaining events are dropped.
        bool cancelled = false;
        // The widget Qt handed the press to; Qt hands a held button's moves
        // to nothing once it went.
        QPointer<QWidget> pressed;
    } mouse_;
    struct Delivery {
        int type = 0;
        quint64 timestamp = 0;
        QPointF place;
        int key = 0;
        bool autoRepeat = false;
        bool operator==(const Delivery &) const = default;
    } lastDelivery_;
    const QEvent *lastEvent_ = nullptr;
    QPointer<QWidget> lastReceiver_;
    // A key press decided at its shortcut override.
    struct KeyDecision {
        bool valid = false;
        int key = 0;
        quint64 timestamp = 0;
        bool autoRepeat = false;
        bool handled = false;
    } keyDecision_;
    bool synthesizing_ = false;
};

// Input on the window of a widget, heard before any widget of the window
// sees it (touch points, a mouse event before Qt picks the widget under it),
// following the widget into whichever window holds it. It only looks.
class WindowInputWatch : public QObject {
    Q_OBJECT

public:
    ~WindowInputWatch() override;
    QWidget *host() const { return host_; }

protected:
    explicit WindowInputWatch(QWidget *host);
    // An event of the host's window (positions in its top-level widget's coordinates).
    virtual void windowEvent(QEvent *event) = 0;
    // The widget Qt hands a point of the window to is the shown host or lies inside it.
    bool hostOwns(QPointF windowPosition) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *host_;
    QPointer<QObject> window_;
};

// Where a pointer reaches a painted view before Qt hands it to a widget: a
// hovering mouse, a mouse press and a finger going down over the host, where
// nothing else lies over it. The view may put a real widget there, in time
// for the press to land on it: a dense view paints its items and makes
// widgets only where the pointer comes. Positions are the host's own.
class PointerReach final : public WindowInputWatch {
    Q_OBJECT

public:
    // `pressing`: a press or a touch, not a hover.
    using Handler = std::function<void(QPointF position, bool pressing)>;
    PointerReach(QWidget *host, Handler onReach);

protected:
    void windowEvent(QEvent *event) override;

private:
    Handler onReach_;
};

// Hands a wheel at `position` (in `view`'s coordinates) to the widgets as the
// window system's wheels reach them: the widget under the point first, then
// each parent up to the window until one takes it; the gesture kit hears it once,
// as any wheel. Deltas are Qt's (positive away from the user; a notch is 120
// eighths of a degree). A `timestamp` not later than the last one's is moved
// on by a millisecond. False when the point lies outside `view` or nothing took it.
bool deliverWheel(QWidget *view, QPointF position, QPoint pixelDelta, QPoint angleDelta,
                  const QPointingDevice *device, quint64 timestamp);

} // namespace ui
