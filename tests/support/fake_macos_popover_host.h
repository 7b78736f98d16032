#pragma once

#include "shared/app/host_calls.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/completion.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

namespace testing_support {

// Plays the macOS host on com.mirvo.calendar/macos-popover: every popover is a
// top-level widget of its own (its engine view), registered under its view id
// and placed beside the anchor in its parent view (8 to the right of it, tops
// aligned; centred over the parent without an anchor). The body fills the view
// and is the requested size plus `bodyGrowth`. Host-to-application messages go
// through the application's host calls.
class FakeMacOSPopoverHost final : public MethodChannelClient {
public:
    struct Call {
        QString method;
        QVariant arguments;
    };

    struct Popover {
        int viewId = 0;
        int parentViewId = 0;
        QString kind;
        QSizeF size;
        std::optional<QRectF> anchor;
        std::optional<double> anchorBottomRowHeight;
        bool preferRightOfAnchor = false;
        double shadow = 0;
        bool visible = false;
        bool suspended = false;
        QPointer<QWidget> view;
        QRectF body;
    };

    explicit FakeMacOSPopoverHost(app::HostCalls &calls);
    ~FakeMacOSPopoverHost() override;

    bool hasHandler = true;
    bool supported = true;
    // Whether the popover's view is made (and registered) with the popover; false: never.
    bool makesViews = true;
    // Added to the requested size to give the body the host reports.
    QSizeF bodyGrowth{0, 0};

    std::map<int, Popover> popovers;
    QList<Call> calls;
    // A reply in place of the host's own for that method; the host has still done its work.
    std::map<QString, std::function<ChannelReply(const QVariant &arguments)>> replaceReply;

    Completion<> holdNext(const QString &method);
    QList<Call> callsTo(const QString &method) const;
    // The most recently created popover that is still open.
    Popover *newest();

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override;

    QVariantMap layoutMap(const Popover &popover) const;
    // A message of the host to the application; answers the application's reply.
    Task<ChannelReply> send(QString method, QVariant arguments);
    Task<ChannelReply> requestDismiss(int viewId);
    // The host closed the popover itself: its view goes and "closed" is sent.
    Task<ChannelReply> closeByHost(int viewId);

private:
    ChannelReply answer(const QString &method, const QVariant &arguments);
    void read(Popover &popover, const QVariantMap &map);
    void place(Popover &popover);

    app::HostCalls *calls_;
    std::map<QString, Completion<>> holds_;
    int nextViewId_ = 100;
};

} // namespace testing_support
