#pragma once

#include "shared/app/animation.h"
#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/presentation/calendar/month/month_blocks.h"
#include "shared/presentation/calendar/month/month_drop_target_registry.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CalendarDateTapController;
class DesktopDateWheelController;
class MonthCalendarController;
class MonthContinuousViewport;
class MonthAgendaPopover;
class MonthHorizontalViewport;
class MonthOverflowDragHost;
class MonthWeekdayHeader;
class CalendarDragDeleteTarget;
class CalendarDragEdgeIndicator;
class DesktopEventDragCancellation;

namespace ui {
class Route;
class PointerListener;
struct PointerEvent;
} // namespace ui

// Where the agenda of the selected date goes in the vertical layout.
enum class MonthAgendaMode { inlineList, bottom, popover, none };

// What the month screen hands its view on every rebuild. Lists and maps are
// shared: the view compares them by object, so a new list is new data.
struct MonthCalendarViewInputs {
    AppSettings settings = AppSettings::defaults();
    // The month view is the workspace's current view.
    bool active = true;
    // The agenda is shown beside the grid: no agenda, toggle or motion here.
    bool agendaInSidebar = false;
    std::shared_ptr<const std::vector<CalendarEvent>> events;
    std::shared_ptr<const std::vector<MirvoCalendar>> calendars;
    // As MonthBlockInputs' index.
    std::shared_ptr<const EventRangeIndex> index;
    bool signedIn = false;
    bool painting = false;
    // The days of a running export selection; none when none runs.
    std::optional<QSet<QString>> exportSelectedDays;
    std::optional<ZonedDateTime> today;
    QString locale = QStringLiteral("en");
    std::shared_ptr<const MonthWeatherByDate> weatherByDate;
    std::shared_ptr<const MonthDateBackgrounds> dateBackgroundColors;
    std::optional<double> dateBackgroundOpacity;
    // The agenda's full height; never more than half the calendar area.
    double agendaMaxHeight = 320;
    // The popover agenda's height (popover mode only); none: `agendaMaxHeight`.
    std::optional<double> popoverAgendaHeight;
    QString identity;
    int sourceRevision = 0;
};

// The month screen's actions; an empty one is an action the screen does not offer.
struct MonthCalendarViewActions {
    using DateAction = std::function<void(const CivilDate &)>;
    using ViewBuilder = std::function<QWidget *(const CivilDate &date, QWidget *parent)>;

    // The agenda panel of a date, and the small preview on the toggle card.
    ViewBuilder agendaBuilder;
    ViewBuilder agendaPreviewBuilder;
    DateAction onDateTap;
    DateAction onDateDoubleTap;
    DateAction onAddDate;
    DateAction onShowDay;
    DateAction onShowWeek;
    std::function<void(const CivilDate &, QPointF)> onDateMenuStart;
    std::function<void(QPointF)> onDateMenuUpdate;
    std::function<void()> onDateMenuEnd;
    std::function<void()> onDateMenuCancel;
    std::function<void(const CalendarEvent &, const CivilDate &)> onEventTap;
    std::function<void(const CalendarEvent &, const CivilDate &, std::optional<QPointF>)> onEventMenu;
    std::function<void(const CalendarEvent &, const CivilDate &, QPointF)> onEventContextMenu;
    std::function<void(const CalendarEvent &, const CivilDate &, bool done)> onToggleCompleted;
    std::function<void()> onWeatherTap;
    std::function<void(const CalendarEvent &, const CivilDate &)> onMove;
    std::function<void(const CalendarEvent &, const CivilDate &)> onRememberDragOrigin;
    std::function<bool(const CalendarEvent &)> canDragEvent;
    std::function<bool(const CalendarEvent &)> canDelete;
    std::function<void(const CalendarEvent &)> onDelete;
    std::function<void()> onShowCalendars;
    std::function<void()> onOpenYear;
    // After a controller refresh has been drawn.
    std::function<void()> onDataChanged;
    // Persists the agenda's visibility the user chose.
    std::function<void(bool visible)> onAgendaVisibilityChanged;
};

// The body of the month screen: the weekday header, the month grid (the
// continuous list or the pager of months), the selected date's agenda (inline
// under its week, fixed at the bottom, or in a popover over the grid; at the
// bottom of every page when paged), and the control that shows and hides it.
// It keeps no data of its own: the screen hands in everything, and the shared
// controller carries the selection, the month in view and the agenda override.
class MonthCalendarView : public ui::View {
    Q_OBJECT

public:
    static constexpr double toggleMargin = 12;
    static constexpr double toggleWidth = 88;
    static constexpr double toggleHeight = 40;
    static constexpr double toggleButtonSize = 40;
    static constexpr qint64 showMs = 260;
    static constexpr qint64 hideMs = 220;
    static constexpr qint64 popoverShowMs = 300;
    static constexpr qint64 popoverToggleShowMs = 400;
    static constexpr qint64 popoverHideMs = 280;

    MonthCalendarView(MonthCalendarController &controller, MonthCalendarViewInputs inputs,
                      MonthCalendarViewActions actions, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~MonthCalendarView() override;

    void setInputs(MonthCalendarViewInputs inputs);
    const MonthCalendarViewInputs &inputs() const { return inputs_; }
    void setActions(MonthCalendarViewActions actions);
    void setController(MonthCalendarController &controller);
    MonthCalendarController &controller() const { return *controller_; }

    bool vertical() const;
    MonthAgendaMode agendaMode() const;
    bool isPopover() const { return vertical() && agendaMode() == MonthAgendaMode::popover; }
    bool agendaVisible() const;
    // The agenda's full height for the calendar area's height.
    double agendaHeight() const;
    double agendaHeightFor(double areaHeight) const;
    // The eased progress of the agenda (0 hidden, 1 shown).
    double agendaProgress() const;
    const ui::Animation &agendaExpansion() const { return *expansion_; }
    // The forward and reverse durations the last change chose.
    qint64 expansionForwardMs() const { return forwardMs_; }
    qint64 expansionReverseMs() const { return reverseMs_; }

    bool popoverSuppressed() const { return suppressed_; }
    bool popoverOpenedByToggle() const { return openedByToggle_; }
    // The popover is drawn and hit.
    bool popoverShown() const;
    int scrollTick() const { return scrollTick_; }
    // The agenda popover while the popover mode shows it.
    MonthAgendaPopover *agendaPopover() const;
    // Back is held while the popover agenda is open and not suppressed.
    bool holdsBack() const;

    // The selected date's cell in the calendar area's coordinates.
    std::optional<QRectF> selectedDateRect() const;

    void toggleAgenda();
    // One wheel step of the pager (-1 or +1); nothing beyond years 1 to 9999.
    void wheelMonth(int direction);
    void tapDate(const CivilDate &date);

    QWidget *weekdayRow() const { return weekdayRow_; }
    MonthWeekdayHeader *weekdayHeader() const { return header_; }
    QWidget *calendarArea() const { return area_; }
    MonthContinuousViewport *continuousViewport() const { return continuous_; }
    MonthHorizontalViewport *horizontalViewport() const { return horizontal_; }
    // The agenda block under the list ("bottom" mode); none otherwise.
    QWidget *bottomAgenda() const { return bottomAgenda_; }
    QWidget *popoverLayer() const { return popoverLayer_; }
    QWidget *toggleControl() const { return toggle_; }
    MonthBlockBuilder &blockBuilder() { return *blocks_; }
    MonthDropTargetRegistry &dropTargets() { return registry_; }
    CalendarDateTapController &tapController() { return *tapController_; }
    DesktopDateWheelController &wheelController() { return *wheel_; }

    // ---- the event drag over the grid
    // Edge zones: the vertical list scrolls within 44 of its top and bottom,
    // the pager turns within 32 of its sides; after 600 ms on a desktop host.
    static constexpr double verticalEdgeZone = 44;
    static constexpr double horizontalEdgeZone = 32;
    static constexpr qint64 edgeDelayMs = 600;
    static constexpr double phoneDeleteZone = 80;
    // A drag of an event began (a row's, the agenda's, the overflow popover's, another view's).
    void dragStarted(const CalendarEvent &event);
    // A drag ended: every state of it goes (on a phone, after the pointer event unless immediate).
    void dragEnded(bool immediate = false);
    // The dragged event's pointer is there (view coordinates).
    void dragPosition(QPointF global);
    const std::optional<CalendarEvent> &draggedEvent() const { return dragged_; }
    int edgeDirection() const { return edgeDirection_; }
    bool edgeTimerRunning() const;
    bool deleteHover() const { return deleteHover_; }
    bool overflowDragging() const { return overflowDragging_; }
    std::optional<int> trackedPointer() const { return trackedPointer_; }
    bool phoneLayout() const;
    // The indicators over the calendar area while an event is dragged.
    CalendarDragEdgeIndicator *previousIndicator() const { return previousEdge_; }
    CalendarDragEdgeIndicator *nextIndicator() const { return nextEdge_; }
    CalendarDragDeleteTarget *deleteTarget() const { return deleteTarget_; }
    MonthOverflowDragHost *overflowDragHost() const { return overflowHost_; }
    // One step of the edge paging towards the edge the drag rests at: 8 pixels
    // of the list (7 on a phone), or a month of the pager.
    void edgeStep(int direction);
    // The phone's delete zone and scroll indicator zones, in the area's coordinates.
    QRectF phoneDeleteRect() const;
    QRectF phoneIndicatorRect(int direction) const;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Reveal;
    class Page;
    class ToggleCard;

    void listen();
    void changed();
    void syncAgendaExpansion();
    void runExpansion(bool visible, qint64 forwardMs, qint64 reverseMs);
    void agendaTick();
    void syncBlockInputs(const MonthCalendarViewInputs *old);
    void syncBlockActions();
    void syncStructure();
    void syncViewportInputs();
    void layoutChildren();
    void syncToggle();
    void syncPopover();
    void syncPopGuard();
    bool backGuard();
    void visibleMonthChanged(const CivilDate &month, bool commitSelection);
    void calendarScrolled(bool user, bool start);
    void resetAgendaContent();
    QWidget *agendaContent(const CivilDate &date, QWidget *parent);
    QWidget *agendaReveal(const CivilDate &date, double height, double progress, QWidget *parent);
    QWidget *buildPage(const CivilDate &month, const CivilDate &displayed, QWidget *parent);
    MonthBlockBuilder::BlockOptions continuousBlockOptions() const;
    QWidget *buildPageBlock(const CivilDate &month, const CivilDate &displayed, double height, QWidget *parent);
    bool desktopHost() const;
    bool motionRuns() const;
    // Hands the weekday header the app's sync indicator on a touch host.
    void syncHeaderIndicator();
    // Drags.
    void setUpDragging();
    void tearDownDragging();
    void externalDragChanged();
    void trackDragPointer(const ui::PointerEvent &event);
    bool dragActive() const { return motionRuns(); }
    bool canDeleteDraggedEvent() const;
    void stopEdge();
    void beginEdgeRepeat(int direction);
    void edgeTick(int direction, qint64 periodMs);
    bool edgeStillRuns(int direction) const;
    void syncDragIndicators();
    void scheduleDragRefresh();
    void finishPhoneDrag(QPointF position, bool cancelled);
    std::optional<QRectF> areaBox() const;
    void afterFrame(std::function<void()> fn);

    MonthCalendarController *controller_;
    MonthCalendarViewInputs inputs_;
    MonthCalendarViewActions actions_;
    Clock &clock_;
    ClockTimer edgeTimer_;
    std::unique_ptr<MonthBlockBuilder> blocks_;
    MonthDropTargetRegistry registry_;
    std::unique_ptr<CalendarDateTapController> tapController_;
    std::unique_ptr<DesktopDateWheelController> wheel_;
    std::unique_ptr<ui::Animation> expansion_;
    qint64 forwardMs_ = showMs;
    qint64 reverseMs_ = hideMs;
    bool expanded_ = false;
    bool suppressed_ = false;
    bool openedByToggle_ = false;
    int popoverNavigation_ = 0;
    int lastRefresh_ = 0;
    int scrollTick_ = 0;
    ui::ValueNotifier<int> scrollTicks_{0};
    QString lastLocale_;
    bool shown_ = false;
    bool disposed_ = false;
    std::optional<bool> builtVertical_;

    Subscription controllerSubscription_;
    Subscription dragSubscription_;
    Subscription accessibilitySubscription_;
    Subscription tickerSubscription_;
    Subscription scrollSubscription_;

    QWidget *weekdayRow_ = nullptr;
    MonthWeekdayHeader *header_ = nullptr;
    QWidget *area_ = nullptr;
    MonthContinuousViewport *continuous_ = nullptr;
    MonthHorizontalViewport *horizontal_ = nullptr;
    ui::PointerListener *pagerWheel_ = nullptr;
    QWidget *bottomAgenda_ = nullptr;
    QWidget *popoverLayer_ = nullptr;
    QWidget *toggle_ = nullptr;
    QPointer<ui::Route> guardedRoute_;

    std::optional<CalendarEvent> dragged_;
    int edgeDirection_ = 0;
    bool deleteHover_ = false;
    std::optional<int> trackedPointer_;
    std::optional<int> lastDown_;
    std::optional<QPointF> lastDragPoint_;
    bool overflowDragging_ = false;
    double travelled_ = 0;
    int phoneGeneration_ = 0;
    bool refreshScheduled_ = false;
    std::unique_ptr<DesktopEventDragCancellation> dragCancellation_;
    Subscription dragRoute_;
    MonthOverflowDragHost *overflowHost_ = nullptr;
    CalendarDragEdgeIndicator *previousEdge_ = nullptr;
    CalendarDragEdgeIndicator *nextEdge_ = nullptr;
    CalendarDragDeleteTarget *deleteTarget_ = nullptr;
    std::optional<bool> indicatorsVertical_;
    std::optional<bool> indicatorsPhone_;
    QHash<QString, QPointer<QWidget>> agendaContent_;
    std::vector<QPointer<Page>> pages_;
};
