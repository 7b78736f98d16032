#include "app/calendar_home.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/services/storage/workspace_repository.h"

#include <QPointer>
#include <QResizeEvent>

namespace app {

CalendarHome::CalendarHome(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("home"));
    markNeedsRebuild();
}

CalendarHome::~CalendarHome()
{
    workspaceListener_.reset();
    // The screens hold the workspace's month controller: they go first.
    delete std::exchange(surface_, nullptr);
    if (workspace_)
        workspace_->dispose();
}

void CalendarHome::installScreens()
{
    MonthCalendarScreen::installBuilder();
    DayCalendarScreen::installBuilder();
    WeekCalendarScreen::installBuilder();
}

void CalendarHome::rebuild()
{
    if (!workspace_) {
        workspace_ = std::make_unique<CalendarWorkspaceController>(*AppScope::read(this).repository);
        workspaceListener_ = workspace_->listen([this] { sync(); });
    }
    sync();
}

void CalendarHome::sync()
{
    if (!workspace_)
        return;
    const QPointer<CalendarHome> self(this);
    CalendarWorkspaceController *w = workspace_.get();
    CalendarSurface::Inputs in;
    in.selectedMode = w->selectedMode();
    for (CalendarWorkspaceMode mode : w->openedModes())
        in.openedModes.insert(mode);
    in.controller = &w->calendar();
    in.decorations = AppScope::decorationsOf(this);
    in.onShowDayFromMonth = [self] {
        if (self && self->workspace_)
            self->workspace_->showDay(self->workspace_->selectedDate(), CalendarWorkspaceMode::month);
    };
    in.onShowDayFromWeek = [self] {
        if (self && self->workspace_)
            self->workspace_->showDay(self->workspace_->selectedDate(), CalendarWorkspaceMode::week);
    };
    in.onShowWeek = [self] {
        if (self && self->workspace_)
            self->workspace_->showWeek(self->workspace_->selectedDate());
    };
    in.onShowMonth = [self](CivilDate date) {
        if (self && self->workspace_)
            self->workspace_->showMonth(date);
    };
    in.onReturnFromDay = [self] {
        if (self && self->workspace_)
            self->workspace_->returnFromDay();
    };
    in.agendaBeside = false;
    if (!surface_) {
        surface_ = new CalendarSurface(std::move(in), this);
        surface_->setGeometry(rect());
        surface_->show();
    } else {
        surface_->setInputs(std::move(in));
    }
}

void CalendarHome::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    if (surface_)
        surface_->setGeometry(rect());
}

} // namespace app
