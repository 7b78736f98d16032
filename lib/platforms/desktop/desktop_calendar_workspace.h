#pragma once

#include "platforms/desktop/workspace_tool.h"
#include "shared/app/paint_hold.h"
#include "shared/app/view.h"
#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/controllers/event_export_selection_controller.h"
#include "shared/models/calendar_toolbar_item.h"
#include "shared/models/target_platform.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/services/reminders/event_notification_target.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QSet>
#include <any>
#include <vector>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class CalendarSearchNavigation;
class CalendarSearchScope;
class EmailSignInNavigation;
class CalendarSurface;
class CalendarThemeHeaderBackground;
class EventExportPanel;
class EventSearchFilters;
class MacOSAgendaPanel;
class MacOSMiniCalendar;
class MacOSYearOverview;
class MonthCalendarScreen;
class DataSyncService;
class EventCreationColorService;
class EventImagePickerService;
class SyncActivityIndicator;
class ToolbarAiOrchestrator;
class MonthCalendarDecorationStore;
class NotificationService;
class QShortcut;
class WorkspaceRepository;
struct SearchMonthViewRequest;

namespace ui {
class Route;
template <typename T>
class ValueNotifier;
} // namespace ui

namespace app {

class CornerActionButton;
class CornerButtonRow;
class InspectorDrawer;
class InspectorToggle;
class MacOSCalendarShell;
class MacOSWindowChrome;
class ToolColumn;
class ToolPanel;
class DesktopPanePreferences;
class DesktopPinButton;
class WorkspaceRail;
class DesktopWindowBrand;
class WindowsCalendarShell;
class WindowsCaptionButtons;
class WorkspaceToolbar;

// The main screen of the application on the desktop, for the life of the
// window: the view controller of the calendar, the day, week and month screens
// kept alive in one surface with the year view over it, framed on Windows by
// the Windows shell (toolbar, rail, tool column, inspector) and the export
// panel while days are picked for an export. It carries out the toolbar's
// items, the shortcuts and reminder actions, reveals dates for the editor,
// runs the automatic update check and says when the view could not be saved.
class DesktopCalendarWorkspace : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 kUpdateCheckIntervalMs = 28'800'000;
    static constexpr double kInitialLayoutWidth = 1143;
    // The floating buttons' place: in from the right and bottom edges, raised
    // over the week and day views' own bottom controls.
    static constexpr int kCornerInset = 24;
    static constexpr int kCornerLift = 52;
    static constexpr int kCornerGap = 16;

    DesktopCalendarWorkspace(TargetPlatform platform, DesktopPanePreferences *panePreferences,
                             QWidget *parent = nullptr);
    ~DesktopCalendarWorkspace() override;

    // The real month, day and week screens in the surface's slots; the first
    // month screen to draw its grid is told.
    static void installScreens(std::function<void(MonthCalendarScreen &)> firstMonthPaint = {});

    // How far above the bottom edge the floating buttons sit.
    static int cornerBottomInset(bool yearOpen, CalendarWorkspaceMode mode, bool inspectorShown, bool drawerOpen);

    TargetPlatform platform() const { return platform_; }
    DesktopPanePreferences *panePreferences() const { return panePreferences_; }
    // None until the first dependency change.
    CalendarWorkspaceController *workspaceController() const { return controller_.get(); }
    bool yearOpen() const { return yearOpen_; }
    int yearSegment() const { return yearSegment_; }
    bool exporting() const { return exporting_; }
    EventExportSelectionController &exportSelection() { return exportSelection_; }
    const std::optional<QSet<QString>> &exportDays() const { return exportDays_; }
    const std::shared_ptr<const EventSearchFilters> &searchFilters() const { return searchFilters_; }
    const std::optional<QString> &searchIdentity() const { return searchIdentity_; }
    bool inspectorOpen() const { return inspectorOpen_; }
    bool inspectorDrawerOpen() const { return inspectorDrawerOpen_; }
    bool toolPanelOpen() const { return toolPanelOpen_; }
    // The settings window is showing (or being opened).
    bool settingsOpening() const { return settingsOpening_; }
    double layoutWidth() const { return layoutWidth_; }
    int notificationActionSerial() const { return notificationActionSerial_; }
    bool updateCheckTimerRunning() const { return updateCheckTimer_.isActive(); }
    MonthCalendarDecorationStore *decorations() const { return decorations_; }

    // ---- view selection, the year round trip and reminder actions

    // One toolbar item, from a control, a shortcut or the assistant.
    void select(CalendarToolbarItem item);
    void selectMode(CalendarWorkspaceMode mode);
    // 0 shows the months, 1 the weeks; any other segment the months.
    void openYear(int segment = 0);
    void returnFromYear(CivilDate date);
    void showMonth(CivilDate date);
    void showWeek(CivilDate date);
    // Leaves the year view and opens the day, remembering where it came from.
    void showDay(CivilDate date, CalendarWorkspaceMode origin);
    // The editor for the date (and the event or template of `options`) while
    // `stillCurrent` (when given) answers true; completes when it closes.
    Task<> openCalendarEditor(CivilDate date, OpenEventEditorOptions options = {},
                              std::function<bool()> stillCurrent = {});
    // Brings a date on screen for the editor's anchor; completes after the next frame.
    Task<> revealEditorDate(CivilDate date);
    // What the user did with a reminder's toast: open its event or snooze it.
    Task<> openNotificationAction(EventNotificationAction action);
    // The first of the Escape rules that applies; false when none did.
    bool escape();
    void closeExport();
    void clearSearch();

    // ---- the tool column: each shown tool in a panel with its own pages, the
    // top one sliding in over the others; the drawer never opens on Windows.
    static constexpr double kToolPanelWidth = 320;
    void closeDrawer();
    // Brings the tool to the top, sliding it in; the active tool again does nothing.
    void showTool(WorkspaceTool tool);
    // Takes the tool away: the active one slides out, a covered one goes at once.
    void hideTool(WorkspaceTool tool);
    // Closes the active tool page by page, else shows the tool.
    void toggleTool(WorkspaceTool tool);
    // Pops the tool's pages one by one until it is closed or a page refuses.
    Task<> closeToolPanel(WorkspaceTool tool, ToolPanel *panel);
    // Back one page in the top tool panel (a page may refuse); false when no tool is open.
    bool closeTool();
    std::optional<WorkspaceTool> toolItem() const;
    // The panel of an open tool, in stacking order; none.
    ToolPanel *openToolPanel(WorkspaceTool tool) const;
    // The open tools, the last one on top.
    QList<WorkspaceTool> openTools() const;
    int exitingToolCount() const { return int(exitingTools_.size()); }
    // The shell's column finished closing.
    void toolHidden();
    // Opens the settings window once; completes when it has closed.
    Task<> openSettings();
    // Opens the calendar list beside the rail's calendars button once; completes when it has closed.
    Task<> openCalendars();
    bool calendarsOpening() const { return calendarsOpening_; }
    // A tool of that name shows; a toolbar item of that name runs; else nothing.
    void openAiFeature(QString feature);
    void showSearchRequest(const SearchMonthViewRequest &request);
    // The e-mail sign-in on the data-sync panel; `onReady` runs once the account is ready.
    void showEmailSignIn(bool importGuestsOnLogin, std::function<Task<>()> onReady);
    Task<> emailSyncReady();
    bool importGuestsOnLogin() const;
    ui::Route *signInRoute() const { return signInRoute_; }
    void savePanePreferences();

    // ---- the inspector and the window's width for the panes
    static constexpr double kInspectorWidth = 288;
    static constexpr double kMacOSInspectorWidth = 320;
    // From this width without the tool share the macOS inspector lies inline.
    static constexpr double kInspectorBreakpoint = 900;
    static constexpr double kRailWidth = 52;
    static constexpr double kLeastCalendarWidth = 260;
    static constexpr qint64 kReleaseDelayMs = 500;
    // Opens or closes the inspector, asking the host for a window that much wider or narrower.
    Task<> toggleInspector(double width);
    // Widens the window for the tool column (open) or narrows it again.
    Task<> resizeToolWindow(bool open);
    void releaseToolWindow();
    void releaseInspectorWidth();
    void rememberInspectorOpen(bool open);
    // Whether the inspector lies inline at a width (on Windows always; on
    // macOS once toggled, else from 900 without the tool share).
    bool inlineInspector(double width) const;
    // Inline at the width and wanted open.
    bool inspectorShownAt(double width) const { return inlineInspector(width) && inspectorOpen_; }
    // The inspector's width when open: 288 on Windows, 320 on macOS.
    double inspectorWidth() const;
    // The end drawer with the inspector (macOS, where it is not inline).
    void openDrawer();
    // The drawer opened or closed: what the inspector is remembered as follows.
    void inspectorDrawerChanged(bool opened);
    bool inspectorToggled() const { return inspectorToggled_; }
    // The title bar's height: 28 on Windows; on macOS the chrome's, at least 28.
    double titlebarHeight();
    double toolExpansion() const { return toolExpansion_; }
    // The part of the width the tool column has: frozen while the window is resized for it.
    double toolShare() const;
    const std::optional<double> &inspectorContentWidth() const { return inspectorContentWidth_; }
    const std::optional<double> &toolResizeTarget() const { return toolResizeTarget_; }
    const std::optional<double> &toolResizeBaseWidth() const { return toolResizeBaseWidth_; }
    const std::optional<bool> &rememberedInspectorOpen() const { return rememberedInspectorOpen_; }
    double inspectorReservedWidth() const { return inspectorReservedWidth_; }
    double lastInspectorWidth() const { return lastInspectorWidth_; }
    int resizeGeneration() const { return resizeGeneration_; }
    InspectorToggle *inspectorToggle() const { return inspectorToggle_; }
    // The toggle at the top right while the inspector is a drawer or the drawer is open (macOS).
    InspectorToggle *drawerToggle() const { return drawerToggle_; }
    InspectorDrawer *drawer() const { return drawer_; }

    // ---- the rail's appearance toggle and the corner's add menu

    // The other look, written in one settings update with its accent colour.
    void toggleAppearance();
    // The add menu at the add button (the press inside it, else its centre);
    // completes when the chosen action has ended.
    Task<> openAddMenu();
    bool addMenuOpen() const { return addMenuOpen_; }
    // Loads the templates and colours the add menu shows; failures are ignored.
    Task<> prepareAddMenu();
    // Reads ahead, on a worker, what the settings window's first opening reads.
    void readAheadForSettings();
    // Where the add menu's image upload picks (tests give their own; none: the workspace's own).
    void setImagePicker(EventImagePickerService *picker) { imagePicker_ = picker; }
    EventCreationColorService &creationColors() { return *creationColors_; }
    // The indicator the rail's data-sync button follows; none shows it idle.
    void setSyncActivity(SyncActivityIndicator *indicator)
    {
        syncActivity_ = indicator;
        markNeedsRebuild();
    }

    // ---- the parts, for the tests and benchmarks
    WindowsCalendarShell *shell() const { return shell_; }
    MacOSCalendarShell *macShell() const { return macShell_; }
    WorkspaceToolbar *toolbar() const { return toolbar_; }
    CalendarSurface *surface() const { return surface_; }
    MacOSYearOverview *yearOverview() const { return yearOverview_; }
    QWidget *content() const { return content_; }
    QWidget *inspector() const { return inspector_; }
    MacOSMiniCalendar *miniCalendar() const { return miniCalendar_; }
    MacOSAgendaPanel *agenda() const { return agenda_; }
    EventExportPanel *exportPanel() const { return exportPanel_; }
    DesktopWindowBrand *brand() const { return brand_; }
    WorkspaceRail *rail() const { return rail_; }
    // The today and add buttons' row.
    CornerButtonRow *cornerButtons() const { return corner_; }
    CornerActionButton *addButton() const { return addButton_; }
    CornerActionButton *todayButton() const { return todayButton_; }
    DesktopPinButton *pinButton() const { return pin_; }

protected:
    void rebuild() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // It holds the focus for its shortcuts but draws nothing that shows it: a menu taking the focus,
    // or giving it back, does not draw the whole workspace again (Qt's default repaints it).
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}

private:
    struct ToolEntry {
        WorkspaceTool tool;
        std::unique_ptr<ToolPanel> panel;
    };

    void firstDependencyChange();
    void restorePanes();
    void runRestoredPaneSteps();
    ToolPanel *newToolPanel(WorkspaceTool tool);
    void buildToolPanel(ToolPanel *panel);
    QWidget *toolPage(WorkspaceTool tool, QWidget *parent);
    void toolExitFinished(ToolPanel *panel);
    void toolPopped(WorkspaceTool tool, ToolPanel *panel, const std::any &result);
    QWidget *toolPanel();
    // Builds the panels' page stacks and hands the column its entries; `toShell` also hands the shell the column.
    void composeToolColumn(bool toShell = true);
    void composeInspectorToggle();
    QWidget *newInspectorView(QWidget *parent, CalendarSearchScope *&search, MacOSMiniCalendar *&mini,
                              MacOSAgendaPanel *&agenda);
    Task<> toggleInspectorMacOS(double width);
    void openMemoEditor(int action, const QString &text);
    void scheduleSignInPush();
    void endSignIn();
    void checkReleaseOnArrival();
    // After the next frame, unless a newer resize came: clears `pending` and runs `release`.
    void releaseAfterFrame(bool DesktopCalendarWorkspace::*pending, void (DesktopCalendarWorkspace::*release)());
    QWidget *dataSyncPage(QWidget *parent);
    void runStartupSteps();
    void runUpdateCheck();
    void sourceChanged();
    // Tells once of every series no view can show (which, and why), with its editor a click away.
    void scheduleUnshownSeries();
    void tellUnshownSeries();
    void compose();
    void composeBody();
    void composeShell();
    void composeWindowsShell();
    void composeMacOSShell();
    void composeDrawer();
    MacOSWindowChrome *macOSChrome();
    bool shellBuilt() const { return shell_ || macShell_; }
    // Closes the drawer after the next frame once the inspector fits inline.
    void checkDrawerClose();
    void composeToolbar();
    void composeInspector();
    void composeRail();
    void composeCorner();
    void composeDecorations();
    void placeOverlays();
    void hideYear();
    void enterExport();
    Task<bool> leaveRoutesAbove();
    Task<> notificationAction(EventNotificationAction action, int serial);
    void bindShortcuts();

    TargetPlatform platform_;
    DesktopPanePreferences *panePreferences_;
    WorkspaceRepository *repository_ = nullptr;
    DataSyncService *dataSync_ = nullptr;
    NotificationService *notifications_ = nullptr;
    CalendarSearchNavigation *searchNavigation_ = nullptr;
    EmailSignInNavigation *signInNavigation_ = nullptr;
    std::unique_ptr<CalendarWorkspaceController> controller_;
    MonthCalendarDecorationStore *decorations_ = nullptr;
    std::unique_ptr<MonthCalendarDecorationStore> ownedDecorations_;
    EventExportSelectionController exportSelection_;
    std::optional<QSet<QString>> exportDays_;
    bool exporting_ = false;
    std::shared_ptr<const EventSearchFilters> searchFilters_;
    std::optional<QString> searchIdentity_;
    bool searchIdentityCheckPending_ = false;
    // The series told of: data identity, id and error.
    QSet<QString> toldSeries_;
    bool unshownScheduled_ = false;
    bool yearOpen_ = false;
    int yearSegment_ = 0;
    int notificationActionSerial_ = 0;
    ClockTimer updateCheckTimer_;
    // Back from the year the window keeps its last frame until the month has
    // built its page and rows, drawing the finished month once (bounded).
    static constexpr qint64 kPaintHoldLimitMs = 500;
    ui::PaintHold paintHold_;
    double layoutWidth_ = kInitialLayoutWidth;
    bool toolPanelOpen_ = false;
    std::vector<ToolEntry> openTools_;
    std::vector<ToolEntry> exitingTools_;
    int panelCounter_ = 0;
    QPointer<ToolColumn> toolColumn_;
    bool signInPushPending_ = false;
    int signInGeneration_ = 0;
    QPointer<ui::Route> signInRoute_;
    // Names the pushed sign-in page while it is the flow's; raised when the flow moves on.
    int signInRouteSerial_ = 0;
    QList<std::function<Task<>()>> signInReadyCallbacks_;
    std::unique_ptr<ui::ValueNotifier<std::optional<bool>>> importGuestsOnLogin_;
    bool calendarsOpening_ = false;
    // The restored tool came from the defaults (nothing stored yet).
    bool restoredDefaultTool_ = false;
    bool restoredTool_ = false;
    bool settingsOpening_ = false;
    bool addMenuOpen_ = false;
    SyncActivityIndicator *syncActivity_ = nullptr;
    std::unique_ptr<EventCreationColorService> creationColors_;
    std::unique_ptr<ToolbarAiOrchestrator> toolbarAI_;
    std::unique_ptr<EventImagePickerService> ownedImagePicker_;
    EventImagePickerService *imagePicker_ = nullptr;
    double toolExpansion_ = 0;
    std::optional<double> toolResizeBaseWidth_;
    std::optional<double> toolResizeTarget_;
    bool toolResizeConfirmed_ = false;
    bool toolReleasePending_ = false;
    ClockTimer toolReleaseTimer_;
    bool inspectorOpen_ = true;
    bool inspectorDrawerOpen_ = false;
    std::optional<bool> rememberedInspectorOpen_;
    bool inspectorToggled_ = false;
    bool inspectorResizeConfirmed_ = false;
    bool inspectorReleasePending_ = false;
    bool inspectorDrawerClosePending_ = false;
    std::optional<double> inspectorContentWidth_;
    std::optional<double> inspectorResizeTarget_;
    double lastInspectorWidth_ = 288;
    double inspectorReservedWidth_ = 0;
    int resizeGeneration_ = 0;
    ClockTimer inspectorReleaseTimer_;
    // What the toolbar's and the brand's widths were last worked out from.
    std::array<double, 9> toolbarShape_{};
    QString brandTitle_;
    double brandWidth_ = 0;

    Subscription controllerListener_;
    Subscription errorListener_;
    Subscription dataSyncListener_;
    Subscription repositoryListener_;
    Subscription decorationsListener_;
    QList<QShortcut *> shortcuts_;

    WindowsCalendarShell *shell_ = nullptr;
    MacOSCalendarShell *macShell_ = nullptr;
    // An empty trailing box for the macOS toolbar while the toggle is elsewhere.
    QPointer<QWidget> emptyTrailing_;
    InspectorDrawer *drawer_ = nullptr;
    QWidget *drawerInspector_ = nullptr;
    CalendarSearchScope *drawerSearch_ = nullptr;
    MacOSMiniCalendar *drawerMini_ = nullptr;
    MacOSAgendaPanel *drawerAgenda_ = nullptr;
    QWidget *drawerToggleArea_ = nullptr;
    InspectorToggle *drawerToggle_ = nullptr;
    WorkspaceToolbar *toolbar_ = nullptr;
    QWidget *content_ = nullptr;
    CalendarSearchScope *contentSearch_ = nullptr;
    CalendarSurface *surface_ = nullptr;
    MacOSYearOverview *yearOverview_ = nullptr;
    QWidget *inspector_ = nullptr;
    CalendarSearchScope *inspectorSearch_ = nullptr;
    MacOSMiniCalendar *miniCalendar_ = nullptr;
    MacOSAgendaPanel *agenda_ = nullptr;
    WorkspaceRail *rail_ = nullptr;
    DesktopPinButton *pin_ = nullptr;
    QWidget *trailing_ = nullptr;
    InspectorToggle *inspectorToggle_ = nullptr;
    CalendarThemeHeaderBackground *header_ = nullptr;
    DesktopWindowBrand *brand_ = nullptr;
    QPointer<WindowsCaptionButtons> captionButtons_;
    EventExportPanel *exportPanel_ = nullptr;
    CornerButtonRow *corner_ = nullptr;
    CornerActionButton *todayButton_ = nullptr;
    CornerActionButton *addButton_ = nullptr;
};

} // namespace app
