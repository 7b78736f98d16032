#pragma once

#include "shared/app/view.h"
#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/controllers/event_export_selection_controller.h"
#include "shared/models/calendar_toolbar_item.h"
#include "shared/presentation/widgets/home_widget_service.h"
#include "shared/services/reminders/event_notification_target.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class AdaptiveCalendarWorkspace;
class CalendarSearchNavigation;
class CalendarSearchScope;
class CalendarSurface;
class CalendarToolbar;
class DataSyncService;
class EventExportPanel;
class EventSearchFilters;
class MonthCalendarDecorationStore;
class NotificationService;
class WorkspaceRepository;
struct SearchMonthViewRequest;

namespace ui {
class Route;
}

namespace app {

class CalendarNavigationBar;

// The touch shell of the calendar: the navigation bar on top, the day, week
// and month views in the middle and the configurable toolbar at the bottom;
// every other page is pushed full screen over it. It carries out the
// toolbar's items, the export and search modes, the taps on home-screen
// widgets and reminder actions, and starts the first-run flow.
class AndroidCalendarShell : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 settingsPulseMs = 550;
    static constexpr qint64 selfCloseMs = 10'000;

    // The first-run sequence the root hands in: run from the bare calendar page
    // while `mayContinue` holds.
    using FirstRunFlow = std::function<Task<>(QWidget *context, std::function<bool()> mayContinue)>;

    explicit AndroidCalendarShell(FirstRunFlow firstRun = {}, QWidget *parent = nullptr);
    ~AndroidCalendarShell() override;

    // None until the first dependency change.
    CalendarWorkspaceController *workspaceController() const { return controller_.get(); }
    CalendarToolbarItem currentItem() const;
    bool exporting() const { return exporting_; }
    bool yearOpen() const { return yearOpen_; }
    bool launchedByAction() const { return launchedByAction_; }
    bool widgetReturnRunning() const { return widgetReturnRunning_; }
    int widgetGeneration() const { return widgetGeneration_; }
    int reminderGeneration() const { return reminderGeneration_; }
    const std::shared_ptr<const EventSearchFilters> &searchFilters() const { return searchFilters_; }
    const std::optional<QString> &searchIdentity() const { return searchIdentity_; }
    ui::Route *settingsRoute() const { return settingsRoute_; }
    bool settingsOnTop() const;
    EventExportSelectionController &exportSelection() { return exportSelection_; }
    HomeWidgetService *homeWidgets() const { return homeWidgets_.get(); }

    // ---- what the pages and services it hosts reach
    void select(CalendarToolbarItem item);
    Task<> openYear(int initialSegmentIndex = 0);
    Task<> openSearch();
    void showSearchRequest(const SearchMonthViewRequest &request);
    void clearSearch();
    Task<> openSettings();
    void dismissSettings();
    Task<> openToolbarSettings();
    void navigateAiDate(CivilDate date);
    void openAiFeature(const QString &name);
    void closeExport();
    Task<> openWidgetAction(HomeWidgetAction action);
    Task<> openNotificationAction(EventNotificationAction action);
    // The back key's rule: false lets the system pop; true when the shell took it.
    bool handleBack();
    // Whether an item opens a page of its own over the shell.
    static bool hasToolPage(CalendarToolbarItem item);
    // The page of a tool item pushed over the shell ("/" and the item's name).
    QWidget *toolPage(CalendarToolbarItem item, QWidget *parent);

    // ---- the parts, for the tests
    CalendarNavigationBar *navigationBar() const { return navbar_; }
    CalendarToolbar *toolbar() const { return toolbar_; }
    CalendarSurface *surface() const { return surface_; }
    EventExportPanel *exportPanel() const { return exportPanel_; }
    QWidget *weekdaySettingsButton() const { return weekdayButton_; }
    // The bottom toolbar for a page: the shell's items and handlers.
    CalendarToolbar *makeToolbar(QWidget *parent);

signals:
    // The shell's parts took its state again (the settings page's toolbar follows).
    void composed();

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void firstDependencyChange();
    void afterFirstFrame();
    void compose();
    void place();
    void toolbarInputsInto(CalendarToolbar *toolbar);
    void enterExport();
    void sourceChanged();
    QString currentIdentity() const;
    Task<> pushToolPage(CalendarToolbarItem item);
    Task<> openEditor(CivilDate date, std::optional<CalendarEvent> event = std::nullopt);
    Task<bool> returnFromWidgetAction(int generation);
    Task<> widgetAction(HomeWidgetAction action, int generation);
    void showNotFound();

    FirstRunFlow firstRun_;
    WorkspaceRepository *repository_ = nullptr;
    DataSyncService *dataSync_ = nullptr;
    NotificationService *notifications_ = nullptr;
    CalendarSearchNavigation *searchNavigation_ = nullptr;
    std::unique_ptr<CalendarWorkspaceController> controller_;
    std::unique_ptr<MonthCalendarDecorationStore> ownedDecorations_;
    MonthCalendarDecorationStore *decorations_ = nullptr;
    bool yearOpen_ = false;
    QPointer<ui::Route> settingsRoute_;
    std::unique_ptr<HomeWidgetService> homeWidgets_;
    EventExportSelectionController exportSelection_;
    bool exporting_ = false;
    bool launchedByAction_ = false;
    std::optional<QSet<QString>> exportDates_;
    std::shared_ptr<const EventSearchFilters> searchFilters_;
    std::optional<QString> searchIdentity_;
    bool sourceCheckPending_ = false;
    int reminderGeneration_ = 0;
    int widgetGeneration_ = 0;
    bool widgetReturnRunning_ = false;

    Subscription controllerListener_;
    Subscription errorListener_;
    Subscription dataSyncListener_;

    CalendarNavigationBar *navbar_ = nullptr;
    QWidget *body_ = nullptr;
    CalendarSearchScope *search_ = nullptr;
    AdaptiveCalendarWorkspace *adaptive_ = nullptr;
    CalendarSurface *surface_ = nullptr;
    QWidget *weekdayButton_ = nullptr;
    CalendarToolbar *toolbar_ = nullptr;
    EventExportPanel *exportPanel_ = nullptr;
};

} // namespace app
