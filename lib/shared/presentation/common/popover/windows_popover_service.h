#pragma once

#include "shared/presentation/common/popover/native_popover_layout.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/start_once.h"

#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The application's client of the Windows host's popover surface. The host can
// move the engine view into one borderless window over the monitors the main
// window touches; the application then draws itself at `mainRect` inside that
// surface and every popover at the body the host placed for it. The service
// learns once whether the host can, mirrors the surface (main rectangle, size,
// one layout per popover), creates, updates, shows, hides and closes popovers
// by id, and runs the host's dismiss requests. Where the host cannot, `create`
// answers none and popovers are drawn inside the window.
//
// Lengths are logical pixels; positions are surface coordinates. Listeners are
// told after every change of the state.
class WindowsPopoverService : public Observable {
public:
    // What the dismiss request of the host runs; the host hears back when it ends.
    using DismissCallback = std::function<Task<>()>;

    // What a popover asks of the host.
    struct PopoverRequest {
        // In surface coordinates; none: the popover has no anchor.
        std::optional<QRectF> anchor;
        std::optional<double> anchorBottomRowHeight;
        QString kind;
        bool preferRightOfAnchor = false;
        // The requested size of the popover body.
        QSizeF size;
    };

    enum class Command { show, hide, close };

    // The one service of the process, made on first use and never disposed.
    static WindowsPopoverService &instance();
    // A service of the caller's in its place (tests); nullptr restores the
    // process's own. Not owned.
    static void setInstance(WindowsPopoverService *service);

    // A service of its own (tests); the host calls go to it once it initializes.
    WindowsPopoverService();
    ~WindowsPopoverService() override;

    // Whether the host supports popovers: asked once, shared by all callers,
    // kept for the run. A missing handler or a host error counts as not
    // supported; any other failure is passed on.
    Task<bool> initialize();
    // Creates a popover and answers its id (1, 2, 3, ... never reused); none
    // when popovers are not supported. Any other failure closes it again and is
    // thrown.
    Task<std::optional<int>> create(PopoverRequest request, DismissCallback onDismiss);
    // Sends new popover arguments (see `arguments`) for a registered id; a
    // reply for a popover closed meanwhile is ignored.
    Task<> update(QVariantMap arguments);
    // Shows, hides or closes a popover; "close" forgets it first. Channel
    // failures are thrown.
    Task<> command(Command command, int id);

    // The arguments of "create" and "update".
    static QVariantMap arguments(const PopoverRequest &request, int id);

    std::optional<NativePopoverLayout> layoutFor(int id) const;
    std::optional<QRectF> mainRect() const { return mainRect_; }
    std::optional<QSizeF> surfaceSize() const { return surfaceSize_; }
    // Whether the host's answer is known, and what it was.
    std::optional<bool> supported() const { return supported_; }
    // The last id handed out; 0 before the first.
    int lastId() const { return lastId_; }

    // Whether the popover is the one in front: the most recently created that is
    // still open (the host puts the highest id in front).
    bool isTopmost_(int id) const;

private:
    Task<> initialize_();
    void installHandler_();
    Task<ChannelReply> handleHostCall_(QString method, QVariant arguments);
    void readState_(const QVariant &value);
    // Reads a layout map, storing it for a registered id; throws FormatError.
    NativePopoverLayout readLayout_(const QVariantMap &map);
    bool isRegistered_(int id) const;
    void forget_(int id);

    Lifetime lifetime_;
    StartOnce start_;
    std::optional<bool> supported_;
    std::optional<QRectF> mainRect_;
    std::optional<QSizeF> surfaceSize_;
    QHash<int, NativePopoverLayout> layouts_;
    // The open popovers, oldest first.
    std::vector<std::pair<int, DismissCallback>> dismissCallbacks_;
    int lastId_ = 0;
};
