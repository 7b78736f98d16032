#pragma once

#include "shared/app/app_scope.h"
#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/actions/calendar_display_mode_menu.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/week/week_agenda_views.h"
#include "shared/presentation/calendar/week/week_display_mode.h"
#include "shared/presentation/calendar/week/week_timeline.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CalendarDirectionalMenuController;
class CalendarDragDeleteTarget;
class CalendarDragEdgeIndicator;
class CalendarPaintMode;
class CalendarScreenDrag;
class DayEventActions;
class CalendarWeekNumberHeader;
class DesktopDateWheelRegion;
class LiveSettingsController;
class MonthCalendarDecorationStore;
class WeekCalendarHeader;
namespace ui {
class PageView;
}

// The rules of the week screen's three pages, apart from any widget.
namespace week_pages {

// The first day of page `index` (0 to 2) around the anchored week.
CivilDate pageStart(const CivilDate &anchor, int index);
// What a settle on the week starting at `first` selects: in grid mode today
// when the week holds it, else its first day; otherwise the selected date's
// weekday in that week.
CivilDate settleDate(WeekDisplayMode mode, const CivilDate &first, const CivilDate &today, const CivilDate &selected,
                     int firstWeekday);
// The selected date moved by whole weeks; none outside the calendar.
std::optional<CivilDate> shifted(const CivilDate &selected, qint64 weeks);

} // namespace week_pages

// A dropped card held where it was let go while its action runs: the
// occurrence, the date it was dragged from, its rectangle in the page area
// and whether it went to the delete target.
struct WeekPinnedDrop {
    CalendarEvent event;
    CivilDate date;
    QRectF rect;
    bool deleting = false;
};

// The week view of the calendar: three pages side by side, the previous, the
// anchored and the next week, each showing its seven days in the display mode
// in force (the hour grid, the agenda in a list layout, or rows), with the
// desktop header above them (on touch the week-number strip) and the round
// mode button over them. A swipe that comes to rest on a side page anchors
// that week and re-centres the pager; every other change of the selected date
// (header, wheel, taps, other views) shows its week at once. It keeps nothing
// of its own: the date lives in the shared controller, the mode and the list
// style in the settings, written through its own live settings.
class WeekCalendarScreen : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 clockIntervalMs = 60000;

    using WeatherLoader = std::function<Task<MonthWeatherByDate>(QString language, QString query, AppSettings settings)>;

    struct Services {
        Clock *clock = nullptr; // the process clock when none
        WeatherLoader weather;  // MonthCalendarMetadata::loadWeather when none
    };

    explicit WeekCalendarScreen(WeekCalendarScreenInputs inputs, QWidget *parent = nullptr);
    WeekCalendarScreen(WeekCalendarScreenInputs inputs, QWidget *parent, Services services);
    ~WeekCalendarScreen() override;

    // A new build from the host; another controller moves the listeners.
    void setInputs(WeekCalendarScreenInputs inputs);
    const WeekCalendarScreenInputs &inputs() const { return inputs_; }

    // Installs the builder through which the calendar surface makes the screen.
    static void installBuilder();

    // ---- what is in force
    // The settings in force: the stored ones with the pending changes over them.
    AppSettings settingsInForce() const;
    const AppSettings &storedSettings() const;
    WeekDisplayMode mode() const;
    QString layoutStyle() const;
    LiveSettingsController &liveSettings() const { return *settings_; }

    // ---- state (tests, benchmarks)
    const CivilDate &anchorStart() const { return anchorStart_; }
    int pageIndex() const { return pageIndex_; }
    int firstWeekday() const { return firstWeekday_; }
    bool active() const { return active_; }
    bool painting() const;
    std::optional<quint32> paintColor() const;
    std::optional<CivilDate> paintTarget() const;
    bool clockRunning() const { return clockTimer_.isActive(); }
    int recenterCount() const { return recenterCount_; }
    std::optional<double> rememberedTopMinute() const { return topMinute_; }
    const std::optional<QString> &signature() const { return signature_; }
    const std::optional<QString> &menuIdentity() const { return menuIdentity_; }
    const std::optional<QString> &weatherKey() const { return weatherKey_; }
    int weatherGeneration() const { return weatherGeneration_; }
    const MonthWeatherByDate &weather() const { return weather_; }
    CalendarDirectionalMenuController &dateMenu() const { return *directional_; }
    ui::PageView *pager() const { return pager_; }
    QWidget *pageArea() const { return pageArea_; }
    WeekCalendarHeader *desktopHeader() const { return header_; }
    CalendarWeekNumberHeader *weekNumberHeader() const { return weekNumber_; }
    QWidget *modeControl() const { return modeButton_; }
    QWidget *paintOverlay() const;
    // What page `index` shows (its agenda views in list and rows mode, else its timeline).
    QWidget *pageContent(int index) const;
    WeekAgendaViews *agendaViews(int index) const;
    WeekTimeline *timeline(int index) const;
    int builds() const { return builds_; }
    // The week's events, as the page of that first day queries them (cached within one build).
    std::shared_ptr<const std::vector<CalendarEvent>> events(const CivilDate &first);
    // Empties that cache (as every build does).
    void forgetWeeks() { weekEvents_.clear(); }
    // The events of one day of those.
    QList<CalendarEvent> eventsOn(const CivilDate &date, const std::vector<CalendarEvent> &weekEvents) const;

    // ---- what the user does
    // `_shift`: whole weeks from the selected date, nothing outside the calendar.
    void shift(int steps);
    void dateTap(const CivilDate &date);
    void addDate(const CivilDate &date);
    void showDay(const CivilDate &date);
    void showMonth(const CivilDate &date);
    void beginMenu(const CivilDate &date, QPointF position);
    void cancelMenu();
    void openYearWeeks();
    void showWeather(const CivilDate &date);
    void startPainting(std::optional<CivilDate> target = std::nullopt);
    void paint(const CivilDate &date);
    // The mode chooser's answers.
    void choose(const QString &value);
    // `_changePreference`: one preference through the live settings.
    void changePreference(const QString &key, const QString &value);
    // The touch menu's entries, as they would open now.
    std::vector<CalendarDisplayModeItem<QString>> touchModeItems() const;
    // The desktop chooser, anchored at the mode button.
    Task<> chooseDesktopMode();
    // `_event`: an occurrence's card on a day.
    QWidget *eventCard(const CalendarEvent &event, const CivilDate &date, DayEventPresentation presentation,
                       double height, bool pinnedPreview, QWidget *parent);

    // ---- the running event drag (week_calendar_screen_drag.cpp)
    const std::optional<CalendarEvent> &draggedEvent() const;
    const std::optional<QPointF> &dragPosition() const;
    const std::optional<QPointF> &dragGrabOffset() const;
    QPointF dragFeedbackShift() const { return dragShift_.value(); }
    const std::optional<CivilDate> &dragOrigin() const;
    const std::optional<QString> &dragIdentity() const;
    bool dropping() const;
    // The edge the week switch runs towards.
    std::optional<int> edgeSwitch() const { return currentEdge_; }
    const std::shared_ptr<const WeekPinnedDrop> &pinnedDrop() const { return pinned_; }
    QWidget *pinnedPreview() const { return pinnedView_; }
    // The page area on screen (`_viewportRect`), and the edge zone of a position in it.
    std::optional<QRectF> viewportRect() const;
    std::optional<int> edgeAt(QPointF position) const;
    // `_ownsDrag`: this screen's drag, under the identity it began with.
    bool ownsDrag(const CalendarEvent &event) const;
    // `_drop`: a release on a date, at a minute of it when the timeline gives one.
    void drop(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute = std::nullopt);

protected:
    void rebuild() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Page;
    void listenController();
    void listenSources();
    void navigate();
    void handleAction();
    void activeChanged();
    void buildIfDeferred();
    void lifecycleChanged();
    void syncClock();
    void armClock();
    void refreshWeather(bool force = false);
    Task<> fetchWeather(int generation, QString key, QString language, QString query, AppSettings settings);
    void applyContext(const AppSettings &settings);
    void makePager();
    void pagerScrolled(bool ended);
    void settlePage();
    QWidget *buildPage(qint64 index, QWidget *parent);
    void updatePage(int index, Page *page);
    WeekAgendaViews::Config agendaConfig(const QList<CivilDate> &days, bool rows);
    WeekTimeline *gridSlot(const QList<CivilDate> &days, QWidget *parent);
    WeekTimeline::Config timelineConfig(const QList<CivilDate> &days);
    // The stored `weekViewHourHeight`, 40 without one.
    double storedHourHeight() const;
    void storeHourHeight(double height);
    void buildHeader(bool desktop);
    void buildModeControl(bool desktop);
    void layoutParts();
    void placeModeControl();
    bool onTopOfNavigator() const;
    QString modeTooltip() const;
    Task<> storePreference(QString key, QString value);

    DayEventActions actions();
    void setUpDragging();
    void tearDownDragging();
    void finishDrag();
    void updateDragHover();
    void edgeTick();
    void stopEdgeSwitch();
    void layoutDragControls();
    void deleteDropped(const CalendarEvent &event);
    Task<> withPinnedGridDrop(CalendarEvent event, CivilDate date, std::function<Task<>()> action,
                              bool deleting = false);
    void dropPin();
    void setPinned(std::shared_ptr<const WeekPinnedDrop> pin);
    void placePinnedPreview();

    WeekCalendarScreenInputs inputs_;
    Clock *clock_;
    WeatherLoader weatherLoader_;
    std::unique_ptr<LiveSettingsController> settings_;
    std::unique_ptr<CalendarDirectionalMenuController> directional_;
    std::unique_ptr<CalendarPaintMode> paint_;
    MonthCalendarDecorationStore *decorations_ = nullptr;

    CivilDate anchorStart_;
    int pageIndex_ = 1;
    bool settlePending_ = false;
    int firstWeekday_ = 1;
    std::optional<QString> weatherKey_;
    int weatherGeneration_ = 0;
    MonthWeatherByDate weather_;
    std::optional<QString> menuIdentity_;
    std::optional<QString> signature_;
    bool active_ = true;
    int seenRefresh_ = 0;
    int recenterCount_ = 0;
    std::optional<double> topMinute_;
    bool suppressNavigation_ = false;
    ClockTimer clockTimer_;
    int builds_ = 0;
    // A rebuild asked for while hidden, run when shown.
    bool rebuildWhenShown_ = false;
    QHash<QString, std::shared_ptr<const std::vector<CalendarEvent>>> weekEvents_;
    // The event service's signed-in flag when the week's events were read.
    bool signedIn_ = false;
    // The panels' scroll offsets, kept across pages and builds.
    WeekScrollOffsets offsets_;

    // The running drag; the pages read its values and the feedback shift.
    std::unique_ptr<CalendarScreenDrag> drag_;
    ui::ValueNotifier<QPointF> dragShift_;
    std::optional<int> currentEdge_;
    ClockTimer edgeRepeat_;
    ClockTimer edgeStop_;
    std::shared_ptr<const WeekPinnedDrop> pinned_;
    QPointer<QWidget> pinnedView_;
    CalendarDragEdgeIndicator *previousEdge_ = nullptr;
    CalendarDragEdgeIndicator *nextEdge_ = nullptr;
    CalendarDragDeleteTarget *deleteTarget_ = nullptr;

    DesktopDateWheelRegion *wheel_ = nullptr;
    QWidget *column_ = nullptr;
    WeekCalendarHeader *header_ = nullptr;
    CalendarWeekNumberHeader *weekNumber_ = nullptr;
    QWidget *pageArea_ = nullptr;
    ui::PageView *pager_ = nullptr;
    QWidget *modeButton_ = nullptr;
    std::optional<std::pair<bool, Glyph>> modeButtonLook_;

    Subscription settingsListener_;
    Subscription controllerListener_;
    Subscription actionListener_;
    Subscription draggedListener_;
    AccountSourcesWatch accountSources_;
    Subscription decorationsListener_;
    Subscription tickerListener_;
    Subscription lifecycleListener_;
    Subscription pageListener_;
    Subscription pagerScrollListener_;
    Subscription positionListener_;
    Subscription sharedDragListener_;
};
