/*
 * Keeps a Windows popover and the overlay widget holding its content in step, using coroutines
 * that talk to the popover service. The constructor starts open_, which either gets a popover id
 * and attaches the content, or turns to the fallback. From then on frame callbacks and new
 * configurations lead to sync_, which starts runSync_ when the request or the readiness differs
 * from what was last recorded. The flags syncing_, shown_ and closing_ are shared by these paths:
 * one sync runs at a time, and closing_ stops further work. Members are read after an await only
 * once the guard has confirmed that the host still exists.
 */
#include "shared/presentation/common/popover/windows_native_popover_host.h"

#include "shared/app/focus_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/overlay.h"
#include "shared/app/scope.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/errors.h"

#include <QApplication>
#include <QDebug>
#include <QRegion>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Command = WindowsPopoverService::Command;

// Hide and close go out without waiting; the host being unable to hear them changes nothing.
Task<> sendQuietly(WindowsPopoverService *service, Command command, int id)
{
    // Only these two failures are swallowed; any other exception leaves the task.
    try {
        auto sending = service->command(command, id);
        co_await std::move(sending);
    } catch (const MissingChannelHandlerError &) {
    } catch (const PlatformChannelError &) {
    }
}

// The body and the arrow's point: where the content takes pointer input.
QRect frameOf(const NativePopoverLayout &layout)
{
    // Without a tip the body alone counts. Otherwise the box is stretched to reach the tip: a body
    // from (10, 20) to (110, 80) with its tip at (60, 12) gives (10, 12) to (110, 80). The result
    // is rounded outwards to whole pixels, so no fraction of an edge is cut off.
    const QRectF &body = layout.body;
    if (!layout.tip)
        return body.toAlignedRect();
    const QPointF &tip = *layout.tip;
    return QRectF(QPointF(std::min(body.left(), tip.x()), std::min(body.top(), tip.y())),
                  QPointF(std::max(body.right(), tip.x()), std::max(body.bottom(), tip.y())))
        .toAlignedRect();
}

} // namespace

WindowsNativePopoverHost::WindowsNativePopoverHost(Config config, QWidget *parent)
    : NativePopoverHost(parent), config_(std::move(config)), service_(&WindowsPopoverService::instance())
{
    setObjectName(QStringLiteral("windows-native-popover-host"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An empty box at the owner's place: everything it shows lives in the root overlay.
    setFixedSize(0, 0);
    serviceChanges_ = service_->listen([this] { markNeedsRebuild(); });
    runDetached(open_());
}

WindowsNativePopoverHost::~WindowsNativePopoverHost()
{
    // Sets closing_ and sends the hide before anything is taken apart. If hide_ already ran, this
    // call does nothing.
    hide_();
    serviceChanges_.reset();
    if (entry_ && overlay_)
        overlay_->remove(entry_);
    else
        delete entry_;
    // The service and the id are copied out because the callback runs after this object is gone;
    // capturing this would leave it dangling.
    if (popoverId_) {
        WindowsPopoverService *service = service_;
        const int id = *popoverId_;
        ui::FrameScheduler::instance().addPostFrameCallback([service, id] {
            runDetached(sendQuietly(service, Command::close, id));
        });
    }
}

WindowsNativePopoverHost::Request WindowsNativePopoverHost::request_() const
{
    return Request{config_.anchor ? config_.anchor() : std::nullopt, config_.anchorBottomRowHeight, config_.kind,
                   config_.preferRightOfAnchor, config_.size};
}

namespace {

// The parameter is deduced because Request is a private type of the host, which a free function
// cannot name.
WindowsPopoverService::PopoverRequest toService(const auto &request)
{
    return WindowsPopoverService::PopoverRequest{request.anchor, request.anchorBottomRowHeight, request.kind,
                                                 request.preferRightOfAnchor, request.size};
}

} // namespace

Task<> WindowsNativePopoverHost::dismiss_(QPointer<WindowsNativePopoverHost> host)
{
    if (!host || !host->config_.onDismiss)
        co_return;
    // A copy: the owner may close the popover (and replace or drop its configuration) meanwhile.
    const std::function<Task<>()> onDismiss = host->config_.onDismiss;
    auto dismissing = onDismiss();
    co_await std::move(dismissing);
}

Task<> WindowsNativePopoverHost::open_()
{
    // Everything open_ needs after the await is either a local or guarded, since the host may be
    // destroyed while the service is answering.
    ui::ViewGuard guard(this);
    WindowsPopoverService *service = service_;
    // Taken once, before the await, so that lastRequest_ later records what was really sent. If
    // the anchor moves meanwhile, the first sync sees the difference and sends an update.
    const Request sent = request_();
    QPointer<WindowsNativePopoverHost> self(this);
    std::optional<int> id;
    try {
        auto creating = service->create(toService(sent), [self] { return dismiss_(self); });
        id = co_await std::move(creating);
    } catch (const MissingChannelHandlerError &) {
    } catch (const PlatformChannelError &) {
    } catch (const FormatError &e) {
        qDebug().noquote() << QStringLiteral("Windows popover could not open: ") + e.message();
    }
    // The guard is asked first: with the host gone, reading closing_ would touch a destroyed
    // object.
    if (!guard || closing_) {
        // The owner went away while the host was creating it.
        if (id)
            runDetached(sendQuietly(service, Command::close, *id));
        co_return;
    }
    if (id && !attachContent_()) {
        // Nowhere to draw it (no root overlay above): the window draws it instead.
        runDetached(sendQuietly(service, Command::close, *id));
        id.reset();
    }
    // Exactly one way of showing is chosen here: an id means the native popover, and no id,
    // whether from a failed creation or a missing overlay, means the fallback.
    popoverId_ = id;
    fallback_ = !id;
    if (id) {
        // The host already has what "create" carried.
        lastRequest_ = sent;
        trackAnchor_();
        syncAfterNextFrame_();
    }
    markNeedsRebuild();
    rebuildIfNeeded();
}

bool WindowsNativePopoverHost::attachContent_()
{
    // Looked up before anything is created, so returning false leaves nothing to undo.
    overlay_ = PopoverRoot::rootOverlayOf(this);
    if (!overlay_)
        return false;
    entry_ = new QWidget;
    entry_->setObjectName(QStringLiteral("windows-popover-content"));
    // The content takes its scopes from the host's place, and goes with it.
    ui::setScopeParent(entry_, this);
    focusScope_ = new ui::FocusScope(entry_, QStringLiteral("Windows popover"));
    interaction_ = new CalendarInteraction(entry_, CalendarInteraction::of(this));
    auto *layout = new QVBoxLayout(entry_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    overlay_->insert(entry_);
    // Starts hidden; refreshContent_ alone decides when it becomes visible.
    entry_->hide();
    return true;
}

void WindowsNativePopoverHost::rebuild()
{
    // Built once, while no fallback content exists. The constructor fixed the size at 0 by 0, so
    // the limits must be lifted or the replacement would stay invisible.
    if (fallback_ && !fallbackContent_ && config_.fallbackBuilder) {
        fallbackContent_ = config_.fallbackBuilder(this);
        if (fallbackContent_) {
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            layout()->addWidget(fallbackContent_);
            adjustSize();
        }
    }
    // The content lives in the overlay, not below this widget, so the mode at the host's place is
    // carried over on each rebuild.
    if (interaction_)
        interaction_->setMode(CalendarInteraction::of(this));
    refreshContent_();
}

void WindowsNativePopoverHost::refreshContent_()
{
    if (!entry_)
        return;
    const std::optional<NativePopoverLayout> layout = popoverId_ ? service_->layoutFor(*popoverId_) : std::nullopt;
    if (layout) {
        publishLayout_(*layout);
        // The builder runs only while there is no content; later layouts reach existing content
        // through publishLayout_, which is therefore called first.
        if (!content_ && config_.builder) {
            content_ = config_.builder(entry_, *layout);
            if (content_)
                entry_->layout()->addWidget(content_);
        }
        // Pointer input outside the body and arrow goes to what lies below.
        entry_->setMask(QRegion(frameOf(*layout)));
    }
    const bool hidden = !layout || !(shown_ && config_.readyToPresent()) || closing_;
    entry_->setVisible(!hidden);
}

void WindowsNativePopoverHost::setConfig(Config config)
{
    // Read before the configuration is replaced, to catch the change from ready to not ready. The
    // focus must be noted before refreshContent_ hides the content, because hiding a widget takes
    // the focus from it.
    const bool wasReady = config_.readyToPresent();
    config_ = std::move(config);
    if (wasReady && !config_.readyToPresent())
        rememberFocus_();
    refreshContent_();
    syncAfterNextFrame_();
}

void WindowsNativePopoverHost::trackAnchor_()
{
    // Rides along with frames drawn anyway: an idle interface asks for none.
    ui::FrameScheduler::instance().addPostFrameCallback(
        [self = QPointer<WindowsNativePopoverHost>(this)] {
            // Each callback registers the next one, so this check is what ends the chain.
            if (!self || self->closing_)
                return;
            self->sync_();
            self->trackAnchor_();
        },
        ui::FrameScheduler::Demand::none);
}

void WindowsNativePopoverHost::syncAfterNextFrame_()
{
    ui::FrameScheduler::instance().addPostFrameCallback([self = QPointer<WindowsNativePopoverHost>(this)] {
        if (self)
            self->sync_();
    });
}

void WindowsNativePopoverHost::sync_()
{
    // A change that arrives during a running sync is not queued here; a later frame's call from
    // trackAnchor_ compares again and finds it.
    if (syncing_ || !popoverId_ || closing_)
        return;
    Request request = request_();
    if (lastRequest_ && *lastRequest_ == request && shown_ == config_.readyToPresent())
        return;
    if (!ui::isMounted(this))
        return;
    // Set before the task starts, so that a call to sync_ from within it returns at once.
    syncing_ = true;
    runDetached(runSync_(std::move(request)));
}

Task<> WindowsNativePopoverHost::runSync_(Request request)
{
    ui::ViewGuard guard(this);
    WindowsPopoverService *service = service_;
    const int id = *popoverId_;
    bool again = false;
    try {
        // A sync started only because readiness changed skips the update and goes straight to
        // showing or hiding.
        if (!lastRequest_ || !(*lastRequest_ == request)) {
            auto updating = service->update(WindowsPopoverService::arguments(toService(request), id));
            co_await std::move(updating);
            if (!guard)
                co_return;
            // Only an update that arrived counts as sent: a failed one goes again.
            lastRequest_ = request;
        }
        if (closing_) {
        } else if (config_.readyToPresent()) {
            if (shown_) {
            } else if (!(request_() == request)) {
                // The anchor moved while the update was on its way. Showing now would use the old
                // place, so another sync sends the new request first.
                again = true;
            } else {
                // Drawn once off stage at the latest layout...
                auto drawn = ui::FrameScheduler::instance().endOfFrame();
                co_await std::move(drawn);
                if (!guard)
                    co_return;
                if (closing_) {
                } else if (!config_.readyToPresent() || !(request_() == request)) {
                    // Goes round again only if still ready: nothing has been shown yet, so a
                    // popover that stopped being ready needs no hide.
                    again = config_.readyToPresent();
                } else {
                    // ...then once on stage, before the host shows the surface.
                    setShown_(true);
                    auto onStage = ui::FrameScheduler::instance().endOfFrame();
                    co_await std::move(onStage);
                    if (!guard)
                        co_return;
                    if (closing_) {
                    } else if (!config_.readyToPresent() || !(request_() == request)) {
                        // The host has not been told to show yet, so taking the content off stage
                        // is enough and no hide command is sent.
                        setShown_(false);
                        again = config_.readyToPresent();
                    } else {
                        // A hover popover leaves the focus where it is; other kinds receive it
                        // before the show command goes out.
                        if (config_.kind != QLatin1String("hover"))
                            focusForPresentation_();
                        auto showing = service->command(Command::show, id);
                        co_await std::move(showing);
                        if (!guard)
                            co_return;
                    }
                }
            }
        } else if (shown_) {
            setShown_(false);
            auto hiding = service->command(Command::hide, id);
            co_await std::move(hiding);
            if (!guard)
                co_return;
        }
    } catch (const PlatformChannelError &e) {
        qDebug().noquote() << QStringLiteral("Windows popover update failed: ") + e.code();
    } catch (const MissingChannelHandlerError &) {
    } catch (const FormatError &e) {
        qDebug().noquote() << QStringLiteral("Windows popover retained its previous layout: ") + e.message();
    } catch (...) {
        // Without this, an unexpected exception would leave syncing_ set and every later sync
        // would return early.
        if (guard)
            syncing_ = false;
        throw;
    }
    if (!guard)
        co_return;
    // Cleared before the repeat, which would otherwise stop at its own check of syncing_.
    syncing_ = false;
    if (again)
        sync_();
}

void WindowsNativePopoverHost::setShown_(bool shown)
{
    shown_ = shown;
    refreshContent_();
}

void WindowsNativePopoverHost::focusForPresentation_()
{
    if (!popoverId_ || !focusScope_ || !service_->isTopmost_(*popoverId_) || focusScope_->hasFocus())
        return;
    // The order of preference is the remembered widget, if it is still inside and can take focus,
    // then the scope's own focused child, then the autofocus candidate, and last the scope itself.
    if (rememberedFocus_ && entry_->isAncestorOf(rememberedFocus_) && ui::FocusScope::canTakeFocus(rememberedFocus_)) {
        rememberedFocus_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (focusScope_->focusedChild()) {
        focusScope_->requestFocus();
        return;
    }
    if (QWidget *candidate = focusScope_->autofocusCandidate()) {
        candidate->setFocus(Qt::OtherFocusReason);
        return;
    }
    focusScope_->requestFocus();
}

void WindowsNativePopoverHost::rememberFocus_()
{
    // Focus outside the content leaves the earlier remembered widget in place.
    if (QWidget *focus = QApplication::focusWidget(); focus && entry_ && entry_->isAncestorOf(focus))
        rememberedFocus_ = focus;
}

void WindowsNativePopoverHost::hide_()
{
    if (closing_)
        return;
    // Set before refreshContent_, which reads it to hide the content. The id is kept, since the
    // destructor still needs it to send the close.
    closing_ = true;
    if (popoverId_)
        runDetached(sendQuietly(service_, Command::hide, *popoverId_));
    refreshContent_();
}
