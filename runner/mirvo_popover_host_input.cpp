// The popover host's input routing while the calendar is pinned to the
// desktop with its surface: the hover poll that makes the surface take the
// pointer or let it through, the main window's share of it, the presses the
// view holds until the application says what lies under them, and the wheel.

#include "runner/mirvo_popover_host.h"

#include "protocol/channel_names.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace runner {

namespace {

// A middle press doesn't count, so it is neither held nor queued and reaches the view directly. A
// double click is its own event type and doesn't count either; routeViewInput handles it in a
// separate branch.
bool isPress(const QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    const Qt::MouseButton button = static_cast<const QMouseEvent *>(event)->button();
    return button == Qt::LeftButton || button == Qt::RightButton;
}

bool isMoveOrRelease(const QEvent *event)
{
    if (event->type() == QEvent::MouseMove)
        return true;
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const Qt::MouseButton button = static_cast<const QMouseEvent *>(event)->button();
    return button == Qt::LeftButton || button == Qt::RightButton;
}

bool isMouseEvent(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: return true;
    default: return false;
    }
}

// The application's answer; anything but its two names, an error or no
// handler at all is the empty background.
MirvoPopoverHost::InputTarget targetOf(const engine::MethodReply &reply)
{
    if (reply.isSuccess())
        if (const std::string *name = reply.value().toString()) {
            if (*name == "text")
                return MirvoPopoverHost::InputTarget::text;
            if (*name == "control")
                return MirvoPopoverHost::InputTarget::control;
        }
    return MirvoPopoverHost::InputTarget::background;
}

} // namespace

// Copies what is needed to build the event again later, since Qt's own event is gone once its
// handler returns. The device is kept as a plain pointer and isn't owned.
MirvoPopoverHost::MouseRecord MirvoPopoverHost::recordOf(const QMouseEvent &event)
{
    return {event.type(),     event.button(),         event.buttons(),       event.modifiers(),
            event.position(), event.globalPosition(), event.pointingDevice()};
}

// The type number is registered on the first call and kept in a static, so whoever posts the event
// and customEvent compare the same number.
QEvent::Type MirvoPopoverHost::desktopIconsChangedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The precondition of the input routing. While it is true, surface_, main_ and view_ are set, and
// the functions that check it first use them without testing again.
bool MirvoPopoverHost::routing() const { return pinned_ && attached_ && surface_ && !destroying_ && main_ && view_; }

// Scales the logical cursor position to screen pixels. At scale 1.25 the logical point (101, 40)
// becomes (126.25, 50) and is rounded to (126, 50).
QPoint MirvoPopoverHost::cursorOnScreen() const
{
    const QPoint logical = windows_.cursorPosition();
    const double s = scale();
    return QPoint(NearestPixel(logical.x() * s), NearestPixel(logical.y() * s));
}

// Uses the same scaling and rounding as cursorOnScreen. That matters because a press finds the
// answer remembered from the hover poll by comparing the two points for equality.
QPoint MirvoPopoverHost::screenPoint(const QMouseEvent &event) const
{
    const QPointF global = event.globalPosition() * scale();
    return QPoint(NearestPixel(global.x()), NearestPixel(global.y()));
}

bool MirvoPopoverHost::anyMouseButtonDown() const
{
    return windows_.pointerButtons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
}

// Takes a point in screen pixels and converts it to the view's logical coordinates, in which the
// region is stored. The right and bottom edges are outside: with scale 2, origin x 100 and a
// region from 0 to 200, pixel 499 gives 199.5 and is inside, while 500 gives 200 and is not.
bool MirvoPopoverHost::isInDragRegion(QPoint point) const
{
    if (!dragRegion_)
        return false;
    const double s = scale();
    const QPoint view = origin();
    const double x = (point.x() - view.x()) / s, y = (point.y() - view.y()) / s;
    return x >= dragRegion_->left() && x < dragRegion_->left() + dragRegion_->width() && y >= dragRegion_->top()
        && y < dragRegion_->top() + dragRegion_->height();
}

bool MirvoPopoverHost::isOverDesktopIcon(QPoint point) const
{
    return std::any_of(icons_.begin(), icons_.end(), [&](const QRect &icon) { return icon.contains(point); });
}

// Popover frames are compared with the point as they are, so they must be in screen pixels.
// Entries that aren't drawn or are of another kind don't count.
bool MirvoPopoverHost::isOverHoverPopover(QPoint point) const
{
    for (const auto &[id, entry] : popovers_) {
        const QRectF &f = entry.frame;
        if (entry.drawn() && entry.kind == "hover" && point.x() >= f.x() && point.x() < f.x() + f.width()
            && point.y() >= f.y() && point.y() < f.y() + f.height())
            return true;
    }
    return false;
}

// Tells whether the pointer at this screen point belongs to the calendar. It dereferences
// surface_, so callers check routing() first.
bool MirvoPopoverHost::isOverCalendar(QPoint point) const
{
    // Without a valid icon list nobody can tell an icon from free space, so no point counts and
    // updateDesktopInput lets the pointer through.
    if (!iconsValid_)
        return false;
    // A hover popover counts even where it reaches beyond the main window or covers an icon;
    // elsewhere the point must be inside the window and clear of icons.
    if (!isOverHoverPopover(point) && (!mainClientScreenRect().contains(point) || isOverDesktopIcon(point)))
        return false;
    // Any other window on top at this point covers the calendar and keeps its input. The desktop
    // window is accepted beside the host's own two.
    const system::WindowId top = windows_.topLevelAt(point);
    return top != 0
        && (top == windows_.windowId(main_) || top == windows_.windowId(surface_->widget())
            || top == windows_.desktopWindow());
}

void MirvoPopoverHost::setDragRegion(std::optional<QRectF> region)
{
    // An empty region is stored as none, so later code has to test only whether a region exists.
    dragRegion_ = region && region->width() > 0 && region->height() > 0 ? region : std::nullopt;
    remembered_.reset();
    if (pinned_) {
        updateMainWindowInput();
        updateDesktopInput();
    }
}

// Asks the application what lies under a screen point, sent in the view's logical coordinates:
// with scale 1.5 and origin (300, 150), the point (450, 300) is sent as (100, 100).
void MirvoPopoverHost::queryInputTarget(QPoint point, std::function<void(InputTarget)> reply)
{
    const double s = scale();
    const QPoint view = origin();
    desktopWindow_.invokeMethod(
        channels::desktopWindow::desktopInputTargetAt,
        engine::makeMap({{"x", (point.x() - view.x()) / s}, {"y", (point.y() - view.y()) / s}}),
        [alive = std::weak_ptr<int>(alive_), reply = std::move(reply)](engine::MethodReply answer) {
            // The callers' replies capture this host. Once it is gone the weak pointer has
            // expired, and the answer is dropped instead of reaching a dead object.
            if (!alive.expired())
                reply(targetOf(answer));
        });
}

// No region means the whole surface takes the pointer; an empty region means it takes none.
bool MirvoPopoverHost::setSurfaceInteractive(bool interactive)
{
    if (interactive == surfaceInteractive_)
        return true;
    if (!surface_
        || !windows_.setInputRegion(surface_->widget(), interactive ? std::nullopt : std::optional(QRegion())))
        return false;
    // The state is recorded after the window system accepted it, so a failed change is tried again
    // at the next call rather than being taken as done.
    surfaceInteractive_ = interactive;
    return true;
}

bool MirvoPopoverHost::setMainInput(const std::optional<QRegion> &region)
{
    if (region == mainInput_)
        return true;
    if (!windows_.setInputRegion(main_, region))
        return false;
    mainInput_ = region;
    return true;
}

// Decides which part of the main window takes input: all of it while nothing is routed, otherwise
// at most the drag region without the desktop icons that lie in it.
bool MirvoPopoverHost::updateMainWindowInput()
{
    if (!main_)
        return false;
    if (!routing())
        return setMainInput(std::nullopt);
    const QRegion clickThrough;
    // In these states the main window takes no input at all, so a drag from elsewhere, a modal
    // popover or the icons beneath aren't disturbed by it.
    if (shellDrag_ || hasModalPopover() || !dragRegion_ || !iconsValid_)
        return setMainInput(clickThrough);
    const double s = scale();
    const QPoint view = origin();
    // Each edge is rounded by itself, and the -1 is there because a QRect built from two points
    // includes its bottom right one. With scale 1.25, origin x 100, left 8 and width 200, the
    // pixels run from 110 to 359, which is 250 wide.
    const QRect drag(
        QPoint(view.x() + NearestPixel(s * dragRegion_->left()), view.y() + NearestPixel(s * dragRegion_->top())),
        QPoint(view.x() + NearestPixel(s * (dragRegion_->left() + dragRegion_->width())) - 1,
               view.y() + NearestPixel(s * (dragRegion_->top() + dragRegion_->height())) - 1));
    const QRect main = mainClientScreenRect();
    QRegion region(drag & main);
    if (region.isEmpty())
        return setMainInput(clickThrough);
    for (const QRect &icon : icons_)
        if (icon.intersects(drag))
            region -= icon;
    // The rectangles so far are in screen coordinates, while the window's input region counts from
    // the top left of its client area.
    region.translate(-main.topLeft());
    // If the window system refuses the shaped region, the window falls back to taking nothing
    // rather than keeping an outdated shape.
    return setMainInput(region) || setMainInput(clickThrough);
}

// Lets the surface go transparent when the pointer moves onto an icon. A held press or the view's
// capture prevents this, since the rest of that gesture must still arrive here.
bool MirvoPopoverHost::passThroughHitTest(QPoint point)
{
    if (!routing() || hasModalPopover() || held_ || viewHoldsCapture())
        return false;
    if (!isOverDesktopIcon(point) || isOverHoverPopover(point))
        return false;
    setSurfaceInteractive(false);
    return true;
}

// The periodic look at the pointer. It first clears a capture whose release got lost, because
// updateDesktopInput does nothing while the view holds the capture.
void MirvoPopoverHost::pollDesktop()
{
    if (!pinned_ || destroying_ || !main_)
        return;
    if (main_->isMinimized())
        main_->setWindowState(main_->windowState() & ~Qt::WindowMinimized);
    // A press whose button is up on the display two looks in a row lost its
    // release to another window (the manager's grab, say).
    if (viewHoldsCapture() && !anyMouseButtonDown()) {
        // One look without a button may just precede a release still on its way, so the first
        // raises the count to 1 and the second cancels. A look with a button down starts the count
        // again.
        if (++captureLostPolls_ >= 2) {
            cancelHeldInput();
            pressedInView_ = false;
        }
    } else {
        captureLostPolls_ = 0;
    }
    updateDesktopInput();
    const qint64 now = windows_.tickCount();
    // The stacking order is checked less often than the pointer, at most once every
    // kZOrderCheckMs.
    if (now >= nextZOrderCheck_) {
        nextZOrderCheck_ = now + kZOrderCheckMs;
        enforceDesktopZOrder();
    }
}

void MirvoPopoverHost::updateDesktopInput()
{
    if (!routing() || hasModalPopover() || viewHoldsCapture())
        return;
    // A button that is down while the pointer is held elsewhere is a drag of another window or the
    // desktop. When that state changes, the main window's input region has to change with it.
    const bool shellDrag = anyMouseButtonDown() && windows_.pointerHeldElsewhere();
    if (shellDrag != shellDrag_) {
        shellDrag_ = shellDrag;
        updateMainWindowInput();
    }
    if (!shellDrag_) {
        const QPoint p = cursorOnScreen();
        if (isOverCalendar(p)) {
            // Nothing changes during a press.
            if (anyMouseButtonDown())
                return;
            // These two places are known to want the pointer, so the application isn't asked. The
            // remembered answer is dropped, as it belongs to another place.
            if (isInDragRegion(p) || isOverHoverPopover(p)) {
                remembered_.reset();
                setSurfaceInteractive(true);
                return;
            }
            // One question at a time: further looks wait for the open answer instead of piling up
            // requests.
            if (hoverPending_)
                return;
            // A resting pointer reuses the last answer until it is kInputTargetMemoryMs old, then
            // the application is asked again, because its content may have changed under the
            // pointer.
            if (remembered_ && remembered_->point == p
                && windows_.tickCount() - remembered_->tick < kInputTargetMemoryMs)
                return;
            const quint64 generation = ++hoverGeneration_;
            // Set before asking, so that an answer arriving within the call itself still finds the
            // flag and clears it.
            hoverPending_ = true;
            queryInputTarget(p, [this, generation, p](InputTarget target) { hoverReply(generation, p, target); });
            return;
        }
        if (viewHoldsCapture())
            return;
    }
    // Reached during a drag from elsewhere or when the point isn't the calendar's: the surface
    // lets the pointer through.
    setSurfaceInteractive(false);
    remembered_.reset();
}

void MirvoPopoverHost::hoverReply(quint64 generation, QPoint asked, InputTarget target)
{
    // An answer to an earlier question leaves the flag alone, because the flag now belongs to the
    // newer one.
    if (generation != hoverGeneration_)
        return;
    hoverPending_ = false;
    // The world may have changed while the application was answering. The pending flag is already
    // cleared, so a dropped answer simply leads to a new question at a later look.
    if (!routing() || hasModalPopover() || cursorOnScreen() != asked || viewHoldsCapture() || !isOverCalendar(asked)
        || anyMouseButtonDown())
        return;
    remembered_ = RememberedTarget{asked, target, windows_.tickCount()};
    const bool interactive = target != InputTarget::background || isInDragRegion(asked);
    if (interactive != surfaceInteractive_)
        setSurfaceInteractive(interactive);
}

// Forgets the whole state of hover and click routing without delivering what was held or queued.
void MirvoPopoverHost::resetClickRouting()
{
    held_.reset();
    // Nothing is held for the other mode.
    captured_ = false;
    if (!inputQueue_.empty()) {
        inputQueue_.clear();
        // An answer to the queued press may still be on its way; the new number makes
        // replayQueuedInput ignore it.
        ++clickGeneration_;
    }
    hoverPending_ = false;
    remembered_.reset();
    dragForward_ = 0;
    mainForwarding_ = false;
}

// Drops a gesture that can't be finished. Unlike resetClickRouting it keeps the remembered hover
// answer and the main window's forwarding.
void MirvoPopoverHost::cancelHeldInput()
{
    held_.reset();
    inputQueue_.clear();
    ++clickGeneration_;
    captured_ = false;
    captureLostPolls_ = 0;
    dragForward_ = 0;
}

void MirvoPopoverHost::bringSurfaceForward()
{
    if (!surface_)
        return;
    QWidget *widget = surface_->widget();
    if (widget && !widget->isActiveWindow()) {
        widget->raise();
        widget->activateWindow();
    }
    // Focus goes to the view even if the window was active already, since another widget in it may
    // have had the focus.
    surface_->focusView(view_);
}

// Delivers synchronously. Without delivering_ set, the event is routed by routeViewInput like
// fresh input, which replayQueuedInput relies on.
void MirvoPopoverHost::send(QWindow *window, const MouseRecord &record)
{
    QMouseEvent event(record.type, record.local, record.local, record.global, record.button, record.buttons,
                      record.modifiers, record.device);
    QCoreApplication::sendEvent(window, &event);
}

// Marks the event as already decided, so routeViewInput passes it to the view instead of holding
// it again. The earlier value is restored so that nested deliveries work.
void MirvoPopoverHost::deliver(QWindow *window, const MouseRecord &record)
{
    const bool before = delivering_;
    delivering_ = true;
    send(window, record);
    delivering_ = before;
}

void MirvoPopoverHost::hold(QMouseEvent *event, QPoint point, InputTarget target)
{
    held_ = HeldPress{point, recordOf(*event), std::nullopt, target};
    captured_ = true;
}

// Returns true when the event was taken and must not reach the view. The order of the branches
// matters: an unanswered queue comes first, then a running desktop drag, then new and held
// presses.
bool MirvoPopoverHost::routeViewInput(QEvent *event)
{
    if (destroying_)
        return false;
    const QEvent::Type type = event->type();
    // What stands for the view's capture ending: it goes away or a modal
    // window blocks it.
    if (type == QEvent::Hide || type == QEvent::WindowBlocked) {
        cancelHeldInput();
        return false;
    }
    if (!isMouseEvent(event))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (delivering_)
        return false;
    const QPoint p = screenPoint(*mouse);
    // Over an icon the pointer goes through to it (there is no hit test to
    // answer: a move there makes the surface let it through).
    if (type == QEvent::MouseMove && passThroughHitTest(p))
        return true;
    if (!routing() || hasModalPopover()) {
        pressedInView_ = false;
        return false;
    }
    bool taken = false;
    if (!inputQueue_.empty()) {
        // While a question is open, later input joins the queue even if its own place is known;
        // otherwise a release could overtake its press.
        if (isPress(event) || isMoveOrRelease(event) || type == QEvent::MouseButtonDblClick) {
            inputQueue_.push_back(recordOf(*mouse));
            taken = true;
        }
    } else if (dragForward_ && isMoveOrRelease(event)) {
        // A drag handed to the desktop follows the pointer there.
        const bool release = type == QEvent::MouseButtonRelease;
        windows_.sendToDesktopList(dragForward_,
                                   release ? system::WindowSystem::DesktopInput::primaryRelease
                                           : system::WindowSystem::DesktopInput::pointerMove,
                                   p);
        if (release)
            dragForward_ = 0;
        taken = true;
    } else if (type == QEvent::MouseButtonDblClick) {
        // Qt's double click follows the press it belongs to.
        if (held_ && !held_->doubleClick) {
            held_->doubleClick = recordOf(*mouse);
            taken = true;
        }
    } else if (isPress(event)) {
        taken = routePress(mouse, p);
    } else if (held_ && isMoveOrRelease(event)) {
        taken = routeHeldInput(mouse, p);
    }
    if (!taken) {
        // A press the view got holds the pointer until its last button is up.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            pressedInView_ = true;
        else if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
            pressedInView_ = false;
    }
    return taken;
}

// Decides at once where the place is known, and otherwise queues the press and asks. A false
// result gives the press to the view.
bool MirvoPopoverHost::routePress(QMouseEvent *event, QPoint p)
{
    const bool left = event->button() == Qt::LeftButton;
    if (isOverHoverPopover(p))
        return false;
    if (isInDragRegion(p) && !isOverDesktopIcon(p)) {
        if (!left) {
            hold(event, p, InputTarget::control);
            return true;
        }
        // The application may start moving the window from here.
        bringSurfaceForward();
        return false;
    }
    // replayQueuedInput stores its answer here before it sends the press again, so the second pass
    // ends in this branch and doesn't ask anew.
    if (remembered_ && remembered_->point == p) {
        // Text gets the press immediately, so that a drag from there stays with the view. Anything
        // else is held until the gesture shows whether it is a click or a drag.
        if (remembered_->target == InputTarget::text) {
            bringSurfaceForward();
            return false;
        }
        hold(event, p, remembered_->target);
        return true;
    }
    // Nothing known of this point: the press waits with what follows it
    // until the application answers.
    captured_ = true;
    // Queued before asking, because replayQueuedInput ignores an answer that finds the queue
    // empty.
    inputQueue_.push_back(recordOf(*event));
    const quint64 generation = ++clickGeneration_;
    queryInputTarget(p, [this, generation, p](InputTarget answer) { replayQueuedInput(answer, generation, p); });
    return true;
}

// Settles a held press at the event that shows its meaning; until then the input is swallowed.
bool MirvoPopoverHost::routeHeldInput(QMouseEvent *event, QPoint p)
{
    const bool heldLeft = held_->press.button == Qt::LeftButton;
    if (event->type() == QEvent::MouseMove) {
        if (!heldLeft)
            return true;
        const QSize distance = windows_.dragDistance(main_);
        // A drag starts when either axis reaches its distance. With a distance of 4 by 4, a move
        // by (3, 3) is still a click and one by (4, 0) is a drag.
        if (std::abs(p.x() - held_->point.x()) < distance.width()
            && std::abs(p.y() - held_->point.y()) < distance.height())
            return true;
    } else if (event->button() != held_->press.button) {
        return true;
    }
    // The press is moved out and the state cleared before anything is sent, since delivery runs
    // other handlers synchronously and these may come back here.
    HeldPress press = std::move(*held_);
    held_.reset();
    captured_ = false;
    if (heldLeft && event->type() == QEvent::MouseButtonRelease && press.target == InputTarget::control) {
        // A control gets its whole click at its release.
        bringSurfaceForward();
        if (QWindow *window = surfaceWindow_ ? surfaceWindow_.data() : viewWindow_.data()) {
            deliver(window, press.press);
            if (press.doubleClick)
                deliver(window, *press.doubleClick);
        }
        // The press, and a double click if there was one, went out above; returning false lets
        // this release follow them to the view in the normal way.
        return false;
    }
    // A drag, a right click or a click on nothing: the desktop's, where it
    // has its background under the press.
    const system::WindowId list = windows_.desktopIconList();
    // Without a desktop list or with something other than its background under the press, the
    // gesture is swallowed and goes nowhere.
    if (list == 0 || !windows_.isDesktopBackgroundAt(list, press.point))
        return true;
    setSurfaceInteractive(false);
    remembered_.reset();
    using Input = system::WindowSystem::DesktopInput;
    if (!heldLeft) {
        // The menu needs free background at the release point too, not just where the button went
        // down.
        if (windows_.isDesktopBackgroundAt(list, p))
            windows_.sendToDesktopList(list, Input::contextMenu, p);
        return true;
    }
    // The desktop gets the press where it happened, then the current point: pressed at (200, 200)
    // and now at (206, 200), it sees a press at 200 and a move to 206.
    windows_.sendToDesktopList(list, Input::primaryPress, press.point);
    const bool move = event->type() == QEvent::MouseMove;
    windows_.sendToDesktopList(list, move ? Input::pointerMove : Input::primaryRelease, p);
    if (move)
        dragForward_ = list;
    return true;
}

// Takes the application's answer for the press at the head of the queue and sends the queue
// through the routing again. For a control, a queued press is held and its queued release then
// completes the click.
void MirvoPopoverHost::replayQueuedInput(InputTarget target, quint64 generation, QPoint asked)
{
    if (generation != clickGeneration_ || inputQueue_.empty())
        return;
    // The queue must be empty before the events are sent, or routeViewInput would just append them
    // to it again.
    std::vector<MouseRecord> queued = std::move(inputQueue_);
    inputQueue_.clear();
    if (!routing() || hasModalPopover()) {
        captured_ = false;
        return;
    }
    if (queued.front().button == Qt::RightButton)
        captured_ = false;
    remembered_ = RememberedTarget{asked, target, windows_.tickCount()};
    dragForward_ = 0;
    QWindow *window = surfaceWindow_ ? surfaceWindow_.data() : viewWindow_.data();
    for (const MouseRecord &event : queued) {
        // Each goes through the routing again, which now knows the point.
        if (window)
            send(window, event);
    }
    dragForward_ = 0;
    // If the replayed press is held, its release is yet to come and the capture has to last until
    // then.
    if (!held_)
        captured_ = false;
}

// Passes a press in the drag region that landed on the main window on to the view, along with the
// moves and releases after it. Returns true when the event was forwarded.
bool MirvoPopoverHost::routeMainWindowInput(QEvent *event)
{
    if (!routing() || hasModalPopover() || !isMouseEvent(event))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (press) {
        const Qt::MouseButton button = mouse->button();
        const QPoint p = screenPoint(*mouse);
        if ((button != Qt::LeftButton && button != Qt::RightButton) || !isInDragRegion(p) || isOverDesktopIcon(p))
            return false;
        mainForwarding_ = true;
        setSurfaceInteractive(true);
    } else if (!mainForwarding_) {
        return false;
    } else if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton) {
        // The flag ends with the last button, but this release itself is still forwarded below, so
        // the view sees the gesture complete.
        mainForwarding_ = false;
    }
    QWindow *window = surfaceWindow_ ? surfaceWindow_.data() : viewWindow_.data();
    if (!window)
        return false;
    // The same event at the same place on the screen, for the view's window.
    const QPointF local = window->mapFromGlobal(mouse->globalPosition());
    QMouseEvent forwarded(type, local, local, mouse->globalPosition(), mouse->button(), mouse->buttons(),
                          mouse->modifiers(), mouse->pointingDevice());
    QCoreApplication::sendEvent(window, &forwarded);
    return true;
}

// Brings the wheel to the view while the surface lets the pointer through; when the surface is
// interactive it gets the wheel itself, and taking it here as well would scroll twice.
bool MirvoPopoverHost::onWheelHook(QPoint point, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    if (!routing() || surfaceInteractive_ || shellDrag_ || hasModalPopover() || anyMouseButtonDown()
        || !isOverCalendar(point))
        return false;
    QWindow *window = surfaceWindow_ ? surfaceWindow_.data() : viewWindow_.data();
    if (!window)
        return false;
    const double s = scale();
    // Qt's events use logical coordinates: at scale 2 the screen point (640, 400) becomes (320,
    // 200).
    const QPointF global(point.x() / s, point.y() / s);
    const QPointF local = window->mapFromGlobal(global);
    // The event is created on the heap because postEvent takes ownership and delivers it later
    // from the event loop.
    QCoreApplication::postEvent(window,
                                new QWheelEvent(local, global, QPoint(), angleDelta, Qt::NoButton,
                                                modifiers & (Qt::ControlModifier | Qt::ShiftModifier),
                                                Qt::NoScrollPhase, false));
    return true;
}

void MirvoPopoverHost::takeIconSnapshot()
{
    if (!pinned_ || !iconWatcher_)
        return;
    // A failed snapshot makes the icon list invalid, which turns off the main window's drag area
    // and the hover test until one succeeds.
    iconsValid_ = iconWatcher_->snapshot(icons_);
    if (hasModalPopover()) {
        syncSurface(false);
        return;
    }
    updateMainWindowInput();
    // The icons may have moved under a resting pointer, so the old answer goes and the pointer is
    // judged again at once.
    remembered_.reset();
    updateDesktopInput();
}

void MirvoPopoverHost::customEvent(QEvent *event)
{
    if (event->type() == desktopIconsChangedEvent())
        takeIconSnapshot();
}

} // namespace runner
