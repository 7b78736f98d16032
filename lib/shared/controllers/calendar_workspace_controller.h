#pragma once

#include "shared/app/value_notifier.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/clock.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class WorkspaceRepository;

enum class CalendarWorkspaceMode { month, week, day };

QString calendarWorkspaceModeName(CalendarWorkspaceMode mode);

// The view state of a calendar shell: which of the month, week and day views
// shows, where the day view was opened from, which views were opened so far,
// and the selected date (kept in a month calendar controller shared by the
// views). The view is written to the settings at once when the user changes
// it, the selected date 600 ms after it last changed.
class CalendarWorkspaceController : public Observable {
public:
    static constexpr qint64 kRememberDateMs = 600;
    static inline const QString saveError = QStringLiteral("saveError");

    explicit CalendarWorkspaceController(WorkspaceRepository &repository);
    ~CalendarWorkspaceController() override;

    MonthCalendarController &calendar() { return *calendar_; }
    const CivilDate &selectedDate() const { return calendar_->selectedDate(); }
    CalendarWorkspaceMode selectedMode() const { return selectedMode_; }
    QList<CalendarWorkspaceMode> openedModes() const { return openedModes_; }
    std::optional<CalendarWorkspaceMode> origin() const { return origin_; }
    // "saveError" after a view write failed.
    ui::ValueNotifier<std::optional<QString>> &error() { return error_; }

    void selectMode(CalendarWorkspaceMode mode, bool persist = true, bool reselectToday = false);
    void showMonth(DateFields date);
    void showWeek(DateFields date);
    void showDay(DateFields date, std::optional<CalendarWorkspaceMode> origin = std::nullopt);
    void returnFromDay();
    void navigateToDate(DateFields date);
    void showToday();
    void clearError() { error_.setValue(std::nullopt); }
    void dispose();

private:
    ZonedDateTime now() const;
    void selectionChanged();
    void changeSelection(const std::function<void()> &action);
    void addOpened(CalendarWorkspaceMode mode);
    void rememberView();
    Task<> writeView(Task<> write, qint64 request);

    WorkspaceRepository *repository_;
    std::unique_ptr<MonthCalendarController> calendar_;
    Subscription calendarListener_;
    CalendarWorkspaceMode selectedMode_ = CalendarWorkspaceMode::month;
    QList<CalendarWorkspaceMode> openedModes_;
    std::optional<CalendarWorkspaceMode> origin_;
    ClockTimer rememberTimer_;
    std::optional<QString> rememberedDate_;
    QString lastRequestedView_;
    qint64 requestCounter_ = 0;
    bool changingSelection_ = false;
    ui::ValueNotifier<std::optional<QString>> error_;
    Lifetime lifetime_;
};
