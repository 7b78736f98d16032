#pragma once

#include "shared/app/value_notifier.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QPointF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The 1st of the date's month.
CivilDate monthStartDate(DateFields date);
// The 1st of the month `months` after the date's month (negative: before).
CivilDate shiftCalendarMonth(DateFields date, qint64 months);
// Whole months from one date's month to the other's.
qint64 calendarMonthDistance(DateFields from, DateFields to);

// An event being dragged between the calendar views.
struct MonthEventDrag {
    CalendarEvent event;
    std::optional<CivilDate> originDate;
    std::optional<QString> identity;
    std::optional<QPointF> offset;

    // Equal events: the same record, or records with the same fields.
    friend bool operator==(const MonthEventDrag &a, const MonthEventDrag &b);
};

enum class MonthCalendarAction { paintDates, calendarVisibility };

// The view state that the calendar views of one shell share: the selected date,
// the month in view, scroll requests, the agenda's visibility, one-shot
// requests to the month view and the running event drag.
class MonthCalendarController : public Observable {
public:
    struct JumpOptions {
        bool animated = true;
        bool force = false;
        bool recenter = false;
        bool alignToTop = false;
    };

    explicit MonthCalendarController(DateFields initialDate);
    ~MonthCalendarController() override;

    const CivilDate &selectedDate() const { return selectedDate_; }
    const CivilDate &visibleMonth() const { return visibleMonth_; }
    int navigationRevision() const { return navigationRevision_; }
    int refreshRevision() const { return refreshRevision_; }
    // The options of the latest accepted jump.
    bool recenter() const { return recenter_; }
    bool animated() const { return animated_; }
    bool alignToTop() const { return alignToTop_; }
    // None: the views follow the settings.
    std::optional<bool> agendaVisible() const { return agendaVisible_; }
    int dragGeneration() const { return dragGeneration_; }
    bool isDisposed() const { return lifetime_.ended(); }

    // A put notifies when the value differs from the one held.
    ui::ValueNotifier<std::optional<MonthEventDrag>> &dragHolder() { return drag_; }
    ui::ValueNotifier<std::optional<MonthCalendarAction>> &actionHolder() { return action_; }

    void selectDate(DateFields date);
    void jumpToDate(DateFields date, JumpOptions options);
    void jumpToDate(DateFields date) { jumpToDate(date, JumpOptions{}); }
    void showToday(DateFields today);
    void browseMonth(DateFields month, bool selectCorrespondingDate = false);
    void nextMonth(bool animated = true);
    void previousMonth(bool animated = true);
    void setAgendaVisible(bool visible);
    void hideAgenda() { setAgendaVisible(false); }
    MonthCalendarAction requestAction();
    void refresh();

    void startEventDrag(const CalendarEvent &event, std::optional<CivilDate> originDate = std::nullopt,
                        std::optional<QString> identity = std::nullopt);
    void updateEventDrag(QPointF offset);
    void endEventDrag();
    // Ends the drag once the current pointer event has been handled, unless a
    // drag started or ended in between.
    void endEventDragAfterPointerEvent();

    void dispose();

private:
    void shiftMonth(qint64 months, bool animated);
    void notify();

    CivilDate selectedDate_;
    CivilDate visibleMonth_;
    int navigationRevision_ = 0;
    int refreshRevision_ = 0;
    bool recenter_ = false, animated_ = false, alignToTop_ = false;
    std::optional<bool> agendaVisible_;
    int dragGeneration_ = 0;
    ui::ValueNotifier<std::optional<MonthEventDrag>> drag_;
    ui::ValueNotifier<std::optional<MonthCalendarAction>> action_;
    Lifetime lifetime_;
};

// The arithmetic of the continuous, vertically scrolling month list. Every
// month block starts with a title band of 26 logical pixels.
class MonthCalendarGeometry {
public:
    static constexpr double kTitleHeight = 26.0;

    MonthCalendarGeometry(int firstWeekday, double weekRowHeight, double titleHeight = kTitleHeight,
                          bool leadingPartialWeekInPreviousMonth = false);

    int firstWeekday() const { return firstWeekday_; }
    double weekRowHeight() const { return weekRowHeight_; }
    double titleHeight() const { return titleHeight_; }
    bool leadingPartialWeekInPreviousMonth() const { return leading_; }

    int weekCount(DateFields month) const;
    CivilDate firstDisplayedDate(DateFields month) const;
    CivilDate endDisplayedDate(DateFields month) const;
    CivilDate ownerMonth(DateFields date) const;
    qint64 weekIndex(DateFields date, DateFields month) const;
    double monthTop(DateFields anchor, DateFields month) const;
    double monthHeight(DateFields month) const;
    // The month whose block holds the offset; the anchor's month for an offset
    // that is not a finite number.
    CivilDate monthAtOffset(DateFields anchor, double offset) const;

private:
    int lead(const CivilDate &monthStart) const;
    qint64 weeksBefore(const CivilDate &month) const;
    double topAfter(const CivilDate &anchor, qint64 months) const;

    int firstWeekday_;
    double weekRowHeight_;
    double titleHeight_;
    bool leading_;
    std::shared_ptr<const std::vector<qint64>> prefix_;
};
