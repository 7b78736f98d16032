#pragma once

#include "shared/utils/civil_date.h"

#include "shared/models/calendar_event.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class EventExportSelectionController;
class MonthCalendarController;
class MonthCalendarDecorationStore;
class QWidget;

// What the month, day and week screens are made from. The screens themselves
// belong to their own views; the shells make them through the builders
// installed here, so the surfaces that hold them do not depend on them.
struct MonthCalendarScreenInputs {
    MonthCalendarController *controller = nullptr;
    bool selected = false;
    std::function<void()> onOpenYear;
    MonthCalendarDecorationStore *decorations = nullptr;
    std::function<void()> onShowDay;
    std::function<void()> onShowWeek;
    // Present only while days are chosen for export.
    EventExportSelectionController *exportSelection = nullptr;
    QSet<QString> exportItems;
    std::function<void()> onExportLimit;
    // The agenda is shown beside the screen rather than inside it.
    bool agendaBeside = false;
};

struct DayCalendarScreenInputs {
    MonthCalendarController *controller = nullptr;
    std::function<void()> onShowMonth;
    std::function<void()> onReturn;
    std::function<void()> onShowWeek;
    std::function<void()> onOpenYear;
    MonthCalendarDecorationStore *decorations = nullptr;
};

struct WeekCalendarScreenInputs {
    MonthCalendarController *controller = nullptr;
    MonthCalendarDecorationStore *decorations = nullptr;
    // Each after the screen selected the date.
    std::function<void(CivilDate)> onShowDay;
    std::function<void(CivilDate)> onShowMonth;
    // None: the screen opens the year page on its weeks itself.
    std::function<void()> onOpenYearWeeks;
};

class CalendarScreenBuilders {
public:
    // Each makes the screen as a child of `parent`; each `update` hands the
    // screen its inputs again (the selected flag of the month screen changes
    // while it stays).
    struct Month {
        std::function<QWidget *(const MonthCalendarScreenInputs &, QWidget *parent)> build;
        std::function<void(QWidget *screen, const MonthCalendarScreenInputs &)> update;
    };
    struct Day {
        std::function<QWidget *(const DayCalendarScreenInputs &, QWidget *parent)> build;
        std::function<void(QWidget *screen, const DayCalendarScreenInputs &)> update;
    };
    struct Week {
        std::function<QWidget *(const WeekCalendarScreenInputs &, QWidget *parent)> build;
        std::function<void(QWidget *screen, const WeekCalendarScreenInputs &)> update;
    };
    // The page listing the user's calendars (visibility, default, sharing).
    using Page = std::function<QWidget *(QWidget *parent)>;
    // The events the month agenda shows on a day, in its order, for the views
    // below `context`; `showCompleted` none: as the settings say.
    using EventsOn = std::function<QList<CalendarEvent>(QWidget *context, const CivilDate &day,
                                                        std::optional<bool> showCompleted)>;

    Month month;
    Day day;
    Week week;
    Page calendarManagement;
    EventsOn monthEventsOn;

    // The builders in use; a missing one makes an empty placeholder (no events).
    static const CalendarScreenBuilders &current();
    static void install(CalendarScreenBuilders builders);

    // Puts builders in place for its lifetime (tests' stand-ins), then the earlier ones back.
    class Installed {
    public:
        explicit Installed(CalendarScreenBuilders builders);
        ~Installed();
        Installed(const Installed &) = delete;
        Installed &operator=(const Installed &) = delete;

    private:
        std::shared_ptr<const CalendarScreenBuilders> previous_;
    };
};
