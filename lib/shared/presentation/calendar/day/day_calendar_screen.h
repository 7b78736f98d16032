#pragma once

#include "shared/app/app_scope.h"
#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/day/day_display_mode.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CalendarDirectionalMenuController;
class CalendarDragDeleteTarget;
class CalendarDragEdgeIndicator;
class CalendarScreenDrag;
class CalendarPaintMode;
class DayContinuousList;
class DayDatePicker;
class DayTimelineDropController;
class MacOSFormSegmentedControl;
namespace ui {
class PageView;
class PointerListener;
struct PointerEvent;
} // namespace ui

// The day view of the calendar: the date picker on top and, below it, the
// selected day's events in one of five display modes (three page one day at
// a time, two show a continuous run of days). It shares the selected date
// with the other views through their controller: every date change goes
// through it. Rebuilt whenever the repository, the account service, its sync
// engine or the decoration store notifies.
class DayCalendarScreen : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 clockIntervalMs = 60000;

    explicit DayCalendarScreen(DayCalendarScreenInputs inputs, QWidget *parent = nullptr,
                               Clock &clock = Clock::instance());
    ~DayCalendarScreen() override;

    // A new build from the host; another controller moves the listeners.
    void setInputs(DayCalendarScreenInputs inputs);
    const DayCalendarScreenInputs &inputs() const { return inputs_; }

    // Installs the builder through which the calendar surface makes the screen.
    static void installBuilder();

    // ---- state (tests, benchmarks)
    DayDisplayMode mode() const;
    bool active() const { return active_; }
    bool painting() const;
    std::optional<quint32> paintColor() const;
    bool clockRunning() const { return clockTimer_.isActive(); }
    int listGeneration() const { return listGeneration_; }
    std::optional<double> rememberedTopMinute() const { return topMinute_; }
    ui::PageView *pageView() const { return pages_; }
    DayContinuousList *continuousList() const { return list_; }
    DayDatePicker *datePicker() const { return picker_; }
    QWidget *body() const { return body_; }
    QWidget *modeControl() const { return modeButton_; }
    MacOSFormSegmentedControl *filterBar() const { return filter_; }
    int builds() const { return builds_; }
    // Empties the per-day cache (as every build does).
    void forgetDays() { cache_.clear(); }
    // The events shown on a day (cached within one build).
    std::vector<CalendarEvent> eventsOn(const CivilDate &date);
    // The content of the page of a day.
    QWidget *buildPage(const CivilDate &date, QWidget *parent);
    // The menu entries of the modes: (mode, checked).
    std::vector<std::pair<DayDisplayMode, bool>> modeEntries() const;
    // What the mode menus do.
    void chooseMode(DayDisplayMode mode);
    // A signed day shift from the wheel: ignored beyond the years 1..9999.
    void shift(qint64 days);

    // ---- the running event drag (tests)
    const std::optional<CalendarEvent> &draggedEvent() const;
    const std::optional<QPointF> &dragPosition() const;
    QPointF grabOffset() const;
    std::optional<CivilDate> dragOrigin() const;
    std::optional<QString> dragIdentity() const;
    bool dropHandled() const;
    // The day edge timer's direction while it runs.
    std::optional<int> edgeSwitchDirection() const { return edgeDirection_; }
    // A release of the dragged event on a date (the picker's and the lists' drops).
    void dropEvent(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute = std::nullopt);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void listenController();
    void listenSources();
    void navigate();
    void handleAction();
    void refreshClock();
    void syncClock();
    void armClock();
    void activeChanged();
    void layoutParts();
    void buildBody(DayDisplayMode mode, bool todo, bool desktop);
    void buildModeControl(bool desktop, DayDisplayMode mode);
    void buildFilterBar(bool todo, bool desktop);

    void select(const CivilDate &date);
    void addDate(const CivilDate &date);
    void returnToSource();
    void showMonth();
    void showWeek(const CivilDate &date);
    void openYearWeeks();
    Task<> chooseDesktopMode();
    Task<> storePreference(QString key, Json value);

    QWidget *eventCard(const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                       QWidget *parent);
    QWidget *summary(const CivilDate &date, const std::vector<CalendarEvent> &events, QWidget *parent);
    QWidget *dateGestures(const CivilDate &date, QWidget *child, QWidget *parent);

    void beginDateMenu(const CivilDate &date, QPointF position);
    void cancelDateMenu();
    void startPainting(std::optional<CivilDate> target = std::nullopt);
    void paintDate(const CivilDate &date);

    void setUpDragging();
    void tearDownDragging();
    void bodyCreated();
    bool ownsDrag(const CalendarEvent &event) const;
    void dropOnCurrentDate(const CalendarEvent &event);
    bool edgeEntered(const CalendarEvent &event, int direction);
    void stopEdgeSwitch();
    void edgeTick();
    void updateDragControls();
    void layoutDragControls();

    DayCalendarScreenInputs inputs_;
    Clock *clock_;
    std::unique_ptr<DayTimelineDropController> dropController_;
    std::unique_ptr<CalendarDirectionalMenuController> directional_;
    std::unique_ptr<CalendarPaintMode> paint_;

    QHash<QString, std::vector<CalendarEvent>> cache_;
    QString clockKey_;
    bool active_ = true;
    int listGeneration_ = 0;
    int lastRefresh_ = 0;
    std::optional<DayDisplayMode> lastMode_;
    std::optional<double> topMinute_;
    bool fromView_ = false;
    // The controller moved while the screen was hidden: it follows once shown.
    bool followPending_ = false;
    int builds_ = 0;
    ClockTimer clockTimer_;
    std::optional<QString> menuIdentity_;


    QWidget *weekHeader_ = nullptr;
    DayDatePicker *picker_ = nullptr;
    QWidget *body_ = nullptr;
    ui::PageView *pages_ = nullptr;
    DayContinuousList *list_ = nullptr;
    QString listKey_;
    QWidget *modeButton_ = nullptr;
    MacOSFormSegmentedControl *filter_ = nullptr;
    QWidget *wheel_ = nullptr;

    Subscription controllerListener_;
    Subscription dragListener_;
    Subscription actionListener_;
    AccountSourcesWatch accountSources_;
    Subscription decorationsListener_;
    Subscription tickerListener_;
    Subscription lifecycleListener_;

    // The running event drag.
    std::unique_ptr<CalendarScreenDrag> drag_;
    std::optional<int> edgeDirection_;
    ClockTimer edgeTimer_;
    Subscription draggedListener_;
    CalendarDragEdgeIndicator *previousEdge_ = nullptr;
    CalendarDragEdgeIndicator *nextEdge_ = nullptr;
    CalendarDragDeleteTarget *deleteTarget_ = nullptr;
};
