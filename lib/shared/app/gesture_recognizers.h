#pragma once

#include "shared/app/pointer_router.h"
#include "shared/utils/clock.h"

#include <QPointF>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace ui {

// Logical pixels a press may travel and still be a tap (or not yet a drag).
inline constexpr double kTouchSlop = 18;
// A mouse drag starts after this much travel; touch and stylus after kTouchSlop.
inline constexpr double kPrecisePointerDragSlop = 2;
// Before this, a tap has not told its down (a press that turns into a scroll
// should not flash).
inline constexpr qint64 kPressTimeoutMs = 100;
inline constexpr qint64 kLongPressTimeoutMs = 500;
inline constexpr qint64 kDoubleTapTimeoutMs = 300;
inline constexpr qint64 kDoubleTapMinTimeMs = 40;
inline constexpr double kDoubleTapSlop = 100;

// A recogniser takes pointers that went down on its detector's host, joins
// their arenas and turns their events into a gesture's callbacks. Its timers
// are ClockTimers, and none outlives its gesture. Once disposed (taken out of
// its detector, or the detector went) it calls nothing and is deleted when the
// kit's code on the stack has returned, so a callback may drop it.
class GestureRecognizer : public PointerHandler, public GestureArenaMember {
public:
    explicit GestureRecognizer(Clock &clock = Clock::instance()) : clock_(&clock) {}
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer &) = delete;
    GestureRecognizer &operator=(const GestureRecognizer &) = delete;

    // A pointer went down on the host: tracked when the recogniser wants it.
    void addPointer(const PointerEvent &down);
    // Leaves every pointer and arena silently and stops its timers.
    void dispose();
    bool isDisposed() const { return disposed_; }
    bool isTracking(int pointer) const;

protected:
    virtual bool isPointerAllowed(const PointerEvent &down) const = 0;
    virtual void addAllowedPointer(const PointerEvent &down) = 0;
    // Stops the timers (dispose).
    virtual void stopTimers() {}
    virtual void didStopTrackingLastPointer(int pointer) { Q_UNUSED(pointer) }

    // Routes the pointer's events here and joins its arena.
    void startTrackingPointer(int pointer);
    void stopTrackingPointer(int pointer);
    void stopTrackingIfPointerNoLongerDown(const PointerEvent &event);
    // Accepts or rejects in every arena joined and not yet resolved by this.
    void resolve(bool accepted);
    void resolvePointer(int pointer, bool accepted);
    // A timer whose callback runs as kit code (see PointerRouter::Busy).
    void startTimer(ClockTimer &timer, qint64 micros, std::function<void()> fn);
    Clock &clock() const { return *clock_; }

    // Calls a callback unless disposed (a copy: the callback may drop its owner).
    template <typename F, typename... A> void invoke(const F &callback, A &&...args) const
    {
        if (disposed_ || !callback)
            return;
        const F copy = callback;
        copy(std::forward<A>(args)...);
    }

private:
    Clock *clock_;
    std::vector<int> tracked_;
    std::vector<int> entries_;
    bool disposed_ = false;
};

// What a tap says of where it went down or up.
struct TapDetails {
    QPointF position; // global (the view's coordinates)
    PointerDevice device = PointerDevice::mouse;
    Qt::MouseButtons buttons;
};

// Taps of the primary and the secondary button: a press released within
// kTouchSlop of where it went down, that wins its arena.
class TapRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    std::function<void(const TapDetails &)> onTapDown;
    std::function<void(const TapDetails &)> onTapUp;
    std::function<void()> onTap;
    std::function<void()> onTapCancel;
    std::function<void(const TapDetails &)> onSecondaryTapDown;
    std::function<void(const TapDetails &)> onSecondaryTapUp;
    std::function<void()> onSecondaryTap;
    std::function<void()> onSecondaryTapCancel;

    void handlePointerEvent(const PointerEvent &event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    bool isPointerAllowed(const PointerEvent &down) const override;
    void addAllowedPointer(const PointerEvent &down) override;
    void stopTimers() override { deadline_.stop(); }
    void didStopTrackingLastPointer(int pointer) override;

private:
    void checkDown();
    void checkUp();
    void checkCancel();
    void reset();
    void rejectSelf();

    ClockTimer deadline_{clock()};
    std::optional<PointerEvent> down_;
    std::optional<PointerEvent> up_;
    int primary_ = 0;
    bool possible_ = false;
    bool accepted_ = false;
    bool wonArena_ = false;
    bool sentTapDown_ = false;
};

// Two primary taps close in place and time: the second goes down at least
// kDoubleTapMinTimeMs after the first and within kDoubleTapTimeoutMs of its
// release, less than kDoubleTapSlop away. It holds the first tap's arena
// meanwhile, so a tap recogniser beside it hears of a single tap only when the
// time is up.
class DoubleTapRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    std::function<void()> onDoubleTap;
    std::function<void()> onDoubleTapCancel;

    void handlePointerEvent(const PointerEvent &event) override;
    void acceptGesture(int pointer) override { Q_UNUSED(pointer) }
    void rejectGesture(int pointer) override;

protected:
    bool isPointerAllowed(const PointerEvent &down) const override;
    void addAllowedPointer(const PointerEvent &down) override;
    void stopTimers() override { timer_.stop(); }

private:
    struct Tracker {
        int pointer = 0;
        QPointF position;
        Qt::MouseButtons buttons;
        Instant downAt;
    };
    void track(const PointerEvent &down);
    void reject(const Tracker &tracker);
    void reset();
    void registerFirstTap(const Tracker &tracker);
    void registerSecondTap(const Tracker &tracker);
    void clearTrackers();
    void checkCancel();
    Tracker *trackerOf(int pointer);

    ClockTimer timer_{clock()};
    std::optional<Tracker> firstTap_;
    std::vector<Tracker> trackers_;
};

// What a long press says of where the pointer is.
struct LongPressDetails {
    QPointF position; // global
    // From where the press went down.
    QPointF offsetFromOrigin;
};

// A primary press held for `duration` within kTouchSlop; once it is accepted
// the pointer may go anywhere.
class LongPressRecognizer final : public GestureRecognizer {
public:
    explicit LongPressRecognizer(qint64 durationMs = kLongPressTimeoutMs, Clock &clock = Clock::instance())
        : GestureRecognizer(clock), durationMs_(durationMs)
    {
    }

    qint64 durationMs() const { return durationMs_; }

    std::function<void(const LongPressDetails &)> onLongPressStart;
    std::function<void(const LongPressDetails &)> onLongPressMoveUpdate;
    std::function<void(const LongPressDetails &)> onLongPressEnd;
    // The press that went down will not be, or no longer is, a long press.
    std::function<void()> onLongPressCancel;

    void handlePointerEvent(const PointerEvent &event) override;
    void acceptGesture(int pointer) override { Q_UNUSED(pointer) }
    void rejectGesture(int pointer) override;

protected:
    bool isPointerAllowed(const PointerEvent &down) const override;
    void addAllowedPointer(const PointerEvent &down) override;
    void stopTimers() override { deadline_.stop(); }
    void didStopTrackingLastPointer(int pointer) override;

private:
    void exceeded();
    void cancelIfPossible();
    void reset();
    LongPressDetails details(const PointerEvent &event) const;

    qint64 durationMs_;
    ClockTimer deadline_{clock()};
    int primary_ = 0;
    bool possible_ = false;
    bool accepted_ = false;
    QPointF origin_;
    Qt::MouseButtons buttons_;
};

struct DragDetails {
    QPointF position; // global
    QPointF delta; // since the last update (start: since the press)
    PointerDevice device = PointerDevice::mouse;
};

// A primary press that travels beyond its slop (touch and stylus kTouchSlop,
// mouse kPrecisePointerDragSlop, unless `slop` is set) and wins its arena:
// start at the press position, updates, then end or cancel.
class DragRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    std::optional<double> slop;
    // Only travel along this axis counts; travel across it beyond the slop
    // first gives the press up (to a recogniser of the other axis).
    std::optional<Qt::Orientation> axis;
    std::function<void(const DragDetails &)> onStart;
    std::function<void(const DragDetails &)> onUpdate;
    std::function<void(const DragDetails &)> onEnd;
    std::function<void()> onCancel;

    // The pointer driving the running drag; none when no drag runs.
    std::optional<int> activePointer() const;

    void handlePointerEvent(const PointerEvent &event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    bool isPointerAllowed(const PointerEvent &down) const override;
    void addAllowedPointer(const PointerEvent &down) override;
    void didStopTrackingLastPointer(int pointer) override;

private:
    void start(const PointerEvent &event);
    double slopFor(PointerDevice device) const;
    bool travelled(QPointF position) const;
    bool crossTravelled(QPointF position) const;

    int primary_ = 0;
    bool possible_ = false;
    bool won_ = false;
    bool started_ = false;
    QPointF origin_;
    QPointF last_;
    PointerDevice device_ = PointerDevice::mouse;
};

// The recognisers of one widget: every pointer that goes down on the host (or
// inside it) is offered to each, in the order they were added; the earlier
// wins a sweep. Taking one out, or the detector going, disposes it at once.
class GestureDetector final : public PointerTarget {
    Q_OBJECT

public:
    explicit GestureDetector(QWidget *host) : PointerTarget(host) {}
    ~GestureDetector() override;

    // Which presses are offered at all (none: every one). A detector behind a
    // child's own controls leaves the presses on them to the child, so it never
    // joins their arenas.
    std::function<bool(const PointerEvent &down)> pressFilter;

    template <typename R> R *add(std::unique_ptr<R> recognizer)
    {
        R *raw = recognizer.get();
        recognizers_.push_back(std::move(recognizer));
        return raw;
    }
    // At `index` among the recognisers (the end when beyond).
    template <typename R> R *insert(size_t index, std::unique_ptr<R> recognizer)
    {
        R *raw = recognizer.get();
        recognizers_.insert(recognizers_.begin() + std::min(index, recognizers_.size()), std::move(recognizer));
        return raw;
    }
    void remove(GestureRecognizer *recognizer);
    void clear();
    int count() const { return int(recognizers_.size()); }

    void handlePointerEvent(const PointerEvent &event) override;

private:
    static void retire(std::unique_ptr<GestureRecognizer> recognizer);

    std::vector<std::unique_ptr<GestureRecognizer>> recognizers_;
};

// Where a two-finger scale is: the fingers' centre and their spread.
struct ScaleDetails {
    // The centre of the fingers that are down, in the view's coordinates
    // (the kit's global position).
    QPointF focalPoint;
    // Their spread (the mean distance from the centre) over the spread at the
    // start; 1 at the start.
    double scale = 1;
    // The fingers down (at the end: those left).
    int pointerCount = 0;
};

// Two fingers that scale over a widget (a pinch). The gesture kit hears touch
// only as the mouse events Qt makes of the first finger, so this recogniser
// watches the touch points on the host's window before any widget sees them,
// taking none of them: one finger still scrolls, taps and drags as ever. A
// touch belongs to it when its first finger goes down on the shown host. The
// scale starts once a second finger is down, and from then on the kit's touch
// pointers are cancelled, so the first finger taps and drags nothing; each
// change with two or more fingers down is an update; a change while fewer than
// two are down is dropped (a single finger never scales) and ends a running
// scale, as does the end of the touch. A second finger coming back starts a
// new scale, measured from then.
class TwoPointerScaleRecognizer final : public WindowInputWatch {
    Q_OBJECT

public:
    explicit TwoPointerScaleRecognizer(QWidget *host) : WindowInputWatch(host) {}

    std::function<void(const ScaleDetails &)> onStart;
    std::function<void(const ScaleDetails &)> onUpdate;
    std::function<void(const ScaleDetails &)> onEnd;

    bool isActive() const { return active_; }

protected:
    void windowEvent(QEvent *event) override;

private:
    void finish(int pointers);
    void cancelKitTouches();

    // The touch under way began on the host.
    bool owned_ = false;
    bool active_ = false;
    double startSpread_ = 0;
};

} // namespace ui
