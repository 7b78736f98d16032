/*
 * A right press outside the open menu is remembered in handle(), and its release nearby pops the
 * menu's route. If the press landed on something with a context menu of its own, a detached
 * coroutine waits on completed_ before opening that menu. Events count between the first track()
 * and finish(), while the menu's route is the current one.
 */
#include "shared/presentation/calendar/actions/calendar_date_menu_session.h"

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"

#include <QLineF>
#include <QRectF>

namespace {

// Opens the date's menu once the old one has finished.
Task<> reopenWhenDone(Completion<> done, std::function<void(QPointF)> open, QPointF at)
{
    // The parameters are taken by value, so this coroutine keeps its own copies after handle() has
    // returned.
    co_await done.wait();
    open(at);
}

} // namespace

CalendarDateMenuSession::CalendarDateMenuSession(QWidget *context)
{
    if (CalendarEditorAnchorRegistry *const *registry = CalendarEditorAnchorScope::maybeRead(context))
        registry_ = *registry;
    route_ = ui::PointerRouter::instance().addGlobalRoute([this](const ui::PointerEvent &e) { handle(e); });
}

CalendarDateMenuSession::~CalendarDateMenuSession() = default;

QWidget *CalendarDateMenuSession::track(QWidget *part, int index)
{
    parts_[index] = part;
    menuContext_ = part;
    return part;
}

ui::Route *CalendarDateMenuSession::menuRoute() const
{
    const QWidget *context = menuContext_;
    if (!context)
        return nullptr;
    // A choice window records its dialog route; an in-window menu is its route's content.
    if (const QPointer<ui::Route> *recorded = CalendarDateMenuRouteScope::Scope::maybeRead(context))
        return *recorded ? recorded->data() : nullptr;
    return ui::Route::of(context);
}

// False until a part has been tracked, so handle() ignores presses made before the menu is built.
bool CalendarDateMenuSession::isMenuCurrent() const
{
    if (!menuContext_ || !ui::isMounted(menuContext_))
        return false;
    ui::Route *route = menuRoute();
    return route && route->isCurrent();
}

bool CalendarDateMenuSession::isInside(QPointF position, ui::ViewId view) const
{
    for (const auto &[index, part] : parts_) {
        if (!part || !ui::isMounted(part) || !part->isVisible() || ui::viewIdOf(part) != view)
            continue;
        // In window coordinates: a 200 x 32 part at (100, 100) covers x from 80 to 320 and y from
        // 80 to 152.
        const QRectF box = QRectF(QPointF(part->mapTo(part->window(), QPoint(0, 0))), QSizeF(part->size()))
                               .adjusted(-insideMargin, -insideMargin, insideMargin, insideMargin);
        // Left and top edges in, right and bottom out.
        if (position.x() >= box.left() && position.x() < box.right() && position.y() >= box.top()
            && position.y() < box.bottom())
            return true;
    }
    return false;
}

void CalendarDateMenuSession::handle(const ui::PointerEvent &event)
{
    if (finished_ || !isMenuCurrent())
        return;
    if (event.phase == ui::PointerPhase::down && event.buttons == Qt::RightButton) {
        if (isInside(event.position, event.view))
            return;
        // The target is looked up at the press; without a registry it stays null and the click
        // just closes the menu.
        pending_ = PendingPress{event.position,
                                registry_ ? registry_->contextMenuAt(event.position, event.view) : nullptr,
                                event.pointer};
        return;
    }
    if (!pending_ || event.pointer != pending_->pointer)
        return;
    if (event.phase == ui::PointerPhase::cancel) {
        pending_.reset();
        return;
    }
    if (event.phase != ui::PointerPhase::up)
        return;
    // Taken out before closeMenu(), because finish() clears pending_ while the callback is still
    // needed below.
    const PendingPress press = std::move(*pending_);
    pending_.reset();
    // A release 10 across and 15 down is about 18.03 away, so it counts as a drag and the menu
    // stays.
    if (QLineF(press.position, event.position).length() > clickSlop)
        return;
    closeMenu();
    if (press.contextMenu)
        runDetached(reopenWhenDone(completed_, press.contextMenu, event.position));
}

void CalendarDateMenuSession::closeMenu()
{
    // The top route of the navigator the menu is in: a choice window's nested
    // root page closes the window, an in-window menu is the top route itself.
    if (ui::Navigator *navigator = ui::Navigator::maybeOf(menuContext_))
        navigator->pop();
}

void CalendarDateMenuSession::finish()
{
    if (finished_)
        return;
    // Set first, so handle() ignores further events; completing comes last, once the listener is
    // gone.
    finished_ = true;
    pending_.reset();
    route_.reset();
    completed_.complete();
}
