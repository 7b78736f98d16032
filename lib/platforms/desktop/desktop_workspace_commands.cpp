// The workspace's commands: the toolbar's items, the view changes, the year
// round trip, the editor and reminder actions, and the Escape rules.

#include "platforms/desktop/desktop_calendar_workspace.h"

#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/scope.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"

namespace app {

namespace {

// A reminder action that cannot be carried out.
class ReminderActionFailed final : public std::exception {
public:
    // This text does not reach the user: notificationAction() catches the exception and shows a
    // translated message instead.
    const char *what() const noexcept override { return "reminder action failed"; }
};

} // namespace

void DesktopCalendarWorkspace::select(CalendarToolbarItem item)
{
    if (!controller_)
        return;
    closeDrawer();
    // The export item itself is left out, so choosing it again during an export keeps the days
    // already selected.
    if (exporting_ && item != CalendarToolbarItem::eventExport)
        closeExport();
    switch (item) {
    case CalendarToolbarItem::today: controller_->showToday(); return;
    case CalendarToolbarItem::settings: runDetached(openSettings()); return;
    case CalendarToolbarItem::addEvent: runDetached(openCalendarEditor(controller_->selectedDate())); return;
    case CalendarToolbarItem::dayView: selectMode(CalendarWorkspaceMode::day); return;
    case CalendarToolbarItem::weekView: selectMode(CalendarWorkspaceMode::week); return;
    case CalendarToolbarItem::monthView: selectMode(CalendarWorkspaceMode::month); return;
    case CalendarToolbarItem::yearView: openYear(0); return;
    case CalendarToolbarItem::dateBackground:
        // The month view is put in place before the calendar is asked for its action; selectMode()
        // also leaves the year view if that is open.
        selectMode(CalendarWorkspaceMode::month);
        controller_->calendar().requestAction();
        return;
    case CalendarToolbarItem::eventExport:
        if (!exporting_)
            enterExport();
        return;
    case CalendarToolbarItem::calendarVisibility: runDetached(openCalendars()); return;
    case CalendarToolbarItem::lunarBirthday: return;
    case CalendarToolbarItem::search: toggleTool(WorkspaceTool::search); return;
    case CalendarToolbarItem::memo: toggleTool(WorkspaceTool::memo); return;
    case CalendarToolbarItem::ai: toggleTool(WorkspaceTool::ai); return;
    case CalendarToolbarItem::imageGallery: toggleTool(WorkspaceTool::imageGallery); return;
    case CalendarToolbarItem::duplicateCleanup: toggleTool(WorkspaceTool::duplicateCleanup); return;
    case CalendarToolbarItem::eventTrash: toggleTool(WorkspaceTool::eventTrash); return;
    case CalendarToolbarItem::dateCalculator: toggleTool(WorkspaceTool::dateCalculator); return;
    }
}

// Needs a controller, which select() has checked. It starts with an empty selection and drops the
// search filters and the year view, so neither is there when the export ends.
void DesktopCalendarWorkspace::enterExport()
{
    clearSearch();
    yearOpen_ = false;
    // Export shows the month without making it the remembered view.
    controller_->selectMode(CalendarWorkspaceMode::month, /*persist=*/false);
    exportSelection_.clear();
    exportDays_.reset();
    exporting_ = true;
    markNeedsRebuild();
}

// Leaves the calendar in the month view that enterExport() chose; the mode shown before the export
// is not restored.
void DesktopCalendarWorkspace::closeExport()
{
    if (!exporting_)
        return;
    exporting_ = false;
    exportDays_.reset();
    exportSelection_.clear();
    markNeedsRebuild();
}

// The filters and the identity they belong to are set together in showSearchRequest() and must be
// cleared together. With neither set, no rebuild is asked for.
void DesktopCalendarWorkspace::clearSearch()
{
    if (!searchFilters_ && !searchIdentity_)
        return;
    searchFilters_.reset();
    searchIdentity_.reset();
    markNeedsRebuild();
}

void DesktopCalendarWorkspace::hideYear()
{
    if (!yearOpen_)
        return;
    yearOpen_ = false;
    markNeedsRebuild();
}

void DesktopCalendarWorkspace::selectMode(CalendarWorkspaceMode mode)
{
    if (!controller_)
        return;
    closeExport();
    // Both values are read before hideYear() and the mode change, which could alter them. If the
    // week view is chosen from the year with 14 March selected, the week is then brought to 14
    // March; between other views no extra navigation happens.
    const bool wasYear = yearOpen_;
    const CivilDate selected = controller_->selectedDate();
    hideYear();
    controller_->selectMode(mode);
    // Back from the year, the chosen view is centred on the selected date again.
    if (wasYear)
        controller_->navigateToDate(selected);
}

void DesktopCalendarWorkspace::openYear(int segment)
{
    closeExport();
    closeDrawer();
    // Any segment other than 1 becomes 0, so 2 and -1 both open the first. The controller's mode
    // is left alone, so hiding the year reveals the view that was there before.
    yearSegment_ = segment == 1 ? 1 : 0;
    yearOpen_ = true;
    markNeedsRebuild();
}

// Keeps the controller's current mode and moves it to the date, unlike showMonth(), showWeek() and
// showDay(), which ask for a particular view.
void DesktopCalendarWorkspace::returnFromYear(CivilDate date)
{
    hideYear();
    if (controller_)
        controller_->navigateToDate(date);
}

void DesktopCalendarWorkspace::showMonth(CivilDate date)
{
    hideYear();
    if (controller_)
        controller_->showMonth(date);
}

void DesktopCalendarWorkspace::showWeek(CivilDate date)
{
    hideYear();
    if (controller_)
        controller_->showWeek(date);
}

// The origin is handed to the controller, and escape() later checks it to decide whether the day
// view has somewhere to return to.
void DesktopCalendarWorkspace::showDay(CivilDate date, CalendarWorkspaceMode origin)
{
    hideYear();
    if (controller_)
        controller_->showDay(date, origin);
}

Task<> DesktopCalendarWorkspace::openCalendarEditor(CivilDate date, OpenEventEditorOptions options,
                                                    std::function<bool()> stillCurrent)
{
    // On Windows the editor finds its anchor itself and asks `revealEditorDate` when it has none.
    if (platform_ == TargetPlatform::macOS && controller_) {
        // On macOS the date is brought on screen first, so its anchor exists.
        CalendarEditorAnchorRegistry *registry = CalendarEditorAnchorScope::maybeOf(this);
        // The calendar is moved if no anchor resolves for the date or event, so an editor opened
        // from something already on screen does not make it jump.
        if (!registry || !registry->resolve(date, options.event ? &*options.event : nullptr)) {
            ui::ViewGuard guard(this);
            hideYear();
            controller_->calendar().jumpToDate(date, {.animated = false, .force = true, .recenter = true});
            // The jump takes effect on screen with the next frame, so the editor waits for it
            // before looking for its anchor. The workspace can go away meanwhile, hence the guard.
            auto frame = ui::FrameScheduler::instance().endOfFrame();
            co_await std::move(frame);
            if (!guard)
                co_return;
        }
    }
    // Checked on both platforms right before opening, because the caller's reason for the editor
    // may have lapsed during the wait above.
    if (!ui::isMounted(this) || (stillCurrent && !stillCurrent()))
        co_return;
    auto opening = openEventEditor(this, date, std::move(options));
    co_await std::move(opening);
}

// Completes after a frame has ended, so the caller can look for the anchor again once the date is
// laid out. Nothing is touched after the wait, so no second guard check is needed.
Task<> DesktopCalendarWorkspace::revealEditorDate(CivilDate date)
{
    ui::ViewGuard guard(this);
    if (!guard || !controller_)
        co_return;
    hideYear();
    controller_->navigateToDate(date);
    controller_->calendar().jumpToDate(date, {.animated = false, .force = true, .recenter = true});
    auto frame = ui::FrameScheduler::instance().endOfFrame();
    co_await std::move(frame);
}

Task<> DesktopCalendarWorkspace::openNotificationAction(EventNotificationAction action)
{
    // A newer action makes this one stop at its next check.
    const int serial = ++notificationActionSerial_;
    auto running = notificationAction(std::move(action), serial);
    co_await std::move(running);
}

Task<bool> DesktopCalendarWorkspace::leaveRoutesAbove()
{
    auto leaving = event_editor_host::leaveRoutesAbove(ui::Navigator::maybeOf(this));
    co_return co_await std::move(leaving);
}

// Runs in stages: prepare the event source, resolve the event, then either snooze it or clear the
// way and open its editor. A failure at any stage throws into the one handler at the end.
Task<> DesktopCalendarWorkspace::notificationAction(EventNotificationAction action, int serial)
{
    ui::ViewGuard guard(this);
    const auto current = [this, &guard, serial] { return guard && notificationActionSerial_ == serial; };
    try {
        if (!dataSync_ || !repository_)
            throw ReminderActionFailed();
        // The source is prepared before the target is resolved, since the lookup below reads
        // events through the same data.
        auto preparing = NotificationService::prepareSource(*dataSync_);
        co_await std::move(preparing);
        if (!current())
            co_return;
        const MirvoEventService events(*repository_, *dataSync_);
        const std::optional<CalendarEvent> event = action.target.resolve(events);
        if (!event)
            throw ReminderActionFailed();

        if (action.type == EventNotificationActionType::snooze) {
            if (!notifications_)
                throw ReminderActionFailed();
            auto snoozing = notifications_->snooze(action.target);
            const bool snoozed = co_await std::move(snoozing);
            if (!snoozed)
                throw ReminderActionFailed();
            // The snooze has already been made by this point; a newer action suppresses just the
            // confirmation.
            if (current())
                showAppMessage(this, viewStrings(this).t(QStringLiteral(
                                         "ui.macos.calendar.workspace.reminder_set_for_5_minutes_from_now")));
            co_return;
        }

        // The day depends on the workspace's time zone, so an event near midnight opens on the
        // date the calendar shows it under.
        const CivilDate date = EventNotificationTarget::openDay(*event, repository_->workspace().settings().timezone());
        if (!guard)
            co_return;
        // Every page and panel above the workspace leaves by its own rule; one that stays ends the action.
        auto leaving = leaveRoutesAbove();
        const bool left = co_await std::move(leaving);
        // Leaving the routes may take as long as the user needs, so a newer action can have
        // started meanwhile.
        if (!left || !current())
            co_return;
        hideYear();
        controller_->navigateToDate(date);
        auto frame = ui::FrameScheduler::instance().endOfFrame();
        co_await std::move(frame);
        if (!current())
            co_return;
        OpenEventEditorOptions options;
        options.event = *event;
        // openCalendarEditor() may wait for another frame, so it repeats the serial check through
        // this callback. The QPointer reads as null once the workspace is destroyed.
        const QPointer<DesktopCalendarWorkspace> self(this);
        auto opening = openCalendarEditor(date, std::move(options), [self, serial] {
            return self && self->notificationActionSerial_ == serial;
        });
        co_await std::move(opening);
    } catch (const std::exception &) {
        // An action that has been superseded fails silently, so its error does not appear over the
        // newer one.
        if (current())
            showAppMessage(this, viewStrings(this).t(QStringLiteral("ai.event.card.error.not.found")));
    }
}

// Each press undoes one layer, in the order tested here, and returns true; false leaves the key to
// the caller. With the drawer open over the year view, the first press closes the drawer and the
// second hides the year.
bool DesktopCalendarWorkspace::escape()
{
    if (inspectorDrawerOpen_) {
        closeDrawer();
        return true;
    }
    if (exporting_) {
        closeExport();
        return true;
    }
    if (toolPanelOpen_) {
        closeTool();
        return true;
    }
    if (yearOpen_) {
        hideYear();
        return true;
    }
    // A day view without an origin has nowhere to go back to, so the press falls through to the
    // search filters.
    if (controller_ && controller_->selectedMode() == CalendarWorkspaceMode::day && controller_->origin()) {
        controller_->returnFromDay();
        return true;
    }
    if (searchFilters_) {
        clearSearch();
        return true;
    }
    return false;
}

// ---- the drawer, which never opens on Windows

void DesktopCalendarWorkspace::closeDrawer()
{
    // Goes through the same change handler as the drawer itself, and does nothing when it is
    // already closed, so callers need not check.
    if (inspectorDrawerOpen_)
        inspectorDrawerChanged(false);
}


void DesktopCalendarWorkspace::showSearchRequest(const SearchMonthViewRequest &request)
{
    if (!ui::isMounted(this) || !controller_ || !repository_ || !dataSync_)
        return;
    // Results of another account or of the guest are not shown over this one.
    if (request.identity != MirvoEventService(*repository_, *dataSync_).identity())
        return;
    const QPointer<DesktopCalendarWorkspace> self(this);
    // The lambda captures nothing and takes its data as parameters. The coroutine keeps copies of
    // those in its own frame, whereas captures would be lost with the temporary lambda at the
    // first wait.
    runDetached([](QPointer<DesktopCalendarWorkspace> workspace, SearchMonthViewRequest shown) -> Task<> {
        if (!workspace)
            co_return;
        auto leaving = workspace->leaveRoutesAbove();
        const bool left = co_await std::move(leaving);
        // The workspace and its controller are checked again because either may have gone during
        // the wait. If a route refused to leave, the current filters stay as they were.
        if (!left || !workspace || !workspace->controller_)
            co_return;
        // The search tool, the export and the year view are put away before the filters are set,
        // so the month with the results is what remains visible.
        workspace->hideTool(WorkspaceTool::search);
        workspace->closeExport();
        workspace->hideYear();
        workspace->searchFilters_ = shown.filters;
        workspace->searchIdentity_ = shown.identity;
        workspace->markNeedsRebuild();
        workspace->controller_->showMonth(shown.date);
        workspace->controller_->navigateToDate(shown.date);
    }(self, request));
}

} // namespace app
