#pragma once

#include "shared/presentation/common/popover/macos_popover_host_service.h"
#include "shared/presentation/common/popover/native_popover_host.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CalendarInteraction;
namespace ui {
class FocusScope;
class Navigator;
class Route;
} // namespace ui

// The native popover of the macOS host: the host presents it as an engine view of its own beside the
// anchor in the parent view, and the owner's content is drawn into that view.
// In its own place the host draws the owner's `child` (an empty box, or a tap
// target that dismisses the popover). It keeps the host informed while the
// anchor moves, shows the popover once the content is ready and the host's
// body has the requested size, hides it as soon as its route is popped, and
// draws the owner's in-window replacement where the host has no popovers, fails,
// or never makes the popover's view.
class MacOSNativePopoverHost : public NativePopoverHost {
    Q_OBJECT

public:

    // How long the popover's own view may take to appear.
    static constexpr qint64 viewTimeoutMs = 5000;
    // How far the host's body may differ from the requested size and still be shown.
    static constexpr double sizeTolerance = 0.5;

    // The builder's content fills the popover's view; the anchor is in global (screen) coordinates.
    struct Config : NativePopoverHost::Config {
        // The engine view that parents the popover (none: the host's own window).
        QPointer<QWidget> view;
        // What stays drawn in the parent view under the popover.
        FallbackBuilder child;
    };

    explicit MacOSNativePopoverHost(Config config, QWidget *parent = nullptr);
    ~MacOSNativePopoverHost() override;

    const Config &config() const { return config_; }
    void setConfig(Config config);

    // False once the context is unmounted; true for content outside any host;
    // else whether the nearest host presented (natively or in the window).
    static Task<bool> waitUntilPresented(QWidget *context);
    std::shared_ptr<MacOSPopoverHandle> handle() const { return handle_; }

protected:
    void rebuild() override;
    // Not before the popover's own view exists.
    bool presentsNatively_() const override { return !fallback_ && handle_ && handle_->view(); }
    void hide_() override;

private:
    struct Request {
        std::optional<QRectF> anchor;
        QSizeF size;
        QString kind;
        int parentViewId = 0;
        std::optional<double> anchorBottomRowHeight;
        bool preferRightOfAnchor = false;
        bool operator==(const Request &) const = default;
    };
    class RouteWatch;

    Request request_() const;
    static MacOSPopoverHostService::PopoverRequest toService(const Request &request);
    QWidget *parentView_() const;
    bool holds_(const std::shared_ptr<MacOSPopoverHandle> &handle) const;
    bool isOpen_() const { return handle_ && !handle_->isClosed(); }
    void complete_(bool presented);
    Task<> open_();
    void useFallback_();
    void trackAnchor_();
    void queueUpdate_();
    Task<> runUpdate_();
    void applySuspension_();
    Task<> suspensionStep_(std::shared_ptr<MacOSPopoverHandle> handle, bool suspended);
    bool contentReady_(const NativePopoverLayout &scheduled) const;
    void showAfterFrame_();
    Task<> runShow_(NativePopoverLayout scheduled);
    void watchRoute_();
    void closed_();
    void changed_();
    void placeEntry_();

    Config config_;
    MacOSPopoverHostService *service_;
    std::shared_ptr<MacOSPopoverHandle> handle_;
    Subscription handleChanges_;
    Subscription metrics_;
    bool showScheduled_ = false;
    bool updateQueued_ = false;
    bool updating_ = false;
    std::shared_ptr<SerialChain> suspensionChain_ = std::make_shared<SerialChain>();
    Completion<bool> presentation_;
    ClockTimer viewTimer_;
    int openGeneration_ = 0;
    std::optional<Request> lastRequest_;
    std::unique_ptr<RouteWatch> routeWatch_;
    QPointer<QWidget> child_;
    QPointer<QWidget> fallbackContent_;
    QPointer<QWidget> entryView_;
    QPointer<QWidget> content_;
    CalendarInteraction *interaction_ = nullptr;
};
