/*
 * Watches the keys and pointers of the application while its owner drags an event. Pointer moves
 * in the owner's view are reported back and name the pointer to cancel if the owner does not know
 * it. Escape then ends the drag in two steps, first through the owner's callback and then through
 * the pointer router.
 */
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"

DesktopEventDragCancellation::DesktopEventDragCancellation(Config config) : config_(std::move(config))
{
    ui::PointerRouter &router = ui::PointerRouter::instance();
    // Both callbacks hold `this`, so the subscriptions must be released before the object goes;
    // the destructor does so through dispose().
    keyHandler_ = router.addEarlyKeyHandler([this](const ui::EarlyKeyEvent &e) { return handleKey(e); });
    pointerRoute_ = router.addGlobalRoute([this](const ui::PointerEvent &e) { trackPointer(e); });
}

DesktopEventDragCancellation::~DesktopEventDragCancellation() { dispose(); }

void DesktopEventDragCancellation::dispose()
{
    keyHandler_.reset();
    pointerRoute_.reset();
}

void DesktopEventDragCancellation::trackPointer(const ui::PointerEvent &event)
{
    // Forgetting the pointer between drags keeps an old one from being cancelled in the next.
    if (!isActive()) {
        tracked_.reset();
        return;
    }
    if (!config_.viewId || event.view != config_.viewId())
        return;
    if (event.phase == ui::PointerPhase::move) {
        if (!tracked_)
            tracked_ = event.pointer;
        const std::optional<int> known = config_.pointerId ? config_.pointerId() : std::nullopt;
        // The owner's pointer takes precedence; the first one seen moving is only the fallback.
        if (event.pointer == known.value_or(*tracked_) && config_.onPositionChanged) {
            const auto callback = config_.onPositionChanged;
            callback(event.position);
        }
        return;
    }
    if (tracked_ == event.pointer && (event.phase == ui::PointerPhase::up || event.phase == ui::PointerPhase::cancel))
        tracked_.reset();
}

bool DesktopEventDragCancellation::handleKey(const ui::EarlyKeyEvent &event)
{
    if (event.key != Qt::Key_Escape)
        return false;
    if (swallowEscape_) {
        // The repeats and the release of the Escape that cancelled the drag go
        // no further. A fresh press means its release was lost (the focus left
        // the window meanwhile): that one is judged anew.
        if (event.phase != ui::EarlyKeyEvent::Phase::down) {
            if (event.phase == ui::EarlyKeyEvent::Phase::up)
                swallowEscape_ = false;
            return true;
        }
        swallowEscape_ = false;
    }
    if (event.phase != ui::EarlyKeyEvent::Phase::down || !isActive())
        return false;
    const std::optional<int> known = config_.pointerId ? config_.pointerId() : std::nullopt;
    // Copied out before tracked_ is cleared, as the router needs it last.
    const std::optional<int> pointer = known ? known : tracked_;
    if (!pointer)
        return false;
    // Set before the callbacks, which end the drag: the key's release must still be swallowed when
    // isActive() is already false.
    swallowEscape_ = true;
    tracked_.reset();
    if (config_.onCancel) {
        const auto cancel = config_.onCancel;
        cancel();
    }
    // The drag recogniser and every drop target end as cancelled.
    ui::PointerRouter::instance().cancelPointer(*pointer);
    return true;
}
