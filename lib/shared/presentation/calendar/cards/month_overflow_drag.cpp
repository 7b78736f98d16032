/*
 * Carries an event from a row of the overflow popover to the month grid. The row's source records
 * the press and, once it becomes a drag, hands event, picture and positions to the nearest host.
 * The host makes an invisible widget with a drag source, waits for a frame and starts the real
 * drag there, directly or, for a press in another view, after the native pointer drag has begun.
 * The active pointer marks an attempt as running and the generation makes late callbacks harmless.
 * A running drag is cleared up through sessionEnded, an attempt that never got that far by finish
 * itself.
 */
#include "shared/presentation/calendar/cards/month_overflow_drag.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/engine_views.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/presentation/common/popover/macos_popover_host_service.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The row as it was when the drag began, drawn again under the pointer.
class RowPicture final : public QWidget {
public:
    explicit RowPicture(QPixmap picture) : picture_(std::move(picture))
    {
        // The picture lies under the pointer, so it must let mouse events through to what is
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Drawn into the widget's rectangle, not at the pixmap's own pixel size, which is larger
        // than the row on a high-density screen.
        p.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
};

} // namespace

// Host -------------------------------------------------------------------------

MonthOverflowDragHost::MonthOverflowDragHost(QWidget *host, Config config)
    : ui::ScopeBase(host), config_(std::move(config))
{
    ui::PointerRouter &router = ui::PointerRouter::instance();
    // Both handlers capture this; the destructor resets them before it takes the rest apart.
    pointerRoute_ = router.addGlobalRoute([this](const ui::PointerEvent &e) { trackPointer(e); });
    keyHandler_ = router.addEarlyKeyHandler([this](const ui::EarlyKeyEvent &e) { return key(e); });
}

MonthOverflowDragHost::~MonthOverflowDragHost()
{
    // Set first: cancelling the session below can call sessionEnded, which returns at once when it
    // sees this and so reports nothing.
    removed_ = true;
    pointerRoute_.reset();
    keyHandler_.reset();
    ++generation_;
    activePointer_.reset();
    if (std::exchange(native_, false))
        runDetached(MacOSPopoverHostService::instance().cancelPointerDrag());
    // Cancelled, and not reported: the grid that would hear it is going.
    if (isDragging())
        ui::DragSession::current()->cancel();
    // A QPointer, so this deletes null, which does nothing, if the widget has already been
    // destroyed.
    delete hidden_.data();
}

MonthOverflowDragHost *MonthOverflowDragHost::maybeOf(const QWidget *from)
{
    return findNearest<MonthOverflowDragHost>(from);
}

bool MonthOverflowDragHost::mayDrag(const CalendarEvent &event) const { return config_.mayDrag && config_.mayDrag(event); }

bool MonthOverflowDragHost::isDragging() const
{
    ui::DragSession *session = ui::DragSession::current();
    // Another source's drag does not count, and a missing source_ is ruled out before the
    // comparison.
    return session && source_ && session->source() == source_;
}

void MonthOverflowDragHost::start(const CivilDate &origin, const CalendarEvent &event, Feedback feedback,
                                  QPointF grabPoint, const ui::PointerEvent &press, QPointF start)
{
    // One attempt at a time: a second start is ignored until the first has cleared activePointer_.
    if (activePointer_ || !mayDrag(event))
        return;
    const int g = ++generation_;
    activePointer_ = press.pointer;
    const ui::ViewId hostView = ui::viewIdOf(host());
    native_ = press.view != hostView;
    // A native drag's positions lie in the host's view, reported by the popover host.
    view_ = native_ ? hostView : press.view;
    pressPosition_ = press.position;
    // In the native case `start` is measured in the other view and would be wrong here, so the
    // position stays empty until the popover host reports one.
    lastPosition_ = native_ ? std::nullopt : std::optional<QPointF>(start);
    dragged_ = event;
    origin_ = origin;
    feedback_ = std::move(feedback);
    grabPoint_ = grabPoint;
    if (native_) {
        runDetached(beginNativeDrag(this, g, ui::EngineViews::instance().idOf(press.view)));
        return;
    }
    showHiddenSource(g);
}

// Static, with a QPointer passed by value, because the host can be destroyed while this is
// suspended; a member coroutine would be left holding a dangling this.
Task<> MonthOverflowDragHost::beginNativeDrag(QPointer<MonthOverflowDragHost> self, int g, std::optional<int> viewId)
{
    const auto current = [self, g] { return self && !self->removed_ && self->generation_ == g; };
    bool started = false;
    if (viewId) {
        auto beginning = MacOSPopoverHostService::instance().beginPointerDrag(
            *viewId,
            [self, current](QPointF p) {
                if (current())
                    self->update(p);
            },
            [self, current](QPointF p, bool cancelled) {
                if (!current())
                    return;
                // The final position goes in first, so that a drop lands there. Moving the session
                // can run handlers that end the attempt, hence the second check before finish.
                self->update(p);
                if (current())
                    self->finish(cancelled);
            });
        started = co_await std::move(beginning);
    }
    if (!current())
        co_return;
    // Nothing can start without a position in the host's view, so a native drag that began but has
    // reported none yet is given up too.
    if (!started || !self->lastPosition_) {
        self->finish(true);
        co_return;
    }
    self->showHiddenSource(g);
}

void MonthOverflowDragHost::showHiddenSource(int g)
{
    makeHiddenSource();
    const QPointer<MonthOverflowDragHost> self(this);
    // The hidden source takes the pointer once its frame has been drawn.
    ui::FrameScheduler::instance().addPostFrameCallback([self, g] {
        // The wait for the frame leaves time for a release, Escape, a new attempt or the host's
        // removal; each makes this callback do nothing. The optionals tested here are dereferenced
        // below.
        if (!self || self->removed_ || self->generation_ != g || !self->lastPosition_ || !self->activePointer_)
            return;
        // Asked again because setConfig may have replaced the rule since start.
        if (!self->dragged_ || !self->mayDrag(*self->dragged_) || !self->source_) {
            self->finish(true);
            return;
        }
        bool started = false;
        if (self->native_) {
            started = self->source_->startDetachedDrag(self->view_, *self->lastPosition_);
        } else {
            // No real event is at hand after the frame, so a move is made up from the recorded
            // pointer and its latest position, with the left button down.
            ui::PointerEvent at;
            at.phase = ui::PointerPhase::move;
            at.pointer = *self->activePointer_;
            at.view = self->view_;
            at.position = *self->lastPosition_;
            at.buttons = Qt::LeftButton;
            started = self->source_->startDrag(at, self->pressPosition_);
        }
        if (!started) {
            // Starting can run handlers that remove the host or end the attempt, so self and the
            // generation are checked once more.
            if (self && self->generation_ == g)
                self->finish(true);
            return;
        }
        if (self && self->generation_ == g && self->config_.onMoved && self->lastPosition_) {
            // Called through a copy: the handler may call setConfig, which would destroy the
            // function while it is running. The other callbacks are copied for the same reason.
            const auto moved = self->config_.onMoved;
            moved(*self->lastPosition_);
        }
    });
}

void MonthOverflowDragHost::makeHiddenSource()
{
    dropHiddenSource();
    auto *hidden = new QWidget(host());
    hidden->setObjectName(QStringLiteral("month-overflow-drag-source"));
    // Without size it shows nothing; it exists to carry the drag source, independently of the
    // popover's row.
    hidden->setGeometry(0, 0, 0, 0);
    hidden->setAttribute(Qt::WA_TransparentForMouseEvents);
    hidden->show();
    hidden_ = hidden;
    const QPointer<MonthOverflowDragHost> self(this);
    // Copies for the callbacks, since dragged_ is cleared when the drag ends. Both optionals must
    // be set on entry, as start does.
    const CalendarEvent event = *dragged_;
    const CivilDate origin = *origin_;
    ui::DragSource::Config c;
    c.data = [event] { return ui::DragData::of(event); };
    c.feedback = [self]() -> QWidget * { return self && self->feedback_ ? self->feedback_() : nullptr; };
    const QPointF grab = grabPoint_;
    // The grab point comes from the row; the hidden widget has no size to measure one in.
    c.feedbackOffset = [grab](QPointF) { return grab; };
    c.onStarted = [self, event, origin](const ui::DragStartDetails &) {
        if (self && !self->removed_ && self->config_.onStarted) {
            const auto started = self->config_.onStarted;
            started(event, origin);
        }
    };
    c.onUpdate = [self](QPointF p) {
        if (!self || self->removed_)
            return;
        self->lastPosition_ = p;
        if (self->config_.onMoved) {
            const auto moved = self->config_.onMoved;
            moved(p);
        }
    };
    c.onEnd = [self](const ui::DragEndDetails &) {
        if (self)
            self->sessionEnded();
    };
    source_ = new ui::DragSource(hidden, std::move(c));
}

void MonthOverflowDragHost::dropHiddenSource()
{
    // Cleared now although the widget lives on until the event loop deletes it, so isDragging is
    // false from here.
    source_ = nullptr;
    if (QWidget *hidden = hidden_.data()) {
        hidden_ = nullptr;
        hidden->hide();
        // Later: the drag that ends may be inside its handlers.
        hidden->deleteLater();
    }
}

void MonthOverflowDragHost::sessionEnded()
{
    if (removed_)
        return;
    // Read before the reset. All state is cleared before onEnded runs, so its handler finds the
    // host idle and can begin another drag.
    const bool wasActive = activePointer_.has_value();
    ++generation_;
    activePointer_.reset();
    dragged_.reset();
    feedback_ = nullptr;
    dropHiddenSource();
    if (wasActive && config_.onEnded) {
        const auto ended = config_.onEnded;
        ended();
    }
}

// A running drag is left to its session, whose end calls sessionEnded and so onEnded. An attempt
// still waiting for its frame is cleared at the bottom without onEnded, because onStarted was not
// called for it either.
void MonthOverflowDragHost::finish(bool cancel)
{
    if (!activePointer_)
        return;
    if (native_) {
        native_ = false;
        // Before the service hears it: the end it reports for this drag is then late.
        ++generation_;
        runDetached(MacOSPopoverHostService::instance().cancelPointerDrag());
        if (isDragging()) {
            // Its end clears the host and reports it.
            ui::DragSession *session = ui::DragSession::current();
            if (cancel)
                session->cancel();
            else
                session->drop();
            return;
        }
    } else if (isDragging()) {
        // A running drag ends with its pointer: released, it drops there (the
        // session heard the release first); cancelled, nothing is dropped.
        if (cancel)
            ui::DragSession::current()->cancel();
        return;
    }
    // Turns the pending frame callback into a no-op.
    ++generation_;
    activePointer_.reset();
    if (removed_)
        return;
    dragged_.reset();
    feedback_ = nullptr;
    dropHiddenSource();
}

void MonthOverflowDragHost::update(QPointF position)
{
    // Recorded even before the drag runs, so that it starts at the latest native position.
    lastPosition_ = position;
    if (isDragging())
        ui::DragSession::current()->update(position);
}

void MonthOverflowDragHost::trackPointer(const ui::PointerEvent &event)
{
    // Native drags get their positions from the popover host, and other pointers have no say in
    // this one.
    if (!activePointer_ || native_ || event.pointer != *activePointer_)
        return;
    switch (event.phase) {
    case ui::PointerPhase::move: lastPosition_ = event.position; break;
    case ui::PointerPhase::up:
    case ui::PointerPhase::cancel:
        lastPosition_ = event.position;
        // A release before the first frame also ends here: finish finds no running drag and
        // nothing is dropped.
        finish(event.phase == ui::PointerPhase::cancel);
        break;
    default: break;
    }
}

bool MonthOverflowDragHost::key(const ui::EarlyKeyEvent &event)
{
    if (event.key != Qt::Key_Escape)
        return false;
    // After an Escape that cancelled, its repeats and release are consumed as well. A new key-down
    // means the release never arrived, so the flag is cleared and the key is judged afresh.
    if (swallowEscape_) {
        if (event.phase == ui::EarlyKeyEvent::Phase::up)
            swallowEscape_ = false;
        if (event.phase != ui::EarlyKeyEvent::Phase::down)
            return true;
        swallowEscape_ = false;
    }
    if (!activePointer_)
        return false;
    if (event.phase == ui::EarlyKeyEvent::Phase::down) {
        swallowEscape_ = true;
        finish(true);
    }
    // While a drag is active other phases are consumed without cancelling, such as the release of
    // an Escape held since before it began.
    return true;
}

// Source -----------------------------------------------------------------------

MonthOverflowDragSource::MonthOverflowDragSource(QWidget *row, CalendarEvent event, CivilDate date)
    : QObject(row), row_(row), event_(std::move(event)), date_(date)
{
    // The host is looked up at the press: the popover is put in its place after its rows are made.
    auto *listener = new ui::PointerListener(row);
    listener->onDown = [this](const ui::PointerEvent &e) {
        // An exact match: left together with another button does not count. Any other press clears
        // the record, so a drag cannot start from an old one.
        if (e.device == ui::PointerDevice::mouse && e.buttons == Qt::LeftButton) {
            press_ = e;
            size_ = row_->size();
            // From window to row coordinates: with the row at (12, 40), a press at (30, 48) gives
            // (18, 8).
            grabPoint_ = row_->mapFrom(row_->window(), e.position);
        } else {
            press_.reset();
        }
    };
    auto *detector = new ui::GestureDetector(row);
    detector->pressFilter = [this](const ui::PointerEvent &down) {
        const MonthOverflowDragHost *host = MonthOverflowDragHost::maybeOf(row_);
        return down.device == ui::PointerDevice::mouse && down.buttons == Qt::LeftButton && host &&
               host->mayDrag(event_);
    };
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>());
    drag->onStart = [this](const ui::DragDetails &d) {
        if (!press_)
            return;
        // Looked up again, as the row may have lost its host since the press.
        MonthOverflowDragHost *host = MonthOverflowDragHost::maybeOf(row_);
        if (!host)
            return;
        const QSize size = size_;
        // Taken now because the feedback is built after a later frame, when the popover and this
        // row may be gone. The function holds the picture and size, not the row.
        const QPixmap picture = row_->grab();
        MonthOverflowDragHost::Feedback feedback = [size, picture]() -> QWidget * {
            return new DayEventDragFeedback(QSizeF(size), new RowPicture(picture), feedbackOpacity);
        };
        host->start(date_, event_, std::move(feedback), grabPoint_, *press_, d.position);
    };
}
