/*
 * Turns Qt's mouse, wheel and key events, caught by one application-wide filter, into pointer and
 * early key events. A press gets a record at its down; targets from the innermost widget outwards,
 * then the press's own routes, then the global ones hear its events until an up or cancel removes
 * the record. Gesture members of a press compete in the arena, which closes after the down and is
 * swept after the up. Deletion passed to retire() during a dispatch waits for the outermost one to
 * end. The classes at the end watch a single window's input for one host widget.
 */
#include "shared/app/pointer_router.h"

#include "shared/app/pointer_reach_at.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace ui {

ViewId viewIdOf(const QWidget *widget) { return widget ? widget->window() : nullptr; }

namespace {

// A Qt button under a press takes part in the press's arena as the innermost
// recogniser would: it wins the sweep (its own click goes on), and when another
// gesture wins (a long press, a drag) its press is undone, so it does not click.
class NativeButtonMember final : public GestureArenaMember {
public:
    NativeButtonMember(QAbstractButton *button, bool *synthesizing) : button_(button), synthesizing_(synthesizing) {}
    // The arena keeps plain pointers, so the member has to leave it before it goes; leaving may
    // let the last remaining member win.
    ~NativeButtonMember() { PointerRouter::instance().arena().forget(this); }

    void acceptGesture(int) override {}
    void rejectGesture(int) override
    {
        // A button that has already let go, or was deleted under the press, has no press to undo.
        if (!button_ || !button_->isDown())
            return;
        // A release far outside: the button lets go without clicking and ignores
        // the rest of the press.
        const QPointF outside(-1e6, -1e6);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, button_->mapToGlobal(outside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        *synthesizing_ = true;
        // The flag makes the router's own event filter pass over this release. Without it
        // handleMouse() would see a release with no buttons held and end the real press with an
        // up.
        QCoreApplication::sendEvent(button_, &release);
        *synthesizing_ = false;
    }

private:
    QPointer<QAbstractButton> button_;
    bool *synthesizing_;
};

PointerDevice deviceOf(const QPointingDevice *device)
{
    // An event without a device counts as a mouse. So does a touch pad here, through the default
    // case; handleWheel() tells trackpads apart itself.
    if (!device)
        return PointerDevice::mouse;
    switch (device->type()) {
    case QInputDevice::DeviceType::TouchScreen: return PointerDevice::touch;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush: return PointerDevice::stylus;
    default: return PointerDevice::mouse;
    }
}

template <typename Fn> void callHandler(const std::function<Fn> &handler, const PointerEvent &event)
{
    // The listener may go with its widget inside the handler.
    if (handler) {
        const std::function<Fn> copy = handler;
        copy(event);
    }
}

} // namespace

struct PointerRouter::Record {
    int pointer = 0;
    PointerDevice device = PointerDevice::mouse;
    ViewId view = nullptr;
    QPointF position;
    QPointF screenPosition;
    Qt::KeyboardModifiers modifiers;
    quint64 timestamp = 0;
    // Null where a target went away.
    std::vector<PointerTarget *> targets;
    // The Qt button among the hits and where it lies among the targets.
    std::unique_ptr<NativeButtonMember> button;
    size_t buttonAt = 0;
    // Handlers that follow this press wherever it goes, whichever widgets were hit.
    std::vector<PointerHandler *> routes;
    // Set once the up or cancel has been delivered. It stops a delivery still under way further up
    // the stack and turns a later cancelPointer() for the same press into a no-op.
    bool ended = false;
};

// Targets -------------------------------------------------------------------

PointerTarget::PointerTarget(QWidget *host) : QObject(host), host_(host) { PointerRouter::instance().attach(this); }

PointerTarget::~PointerTarget() { PointerRouter::instance().detach(this); }

void PointerListener::handlePointerEvent(const PointerEvent &event)
{
    switch (event.phase) {
    case PointerPhase::down: callHandler(onDown, event); break;
    case PointerPhase::move: callHandler(onMove, event); break;
    case PointerPhase::up: callHandler(onUp, event); break;
    case PointerPhase::cancel: callHandler(onCancel, event); break;
    case PointerPhase::scroll: callHandler(onScroll, event); break;
    }
}

// Arena ---------------------------------------------------------------------

void GestureArena::add(int pointer, GestureArenaMember *member)
{
    State &state = arenas_[pointer];
    // A member joins once per pointer, and the order of joining matters: the first member wins a
    // sweep.
    if (std::find(state.members.begin(), state.members.end(), member) == state.members.end())
        state.members.push_back(member);
}

// Until this call claims are only noted, so members that join late in the down still take part.
// Closing settles what is already clear: a noted claim wins, and a lone member wins without
// claiming.
void GestureArena::close(int pointer)
{
    auto it = arenas_.find(pointer);
    if (it == arenas_.end())
        return;
    it->second.open = false;
    tryResolve(pointer);
}

void GestureArena::sweep(int pointer)
{
    auto it = arenas_.find(pointer);
    if (it == arenas_.end())
        return;
    // A held arena outlives the up, for instance for a gesture that needs a second tap; the sweep
    // is remembered and carried out by release().
    if (it->second.held) {
        it->second.pendingSweep = true;
        return;
    }
    // The members are moved out and the arena erased before anyone is called, so a callback that
    // resolves or sweeps the same pointer finds no arena and cannot decide it twice.
    const std::vector<GestureArenaMember *> members = std::move(it->second.members);
    arenas_.erase(it);
    if (members.empty())
        return;
    // With no claim by the end of the press the first to join wins. The down is delivered from the
    // inside out, so this is normally the innermost member.
    members.front()->acceptGesture(pointer);
    for (size_t i = 1; i < members.size(); ++i)
        members[i]->rejectGesture(pointer);
}

void GestureArena::hold(int pointer)
{
    if (auto it = arenas_.find(pointer); it != arenas_.end())
        it->second.held = true;
}

void GestureArena::release(int pointer)
{
    auto it = arenas_.find(pointer);
    if (it == arenas_.end())
        return;
    it->second.held = false;
    // Only a sweep that came during the hold is made up for; if the pointer is still down, the
    // arena goes on as before.
    if (it->second.pendingSweep)
        sweep(pointer);
}

void GestureArena::resolve(int pointer, GestureArenaMember *member, bool accepted)
{
    auto it = arenas_.find(pointer);
    if (it == arenas_.end())
        return;
    State &state = it->second;
    auto at = std::find(state.members.begin(), state.members.end(), member);
    // A member that has left or was never in this arena has no say, so a late call changes
    // nothing.
    if (at == state.members.end())
        return;
    if (!accepted) {
        state.members.erase(at);
        // Read before the callback, which may erase the arena and leave the state reference
        // dangling; tryResolve() looks the arena up again for the same reason.
        const bool open = state.open;
        member->rejectGesture(pointer);
        if (!open)
            tryResolve(pointer);
        return;
    }
    // The first claim made while the arena is open is kept and later ones are ignored. The
    // claimant hears of its win at close(), not from this call.
    if (state.open) {
        if (!state.eagerWinner)
            state.eagerWinner = member;
        return;
    }
    resolveInFavourOf(pointer, member);
}

void GestureArena::forget(GestureArenaMember *member)
{
    // Resolving can erase arenas, so the pointers are collected first and settled once the walk
    // over the map is over.
    std::vector<int> touched;
    for (auto &[pointer, state] : arenas_) {
        auto at = std::find(state.members.begin(), state.members.end(), member);
        if (at == state.members.end())
            continue;
        state.members.erase(at);
        if (state.eagerWinner == member)
            state.eagerWinner = nullptr;
        touched.push_back(pointer);
    }
    // An arena still open is left for close(), as more members may join it. Each one is looked up
    // anew because settling an earlier one runs callbacks.
    for (int pointer : touched)
        if (auto it = arenas_.find(pointer); it != arenas_.end() && !it->second.open)
            tryResolve(pointer);
}

bool GestureArena::contains(int pointer, const GestureArenaMember *member) const
{
    auto it = arenas_.find(pointer);
    return it != arenas_.end()
           && std::find(it->second.members.begin(), it->second.members.end(), member) != it->second.members.end();
}

// Settles a closed arena as far as it can. No members: it is erased. A noted claim: that member
// wins. One member: it wins by default. Two or more without a claim: nothing happens, and the
// arena waits for a claim, a withdrawal or the sweep.
void GestureArena::tryResolve(int pointer)
{
    auto it = arenas_.find(pointer);
    if (it == arenas_.end())
        return;
    State &state = it->second;
    if (state.members.empty()) {
        arenas_.erase(it);
    } else if (state.eagerWinner) {
        resolveInFavourOf(pointer, state.eagerWinner);
    } else if (state.members.size() == 1) {
        GestureArenaMember *only = state.members.front();
        // Erased before the call, so the winner's callback finds the contest over.
        arenas_.erase(it);
        only->acceptGesture(pointer);
    }
}

void GestureArena::resolveInFavourOf(int pointer, GestureArenaMember *winner)
{
    auto it = arenas_.find(pointer);
    if (it == arenas_.end())
        return;
    const std::vector<GestureArenaMember *> members = std::move(it->second.members);
    arenas_.erase(it);
    // The losers are told first, so they have let go by the time the winner starts to act.
    for (GestureArenaMember *m : members)
        if (m != winner)
            m->rejectGesture(pointer);
    winner->acceptGesture(pointer);
}

// Scroll signals ------------------------------------------------------------

void PointerSignalResolver::registerHandler(const PointerEvent &event,
                                            std::function<bool(const PointerEvent &)> handler)
{
    // The first handler to register for the event being dispatched is kept. Targets are asked from
    // the inside out, so the innermost of two nested scrollables takes the wheel; registering for
    // any other event is refused.
    if (current_ != &event || chosen_)
        return;
    chosen_ = std::move(handler);
}

bool PointerSignalResolver::resolve(const PointerEvent &event)
{
    // Registration ends here: a handler that tries to register while the chosen one runs no longer
    // matches the current event.
    current_ = nullptr;
    if (!chosen_)
        return false;
    // Taken out of the member before it runs, since the handler may set off another wheel
    // dispatch, which uses the same field.
    const auto chosen = std::move(chosen_);
    chosen_ = nullptr;
    return chosen(event);
}

// Router --------------------------------------------------------------------

PointerRouter &PointerRouter::instance()
{
    // Never deleted: targets of widgets that outlive the application still detach.
    static PointerRouter *router = new PointerRouter;
    return *router;
}

PointerRouter::PointerRouter()
{
    // The filter is installed nowhere else, so the first call of instance() has to come after the
    // application object exists; otherwise no events are heard.
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

PointerRouter::Busy::Busy() { ++instance().busy_; }

PointerRouter::Busy::~Busy()
{
    PointerRouter &router = instance();
    // Dispatches nest when a handler causes another event. Only the outermost one, bringing the
    // count to zero, runs the retired deleters, as the outer ones may still be using those
    // objects.
    if (--router.busy_ > 0)
        return;
    while (!router.retired_.empty()) {
        // The batch is taken out of the member before it runs, so a deleter that dispatches or
        // retires something cannot change the list being walked.
        auto retired = std::move(router.retired_);
        router.retired_.clear();
        for (auto &deleter : retired)
            deleter();
    }
}

void PointerRouter::retire(std::function<void()> deleter)
{
    // With no dispatch on the stack nobody can be in the middle of a call to the object, so it is
    // deleted at once.
    if (busy_ > 0)
        retired_.push_back(std::move(deleter));
    else
        deleter();
}

Subscription PointerRouter::addGlobalRoute(std::function<void(const PointerEvent &)> route)
{
    return globalRoutes_.listen(std::move(route));
}

Subscription PointerRouter::addEarlyKeyHandler(std::function<bool(const EarlyKeyEvent &)> handler)
{
    return keyHandlers_.listen([this, handler = std::move(handler)](const EarlyKeyEvent &event) {
        // The flag is only ever raised, so a handler that declines the key does not undo an
        // earlier one's answer.
        if (handler(event) && keyRound_)
            keyRound_->handled = true;
    });
}

void PointerRouter::attach(PointerTarget *target) { targets_[target->host()].push_back(target); }

void PointerRouter::detach(PointerTarget *target)
{
    auto it = targets_.find(target->host());
    if (it != targets_.end()) {
        auto &list = it.value();
        list.erase(std::remove(list.begin(), list.end(), target), list.end());
        if (list.empty())
            targets_.erase(it);
    }
    // A target that goes during a press is replaced by null rather than erased: deliver() and the
    // down loop walk these lists by index, and a shorter list would make them skip the next
    // target.
    for (auto &record : records_)
        std::replace(record->targets.begin(), record->targets.end(), target, static_cast<PointerTarget *>(nullptr));
    // A wheel has no record; its target list lives on the stack of dispatch() and is reached
    // through this pointer.
    if (scrollTargets_)
        std::replace(scrollTargets_->begin(), scrollTargets_->end(), target, static_cast<PointerTarget *>(nullptr));
}

std::shared_ptr<PointerRouter::Record> PointerRouter::find(int pointer) const
{
    for (const auto &record : records_)
        if (record->pointer == pointer)
            return record;
    return nullptr;
}

bool PointerRouter::isDown(int pointer) const { return find(pointer) != nullptr; }

std::optional<PointerDevice> PointerRouter::deviceOfPointer(int pointer) const
{
    const auto record = find(pointer);
    return record ? std::optional<PointerDevice>(record->device) : std::nullopt;
}

std::vector<int> PointerRouter::downPointers() const
{
    std::vector<int> ids;
    for (const auto &record : records_)
        ids.push_back(record->pointer);
    return ids;
}

void PointerRouter::addRoute(int pointer, PointerHandler *route)
{
    // A route can be added only while the pointer is down, and is dropped with the record, so it
    // never carries over to another press.
    if (auto record = find(pointer))
        if (std::find(record->routes.begin(), record->routes.end(), route) == record->routes.end())
            record->routes.push_back(route);
}

void PointerRouter::removeRoute(int pointer, PointerHandler *route)
{
    if (auto record = find(pointer))
        record->routes.erase(std::remove(record->routes.begin(), record->routes.end(), route), record->routes.end());
}

// Climbs from the hit widget to its window and gathers targets on the way, innermost first. The
// first enabled button met is returned too, and a null entry marks its place just before its own
// targets; callers have to take that mark out.
void PointerRouter::collectTargets(QWidget *hit, std::vector<PointerTarget *> &into, QWidget **button) const
{
    *button = nullptr;
    for (QWidget *w = hit; w; w = w->parentWidget()) {
        if (!*button && w->isEnabled())
            if (auto *b = qobject_cast<QAbstractButton *>(w)) {
                *button = b;
                // Where it lies among the targets.
                into.push_back(nullptr);
            }
        if (auto it = targets_.constFind(w); it != targets_.constEnd())
            into.insert(into.end(), it.value().begin(), it.value().end());
        if (w->isWindow())
            break;
    }
}

void PointerRouter::deliver(Record &record, const PointerEvent &event)
{
    // An end reached inside a handler, such as a cancelPointer() call, stops the rest of this
    // delivery, so no target hears a move after the cancel.
    for (size_t i = 0; i < record.targets.size() && !record.ended; ++i)
        if (PointerTarget *target = record.targets[i])
            target->handlePointerEvent(event);
}

void PointerRouter::route(const PointerEvent &event, Record *record)
{
    if (record && !record->routes.empty()) {
        // The walk uses a copy because handlers add and remove routes as they run. One removed
        // during the round is skipped by the second look-up, and one added waits for the next
        // event.
        const std::vector<PointerHandler *> routes = record->routes;
        for (PointerHandler *handler : routes)
            if (std::find(record->routes.begin(), record->routes.end(), handler) != record->routes.end())
                handler->handlePointerEvent(event);
    }
    if (globalRoutes_.hasListeners())
        globalRoutes_.send(event);
}

void PointerRouter::end(int pointer)
{
    records_.erase(
        std::remove_if(records_.begin(), records_.end(), [pointer](const auto &r) { return r->pointer == pointer; }),
        records_.end());
}

bool PointerRouter::dispatch(const PointerEvent &event)
{
    // Keeps retired objects alive until this event has passed through all its handlers.
    Busy busy;
    switch (event.phase) {
    case PointerPhase::down: {
        auto record = std::make_shared<Record>();
        record->pointer = event.pointer;
        record->device = event.device;
        record->view = event.view;
        record->position = event.position;
        record->screenPosition = event.screenPosition;
        record->modifiers = event.modifiers;
        record->timestamp = event.timestamp;
        QWidget *button = nullptr;
        collectTargets(event.hit, record->targets, &button);
        if (button) {
            // With a listener L on a label inside a button and a listener P on the button's
            // parent, the list is L, null, P. The button's place is 1, and once the mark is erased
            // the targets are L, P.
            const auto at = std::find(record->targets.begin(), record->targets.end(), nullptr);
            record->buttonAt = size_t(at - record->targets.begin());
            record->targets.erase(at);
            // A plain click on a button with no gesture around it needs no arena.
            if (!record->targets.empty() && event.buttons == Qt::LeftButton)
                record->button
                    = std::make_unique<NativeButtonMember>(static_cast<QAbstractButton *>(button), &synthesizing_);
        }
        // The record is listed before any target is called, because addRoute() and isDown() look
        // it up there and recognisers need them during the down.
        records_.push_back(record);
        // The loop runs one step past the last target so that a button lying after all of them
        // still joins. Joining at its own place keeps the arena's order from the inside out.
        for (size_t i = 0; i <= record->targets.size() && !record->ended; ++i) {
            if (record->button && i == record->buttonAt)
                arena_.add(event.pointer, record->button.get());
            if (i < record->targets.size())
                if (PointerTarget *target = record->targets[i])
                    target->handlePointerEvent(event);
        }
        route(event, record.get());
        // Closed only after targets and routes have heard the down, as each of them may still add
        // a member.
        arena_.close(event.pointer);
        return false;
    }
    case PointerPhase::move: {
        auto record = find(event.pointer);
        // A move for an unknown pointer reaches the global routes alone. For a known one the
        // latest values are stored, and cancelPointer() builds its event from them.
        if (record) {
            record->position = event.position;
            record->screenPosition = event.screenPosition;
            record->modifiers = event.modifiers;
            record->timestamp = event.timestamp;
            deliver(*record, event);
        }
        route(event, record.get());
        return false;
    }
    case PointerPhase::up:
    case PointerPhase::cancel: {
        auto record = find(event.pointer);
        if (record) {
            // A Qt button under a cancelled press lets go without clicking, even
            // when it had won the press: the rest of the press never reaches it.
            if (event.phase == PointerPhase::cancel && record->button)
                record->button->rejectGesture(event.pointer);
            deliver(*record, event);
            // Set after the delivery, which would stop at once if it were set before. From here on
            // a route that cancels this pointer changes nothing.
            record->ended = true;
        }
        route(event, record.get());
        // The sweep follows the routing, so a recogniser can still claim or withdraw on the up
        // itself before the first member wins by default. A cancel does not sweep, which would
        // hand a broken-off press to a winner.
        if (event.phase == PointerPhase::up)
            arena_.sweep(event.pointer);
        end(event.pointer);
        return false;
    }
    case PointerPhase::scroll: {
        std::vector<PointerTarget *> targets;
        QWidget *button = nullptr;
        collectTargets(event.hit, targets, &button);
        targets.erase(std::remove(targets.begin(), targets.end(), nullptr), targets.end());
        // Lets detach() blank a target that goes while the wheel is being delivered. The previous
        // pointer is put back afterwards, as a handler may cause a wheel inside this one.
        std::vector<PointerTarget *> *outer = std::exchange(scrollTargets_, &targets);
        resolver_.current_ = &event;
        resolver_.chosen_ = nullptr;
        for (size_t i = 0; i < targets.size(); ++i)
            if (PointerTarget *target = targets[i])
                target->handlePointerEvent(event);
        scrollTargets_ = outer;
        // Routes run before the resolver, so a global route may register a handler too, but it is
        // used only if no target did.
        route(event, nullptr);
        return resolver_.resolve(event);
    }
    }
    return false;
}

void PointerRouter::cancelPointer(int pointer)
{
    auto record = find(pointer);
    if (!record || record->ended)
        return;
    // Marked before the dispatch: the buttons are still physically down, and handleMouse() drops
    // what follows until they are released or a fresh press comes.
    if (mouse_.pointer == pointer)
        mouse_.cancelled = true;
    PointerEvent cancel;
    cancel.phase = PointerPhase::cancel;
    cancel.device = record->device;
    cancel.pointer = pointer;
    cancel.view = record->view;
    cancel.position = record->position;
    cancel.screenPosition = record->screenPosition;
    cancel.modifiers = record->modifiers;
    cancel.timestamp = record->timestamp;
    dispatch(cancel);
}

// Qt events -----------------------------------------------------------------

bool PointerRouter::isPropagation(QObject *receiver, QEvent *event)
{
    // Qt hands an ignored event on to the parent (a mouse event as a copy), and
    // some widgets send the event they got on to a part of theirs (a scroll area
    // to its scroll bar): the same time stamp and place, at another widget.
    auto *widget = static_cast<QWidget *>(receiver);
    auto *input = static_cast<QInputEvent *>(event);
    // Describes one delivery well enough to know it again: type and time stamp, with the key and
    // repeat flag for key events or the global place for the others.
    Delivery delivery{int(event->type()), input->timestamp(), QPointF(), 0, false};
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
        || event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        delivery.key = key->key();
        delivery.autoRepeat = key->isAutoRepeat();
    } else {
        delivery.place = static_cast<QSinglePointEvent *>(event)->globalPosition();
    }
    bool continues = false;
    // The same event object at another widget was handed on. A copy has a different address, so it
    // counts only when this widget is an ancestor of the last receiver; an equal event elsewhere
    // is taken as new.
    if (delivery == lastDelivery_ && lastReceiver_ && lastReceiver_ != widget) {
        continues = lastEvent_ == event;
        for (const QWidget *w = lastReceiver_->parentWidget(); w && !continues; w = w->parentWidget())
            continues = w == widget;
    }
    // Stored for a continuation too, so each step up the parents is compared with the step before
    // it.
    lastDelivery_ = delivery;
    lastEvent_ = event;
    lastReceiver_ = widget;
    return continues;
}

bool PointerRouter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        // The window system's event comes to the QWindow first and to a widget after that. The
        // window's copy is dealt with here; a widget's copy takes the path below.
        if (watched->isWindowType() && event->spontaneous()) {
            windowRelease(static_cast<QMouseEvent *>(event));
            return false;
        }
        [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (event->type() == QEvent::MouseMove && watched->isWindowType() && event->spontaneous()) {
            windowMove(static_cast<QMouseEvent *>(event));
            return false;
        }
        if (synthesizing_ || !watched->isWidgetType() || isPropagation(watched, event))
            return false;
        handleMouse(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::Wheel:
        if (!watched->isWidgetType() || isPropagation(watched, event))
            return false;
        return handleWheel(static_cast<QWidget *>(watched), static_cast<QWheelEvent *>(event));
    case QEvent::TouchCancel:
        // The touch being followed is the one in mouse_, whose record says which device began it.
        // A real mouse press is not broken off by a touch cancel.
        if (mouse_.pointer && !mouse_.cancelled)
            if (auto record = find(mouse_.pointer); record && record->device == PointerDevice::touch)
                cancelPointer(mouse_.pointer);
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!watched->isWidgetType() || isPropagation(watched, event))
            return false;
        return handleKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
    default: return false;
    }
}

PointerEvent PointerRouter::fromSinglePoint(QWidget *receiver, const QSinglePointEvent *event) const
{
    PointerEvent e;
    e.pointer = mouse_.pointer;
    QWidget *view = receiver->window();
    e.view = view;
    // Positions are kept in the window's coordinates whichever widget received the event, so moves
    // delivered to different widgets can be compared.
    e.position = view == receiver ? event->position() : receiver->mapTo(view, event->position());
    e.screenPosition = event->globalPosition();
    e.buttons = event->buttons();
    e.modifiers = event->modifiers();
    e.timestamp = event->timestamp();
    return e;
}

PointerEvent PointerRouter::fromMouse(QWidget *receiver, QMouseEvent *event, PointerPhase phase) const
{
    PointerEvent e = fromSinglePoint(receiver, event);
    e.phase = phase;
    e.device = deviceOf(event->pointingDevice());
    return e;
}

void PointerRouter::windowRelease(QMouseEvent *event)
{
    // The window hears the release before it looks for a widget to hand it to,
    // and may find none (the pressed widget went meanwhile): the press ends
    // here, and the widget's copy, when it comes, finds no press.
    if (event->buttons() != Qt::NoButton || !mouse_.pointer)
        return;
    const auto record = find(mouse_.pointer);
    if (mouse_.cancelled || !record) {
        mouse_ = Mouse{};
        return;
    }
    PointerEvent up;
    up.phase = PointerPhase::up;
    up.device = record->device;
    up.pointer = mouse_.pointer;
    up.view = record->view;
    up.position = event->position();
    up.screenPosition = event->globalPosition();
    up.modifiers = event->modifiers();
    up.timestamp = event->timestamp();
    // Cleared before the dispatch, so the widget's copy of this release finds no press, even if a
    // handler runs an event loop of its own.
    mouse_ = Mouse{};
    dispatch(up);
}

void PointerRouter::windowMove(QMouseEvent *event)
{
    // A list rebuilt under a press takes the pressed widget with it, and Qt
    // then delivers the held button's moves to no widget: they are heard here,
    // so a drag that outlives its source still follows the pointer. While the
    // widget stands its own copy comes, and this one is not needed.
    if (!mouse_.pointer || mouse_.cancelled || mouse_.pressed || event->buttons() == Qt::NoButton)
        return;
    const auto record = find(mouse_.pointer);
    // A position the record already has brings no news, so it is not sent again.
    if (!record || record->position == event->position())
        return;
    PointerEvent move;
    move.phase = PointerPhase::move;
    move.device = record->device;
    move.pointer = mouse_.pointer;
    move.view = record->view;
    move.position = event->position();
    move.screenPosition = event->globalPosition();
    move.buttons = event->buttons();
    move.modifiers = event->modifiers();
    move.timestamp = event->timestamp();
    mouse_.buttons = event->buttons();
    dispatch(move);
}

void PointerRouter::handleMouse(QWidget *receiver, QMouseEvent *event)
{
    const Qt::MouseButtons held = event->buttons();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (mouse_.cancelled) {
            // A press of its own starts afresh; one added to the cancelled press is dropped.
            if (held != event->button())
                return;
            mouse_ = Mouse{};
        }
        // Its release went unseen: that press ends and this one starts.
        if (mouse_.pointer && (mouse_.buttons & event->button())) {
            cancelPointer(mouse_.pointer);
            mouse_ = Mouse{};
        }
        if (mouse_.pointer) {
            // All buttons share one press: with the left one held, pressing the right one sends a
            // move carrying both and starts no second pointer.
            if (held != mouse_.buttons) {
                mouse_.buttons = held;
                dispatch(fromMouse(receiver, event, PointerPhase::move));
            }
            return;
        }
        // The state is filled in before the event is made, because fromSinglePoint() reads the
        // pointer id from it.
        mouse_.pointer = newPointerId();
        mouse_.buttons = held;
        mouse_.pressed = receiver;
        PointerEvent down = fromMouse(receiver, event, PointerPhase::down);
        down.hit = receiver;
        dispatch(down);
        return;
    }
    case QEvent::MouseButtonRelease: {
        if (mouse_.cancelled) {
            if (!held)
                mouse_ = Mouse{};
            return;
        }
        if (!mouse_.pointer)
            return;
        // Releasing one of two buttons is a move as well; the up waits until none is held.
        if (held) {
            if (held != mouse_.buttons) {
                mouse_.buttons = held;
                dispatch(fromMouse(receiver, event, PointerPhase::move));
            }
            return;
        }
        // Made before the reset, which clears the id it needs. The reset comes before the dispatch
        // so that a handler that starts a new press does not have it wiped on return.
        PointerEvent up = fromMouse(receiver, event, PointerPhase::up);
        mouse_ = Mouse{};
        dispatch(up);
        return;
    }
    default: {
        if (mouse_.cancelled) {
            if (!held)
                mouse_ = Mouse{};
            return;
        }
        if (!mouse_.pointer)
            return;
        if (!held) {
            // The release went where this filter did not see it.
            cancelPointer(mouse_.pointer);
            mouse_ = Mouse{};
            return;
        }
        const PointerEvent move = fromMouse(receiver, event, PointerPhase::move);
        // A move that went nowhere (Qt repeats the position around a release).
        if (held == mouse_.buttons)
            if (auto record = find(mouse_.pointer); record && record->position == move.position)
                return;
        mouse_.buttons = held;
        dispatch(move);
        return;
    }
    }
}

bool PointerRouter::handleWheel(QWidget *receiver, QWheelEvent *event)
{
    PointerEvent e = fromSinglePoint(receiver, event);
    e.phase = PointerPhase::scroll;
    const bool trackpad
        = event->phase() != Qt::NoScrollPhase
          || (event->pointingDevice() && event->pointingDevice()->type() == QInputDevice::DeviceType::TouchPad);
    e.device = trackpad ? PointerDevice::trackpad : deviceOf(event->pointingDevice());
    // Qt counts a notch as 120 eighths of a degree, positive away from the user.
    e.scrollDelta = !event->pixelDelta().isNull() ? -QPointF(event->pixelDelta())
                                                  : -QPointF(event->angleDelta()) / 120.0 * wheelNotchPixels();
    e.hit = receiver;
    const bool handled = dispatch(e);
    // Taken by a handler: Qt hands it to no parent and scrolls nothing.
    if (handled)
        event->accept();
    return handled;
}

bool PointerRouter::runKeyHandlers(const EarlyKeyEvent &event)
{
    if (!keyHandlers_.hasListeners())
        return false;
    KeyRound round;
    // The round lives on the stack and the handlers' wrappers report into it. The outer one is put
    // back afterwards, so a key sent from inside a handler does not mix its answer with this one.
    KeyRound *outer = std::exchange(keyRound_, &round);
    keyHandlers_.send(event);
    keyRound_ = outer;
    return round.handled;
}

bool PointerRouter::handleKey(QWidget *receiver, QKeyEvent *event)
{
    EarlyKeyEvent e;
    e.key = event->key();
    e.modifiers = event->modifiers();
    e.text = event->text();
    e.view = receiver->window();
    // Worked out before the cases below clear the record. Key, time stamp and repeat flag must all
    // agree, so an answer kept from another press is not used.
    const bool matches = keyDecision_.valid && keyDecision_.key == event->key()
                         && keyDecision_.timestamp == event->timestamp()
                         && keyDecision_.autoRepeat == event->isAutoRepeat();
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The window system asks whether the key is a shortcut before it delivers
        // it: a handler that takes it decides here, so no shortcut fires.
        e.phase = event->isAutoRepeat() ? EarlyKeyEvent::Phase::repeat : EarlyKeyEvent::Phase::down;
        const bool handled = runKeyHandlers(e);
        // Kept for the KeyPress that follows, so the handlers are not run a second time for the
        // same key.
        keyDecision_ = KeyDecision{true, event->key(), event->timestamp(), event->isAutoRepeat(), handled};
        if (handled)
            event->accept();
        return handled;
    }
    case QEvent::KeyPress: {
        keyDecision_.valid = false;
        // The question was put at ShortcutOverride, and its answer is returned: true keeps the
        // press from the widget. A press that had no such event before it runs the handlers now.
        if (matches)
            return keyDecision_.handled;
        e.phase = event->isAutoRepeat() ? EarlyKeyEvent::Phase::repeat : EarlyKeyEvent::Phase::down;
        return runKeyHandlers(e);
    }
    default:
        keyDecision_.valid = false;
        // Some window systems release a held key before each repeat: the key is still down.
        e.phase = event->isAutoRepeat() ? EarlyKeyEvent::Phase::repeat : EarlyKeyEvent::Phase::up;
        return runKeyHandlers(e);
    }
}

double wheelNotchPixels()
{
    // A notch is one gesture: its travel is what the platform scrolls for it.
    return 20.0 * std::max(1, QApplication::wheelScrollLines());
}

bool deliverWheel(QWidget *view, QPointF position, QPoint pixelDelta, QPoint angleDelta,
                  const QPointingDevice *device, quint64 timestamp)
{
    if (!view || !QRectF(view->rect()).contains(position))
        return false;
    // childAt() gives null where no child lies, and the view itself then takes the wheel.
    QWidget *receiver = view->childAt(position.toPoint());
    if (!receiver)
        receiver = view;
    const QPointF global = view->mapToGlobal(position);
    // The kit tells a wheel handed on to a parent by its time and place: two
    // wheels at one place never share a time.
    static quint64 lastTimestamp = 0;
    // Two calls that both pass 0 get at least 1 and 2. The walk below reuses one stamp for each
    // parent, so the router recognises those as one wheel and dispatches it once.
    timestamp = std::max(timestamp, lastTimestamp + 1);
    lastTimestamp = timestamp;
    // Qt hands a wheel it made itself to one widget only (no propagation to
    // the parents): the walk up is done here, as Qt does for the window system's.
    for (QWidget *w = receiver; w; w = w->parentWidget()) {
        QWheelEvent wheel(w->mapFromGlobal(global), global, pixelDelta, angleDelta, Qt::NoButton,
                          QGuiApplication::keyboardModifiers(), Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized,
                          device);
        wheel.setTimestamp(timestamp);
        const bool delivered = QCoreApplication::sendEvent(w, &wheel);
        // The first widget to accept the wheel ends the walk. One that ignores it passes it on, up
        // to the window or to a widget that forbids propagation.
        if (delivered && wheel.isAccepted())
            return true;
        if (w->isWindow() || w->testAttribute(Qt::WA_NoMousePropagation))
            break;
    }
    return false;
}

// Window input ----------------------------------------------------------------

WindowInputWatch::WindowInputWatch(QWidget *host) : QObject(host), host_(host)
{
    // The host is watched as well as its window, because its Show and ParentChange events are the
    // moments to look for the window again.
    host_->installEventFilter(this);
    follow();
}

WindowInputWatch::~WindowInputWatch()
{
    if (window_)
        window_->removeEventFilter(this);
}

void WindowInputWatch::follow()
{
    // A window has no handle before it is shown, and the host may move to another.
    QWindow *window = host_->window() ? host_->window()->windowHandle() : nullptr;
    // Called again for the same window, this leaves the filter as it is; otherwise the old window
    // loses it first, so only one window is listened to.
    if (window == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
}

bool WindowInputWatch::hostOwns(QPointF windowPosition) const
{
    if (!host_->isVisible())
        return false;
    QWidget *top = host_->window();
    // Nothing of the host lies outside its box: no search of the window.
    if (!QRect(host_->mapTo(top, QPoint()), host_->size()).contains(windowPosition.toPoint()))
        return false;
    // Being inside the box is not enough, as another widget may lie on top: the topmost child at
    // the point has to be the host or something within it.
    QWidget *at = top->childAt(windowPosition.toPoint());
    return at && (at == host_ || host_->isAncestorOf(at));
}

bool WindowInputWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host_) {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            follow();
    } else if (watched == window_) {
        windowEvent(event);
    }
    // Events are only observed, so the window and the host go on to handle them as usual.
    return false;
}

namespace {

// The handlers of the live PointerReach objects, for the hit test that reaches them.
QHash<const QObject *, PointerReach::Handler> &reachHandlers()
{
    static QHash<const QObject *, PointerReach::Handler> handlers;
    return handlers;
}

} // namespace

PointerReach::PointerReach(QWidget *host, Handler onReach) : WindowInputWatch(host), onReach_(std::move(onReach))
{
    reachHandlers().insert(this, onReach_);
    // Only the address is used as the key, since by the time destroyed is sent just the QObject
    // part is left. The captured pointer must not be used for anything else.
    connect(this, &QObject::destroyed, [self = static_cast<const QObject *>(this)] { reachHandlers().remove(self); });
}

bool reachPaintedViewsAt(QWidget *widget, QWidget *view, QPointF position)
{
    bool reached = false;
    // Goes up from the widget and stops after the view, calling the handlers found among each
    // widget's direct children. The point is mapped anew for each widget, and the false says that
    // nothing is pressed.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        for (QObject *child : w->children()) {
            const auto it = reachHandlers().constFind(child);
            if (it == reachHandlers().constEnd() || !*it)
                continue;
            const PointerReach::Handler reach = *it;
            reach(w == view ? position : w->mapFrom(view, position), false);
            reached = true;
        }
        if (w == view)
            break;
    }
    return reached;
}

void PointerReach::windowEvent(QEvent *event)
{
    QPointF at;
    bool pressing = false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A drag on its way reaches nothing new.
        if (mouse->buttons() != Qt::NoButton)
            return;
        at = mouse->position();
        break;
    }
    case QEvent::MouseButtonPress:
        at = static_cast<QMouseEvent *>(event)->position();
        pressing = true;
        break;
    case QEvent::TouchBegin: {
        const auto &points = static_cast<QTouchEvent *>(event)->points();
        // A touch without points has no place to test.
        if (points.isEmpty())
            return;
        at = points.front().position();
        pressing = true;
        break;
    }
    default: return;
    }
    // The point is still in the window's coordinates here, as hostOwns() expects; it is mapped to
    // the host only for the handler.
    if (!onReach_ || !hostOwns(at))
        return;
    // Runs from a copy, so the handler outlasts this object should the call delete it.
    const Handler reach = onReach_;
    reach(host()->mapFrom(host()->window(), at), pressing);
}

} // namespace ui
