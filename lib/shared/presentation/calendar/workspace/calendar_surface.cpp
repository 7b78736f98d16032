/*
 * Keeps a wrapper widget with one screen for each opened mode and makes only the selected one
 * visible. The constructor and setInputs() both store the inputs first and then call sync(), which
 * deletes, builds, updates, shows and stacks the wrappers to match them. The screens come from the
 * functions in CalendarScreenBuilders::current(), fed by monthInputs(), dayInputs() and
 * weekInputs(). The callbacks handed over look up inputs_ when they run, so swapping one callback
 * for another needs no update of a screen, and sameScreenInputs() relies on that.
 */
#include "shared/presentation/calendar/workspace/calendar_surface.h"

#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <array>
#include <utility>

namespace {

// The stacking order: month at the bottom, then day, then week.
constexpr std::array<CalendarWorkspaceMode, 3> kOrder = {CalendarWorkspaceMode::month, CalendarWorkspaceMode::day,
                                                         CalendarWorkspaceMode::week};

// Stands in for a screen when no builder is set or the builder returns null, so build() always has
// a widget for the layout.
QWidget *placeholder(QWidget *parent) { return new QWidget(parent); }

} // namespace

CalendarSurface::CalendarSurface(Inputs inputs, QWidget *parent) : QWidget(parent), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("calendar-surface"));
    sync();
}

void CalendarSurface::setInputs(Inputs inputs)
{
    // The new inputs must be in place before sync() runs, because the functions that feed the
    // screens read inputs_; the old ones are kept only for the comparison.
    const Inputs previous = std::exchange(inputs_, std::move(inputs));
    sync(&previous);
}

// Whether a built screen would be handed the same inputs again. The callbacks
// it is given read the latest inputs when they run, so of those only whether
// one is given counts.
bool CalendarSurface::sameScreenInputs(CalendarWorkspaceMode mode, const Inputs &a, const Inputs &b)
{
    // All three modes take these two pointers, so a change in either counts for each of them.
    if (a.controller != b.controller || a.decorations != b.decorations)
        return false;
    switch (mode) {
    case CalendarWorkspaceMode::month:
        // The month screen only learns whether it is selected: going from day to week compares
        // false with false and needs no update, while going from month to day does.
        return (a.selectedMode == mode) == (b.selectedMode == mode) && a.exportSelection == b.exportSelection
            && a.exportItems == b.exportItems && a.agendaBeside == b.agendaBeside;
    // Beyond the pointers compared above, the day screen gets only callbacks, and those are set
    // whether or not the owner gave one.
    case CalendarWorkspaceMode::day: return true;
    // weekInputs() sets onOpenYearWeeks only when the owner gives onOpenYear, so gaining or losing
    // it must reach the screen.
    case CalendarWorkspaceMode::week: return bool(a.onOpenYear) == bool(b.onOpenYear);
    }
    return false;
}

// value() gives an empty slot for a mode that has none, without adding it to the hash, so the
// result is null then.
QWidget *CalendarSurface::surface(CalendarWorkspaceMode mode) const { return slots_.value(mode).wrapper; }

QWidget *CalendarSurface::screen(CalendarWorkspaceMode mode) const { return slots_.value(mode).screen; }

// The callbacks handed to the screens read the latest inputs when they run.
MonthCalendarScreenInputs CalendarSurface::monthInputs() const
{
    // If a callback runs after the surface is gone, this pointer is null and the call does
    // nothing.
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
    // The date the week screen passes is dropped, as onShowDayFromWeek takes none.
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

// Without previous inputs, each screen that already exists is updated; the constructor can leave
// them out because its screens are all freshly built.
void CalendarSurface::sync(const Inputs *previous)
{
    for (CalendarWorkspaceMode mode : kOrder) {
        // This adds an empty slot when the mode has none; the branch below takes it out again if
        // the mode is not open.
        Slot &slot = slots_[mode];
        if (!inputs_.openedModes.contains(mode)) {
            // Deleting the wrapper deletes the screen inside it. The slot reference dangles once
            // the entry is removed, hence the continue.
            delete slot.wrapper;
            slots_.remove(mode);
            continue;
        }
        // Also true when the wrapper was destroyed elsewhere, since the QPointer is then null, and
        // the screen is built anew.
        const bool fresh = !slot.wrapper;
        if (fresh) {
            slot.wrapper = new QWidget(this);
            slot.wrapper->setObjectName(calendarWorkspaceModeName(mode) + QStringLiteral("-surface"));
            auto *layout = new QVBoxLayout(slot.wrapper);
            layout->setContentsMargins(0, 0, 0, 0);
            slot.screen = build(mode, slot.wrapper);
            layout->addWidget(slot.screen);
            // resizeEvent() reaches only wrappers that exist at the time, so a new one takes the
            // current size here.
            slot.wrapper->setGeometry(rect());
        }
        // If the selected mode is not among the opened ones, nothing matches and the wrappers all
        // end up hidden.
        const bool selected = mode == inputs_.selectedMode;
        // Hidden screens keep their state; the flag stops what they animate.
        ui::setTickersEnabled(slot.wrapper, selected);
        // A screen handed what it already has would only build the same again (all of it, shown or not).
        if (!fresh && slot.screen && !(previous && sameScreenInputs(mode, *previous, inputs_)))
            update(mode, slot.screen);
        // Comes after the update, so a screen appears with its latest inputs.
        slot.wrapper->setVisible(selected);
    }
    // Keep the stacking order whatever order the modes were opened in.
    for (CalendarWorkspaceMode mode : kOrder) {
        // raise() puts a wrapper above its siblings, so the last one raised ends on top: with
        // month and week open, month goes first and week over it.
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
