/*
 * Runs the calendar's touch shell: a navigation bar, the calendar surface, a toolbar and, during
 * an export, a floating panel, all driven by one workspace controller. The first rebuild creates
 * the controller and connects the services; each rebuild then passes fresh inputs to the child
 * views, lays them out and emits a signal that toolbars on other pages follow. Toolbar items,
 * reminders and home-screen widgets end in a mode change or a pushed page. Export and search state
 * live in fields, and changing them requests a rebuild. Coroutines and stored callbacks check that
 * the shell still exists, and generation counters make an older action give way to a newer one.
 */
#include "platforms/android/android_calendar_shell.h"

#include "platforms/android/calendar_navigation_bar.h"
#include "platforms/android/horizontal_page_transitions_builder.h"
#include "platforms/android/settings_screen.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/ai/ai_chat_screen.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_controller.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/calendar/workspace/adaptive_calendar_workspace.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/calendar/workspace/calendar_visibility_sheet.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/export/event_export_panel.h"
#include "shared/presentation/settings/settings_guide_coordinator.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/presentation/settings/timezone_settings_screen.h"
#include "shared/presentation/settings/trash_screen.h"
#include "shared/presentation/toolbar/calendar_toolbar.h"
#include "shared/presentation/tools/tool_screens.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/ai/ai_conversation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/clock.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

Q_LOGGING_CATEGORY(lcShell, "mirvo.shell.android")

namespace {

// A reminder or widget action that cannot be carried out.
class ActionFailed final : public std::exception {
public:
    const char *what() const noexcept override { return "action failed"; }
};

// Resumes once the object is gone, or after `ms` on the clock when given.
Task<> whenGone(QObject *object, qint64 ms = -1)
{
    // A null object counts as already gone, so the caller continues at once.
    if (!object)
        co_return;
    Completion<> done;
    QObject::connect(object, &QObject::destroyed, [done]() mutable { done.complete(); });
    ClockTimer timer;
    // With the default of -1 the timer is not started and the wait has no time limit. Otherwise
    // whichever comes first, the destruction or the timeout, resumes the caller, who must check
    // for itself which of them it was.
    if (ms >= 0)
        timer.start(ms, [done]() mutable { done.complete(); });
    auto waiting = done.wait();
    co_await std::move(waiting);
}

// The settings page's frame: an app bar with back and the optional assistant
// button, the settings list, and the shell's toolbar at the bottom.
class SettingsShellPage : public ui::View {
public:
    // The page belongs to its route and not to the shell, so the shell is kept as a QPointer and
    // tested at each click. The toolbar comes from makeToolbar(), which needs the shell's
    // controller to exist.
    SettingsShellPage(AndroidCalendarShell *shell, QWidget *parent) : ui::View(parent), shell_(shell)
    {
        setObjectName(QStringLiteral("settings-shell"));
        setAutoFillBackground(true);
        bar_ = new QWidget(this);
        back_ = new IconButton(Glyph::arrowBack, QString(), bar_);
        back_->setObjectName(QStringLiteral("close-settings"));
        connect(back_, &QAbstractButton::clicked, this, [this] { ui::popRouteOf(this); });
        title_ = new QLabel(bar_);
        title_->setObjectName(QStringLiteral("settings-shell-title"));
        assistant_ = new IconButton(Glyph::robot, QString(), bar_);
        assistant_->setObjectName(QStringLiteral("open-ai"));
        connect(assistant_, &QAbstractButton::clicked, this, [this] {
            if (shell_)
                shell_->select(CalendarToolbarItem::ai);
        });
        screen_ = new SettingsScreen(this);
        toolbar_ = shell->makeToolbar(this);
        markNeedsRebuild();
    }

    CalendarToolbar *toolbar() const { return toolbar_; }

protected:
    // Reads texts, settings and theme afresh, so a changed language, colour scheme or assistant
    // setting shows at the next rebuild. It ends with place() because the children have no layout
    // of their own.
    void rebuild() override
    {
        const AppStrings strings = MirvoContext::strings(this);
        const AppSettings &settings = AppScope::of(this).repository->workspace().settings();
        title_->setText(strings.t(QStringLiteral("settings.title")));
        back_->setToolTip(strings.t(QStringLiteral("common.back")));
        assistant_->setToolTip(strings.t(QStringLiteral("toolbar.ai")));
        assistant_->setVisible(settings.japan().isOn(QStringLiteral("showTopLeftAIButton")));
        QPalette palette = this->palette();
        // The page fills its background from the Window role, so the surface colour has to be set
        // in the palette.
        palette.setColor(QPalette::Window, ui::roleColor(ui::Theme::read(this).scheme().surfaceContainerLow));
        setPalette(palette);
        ui::setTextColor(title_, ui::roleColor(ui::Theme::read(this).scheme().onSurface));
        title_->setFont(ui::Theme::font(this, ui::TextTheme::titleLarge));
        place();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        ui::View::resizeEvent(event);
        place();
    }

private:
    // Positions the children by hand, from both rebuild() and resizeEvent(). The title keeps 60
    // free on either side for the buttons: at a width of 360 it spans 60 to 300 and the assistant
    // button starts at 308. The lower bound of 0 avoids negative sizes while the page is still
    // very small.
    void place()
    {
        constexpr int barHeight = 56;
        bar_->setGeometry(0, 0, width(), barHeight);
        back_->setGeometry(4, 4, 48, 48);
        assistant_->setGeometry(width() - 52, 4, 48, 48);
        title_->setGeometry(60, 0, std::max(0, width() - 120), barHeight);
        const int toolbarHeight = CalendarToolbar::barHeight;
        screen_->setGeometry(0, barHeight, width(), std::max(0, height() - barHeight - toolbarHeight));
        toolbar_->setGeometry(0, height() - toolbarHeight, width(), toolbarHeight);
    }

    QPointer<AndroidCalendarShell> shell_;
    QWidget *bar_ = nullptr;
    IconButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    IconButton *assistant_ = nullptr;
    SettingsScreen *screen_ = nullptr;
    CalendarToolbar *toolbar_ = nullptr;
};

// The 22 x 20 settings target over the month's weekday row.
class WeekdaySettingsButton : public ui::Themed<QAbstractButton> {
public:
    explicit WeekdaySettingsButton(QWidget *parent) : Themed<QAbstractButton>(parent)
    {
        setObjectName(QStringLiteral("weekday-open-settings"));
        setFixedSize(22, 20);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The colour is looked up while painting, so a theme change needs no more than a repaint.
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centres a 12 x 12 glyph: in the 22 x 20 button its corner lies at (5, 4).
        const QRectF box((width() - 12) / 2.0, (height() - 12) / 2.0, 12, 12);
        paintGlyph(p, Glyph::settings, box, ui::roleColor(ui::Theme::read(this).scheme().onSurface, 0.6));
    }
};

} // namespace

// Services are looked up through the scope above the view, so the constructor just requests a
// rebuild and the wiring waits for firstDependencyChange(). The focus policy lets the shell
// receive the back key.
AndroidCalendarShell::AndroidCalendarShell(FirstRunFlow firstRun, QWidget *parent)
    : ui::View(parent), firstRun_(std::move(firstRun))
{
    setObjectName(QStringLiteral("calendar-shell"));
    setFocusPolicy(Qt::StrongFocus);
    markNeedsRebuild();
}

// Tears down from the outside in. Services that may outlive the shell lose their callbacks first,
// then the listeners go so that nothing can request another rebuild, then the views, and the
// controller last. Moving the controller up would leave views holding a reference to a destroyed
// object.
AndroidCalendarShell::~AndroidCalendarShell()
{
    if (notifications_)
        notifications_->bindActions({});
    if (searchNavigation_)
        searchNavigation_->handler = {};
    dataSyncListener_.reset();
    if (homeWidgets_)
        homeWidgets_->dispose();
    homeWidgets_.reset();
    controllerListener_.reset();
    errorListener_.reset();
    // The views go before the controller they read.
    delete exportPanel_;
    // Left to Qt, these children would be deleted in the base class destructor, after the members
    // and with them the controller are gone.
    delete navbar_;
    delete body_;
    exportPanel_ = nullptr;
    navbar_ = nullptr;
    body_ = nullptr;
    if (controller_)
        controller_->dispose();
    controller_.reset();
}

// Before the controller exists the month counts as shown. The switch has no default, so a compiler
// can warn when a new mode lacks its item.
CalendarToolbarItem AndroidCalendarShell::currentItem() const
{
    if (!controller_)
        return CalendarToolbarItem::monthView;
    switch (controller_->selectedMode()) {
    case CalendarWorkspaceMode::day: return CalendarToolbarItem::dayView;
    case CalendarWorkspaceMode::week: return CalendarToolbarItem::weekView;
    case CalendarWorkspaceMode::month: return CalendarToolbarItem::monthView;
    }
    return CalendarToolbarItem::monthView;
}

// True just while the settings are the topmost page. Settings covered by another page do not
// count, so dismissSettings() leaves them alone.
bool AndroidCalendarShell::settingsOnTop() const
{
    return settingsRoute_ && settingsRoute_->isCurrent();
}

// compose() dereferences the controller and the repository, so the wiring has to come first. The
// existing controller marks that wiring as done.
void AndroidCalendarShell::rebuild()
{
    if (!controller_)
        firstDependencyChange();
    compose();
}

// Connects the shell to its services, once. The repository must be set before the controller that
// is built on it, and the controller before the listeners on it. Callbacks given to outside
// services capture a QPointer and are removed again in the destructor.
void AndroidCalendarShell::firstDependencyChange()
{
    const AppServices &services = AppScope::read(this);
    repository_ = services.repository;
    dataSync_ = services.dataSync;
    notifications_ = services.notifications;
    decorations_ = AppScope::decorationsOf(this);
    // Without a decoration store in the scope the shell creates and owns one. The rest of the code
    // uses the plain pointer in both cases.
    if (!decorations_) {
        ownedDecorations_ = std::make_unique<MonthCalendarDecorationStore>();
        decorations_ = ownedDecorations_.get();
    }
    const QPointer<AndroidCalendarShell> self(this);
    controller_ = std::make_unique<CalendarWorkspaceController>(*repository_);
    controllerListener_ = controller_->listen([this] { markNeedsRebuild(); });
    // The listener also runs when the error is reset, so an empty value is skipped, and no message
    // is shown while the shell is not mounted.
    errorListener_ = controller_->error().listen([this] {
        if (controller_->error().value() && ui::isMounted(this))
            showAppMessage(this, viewStrings(this).t(QStringLiteral("common.save.failed.retained")));
    });
    if (dataSync_)
        dataSyncListener_ = dataSync_->listen([this] { sourceChanged(); });
    searchNavigation_ = services.searchNavigation;
    if (searchNavigation_)
        searchNavigation_->handler = [self](const SearchMonthViewRequest &request) {
            if (self)
                self->showSearchRequest(request);
        };
    if (notifications_)
        notifications_->bindActions([self](const EventNotificationAction &action) {
            if (self)
                runDetached(self->openNotificationAction(action));
        });
    homeWidgets_ = HomeWidgetService::create({decorations_, services.language, repository_, dataSync_});
    // Starting the home widgets and deciding on the first-run flow wait until the first frame is
    // done.
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (self)
            self->afterFirstFrame();
    });
}

// A launch through a reminder or a widget takes precedence over the first-run pages. A pending
// reminder sets the flag here, and the action handlers set it as well. The flow receives a
// predicate rather than a fixed answer, so an action arriving while it is under way stops it at
// its next check.
void AndroidCalendarShell::afterFirstFrame()
{
    const QPointer<AndroidCalendarShell> self(this);
    if (homeWidgets_)
        homeWidgets_->start([self](const HomeWidgetAction &action) {
            if (self)
                runDetached(self->openWidgetAction(action));
        });
    if (notifications_ && notifications_->hasPendingAction())
        launchedByAction_ = true;
    if (!ui::isMounted(this) || launchedByAction_ || !firstRun_)
        return;
    runDetached(firstRun_(this, [self] { return self && ui::isMounted(self) && !self->launchedByAction_; }));
}

// ---- composition

void AndroidCalendarShell::toolbarInputsInto(CalendarToolbar *toolbar)
{
    // Serves both the shell's own toolbar and those on other pages. Such a page may outlive the
    // shell, so each callback tests the pointer before use.
    const QPointer<AndroidCalendarShell> self(this);
    CalendarToolbar::Inputs in;
    in.configuration = repository_->workspace().settings().customToolbarConfiguration();
    in.currentItem = currentItem();
    in.onSelected = [self](CalendarToolbarItem item) {
        if (self)
            self->select(item);
    };
    // Evaluated when the toolbar asks, so it gives the date selected at that moment, or a default
    // date without shell or controller.
    in.shownDate = [self] { return self && self->controller_ ? self->controller_->selectedDate() : CivilDate{}; };
    in.onNavigateToDate = [self](CivilDate date) {
        if (self)
            self->navigateAiDate(date);
    };
    in.onOpenToolbarSettings = [self] {
        if (self)
            runDetached(self->openToolbarSettings());
    };
    toolbar->setInputs(std::move(in));
}

// Makes a further toolbar for another page, owned by `parent`. The answer is null without a parent
// or before the first rebuild has created the controller.
CalendarToolbar *AndroidCalendarShell::makeToolbar(QWidget *parent)
{
    if (!parent || !controller_)
        return nullptr;
    auto *toolbar = new CalendarToolbar({}, parent);
    toolbar->setObjectName(QStringLiteral("shell-toolbar"));
    toolbarInputsInto(toolbar);
    // It follows the shell's mode and settings for as long as both live.
    const QPointer<CalendarToolbar> held(toolbar);
    const QPointer<AndroidCalendarShell> self(this);
    // The toolbar is the context object, so the connection ends with whichever of the two is
    // destroyed first.
    connect(this, &AndroidCalendarShell::composed, toolbar, [held, self] {
        if (held && self)
            self->toolbarInputsInto(held);
    });
    return toolbar;
}

// Brings all child views in line with the current mode, settings, search and export state. A view
// is created the first time and receives new inputs afterwards, so the main widgets survive
// rebuilds. State must therefore be stored in fields before a rebuild is requested, since this
// method derives everything from them.
void AndroidCalendarShell::compose()
{
    const QPointer<AndroidCalendarShell> self(this);
    const AppSettings &settings = repository_->workspace().settings();
    CalendarWorkspaceController *w = controller_.get();

    CalendarNavigationBar::Inputs bar;
    bar.controller = &w->calendar();
    // The bar follows the visible month for horizontal scrolling in the month view. In the week
    // view, or with another scroll direction, this is false.
    bar.followVisibleMonth =
        w->selectedMode() == CalendarWorkspaceMode::month && settings.scrollDirection() == u"horizontal";
    bar.onOpenYear = [self] {
        if (self)
            runDetached(self->openYear(0));
    };
    bar.onOpenSettings = [self] {
        if (self)
            self->select(CalendarToolbarItem::settings);
    };
    bar.onOpenAssistant = [self] {
        if (self)
            self->select(CalendarToolbarItem::ai);
    };
    bar.onOpenTimeZone = [self] {
        if (!self)
            return;
        if (ui::Navigator *nav = ui::Navigator::maybeOf(self))
            nav->pushRoute(HorizontalPageTransitionsBuilder::apply(ui::pageRoute(
                settings_routes::timezone, [](QWidget *parent) { return new TimezoneSettingsScreen(parent); })));
    };
    if (!navbar_) {
        navbar_ = new CalendarNavigationBar(std::move(bar), this);
        navbar_->show();
    } else
        navbar_->setInputs(std::move(bar));

    CalendarSearchScope::State search{searchFilters_, {this, [self] {
                                                          if (self)
                                                              self->clearSearch();
                                                      }}};
    if (!body_) {
        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("calendar-shell-body"));
        // The scope is attached to the body before the surface is created beneath it, so the
        // filters are there when the calendar views come into being.
        search_ = new CalendarSearchScope(body_, search);
    } else {
        search_->update(search);
    }

    CalendarSurface::Inputs in;
    in.selectedMode = w->selectedMode();
    for (CalendarWorkspaceMode mode : w->openedModes())
        in.openedModes.insert(mode);
    in.controller = &w->calendar();
    in.decorations = decorations_;
    // The second argument tells the controller which view the day was opened from: month here,
    // week in the next callback.
    in.onShowDayFromMonth = [self] {
        if (self && self->controller_)
            self->controller_->showDay(self->controller_->selectedDate(), CalendarWorkspaceMode::month);
    };
    in.onShowDayFromWeek = [self] {
        if (self && self->controller_)
            self->controller_->showDay(self->controller_->selectedDate(), CalendarWorkspaceMode::week);
    };
    in.onShowWeek = [self] {
        if (self && self->controller_)
            self->controller_->showWeek(self->controller_->selectedDate());
    };
    in.onShowMonth = [self](CivilDate date) {
        if (self && self->controller_)
            self->controller_->showMonth(date);
    };
    in.onReturnFromDay = [self] {
        if (self && self->controller_)
            self->controller_->returnFromDay();
    };
    // The surface opens the year page on segment 1, while the navigation bar and the toolbar open
    // it on segment 0.
    in.onOpenYear = [self] {
        if (self)
            runDetached(self->openYear(1));
    };
    in.onExportLimit = [self] {
        if (self)
            showEventExportLimitWarning(self, self->exportSelection_.maxDays());
    };
    // Outside an export both inputs keep their defaults. During one, the dates are an empty set
    // until the panel has reported its first result through onCalendarsChanged.
    if (exporting_) {
        in.exportSelection = &exportSelection_;
        in.exportItems = exportDates_.value_or(QSet<QString>{});
    }
    AdaptiveCalendarWorkspace::Inputs adaptive;
    adaptive.controller = &w->calendar();
    adaptive.decorations = decorations_;
    adaptive.showAgenda = !exporting_;
    adaptive.onShowMonth = [self] {
        if (self && self->controller_)
            self->controller_->showMonth(self->controller_->selectedDate());
    };
    // Surface and adaptive workspace are created together, so testing one pointer covers both.
    if (!surface_) {
        surface_ = new CalendarSurface(std::move(in));
        adaptive_ = new AdaptiveCalendarWorkspace(surface_, std::move(adaptive), body_);
        adaptive_->show();
        body_->show();
    } else {
        surface_->setInputs(std::move(in));
        adaptive_->setInputs(std::move(adaptive));
    }

    // The small button is a substitute for a missing way into the settings. It appears with
    // stepper navigation, in the month view, without a search, and when the toolbar configuration
    // has no settings item; adding that item removes the button at the next rebuild.
    const bool weekdayButton = settings.usesStepperNavigation() && w->selectedMode() == CalendarWorkspaceMode::month
                               && !searchFilters_
                               && !settings.customToolbarConfiguration().items().contains(CalendarToolbarItem::settings);
    if (weekdayButton && !weekdayButton_) {
        auto *button = new WeekdaySettingsButton(body_);
        connect(button, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->select(CalendarToolbarItem::settings);
        });
        weekdayButton_ = button;
        weekdayButton_->show();
    } else if (!weekdayButton && weekdayButton_) {
        delete weekdayButton_;
        // place() and the next rebuild test this pointer, so it must not keep the address of the
        // deleted button.
        weekdayButton_ = nullptr;
    }
    if (weekdayButton_)
        weekdayButton_->setAccessibleName(viewStrings(this).t(QStringLiteral("settings.title")));

    if (!toolbar_) {
        toolbar_ = new CalendarToolbar({}, this);
        toolbar_->setObjectName(QStringLiteral("shell-toolbar"));
        toolbar_->show();
    }
    toolbarInputsInto(toolbar_);

    if (exporting_) {
        EventExportPanel::Inputs panel;
        panel.selection = &exportSelection_;
        panel.monthController = &w->calendar();
        panel.onClose = [self] {
            if (self)
                self->closeExport();
        };
        // A result can arrive after the export was closed or the shell unmounted. It is then
        // dropped, so that old dates do not leak into the next export.
        panel.onCalendarsChanged = [self](QSet<QString> dates) {
            if (self && self->exporting_ && ui::isMounted(self)) {
                self->exportDates_ = std::move(dates);
                self->markNeedsRebuild();
            }
        };
        if (!exportPanel_) {
            exportPanel_ = new EventExportPanel(std::move(panel), this);
            exportPanel_->show();
        } else {
            exportPanel_->setInputs(std::move(panel));
        }
    } else if (exportPanel_) {
        delete exportPanel_;
        exportPanel_ = nullptr;
    }
    // Layout comes after all children have been created or removed. The signal goes last, so
    // toolbars on other pages read the finished state.
    place();
    emit composed();
}

// Lays out the children by hand, with bars at the top and bottom and the body between them. A
// resize can arrive before the first rebuild, when there is nothing to place yet.
void AndroidCalendarShell::place()
{
    if (!navbar_)
        return;
    const int barHeight = navbar_->preferredHeight();
    const int toolbarHeight = CalendarToolbar::barHeight;
    navbar_->setGeometry(0, 0, width(), barHeight);
    body_->setGeometry(0, barHeight, width(), std::max(0, height() - barHeight - toolbarHeight));
    adaptive_->setGeometry(body_->rect());
    if (weekdayButton_) {
        // Keeps 6 free at the right edge: in a body 360 wide, the 22 wide button starts at 332.
        // Raising it keeps it above the workspace that fills the same area.
        weekdayButton_->move(body_->width() - 6 - weekdayButton_->width(), 0);
        weekdayButton_->raise();
    }
    toolbar_->setGeometry(0, height() - toolbarHeight, width(), toolbarHeight);
    if (exportPanel_) {
        const QSize hint = exportPanel_->sizeHint();
        const int w = std::min({width(), EventExportPanel::kMostWidth, std::max(hint.width(), width())});
        const int h = std::max(hint.height(), 1);
        // The panel is centred and floats over the other views at a fixed distance from the lower
        // edge, so its height does not shrink the calendar.
        exportPanel_->setGeometry((width() - w) / 2, height() - h - EventExportPanel::kBottomMargin, w, h);
        exportPanel_->raise();
    }
}

void AndroidCalendarShell::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    place();
}

// ---- the toolbar's items

void AndroidCalendarShell::select(CalendarToolbarItem item)
{
    // Toolbar selections, the bar's buttons and the assistant's features meet here. Items that
    // lead away from an export close it first. Adding an event leaves it open, and the search
    // closes it inside openSearch().
    if (!controller_)
        return;
    using I = CalendarToolbarItem;
    switch (item) {
    case I::settings:
        closeExport();
        runDetached(openSettings());
        return;
    case I::search: runDetached(openSearch()); return;
    case I::addEvent: runDetached(openEditor(controller_->selectedDate())); return;
    case I::eventExport:
        // Choosing the export again must not restart it, as enterExport() would clear the dates
        // already selected.
        if (exporting_)
            return;
        dismissSettings();
        enterExport();
        return;
    case I::yearView:
        closeExport();
        runDetached(openYear(0));
        return;
    case I::dateBackground:
        closeExport();
        dismissSettings();
        controller_->calendar().requestAction();
        return;
    case I::calendarVisibility:
        closeExport();
        runDetached(showCalendarVisibilitySheet(this));
        return;
    case I::dayView:
    case I::weekView:
    case I::monthView: {
        closeExport();
        // The item of the shown view tapped again goes to today, unless it closes the settings.
        const bool reselect = !settingsOnTop() && item == currentItem();
        // Has to follow the computation of `reselect`, because it changes what settingsOnTop()
        // answers. With the month shown, tapping month gives true; with the settings on top of it
        // the same tap gives false and merely uncovers the month.
        dismissSettings();
        const CalendarWorkspaceMode mode = item == I::dayView    ? CalendarWorkspaceMode::day
                                           : item == I::weekView ? CalendarWorkspaceMode::week
                                                                 : CalendarWorkspaceMode::month;
        controller_->selectMode(mode, /*persist=*/true, reselect);
        return;
    }
    case I::today:
        closeExport();
        dismissSettings();
        controller_->showToday();
        return;
    case I::memo:
    case I::ai:
    case I::imageGallery:
    case I::duplicateCleanup:
    case I::eventTrash:
    case I::dateCalculator:
        closeExport();
        runDetached(pushToolPage(item));
        return;
    case I::lunarBirthday: runDetached(pushToolPage(item)); return; // offers no page: told and dropped
    }
}

// Search and export exclude each other, so the filters go first. The mode change is passed with
// persist off, unlike a tapped view item, because the month is needed here just for picking dates.
// The old selection is emptied before the flag is set, so the next rebuild starts with a clean
// panel.
void AndroidCalendarShell::enterExport()
{
    searchFilters_.reset();
    searchIdentity_.reset();
    controller_->selectMode(CalendarWorkspaceMode::month, /*persist=*/false);
    exportSelection_.clear();
    exportDates_.reset();
    exporting_ = true;
    markNeedsRebuild();
}

// Does nothing outside an export, so callers need no check of their own and cause no needless
// rebuild. The calendar stays in the month view.
void AndroidCalendarShell::closeExport()
{
    if (!exporting_)
        return;
    exporting_ = false;
    exportDates_.reset();
    exportSelection_.clear();
    markNeedsRebuild();
}

// Must agree with the cases in toolPage(): an item accepted here without a case there would open
// an empty page.
bool AndroidCalendarShell::hasToolPage(CalendarToolbarItem item)
{
    using I = CalendarToolbarItem;
    return item == I::memo || item == I::ai || item == I::imageGallery || item == I::duplicateCleanup
           || item == I::eventTrash || item == I::dateCalculator;
}

// Builds the page when its route asks for it, with the date selected at that moment. Items without
// a case get an empty widget, so the route receives a valid page in any event.
QWidget *AndroidCalendarShell::toolPage(CalendarToolbarItem item, QWidget *parent)
{
    const QPointer<AndroidCalendarShell> self(this);
    const auto openFeature = [self](QString feature) {
        if (self)
            self->openAiFeature(feature);
    };
    const CivilDate date = controller_ ? controller_->selectedDate() : CivilDate{};
    switch (item) {
    case CalendarToolbarItem::memo:
        return new MemoScreen(date, openFeature, [](MemoEventAction, QString) {}, parent);
    case CalendarToolbarItem::ai: {
        AiChatScreen::Config chat;
        // Conversations are kept per identity, so the store is chosen by the account current when
        // the page is built.
        chat.store = &AiConversationStore::forIdentity(currentIdentity());
        chat.referenceDate = date;
        chat.onOpenFeature = openFeature;
        chat.speakLatestReply = false;
        return new AiChatScreen(std::move(chat), parent);
    }
    case CalendarToolbarItem::imageGallery: return new AllEventImagesScreen(parent);
    case CalendarToolbarItem::duplicateCleanup: return new DuplicateCleanupScreen(parent);
    case CalendarToolbarItem::eventTrash: return new TrashScreen(parent);
    case CalendarToolbarItem::dateCalculator: return new DateCalculatorScreen(parent);
    default: break;
    }
    return new QWidget(parent);
}

Task<> AndroidCalendarShell::pushToolPage(CalendarToolbarItem item)
{
    if (!hasToolPage(item)) {
        // The toolbar never offers another item: a fault in the caller, told and dropped
        // rather than thrown through Qt's event handling.
        const QString message = QStringLiteral("Unsupported toolbar item: ") + calendar_toolbar_item::textForm(item);
        qCWarning(lcShell, "%s", qUtf8Printable(message));
        // Stops a debug build at this point. Where Qt's assertions are compiled out, the warning
        // remains and the request ends with the return below.
        Q_ASSERT_X(false, "AndroidCalendarShell::pushToolPage", qUtf8Printable(message));
        co_return;
    }
    ui::Navigator *nav = ui::Navigator::maybeOf(this);
    if (!nav)
        co_return;
    const QPointer<AndroidCalendarShell> self(this);
    // The builder may run after the shell has gone, in which case a plain widget stands in for the
    // page. The route name matters elsewhere too: returnFromWidgetAction() compares it with
    // "/memo" and "/ai".
    auto *route = ui::pageRoute(u'/' + calendar_toolbar_item::name(item), [self, item](QWidget *parent) -> QWidget * {
        return self ? self->toolPage(item, parent) : new QWidget(parent);
    });
    auto pushing = nav->pushAndWait(HorizontalPageTransitionsBuilder::apply(route));
    co_await std::move(pushing);
}

void AndroidCalendarShell::openAiFeature(const QString &name)
{
    if (!ui::isMounted(this))
        return;
    // Features arrive as text and are matched against the item names. An unknown name falls out of
    // the loop and is ignored.
    for (CalendarToolbarItem item : calendar_toolbar_item::japanItems())
        if (calendar_toolbar_item::name(item) == name) {
            select(item);
            return;
        }
}

// Settings on top are closed first, because they would otherwise cover the date that was asked
// for.
void AndroidCalendarShell::navigateAiDate(CivilDate date)
{
    if (!ui::isMounted(this) || !controller_)
        return;
    dismissSettings();
    controller_->navigateToDate(date);
}

Task<> AndroidCalendarShell::openEditor(CivilDate date, std::optional<CalendarEvent> event)
{
    OpenEventEditorOptions options;
    // Without an event the editor is opened with just the date; an event passed in is handed over
    // for editing.
    options.event = std::move(event);
    auto opening = openEventEditor(this, date, std::move(options));
    co_await std::move(opening);
}

// ---- settings

Task<> AndroidCalendarShell::openSettings()
{
    // One settings page at a time: while its route is recorded, further requests are ignored.
    if (settingsRoute_)
        co_return;
    ui::Navigator *nav = ui::Navigator::maybeOf(this);
    if (!nav)
        co_return;
    const QPointer<AndroidCalendarShell> self(this);
    auto *route = ui::pageRoute(QStringLiteral("/settings"), [self](QWidget *parent) -> QWidget * {
        return self ? static_cast<QWidget *>(new SettingsShellPage(self, parent)) : new QWidget(parent);
    });
    // Recorded before waiting, because the coroutine resumes only when the page has closed. In the
    // meantime settingsOnTop() and dismissSettings() need the route.
    settingsRoute_ = route;
    auto pushing = nav->pushAndWait(HorizontalPageTransitionsBuilder::apply(route));
    co_await std::move(pushing);
    // The shell may be gone by now. The comparison makes sure that just this call's own route is
    // cleared.
    if (self && self->settingsRoute_ == route)
        self->settingsRoute_ = nullptr;
}

void AndroidCalendarShell::dismissSettings()
{
    if (settingsOnTop())
        settingsRoute_->pop();
}

// Opens the settings with the guide. If the guide begins and the settings item is visible in the
// toolbar, that button pulses for settingsPulseMs beforehand; otherwise the settings open without
// delay. The request is made before select(), so it is already in place when the page is created.
Task<> AndroidCalendarShell::openToolbarSettings()
{
    ui::ViewGuard guard(this);
    SettingsGuideCoordinator &guide = SettingsGuideCoordinator::instance();
    const bool shown = guide.beginPresentation();
    if (!guard)
        co_return;
    if (shown && repository_->workspace().settings().customToolbarConfiguration().visibleItems().contains(
                     CalendarToolbarItem::settings)) {
        guide.pulseSettingsButton();
        co_await delay(settingsPulseMs);
        if (!guard)
            co_return;
    }
    guide.request(shown);
    select(CalendarToolbarItem::settings);
}

// ---- the year page and search

Task<> AndroidCalendarShell::openYear(int initialSegmentIndex)
{
    // A second request while the year page is open is ignored. The flag is set before the push and
    // cleared as soon as the page returns, chosen date or not.
    if (yearOpen_ || !controller_)
        co_return;
    ui::Navigator *nav = ui::Navigator::maybeOf(this);
    if (!nav)
        co_return;
    yearOpen_ = true;
    const QPointer<AndroidCalendarShell> self(this);
    const CivilDate date = controller_->selectedDate();
    auto *route = ui::pageRoute<CivilDate>(YearCalendarScreen::routeName, [self, date, initialSegmentIndex](QWidget *parent) -> QWidget * {
        auto *page = new QWidget(parent);
        // The pushed page does not lie beneath the shell's body, so it gets a search scope of its
        // own with the filters valid when it is built.
        CalendarSearchScope::State search{self ? self->searchFilters_ : nullptr,
                                          {self.data(), [self] {
                                               if (self)
                                                   self->clearSearch();
                                           }}};
        new CalendarSearchScope(page, search);
        auto *screen = new YearCalendarScreen(date, initialSegmentIndex, page);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        return page;
    });
    auto pushing = nav->push(HorizontalPageTransitionsBuilder::apply(route));
    // Empty when the page was closed without choosing a date; the shell then stays where it was.
    const std::optional<CivilDate> chosen = co_await std::move(pushing);
    if (!self)
        co_return;
    yearOpen_ = false;
    if (!ui::isMounted(this) || !chosen || !controller_)
        co_return;
    dismissSettings();
    controller_->navigateToDate(*chosen);
}

// Starts from a clean state by ending the export and the previous search, and then waits for the
// page's result. That result carries the identity it was found under and is dropped if the account
// has changed in the meantime.
Task<> AndroidCalendarShell::openSearch()
{
    closeExport();
    clearSearch();
    ui::Navigator *nav = ui::Navigator::maybeOf(this);
    if (!nav)
        co_return;
    const QPointer<AndroidCalendarShell> self(this);
    auto *route = ui::pageRoute<SearchMonthViewRequest>(QStringLiteral("/search"), [](QWidget *parent) {
        return new SearchScreen(std::nullopt, std::nullopt, parent);
    });
    auto pushing = nav->push(HorizontalPageTransitionsBuilder::apply(route));
    const std::optional<SearchMonthViewRequest> request = co_await std::move(pushing);
    if (!self || !request || !ui::isMounted(this) || request->identity != currentIdentity())
        co_return;
    showSearchRequest(*request);
}

// Empty while the repository or the sync service is missing. Search results, the assistant's store
// and sourceChanged() rely on this value to tell accounts apart.
QString AndroidCalendarShell::currentIdentity() const
{
    if (!repository_ || !dataSync_)
        return {};
    return MirvoEventService(*repository_, *dataSync_).identity();
}

// Reached from the search page and from the navigation handler set in firstDependencyChange(), so
// the checks are made here as well. The export is ended by setting its fields directly, and the
// one rebuild at the end covers both changes.
void AndroidCalendarShell::showSearchRequest(const SearchMonthViewRequest &request)
{
    if (!ui::isMounted(this) || !controller_ || request.identity != currentIdentity())
        return;
    dismissSettings();
    exporting_ = false;
    exportDates_.reset();
    exportSelection_.clear();
    searchFilters_ = request.filters;
    // Filters and identity are set and cleared together; sourceChanged() needs the identity to
    // know whose results are shown.
    searchIdentity_ = request.identity;
    controller_->selectMode(CalendarWorkspaceMode::month);
    controller_->navigateToDate(request.date);
    markNeedsRebuild();
}

// Returns early when there is no search, which spares the callers a check and the shell a rebuild.
void AndroidCalendarShell::clearSearch()
{
    if (!ui::isMounted(this) || (!searchFilters_ && !searchIdentity_))
        return;
    searchFilters_.reset();
    searchIdentity_.reset();
    markNeedsRebuild();
}

// Ends a search when the account behind it changes. The pending flag merges several notifications
// before the end of a frame into one check. The identity is compared again after the frame, so a
// change that was undone in between keeps the search.
void AndroidCalendarShell::sourceChanged()
{
    if (!ui::isMounted(this) || !searchFilters_ || sourceCheckPending_ || currentIdentity() == searchIdentity_)
        return;
    sourceCheckPending_ = true;
    const QPointer<AndroidCalendarShell> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self)
            return;
        self->sourceCheckPending_ = false;
        if (ui::isMounted(self) && self->currentIdentity() != self->searchIdentity_)
            self->clearSearch();
    });
}

// ---- the back key

bool AndroidCalendarShell::handleBack()
{
    // The export takes precedence over the day view. A day is left just when the controller knows
    // where it was opened from; in other cases the answer is false and the key goes on to the base
    // class.
    if (exporting_) {
        closeExport();
        return true;
    }
    if (controller_ && controller_->selectedMode() == CalendarWorkspaceMode::day && controller_->origin()) {
        controller_->returnFromDay();
        return true;
    }
    return false;
}

void AndroidCalendarShell::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) && handleBack()) {
        event->accept();
        return;
    }
    ui::View::keyPressEvent(event);
}

// ---- home-screen widget actions

Task<> AndroidCalendarShell::openWidgetAction(HomeWidgetAction action)
{
    // Carries out a tap on a home-screen widget: first unwind to the calendar, then act. A tap
    // that arrives while the unwinding is still running is dropped, so two loops do not close
    // pages at once.
    if (!ui::isMounted(this) || widgetReturnRunning_)
        co_return;
    launchedByAction_ = true;
    // Each accepted action takes a new number. An earlier one compares its own after every wait
    // and stops once they differ.
    const int g = ++widgetGeneration_;
    widgetReturnRunning_ = true;
    ui::ViewGuard guard(this);
    const QPointer<AndroidCalendarShell> self(this);
    // The guard is tested first, so `self` is dereferenced just while the shell exists.
    const auto current = [&] { return guard && self->widgetGeneration_ == g; };
    auto frame = ui::FrameScheduler::instance().endOfFrame();
    co_await std::move(frame);
    if (!current()) {
        if (self)
            self->widgetReturnRunning_ = false;
        co_return;
    }
    bool returned = false;
    try {
        auto unwinding = returnFromWidgetAction(g);
        returned = co_await std::move(unwinding);
    } catch (...) {
        // An error during the unwinding counts as a refusal, so the action is dropped and the
        // pages stay as they are.
        returned = false;
    }
    // Released before the action itself runs, so a later tap can start and supersede this one
    // through the generation number.
    if (self)
        self->widgetReturnRunning_ = false;
    if (!returned || !current())
        co_return;
    auto running = widgetAction(std::move(action), g);
    co_await std::move(running);
}

// Closes the pages above the calendar one by one and answers true once the first route is on top.
// False means that a page stayed, the navigator went, or a newer action took over. For an edited
// event whose editor asks a question: the dialog appears, the user agrees, dialog and editor go,
// and the next round finds the first route. If the user stays, the editor is still on top and the
// answer is false.
Task<bool> AndroidCalendarShell::returnFromWidgetAction(int g)
{
    ui::ViewGuard guard(this);
    const QPointer<AndroidCalendarShell> self(this);
    const auto current = [&] { return guard && self->widgetGeneration_ == g; };
    QPointer<ui::Navigator> nav = ui::Navigator::maybeOf(this);
    while (current()) {
        if (!nav)
            co_return false;
        // Held as a QPointer, because the page can be destroyed during the waits below.
        QPointer<ui::Route> top = nav->currentRoute();
        if (!top || top == nav->routes().first())
            co_return true;
        // A page that handles the back request itself: an editor, or a guard that says no.
        EventEditor *editor = event_editor_host::editorInRoute(nav, top);
        const bool refuses = editor || !top->allowsPop();
        // The editor runs its own leaving procedure, which may ask a question, so it is started
        // detached and its effect is observed afterwards.
        if (editor)
            runDetached(editor->controller().leave());
        else if (!refuses && !nav->maybePop())
            co_return false;
        if (!current())
            co_return false;
        // A page that was popped the ordinary way needs no waiting; the loop goes on to the next
        // one.
        if (!refuses)
            continue;
        // One frame gives the page time to close or to bring up its question.
        auto frame = ui::FrameScheduler::instance().endOfFrame();
        co_await std::move(frame);
        if (!current() || !nav)
            co_return false;
        ui::Route *now = nav->currentRoute();
        if (now != top && now && (now->kind() == ui::Route::Kind::popup || now->kind() == ui::Route::Kind::dialog)) {
            // A question the page asked: its answer decides.
            auto closing = whenGone(now);
            co_await std::move(closing);
            auto after = ui::FrameScheduler::instance().endOfFrame();
            // After the question has closed, the page gets one more frame to act on the answer.
            co_await std::move(after);
        } else if (now == top && top && (top->name() == u"/memo" || top->name() == u"/ai")) {
            // These two pages may close by themselves a little later, so they are given up to
            // selfCloseMs. If they go sooner, the wait ends sooner.
            auto closing = whenGone(top, selfCloseMs);
            co_await std::move(closing);
        }
        // The same page still on top means that it refused. Otherwise the loop looks at whatever
        // is on top now.
        if (!current() || !nav || (top && nav->currentRoute() == top))
            co_return false;
    }
    co_return false;
}

Task<> AndroidCalendarShell::widgetAction(HomeWidgetAction action, int g)
{
    ui::ViewGuard guard(this);
    const QPointer<AndroidCalendarShell> self(this);
    const auto current = [&] { return guard && self->widgetGeneration_ == g; };
    // A search would filter the calendar the action is about to show, so it ends first, whatever
    // the destination.
    clearSearch();
    switch (action.destination) {
    case HomeWidgetDestination::weather: {
        auto showing = showCalendarWeather(this);
        co_await std::move(showing);
        co_return;
    }
    case HomeWidgetDestination::edit: {
        try {
            if (!dataSync_)
                throw ActionFailed();
            // The source is prepared before any event is read, and the generation is checked again
            // after the wait. Failures in this block are thrown, so that the handler below reports
            // them in one place.
            auto preparing = NotificationService::prepareSource(*dataSync_);
            co_await std::move(preparing);
            if (!current())
                co_return;
            const MirvoEventService events(*repository_, *dataSync_);
            // The action names the account it was made for. After a switch of accounts its event
            // id must not be looked up in the other one.
            if (action.identity != EventNotificationTarget::currentIdentity(events))
                throw ActionFailed(); // the account changed
            std::optional<CalendarEvent> event = events.getById(action.eventId);
            if (!event)
                throw ActionFailed(); // the event is missing
            // A series with an occurrence key is resolved to that single occurrence. With an empty
            // key, or for an event that does not repeat, the event found above is used as it is.
            if (event->recurrence() && !action.occurrenceKey.isEmpty()) {
                // The occurrence of a series, with the series' revision, as a reminder finds it.
                const EventNotificationTarget target(action.identity, action.eventId, action.occurrenceKey, 0);
                event = target.resolve(events);
                if (!event)
                    throw ActionFailed();
            }
            auto opening = openEditor(action.date, std::move(event));
            co_await std::move(opening);
        } catch (const std::exception &) {
            // An action that has been superseded stays silent, as its failure no longer concerns
            // what the user asked for.
            if (current())
                showNotFound();
        }
        co_return;
    }
    case HomeWidgetDestination::month:
    case HomeWidgetDestination::add:
        closeExport();
        // Month shows the date in the month view; add shows it in the day view, waits for one
        // frame and then opens an editor for that date.
        if (action.destination == HomeWidgetDestination::month)
            controller_->showMonth(action.date);
        else
            controller_->showDay(action.date);
        controller_->navigateToDate(action.date);
        if (action.destination == HomeWidgetDestination::add) {
            auto frame = ui::FrameScheduler::instance().endOfFrame();
            co_await std::move(frame);
            if (!current())
                co_return;
            auto opening = openEditor(action.date);
            co_await std::move(opening);
        }
        co_return;
    }
}

void AndroidCalendarShell::showNotFound()
{
    if (ui::isMounted(this))
        showAppMessage(this, viewStrings(this).t(QStringLiteral("ai.event.card.error.not.found")));
}

// ---- reminder actions

Task<> AndroidCalendarShell::openNotificationAction(EventNotificationAction action)
{
    // Carries out a reminder's action, either a snooze or opening its event. It has a generation
    // counter of its own, so reminders supersede each other without cancelling a widget action.
    if (!ui::isMounted(this))
        co_return;
    launchedByAction_ = true;
    const int g = ++reminderGeneration_;
    ui::ViewGuard guard(this);
    const QPointer<AndroidCalendarShell> self(this);
    const auto current = [&] { return guard && self->reminderGeneration_ == g; };
    try {
        if (!dataSync_ || !repository_)
            throw ActionFailed();
        // The event is resolved after the source is prepared, so the lookup does not work on data
        // that is not ready.
        auto preparing = NotificationService::prepareSource(*dataSync_);
        co_await std::move(preparing);
        if (!current())
            co_return;
        const MirvoEventService events(*repository_, *dataSync_);
        const std::optional<CalendarEvent> event = action.target.resolve(events);
        if (!event)
            throw ActionFailed(); // the event is unavailable
        if (action.type == EventNotificationActionType::snooze) {
            if (!notifications_)
                throw ActionFailed();
            auto snoozing = notifications_->snooze(action.target);
            const bool snoozed = co_await std::move(snoozing);
            if (!snoozed)
                throw ActionFailed(); // the reminder is unavailable
            // Tests the guard and not current(): the snooze has already taken effect, so it is
            // confirmed even if a newer reminder action has started.
            if (guard)
                showAppMessage(this, viewStrings(this).t(QStringLiteral(
                                         "ui.macos.calendar.workspace.reminder_set_for_5_minutes_from_now")));
            co_return;
        }
        // The day depends on the time zone in the settings: an event at 23:00 in one zone can fall
        // on the next day in another.
        const CivilDate date = EventNotificationTarget::openDay(*event, repository_->workspace().settings().timezone());
        // Each page above leaves by its own rule: a changed editor asks first and may stay.
        auto leaving = event_editor_host::leaveRoutesAbove(ui::Navigator::maybeOf(this));
        const bool left = co_await std::move(leaving);
        // If the user chose to stay on a page, or a newer reminder took over, the editor is not
        // opened and no error is shown.
        if (!left || !current())
            co_return;
        auto opening = openEditor(date, *event);
        co_await std::move(opening);
    } catch (const std::exception &) {
        if (current())
            showNotFound();
    }
}

} // namespace app
