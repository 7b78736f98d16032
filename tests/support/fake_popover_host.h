#pragma once

#include "shared/app/host_calls.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/completion.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

namespace testing_support {

// Plays the Windows host's popover surface on com.mirvo.calendar/windows-popover:
// answers the application's calls, places popovers as the host does, and sends
// "surfaceChanged" and "dismissRequested" through the application's host calls.
// Every length is logical (a DPI of 96); positions are surface coordinates.
class FakePopoverHost final : public MethodChannelClient {
public:
    struct Call {
        QString method;
        QVariant arguments;
    };

    // Where the host placed a popover: its body and, beside an anchor, the arrow.
    struct Placement {
        QRectF body;
        std::optional<QString> edge;
        std::optional<QPointF> tip;
        // The body enlarged to include the tip.
        QRectF frame() const;
    };

    struct Popover {
        int id = 0;
        QString kind;
        QSizeF size;
        std::optional<QRectF> anchor;
        double anchorBottomRowHeight = 0;
        bool preferRightOfAnchor = false;
        bool visible = false;
        Placement placed;
    };

    // The host's placement: the requested size within the work area (less a
    // margin of 8) of the monitor nearest the anchor's centre (the main window's
    // without an anchor); centred over the main window without an anchor; with a
    // bottom-row height R, its bottom-right R x R square centred on the anchor;
    // else beside the anchor (gap 18), right first, then left, and below or
    // above where neither side fits.
    static Placement place(const Popover &popover, const QList<QRectF> &workAreas, const QRectF &main);

    // Calls the application's handlers through `calls` (the one the service installs on).
    explicit FakePopoverHost(app::HostCalls &calls);

    // No handler for the channel: every call meets none.
    bool hasHandler = true;
    bool supported = true;
    // Whether state maps carry "size".
    bool sendsSize = true;
    QRectF main{200, 100, 1280, 720};
    QSizeF surface{2560, 1080};
    // The work areas of the monitors, in surface coordinates: two side by side
    // (1280 x 1040, the taskbar below).
    QList<QRectF> workAreas;

    std::map<int, Popover> popovers;
    QList<Call> calls;
    // A reply in place of the host's own for that method (bad layouts, errors);
    // the host has still done its work.
    std::map<QString, std::function<ChannelReply(const QVariant &arguments)>> replaceReply;

    // The next call of the method waits for the returned completion.
    Completion<> holdNext(const QString &method);
    QList<Call> callsTo(const QString &method) const;

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override;

    // The state map ({"main", "size", "layouts"}) and one layout map.
    QVariantMap state() const;
    QVariantMap layoutMap(const Popover &popover) const;
    // Re-places every popover and sends "surfaceChanged".
    void relayout();
    // Sends a state map of the test's own.
    void sendSurfaceChanged(const QVariant &state);
    // The main window moved: anchors follow it, then the surface is re-laid.
    void moveMainWindow(QPointF by);
    // "dismissRequested" for a popover; answers the application's reply.
    Task<ChannelReply> requestDismiss(int id);
    // The application was deactivated: the front-most visible popover (the
    // highest id) is asked to close, unless it is a "settings" one. None when
    // nothing was sent.
    std::optional<int> frontmostVisible() const;
    Task<std::optional<ChannelReply>> deactivate();

private:
    ChannelReply answer(const QString &method, const QVariant &arguments);
    ChannelReply readPopover(const QVariant &arguments, bool creating);

    app::HostCalls *calls_;
    std::map<QString, Completion<>> holds_;
};

} // namespace testing_support
