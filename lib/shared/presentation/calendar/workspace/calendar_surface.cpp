#include "shared/presentation/calendar/workspace/calendar_surface.h"

#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <array>

namespace {

// The stacking order: month at the bottom, then day, then week.
constexpr std::array<CalendarWorkspaceMode, 3> kOrder = {CalendarWorkspaceMode::month, CalendarWorkspaceMode::day,
                                                         CalendarWorkspaceMode::week};

QWidget *placeholder(QWidget *parent) { return new QWidget(parent); }

} // namespace

CalendarSurface::CalendarSurface(Inputs inputs, QWidget *parent) : QWidget(parent), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("calendar-surface"));
    sync();
}

void CalendarSurface::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    sync();
}

QWidget *CalendarSurface::surface(CalendarWorkspaceMode mode) const { return slots_.value(mode).wrapper; }

QWidget *CalendarSurface::screen(CalendarWorkspaceMode mode) const { return slots_.value(mode).screen; }

// The callbacks handed to the screens read the latest inputs when they run.
MonthCalendarScreenInputs CalendarSurface::monthInputs() const
{
    const QPointer<const CalendarSurface> self(this);
    MonthCalendarScreenInputs in;
    in.controller = inputs_.controller;
    in.selected = inputs_.selectedMode == CalendarWorkspaceMode::month;
    in.onOpenYear = [self] {
        if (self && self->inputs_.onOpenYear)
            self->inputs_.onOpenYear();
    };
    in.decorations = inputs_.decorations;
    in.onShowDay = [self] {
        if (self && self->inputs_.onShowDayFromMonth)
            self->inputs_.onShowDayFromMonth();
    };
    in.onShowWeek = [self] {
        if (self && self->inputs_.onShowWeek)
            self->inputs_.onShowWeek();
    };
    in.exportSelection = inputs_.exportSelection;
    in.exportItems = inputs_.exportItems;
    in.onExportLimit = [self] {
        if (self && self->inputs_.onExportLimit)
            self->inputs_.onExportLimit();
    };
    in.agendaBeside = inputs_.agendaBeside;
    return in;
}

DayCalendarScreenInputs CalendarSurface::dayInputs() const
{
    const QPointer<const CalendarSurface> self(this);
    DayCalendarScreenInputs in;
    in.controller = inputs_.controller;
    // The day screen shows the month of the date it has selected.
    in.onShowMonth = [self] {
        if (self && self->inputs_.onShowMonth && self->inputs_.controller)
            self->inputs_.onShowMonth(self->inputs_.controller->selectedDate());
    };
    in.onReturn = [self] {
        if (self && self->inputs_.onReturnFromDay)
            self->inputs_.onReturnFromDay();
    };
    in.onShowWeek = [self] {
        if (self && self->inputs_.onShowWeek)
            self->inputs_.onShowWeek();
    };
    in.onOpenYear = [self] {
        if (self && self->inputs_.onOpenYear)
            self->inputs_.onOpenYear();
    };
    in.decorations = inputs_.decorations;
    return in;
}

WeekCalendarScreenInputs CalendarSurface::weekInputs() const
{
    const QPointer<const CalendarSurface> self(this);
    WeekCalendarScreenInputs in;
    in.controller = inputs_.controller;
    in.decorations = inputs_.decorations;
    in.onShowDay = [self](CivilDate) {
        if (self && self->inputs_.onShowDayFromWeek)
            self->inputs_.onShowDayFromWeek();
    };
    in.onShowMonth = [self](CivilDate date) {
        if (self && self->inputs_.onShowMonth)
            self->inputs_.onShowMonth(date);
    };
    // Without the home's own, none: the screen then opens the year page itself.
    if (inputs_.onOpenYear)
        in.onOpenYearWeeks = [self] {
            if (self && self->inputs_.onOpenYear)
                self->inputs_.onOpenYear();
        };
    return in;
}

QWidget *CalendarSurface::build(CalendarWorkspaceMode mode, QWidget *wrapper)
{
    const CalendarScreenBuilders &builders = CalendarScreenBuilders::current();
    QWidget *made = nullptr;
    switch (mode) {
    case CalendarWorkspaceMode::month:
        made = builders.month.build ? builders.month.build(monthInputs(), wrapper) : nullptr;
        break;
    case CalendarWorkspaceMode::day:
        made = builders.day.build ? builders.day.build(dayInputs(), wrapper) : nullptr;
        break;
    case CalendarWorkspaceMode::week:
        made = builders.week.build ? builders.week.build(weekInputs(), wrapper) : nullptr;
        break;
    }
    return made ? made : placeholder(wrapper);
}

void CalendarSurface::update(CalendarWorkspaceMode mode, QWidget *screen)
{
    const CalendarScreenBuilders &builders = CalendarScreenBuilders::current();
    switch (mode) {
    case CalendarWorkspaceMode::month:
        if (builders.month.update)
            builders.month.update(screen, monthInputs());
        break;
    case CalendarWorkspaceMode::day:
        if (builders.day.update)
            builders.day.update(screen, dayInputs());
        break;
    case CalendarWorkspaceMode::week:
        if (builders.week.update)
            builders.week.update(screen, weekInputs());
        break;
    }
}

void CalendarSurface::sync()
{
    for (CalendarWorkspaceMode mode : kOrder) {
        Slot &slot = slots_[mode];
        if (!inputs_.openedModes.contains(mode)) {
            delete slot.wrapper;
            slots_.remove(mode);
            continue;
        }
        const bool fresh = !slot.wrapper;
        if (fresh) {
            slot.wrapper = new QWidget(this);
            slot.wrapper->setObjectName(calendarWorkspaceModeName(mode) + QStringLiteral("-surface"));
            auto *layout = new QVBoxLayout(slot.wrapper);
            layout->setContentsMargins(0, 0, 0, 0);
            slot.screen = build(mode, slot.wrapper);
            layout->addWidget(slot.screen);
            slot.wrapper->setGeometry(rect());
        }
        const bool selected = mode == inputs_.selectedMode;
        // Hidden screens keep their state; the flag stops what they animate.
        ui::setTickersEnabled(slot.wrapper, selected);
        if (!fresh && slot.screen)
            update(mode, slot.screen);
        slot.wrapper->setVisible(selected);
    }
    // Keep the stacking order whatever order the modes were opened in.
    for (CalendarWorkspaceMode mode : kOrder) {
        if (QWidget *w = surface(mode))
            w->raise();
    }
}

void CalendarSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every screen keeps the surface's size, shown or not.
    for (const Slot &slot : std::as_const(slots_)) {
        if (slot.wrapper)
            slot.wrapper->setGeometry(rect());
    }
}
