// The workspace's tool column: the tools' panels and their pages, the e-mail
// sign-in on the data-sync panel, the openers of tools, features and the
// calendar list, and the remembered panes.

#include "platforms/desktop/desktop_calendar_workspace.h"

#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/desktop/workspace_rail.h"
#include "platforms/desktop/workspace_tool_panel.h"
#include "platforms/macos/macos_calendar_settings_screen.h"
#include "shared/app/animation.h"
#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/value_notifier.h"
#include "shared/presentation/ai/ai_chat_screen.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/nested_root_page_route.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/presentation/settings/trash_screen.h"
#include "shared/presentation/tools/tool_screens.h"
#include "shared/services/ai/ai_conversation_store.h"
#include "shared/services/events/mirvo_event_service.h"

#include <QApplication>

namespace app {

namespace {

constexpr QSizeF kCalendarsPanelSize{360, 620};
const QString kSignInRouteName = QStringLiteral("/api-email-sign-in");

QString rootRouteName(WorkspaceTool tool)
{
    // The same name is given to a panel's root page and compared in the sign-in flow, so both must
    // be formed here.
    return QLatin1Char('/') + workspace_tool::name(tool);
}

} // namespace

// ---- panels

std::optional<WorkspaceTool> DesktopCalendarWorkspace::toolItem() const
{
    // The last entry is the tool in front; the ones before it are covered but keep their pages.
    if (!toolPanelOpen_ || openTools_.empty())
        return std::nullopt;
    return openTools_.back().tool;
}

ToolPanel *DesktopCalendarWorkspace::openToolPanel(WorkspaceTool tool) const
{
    // Searches open tools only. A panel that is sliding out is not found, so asking for its tool
    // again makes a new one.
    for (const ToolEntry &entry : openTools_)
        if (entry.tool == tool)
            return entry.panel.get();
    return nullptr;
}

QList<WorkspaceTool> DesktopCalendarWorkspace::openTools() const
{
    // Ordered from the most deeply covered tool to the one in front.
    QList<WorkspaceTool> out;
    for (const ToolEntry &entry : openTools_)
        out << entry.tool;
    return out;
}

ToolPanel *DesktopCalendarWorkspace::newToolPanel(WorkspaceTool tool)
{
    // Returns a plain pointer that the caller must take over; showTool and restorePanes put it
    // into a unique_ptr. The rising counter gives newer panels a higher order.
    auto *panel = new ToolPanel(tool, ++panelCounter_);
    const QPointer<DesktopCalendarWorkspace> self(this);
    panel->slideController().setOnChanged([self] {
        if (self && self->toolColumn_)
            self->toolColumn_->relayout();
    });
    // A finished slide matters only at progress 0, the end of an exit. Sliding in finishes
    // elsewhere and needs nothing further.
    panel->slideController().setOnFinished([self, panel] {
        if (self && panel->slideController().progress() == 0)
            self->toolExitFinished(panel);
    });
    return panel;
}

void DesktopCalendarWorkspace::buildToolPanel(ToolPanel *panel)
{
    // A panel with a navigator is built already; building it again would lose its page stack.
    if (panel->navigator() || !toolColumn_)
        return;
    const WorkspaceTool tool = panel->tool();
    const QPointer<DesktopCalendarWorkspace> self(this);
    const auto builder = [self, tool](QWidget *parent) -> QWidget * {
        return self ? self->toolPage(tool, parent) : new QWidget(parent);
    };
    // When the root page is popped, the tool itself closes, and the page's result travels with it.
    const auto popped = [self, tool, panel](std::any result) {
        if (self)
            self->toolPopped(tool, panel, result);
    };
    // Search can return a month request, so its route has a result type of its own. The cast gives
    // both branches one common type.
    ui::Route *root = tool == WorkspaceTool::search
        ? static_cast<ui::Route *>(new NestedRootPageRoute<SearchMonthViewRequest>(rootRouteName(tool), builder, popped))
        : new NestedRootPageRoute<>(rootRouteName(tool), builder, popped);
    panel->build(toolColumn_, platform_ == TargetPlatform::macOS, root);
}

// Makes the root page of a tool. The callbacks handed to pages hold the workspace through a
// guarded pointer, so a page that outlives it calls nothing.
QWidget *DesktopCalendarWorkspace::toolPage(WorkspaceTool tool, QWidget *parent)
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    const auto openFeature = [self](QString feature) {
        if (self)
            self->openAiFeature(std::move(feature));
    };
    const CivilDate date = controller_ ? controller_->selectedDate() : CivilDate{};
    switch (tool) {
    case WorkspaceTool::search: return new SearchScreen(std::nullopt, std::nullopt, parent);
    case WorkspaceTool::memo:
        return new MemoScreen(date, openFeature, [self](MemoEventAction action, QString text) {
            if (self)
                self->openMemoEditor(int(action), text);
        }, parent);
    case WorkspaceTool::ai: {
        AiChatScreen::Config chat;
        // Conversations are kept by identity, so the chat shows those of the account signed in
        // when the page is built.
        chat.store = &AiConversationStore::forIdentity(MirvoEventService(*repository_, *dataSync_).identity());
        chat.referenceDate = date;
        chat.onOpenFeature = openFeature;
        chat.speakLatestReply = false;
        return new AiChatScreen(std::move(chat), parent);
    }
    case WorkspaceTool::dataSync: return dataSyncPage(parent);
    case WorkspaceTool::imageGallery: return new AllEventImagesScreen(parent);
    case WorkspaceTool::duplicateCleanup: return new DuplicateCleanupScreen(parent);
    case WorkspaceTool::eventTrash: return new TrashScreen(parent);
    case WorkspaceTool::dateCalculator: return new DateCalculatorScreen(parent);
    }
    // Reached only for a value outside the cases above; the panel then gets an empty page.
    return new QWidget(parent);
}

// Serves both as the root page of the data-sync tool and as the sign-in page pushed over other
// pages, with the same notifier and the same completion callback.
QWidget *DesktopCalendarWorkspace::dataSyncPage(QWidget *parent)
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    // Guest data may be taken along at sign-in; the page tells the choice through the notifier.
    auto *page = new DataSyncSettingsScreen(*dataSync_, /*importGuestsOnLogin=*/true,
                                            AppScope::read(this).signInNavigation, importGuestsOnLogin_.get(), [self] {
                                                if (self)
                                                    runDetached(self->emailSyncReady());
                                            }, parent);
    // The tool panel keeps the account group's long notices.
    page->setCompact(false);
    return page;
}

void DesktopCalendarWorkspace::openMemoEditor(int action, const QString &text)
{
    if (!controller_ || !ui::isMounted(this))
        return;
    // The memo's text goes into exactly one field of the new event, chosen by the action, and the
    // day is the one selected now.
    OpenEventEditorOptions options;
    switch (MemoEventAction(action)) {
    case MemoEventAction::title: options.initialTitle = text; break;
    case MemoEventAction::location: options.initialLocation = text; break;
    case MemoEventAction::ai: options.initialAiText = text; break;
    }
    runDetached(openCalendarEditor(controller_->selectedDate(), std::move(options)));
}

// Brings a tool to the front. An open one is moved to the end of the list with its pages intact, a
// closed one gets a new panel, and the window is widened only if no tool was open before.
void DesktopCalendarWorkspace::showTool(WorkspaceTool tool)
{
    if (!controller_ || !ui::isMounted(this))
        return;
    if (toolPanelOpen_ && toolItem() == tool)
        return;
    // Read before the flag is set further down, where the answer would be lost.
    const bool wasClosed = !toolPanelOpen_;
    std::unique_ptr<ToolPanel> panel;
    for (auto it = openTools_.begin(); it != openTools_.end(); ++it)
        if (it->tool == tool) {
            // Taking the panel out before erasing the entry keeps it alive. The loop must stop
            // here, because erasing has invalidated the iterator.
            panel = std::move(it->panel);
            openTools_.erase(it);
            break;
        }
    const bool existed = bool(panel);
    if (existed)
        panel->setPanelOrder(++panelCounter_);
    else
        panel.reset(newToolPanel(tool));
    // Panels that have finished sliding out are collected but not yet deleted, since the column
    // may still list them.
    std::vector<std::unique_ptr<ToolPanel>> ended;
    for (auto it = exitingTools_.begin(); it != exitingTools_.end();) {
        if (it->panel->slideController().progress() == 0 && !it->panel->slideController().isRunning()) {
            ended.push_back(std::move(it->panel));
            it = exitingTools_.erase(it);
        } else {
            ++it;
        }
    }
    // Only a new search panel starts afresh; one brought back from behind another tool keeps its
    // search.
    if (tool == WorkspaceTool::search && !existed)
        clearSearch();
    // Taken before the move below empties the unique_ptr.
    ToolPanel *shown = panel.get();
    openTools_.push_back({tool, std::move(panel)});
    toolPanelOpen_ = true;
    markNeedsRebuild();
    savePanePreferences();
    // The page stack is built now, so the slide shows the page from its first frame.
    composeToolColumn();
    // The column has received its new lists by now, so the ended panels can be deleted.
    ended.clear();
    // The shortcuts keep the keyboard: a page built in a panel not shown yet would take it nowhere.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    setFocus(Qt::OtherFocusReason);
    if (ui::Animation::reducedMotion()) {
        shown->slideController().setProgress(1);
    } else {
        // An open tool brought forward slides in from the start too, just like a new one.
        shown->slideController().setProgress(0);
        shown->slideController().forward();
    }
    if (wasClosed)
        runDetached(resizeToolWindow(true));
}

// Takes a tool out of the open list at once. The front tool lives on in the exiting list until its
// slide ends, while a covered one is deleted immediately.
void DesktopCalendarWorkspace::hideTool(WorkspaceTool tool)
{
    auto it = std::find_if(openTools_.begin(), openTools_.end(), [tool](const ToolEntry &e) { return e.tool == tool; });
    if (it == openTools_.end())
        return;
    // Closing this tool abandons a running sign-in along with its waiting callbacks.
    if (tool == WorkspaceTool::dataSync)
        endSignIn();
    // Must be read before the entry is erased, which invalidates the iterator.
    const bool wasActive = std::next(it) == openTools_.end();
    std::unique_ptr<ToolPanel> panel = std::move(it->panel);
    openTools_.erase(it);
    toolPanelOpen_ = !openTools_.empty();
    ToolPanel *leaving = panel.get();
    if (wasActive)
        exitingTools_.push_back({tool, std::move(panel)});
    markNeedsRebuild();
    savePanePreferences();
    if (wasActive) {
        // The column must know the panel as exiting before its slide starts.
        composeToolColumn();
        if (ui::Animation::reducedMotion()) {
            leaving->slideController().setProgress(0);
            toolExitFinished(leaving);
        } else if (leaving->slideController().progress() == 0) {
            toolExitFinished(leaving);
        } else {
            leaving->slideController().reverse();
        }
    } else {
        // A covered tool goes at once, with its pages.
        panel.reset();
        composeToolColumn();
    }
    // The window shrinks only after the last tool closed, and only if it has width to give back or
    // is still being resized for one.
    if (!toolPanelOpen_ && (toolExpansion_ != 0 || toolResizeBaseWidth_))
        runDetached(resizeToolWindow(false));
    const QPointer<DesktopCalendarWorkspace> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self || !ui::isMounted(self))
            return;
        // The keyboard returns to the workspace only if no other route lies above it, so a dialog
        // opened meanwhile keeps its focus.
        const ui::Route *route = ui::Route::of(self);
        if (!route || route->isCurrent())
            self->setFocus(Qt::OtherFocusReason);
    });
}

// A tool in front is closed, a covered one is brought forward, and a closed one is opened.
void DesktopCalendarWorkspace::toggleTool(WorkspaceTool tool)
{
    ToolPanel *panel = openToolPanel(tool);
    // Opening data sync afresh sets the guest import choice back to true. A panel that is already
    // open keeps the choice made there.
    if (tool == WorkspaceTool::dataSync && !panel && importGuestsOnLogin_)
        importGuestsOnLogin_->setValue(true);
    if (panel && toolItem() == tool)
        runDetached(closeToolPanel(tool, panel));
    else
        showTool(tool);
}

// Pops the panel's pages one at a time, so that each may refuse. A root with two pages above it
// takes three rounds; popping the root makes toolPopped hide the tool, which ends the loop.
Task<> DesktopCalendarWorkspace::closeToolPanel(WorkspaceTool tool, ToolPanel *panel)
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    while (self && ui::isMounted(self) && self->openToolPanel(tool) == panel) {
        ui::Navigator *navigator = panel->navigator();
        const QPointer<ui::Route> last = panel->routeObserver().last();
        if (!navigator || !last)
            co_return;
        // The test that follows asks first whether the panel is still open, because after the last
        // pop it may be deleted and must not be touched.
        navigator->maybePop();
        // A page that refused stays, and so does the tool.
        if (self && self->openToolPanel(tool) == panel && panel->routeObserver().last() == last)
            co_return;
        // Gives the pop a turn to take effect before the top page is looked at again.
        co_await nextTurn();
    }
}

bool DesktopCalendarWorkspace::closeTool()
{
    // Pops a single page, unlike closeToolPanel. True means that a pop was requested, even if the
    // page then refuses it.
    ToolPanel *top = openTools_.empty() ? nullptr : openTools_.back().panel.get();
    if (!toolPanelOpen_ || !top || !top->navigator())
        return false;
    top->navigator()->maybePop();
    return true;
}

void DesktopCalendarWorkspace::toolExitFinished(ToolPanel *panel)
{
    // When no tool is left open, the last panel stays in the list while the column itself closes,
    // and toolHidden clears it.
    if (!ui::isMounted(this) || !toolPanelOpen_)
        return;
    for (auto it = exitingTools_.begin(); it != exitingTools_.end(); ++it)
        if (it->panel.get() == panel) {
            // Held until the function returns, so the panel outlives the call that takes it off
            // the column.
            std::unique_ptr<ToolPanel> ended = std::move(it->panel);
            exitingTools_.erase(it);
            markNeedsRebuild();
            composeToolColumn();
            return;
        }
}

void DesktopCalendarWorkspace::toolHidden()
{
    if (!ui::isMounted(this) || toolPanelOpen_ || exitingTools_.empty())
        return;
    // The whole list is emptied first and its panels die at the end, after the column has been
    // composed without them.
    std::vector<ToolEntry> ended = std::exchange(exitingTools_, {});
    markNeedsRebuild();
    composeToolColumn();
}

void DesktopCalendarWorkspace::toolPopped(WorkspaceTool tool, ToolPanel *panel, const std::any &result)
{
    // Ignores a pop from a panel that was closed or replaced in the meantime.
    if (!ui::isMounted(this) || openToolPanel(tool) != panel)
        return;
    hideTool(tool);
    // The pointer form of any_cast yields null for an empty or different result, so an ordinary
    // close requests nothing.
    if (const auto *request = std::any_cast<SearchMonthViewRequest>(&result))
        showSearchRequest(*request);
}

QWidget *DesktopCalendarWorkspace::toolPanel()
{
    return toolColumn_;
}

void DesktopCalendarWorkspace::composeToolColumn(bool toShell)
{
    // The column exists only while some panel is open or exiting. The shell is composed again only
    // when the column appears or disappears, not when its entries change.
    if (openTools_.empty() && exitingTools_.empty()) {
        // The shell deletes the column it is no longer given.
        const bool had = !toolColumn_.isNull();
        toolColumn_ = nullptr;
        if (had && toShell && shellBuilt())
            composeShell();
        return;
    }
    const bool made = !toolColumn_;
    if (made) {
        toolColumn_ = new ToolColumn(this);
        // A first size, at least 1 high, so the pages have room before the shell lays the column
        // out.
        toolColumn_->resize(int(kToolPanelWidth), std::max(1, height()));
    }
    QList<ToolPanel *> open;
    QList<ToolPanel *> exiting;
    // Open panels get their page stacks here if they have none yet; exiting ones are passed on as
    // they are.
    for (const ToolEntry &entry : openTools_) {
        buildToolPanel(entry.panel.get());
        open << entry.panel.get();
    }
    for (const ToolEntry &entry : exitingTools_)
        exiting << entry.panel.get();
    toolColumn_->setEntries(open, exiting);
    if (made && toShell && shellBuilt())
        composeShell();
}

// ---- e-mail sign-in

bool DesktopCalendarWorkspace::importGuestsOnLogin() const
{
    // Guests are imported unless a choice against it was made; a missing notifier or an empty
    // value counts as true.
    return !importGuestsOnLogin_ || importGuestsOnLogin_->value().value_or(true);
}

void DesktopCalendarWorkspace::showEmailSignIn(bool importGuests, std::function<Task<>()> onReady)
{
    if (!ui::isMounted(this) || !controller_)
        return;
    // A refusal always applies. A request to import sets the value only while the tool is closed,
    // so it does not override a choice made in the open panel.
    if (!importGuests)
        importGuestsOnLogin_->setValue(false);
    else if (!openToolPanel(WorkspaceTool::dataSync))
        importGuestsOnLogin_->setValue(true);
    // Kept until emailSyncReady runs it or endSignIn drops it. It is added before the early
    // returns, so a second request joins a sign-in already showing.
    if (onReady)
        signInReadyCallbacks_.append(std::move(onReady));
    showTool(WorkspaceTool::dataSync);
    if ((signInRoute_ && signInRoute_->isActive()) || signInPushPending_)
        return;
    ToolPanel *panel = openToolPanel(WorkspaceTool::dataSync);
    const ui::Route *last = panel ? panel->routeObserver().last() : nullptr;
    // The tool's root page offers the sign-in itself, so nothing needs to be pushed over it.
    if (last && last->name() == rootRouteName(WorkspaceTool::dataSync))
        return;
    scheduleSignInPush();
}

void DesktopCalendarWorkspace::scheduleSignInPush()
{
    signInPushPending_ = true;
    // endSignIn raises this number as well, which cancels a push still waiting for its frame.
    const int generation = ++signInGeneration_;
    ToolPanel *panel = openToolPanel(WorkspaceTool::dataSync);
    const QPointer<DesktopCalendarWorkspace> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, generation, panel] {
        if (!self || !ui::isMounted(self) || self->signInGeneration_ != generation
            || self->openToolPanel(WorkspaceTool::dataSync) != panel)
            return;
        self->signInPushPending_ = false;
        ui::Navigator *navigator = panel ? panel->navigator() : nullptr;
        const ui::Route *last = panel ? panel->routeObserver().last() : nullptr;
        // The stack may have changed since the push was scheduled, so the checks are repeated: no
        // page over the root, and none over a sign-in page already on top.
        if (!navigator || !last || last->name() == rootRouteName(WorkspaceTool::dataSync)
            || last->name() == kSignInRouteName)
            return;
        ui::Route *route = ui::pageRoute(kSignInRouteName, [self](QWidget *parent) -> QWidget * {
            return self ? self->dataSyncPage(parent) : new QWidget(parent);
        });
        self->signInRoute_ = route;
        // Ties the wait below to this one page. Once the serial moves on, the end of the page no
        // longer ends the flow.
        const int serial = ++self->signInRouteSerial_;
        // Everything is passed as a parameter and nothing captured: a coroutine copies its
        // parameters into its own frame, while captures would vanish with the temporary lambda at
        // the first suspension.
        runDetached([](QPointer<DesktopCalendarWorkspace> workspace, QPointer<ui::Navigator> nav, ui::Route *shown,
                       int shownSerial) -> Task<> {
            auto showing = nav->pushAndWait(shown);
            co_await std::move(showing);
            // The page's end ends the flow, unless the flow went on without it.
            if (workspace && workspace->signInRouteSerial_ == shownSerial)
                workspace->endSignIn();
        }(self, navigator, route, serial));
    });
}

void DesktopCalendarWorkspace::endSignIn()
{
    // Raising both numbers makes a waiting push and the end of a shown page harmless. The page
    // itself is only forgotten here, not popped.
    ++signInGeneration_;
    ++signInRouteSerial_;
    signInPushPending_ = false;
    signInRoute_ = nullptr;
    signInReadyCallbacks_.clear();
    if (EmailSignInNavigation *navigation = AppScope::read(this).signInNavigation)
        navigation->finish();
}

// Completes a sign-in: removes its page, runs the waiting callbacks in order, then reports the end
// to the navigation. The data-sync page starts it through its completion callback.
Task<> DesktopCalendarWorkspace::emailSyncReady()
{
    const QPointer<DesktopCalendarWorkspace> self(this);
    // Callbacks and route are taken out first, and the serial raised, so that popping the page
    // below cannot make endSignIn throw the callbacks away.
    const QList<std::function<Task<>()>> callbacks = std::exchange(signInReadyCallbacks_, {});
    const QPointer<ui::Route> route = std::exchange(signInRoute_, nullptr);
    ++signInRouteSerial_;
    if (route && route->navigator()) {
        // A page on top is popped; one covered by others is taken out from beneath them, leaving
        // those in place.
        if (route->isCurrent())
            route->pop();
        else if (route->isActive())
            route->navigator()->removeRoute(route);
    }
    // Read before the callbacks run, because the workspace may be gone once they have finished.
    EmailSignInNavigation *navigation = AppScope::read(this).signInNavigation;
    std::exception_ptr failure;
    try {
        for (const std::function<Task<>()> &callback : callbacks) {
            auto running = callback();
            co_await std::move(running);
        }
    } catch (...) {
        // Kept so that the navigation is finished before the failure goes on to the caller.
        // Callbacks after the failing one are not run.
        failure = std::current_exception();
    }
    if (navigation)
        navigation->finish();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- openers

void DesktopCalendarWorkspace::openAiFeature(QString feature)
{
    if (!ui::isMounted(this))
        return;
    // Tool names are tried first, then the toolbar items; a name found in neither does nothing.
    if (const std::optional<WorkspaceTool> tool = workspace_tool::fromName(feature)) {
        showTool(*tool);
        return;
    }
    for (CalendarToolbarItem item : calendar_toolbar_item::japanItems())
        if (calendar_toolbar_item::name(item) == feature) {
            select(item);
            return;
        }
}

Task<> DesktopCalendarWorkspace::openCalendars()
{
    if (calendarsOpening_ || !ui::isMounted(this))
        co_return;
    ui::Navigator *navigator = ui::Navigator::maybeOf(this);
    if (!navigator)
        co_return;
    // Set only once a navigator was found, since the return above would otherwise leave it set
    // with no panel to clear it.
    calendarsOpening_ = true;
    const QPointer<DesktopCalendarWorkspace> self(this);
    DesktopPanelOptions options;
    options.name = QStringLiteral("/macos/calendars");
    options.preferRightOfAnchor = true;
    // Looks the button up at each call, so the panel can follow a rail that was moved or rebuilt;
    // with no visible button there is no anchor.
    options.anchor = [self]() -> std::optional<QRectF> {
        QWidget *button = self && self->rail_ ? self->rail_->calendarsButton() : nullptr;
        if (!button || !button->isVisible())
            return std::nullopt;
        return QRectF(QRect(button->mapToGlobal(QPoint()), button->size()));
    };
    options.anchorViewId = [self]() -> std::optional<int> {
        if (!self)
            return std::nullopt;
        return desktopViewIdOf(self);
    };
    auto *route = new DesktopPanelRoute([](QWidget *parent) -> QWidget * { return new MacOSCalendarSettingsScreen(parent); },
                                        kCalendarsPanelSize, std::move(options));
    try {
        auto showing = navigator->pushAndWait(route);
        co_await std::move(showing);
    } catch (...) {
        // Cleared on both ways out, through the guarded pointer, since the workspace can disappear
        // while the panel is open.
        if (self)
            self->calendarsOpening_ = false;
        throw;
    }
    if (self)
        self->calendarsOpening_ = false;
}

// ---- remembered panes

void DesktopCalendarWorkspace::savePanePreferences()
{
    // Only the tool in front is stored, so covered tools do not come back. Callers must change the
    // tool list first, because it is read here.
    if (!panePreferences_)
        return;
    const std::optional<WorkspaceTool> tool = toolItem();
    runDetached(panePreferences_->save(rememberedInspectorOpen_,
                                       tool ? std::optional<QString>(workspace_tool::name(*tool)) : std::nullopt));
}

// Puts the stored state into the fields without touching the window or building pages. The steps
// that need a known layout width wait for runRestoredPaneSteps.
void DesktopCalendarWorkspace::restorePanes()
{
    if (!panePreferences_)
        return;
    const DesktopPanePreferences::PaneState &state = panePreferences_->paneState();
    rememberedInspectorOpen_ = state.inspectorOpen;
    // Only an explicit false starts with the inspector closed.
    inspectorOpen_ = state.inspectorOpen != false;
    const std::optional<WorkspaceTool> tool = state.tool ? workspace_tool::fromName(*state.tool) : std::nullopt;
    // A tool given although nothing was saved is the default one, and is treated differently
    // below.
    restoredDefaultTool_ = tool && !panePreferences_->savedState();
    restoredTool_ = bool(tool);
    if (!tool)
        return;
    ToolPanel *panel = newToolPanel(*tool);
    // A restored panel stands fully open at once, without a slide.
    panel->slideController().setProgress(1);
    openTools_.push_back({*tool, std::unique_ptr<ToolPanel>(panel)});
    toolPanelOpen_ = true;
    toolExpansion_ = restoredDefaultTool_ ? kToolPanelWidth : panePreferences_->toolWindowExpansion();
}

void DesktopCalendarWorkspace::runRestoredPaneSteps()
{
    // A default tool already counts its width as part of the window: a layout of 1300 with a panel
    // of 300 has the base 1000 and asks for 1300 again. A saved tool with expansion 0 had no
    // window room, so a layout of 1000 asks for 1300.
    if (restoredTool_ && toolPanelOpen_ && (restoredDefaultTool_ || toolExpansion_ == 0))
        runDetached(resizeToolWindow(true));
    // Writes the default down, so it becomes the stored choice for later starts.
    if (restoredDefaultTool_)
        savePanePreferences();
    // A stored open inspector that does not fit inline comes as the drawer.
    if (rememberedInspectorOpen_ == true && !inlineInspector(layoutWidth_))
        openDrawer();
}

} // namespace app
