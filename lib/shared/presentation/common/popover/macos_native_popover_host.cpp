/*
 * Drives a popover window that the macOS side creates, and fills the view it provides with Qt
 * content. open_ asks the service for a handle; once the handle has a view, rebuild places the
 * content there, and showAfterFrame_ shows it when request, layout and size agree. Anchor, size
 * and view changes pass through queueUpdate_, which keeps one update under way at a time. If the
 * native side fails or closes, the host turns to its fallback content. Work resuming after a wait
 * checks that the host still lives, is not closing and holds the same handle.
 */
#include "shared/presentation/common/popover/macos_native_popover_host.h"

#include "shared/app/engine_views.h"
#include "shared/app/focus_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/scope.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/errors.h"

#include <QDebug>
#include <QEvent>
#include <QVBoxLayout>
#include <cmath>

// Hides the popover as soon as the route that holds the host is popped: its
// exit animation starts then, and the native popover must not linger over it.
class MacOSNativePopoverHost::RouteWatch : public ui::NavigatorObserver {
public:
    // Observes only when the route exists and belongs to a navigator; otherwise the watch merely
    // remembers the route.
    RouteWatch(MacOSNativePopoverHost *host, ui::Route *route)
        : host_(host), route_(route), navigator_(route ? route->navigator() : nullptr)
    {
        if (navigator_)
            navigator_->addObserver(this);
    }
    ~RouteWatch() override
    {
        // A navigator deleting its children is no longer one (its own destructor has run): nothing to remove.
        if (auto *navigator = qobject_cast<ui::Navigator *>(navigator_.data()))
            navigator->removeObserver(this);
    }
    ui::Route *route() const { return route_; }
    void didPop(ui::Route *route, ui::Route *) override
    {
        // The navigator reports pops of other routes too, such as a dialog above this one; those
        // must leave the popover alone.
        if (route == route_ && host_)
            host_->hide_();
    }

private:
    // Host, route and navigator can be destroyed in any order, so none is held by a plain pointer.
    QPointer<MacOSNativePopoverHost> host_;
    QPointer<ui::Route> route_;
    QPointer<ui::Navigator> navigator_;
};

namespace {

// Margins and spacing are cleared because Qt's style defaults would inset the content and make it
// smaller than the popover body.
QVBoxLayout *popoverLayout(QWidget *host)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Rejects rectangles with NaN or infinite parts, which cannot be mapped to a usable position.
bool finite(const QRectF &r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

MacOSNativePopoverHost::MacOSNativePopoverHost(Config config, QWidget *parent)
    : NativePopoverHost(parent), config_(std::move(config)), service_(&MacOSPopoverHostService::instance())
{
    setObjectName(QStringLiteral("macos-native-popover-host"));
    popoverLayout(this);
    metrics_ = ui::EngineViews::instance().listen([this] { queueUpdate_(); });
    runDetached(open_());
    markNeedsRebuild();
}

MacOSNativePopoverHost::~MacOSNativePopoverHost()
{
    // Runs first, while the handle is still held, so that waiters get their answer and the native
    // window is told to hide. If the route's pop has already done this, the call returns at once.
    hide_();
    routeWatch_.reset();
    // An open_ still waiting for its handle now finds its generation outdated.
    ++openGeneration_;
    viewTimer_.stop();
    metrics_.reset();
    handleChanges_.reset();
    // The entry is a child of the native view, not of this host, so Qt's parent ownership would
    // not remove it here.
    delete entry_.data();
    if (std::shared_ptr<MacOSPopoverHandle> handle = std::exchange(handle_, nullptr)) {
        // The callbacks are cleared before closing, so that the close does not report back to a
        // host that is going. The deferred call captures the service and the handle, never the
        // host.
        handle->onDismiss = {};
        handle->onClosed = {};
        MacOSPopoverHostService *service = service_;
        ui::FrameScheduler::instance().addPostFrameCallback(
            [service, handle] { runDetached(service->close(handle)); });
    }
}

// Takes a snapshot of everything the native side needs for placement. Snapshots are compared with
// each other to find out whether an update is due. An absent or non-finite anchor leaves that
// field empty.
MacOSNativePopoverHost::Request MacOSNativePopoverHost::request_() const
{
    std::optional<QRectF> anchor;
    if (config_.anchor)
        if (const std::optional<QRectF> global = config_.anchor(); global && finite(*global)) {
            // The host places the popover in its parent view's coordinates.
            const QWidget *view = parentView_();
            // Only the corner is mapped; the size carries over. With the view's corner at global
            // (100, 50), an anchor at (340, 250) sized 80 by 20 becomes (240, 200) sized 80 by 20.
            anchor = view ? QRectF(QPointF(view->mapFromGlobal(global->topLeft())), global->size()) : *global;
        }
    const QWidget *view = parentView_();
    return Request{anchor,
                   config_.size,
                   config_.kind,
                   ui::EngineViews::instance().idOf(view).value_or(desktopViewIdOf(view)),
                   config_.anchorBottomRowHeight,
                   config_.preferRightOfAnchor};
}

MacOSPopoverHostService::PopoverRequest MacOSNativePopoverHost::toService(const Request &r)
{
    return {r.anchor, r.anchorBottomRowHeight, r.kind, r.parentViewId, r.preferRightOfAnchor, r.size};
}

QWidget *MacOSNativePopoverHost::parentView_() const
{
    if (config_.view)
        return config_.view->window();
    return const_cast<MacOSNativePopoverHost *>(this)->window();
}

// True only while this exact handle is current and open. Waiting code passes the handle it started
// with, so a replaced one is recognised.
bool MacOSNativePopoverHost::holds_(const std::shared_ptr<MacOSPopoverHandle> &handle) const
{
    return handle && handle_ == handle && !handle->isClosed();
}

void MacOSNativePopoverHost::complete_(bool presented) { presentation_.complete(presented); }

Task<> MacOSNativePopoverHost::open_()
{
    ui::ViewGuard guard(this);
    // Each opening takes a new number; after the wait, a differing number means that this one was
    // overtaken.
    const int generation = ++openGeneration_;
    const Request sent = request_();
    MacOSPopoverHostService *service = service_;
    std::shared_ptr<MacOSPopoverHandle> handle;
    const auto current = [&] { return guard && generation == openGeneration_; };
    try {
        auto creating = service->create(toService(sent));
        handle = co_await std::move(creating);
    } catch (const MissingChannelHandlerError &) {
        // A failure matters only to the opening that is still current; an overtaken one ends
        // without touching the host.
        if (current())
            useFallback_();
        co_return;
    } catch (const PlatformChannelError &e) {
        if (current()) {
            qDebug().noquote() << QStringLiteral("Native popover could not open: ") + e.code();
            useFallback_();
        }
        co_return;
    } catch (const FormatError &e) {
        if (current()) {
            qDebug().noquote() << QStringLiteral("Native popover returned invalid geometry: ") + e.message();
            useFallback_();
        }
        co_return;
    } catch (...) {
        if (guard)
            complete_(false);
        throw;
    }
    if (!guard || closing_ || generation != openGeneration_) {
        // Overtaken or gone while the host made it.
        if (handle)
            runDetached(service->close(handle));
        co_return;
    }
    if (!handle) {
        useFallback_();
        co_return;
    }
    // Records what was really sent, not the present state: if the anchor or size changed during
    // the wait, the next runUpdate_ sees the difference and sends it.
    lastRequest_ = sent;
    handle_ = handle;
    QPointer<MacOSNativePopoverHost> self(this);
    // The handle can outlive the host, so the callbacks that reach back into it go through a
    // guarded pointer.
    handle->onDismiss = config_.onDismiss;
    handle->onClosed = [self] {
        if (self)
            self->closed_();
    };
    handleChanges_ = handle->listen([self] {
        if (self)
            self->changed_();
    });
    applySuspension_();
    if (!guard || closing_ || handle_ != handle)
        co_return;
    markNeedsRebuild();
    trackAnchor_();
    // A handle may arrive before its view. If the view has not come when the timer fires, the
    // fallback takes over and the handle is closed after a frame; changed_ stops the timer when
    // the view appears.
    if (!handle->view()) {
        viewTimer_.start(viewTimeoutMs, [self, handle] {
            if (!self || !ui::isMounted(self) || !self->holds_(handle) || handle->view())
                return;
            qDebug().noquote() << QStringLiteral("Native popover view did not become available");
            self->useFallback_();
            MacOSPopoverHostService *service = self->service_;
            ui::FrameScheduler::instance().addPostFrameCallback(
                [service, handle] { runDetached(service->close(handle)); });
        });
    }
}

// Fallback content counts as presented, hence the true answer. The next rebuild swaps the widgets.
void MacOSNativePopoverHost::useFallback_()
{
    fallback_ = true;
    markNeedsRebuild();
    complete_(true);
}

// Re-registers itself after each frame, so an anchor that moves without notice is compared again.
// The chain ends once the host is closing or no longer open.
void MacOSNativePopoverHost::trackAnchor_()
{
    // Rides along with frames drawn anyway: an idle interface asks for none.
    ui::FrameScheduler::instance().addPostFrameCallback(
        [self = QPointer<MacOSNativePopoverHost>(this)] {
            if (!self || self->closing_ || !self->isOpen_())
                return;
            self->queueUpdate_();
            self->trackAnchor_();
        },
        ui::FrameScheduler::Demand::none);
}

// Folds many triggers into one run. The flag stays set until runUpdate_ has its answer, so calls
// made meanwhile return here; the comparison at the end of runUpdate_ catches what they would have
// reported.
void MacOSNativePopoverHost::queueUpdate_()
{
    if (updateQueued_ || fallback_ || closing_)
        return;
    updateQueued_ = true;
    ui::Microtasks::schedule([self = QPointer<MacOSNativePopoverHost>(this)] {
        if (self)
            runDetached(self->runUpdate_());
    });
}

Task<> MacOSNativePopoverHost::runUpdate_()
{
    ui::ViewGuard guard(this);
    if (!guard || closing_ || !isOpen_()) {
        updateQueued_ = false;
        co_return;
    }
    const std::shared_ptr<MacOSPopoverHandle> handle = handle_;
    const Request request = request_();
    // An unchanged request skips the service call and goes on to the showing attempt, so queueing
    // an update also serves to retry a show.
    if (!lastRequest_ || !(*lastRequest_ == request)) {
        updating_ = true;
        // Stored before the wait. After a failure caught below it stays stored, so the same
        // request is not sent over and over.
        lastRequest_ = request;
        try {
            auto updating = service_->update(handle, toService(request));
            co_await std::move(updating);
        } catch (const MissingChannelHandlerError &) {
        } catch (const PlatformChannelError &) {
        } catch (const FormatError &e) {
            qDebug().noquote() << QStringLiteral("Native popover returned invalid update: ") + e.message();
        }
        if (!guard)
            co_return;
    }
    // Both flags are cleared before the comparison, because queueUpdate_ and contentReady_ refuse
    // while they are set. If the size went from 300 to 320 while 300 was being sent, the stored
    // 300 now differs and another round is queued.
    updating_ = false;
    updateQueued_ = false;
    if (isOpen_() && !fallback_ && !closing_ && !(*lastRequest_ == request_()))
        queueUpdate_();
    else if (isOpen_() && !fallback_ && !closing_)
        showAfterFrame_();
}

void MacOSNativePopoverHost::applySuspension_()
{
    if (!handle_)
        return;
    runDetached(suspensionStep_(handle_, config_.suspended));
}

// Sends one suspension state in its turn. The turn is held across the wait for the service, so
// quick changes go out one after another, not overlapping. By the time a step's turn comes the
// handle may have been replaced or closed; such a step sends nothing.
Task<> MacOSNativePopoverHost::suspensionStep_(std::shared_ptr<MacOSPopoverHandle> handle, bool suspended)
{
    const ui::ViewGuardOf self(this);
    MacOSPopoverHostService *service = service_;
    // Shared: a step still waiting when the host goes finds nothing to do.
    const std::shared_ptr<SerialChain> chain = suspensionChain_;
    auto turn = co_await chain->acquire();
    if (!self || self->closing_ || !self->holds_(handle))
        co_return;
    auto sending = service->setSuspended(handle, suspended);
    co_await std::move(sending);
}

void MacOSNativePopoverHost::setConfig(Config config)
{
    // Compared before the move below replaces the old configuration.
    const bool suspensionChanged = config.suspended != config_.suspended;
    config_ = std::move(config);
    // The handle keeps its own copy of the callback from open_, which would otherwise stay the old
    // one.
    if (handle_ && !handle_->isClosed())
        handle_->onDismiss = config_.onDismiss;
    if (suspensionChanged && handle_) {
        applySuspension_();
        // Once the step has gone out, a shown popover that is no longer suspended counts as presented.
        const ui::ViewGuardOf self(this);
        // Host and chain are passed as parameters, not captured: a coroutine's captures live in
        // the lambda object, which is gone once this statement ends. The step queued just above
        // takes the chain first, so this one runs after it. It answers for a popover that was
        // suspended during its show, when runShow_ leaves the question open.
        runDetached([](ui::ViewGuardOf<MacOSNativePopoverHost> self, std::shared_ptr<SerialChain> chain) -> Task<> {
            auto turn = co_await chain->acquire();
            if (!self || self->closing_ || !self->shown_ || self->config_.suspended)
                co_return;
            self->complete_(true);
            self->markNeedsRebuild();
        }(self, suspensionChain_));
    }
    queueUpdate_();
    markNeedsRebuild();
}

// Tells whether the popover may be shown as it stands: no update is running, the native side has
// the latest request, its layout is still the one scheduled, and the body matches the wanted size
// within the tolerance. Otherwise the content could appear at an outdated place or size.
bool MacOSNativePopoverHost::contentReady_(const NativePopoverLayout &scheduled) const
{
    if (!config_.ready || updating_ || !isOpen_() || !lastRequest_ || !(*lastRequest_ == request_()))
        return false;
    if (!(handle_->layout() == scheduled))
        return false;
    const QSizeF body = scheduled.body.size();
    return std::abs(body.width() - config_.size.width()) <= sizeTolerance
        && std::abs(body.height() - config_.size.height()) <= sizeTolerance;
}

void MacOSNativePopoverHost::showAfterFrame_()
{
    if (shown_ || showScheduled_ || closing_ || config_.suspended || !isOpen_() || !handle_->view())
        return;
    // A copy, so that runShow_ can tell whether the layout moved on during the frame.
    const NativePopoverLayout scheduled = handle_->layout();
    if (!contentReady_(scheduled))
        return;
    // rebuild and runUpdate_ both come here; the flag keeps them from scheduling two shows for the
    // same frame.
    showScheduled_ = true;
    ui::FrameScheduler::instance().addPostFrameCallback([self = QPointer<MacOSNativePopoverHost>(this), scheduled] {
        if (self)
            runDetached(self->runShow_(scheduled));
    });
}

Task<> MacOSNativePopoverHost::runShow_(NativePopoverLayout scheduled)
{
    ui::ViewGuard guard(this);
    const std::shared_ptr<MacOSPopoverHandle> handle = handle_;
    // Kept aside so that the flags below are settled before the error goes on to the caller.
    std::exception_ptr failure;
    try {
        applySuspension_();
        // Checked afresh, since a frame has passed since showAfterFrame_ looked.
        if (guard && !closing_ && !config_.suspended && holds_(handle) && contentReady_(scheduled)) {
            // Set before the wait, so that a rebuild in the meantime does not schedule a second
            // show.
            shown_ = true;
            auto showing = service_->show(handle);
            co_await std::move(showing);
            if (!guard || closing_ || !holds_(handle))
                complete_(false);
            else if (!config_.suspended)
                complete_(true);
        }
    } catch (const MissingChannelHandlerError &) {
        complete_(false);
    } catch (const PlatformChannelError &) {
        complete_(false);
    } catch (...) {
        complete_(false);
        failure = std::current_exception();
    }
    if (guard) {
        showScheduled_ = false;
        // The conditions no longer held, so nothing was shown; a new update round leads to another
        // attempt.
        if (!shown_ && !closing_ && !fallback_ && !config_.suspended && holds_(handle)) {
            queueUpdate_();
            markNeedsRebuild();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Called on each rebuild, as the host may have come under another route. The same route keeps its
// watch; a new one replaces it, and the old watch takes itself off its navigator.
void MacOSNativePopoverHost::watchRoute_()
{
    ui::Route *route = ui::Route::of(this);
    if (routeWatch_ && routeWatch_->route() == route)
        return;
    routeWatch_.reset();
    if (!route)
        return;
    routeWatch_ = std::make_unique<RouteWatch>(this, route);
    // Already leaving: hide at once.
    if (!route->isActive())
        hide_();
}

void MacOSNativePopoverHost::hide_()
{
    if (closing_)
        return;
    // Set before anything else, so repeated calls do nothing: a popped route followed by the
    // destructor sends one hide. The handle is only hidden here; the destructor closes it.
    closing_ = true;
    complete_(false);
    if (handle_)
        runDetached(service_->hide(handle_));
}

void MacOSNativePopoverHost::closed_()
{
    if (!ui::isMounted(this))
        return;
    // The order counts: the answer is given once, and useFallback_ would answer true.
    complete_(false);
    useFallback_();
    if (config_.onDismiss)
        runDetached(config_.onDismiss());
}

void MacOSNativePopoverHost::changed_()
{
    // The view has arrived, so the timeout has no more use; the rebuild then places the content in
    // it.
    if (handle_ && handle_->view())
        viewTimer_.stop();
    markNeedsRebuild();
}

void MacOSNativePopoverHost::rebuild()
{
    watchRoute_();
    if (fallback_) {
        // The native entry and the ordinary child give way to the fallback content, which is built
        // on the first pass and kept on later ones.
        delete entry_.data();
        delete child_.data();
        if (!fallbackContent_ && config_.fallbackBuilder) {
            fallbackContent_ = config_.fallbackBuilder(this);
            if (fallbackContent_)
                layout()->addWidget(fallbackContent_);
        }
        return;
    }
    // Built once: a later configuration with another child builder does not replace the existing
    // widget.
    if (!child_ && config_.child) {
        child_ = config_.child(this);
        if (child_)
            layout()->addWidget(child_);
    }
    // The entry sits in another widget tree, so the interaction mode is carried over by hand on
    // each rebuild.
    if (interaction_)
        interaction_->setMode(CalendarInteraction::of(this));
    if (!isOpen_() || !handle_->view() || closing_)
        return;
    placeEntry_();
    showAfterFrame_();
}

void MacOSNativePopoverHost::placeEntry_()
{
    QWidget *view = handle_->view();
    // Content is bound to the view it was built in. When the handle offers a different view, the
    // old entry goes, along with its published layout and interaction, and all are made anew
    // below.
    if (entry_ && entryView_ != view) {
        delete entry_.data();
        forgetLayout_();
        interaction_ = nullptr;
    }
    const NativePopoverLayout &layout = handle_->layout();
    if (!entry_) {
        entry_ = new QWidget(view);
        entryView_ = view;
        entry_->setObjectName(QStringLiteral("macos-native-popover-view-%1").arg(layout.viewId));
        // The content takes its scopes from the host's place, and goes with it.
        ui::setScopeParent(entry_, this);
        // Scope parent, focus scope, interaction and layout are in place before the builder runs,
        // so the content can look them up while it is being built.
        new ui::FocusScope(entry_, QStringLiteral("macOS popover"));
        interaction_ = new CalendarInteraction(entry_, CalendarInteraction::of(this));
        publishLayout_(layout);
        popoverLayout(entry_);
        if (config_.builder)
            if ((content_ = config_.builder(entry_, layout)))
                entry_->layout()->addWidget(content_);
        entry_->setGeometry(QRect(QPoint(0, 0), view->size()));
        entry_->show();
    } else {
        publishLayout_(layout);
        entry_->setGeometry(QRect(QPoint(0, 0), view->size()));
    }
}

// Answers false for a context that is no longer mounted and true at once outside a macOS native
// host, where there is nothing to wait for. Inside one it waits for the host's answer.
Task<bool> MacOSNativePopoverHost::waitUntilPresented(QWidget *context)
{
    if (!ui::isMounted(context))
        co_return false;
    auto *host = qobject_cast<MacOSNativePopoverHost *>(maybeOf(context));
    if (!host)
        co_return true;
    // A copy of the one-shot answer: it outlives the host, which answers false as it goes.
    const Completion<bool> presentation = host->presentation_;
    auto waiting = presentation.wait();
    const bool presented = co_await std::move(waiting);
    co_return presented;
}
