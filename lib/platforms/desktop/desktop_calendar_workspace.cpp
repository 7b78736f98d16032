/*
 * Builds the desktop calendar window from a toolbar, calendar content, inspector, rail, tool
 * column and platform shell, and keeps them in step with one set of state. The first rebuild
 * creates the controller and binds the services; compose then makes the parts that are missing and
 * hands new inputs to those that stand. Changes in the controller or the data source ask for a
 * rebuild, while a resize reruns just the parts that follow the width. The destructor first cuts
 * the bindings, then deletes the views, and last disposes the state the views read.
 */
#include "platforms/desktop/desktop_calendar_workspace.h"

#include "platforms/desktop/desktop_inspector_toggle.h"
#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/desktop/desktop_window_brand.h"
#include "platforms/desktop/workspace_corner_actions.h"
#include "platforms/desktop/workspace_rail.h"
#include "platforms/desktop/workspace_tool_panel.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "platforms/macos/macos_calendar_shell.h"
#include "platforms/macos/macos_window_chrome.h"
#include "platforms/windows/windows_calendar_shell.h"
#include "platforms/windows/windows_caption_buttons.h"
#include "platforms/windows/windows_titlebar_drag_region.h"
#include "platforms/windows/windows_window_chrome.h"
#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/app/value_notifier.h"
#include "shared/presentation/calendar/agenda/macos_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/calendar/year/macos_mini_calendar.h"
#include "shared/presentation/calendar/year/macos_year_overview.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/export/event_export_panel.h"
#include "shared/presentation/toolbar/toolbar_ai_orchestrator.h"
#include "shared/presentation/update/windows_update_dialog.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/localized_messages.h"
#include "shared/services/text/presentation_formatters.h"
#include "shared/services/time/timezone_catalog.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/tz_database.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace app {

namespace {

constexpr double kInspectorHairlineOpacity = 0.55;
constexpr int kAddIconSize = 28;
constexpr int kTodayIconSize = 30;

// Gives every widget it holds its whole rectangle: the content holds the
// calendar surface with the year view over it.
class WorkspaceFill final : public QWidget {
public:
    WorkspaceFill(const char *key, QWidget *parent) : QWidget(parent) { setObjectName(QString::fromLatin1(key)); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Direct children only: deeper widgets are placed by their own parents and must not be
        // stretched.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
    void childEvent(QChildEvent *event) override
    {
        QWidget::childEvent(event);
        // A child added later would otherwise keep its default geometry until the next resize. Qt
        // sends this event from the QWidget constructor, so the child's own class may not be built
        // yet; nothing beyond plain QWidget calls may be used here.
        if (event->added() && event->child()->isWidgetType())
            static_cast<QWidget *>(event->child())->setGeometry(rect());
    }
};

// The agenda's frame in the inspector: a hairline along its top over the agenda.
class InspectorAgendaFrame final : public QWidget {
public:
    explicit InspectorAgendaFrame(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("macos-agenda-frame"));
    }
    void setAgenda(QWidget *agenda)
    {
        agenda_ = agenda;
        agenda_->setParent(this);
        // The agenda starts one pixel down, leaving the top row for the hairline: a frame 300 high
        // gives it 299. The max keeps the height from going negative while the frame has no
        // height.
        agenda_->setGeometry(0, 1, width(), std::max(0, height() - 1));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (agenda_)
            agenda_->setGeometry(0, 1, width(), std::max(0, height() - 1));
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a logical pixel high, within the one-pixel row that the agenda leaves free; on a
        // display at scale 2 it fills one device pixel.
        p.fillRect(QRectF(0, 0, width(), 0.5), ui::roleColor(s.outlineVariant, kInspectorHairlineOpacity));
    }

private:
    QPointer<QWidget> agenda_;
};

// Runs the workspace's reveal for the editor, while the workspace stands.
Task<> revealThroughWorkspace(QPointer<DesktopCalendarWorkspace> workspace, CivilDate date)
{
    if (!workspace)
        co_return;
    auto revealing = workspace->revealEditorDate(date);
    co_await std::move(revealing);
}

// Makes a short-lived event service just to read which source the data comes from. Both the
// repository and the sync service are dereferenced, so neither may be null.
QString currentSourceIdentity(const AppServices &services)
{
    return MirvoEventService(*services.repository, *services.dataSync).identity();
}

// Why a series cannot be shown, in the words of the user.
const char *unshownReasonKey(const QString &failure)
{
    // The tests run in order and the first match wins, so a failure that names both DTSTART and an
    // exception is told as a start problem. DTSTART is matched in capitals only, while "exception"
    // is matched in either case; whatever matches neither is put down to the rule.
    if (failure.contains(QLatin1String("DTSTART")))
        return stringKey("ui.calendar.unshown_series.start");
    if (failure.contains(QLatin1String("exception"), Qt::CaseInsensitive))
        return stringKey("ui.calendar.unshown_series.exception");
    return stringKey("ui.calendar.unshown_series.rule");
}

} // namespace

// Sets up only what needs no services. The controller, the listeners and the child views wait for
// the first rebuild, when the scopes above this widget can be read.
DesktopCalendarWorkspace::DesktopCalendarWorkspace(TargetPlatform platform, DesktopPanePreferences *panePreferences,
                                                   QWidget *parent)
    : View(parent), platform_(platform), panePreferences_(panePreferences),
      importGuestsOnLogin_(std::make_unique<ui::ValueNotifier<std::optional<bool>>>(true)),
      creationColors_(std::make_unique<EventCreationColorService>())
{
    setObjectName(QStringLiteral("macos-workspace"));
    // A press anywhere that no control takes puts the focus here, where the shortcuts listen.
    setFocusPolicy(Qt::ClickFocus);
    bindShortcuts();
    markNeedsRebuild();
}

DesktopCalendarWorkspace::~DesktopCalendarWorkspace()
{
    // The panels' animations go first, then the timers and the bindings.
    openTools_.clear();
    exitingTools_.clear();
    // The list is emptied before its shortcuts are deleted, so the member does not hold dangling
    // pointers in the meantime.
    qDeleteAll(std::exchange(shortcuts_, {}));
    toolReleaseTimer_.stop();
    inspectorReleaseTimer_.stop();
    updateCheckTimer_.stop();
    paintHold_.release();
    // The notification, search and sign-in objects belong to the app's services, not to this
    // widget, so the handlers set in firstDependencyChange are taken back here.
    if (notifications_)
        notifications_->bindActions({});
    if (searchNavigation_)
        searchNavigation_->handler = nullptr;
    if (signInNavigation_)
        signInNavigation_->bind({});
    // The listeners go before the views and the controller, so that nothing announced during the
    // teardown calls back into a half-destroyed workspace.
    dataSyncListener_.reset();
    repositoryListener_.reset();
    errorListener_.reset();
    controllerListener_.reset();
    decorationsListener_.reset();
    // The views hold the controller, the selection and the decorations: they go first.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    if (controller_)
        controller_->dispose();
    // Only a store made here is disposed. One that came from the services is borrowed and left
    // alone, although decorations_ points to it in the same way.
    if (ownedDecorations_)
        ownedDecorations_->dispose();
    if (toolbarAI_)
        toolbarAI_->dispose();
    creationColors_->dispose();
}

// The callback is moved on to the month's builder; the day and week builders take none.
void DesktopCalendarWorkspace::installScreens(std::function<void(MonthCalendarScreen &)> firstMonthPaint)
{
    MonthCalendarScreen::installBuilder(std::move(firstMonthPaint));
    DayCalendarScreen::installBuilder();
    WeekCalendarScreen::installBuilder();
}

int DesktopCalendarWorkspace::cornerBottomInset(bool yearOpen, CalendarWorkspaceMode mode, bool inspectorShown,
                                                bool drawerOpen)
{
    // The buttons are lifted only in the day or week view with the inspector and its drawer both
    // out of sight. The month view, the year view or either pane brings them back to the plain
    // kCornerInset.
    const bool lifted = !yearOpen && mode != CalendarWorkspaceMode::month && !inspectorShown && !drawerOpen;
    return kCornerInset + (lifted ? kCornerLift : 0);
}

void DesktopCalendarWorkspace::bindShortcuts()
{
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, this);
        // The shortcut fires while the focus is on the workspace or on a widget inside it, which
        // is why the focus is brought here at startup and on a click on empty space.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Holding the keys down runs the action once, not again for each key repeat.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
        shortcuts_.append(shortcut);
    };
    // Control on Windows; Qt takes Control for the Command key on macOS.
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { select(CalendarToolbarItem::addEvent); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { select(CalendarToolbarItem::search); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { select(CalendarToolbarItem::settings); });
    bind(QKeySequence(Qt::Key_Escape), [this] { escape(); });
}

void DesktopCalendarWorkspace::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    // The host's tooltip of the pinned window follows the language.
    if (platform_ != TargetPlatform::macOS)
        if (WindowsWindowChrome *chrome = WindowsWindowChromeScope::maybeOf(this))
            runDetached(chrome->setDesktopUnpinLabel(strings.t(QStringLiteral("macos.workspace.unpin_from_desktop"))));
    // The controller doubles as the mark that the services have been bound, so this runs on the
    // first rebuild and on no later one. It must come before compose, which returns at once
    // without a controller.
    if (!controller_)
        firstDependencyChange();
    compose();
}

void DesktopCalendarWorkspace::showEvent(QShowEvent *event)
{
    ui::View::showEvent(event);
    // Composed while it is shown, its parts show with it: Qt then sends the
    // pointer's enter once for the workspace, not a query to the display per part.
    rebuildIfNeeded();
}

void DesktopCalendarWorkspace::firstDependencyChange()
{
    const AppServices &services = AppScope::read(this);
    repository_ = services.repository;
    dataSync_ = services.dataSync;
    notifications_ = services.notifications;
    decorations_ = services.decorations;
    // Without a shared store the workspace makes its own, so the code below can listen to
    // decorations_ without a test. Ownership stays in ownedDecorations_ for the destructor.
    if (!decorations_) {
        ownedDecorations_ = std::make_unique<MonthCalendarDecorationStore>();
        decorations_ = ownedDecorations_.get();
    }
    // Callbacks kept by objects outside this widget capture this weak pointer and do nothing once
    // it is gone. The listeners held in members may capture `this`, because the destructor drops
    // them.
    const QPointer<DesktopCalendarWorkspace> self(this);

    controller_ = std::make_unique<CalendarWorkspaceController>(*repository_);
    controllerListener_ = controller_->listen([this] { markNeedsRebuild(); });
    // The value is tested too, so a change back to no error shows no message.
    errorListener_ = controller_->error().listen([this] {
        if (controller_->error().value() && ui::isMounted(this))
            showAppMessage(this, viewStrings(this).t(QStringLiteral("common.save.failed.retained")));
    });
    // A sync change can mean another account, so it also checks whether the applied search still
    // belongs to the data. A repository change calls only for another look at the unshown series.
    dataSyncListener_ = dataSync_->listen([this] {
        sourceChanged();
        scheduleUnshownSeries();
    });
    repositoryListener_ = repository_->listen([this] { scheduleUnshownSeries(); });
    // New decorations are pushed straight into the calendars that show them, without a rebuild of
    // the whole workspace.
    decorationsListener_ = decorations_->listen([this] { composeDecorations(); });
    scheduleUnshownSeries();

    // Actions that arrived before are handed over now.
    if (notifications_)
        notifications_->bindActions([self](const EventNotificationAction &action) {
            if (self)
                runDetached(self->openNotificationAction(action));
        });
    searchNavigation_ = services.searchNavigation;
    if (searchNavigation_)
        searchNavigation_->handler = [self](const SearchMonthViewRequest &request) {
            if (self)
                self->showSearchRequest(request);
        };
    signInNavigation_ = services.signInNavigation;
    if (signInNavigation_)
        signInNavigation_->bind([self](bool importGuests, EmailSignInNavigation::Callback onReady) {
            if (!self)
                return;
            // Wraps the plain callback as a task, and stays empty when there is no callback. The
            // body is a coroutine lambda, whose captures live in the lambda object and not in the
            // task, so this function object must outlast the task it returns.
            std::function<Task<>()> ready;
            if (onReady)
                ready = [onReady]() -> Task<> {
                    onReady();
                    co_return;
                };
            self->showEmailSignIn(importGuests, std::move(ready));
        });
    if (CalendarEditorAnchorRegistry *registry = CalendarEditorAnchorScope::ensure(this))
        registry->revealDate = [self](CivilDate date) { return revealThroughWorkspace(self, date); };
    // Runs before the compose call that follows in rebuild, so the pane state it sets is already
    // part of the first layout.
    restorePanes();

    // The startup steps wait until a frame has passed; the workspace may be gone by then, hence
    // the test.
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (self)
            self->runStartupSteps();
    });
}

void DesktopCalendarWorkspace::runStartupSteps()
{
    // The shortcuts listen from the start: the focus comes here unless something took it.
    if (QWidget *top = window(); top && !top->focusWidget())
        setFocus(Qt::OtherFocusReason);
    // Runs ahead of the detached and deferred work below, so the restored panes are seen to first.
    runRestoredPaneSteps();
    runDetached(prepareAddMenu());
    readAheadForSettings();
    // After this turn: the first editor's fonts, made while the window is idle.
    QTimer::singleShot(0, this, [this] { event_editor_host::prepareFirstOpening(this); });
    if (platform_ == TargetPlatform::windows)
        runUpdateCheck();
}

void DesktopCalendarWorkspace::readAheadForSettings()
{
    // The worker only carries this pointer through and does not look at it. It is tested in the
    // call queued to the application object, which runs on the main thread, where widgets live and
    // are deleted.
    const QPointer<DesktopCalendarWorkspace> self(this);
    // The zone list (the settings' zone, the zone pickers) reads the names of
    // hundreds of zone files on first use, and the settings' language names
    // the message tables: both made now, on a worker.
    QThreadPool::globalInstance()->start([self] {
        (void)TimeZoneDatabase::instance().zoneNames();
        LocalizedMessages::prepare();
        // Then the catalogue the settings' zone label shows, in the window's language.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    TimezoneCatalog::instance().prepare(viewStrings(self).localeTag());
            },
            Qt::QueuedConnection);
    });
}

void DesktopCalendarWorkspace::runUpdateCheck()
{
    // The next check is armed before this one starts, so the cycle goes on however long the check
    // takes and however it ends.
    updateCheckTimer_.start(kUpdateCheckIntervalMs, [this] { runUpdateCheck(); });
    runDetached(runAutomaticWindowsUpdateCheck(this));
}

void DesktopCalendarWorkspace::scheduleUnshownSeries()
{
    // Several changes in one turn of the event loop share one look: the first sets the flag and
    // queues it, and the others return here.
    if (unshownScheduled_)
        return;
    unshownScheduled_ = true;
    // One look after a burst of changes.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the look, so that a change made while it runs can queue another.
        unshownScheduled_ = false;
        tellUnshownSeries();
    });
}

void DesktopCalendarWorkspace::tellUnshownSeries()
{
    if (!repository_ || !dataSync_)
        return;
    const MirvoEventService events(*repository_, *dataSync_);
    std::vector<MirvoEventService::UnshownSeries> fresh;
    for (MirvoEventService::UnshownSeries &series : events.unshownSeries()) {
        // The key joins the source, the series and the failure. A series already told is skipped,
        // but the same series with a new failure, or under another source, is told again.
        const QString key = events.identity() + QLatin1Char('|') + series.master.id() + QLatin1Char('|') + series.failure;
        if (!toldSeries_.contains(key)) {
            toldSeries_.insert(key);
            // The series is moved out only after its id and failure have gone into the key.
            fresh.push_back(std::move(series));
        }
    }
    if (fresh.empty())
        return;
    const AppStrings strings = viewStrings(this);
    // At most three series are named. With five new ones the message has three lines and a last
    // one counting 5 - 3 = 2 more; with exactly three there is no such line.
    constexpr int kNamed = 3;
    QStringList lines;
    for (size_t i = 0; i < fresh.size() && i < size_t(kNamed); ++i)
        lines << strings.t(QStringLiteral("ui.calendar.unshown_series.line"),
                           {{QStringLiteral("title"), eventDisplayTitle(fresh[i].master, strings)},
                            {QStringLiteral("reason"), strings.t(QString::fromLatin1(unshownReasonKey(fresh[i].failure)))}});
    if (fresh.size() > size_t(kNamed))
        lines << strings.t(QStringLiteral("ui.calendar.unshown_series.more"),
                           {{QStringLiteral("count"), qint64(fresh.size()) - kNamed}});
    // Nothing is changed: the first one opens in the editor, where it can be mended.
    const CalendarEvent first = fresh.front().master;
    // The day is where the event's range begins in the calendar's zone, not the device's. The
    // button's handler keeps copies of the day and the event, since it may be pressed long after
    // this list is gone.
    const CivilDate day = MonthCalendarLayout::dateRange(first, repository_->workspace().settings().timezone()).first;
    const QPointer<DesktopCalendarWorkspace> self(this);
    showLastingAppMessage(this,
                          strings.t(QStringLiteral("ui.calendar.unshown_series.title"),
                                    {{QStringLiteral("count"), qint64(fresh.size())}}),
                          lines.join(QLatin1Char('\n')),
                          {{strings.t(QStringLiteral("event.edit")), [self, first, day] {
                                if (self)
                                    runDetached(toggleEventEditor(self, day, first));
                            }}});
}

void DesktopCalendarWorkspace::sourceChanged()
{
    if (!ui::isMounted(this))
        return;
    markNeedsRebuild();
    // Nothing more to do without an applied search, with a check already queued, or while the data
    // still comes from the source the search was made on.
    if (!searchFilters_ || searchIdentityCheckPending_ || currentSourceIdentity(AppScope::read(this)) == searchIdentity_)
        return;
    // A search never stays applied to another account's or the guest's data.
    searchIdentityCheckPending_ = true;
    const QPointer<DesktopCalendarWorkspace> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self)
            return;
        // The flag is cleared first, so a later change can queue a new check. The identity is then
        // compared afresh, because within that frame the search may have been cleared or the
        // source may have changed back.
        self->searchIdentityCheckPending_ = false;
        if (self->searchFilters_ && currentSourceIdentity(AppScope::read(self)) != self->searchIdentity_)
            self->clearSearch();
    });
}

// ---- composition

void DesktopCalendarWorkspace::compose()
{
    // The order below matters. The shell takes the toolbar, content, inspector and rail as inputs
    // and asks the toolbar for its minimum width, so they must exist before it; the overlays come
    // last because they lie over the shell.
    if (!controller_)
        return;
    // Until the widget has been given a size, width() is only Qt's default. The width already held
    // is kept then, so the panes are not fitted to a size the window does not have.
    if (testAttribute(Qt::WA_Resized))
        layoutWidth_ = width();
    composeToolbar();
    composeBody();
    composeInspector();
    composeRail();
    composeToolColumn(false);
    composeShell();
    placeOverlays();
}

void DesktopCalendarWorkspace::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    // A resize can arrive before the first rebuild, when there are no parts to lay out.
    if (!controller_)
        return;
    // Only what follows the width: the views inside keep their inputs.
    layoutWidth_ = width();
    // The toolbar goes before the shell, which reads the toolbar's minimum width.
    composeToolbar();
    composeShell();
    placeOverlays();
}

void DesktopCalendarWorkspace::composeToolbar()
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    WorkspaceToolbarInput in;
    in.controller = controller_.get();
    in.yearOpen = yearOpen_;
    in.workspaceWidth = layoutWidth_;
    in.sizing.inspectorOpen = inspectorOpen_;
    in.sizing.toolExpansion = toolExpansion_;
    in.sizing.lastInspectorWidth = lastInspectorWidth_;
    in.sizing.inspectorReservedWidth = inspectorReservedWidth_;
    in.sizing.inspectorToggled = inspectorToggled_;
    in.sizing.inspectorContentWidth = inspectorContentWidth_;
    in.sizing.toolResizeBaseWidth = toolResizeBaseWidth_;
    in.platform = platform_;
    in.selectMode = [self](CalendarWorkspaceMode mode) {
        if (self)
            self->selectMode(mode);
    };
    in.openYear = [self](int segment) {
        if (self)
            self->openYear(segment);
    };
    // On either platform the chrome may be missing, and the null is passed on to the pin button.
    // The cast gives both branches the shared base type.
    DesktopWindowChrome *chrome = platform_ == TargetPlatform::macOS
        ? static_cast<DesktopWindowChrome *>(MacOSWindowChromeScope::maybeOf(this))
        : WindowsWindowChromeScope::maybeOf(this);
    // The button is made once. Later passes hand it the chrome again, since the scope above may
    // hold another one by now.
    if (!pin_)
        pin_ = new DesktopPinButton(chrome, platform_ == TargetPlatform::macOS, this);
    else
        pin_->setChrome(chrome);
    pin_->refresh();
    in.pinButton = pin_;
    // The input values that can change from one pass to the next, kept as plain numbers to compare
    // with the last pass. -1 stands for an unset width, as real widths are not negative. A new
    // changing field of the input must be added here as well, or the toolbar will not hear of its
    // changes.
    const std::array<double, 9> shape{double(yearOpen_),
                                      layoutWidth_,
                                      double(inspectorOpen_),
                                      toolExpansion_,
                                      lastInspectorWidth_,
                                      inspectorReservedWidth_,
                                      double(inspectorToggled_),
                                      inspectorContentWidth_.value_or(-1),
                                      toolResizeBaseWidth_.value_or(-1)};
    if (!toolbar_) {
        toolbar_ = new WorkspaceToolbar(std::move(in), this);
        toolbarShape_ = shape;
    } else if (shape != toolbarShape_) {
        // With an unchanged shape the new input is dropped and the toolbar keeps the one it has.
        // That works because the callbacks capture only the weak pointer, so the old ones do the
        // same as the new.
        toolbarShape_ = shape;
        toolbar_->setInput(std::move(in));
    }
}

void DesktopCalendarWorkspace::composeBody()
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    CalendarSearchScope::State search{searchFilters_, {this, [self] {
                                                            if (self)
                                                                self->clearSearch();
                                                        }}};
    // The content area is made once and kept; later passes only renew the search state that the
    // views below it read.
    if (!content_) {
        content_ = new WorkspaceFill("macos-calendar-content", this);
        contentSearch_ = new CalendarSearchScope(content_, search);
    } else {
        contentSearch_->update(search);
    }

    CalendarWorkspaceController *w = controller_.get();
    CalendarSurface::Inputs in;
    in.selectedMode = w->selectedMode();
    for (CalendarWorkspaceMode mode : w->openedModes())
        in.openedModes.insert(mode);
    in.controller = &w->calendar();
    in.decorations = decorations_;
    // The date is read when the callback runs, not when it is composed, so it is the day selected
    // at that moment. The mode names the view the day is opened from, for the way back.
    in.onShowDayFromMonth = [self] {
        if (self && self->controller_)
            self->showDay(self->controller_->selectedDate(), CalendarWorkspaceMode::month);
    };
    in.onShowDayFromWeek = [self] {
        if (self && self->controller_)
            self->showDay(self->controller_->selectedDate(), CalendarWorkspaceMode::week);
    };
    in.onShowWeek = [self] {
        if (self && self->controller_)
            self->showWeek(self->controller_->selectedDate());
    };
    in.onShowMonth = [self](CivilDate date) {
        if (self)
            self->showMonth(date);
    };
    in.onReturnFromDay = [self] {
        if (self && self->controller_)
            self->controller_->returnFromDay();
    };
    in.onOpenYear = [self] {
        if (self)
            self->openYear(1);
    };
    in.onExportLimit = [self] {
        if (self)
            showEventExportLimitWarning(self, self->exportSelection_.maxDays());
    };
    // The selection and the days are handed over only during an export. Until the panel has
    // reported its days, an empty set goes in.
    if (exporting_) {
        in.exportSelection = &exportSelection_;
        in.exportItems = exportDays_.value_or(QSet<QString>{});
    }
    // The month's agenda lies in the inspector.
    in.agendaBeside = true;
    if (!surface_)
        surface_ = new CalendarSurface(std::move(in), content_);
    else
        surface_->setInputs(std::move(in));

    // The year view is built when first opened and afterwards only hidden. It gets its colours at
    // once, since otherwise it would wait for the store's next change.
    if (yearOpen_ && !yearOverview_) {
        yearOverview_ = new MacOSYearOverview({}, content_);
        composeDecorations();
    }
    if (yearOverview_) {
        // Starts from the inputs the view already has, so that the date colours and opacity set by
        // composeDecorations are kept. A fresh value would wipe them on each rebuild.
        MacOSYearOverview::Inputs year = yearOverview_->inputs();
        year.controller = &w->calendar();
        year.onReturnFromMonth = [self](CivilDate date) {
            if (self)
                self->returnFromYear(date);
        };
        year.onReturnFromWeek = year.onReturnFromMonth;
        year.segment = yearSegment_;
        yearOverview_->setInputs(std::move(year));
        yearOverview_->setVisible(yearOpen_);
        ui::setTickersEnabled(yearOverview_, yearOpen_);
        yearOverview_->raise();
    }
    // Under the year view the surface stays built: not drawn, hit or focused, its tickers off.
    // The surface builds its screen when shown and that screen's rows on the
    // next turn: the window keeps the year's last frame until they are built.
    if (!yearOpen_ && surface_->isHidden() && yearOverview_ && paintHold_.hold(this, true))
        paintHold_.releaseOnceBuilt(kPaintHoldLimitMs);
    // The hold above tests whether the surface is hidden, so it must come before this call. On the
    // way back from the year view the surface is still hidden there and is shown here.
    surface_->setVisible(!yearOpen_);
    ui::setTickersEnabled(surface_, !yearOpen_);
}

void DesktopCalendarWorkspace::composeDecorations()
{
    if (!decorations_)
        return;
    // While the store is switching, the calendars get no date colours, so a half-changed set is
    // not drawn. The opacity is passed on all the same.
    const QMap<QString, quint32> colors = decorations_->isSwitching() ? QMap<QString, quint32>{} : decorations_->dates();
    const double opacity = decorations_->opacity();
    if (yearOverview_) {
        // Only the two decoration fields are replaced; the controller, callbacks and segment set
        // by composeBody stay as they are.
        MacOSYearOverview::Inputs in = yearOverview_->inputs();
        in.dateColors = colors;
        in.backgroundOpacity = opacity;
        yearOverview_->setInputs(std::move(in));
    }
    // The inspector and the drawer each have a mini calendar, and either may not exist at this
    // moment.
    for (MacOSMiniCalendar *mini : {miniCalendar_, drawerMini_}) {
        if (!mini)
            continue;
        MacOSMiniCalendar::Inputs in = mini->inputs();
        in.dateColors = colors;
        in.opacity = opacity;
        mini->setInputs(std::move(in));
    }
}

void DesktopCalendarWorkspace::composeInspector()
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    CalendarSearchScope::State search{searchFilters_, {this, [self] {
                                                            if (self)
                                                                self->clearSearch();
                                                        }}};
    if (drawerSearch_)
        drawerSearch_->update(search);
    // Once built, the inspector gets nothing but the search state here. Its calendar and agenda
    // hold the controller, and the decoration listener feeds the colours.
    if (inspector_) {
        inspectorSearch_->update(search);
        return;
    }
    inspector_ = newInspectorView(this, inspectorSearch_, miniCalendar_, agenda_);
    // The new mini calendar starts with no colours and an opacity of 0, so the store's values are
    // filled in right away.
    composeDecorations();
}

// The search scope, mini calendar and agenda come back through the reference parameters, so each
// caller can keep them in members of its own. They all hang below the returned widget and are
// deleted with it; pointers kept elsewhere must be cleared then.
QWidget *DesktopCalendarWorkspace::newInspectorView(QWidget *parent, CalendarSearchScope *&search,
                                                    MacOSMiniCalendar *&mini, MacOSAgendaPanel *&agenda)
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("macos-inspector-panel"));
    search = new CalendarSearchScope(view, {searchFilters_, {this, [self] {
                                                                 if (self)
                                                                     self->clearSearch();
                                                             }}});
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *miniFrame = new QWidget(view);
    miniFrame->setObjectName(QStringLiteral("macos-mini-calendar-frame"));
    auto *miniColumn = new QVBoxLayout(miniFrame);
    miniColumn->setContentsMargins(0, 4, 0, 0);
    mini = new MacOSMiniCalendar({&controller_->calendar(), {}, 0}, miniFrame);
    // The mini calendar keeps its natural height, and the agenda frame below it, with a stretch of
    // 1, takes the rest of the column.
    mini->setFixedHeight(MacOSMiniCalendar::naturalHeight());
    miniColumn->addWidget(mini);
    column->addWidget(miniFrame);
    auto *agendaFrame = new InspectorAgendaFrame(view);
    MacOSAgendaPanel::Inputs in;
    in.controller = &controller_->calendar();
    in.decorations = decorations_;
    // Leaving the day view then returns to the view it came from.
    in.onShowDay = [self](CivilDate date) {
        if (self && self->controller_)
            self->showDay(date, self->controller_->selectedMode());
    };
    agenda = new MacOSAgendaPanel(std::move(in), agendaFrame);
    agendaFrame->setAgenda(agenda);
    column->addWidget(agendaFrame, 1);
    return view;
}

void DesktopCalendarWorkspace::composeRail()
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    // Made at the first pass and kept, since the rail holds a plain pointer to it. The destructor
    // disposes it after the views are gone.
    if (!toolbarAI_)
        toolbarAI_ = std::make_unique<ToolbarAiOrchestrator>(dataSync_);
    WorkspaceRailInputs in;
    in.configuration = repository_->workspace().settings().customToolbarConfiguration();
    // A tool is marked only while its panel is open. The mark goes as soon as closing starts,
    // though the panel may still be sliding out.
    in.selectedTool = toolPanelOpen_ ? toolItem() : std::nullopt;
    // The look the window has now, also under the system's theme.
    in.dark = ui::Theme::of(this).scheme().brightness == Brightness::dark;
    in.syncActivity = syncActivity_;
    in.orchestrator = toolbarAI_.get();
    // Asked for on demand, so the rail gets the date selected at that moment; with the workspace
    // gone it gets a default date.
    in.shownDate = [self] { return self && self->controller_ ? self->controller_->selectedDate() : CivilDate{}; };
    in.navigateToDate = [self](CivilDate date) {
        if (self && self->controller_)
            self->controller_->navigateToDate(date);
    };
    in.openAiFeature = [self](QString feature) {
        if (self)
            self->openAiFeature(std::move(feature));
    };
    in.select = [self](CalendarToolbarItem item) {
        if (self)
            self->select(item);
    };
    in.toggleDataSync = [self] {
        if (self)
            self->toggleTool(WorkspaceTool::dataSync);
    };
    in.toggleAppearance = [self] {
        if (self)
            self->toggleAppearance();
    };
    in.openCalendars = [self] {
        if (self)
            runDetached(self->openCalendars());
    };
    in.openSettings = [self] {
        if (self)
            runDetached(self->openSettings());
    };
    if (!rail_)
        rail_ = new WorkspaceRail(std::move(in), this);
    else
        rail_->setInputs(std::move(in));
}

void DesktopCalendarWorkspace::composeShell()
{
    const AppStrings strings = viewStrings(this);
    const bool macOS = platform_ == TargetPlatform::macOS;
    // Null on macOS, and also on Windows when no chrome scope stands above; in both cases the
    // brand is drawn as active.
    WindowsWindowChrome *chrome = !macOS ? WindowsWindowChromeScope::maybeOf(this) : nullptr;
    const QString title = strings.t(QStringLiteral("core.app.full_name"));
    // On macOS the brand is always active.
    const bool active = !chrome || chrome->active();
    if (!brand_)
        brand_ = new DesktopWindowBrand(title, active, this);
    brand_->setTitle(title);
    brand_->setActive(active);
    // The brand is measured again only when its title changes, as after a change of language, or
    // while there is no usable width yet. Other passes reuse the number.
    if (title != brandTitle_ || brandWidth_ <= 0) {
        brandTitle_ = title;
        brandWidth_ = DesktopWindowBrand::preferredInlineWidth(this, title);
    }
    if (!header_) {
        header_ = new CalendarThemeHeaderBackground({repository_->workspace().settings(), 0, true, QColor(Qt::transparent)},
                                                    this);
        header_->setObjectName(QStringLiteral("desktop-theme-header"));
    } else if (!header_->config().settings.isSameRecord(repository_->workspace().settings())) {
        // The config is copied and only its settings replaced, and that only when the settings
        // record is another one, so an ordinary rebuild does not touch the header art.
        CalendarThemeHeaderBackground::Config config = header_->config();
        config.settings = repository_->workspace().settings();
        header_->setConfig(std::move(config));
    }
    if (!trailing_) {
        trailing_ = new QWidget(this);
        trailing_->setObjectName(QStringLiteral("macos-inspector-toggle-area"));
    }
    composeInspectorToggle();
    if (macOS)
        composeMacOSShell();
    else
        composeWindowsShell();
    checkReleaseOnArrival();
    checkDrawerClose();
}

void DesktopCalendarWorkspace::composeWindowsShell()
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    WindowsWindowChrome *chrome = WindowsWindowChromeScope::maybeOf(this);
    // The text is looked up at each call, so it follows the language. Once the workspace is gone
    // the key itself is returned.
    const WindowsCaptionButtons::Translate translate = [self](const QString &key) {
        return self ? viewStrings(self).t(key) : key;
    };
    // Caption buttons need a chrome to act on, so without one none are made, and the shell is
    // given null for them below.
    if (chrome && !captionButtons_)
        captionButtons_ = new WindowsCaptionButtons(chrome, translate, this);
    else if (captionButtons_)
        captionButtons_->setTranslate(translate);

    WindowsCalendarShell::Inputs in;
    in.content = content_;
    in.rail = rail_;
    in.inspector = inspector_;
    in.toolbar = toolbar_;
    in.toolbarTrailing = trailing_;
    in.headerBackground = header_;
    // Without a chrome the toolbar band stays unwrapped, as there is no window to move by dragging
    // it.
    if (chrome)
        in.wrapToolbar = [chrome](QWidget *band) -> QWidget * { return new WindowsTitlebarDragRegion(chrome, band, true); };
    in.brand = brand_;
    in.captionButtons = chrome ? captionButtons_.data() : nullptr;
    in.brandPreferredWidth = brandWidth_;
    in.minimumToolbarWidth = toolbar_->minimumWidth();
    in.toolPanel = toolPanel();
    in.toolPanelOpen = toolPanelOpen_;
    in.inspectorOpen = inspectorOpen_;
    // While the window is resized for a pane, the calendar keeps its width.
    in.toolPanelExpansion = toolShare();
    in.contentWidth = inspectorContentWidth_;
    in.reservedInspectorWidth = inspectorReservedWidth_;
    // The shell reports when the tool panel is fully out of sight, which can be well after
    // toolPanelOpen_ turned false; toolHidden then finishes the closing.
    in.onToolHidden = [self] {
        if (self)
            self->toolHidden();
    };
    if (!shell_) {
        shell_ = new WindowsCalendarShell(std::move(in), this);
        // The shell and the overlays are siblings, so the shell is put at the bottom and does not
        // cover them.
        shell_->lower();
        shell_->show();
        shell_->setGeometry(rect());
    } else {
        // Inputs and rectangle go in together, so a pass that changes both is laid out once and
        // not with new inputs in the old size.
        shell_->setInputs(std::move(in), rect());
    }
}

void DesktopCalendarWorkspace::composeMacOSShell()
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    MacOSCalendarShell::Inputs in;
    in.content = content_;
    in.rail = rail_;
    in.toolPanel = toolPanel();
    in.inspector = inspector_;
    in.toolbar = toolbar_;
    // Holds the toggle only while the inspector lies inline with its drawer closed.
    in.toolbarTrailing = trailing_;
    in.headerBackground = header_;
    in.brand = brand_;
    in.brandPreferredWidth = brandWidth_;
    in.minimumToolbarWidth = toolbar_->minimumWidth();
    in.toolPanelVisible = toolPanelOpen_;
    in.inspectorVisible = inspectorOpen_;
    in.inlineInspectorForced = inspectorToggled_;
    in.onToolPanelHidden = [self] {
        if (self)
            self->toolHidden();
    };
    in.toolWindowExpansion = toolShare();
    in.fixedContentWidth = inspectorContentWidth_;
    in.titlebarHeight = titlebarHeight();
    in.chrome = macOSChrome();
    if (!macShell_) {
        macShell_ = new MacOSCalendarShell(std::move(in), this);
        macShell_->lower();
        macShell_->show();
        // The constructor takes no rectangle, so the shell's own inputs are given back to it
        // together with the size. Later passes do both in one call.
        macShell_->setInputs(macShell_->inputs(), rect());
    } else {
        macShell_->setInputs(std::move(in), rect());
    }
}

// Null on other platforms, and on macOS when no scope stands above this widget, so callers must
// allow for it.
MacOSWindowChrome *DesktopCalendarWorkspace::macOSChrome()
{
    return platform_ == TargetPlatform::macOS ? MacOSWindowChromeScope::maybeOf(this) : nullptr;
}

double DesktopCalendarWorkspace::titlebarHeight()
{
    if (platform_ != TargetPlatform::macOS)
        return WindowsCalendarShell::kTitleBarHeight;
    MacOSWindowChrome *chrome = macOSChrome();
    // A missing chrome counts as height 0, and the max then gives kLeastTitlebarHeight. A reported
    // height is used only when it is larger than that.
    return std::max(chrome ? chrome->metrics().height : 0.0, MacOSCalendarShell::kLeastTitlebarHeight);
}

void DesktopCalendarWorkspace::placeOverlays()
{
    // The panel's life follows exporting_: it is made on the first pass with the flag set and
    // removed on the first pass without it. Passes in between only place it again.
    if (exporting_ && !exportPanel_) {
        const QPointer<DesktopCalendarWorkspace> self(this);
        EventExportPanel::Inputs in;
        in.selection = &exportSelection_;
        in.monthController = &controller_->calendar();
        in.onClose = [self] {
            if (self)
                self->closeExport();
        };
        in.onCalendarsChanged = [self](QSet<QString> ids) {
            // A report that arrives after the export was closed is dropped, so it cannot bring
            // back the days of a finished export.
            if (self && self->exporting_) {
                self->exportDays_ = std::move(ids);
                self->markNeedsRebuild();
            }
        };
        exportPanel_ = new EventExportPanel(std::move(in), this);
        exportPanel_->show();
    } else if (!exporting_ && exportPanel_) {
        exportPanel_->hide();
        // Closing can start from the panel's own button, so it is hidden now and deleted once
        // control is back in the event loop. The pointer is cleared at once, and the next export
        // gets a new panel.
        exportPanel_->deleteLater();
        exportPanel_ = nullptr;
    }
    if (exportPanel_) {
        // Worked out anew from the present size, so the panel follows a window resize as well as a
        // change in its own size hint.
        exportPanel_->setGeometry(EventExportPanel::placeIn(size(), exportPanel_->sizeHint()));
        exportPanel_->raise();
    }

    composeCorner();
}

void DesktopCalendarWorkspace::composeCorner()
{
    // The row and its two buttons are made once; labels, visibility and position are renewed on
    // each pass.
    if (!corner_) {
        const QPointer<DesktopCalendarWorkspace> self(this);
        corner_ = new CornerButtonRow(this);
        todayButton_ = new CornerActionButton(CornerActionButton::glyphIcon(Glyph::returnArrow), kTodayIconSize,
                                              QStringLiteral("macos-today"), true, corner_);
        addButton_ = new CornerActionButton(CornerActionButton::glyphIcon(Glyph::plus), kAddIconSize,
                                            QStringLiteral("macos-add-event"), false, corner_);
        connect(todayButton_, &QAbstractButton::clicked, this, [self] {
            if (self && self->controller_)
                self->controller_->showToday();
        });
        connect(addButton_, &QAbstractButton::clicked, this, [self] {
            if (self)
                runDetached(self->openAddMenu());
        });
    }
    const AppStrings strings = viewStrings(this);
    todayButton_->setLabel(strings.t(QStringLiteral("macos.workspace.back_to_today")));
    addButton_->setLabel(strings.t(QStringLiteral("toolbar.add.event")));
    // Today is taken in the calendar's zone, which may be a day off from the device's. The button
    // shows only when another day is selected, so it is hidden when there is nothing to go back
    // to.
    const CivilDate today = CalendarDates::now(repository_->workspace().settings().timezone()).date();
    todayButton_->setVisible(controller_->selectedDate() != today);
    // The labels and visibility are set before this call, and the row's position is worked out
    // after it, because the row's width and height depend on the buttons it holds.
    corner_->setButtons({todayButton_, addButton_});
    const int bottom =
        cornerBottomInset(yearOpen_, controller_->selectedMode(), inspectorShownAt(layoutWidth_), inspectorDrawerOpen_);
    // Places the row from the bottom right corner. Its right edge stays kCornerInset from the
    // window's edge, while the bottom distance grows by kCornerLift when cornerBottomInset lifts
    // it.
    corner_->move(width() - kCornerInset - corner_->width(), height() - bottom - corner_->height());
    // Nothing floats over an export.
    corner_->setVisible(!exporting_);
    corner_->raiseWithShadows();
    composeDrawer();
}

} // namespace app
