/*
 * Turns a press on a source widget into a single running drag and carries it to the drop targets
 * beneath the pointer. The recogniser claims the press by movement or by a hold, then hands its
 * last event and press point to the source, which creates a session. The session routes the
 * pointer to itself, moves the feedback, picks the target by hit test and deletes itself in
 * `finish`. Callbacks may end the drag while the session is still in the middle of a step, so
 * steps that go on after one first compare the file-wide `currentSession` with `this`.
 */
#include "shared/app/drag_and_drop.h"

#include "shared/app/overlay.h"

#include <QHash>
#include <QLineF>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

// Set at the top of `DragSession::start` and cleared at the top of `finish`. Being a global, it
// can be compared with `this` even after a callback has led to the session's deletion, which no
// member could be.
DragSession *currentSession = nullptr;

// Drop targets by host, in attach order.
QHash<const QWidget *, std::vector<DropTarget *>> &dropTargets()
{
    static QHash<const QWidget *, std::vector<DropTarget *>> targets;
    return targets;
}

// The walk goes on past the first overlay it meets, so the last one found, nearest the window,
// wins. Null when no ancestor is an overlay.
Overlay *outermostOverlay(QWidget *from)
{
    Overlay *found = nullptr;
    for (QWidget *w = from; w; w = w->parentWidget())
        if (auto *o = qobject_cast<Overlay *>(w))
            found = o;
    return found;
}

template <typename F, typename... A> void call(const F &callback, A &&...args)
{
    if (!callback)
        return;
    const F copy = callback; // the callback may replace its owner's configuration
    copy(std::forward<A>(args)...);
}

} // namespace

// Recogniser -----------------------------------------------------------------

// Movement beyond the slop (pointer devices) or a hold within the touch slop
// (touch) claims the press; the session takes the pointer from there.
class DragSource::Recognizer final : public GestureRecognizer {
public:
    Recognizer(DragSource *source, Clock &clock) : GestureRecognizer(clock), source_(source) {}

    // Two modes share this handler. With `onMove_`, passing the slop claims the pointer, and the
    // drag begins once the claim is won; if the win comes later, the next move beyond the slop
    // begins it. Without it, passing the touch slop before the timer fires gives the press up.
    void handlePointerEvent(const PointerEvent &event) override
    {
        if (possible_ && event.pointer == primary_) {
            switch (event.phase) {
            case PointerPhase::move: {
                // Kept for `held`, which runs from a timer and has no event of its own to start
                // the drag with.
                last_ = event;
                const double travel = QLineF(event.position, origin_).length();
                if (onMove_) {
                    if (travel > (device_ == PointerDevice::mouse ? kPrecisePointerDragSlop : kTouchSlop)) {
                        if (!won_)
                            resolvePointer(primary_, true);
                        if (won_ && possible_)
                            begin(event);
                    }
                } else if (travel > kTouchSlop) {
                    // Moved before the hold was up: a scroll or a swipe, not a drag.
                    possible_ = false;
                    deadline_.stop();
                    resolvePointer(primary_, false);
                }
                break;
            }
            case PointerPhase::up:
            case PointerPhase::cancel:
                possible_ = false;
                deadline_.stop();
                resolvePointer(primary_, false);
                break;
            default: break;
            }
        }
        stopTrackingIfPointerNoLongerDown(event);
    }
    // Winning only records the fact. A press can be won without having moved, and the drag must
    // still wait for the slop or the hold.
    void acceptGesture(int pointer) override
    {
        if (pointer == primary_ && possible_)
            won_ = true;
    }
    void rejectGesture(int pointer) override
    {
        if (pointer == primary_) {
            possible_ = false;
            deadline_.stop();
        }
    }

protected:
    bool isPointerAllowed(const PointerEvent &down) const override
    {
        const Config &config = source_->config_;
        // The comparison is exact, so a left press with another button also down is refused.
        // `possible_` keeps a second pointer from overwriting the state of a press still being
        // judged.
        return !possible_ && down.buttons == Qt::LeftButton && config.data && !DragSession::current()
               && (!config.enabled || config.enabled());
    }
    void addAllowedPointer(const PointerEvent &down) override
    {
        const Config &config = source_->config_;
        primary_ = down.pointer;
        possible_ = true;
        won_ = false;
        origin_ = down.position;
        device_ = down.device;
        last_ = down;
        onMove_ = config.startsOnMove ? config.startsOnMove(down) : down.device != PointerDevice::touch;
        startTrackingPointer(down.pointer);
        // Milliseconds times 1000, with negative values clamped first: a `holdMs` of 500 gives
        // 500000, and -20 gives 0.
        if (!onMove_)
            startTimer(deadline_, std::max<qint64>(config.holdMs, 0) * 1000, [this] { held(); });
    }
    void stopTimers() override { deadline_.stop(); }
    void didStopTrackingLastPointer(int) override
    {
        possible_ = false;
        won_ = false;
        deadline_.stop();
    }

private:
    void held()
    {
        if (!possible_)
            return;
        resolvePointer(primary_, true);
        if (won_ && possible_)
            begin(last_);
    }
    void begin(const PointerEvent &event)
    {
        // Cleared first so that nothing arriving while tracking stops can begin the same press
        // twice. The pointer and origin are copied because the members belong to the next press
        // once tracking has ended.
        possible_ = false;
        const int pointer = primary_;
        const QPointF origin = origin_;
        // The session hears the rest of the press; the source may go meanwhile.
        stopTrackingPointer(pointer);
        if (!isDisposed())
            source_->begin(event, origin);
    }

    DragSource *source_;
    ClockTimer deadline_{clock()};
    int primary_ = 0;
    bool possible_ = false;
    bool won_ = false;
    bool onMove_ = true;
    QPointF origin_;
    PointerDevice device_ = PointerDevice::mouse;
    PointerEvent last_;
};

// Source -----------------------------------------------------------------------

DragSource::DragSource(QWidget *host, Config config, Clock &clock)
    : QObject(host), host_(host), config_(std::move(config))
{
    detector_ = new GestureDetector(host);
    detector_->add(std::make_unique<Recognizer>(this, clock));
}

// The recogniser holds a plain pointer to this source, so its detector must not outlive the source
// when the host stays. Deleting null is harmless if the host took the detector first.
DragSource::~DragSource()
{
    // The detector is the host's child too and may have gone first.
    delete detector_.data();
}

bool DragSource::isDragging() const { return currentSession && currentSession->source() == this; }

bool DragSource::startDrag(const PointerEvent &event, QPointF origin)
{
    if (currentSession || !config_.data || !PointerRouter::instance().isDown(event.pointer))
        return false;
    begin(event, origin);
    // The callbacks run by `start` may already have ended the drag, so success means it is still
    // running now, not merely that it was begun.
    return currentSession != nullptr && currentSession->source() == this;
}

bool DragSource::startDetachedDrag(ViewId view, QPointF position)
{
    if (currentSession || !config_.data)
        return false;
    PointerEvent event;
    event.phase = PointerPhase::move;
    // The session is never routed for this value: being detached, it skips adding and removing a
    // route.
    event.pointer = -1;
    event.view = view;
    event.position = position;
    auto *session = new DragSession(this, event, position, true);
    session->start(host_);
    // The session may have been deleted inside `start`, so its address is only compared here,
    // never followed.
    return currentSession == session;
}

void DragSource::begin(const PointerEvent &event, QPointF origin)
{
    if (currentSession || !config_.data)
        return;
    auto *session = new DragSession(this, event, origin);
    session->start(host_);
}

// Target -----------------------------------------------------------------------

DropTarget::DropTarget(QWidget *host, Config config) : QObject(host), host_(host), config_(std::move(config))
{
    dropTargets()[host_].push_back(this);
}

DropTarget::~DropTarget()
{
    // `host_` serves only as a key and is not dereferenced. An emptied entry is erased, so no key
    // is left behind for a widget that has gone.
    auto it = dropTargets().find(host_);
    if (it == dropTargets().end())
        return;
    it->erase(std::remove(it->begin(), it->end(), this), it->end());
    if (it->empty())
        dropTargets().erase(it);
}

bool DropTarget::isActive() const { return currentSession && currentSession->target() == this; }

// Session ----------------------------------------------------------------------

DragSession *DragSession::current() { return currentSession; }

// Copies the source's configuration, so replacing it or destroying the source leaves this drag's
// callbacks intact. With the host at (100, 50) in its window and a press at (130, 60), the grab
// point is (30, 10), which is also the default feedback offset.
DragSession::DragSession(DragSource *source, const PointerEvent &event, QPointF origin, bool detached)
    : config_(source->config_), source_(source), pointer_(event.pointer), detached_(detached), device_(event.device),
      view_(event.view), position_(event.position)
{
    QWidget *host = source->host();
    grabPoint_ = host->mapFrom(host->window(), origin);
    feedbackOffset_ = config_.feedbackOffset ? config_.feedbackOffset(grabPoint_) : grabPoint_;
}

void DragSession::start(QWidget *host)
{
    currentSession = this;
    data_ = config_.data();
    if (!detached_)
        PointerRouter::instance().addRoute(pointer_, this);
    if (config_.feedback) {
        overlay_ = config_.overlay ? config_.overlay() : outermostOverlay(host);
        QWidget *feedback = config_.feedback();
        if (feedback && overlay_) {
            // Besides letting presses through, this makes `childAt` pass the feedback by;
            // otherwise the hit test in `targetsAt` would find the feedback instead of the widget
            // beneath it.
            feedback->setAttribute(Qt::WA_TransparentForMouseEvents);
            if (!feedback->testAttribute(Qt::WA_Resized))
                feedback->resize(feedback->sizeHint());
            feedback_ = feedback;
            // The placement callback shares the position and holds a guarded pointer rather than
            // capturing the session, so it stays valid even if it is called after the session is
            // gone.
            const std::shared_ptr<QPoint> at = feedbackAt_;
            const QPointer<QWidget> entry = feedback;
            overlay_->insert(feedback, [at, entry](QSize) { return QRect(*at, entry ? entry->size() : QSize()); });
            placeFeedback();
        } else {
            // Without an overlay nothing would take ownership of the widget just built.
            delete feedback;
        }
    }
    if (source_)
        emit source_->draggingChanged(true);
    call(config_.onStarted, DragStartDetails{position_, grabPoint_, feedbackOffset_, device_, pointer_});
    if (currentSession == this)
        retarget();
}

void DragSession::placeFeedback()
{
    if (!overlay_ || !feedback_)
        return;
    // Pointer positions are in window coordinates, so they are mapped into the overlay. With the
    // pointer at (200, 200) and an offset of (30, 10), the feedback's top left is at (170, 190) in
    // the window.
    const QWidget *window = overlay_->window();
    *feedbackAt_ = overlay_->mapFrom(window, position_ - feedbackOffset_).toPoint();
    feedback_->move(*feedbackAt_);
}

void DragSession::handlePointerEvent(const PointerEvent &event)
{
    if (event.pointer != pointer_ || currentSession != this)
        return;
    switch (event.phase) {
    case PointerPhase::move: moveTo(event.position); break;
    case PointerPhase::up:
        // A release can arrive at a place no move reported, so the target is looked up again
        // before the outcome is decided from it.
        if (event.position != position_) {
            position_ = event.position;
            retarget();
        }
        if (currentSession == this)
            finish(target_ ? DragOutcome::accepted : DragOutcome::rejected);
        break;
    case PointerPhase::cancel: finish(DragOutcome::cancelled); break;
    default: break;
    }
}

void DragSession::moveTo(QPointF position)
{
    position_ = position;
    placeFeedback();
    call(config_.onUpdate, position);
    if (currentSession == this)
        retarget();
}

// Lists the targets from the innermost widget outwards, and in attach order within one widget.
// Where no child is hit the view itself is the start; outside the view the list is empty.
std::vector<DropTarget *> DragSession::targetsAt(QPointF position) const
{
    std::vector<DropTarget *> found;
    auto *view = const_cast<QWidget *>(view_);
    if (!view || !view->rect().contains(position.toPoint()))
        return found;
    QWidget *hit = view->childAt(position.toPoint());
    for (QWidget *w = hit ? hit : view; w; w = w->parentWidget()) {
        const auto it = dropTargets().constFind(w);
        if (it != dropTargets().constEnd())
            found.insert(found.end(), it->begin(), it->end());
    }
    return found;
}

// Brings `target_` in line with what lies under the pointer. Targets inside the current one are
// asked before it is reached, so a nested target can take over; those outside it are not asked
// while it stays under the pointer.
void DragSession::retarget()
{
    const std::vector<DropTarget *> under = targetsAt(position_);
    const auto isUnder = [&under](const DropTarget *t) {
        return t && std::find(under.begin(), under.end(), t) != under.end();
    };
    // Forgetting refusals once the pointer has left lets those targets be asked again on return.
    // Destroyed targets read as null and drop out too.
    declined_.erase(std::remove_if(declined_.begin(), declined_.end(),
                                   [&](const QPointer<DropTarget> &t) { return !isUnder(t); }),
                    declined_.end());
    // A target the pointer left hears so before any other is asked.
    if (target_ && !isUnder(target_)) {
        const QPointer<DropTarget> left = target_;
        target_ = nullptr;
        call(left->config_.onLeave, data_);
        if (currentSession != this)
            return;
    }

    QPointer<DropTarget> next;
    for (DropTarget *t : under) {
        if (t == target_) {
            next = t;
            break;
        }
        if (std::find(declined_.begin(), declined_.end(), t) != declined_.end())
            continue;
        // `willAccept` may destroy the target it belongs to; the guarded pointer then reads null
        // and the target is passed over.
        const QPointer<DropTarget> asked = t;
        const bool accepts = !t->config_.willAccept || [&] {
            const auto willAccept = t->config_.willAccept;
            return willAccept(data_, position_);
        }();
        if (currentSession != this)
            return;
        if (!asked)
            continue;
        if (accepts) {
            next = asked;
            break;
        }
        declined_.push_back(asked);
    }
    if (target_ && target_ != next) {
        const QPointer<DropTarget> left = target_;
        // The new target is in place before the old one hears it was left, so `isActive` already
        // answers for the new one inside that callback.
        target_ = next;
        call(left->config_.onLeave, data_);
        if (currentSession != this)
            return;
    }
    target_ = next;
    if (target_)
        call(target_->config_.onMove, data_, position_);
}

void DragSession::refresh()
{
    if (currentSession == this)
        retarget();
}

void DragSession::update(QPointF position)
{
    if (currentSession == this && detached_)
        moveTo(position);
}

void DragSession::drop()
{
    if (currentSession != this || !detached_)
        return;
    // The content may have changed since the last `update`, so the outcome rests on what lies
    // there now.
    retarget();
    if (currentSession == this)
        finish(target_ ? DragOutcome::accepted : DragOutcome::rejected);
}

void DragSession::cancel()
{
    if (currentSession != this)
        return;
    // The cancellation can come back through the route into `handlePointerEvent` and finish the
    // session, so no member may be used afterwards until the check below has passed.
    if (!detached_)
        PointerRouter::instance().cancelPointer(pointer_);
    // The pointer was already up or gone: end here.
    if (currentSession == this)
        finish(DragOutcome::cancelled);
}

// Deletes the session as its last act, so callers must not touch members after it returns.
// Clearing `currentSession` first makes nested calls to `cancel` or `drop` return at once and lets
// the end callbacks start a new drag.
void DragSession::finish(DragOutcome outcome)
{
    currentSession = nullptr;
    if (!detached_)
        PointerRouter::instance().removeRoute(pointer_, this);
    if (overlay_ && feedback_)
        overlay_->remove(feedback_);
    else if (feedback_)
        feedback_->deleteLater();
    const QPointer<DropTarget> target = target_;
    target_ = nullptr;
    if (target) {
        // A rejected drag has no target, so the other branch serves a cancelled drag that was over
        // one.
        if (outcome == DragOutcome::accepted)
            call(target->config_.onAccept, data_, position_);
        else
            call(target->config_.onLeave, data_);
    }
    if (source_)
        emit source_->draggingChanged(false);
    call(config_.onEnd, DragEndDetails{position_, outcome});
    delete this;
}

} // namespace ui
