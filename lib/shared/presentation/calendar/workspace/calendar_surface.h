#pragma once

#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class EventExportSelectionController;
class MonthCalendarController;
class MonthCalendarDecorationStore;

// Holds the month, day and week screens the user has opened so far and shows
// the selected one. The others stay built, with their state and scroll
// position, but are neither painted nor hit, take no focus and have their
// tickers off, so switching views returns to each screen as it was left. A
// mode never opened is not built.
class CalendarSurface : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        CalendarWorkspaceMode selectedMode = CalendarWorkspaceMode::month;
        QSet<CalendarWorkspaceMode> openedModes;
        MonthCalendarController *controller = nullptr;
        MonthCalendarDecorationStore *decorations = nullptr;
        std::function<void()> onShowDayFromMonth;
        std::function<void()> onShowDayFromWeek;
        std::function<void()> onShowWeek;
        std::function<void(CivilDate)> onShowMonth;
        std::function<void()> onReturnFromDay;
        std::function<void()> onOpenYear;
        EventExportSelectionController *exportSelection = nullptr;
        QSet<QString> exportItems;
        std::function<void()> onExportLimit;
        bool agendaBeside = false;
    };

    explicit CalendarSurface(Inputs inputs, QWidget *parent = nullptr);

    // The owner's new inputs: screens of newly opened modes are built, those
    // of modes no longer opened go, and the others are handed their inputs again when what they take changed.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    // The wrapper of a mode's screen ("month-surface" and so on), none when not built.
    QWidget *surface(CalendarWorkspaceMode mode) const;
    // The screen itself.
    QWidget *screen(CalendarWorkspaceMode mode) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Slot {
        QPointer<QWidget> wrapper;
        QPointer<QWidget> screen;
    };
    // Against the inputs before, screens handed the same again are left as they are.
    void sync(const Inputs *previous = nullptr);
    static bool sameScreenInputs(CalendarWorkspaceMode mode, const Inputs &a, const Inputs &b);
    MonthCalendarScreenInputs monthInputs() const;
    DayCalendarScreenInputs dayInputs() const;
    WeekCalendarScreenInputs weekInputs() const;
    QWidget *build(CalendarWorkspaceMode mode, QWidget *wrapper);
    void update(CalendarWorkspaceMode mode, QWidget *screen);

    Inputs inputs_;
    QHash<CalendarWorkspaceMode, Slot> slots_;
};
