#pragma once

// The host side of the desktop-window channel as the chrome meets it: calls are
// recorded and answered from a table, or held until the test answers them;
// host calls into the application go through a registry of the test's own.

#include "platforms/windows/windows_window_chrome.h"
#include "shared/app/host_calls.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "support/test_support.h"

#include <QList>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace chrome_test {

class ChromeHost final : public MethodChannelClient {
public:
    struct Call {
        QString channel, method;
        QVariant arguments;
    };
    using Answer = std::function<ChannelReply(const QString &method, const QVariant &arguments)>;

    QList<Call> calls;
    // Answers every call not held; by default the window is restored and active, not pinned.
    Answer answer = [](const QString &method, const QVariant &) {
        if (method == QLatin1String("getChromeState"))
            return ChannelReply::success(QVariantMap{{"maximized", false}, {"active", true}});
        if (method == QLatin1String("getDesktopPinned"))
            return ChannelReply::success(false);
        return ChannelReply::success();
    };
    // Methods whose answers wait for `reply`.
    QSet<QString> held;
    // Methods whose call fails as no host answer does (a broken channel).
    QSet<QString> broken;

    QList<Call> callsTo(const QString &method) const
    {
        QList<Call> out;
        for (const Call &c : calls)
            if (c.method == method)
                out << c;
        return out;
    }
    int waiting() const { return int(pending_.size()); }
    // Answers the oldest held call of `method`; its caller resumes on a later turn.
    void reply(const QString &method, ChannelReply answer)
    {
        for (int i = 0; i < pending_.size(); ++i)
            if (pending_[i].first == method) {
                Completion<ChannelReply> c = pending_[i].second;
                pending_.removeAt(i);
                c.complete(std::move(answer));
                testing_support::drainEvents();
                return;
            }
        ADD_FAILURE() << "no held call of " << method.toStdString();
    }

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        calls.append({channel, method, arguments});
        if (broken.contains(method))
            throw StateError(QStringLiteral("channel broken"));
        if (held.contains(method)) {
            Completion<ChannelReply> c;
            pending_.append({method, c});
            auto waiting = c.wait();
            ChannelReply answered = co_await std::move(waiting);
            co_return answered;
        }
        co_return answer(method, arguments);
    }

private:
    QList<QPair<QString, Completion<ChannelReply>>> pending_;
};

class ChromeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MethodChannelClient::setInstance(&host);
        app::HostCalls::setInstance(&hostCalls);
    }
    void TearDown() override
    {
        app::HostCalls::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
    }

    // The host calling into the application on the window's channel.
    QVariant push(const char *method, QVariant arguments = {})
    {
        return testing_support::await(hostCalls.call(app::WindowsWindowChrome::defaultChannel,
                                                     QString::fromLatin1(method), std::move(arguments)))
            .value;
    }

    ChromeHost host;
    app::HostCalls hostCalls;
};

} // namespace chrome_test
