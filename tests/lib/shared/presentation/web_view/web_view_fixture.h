#pragma once

// Shared by the web view's tests: a bounded wait, a tiny HTTP server on
// 127.0.0.1 and a fixture that opens views in a shown window.

#include "shared/app/frame_scheduler.h"
#include "shared/app/view.h"
#include "shared/presentation/web_view/web_view_environment.h"
#include "shared/presentation/web_view/windows_web_view.h"
#include "shared/utils/completion.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace web_view_testing {

// Runs the event loop until `done` holds, waking on every event; false when
// the time ran out first. The limit only fails a test, it never paces one.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&expired] { expired = true; });
    timer.start(timeoutMs);
    while (!done()) {
        if (expired)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Answers GET requests on 127.0.0.1 from a table of paths; a held path is
// answered when the test releases it. Unknown paths get 404.
class TinyHttpServer {
public:
    struct Reply {
        QByteArray status = "200 OK";
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
    };

    TinyHttpServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }

    void route(const QString &path, Reply reply) { routes_[path] = std::move(reply); }
    void hold(const QString &path) { held_.insert(path, {}); }
    void release(const QString &path)
    {
        const auto sockets = held_.take(path);
        for (const QPointer<QTcpSocket> &socket : sockets) {
            if (socket)
                answer(socket, path);
        }
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    bool wasRequested(const QString &path) const { return requested_.contains(path); }

    // A port on 127.0.0.1 that nothing listens on (one the system just gave out).
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QString path = QString::fromLatin1(buffer.split(' ').value(1));
        buffers_.remove(socket);
        requested_.append(path);
        if (held_.contains(path))
            held_[path].append(socket);
        else
            answer(socket, path);
    }

    void answer(QTcpSocket *socket, const QString &path)
    {
        const Reply reply = routes_.value(path, Reply{"404 Not Found", "<html><body>missing</body></html>"});
        socket->write("HTTP/1.1 " + reply.status + "\r\nContent-Type: " + reply.contentType
                      + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(reply.body.size())
                      + "\r\n\r\n" + reply.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QString, Reply> routes_;
    QHash<QString, QList<QPointer<QTcpSocket>>> held_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QStringList requested_;
};

// What one view told its owner.
struct ViewRecord {
    int created = 0;
    int loaded = 0;
    int failed = 0;
    std::optional<WebViewController> controller;
    QStringList received; // "handler:text"
};

inline Task<std::optional<QString>> heldVersion(Completion<bool> gate)
{
    auto opened = gate.wait();
    const bool available = co_await std::move(opened);
    if (!available)
        co_return std::nullopt;
    co_return QStringLiteral("test");
}

// Every test starts without a shared environment, on a runtime of its own:
// a cache folder of the test and a version probe that counts its calls and,
// when held, answers only once the test opens the gate.
class WebViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        WebViewEnvironment::resetForTesting();
        cacheFolder_ = testing_support::tempDir();
        useRuntime(/*held=*/false);
        window_ = std::make_unique<QWidget>();
        window_->resize(480, 360);
        auto *layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window_->show();
    }

    void TearDown() override
    {
        window_.reset();
        if (!gate_.isCompleted())
            gate_.complete(false);
        testing_support::drainEvents();
        WebViewEnvironment::resetForTesting();
    }

    // held: the probe waits for `openGate`; available/cacheFolder: what the machine offers.
    void useRuntime(bool held, bool available = true, bool withCacheFolder = true)
    {
        gate_ = Completion<bool>();
        if (!held)
            gate_.complete(available);
        Completion<bool> gate = gate_;
        int *asks = &versionAsks_;
        const QString cache = withCacheFolder ? cacheFolder_ : QString();
        WebViewEnvironment::setRuntimeForTesting(WebViewRuntime{
            .installedVersion = [gate, asks] { ++*asks; return heldVersion(gate); },
            .cacheFolder = [cache] { return cache; },
        });
    }
    void openGate(bool available) { gate_.complete(available); }

    // Records live as long as the fixture, beyond every view that writes into them.
    ViewRecord &newRecord() { return records_.emplace_back(); }

    static bool onlyBlank(const QString &url) { return url == QLatin1String("about:blank"); }
    static bool anything(const QString &) { return true; }

    // A view in the window whose callbacks write into `record`; extra handlers by name.
    WindowsWebView *open(ViewRecord &record, std::function<bool(const QString &)> rule,
                         const QStringList &handlerNames = {}, std::function<void(WebViewController)> onCreated = {})
    {
        WindowsWebView::Config config;
        config.allowsNavigation = std::move(rule);
        config.onCreated = [&record, onCreated](WebViewController controller) {
            ++record.created;
            record.controller = controller;
            if (onCreated)
                onCreated(controller);
        };
        config.onLoadFailed = [&record] { ++record.failed; };
        config.onPageLoaded = [&record] { ++record.loaded; };
        for (const QString &name : handlerNames)
            config.scriptHandlers[name] = [&record, name](const QString &text) { record.received.append(name + u':' + text); };
        auto *view = new WindowsWebView(std::move(config));
        window_->layout()->addWidget(view);
        return view;
    }

    // A view whose browser exists, showing `html` (at about:blank unless told).
    WindowsWebView *openWithPage(ViewRecord &record, std::function<bool(const QString &)> rule, const QString &html,
                                 const QStringList &handlerNames = {}, const QUrl &base = QUrl(QStringLiteral("about:blank")))
    {
        WindowsWebView *view = open(record, std::move(rule), handlerNames,
                                    [html, base](WebViewController c) { c.loadHtml(html, base); });
        EXPECT_TRUE(waitUntil([&] { return record.loaded > 0 || record.failed > 0; }));
        EXPECT_EQ(record.loaded, 1);
        EXPECT_EQ(record.failed, 0);
        return view;
    }

    std::optional<QJsonValue> evaluate(const ViewRecord &record, const QString &script)
    {
        return testing_support::await(record.controller->evaluateScript(script));
    }

    std::deque<ViewRecord> records_;
    QString cacheFolder_;
    int versionAsks_ = 0;
    Completion<bool> gate_;
    std::unique_ptr<QWidget> window_;
};

} // namespace web_view_testing
