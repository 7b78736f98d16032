/*
 * Hosts the calendar surface and feeds it from a workspace controller, which the first rebuild()
 * makes from the services in the app scope. Each change the controller announces runs sync(),
 * which hands the surface a fresh set of inputs; what the user does there returns to the
 * controller through the callbacks in those inputs. Apart from that, changes in the repository or
 * the account service lead to a deferred look for series that cannot be shown, and the new ones
 * are told in one message.
 */
#include "app/calendar_home.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/presentation_formatters.h"

#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace app {

namespace {

// Why a series cannot be shown, in the words of the user.
const char *unshownReasonKey(const QString &failure)
{
    // The order decides: a failure that mentions both DTSTART and an exception is told as a start
    // problem, and one that mentions neither counts as a rule problem.
    if (failure.contains(QLatin1String("DTSTART")))
        return stringKey("ui.calendar.unshown_series.start");
    if (failure.contains(QLatin1String("exception"), Qt::CaseInsensitive))
        return stringKey("ui.calendar.unshown_series.exception");
    return stringKey("ui.calendar.unshown_series.rule");
}

} // namespace

CalendarHome::CalendarHome(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("home"));
    markNeedsRebuild();
}

CalendarHome::~CalendarHome()
{
    // The listeners go first, so that nothing announced during the teardown reaches sync() or
    // schedules another look.
    workspaceListener_.reset();
    repositoryListener_.reset();
    accountListener_.reset();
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
    // The services are read only once: later rebuilds keep the same controller, and with it the
    // view state, and merely refresh the surface's inputs.
    if (!workspace_) {
        const AppServices &services = AppScope::read(this);
        workspace_ = std::make_unique<CalendarWorkspaceController>(*services.repository);
        workspaceListener_ = workspace_->listen([this] { sync(); });
        repositoryListener_ = services.repository->listen([this] { scheduleUnshownSeries(); });
        if (services.dataSync)
            accountListener_ = services.dataSync->listen([this] { scheduleUnshownSeries(); });
        // The listeners report only later changes, so the series already stored need a first look
        // of their own.
        scheduleUnshownSeries();
    }
    sync();
}

void CalendarHome::scheduleUnshownSeries()
{
    // The look waits for the event loop, so it runs after the code that announced the change has
    // returned. The view is the timer's context, which drops the look if the view is destroyed
    // first.
    if (unshownScheduled_)
        return;
    unshownScheduled_ = true;
    // One look after a burst of changes.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the look, so that a change announced during it can schedule the next one.
        unshownScheduled_ = false;
        tellUnshownSeries();
    });
}

void CalendarHome::tellUnshownSeries()
{
    // The look runs later than its request, so the services are fetched anew and may no longer be
    // there.
    const AppServices *services = AppScope::maybeRead(this);
    if (!services || !services->repository)
        return;
    const MirvoEventService events(*services->repository,
                                   services->dataSync ? *services->dataSync : DataSyncService::instance());
    std::vector<MirvoEventService::UnshownSeries> fresh;
    for (MirvoEventService::UnshownSeries &series : events.unshownSeries()) {
        // The failure is part of the key, so a series is told again when its error changes or the
        // data identity does, but not when the same error is found once more. The key has to be
        // built before the series is moved from.
        const QString key = events.identity() + QLatin1Char('|') + series.master.id() + QLatin1Char('|') + series.failure;
        if (!toldSeries_.contains(key)) {
            toldSeries_.insert(key);
            fresh.push_back(std::move(series));
        }
    }
    if (fresh.empty())
        return;
    const AppStrings strings = viewStrings(this);
    constexpr int kNamed = 3;
    // Five new series give three named lines and a fourth with the count 2, while the title counts
    // all five.
    QStringList lines;
    for (size_t i = 0; i < fresh.size() && i < size_t(kNamed); ++i)
        lines << strings.t(QStringLiteral("ui.calendar.unshown_series.line"),
                           {{QStringLiteral("title"), eventDisplayTitle(fresh[i].master, strings)},
                            {QStringLiteral("reason"), strings.t(QString::fromLatin1(unshownReasonKey(fresh[i].failure)))}});
    if (fresh.size() > size_t(kNamed))
        lines << strings.t(QStringLiteral("ui.calendar.unshown_series.more"),
                           {{QStringLiteral("count"), qint64(fresh.size()) - kNamed}});
    // Nothing is changed: the first one opens in the editor, where it can be mended.
    const CalendarEvent first = fresh.front().master;
    // The editor opens on the first day of the event's range, reckoned in the workspace's
    // timezone.
    const CivilDate day = MonthCalendarLayout::dateRange(first, services->repository->workspace().settings().timezone()).first;
    // The message's action may run long after this method has returned, so it holds its own copies
    // of the event and the day, and a pointer that turns null with the view.
    const QPointer<CalendarHome> self(this);
    showLastingAppMessage(this,
                          strings.t(QStringLiteral("ui.calendar.unshown_series.title"),
                                    {{QStringLiteral("count"), qint64(fresh.size())}}),
                          lines.join(QLatin1Char('\n')),
                          {{strings.t(QStringLiteral("event.edit")), [self, first, day] {
                                if (self)
                                    runDetached(toggleEventEditor(self, day, first));
                            }}});
}

void CalendarHome::sync()
{
    if (!workspace_)
        return;
    // The surface keeps the callbacks below, so each checks that the view and its controller still
    // exist. Those that need the selected date read it when they are called, not when sync() ran.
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
    // Only the first sync makes the surface; later ones replace its inputs and leave the widget in
    // place. The explicit show() is needed because Qt keeps a child hidden when it is added to a
    // parent already visible.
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
    // No layout manages the surface, so it follows the view's size by hand; a resize may also come
    // before the first sync has made it.
    if (surface_)
        surface_->setGeometry(rect());
}

} // namespace app
