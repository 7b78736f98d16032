#include "runner/mirvo_links.h"

#include "runner/system/instance_link.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>
#include <gtest/gtest.h>

using engine::EncodableValue;
using runner::MirvoLinks;

namespace {

const std::string kFirst = "mirvocalendar://share-invitation?id=1";
const std::string kSecond = "mirvocalendar://share-invitation?id=2";

// The links host on the host end of a hub; the application end answers
// `incoming` as each test says and records what arrived.
struct LinksOverHub {
    engine::MessageHub hub;
    std::unique_ptr<MirvoLinks> links;
    int broughtForward = 0;
    std::vector<std::string> incoming;
    // "success", "missing" or "error": how the application answers `incoming`
    // (of `only` alone, when that is set).
    std::string answer = "success";
    std::string only;

    explicit LinksOverHub(std::string initial = {})
    {
        links = std::make_unique<MirvoLinks>(hub.host(), [this] { ++broughtForward; }, std::move(initial));
        app().setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResult result) {
            incoming.push_back(call.method + " " + (call.arguments.toString() ? *call.arguments.toString() : "?"));
            const std::string how = only.empty() || (call.arguments.toString() && *call.arguments.toString() == only)
                                        ? answer
                                        : std::string("success");
            if (how == "success")
                result.success();
            else if (how == "error")
                result.error("failed", "no");
            else
                result.notImplemented();
        });
    }
    engine::MethodChannel app() { return engine::MethodChannel(hub.application(), "com.mirvo.calendar/links"); }
    EncodableValue takeInitial() { return QCoro::waitFor(app().invokeMethod("takeInitial")).value(); }
    bool receive(const std::string &link) const { return links->receive(link.data(), link.size()); }
};

QByteArray frame(uint32_t tag, uint32_t count, const QByteArray &bytes)
{
    QByteArray out(8, '\0');
    qToLittleEndian<quint32>(tag, out.data());
    qToLittleEndian<quint32>(count, out.data() + 4);
    return out + bytes;
}

} // namespace

TEST(MirvoLinks, PendingLinkUntilTheApplicationTakesIt)
{
    {
        LinksOverHub host(kFirst);
        EXPECT_EQ(host.takeInitial(), EncodableValue(kFirst));
        EXPECT_EQ(host.takeInitial(), EncodableValue()) << "taken once";
        EXPECT_TRUE(host.links->applicationReady());
    }
    {
        // Two links before the application asks: the later one replaces the first.
        LinksOverHub host(kFirst);
        EXPECT_TRUE(host.receive(kSecond));
        EXPECT_EQ(host.broughtForward, 1);
        testing_support::drainEvents();
        EXPECT_TRUE(host.incoming.empty()) << "nothing is pushed before takeInitial";
        EXPECT_EQ(host.takeInitial(), EncodableValue(kSecond));
    }
    {
        // Pushed once ready; an answer of not implemented (or an error) keeps it pending.
        for (const std::string answer : {"missing", "error"}) {
            LinksOverHub host;
            EXPECT_EQ(host.takeInitial(), EncodableValue());
            host.answer = answer;
            EXPECT_TRUE(host.receive(kFirst));
            testing_support::drainEvents();
            EXPECT_EQ(host.incoming, std::vector<std::string>{"incoming " + kFirst}) << answer;
            EXPECT_EQ(host.takeInitial(), EncodableValue(kFirst)) << answer;
        }
    }
    {
        // The older link's acknowledgement arrives after a newer link came:
        // the newer one, which the application did not take, stays pending.
        LinksOverHub host;
        host.takeInitial();
        host.answer = "missing";
        host.only = kSecond;
        EXPECT_TRUE(host.receive(kFirst));
        EXPECT_TRUE(host.receive(kSecond));
        testing_support::drainEvents();
        EXPECT_EQ(host.incoming, (std::vector<std::string>{"incoming " + kFirst, "incoming " + kSecond}));
        EXPECT_EQ(host.links->pendingLink(), kSecond);
        EXPECT_EQ(host.takeInitial(), EncodableValue(kSecond));
    }
    {
        // A reply that comes after the host went changes nothing and does not crash.
        LinksOverHub host;
        host.takeInitial();
        EXPECT_TRUE(host.receive(kFirst));
        host.links.reset();
        testing_support::drainEvents();
    }
}

TEST(MirvoLinks, RefusedLinksChangeNothing)
{
    LinksOverHub host(kFirst);
    const std::string refused[] = {"", "https://elsewhere.example/calendar/share/x", "mirvocalendar://share-invitation",
                                   kFirst + " x", kFirst + std::string(32769, 'a')};
    for (const std::string &link : refused)
        EXPECT_FALSE(host.receive(link)) << link.substr(0, 50);
    EXPECT_FALSE(host.links->receive(nullptr, 5));
    EXPECT_EQ(host.broughtForward, 0);
    EXPECT_EQ(host.links->pendingLink(), kFirst);
    host.answer = "missing";
    EXPECT_EQ(QCoro::waitFor(host.app().invokeMethod("takeinitial")).isMissing(), true) << "names match exactly";
}

// The listener over a real socket: a whole frame is handed on and answered,
// anything else is answered 0 or cut off at the deadline without an answer.
TEST(LinksListener, AnswersWholeFramesAndCutsOffTheRest)
{
    std::vector<QByteArray> received;
    bool accept = true;
    runner::LinksListener listener([&](const char *bytes, std::size_t length) {
        received.emplace_back(bytes, qsizetype(length));
        return accept;
    });
    std::vector<std::function<void()>> deadlines;
    listener.setDeadlineStarter([&](QObject *, std::function<void()> expire) { deadlines.push_back(std::move(expire)); });
    const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("links-test"));
    {
        // A file left there by a process that is gone is replaced.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(listener.listen(path));

    // Sends `bytes` in two halves, each on its own turn; the answer byte, or -1 when the socket was closed without one.
    const auto exchange = [&](const QByteArray &bytes, bool expireBetween = false) {
        QLocalSocket client;
        client.connectToServer(path);
        EXPECT_TRUE(client.waitForConnected(5000));
        client.write(bytes.left(bytes.size() / 2));
        client.flush();
        testing_support::drainEvents();
        if (expireBetween && !deadlines.empty())
            deadlines.back()();
        client.write(bytes.mid(bytes.size() / 2));
        client.flush();
        for (int i = 0; i < 200 && client.state() == QLocalSocket::ConnectedState && client.bytesAvailable() == 0; ++i) {
            testing_support::drainEvents();
            client.waitForReadyRead(10);
        }
        const QByteArray answer = client.readAll();
        return answer.isEmpty() ? -1 : int(answer[0]);
    };
    const QByteArray link = QByteArray::fromStdString(kFirst);
    EXPECT_EQ(exchange(frame(runner::system::kLinkFrameTag, uint32_t(link.size()), link)), 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], link);
    accept = false;
    EXPECT_EQ(exchange(frame(runner::system::kLinkFrameTag, uint32_t(link.size()), link)), 0) << "refused by the host";
    EXPECT_EQ(exchange(frame(0x4D434C02, uint32_t(link.size()), link)), 0) << "another tag";
    EXPECT_EQ(exchange(frame(runner::system::kLinkFrameTag, 0, {})), 0) << "no bytes";
    EXPECT_EQ(exchange(frame(runner::system::kLinkFrameTag, 32769, link)), 0) << "more than a link may have";
    EXPECT_EQ(received.size(), 2u);

    // Half a frame when the deadline passes: cut off, nothing handed on.
    EXPECT_EQ(exchange(frame(runner::system::kLinkFrameTag, uint32_t(link.size()), link), true), -1);
    EXPECT_EQ(received.size(), 2u);
    // Nothing at all: the deadline cuts it off too.
    QLocalSocket silent;
    silent.connectToServer(path);
    ASSERT_TRUE(silent.waitForConnected(5000));
    const std::size_t started = deadlines.size();
    for (int i = 0; i < 100 && deadlines.size() == started; ++i)
        testing_support::drainEvents();
    ASSERT_GT(deadlines.size(), started);
    deadlines.back()();
    EXPECT_TRUE(silent.waitForDisconnected(5000));
    EXPECT_EQ(received.size(), 2u);
}
