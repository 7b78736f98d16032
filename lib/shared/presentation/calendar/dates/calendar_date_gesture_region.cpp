/*
 * Turns raw presses on a date into its actions and tells single from double ones. The region's
 * pointer listener records each press and, on desktop hosts that add events, reports it to a tap
 * controller; the recognisers then decide whether it was a tap or a hold and call back into the
 * region. The controller runs two separate machines: tap() for double taps, and the begin,
 * complete and cancel calls for the desktop double click. It may be shared, so pending clicks
 * carry an owning region. Callbacks can destroy the region, so state is cleared before they run.
 */
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/windows_popover_service.h"

#include <QLineF>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The second click of a desktop double click: at least this long after the
// first press, within this long after the first click and this near it.
constexpr qint64 kSettleMs = 40;
constexpr qint64 kClickWindowMs = 300;
constexpr double kClickDistance = 100;
// A second tap counts from just over 100 ms to just under 500 ms.
constexpr qint64 kArmMicros = 100'001;
constexpr qint64 kExpiryMicros = 500'001;

// Runs a copy, because a callback that replaces the configuration or destroys the region would
// otherwise destroy the function while it is running.
template <typename F, typename... A> void call(const F &callback, A &&...args)
{
    // The callback may drop the region that holds it.
    if (callback) {
        const F copy = callback;
        copy(std::forward<A>(args)...);
    }
}

} // namespace

// Controller ----------------------------------------------------------------

CalendarDateTapController::CalendarDateTapController(Clock &clock)
    : clock_(&clock), arm_(clock), expiry_(clock), settle_(clock), window_(clock)
{
}

CalendarDateTapController::~CalendarDateTapController() = default;

bool CalendarDateTapController::tap(CivilDate date)
{
    // Read before reset() clears both. Taps on one date at 0, 50 and 200 ms: the one at 50 isn't
    // armed yet and counts as a new first tap, and the one at 200 comes 150 ms later and makes the
    // double.
    const bool isDouble = armed_ && lastTapped_ == date;
    reset();
    // After a double nothing is remembered, so a third quick tap starts over as a first one.
    if (!isDouble) {
        lastTapped_ = date;
        arm_.startAt(clock_->now().plusMicros(kArmMicros), [this] { armed_ = true; });
        expiry_.startAt(clock_->now().plusMicros(kExpiryMicros), [this] { reset(); });
    }
    return isDouble;
}

void CalendarDateTapController::reset()
{
    arm_.stop();
    expiry_.stop();
    lastTapped_.reset();
    armed_ = false;
    resetMacTap();
}

// Drops the desktop double click only; a double tap being counted by tap() goes on.
void CalendarDateTapController::resetMacTap()
{
    settle_.stop();
    window_.stop();
    hasSettle_ = false;
    hasWindow_ = false;
    firstPosition_.reset();
    date_.reset();
    owner_ = nullptr;
    settled_ = false;
    secondPress_ = false;
}

// Decides whether a press opens a new click or is the second of a double click. Press at 0 ms,
// click accepted at 80: the window stays open until 380, so a press on the same date at 200 and
// near the first is the second one. If any condition fails, the old click is forgotten and this
// press becomes a first.
void CalendarDateTapController::beginMacTap(Owner region, CivilDate date, QPointF position)
{
    if (hasWindow_ && settled_ && date_ == date && firstPosition_
        && QLineF(*firstPosition_, position).length() <= kClickDistance) {
        // The second press of a double click.
        settle_.stop();
        // The window must not run out while the second press is held down. hasWindow_ stays set
        // although the timer has stopped.
        window_.stop();
        owner_ = region;
        secondPress_ = true;
        return;
    }
    resetMacTap();
    owner_ = region;
    date_ = date;
    firstPosition_ = position;
    hasSettle_ = true;
    settle_.start(kSettleMs, [this] { settled_ = true; });
}

void CalendarDateTapController::completeMacTap(CivilDate date, std::function<void()> add, std::function<void()> tap,
                                               Owner region, QPointF position)
{
    // The second click runs the tap action again and then adds the event. State is cleared first,
    // and both callbacks are parameters held by value, so they outlive a region that the tap
    // destroys.
    if (secondPress_ && region == owner_) {
        resetMacTap();
        call(tap);
        call(add);
        return;
    }
    // A click whose press was recorded for another region, or not at all, is taken as a first
    // click; the lines below fill in what beginMacTap would have set.
    if (region != owner_)
        resetMacTap();
    owner_ = region;
    date_ = date;
    if (!firstPosition_)
        firstPosition_ = position;
    if (!hasSettle_) {
        hasSettle_ = true;
        settle_.start(kSettleMs, [this] { settled_ = true; });
    }
    hasWindow_ = true;
    // Counted from the accepted click, not from the press, so a slow first click still leaves the
    // full 300 ms.
    window_.start(kClickWindowMs, [this] { resetMacTap(); });
    // The first click acts at once instead of waiting to see whether a second follows. It comes
    // last, since the callback may tear down the view.
    call(tap);
}

void CalendarDateTapController::cancelMacTap(Owner region)
{
    // Ownership is checked so that one region can't drop a click that another has since taken over
    // on a shared controller.
    if (region == owner_)
        resetMacTap();
}

void CalendarDateTapController::releaseMacTap(Owner region)
{
    if (region != owner_)
        return;
    // A first click waiting for its second press outlives its region: a
    // rebuild (the first click selected the date) puts a new region of the
    // same date under the pointer, and the second press there completes it.
    if (hasWindow_ && !secondPress_)
        owner_ = nullptr;
    else
        resetMacTap();
}

void CalendarDateTapController::cancelUnfinishedMacTap(Owner region)
{
    // A second press whose click was not accepted, or a first that never was.
    if (secondPress_ || !hasWindow_)
        cancelMacTap(region);
}

// Region --------------------------------------------------------------------

CalendarDateGestureRegion::CalendarDateGestureRegion(QWidget *child, Config config, QWidget *parent)
    : View(parent), child_(child), config_(std::move(config))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);

    // Innermost first: the recognisers, the region's listener, the anchor.
    detector_ = new ui::GestureDetector(this);
    listener_ = new ui::PointerListener(this);
    listener_->onDown = [this](const ui::PointerEvent &e) { pointerDown(e); };
    listener_->onUp = [this](const ui::PointerEvent &e) { pointerUp(e); };
    listener_->onCancel = [this](const ui::PointerEvent &e) { pointerCancel(e); };
    anchor_ = new CalendarEditorAnchor(
        this, CalendarEditorAnchor::Config{config_.date, std::nullopt, CalendarEditorAnchor::datePriority, {}});
    rebuild();
}

CalendarDateGestureRegion::~CalendarDateGestureRegion()
{
    // A shared controller is a plain pointer here and has to outlive the region. It may keep a
    // pending click for the region's successor, whereas the region's own controller is simply
    // cleared.
    if (config_.tapController)
        config_.tapController->releaseMacTap(this);
    own_.reset();
    cancel();
}

void CalendarDateGestureRegion::setConfig(Config config)
{
    const Config old = std::exchange(config_, std::move(config));
    // The click is pending on the old controller, so that is the one to tell, even when the new
    // configuration brings another.
    if (old.tapController != config_.tapController || old.date != config_.date || (old.selected && !config_.selected)
        || !macAdd())
        (old.tapController ? old.tapController : &own_)->cancelMacTap(this);

    // On desktop hosts a held press survives a change of date, because start() will use the add
    // action captured when the button went down.
    const bool keepsDate = old.date == config_.date || (activePointer_ && capturedAdd_ && macAdd());
    const bool continues = keepsDate && old.longPressDurationMs == config_.longPressDurationMs
                           && bool(old.onDateMenu) == bool(config_.onDateMenu)
                           && bool(old.onTimedAdd) == bool(config_.onTimedAdd)
                           && (config_.onDateMenu || config_.onTimedAdd);
    // Also taken when no hold is running; cancel() then just forgets the press without calling
    // anything.
    if (!continues)
        cancel();

    markNeedsRebuild();
    rebuildIfNeeded();
}

// Reads the host's traits, works out which recognisers the configuration needs, and inserts or
// removes only the difference, so those still wanted keep a gesture in progress. Their callbacks
// are then set anew.
void CalendarDateGestureRegion::rebuild()
{
    pointer_ = CalendarInteraction::usesPointer(this);
    desktopHost_ = DesktopPanelRoute::isDesktopHost(this);
    platform_ = DesktopPanelRoute::hostPlatformOf(this);

    const bool add = macAdd();
    const bool secondaryHandler = hasSecondary();
    const bool doubleTap = add ? bool(config_.onTimedAdd) : bool(config_.onDoubleTap);
    const bool tapAct = config_.onTap || add || (config_.tapController && doubleTap);
    const bool wantTap = tapAct || secondaryHandler;
    // With a shared controller double taps are counted in tapAction() from plain taps, so no
    // recogniser is needed for them.
    const bool wantDoubleTap = !add && doubleTap && !config_.tapController;
    // A hold opens the date menu only where there is no pointer; with one, the secondary click
    // does.
    const bool wantLongPress = (config_.onDateMenu && !pointer_) || add;

    // A new hold time makes fresh recognisers.
    if (builtDurationMs_ != config_.longPressDurationMs) {
        detector_->clear();
        tap_ = nullptr;
        doubleTap_ = nullptr;
        longPress_ = nullptr;
        builtDurationMs_ = config_.longPressDurationMs;
    }

    // In this order: a tap wins the sweep of a press nothing else claimed.
    size_t at = 0;
    if (wantTap && !tap_)
        tap_ = detector_->insert(at, std::make_unique<ui::TapRecognizer>());
    else if (!wantTap && tap_)
        detector_->remove(std::exchange(tap_, nullptr));
    // Tracks the slot so the order stays tap, double tap, long press whichever are present: a tap
    // added beside an existing double tap goes to 0, and a new long press then to 2.
    at += tap_ ? 1 : 0;
    if (wantDoubleTap && !doubleTap_)
        doubleTap_ = detector_->insert(at, std::make_unique<ui::DoubleTapRecognizer>());
    else if (!wantDoubleTap && doubleTap_)
        detector_->remove(std::exchange(doubleTap_, nullptr));
    at += doubleTap_ ? 1 : 0;
    if (wantLongPress && !longPress_)
        longPress_ = detector_->insert(at, std::make_unique<ui::LongPressRecognizer>(config_.longPressDurationMs));
    else if (!wantLongPress && longPress_)
        detector_->remove(std::exchange(longPress_, nullptr));

    if (tap_) {
        // The recogniser is reused between rebuilds, so handlers from an earlier add mode have to
        // be cleared.
        tap_->onTapUp = nullptr;
        tap_->onTapCancel = nullptr;
        if (add) {
            tap_->onTapUp
                = [this](const ui::TapDetails &d) { lastDesktopTapPosition_ = desktopTapPosition(d.position); };
            tap_->onTapCancel = [this] { desktopTapController()->cancelMacTap(this); };
        }
        tap_->onTap = tapAct ? std::function<void()>([this] { tapAction(); }) : nullptr;
        tap_->onSecondaryTapUp = secondaryHandler ? std::function<void(const ui::TapDetails &)>(
                                     [this](const ui::TapDetails &d) { secondary(d.position); })
                                                  : nullptr;
    }
    if (doubleTap_)
        doubleTap_->onDoubleTap = [this] { call(config_.onDoubleTap); };
    if (longPress_) {
        longPress_->onLongPressStart = [this](const ui::LongPressDetails &d) { start(d.position); };
        longPress_->onLongPressMoveUpdate = [this](const ui::LongPressDetails &d) {
            // A hold ended by setConfig() while the button is still down reports no more moves.
            if (longPressing_)
                call(config_.onDateMenuMove, d.position);
        };
        longPress_->onLongPressEnd = [this](const ui::LongPressDetails &) { end(); };
        longPress_->onLongPressCancel = [this] { cancel(); };
    }

    std::function<void(QPointF)> contextMenu;
    if (pointer_ && secondaryHandler)
        contextMenu = [this](QPointF position) { secondary(position); };
    anchor_->setConfig(CalendarEditorAnchor::Config{config_.date, std::nullopt, CalendarEditorAnchor::datePriority,
                                                    std::move(contextMenu)});
    desktop_input_target::markTappableArea(this, tap_ || doubleTap_ || longPress_);
}

void CalendarDateGestureRegion::pointerDown(const ui::PointerEvent &event)
{
    // Only a lone left press is tracked; further pointers are ignored until the first is done.
    if (activePointer_ || event.buttons != Qt::LeftButton) {
        // A right click breaks a pending double click.
        if (macAdd() && event.buttons == Qt::RightButton)
            desktopTapController()->reset();
        return;
    }
    if (macAdd()) {
        desktopPointer_ = event.pointer;
        // Kept for the release, since setConfig() may switch controllers while the button is down.
        desktopController_ = desktopTapController();
        desktopController_->beginMacTap(this, config_.date, desktopTapPosition(event.position));
    }
    activePointer_ = event.pointer;
    capturedDate_ = config_.date;
    capturedAdd_ = macAdd() ? config_.onTimedAdd : nullptr;
}

void CalendarDateGestureRegion::pointerUp(const ui::PointerEvent &event)
{
    if (desktopPointer_ == event.pointer) {
        CalendarDateTapController *controller = std::exchange(desktopController_, nullptr);
        // The region is only compared with the owner in the task, never dereferenced, so it may be
        // gone by then; the controller is used only if its lifetime still holds.
        desktopPointer_.reset();
        // After the tap recogniser has heard the same release.
        ui::Microtasks::schedule([controller, alive = controller->lifetime_.watch(), region = this] {
            if (alive)
                controller->cancelUnfinishedMacTap(region);
        });
    }
    // During a hold the state is left for end(), which still needs the end callback.
    if (activePointer_ == event.pointer && !longPressing_)
        reset();
}

void CalendarDateGestureRegion::pointerCancel(const ui::PointerEvent &event)
{
    if (desktopPointer_ == event.pointer) {
        desktopPointer_.reset();
        std::exchange(desktopController_, nullptr)->cancelMacTap(this);
    }
    if (activePointer_ == event.pointer)
        cancel();
}

void CalendarDateGestureRegion::secondary(QPointF position)
{
    if (config_.onSecondaryTap) {
        call(config_.onSecondaryTap, position);
        return;
    }
    if (!pointer_ || !config_.onDateMenu)
        return;
    // The menu callback may destroy the region or replace its configuration, so the matching end
    // callback is copied first and called only if the region still exists.
    const QPointer<CalendarDateGestureRegion> self(this);
    const auto end = config_.onDateMenuEnd;
    call(config_.onDateMenu, config_.date, position);
    if (self)
        call(end);
}

void CalendarDateGestureRegion::tapAction()
{
    if (macAdd()) {
        desktopTapController()->completeMacTap(config_.date, config_.onTimedAdd, config_.onTap, this,
                                               lastDesktopTapPosition_);
        return;
    }
    // The second tap of a double runs onDoubleTap in place of onTap, unlike the desktop double
    // click, which runs both actions.
    if (config_.tapController && config_.onDoubleTap && config_.tapController->tap(config_.date)) {
        call(config_.onDoubleTap);
        return;
    }
    call(config_.onTap);
}

void CalendarDateGestureRegion::start(QPointF position)
{
    if (longPressing_)
        return;
    longPressing_ = true;
    // A hold is not a click: what was pending is dropped, so a later press can't pair up with it.
    desktopTapController()->reset();
    const std::function<void()> add = macAdd() ? capturedAdd_ : nullptr;
    if (add) {
        // Adding opens no menu, so releasing or cancelling this hold has nothing to report.
        endCallback_ = nullptr;
        cancelCallback_ = nullptr;
        // On desktop hosts holding the button on a date adds an event there.
        call(add);
        return;
    }
    // Taken now so that the end or cancel goes to the configuration that opened the menu, even if
    // setConfig() replaces it meanwhile.
    endCallback_ = config_.onDateMenuEnd;
    cancelCallback_ = config_.onDateMenuCancel;
    call(config_.onDateMenu, capturedDate_.value_or(config_.date), position);
}

void CalendarDateGestureRegion::end()
{
    // Saved before reset() clears them. Resetting first means that a callback which destroys the
    // region finds no hold left to cancel, so a hold reports either its end or its cancel, not
    // both.
    const bool pressing = longPressing_;
    const std::function<void()> callback = endCallback_;
    reset();
    if (pressing)
        call(callback);
}

void CalendarDateGestureRegion::cancel()
{
    const bool pressing = longPressing_;
    const std::function<void()> callback = cancelCallback_;
    reset();
    if (pressing)
        call(callback);
}

void CalendarDateGestureRegion::reset()
{
    // The desktop pointer and its controller are left alone, as the release must still reach that
    // controller.
    activePointer_.reset();
    capturedDate_.reset();
    capturedAdd_ = nullptr;
    longPressing_ = false;
    endCallback_ = nullptr;
    cancelCallback_ = nullptr;
}

// On Windows positions are taken relative to the main rectangle: with its corner at (100, 50), a
// press at (340, 250) becomes (240, 200). Both the press and the tap go through here, so the
// distance check compares like with like. Without a main rectangle the position stays as it is.
QPointF CalendarDateGestureRegion::desktopTapPosition(QPointF position) const
{
    if (platform_ != TargetPlatform::windows)
        return position;
    const std::optional<QRectF> main = WindowsPopoverService::instance().mainRect();
    return position - (main ? main->topLeft() : QPointF());
}
