#pragma once

#include "shared/app/view.h"
#include "shared/controllers/month_screen_source.h"
#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/services/text/failure_messages.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class CalendarDirectionalAction;
class CalendarDirectionalMenuController;
class DataSyncService;
class MonthCalendarView;
struct MonthCalendarViewActions;
struct MonthCalendarViewInputs;
class MonthFloatingDisplayLayer;
class MonthFloatingDisplayStore;
class StorageService;
class WorkspaceRepository;

// The text of a drop the month screen refused itself (written for the user,
// shown as it is); none for any other failure.
std::optional<QString> monthDropRefusalText(const std::exception_ptr &failure);

// What the user chose for an event dropped on a date.
enum class MonthDropAction { move, copy, single, future, series };

// The month view of the calendar workspace. It owns no document: it gathers
// what the month grid needs (events, calendars, weather, painted colours,
// settings), hands the grid every action and carries the actions out itself.
// Kept alive by the calendar surface beside the day and week screens.
class MonthCalendarScreen : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 clockIntervalMs = 60000;

    using WeatherLoader = std::function<Task<MonthWeatherByDate>(QString locale, QString query, AppSettings settings)>;
    // Told once, at the first paint that draws the grid of the visible month.
    using FirstPaint = std::function<void(MonthCalendarScreen &)>;

    struct Services {
        Clock *clock = nullptr;              // the process clock when none
        WeatherLoader weather;               // MonthCalendarMetadata::loadWeather when none
        std::shared_ptr<StorageService> floatingStorage; // the device preferences when none
        // The search run under an active search scope; without one the
        // unfiltered events are shown.
        MonthScreenSource::SearchFunction search;
        MonthScreenSource::SearchKeyword searchKeyword;
        FirstPaint firstPaint;
    };

    // A visibility write that has not finished, per scroll direction.
    struct PendingAgendaWrite {
        const WorkspaceRepository *repository = nullptr;
        int revision = 0;
        bool visible = false;
    };

    explicit MonthCalendarScreen(MonthCalendarScreenInputs inputs, QWidget *parent = nullptr);
    MonthCalendarScreen(MonthCalendarScreenInputs inputs, QWidget *parent, Services services);
    ~MonthCalendarScreen() override;

    void setInputs(MonthCalendarScreenInputs inputs);
    const MonthCalendarScreenInputs &inputs() const { return inputs_; }

    // Installs the builder through which the calendar surface makes the
    // screen; of the screens it makes, the first to draw its grid is told
    // (start-up timing).
    static void installBuilder(FirstPaint firstPaint = {});

    // ---- what the grid is given
    // One list per source generation (and per search): the same object until
    // the source or the filters change.
    std::shared_ptr<const std::vector<CalendarEvent>> events();
    std::shared_ptr<const std::vector<MirvoCalendar>> calendars();
    int sourceGeneration() const { return source_->generation(); }
    const MonthWeatherByDate &weather() const { return weather_; }
    const MonthDateBackgrounds &dateColors() const { return dateColors_; }
    double dateOpacity() const;
    CivilDate today() const;
    bool signedIn() const;
    bool agendaInSidebar() const;
    double agendaMaxHeight() const;
    std::optional<double> popoverAgendaHeight();
    // The events of a day as the agenda lists them (calendar filter applied).
    std::vector<CalendarEvent> eventsOn(const CivilDate &day);

    // ---- state (tests, benchmarks)
    bool active() const { return inputs_.selected; }
    bool shown() const { return shown_; }
    bool clockRunning() const { return clockTimer_.isActive(); }
    const QString &clockStamp() const { return clockStamp_; }
    int weatherGeneration() const { return weatherGeneration_; }
    const std::optional<QString> &agendaKey() const { return agendaKey_; }
    const QHash<QString, PendingAgendaWrite> &pendingAgendaWrites() const { return pendingAgendaWrites_; }
    bool painting() const { return painting_; }
    bool eraser() const { return eraser_; }
    std::optional<quint32> paintColor() const { return paintColor_; }
    std::optional<CivilDate> paintTarget() const { return paintTarget_; }
    const std::optional<QString> &errorText() const { return errorText_; }
    MonthFloatingDisplayStore &floatingDates() const { return *floating_; }
    QWidget *body() const { return body_; }
    MonthCalendarView *view() const { return view_; }
    MonthFloatingDisplayLayer *floatingLayer() const { return floatingLayer_; }
    QWidget *searchStatus() const { return searchStatus_; }
    QWidget *paintOverlay() const { return paintOverlay_; }
    int builds() const { return builds_; }

    // ---- actions (the grid's callbacks)
    void onDateTap(const CivilDate &date);
    void showDay(const CivilDate &date);
    void showWeek(const CivilDate &date);
    void addDate(const CivilDate &date);
    void setAgendaVisible(bool visible);
    void persistAgendaVisibility(bool visible);
    // The agenda's display-mode choice: stores the mode, then shows the agenda.
    Task<> chooseDisplayMode(QString mode);
    Task<> pinDate(CivilDate date, QString typeName);
    void startPainting(std::optional<CivilDate> target = std::nullopt);
    // The paint bar's choices.
    void choosePaintColor(std::optional<quint32> color);
    void pickPaintColor(quint32 color);
    void finishPainting();
    // A long press or secondary click on a date: the event hub's date menu on
    // a desktop host with pointer input, else the directional guide. Nothing
    // while inactive or painting.
    void beginDateMenu(const CivilDate &date, QPointF globalPosition);
    void cancelDateMenu();
    Task<> runDateAction(CivilDate date, CalendarDirectionalAction action);
    // The date's template menu.
    Task<> timeMenu(CivilDate date);
    // Edit, duplicate, complete (where offered) and delete.
    Task<> eventMenu(CalendarEvent event, CivilDate date, std::optional<QPointF> globalPosition = std::nullopt);
    // Asks the scope (delete wording) and then confirms; deletes under the
    // identity the question began with.
    Task<> deleteEvent(CalendarEvent event);
    // How far a change of an occurrence reaches; `series` at once for anything else.
    Task<std::optional<EventEditScope>> scope(CalendarEvent event, bool deleting = false);
    CalendarDirectionalMenuController &directionalMenu() const { return *directional_; }
    const std::optional<QString> &dateMenuIdentity() const { return menuIdentity_; }
    // ---- dropping a dragged event on a date
    // A drag began: its date and the data identity are remembered and the
    // drag is published on the controller.
    void rememberDragOrigin(const CalendarEvent &event, const CivilDate &date);
    // The dragged event was dropped on a date: asks move or copy (and the
    // scope of an occurrence) and changes it through `perform`; nothing for a
    // drag of another identity, an event that is gone or a cancelled choice.
    Task<> move(CalendarEvent event, CivilDate target);
    // The choice for a drop: a sheet at the pointer (none when dismissed).
    Task<std::optional<MonthDropAction>> dropAction(CalendarEvent event, CivilDate target,
                                                    std::optional<QPointF> pointer);
    const std::optional<CivilDate> &dragOrigin() const { return dragOrigin_; }
    const std::optional<QString> &dragIdentity() const { return dragIdentity_; }
    // The grid's refresh (after a forced jump or a refresh of the controller).
    void dataChanged();
    // Runs a change; a failure is told, while the screen stands, in the words of
    // its kind or else of `family` (failureMessage). Never fails.
    Task<> perform(std::function<Task<>()> action, const char *family = failure_keys::save);
    // The clock's tick.
    void checkClock();
    void clearError();

protected:
    void rebuild() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void firstShown();
    void dependenciesChanged();
    void followSources();
    MonthScreenSource::Read sourceRead();
    void sourceNotified();
    void updateSourceKey();
    void showArchiveFailure(const std::exception_ptr &failure);
    void copyDateColors();
    void syncAgendaPreference();
    void syncClock();
    void armClock();
    void takeClockStamp();
    void loadWeather();
    Task<> fetchWeather(int generation, QString locale, QString query, AppSettings settings);
    Task<> writeAgendaVisibility(QString direction, QString key, bool visible, int revision,
                                 WorkspaceRepository *repository);
    void handleAction();
    void showPaintOverlay();
    void hidePaintOverlay();
    void showLimitDialog();
    void showBarMessage(const QString &text);
    void layoutLayers();
    void buildView();
    // What the view is handed: its inputs (the shared weather and colours made first) and its callbacks.
    MonthCalendarViewInputs viewInputs();
    MonthCalendarViewActions viewActions();
    void buildFloating();
    QWidget *agenda(const CivilDate &date, QWidget *parent, bool preview);
    void updateSearchStatus();
    void updateErrorBanner();
    QString direction() const;
    const AppSettings &settings() const;

    MonthCalendarScreenInputs inputs_;
    Clock *clock_;
    WeatherLoader weatherLoader_;
    std::unique_ptr<MonthFloatingDisplayStore> floating_;
    std::unique_ptr<CalendarDirectionalMenuController> directional_;
    MonthCalendarDecorationStore *decorations_ = nullptr;

    std::unique_ptr<MonthScreenSource> source_;
    MonthScreenSource::SearchKeyword searchKeyword_;
    FirstPaint firstPaint_;

    int weatherGeneration_ = 0;
    std::optional<QString> weatherKey_;
    MonthWeatherByDate weather_;
    MonthDateBackgrounds dateColors_;
    std::optional<QString> errorText_;
    std::optional<QString> agendaKey_;
    int agendaRevision_ = 0;
    QHash<QString, PendingAgendaWrite> pendingAgendaWrites_;
    ClockTimer clockTimer_;
    QString clockStamp_;
    bool resumed_ = true;
    bool shown_ = false;
    bool firstShown_ = false;
    bool wasActive_ = false;
    bool hadExport_ = false;
    bool painting_ = false;
    bool eraser_ = false;
    std::optional<quint32> paintColor_;
    std::optional<CivilDate> paintTarget_;
    std::optional<QString> menuIdentity_;
    std::optional<QString> menuDirection_;
    std::optional<CivilDate> dragOrigin_;
    std::optional<QString> dragIdentity_;
    int builds_ = 0;

    QWidget *body_ = nullptr;
    MonthCalendarView *view_ = nullptr;
    MonthFloatingDisplayLayer *floatingLayer_ = nullptr;
    std::shared_ptr<const MonthWeatherByDate> weatherShared_;
    std::shared_ptr<const MonthDateBackgrounds> colorsShared_;
    QWidget *searchStatus_ = nullptr;
    QWidget *errorBanner_ = nullptr;
    QPointer<QWidget> paintOverlay_;

    Subscription actionListener_;
    Subscription decorationsListener_;
    Subscription exportListener_;
    Subscription controllerListener_;
    Subscription lifecycleListener_;
    Subscription tickerListener_;
    Subscription archiveListener_;
};
