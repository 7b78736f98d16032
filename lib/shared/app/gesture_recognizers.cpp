/*
 * Turns pointer events into taps, double taps, long presses, drags and two-finger scales. A press
 * reaches the detector, which offers it to its recognisers; one that takes it is routed the
 * pointer's later events and joins that pointer's arena, whose verdict returns through
 * acceptGesture and rejectGesture. Routing and arena membership end separately, so a recogniser
 * can wait for a verdict after the pointer is up. Callbacks may remove recognisers or the
 * detector, so state is mostly settled before calling out and deletion is put off. The two-finger
 * scale joins no arena: it reads the window's touch points and cancels the router's touch
 * pointers.
 */
#include "shared/app/gesture_recognizers.h"

#include <QEvent>
#include <QLineF>
#include <QPointer>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double distance(QPointF a, QPointF b) { return QLineF(a, b).length(); }

template <typename T> bool contains(const std::vector<T> &list, const T &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

template <typename T> bool eraseValue(std::vector<T> &list, const T &value)
{
    auto it = std::find(list.begin(), list.end(), value);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

// Base ----------------------------------------------------------------------

GestureRecognizer::~GestureRecognizer()
{
    if (disposed_)
        return;
    // Too late for the hooks of the recogniser's own class: leave quietly.
    disposed_ = true;
    PointerRouter &router = PointerRouter::instance();
    for (int pointer : tracked_)
        router.removeRoute(pointer, this);
    router.arena().forget(this);
}

void GestureRecognizer::addPointer(const PointerEvent &down)
{
    if (!disposed_ && isPointerAllowed(down))
        addAllowedPointer(down);
}

// Does its work while the object is still whole, so stopTimers reaches the derived class, which
// the destructor could not do. The flag is set first: from then on invoke calls nothing, whatever
// happens during the rest of the teardown.
void GestureRecognizer::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    stopTimers();
    PointerRouter &router = PointerRouter::instance();
    for (int pointer : tracked_)
        router.removeRoute(pointer, this);
    tracked_.clear();
    entries_.clear();
    router.arena().forget(this);
}

bool GestureRecognizer::isTracking(int pointer) const { return contains(tracked_, pointer); }

// Keeps two lists with different lifetimes: tracked_ holds pointers whose events come here,
// entries_ holds arenas this recogniser has not yet resolved. A pointer is listed once in each,
// even when started twice.
void GestureRecognizer::startTrackingPointer(int pointer)
{
    PointerRouter &router = PointerRouter::instance();
    router.addRoute(pointer, this);
    if (!contains(tracked_, pointer))
        tracked_.push_back(pointer);
    if (!contains(entries_, pointer))
        entries_.push_back(pointer);
    router.arena().add(pointer, this);
}

// Leaves entries_ alone, so the recogniser stays in the arena and can still win or lose after the
// pointer is up. The last-pointer hook runs only when a pointer was really removed and none
// remain; a repeated call does nothing.
void GestureRecognizer::stopTrackingPointer(int pointer)
{
    if (!eraseValue(tracked_, pointer))
        return;
    PointerRouter::instance().removeRoute(pointer, this);
    if (tracked_.empty())
        didStopTrackingLastPointer(pointer);
}

void GestureRecognizer::stopTrackingIfPointerNoLongerDown(const PointerEvent &event)
{
    if (event.phase == PointerPhase::up || event.phase == PointerPhase::cancel)
        stopTrackingPointer(event.pointer);
}

void GestureRecognizer::resolve(bool accepted)
{
    // The list is emptied before the arena is told, so a verdict that calls back into resolve or
    // resolvePointer finds nothing left to resolve a second time.
    const std::vector<int> entries = std::move(entries_);
    entries_.clear();
    for (int pointer : entries)
        PointerRouter::instance().arena().resolve(pointer, this, accepted);
}

void GestureRecognizer::resolvePointer(int pointer, bool accepted)
{
    // Erasing the entry is also the guard: the first verdict for a pointer is passed on, later
    // ones are dropped. Callers rely on this and resolve the same pointer again without checking.
    if (eraseValue(entries_, pointer))
        PointerRouter::instance().arena().resolve(pointer, this, accepted);
}

void GestureRecognizer::startTimer(ClockTimer &timer, qint64 micros, std::function<void()> fn)
{
    // Callers multiply milliseconds by 1000, so the 100 ms press timeout arrives as 100000 micros.
    // The Busy object lives until fn returns and so covers callbacks that fn makes.
    timer.startAt(clock().now().plusMicros(micros), [fn = std::move(fn)] {
        PointerRouter::Busy busy;
        fn();
    });
}

// Tap -----------------------------------------------------------------------

bool TapRecognizer::isPointerAllowed(const PointerEvent &down) const
{
    // One press at a time: while a press is possible, a second finger is not taken.
    if (possible_)
        return false;
    // An exact comparison, so a press with left and right held together matches neither branch. A
    // button with no callbacks set is refused too, which keeps this recogniser out of an arena
    // where it has nothing to tell.
    if (down.buttons == Qt::LeftButton)
        return onTapDown || onTapUp || onTap || onTapCancel;
    if (down.buttons == Qt::RightButton)
        return onSecondaryTapDown || onSecondaryTapUp || onSecondaryTap || onSecondaryTapCancel;
    return false;
}

void TapRecognizer::addAllowedPointer(const PointerEvent &down)
{
    // A tap still waiting for an arena that never decided is dropped.
    if (down_ && up_)
        reset();
    down_ = down;
    up_.reset();
    // From here on, acceptGesture and rejectGesture ignore a late verdict for a different, earlier
    // pointer.
    primary_ = down.pointer;
    possible_ = true;
    accepted_ = false;
    startTrackingPointer(down.pointer);
    startTimer(deadline_, kPressTimeoutMs * 1000, [this] {
        if (possible_)
            checkDown();
    });
}

void TapRecognizer::handlePointerEvent(const PointerEvent &event)
{
    // Travel is the straight-line distance from the press: a move by (12, 16) is 20 pixels and
    // gives the tap up, while exactly 18 still counts as a tap.
    if (possible_ && event.pointer == primary_ && down_) {
        if (event.phase == PointerPhase::move && distance(event.position, down_->position) > kTouchSlop) {
            rejectSelf();
            stopTrackingPointer(primary_);
        } else if (event.phase == PointerPhase::up) {
            // If the arena is already won, checkUp reports the tap now. Otherwise it returns, and
            // up_ waits for acceptGesture to call it again.
            up_ = event;
            checkUp();
        } else if (event.phase == PointerPhase::cancel) {
            rejectSelf();
            // rejectSelf may already have reported the cancel, either itself or through
            // rejectGesture. Both then reset, which clears sentTapDown_, so the cancel is not told
            // twice.
            if (sentTapDown_)
                checkCancel();
            reset();
        } else if (event.phase == PointerPhase::move && event.buttons != down_->buttons) {
            rejectSelf();
            stopTrackingPointer(primary_);
        }
    }
    stopTrackingIfPointerNoLongerDown(event);
}

void TapRecognizer::rejectSelf()
{
    // A press that has already won reports its cancel here. The reset comes before resolve, so a
    // rejectGesture that follows finds sentTapDown_ false and stays quiet.
    if (wonArena_) {
        checkCancel();
        reset();
    }
    resolve(false);
}

void TapRecognizer::acceptGesture(int pointer)
{
    if (pointer != primary_)
        return;
    deadline_.stop();
    accepted_ = true;
    // The order matters. For a press released after 60 ms, the deadline was stopped before it
    // could report the down, so checkDown tells it now, ahead of the up. checkUp needs wonArena_
    // set; if the pointer is still down it returns, and the later up event finishes the tap.
    checkDown();
    wonArena_ = true;
    checkUp();
}

void TapRecognizer::rejectGesture(int pointer)
{
    if (pointer != primary_)
        return;
    // The verdict may arrive after the release, when possible_ is already false. The cancel below
    // therefore depends on sentTapDown_: a press that never told its down is dropped without a
    // word.
    if (possible_) {
        deadline_.stop();
        possible_ = false;
    }
    if (sentTapDown_)
        checkCancel();
    reset();
}

void TapRecognizer::didStopTrackingLastPointer(int)
{
    // down_ and up_ are kept on purpose: a released tap may still be waiting for its verdict, and
    // acceptGesture needs both.
    deadline_.stop();
    possible_ = false;
}

void TapRecognizer::checkDown()
{
    // Reached from both the deadline and acceptGesture; sentTapDown_ lets only the first of them
    // report the down.
    if (sentTapDown_ || !down_)
        return;
    sentTapDown_ = true;
    const TapDetails details{down_->position, down_->device, down_->buttons};
    if (down_->buttons == Qt::LeftButton)
        invoke(onTapDown, details);
    else
        invoke(onSecondaryTapDown, details);
}

void TapRecognizer::checkUp()
{
    if (!wonArena_ || !up_ || !down_)
        return;
    // Copies are taken and the state cleared before calling out, so the callbacks run with no tap
    // pending. The position is that of the release, but the buttons are those of the press, so the
    // up goes to the same button's callbacks as the down did.
    const PointerEvent down = *down_;
    const TapDetails details{up_->position, up_->device, down.buttons};
    reset();
    if (down.buttons == Qt::LeftButton) {
        invoke(onTapUp, details);
        invoke(onTap);
    } else {
        invoke(onSecondaryTapUp, details);
        invoke(onSecondaryTap);
    }
}

void TapRecognizer::checkCancel()
{
    // Needs down_ to choose the button, so it has to run before reset.
    if (!down_)
        return;
    if (down_->buttons == Qt::LeftButton)
        invoke(onTapCancel);
    else
        invoke(onSecondaryTapCancel);
}

void TapRecognizer::reset()
{
    sentTapDown_ = false;
    wonArena_ = false;
    up_.reset();
    down_.reset();
}

// Double tap ----------------------------------------------------------------

bool DoubleTapRecognizer::isPointerAllowed(const PointerEvent &down) const
{
    // With a first tap waiting, any button passes, because addAllowedPointer has to compare it
    // with the first tap's.
    if (firstTap_)
        return true;
    return down.buttons == Qt::LeftButton && (onDoubleTap || onDoubleTapCancel);
}

void DoubleTapRecognizer::addAllowedPointer(const PointerEvent &down)
{
    if (firstTap_) {
        // A second press too far away is not this gesture's.
        if (distance(down.position, firstTap_->position) > kDoubleTapSlop)
            return;
        // Too soon (a touch screen seeing one touch twice) or another button: a new first tap.
        const bool soon = clock().now() < firstTap_->downAt.plusMillis(kDoubleTapMinTimeMs);
        if (soon || down.buttons != firstTap_->buttons) {
            reset();
            track(down);
            return;
        }
    }
    track(down);
}

void DoubleTapRecognizer::track(const PointerEvent &down)
{
    // Stops the wait for a second press, which has now come. Without this the timeout could reset
    // the gesture while that press is still held.
    timer_.stop();
    trackers_.push_back(Tracker{down.pointer, down.position, down.buttons, clock().now()});
    startTrackingPointer(down.pointer);
}

DoubleTapRecognizer::Tracker *DoubleTapRecognizer::trackerOf(int pointer)
{
    for (Tracker &t : trackers_)
        if (t.pointer == pointer)
            return &t;
    return nullptr;
}

void DoubleTapRecognizer::handlePointerEvent(const PointerEvent &event)
{
    Tracker *found = trackerOf(event.pointer);
    if (!found)
        return;
    // A copy, because the calls below erase from trackers_ and would leave the found pointer
    // dangling.
    const Tracker tracker = *found;
    switch (event.phase) {
    case PointerPhase::up:
        if (!firstTap_)
            registerFirstTap(tracker);
        else
            registerSecondTap(tracker);
        break;
    case PointerPhase::move:
        if (distance(event.position, tracker.position) > kTouchSlop)
            reject(tracker);
        break;
    case PointerPhase::cancel: reject(tracker); break;
    default: break;
    }
}

void DoubleTapRecognizer::rejectGesture(int pointer)
{
    std::optional<Tracker> tracker;
    // After its release the first tap lives in firstTap_ and no longer in trackers_, yet its held
    // arena can still reject it, so both places are searched.
    if (Tracker *t = trackerOf(pointer))
        tracker = *t;
    else if (firstTap_ && firstTap_->pointer == pointer)
        tracker = *firstTap_;
    if (tracker) {
        checkCancel();
        reject(*tracker);
    }
}

// Works together with reset, and each may call the other. Losing the first tap resets everything;
// losing a later press reports a cancel and resets once no other press is tracked. The recursion
// ends because reset empties firstTap_ before it calls back here.
void DoubleTapRecognizer::reject(const Tracker &tracker)
{
    // Erased before the arena is told, so a rejectGesture for this pointer during the call finds
    // no tracker here and does not reject it again.
    trackers_.erase(std::remove_if(trackers_.begin(), trackers_.end(),
                                   [&](const Tracker &t) { return t.pointer == tracker.pointer; }),
                    trackers_.end());
    resolvePointer(tracker.pointer, false);
    stopTrackingPointer(tracker.pointer);
    if (firstTap_) {
        if (tracker.pointer == firstTap_->pointer) {
            reset();
        } else {
            checkCancel();
            if (trackers_.empty())
                reset();
        }
    }
}

// Also the timeout of a lone first tap. In that case trackers_ is empty, so no cancel is reported
// from here; one is reported only when another press was under way.
void DoubleTapRecognizer::reset()
{
    timer_.stop();
    if (firstTap_) {
        if (!trackers_.empty())
            checkCancel();
        const Tracker first = *firstTap_;
        firstTap_.reset();
        // Gives up the first tap's arena before the hold on it is released, so this recogniser is
        // out of the running by then. After a completed double tap the entry is already resolved,
        // and only the release has an effect.
        reject(first);
        PointerRouter::instance().arena().release(first.pointer);
    }
    clearTrackers();
}

void DoubleTapRecognizer::registerFirstTap(const Tracker &tracker)
{
    if (!timer_.isActive())
        startTimer(timer_, kDoubleTapTimeoutMs * 1000, [this] { reset(); });
    // The hold is taken before tracking stops. Only the route goes then; the entry stays, so
    // registerSecondTap can still accept this arena later.
    PointerRouter::instance().arena().hold(tracker.pointer);
    stopTrackingPointer(tracker.pointer);
    trackers_.erase(std::remove_if(trackers_.begin(), trackers_.end(),
                                   [&](const Tracker &t) { return t.pointer == tracker.pointer; }),
                    trackers_.end());
    // This pointer was taken out above, so only other presses are rejected here. firstTap_ is set
    // afterwards, because reject would otherwise treat those presses as failed second taps and
    // report cancels.
    clearTrackers();
    firstTap_ = tracker;
}

void DoubleTapRecognizer::registerSecondTap(const Tracker &tracker)
{
    // The double tap has to win two arenas, the held one of the first tap and that of the second
    // press. Both are resolved before the callback, and reset comes last because it releases the
    // hold and forgets the first tap.
    resolvePointer(firstTap_->pointer, true);
    resolvePointer(tracker.pointer, true);
    stopTrackingPointer(tracker.pointer);
    trackers_.erase(std::remove_if(trackers_.begin(), trackers_.end(),
                                   [&](const Tracker &t) { return t.pointer == tracker.pointer; }),
                    trackers_.end());
    invoke(onDoubleTap);
    reset();
}

void DoubleTapRecognizer::clearTrackers()
{
    // Iterates over a copy because reject erases from trackers_.
    const std::vector<Tracker> trackers = trackers_;
    for (const Tracker &t : trackers)
        reject(t);
}

void DoubleTapRecognizer::checkCancel() { invoke(onDoubleTapCancel); }

// Long press ----------------------------------------------------------------

bool LongPressRecognizer::isPointerAllowed(const PointerEvent &down) const
{
    return !possible_ && down.buttons == Qt::LeftButton
           && (onLongPressStart || onLongPressMoveUpdate || onLongPressEnd || onLongPressCancel);
}

void LongPressRecognizer::addAllowedPointer(const PointerEvent &down)
{
    primary_ = down.pointer;
    possible_ = true;
    accepted_ = false;
    origin_ = down.position;
    buttons_ = down.buttons;
    startTrackingPointer(down.pointer);
    // The default of 500 ms becomes 500000 micros. Releasing the last pointer or losing the arena
    // stops this timer, so exceeded runs only for a press that lasted.
    startTimer(deadline_, durationMs_ * 1000, [this] { exceeded(); });
}

LongPressDetails LongPressRecognizer::details(const PointerEvent &event) const
{
    // For a press at (100, 100) with the pointer now at (130, 90), the offset is (30, -10).
    return LongPressDetails{event.position, event.position - origin_};
}

void LongPressRecognizer::handlePointerEvent(const PointerEvent &event)
{
    if (possible_ && event.pointer == primary_) {
        const auto rejectSelf = [this] {
            if (accepted_)
                reset();
            else
                cancelIfPossible();
            resolve(false);
        };
        switch (event.phase) {
        case PointerPhase::move:
            // Slop and buttons count only until the press is accepted; after that, moves of any
            // length become updates.
            if (!accepted_ && (distance(event.position, origin_) > kTouchSlop || event.buttons != buttons_)) {
                rejectSelf();
                stopTrackingPointer(primary_);
            } else if (accepted_) {
                invoke(onLongPressMoveUpdate, details(event));
            }
            break;
        case PointerPhase::up:
            if (accepted_) {
                const LongPressDetails end = details(event);
                reset();
                invoke(onLongPressEnd, end);
            } else {
                rejectSelf();
                reset();
            }
            break;
        case PointerPhase::cancel:
            // Applies to an accepted press as well: a long press that has started ends here with a
            // cancel and not with onLongPressEnd.
            cancelIfPossible();
            reset();
            break;
        default: break;
        }
    }
    stopTrackingIfPointerNoLongerDown(event);
}

void LongPressRecognizer::exceeded()
{
    if (!possible_)
        return;
    resolve(true);
    accepted_ = true;
    // Reports the press position with a zero offset, even if the pointer has drifted within the
    // slop; the next move carries the real offset.
    invoke(onLongPressStart, LongPressDetails{origin_, QPointF()});
}

void LongPressRecognizer::cancelIfPossible()
{
    if (possible_ && buttons_ == Qt::LeftButton)
        invoke(onLongPressCancel);
}

void LongPressRecognizer::reset()
{
    // Clearing buttons_ keeps cancelIfPossible from firing again for this press. possible_ stays
    // set until tracking ends or the arena rejects.
    accepted_ = false;
    buttons_ = Qt::NoButton;
}

void LongPressRecognizer::rejectGesture(int pointer)
{
    if (pointer == primary_ && possible_) {
        deadline_.stop();
        possible_ = false;
    }
}

void LongPressRecognizer::didStopTrackingLastPointer(int)
{
    deadline_.stop();
    possible_ = false;
}

// Drag ----------------------------------------------------------------------

bool DragRecognizer::isPointerAllowed(const PointerEvent &down) const
{
    return !possible_ && down.buttons == Qt::LeftButton && (onStart || onUpdate || onEnd || onCancel);
}

void DragRecognizer::addAllowedPointer(const PointerEvent &down)
{
    primary_ = down.pointer;
    possible_ = true;
    won_ = false;
    started_ = false;
    origin_ = last_ = down.position;
    device_ = down.device;
    startTrackingPointer(down.pointer);
}

double DragRecognizer::slopFor(PointerDevice device) const
{
    // An explicit slop applies to all devices. Otherwise a mouse drag begins beyond 2 pixels and
    // any other device's beyond 18.
    if (slop)
        return *slop;
    return device == PointerDevice::mouse ? kPrecisePointerDragSlop : kTouchSlop;
}

std::optional<int> DragRecognizer::activePointer() const
{
    if (possible_ && started_)
        return primary_;
    return std::nullopt;
}

void DragRecognizer::handlePointerEvent(const PointerEvent &event)
{
    if (possible_ && event.pointer == primary_) {
        switch (event.phase) {
        case PointerPhase::move:
            if (started_) {
                const QPointF delta = event.position - last_;
                last_ = event.position;
                invoke(onUpdate, DragDetails{event.position, delta, device_});
            } else if (travelled(event.position)) {
                if (!won_)
                    resolvePointer(primary_, true);
                // The claim may be answered during the call, in which case acceptGesture has set
                // won_ and the drag starts on this same move. If the verdict comes later, a later
                // move beyond the slop starts it; claiming again is harmless because the entry is
                // gone.
                if (won_ && possible_)
                    start(event);
            } else if (axis && !won_ && crossTravelled(event.position)) {
                // Moved the other way first: a drag of another recogniser.
                resolvePointer(primary_, false);
            }
            break;
        case PointerPhase::up:
            // The flags are cleared only by the stop-tracking call at the end, so activePointer
            // still names this pointer while onEnd or onCancel runs.
            if (started_)
                invoke(onEnd, DragDetails{event.position, QPointF(), device_});
            else
                resolvePointer(primary_, false);
            break;
        case PointerPhase::cancel:
            if (started_)
                invoke(onCancel);
            else
                resolvePointer(primary_, false);
            break;
        default: break;
        }
    }
    stopTrackingIfPointerNoLongerDown(event);
}

bool DragRecognizer::travelled(QPointF position) const
{
    if (!axis)
        return distance(position, origin_) > slopFor(device_);
    const QPointF d = position - origin_;
    return std::abs(*axis == Qt::Horizontal ? d.x() : d.y()) > slopFor(device_);
}

bool DragRecognizer::crossTravelled(QPointF position) const
{
    const QPointF d = position - origin_;
    return std::abs(*axis == Qt::Horizontal ? d.y() : d.x()) > slopFor(device_);
}

// Starts at the press position and sends the travel so far as a first update, so the deltas add up
// to the whole path. A mouse press at (50, 50) moved to (53, 50) gives a start at (50, 50), then
// an update with delta (3, 0).
void DragRecognizer::start(const PointerEvent &event)
{
    started_ = true;
    invoke(onStart, DragDetails{origin_, QPointF(), device_});
    // onStart may have ended the press, so possible_ is checked again before the update.
    if (!possible_ || event.position == origin_)
        return;
    const QPointF delta = event.position - origin_;
    last_ = event.position;
    invoke(onUpdate, DragDetails{event.position, delta, device_});
}

void DragRecognizer::acceptGesture(int pointer)
{
    // Winning alone starts nothing: a press that is alone in its arena may win before it has
    // moved, and the drag still waits for the slop.
    if (pointer == primary_ && possible_)
        won_ = true;
}

void DragRecognizer::rejectGesture(int pointer)
{
    // A drag that has started ignores a rejection and runs until its pointer goes up or is
    // cancelled.
    if (pointer == primary_ && possible_ && !started_)
        possible_ = false;
}

void DragRecognizer::didStopTrackingLastPointer(int)
{
    possible_ = false;
    won_ = false;
    started_ = false;
}

// Detector ------------------------------------------------------------------

GestureDetector::~GestureDetector() { clear(); }

void GestureDetector::retire(std::unique_ptr<GestureRecognizer> recognizer)
{
    // Disposed at once, so it falls silent immediately, but deleted through the router, because
    // one of its own methods may be on the stack.
    recognizer->dispose();
    PointerRouter::instance().retire([raw = recognizer.release()] { delete raw; });
}

void GestureDetector::remove(GestureRecognizer *recognizer)
{
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [recognizer](const auto &r) { return r.get() == recognizer; });
    if (it == recognizers_.end())
        return;
    std::unique_ptr<GestureRecognizer> taken = std::move(*it);
    recognizers_.erase(it);
    retire(std::move(taken));
}

void GestureDetector::clear()
{
    // The list is moved out first, so a call back into this detector during the loop sees it
    // empty.
    auto taken = std::move(recognizers_);
    recognizers_.clear();
    for (auto &r : taken)
        retire(std::move(r));
}

void GestureDetector::handlePointerEvent(const PointerEvent &event)
{
    if (event.phase != PointerPhase::down || (pressFilter && !pressFilter(event)))
        return;
    // Iterates over a copy because addPointer can call out and change recognizers_. A recogniser
    // added meanwhile is not offered this press, and one removed is found missing by its address,
    // without being dereferenced.
    std::vector<GestureRecognizer *> snapshot;
    snapshot.reserve(recognizers_.size());
    for (const auto &r : recognizers_)
        snapshot.push_back(r.get());
    // A recogniser's reset may call out, and its owner may drop this detector.
    const QPointer<GestureDetector> self(this);
    for (GestureRecognizer *r : snapshot) {
        if (!self)
            return;
        const bool present
            = std::any_of(recognizers_.begin(), recognizers_.end(), [r](const auto &own) { return own.get() == r; });
        if (present)
            r->addPointer(event);
    }
}

// Two-finger scale -----------------------------------------------------------

void TwoPointerScaleRecognizer::windowEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: break;
    default: return;
    }
    auto *touch = static_cast<QTouchEvent *>(event);
    std::vector<QPointF> down;
    for (const QEventPoint &point : touch->points())
        if (point.state() != QEventPoint::State::Released)
            down.push_back(point.position());
    if (event->type() == QEvent::TouchBegin) {
        if (active_)
            finish(0);
        // Only a touch that begins on the host, where nothing lies over it.
        owned_ = !down.empty() && hostOwns(down.front());
    }
    if (!owned_)
        return;
    const bool ended = event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;
    if (ended || down.size() < 2) {
        // Fewer than two fingers: nothing scales, and a running scale ends.
        if (active_)
            finish(ended ? 0 : int(down.size()));
        if (ended)
            owned_ = false;
        return;
    }
    QPointF centre;
    for (const QPointF &p : down)
        centre += p;
    centre /= double(down.size());
    // The mean distance from the centre. Fingers at (100, 100) and (200, 100) have the centre
    // (150, 100) and a spread of 50; moved to (50, 100) and (250, 100) the spread is 100, so the
    // scale is 2.
    double spread = 0;
    for (const QPointF &p : down)
        spread += distance(p, centre);
    spread /= double(down.size());
    const QPointer<TwoPointerScaleRecognizer> self(this);
    if (!active_) {
        active_ = true;
        startSpread_ = spread;
        cancelKitTouches();
        if (onStart) {
            const auto start = onStart;
            start(ScaleDetails{centre, 1, int(down.size())});
        }
        return;
    }
    cancelKitTouches();
    // Cancelling calls out, so this object may be gone. A zero startSpread_, from fingers that
    // began on one point, would divide by zero, so such a scale sends no updates until it ends.
    if (!self || startSpread_ <= 0 || !onUpdate)
        return;
    const auto update = onUpdate;
    update(ScaleDetails{centre, spread / startSpread_, int(down.size())});
}

void TwoPointerScaleRecognizer::finish(int pointers)
{
    // The state is cleared before onEnd runs, so the callback already sees isActive as false. The
    // details carry only the finger count: the focal point is left at its default and the scale is
    // 1, not the last one reached.
    active_ = false;
    startSpread_ = 0;
    if (onEnd) {
        const auto end = onEnd;
        end(ScaleDetails{{}, 1, pointers});
    }
}

void TwoPointerScaleRecognizer::cancelKitTouches()
{
    // The scale wins: the first finger's press taps, holds and drags nothing.
    PointerRouter &router = PointerRouter::instance();
    for (int pointer : router.downPointers())
        if (router.deviceOfPointer(pointer) == PointerDevice::touch)
            router.cancelPointer(pointer);
}

} // namespace ui
