#pragma once

#include "protocol/channel_names.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/completion.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>

namespace testing_support {

// Plays the host's side of self-update: the install information and the start
// of an installer on the platform channel, opening an address, and the close of
// the main window on the desktop-window channel. It answers as an installed
// Windows build unless told otherwise; calls on other channels go to `others`
// (the popover host of a view test), or meet no handler.
class FakeUpdateHost final : public MethodChannelClient {
public:
    struct Call {
        QString channel;
        QString method;
        QVariant arguments;
    };

    static inline const QString platformChannel = QString::fromLatin1(channels::platform::name);
    static inline const QString windowChannel = QString::fromLatin1(channels::desktopWindow::name);

    // The "windowsInstallInfo" map; `installInfoReply` replaces the whole reply.
    QVariantMap installInfo{
        {QStringLiteral("version"), QStringLiteral("1.0.2+7")},
        {QStringLiteral("build"), 7},
        {QStringLiteral("installed"), true},
        {QStringLiteral("packaged"), false},
        {QStringLiteral("arch"), QStringLiteral("x64")},
        {QStringLiteral("osVersion"), QStringLiteral("10.0.22631")},
    };
    std::optional<ChannelReply> installInfoReply;
    ChannelReply launchReply = ChannelReply::success(QStringLiteral("started"));
    ChannelReply openUrlReply = ChannelReply::success(true);
    ChannelReply closeReply = ChannelReply::success();
    MethodChannelClient *others = nullptr;

    QList<Call> calls;

    QList<Call> callsTo(const QString &method) const
    {
        QList<Call> found;
        for (const Call &c : calls)
            if (c.method == method && (c.channel == platformChannel || c.channel == windowChannel))
                found.append(c);
        return found;
    }

    // The next call of the method waits until the returned completion completes.
    Completion<> holdNext(const QString &method)
    {
        Completion<> gate;
        holds_[method] = gate;
        return gate;
    }

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        if (channel != platformChannel && channel != windowChannel) {
            if (!others)
                co_return ChannelReply::missing();
            ChannelReply passed = co_await others->invokeMethod(channel, method, arguments);
            co_return passed;
        }
        calls.append({channel, method, arguments});
        if (const auto hold = holds_.find(method); hold != holds_.end()) {
            const Completion<> gate = hold->second;
            holds_.erase(hold);
            co_await gate.wait();
        }
        // Copies: GCC 12 moves from a member named in co_return.
        ChannelReply reply = ChannelReply::missing();
        if (channel == windowChannel) {
            if (method == QLatin1String(channels::desktopWindow::close))
                reply = closeReply;
        } else if (method == QLatin1String(channels::platform::windowsInstallInfo)) {
            reply = installInfoReply.value_or(ChannelReply::success(installInfo));
        } else if (method == QLatin1String(channels::platform::launchUpdateInstaller)) {
            reply = launchReply;
        } else if (method == QLatin1String(channels::platform::openUrl)) {
            reply = openUrlReply;
        }
        co_return reply;
    }

private:
    std::map<QString, Completion<>> holds_;
};

} // namespace testing_support
