#pragma once

#include "shared/presentation/common/popover/native_popover_layout.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/start_once.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class MacOSPopoverHostService;

// One open popover of the macOS host: the latest layout it reported, and the
// dismiss and closed callbacks of the view that shows it. Once closed it
// ignores layouts and dismiss requests. Listeners hear every new layout, a
// change of its view, and its closing.
class MacOSPopoverHandle : public Observable {
public:
    MacOSPopoverHandle(MacOSPopoverHostService *service, NativePopoverLayout layout);

    const NativePopoverLayout &layout() const { return layout_; }
    bool isClosed() const { return closed_; }
    bool isDismissing() const { return dismissing_; }
    // The popover's own engine view; none when closed or while the engine does not know it yet.
    QWidget *view() const;

    std::function<Task<>()> onDismiss;
    std::function<void()> onClosed;

    // A new layout from the host (ignored once closed).
    void changed_(NativePopoverLayout layout);
    // Once: closed, listeners told, `onClosed` run.
    void didClose_();
    // Runs `onDismiss` unless closed or one still runs.
    Task<> dismiss_();
    // The view lookup gives another view than last announced: remember it and tell the listeners.
    void refreshView_();

private:
    MacOSPopoverHostService *service_;
    NativePopoverLayout layout_;
    bool closed_ = false;
    bool dismissing_ = false;
    QPointer<QWidget> cachedView_;
};

// The application's client of the macOS host's popovers on
// com.mirvo.calendar/macos-popover. The host presents each popover as an engine
// view of its own beside an anchor in its parent view and reports where it
// placed the body; the application draws the content into that view. The
// service learns once whether the host can, creates and drives popovers by
// their view id, hears the host's layouts, dismiss requests and closings, and
// runs pointer-drag sessions that carry a drag out of a popover.
class MacOSPopoverHostService {
public:
    using DragUpdate = std::function<void(QPointF position)>;
    using DragEnd = std::function<void(QPointF position, bool cancelled)>;

    struct PopoverRequest {
        // In the parent view's coordinates; none: no anchor.
        std::optional<QRectF> anchor;
        std::optional<double> anchorBottomRowHeight;
        QString kind;
        int parentViewId = 0;
        bool preferRightOfAnchor = false;
        QSizeF size;
        bool operator==(const PopoverRequest &) const = default;
    };

    static MacOSPopoverHostService &instance();
    // A service of the caller's in its place (tests); nullptr restores the process's own. Not owned.
    static void setInstance(MacOSPopoverHostService *service);

    MacOSPopoverHostService();
    ~MacOSPopoverHostService();

    // Whether the host supports popovers: asked once, shared by all callers,
    // kept for the run. A missing handler or a host error counts as not
    // supported; once supported, the engine's view changes are followed.
    Task<bool> initialize();
    std::optional<bool> supported() const { return supported_; }

    // None when unsupported; a reply that is not a layout throws FormatError,
    // host errors and a missing handler reach the caller.
    Task<std::shared_ptr<MacOSPopoverHandle>> create(PopoverRequest request);
    // Nothing for a closed handle; a non-null reply while it is open is its new layout.
    Task<> update(std::shared_ptr<MacOSPopoverHandle> handle, PopoverRequest request);
    // Failures reach the caller.
    Task<> show(std::shared_ptr<MacOSPopoverHandle> handle);
    // A missing handler or a host error is ignored.
    Task<> hide(std::shared_ptr<MacOSPopoverHandle> handle);
    Task<> setSuspended(std::shared_ptr<MacOSPopoverHandle> handle, bool suspended);
    // Forgets the handle, closes it here, then tells the host; failures ignored.
    Task<> close(std::shared_ptr<MacOSPopoverHandle> handle);

    // Starts a drag session out of the popover view `viewId` (ending any
    // session in progress as cancelled); true when the host began it.
    Task<bool> beginPointerDrag(int viewId, DragUpdate onUpdate, DragEnd onEnd);
    // Ends the session in progress as cancelled at its last position.
    Task<> cancelPointerDrag();
    std::optional<int> dragSession() const { return dragSession_; }
    int lastDragSession() const { return lastDragSession_; }

    // Open handles whose view lookup changed take the new view.
    void didChangeMetrics();
    QWidget *viewFor(int viewId) const;
    std::shared_ptr<MacOSPopoverHandle> handleFor(int viewId) const;

    // The arguments of "create" (and, with "viewId", "update").
    static QVariantMap arguments(const PopoverRequest &request);

private:
    Task<> initialize_();
    Task<ChannelReply> handleHostCall_(QString method, QVariant arguments);
    void endDrag_();

    Lifetime lifetime_;
    StartOnce start_;
    std::optional<bool> supported_;
    QHash<int, std::shared_ptr<MacOSPopoverHandle>> handles_;
    int lastDragSession_ = 0;
    std::optional<int> dragSession_;
    QPointF lastDragPosition_;
    DragUpdate dragUpdate_;
    DragEnd dragEnd_;
    Subscription metrics_;
};
