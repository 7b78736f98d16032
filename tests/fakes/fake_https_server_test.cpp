/*
 * Runs a real QNetworkAccessManager against the fake server over TLS and checks what both sides
 * see. Client and server share one thread, so nothing moves until waitUntil() turns the event
 * loop; each test therefore sends a request, waits for a condition and then checks. The server's
 * pacing runs on a FakeClock that only the tests advance. Where a test expects that nothing
 * happens, it waits 200 ms of real time and requires the wait to fail.
 */
#include "fakes/fake_https_server.h"
#include "fakes/test_certificates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

using fakes::FakeAnswer;
using fakes::FakeHttpsServer;
using fakes::FakeRequest;
using fakes::FakeResponsePtr;
using fakes::waitUntil;

namespace {

// A client of the fake server: trusts the test authority only, unless told to
// keep the system's trust.
class FakeServerClient : public ::testing::Test {
protected:
    // Declared before the server, which keeps a pointer to it; members are destroyed in reverse
    // order, so the clock goes last.
    FakeClock clock;
    FakeHttpsServer server{clock};
    QNetworkAccessManager manager;

    // Sends a GET through the fixture's manager or the one passed in. Without the test authority,
    // the request keeps Qt's default TLS configuration.
    QNetworkReply *get(const QUrl &url, bool trustTestAuthority = true, QNetworkAccessManager *through = nullptr)
    {
        QNetworkRequest request(url);
        if (trustTestAuthority)
            request.setSslConfiguration(fakes::TestCertificates::shared().clientConfiguration());
        // Gives the record of requests a known header to look up.
        request.setRawHeader("X-Probe", "one");
        QNetworkReply *reply = (through ? through : &manager)->get(request);
        // A reply starts as a child of its manager; detached, it belongs to the caller's
        // unique_ptr alone and is not deleted twice.
        reply->setParent(nullptr);
        return reply;
    }
    // True also for a reply that ended in an error, so tests check the error or status separately;
    // false means the wait timed out.
    static bool finish(QNetworkReply *reply)
    {
        return waitUntil([reply] { return reply->isFinished(); });
    }
};

} // namespace

TEST_F(FakeServerClient, CannedAnswersAndTheRecordOfRequests)
{
    server.route(QStringLiteral("/api/item"), FakeAnswer::json(R"({"ok":true})"));
    server.route(QStringLiteral("/api/broken"), FakeAnswer::json(R"({"error":"x"})", 500));
    server.route(QStringLiteral("/api/chunked"), [] {
        FakeAnswer a = FakeAnswer::text("abcdefghij");
        a.chunked = true;
        // The 10 bytes go out as chunks of 3, 3, 3 and 1, and the client has to join them again.
        a.chunkSize = 3;
        return a;
    }());

    const struct {
        const char *path;
        int status;
        QByteArray body;
    } cases[] = {
        {"/api/item?x=1&y=two", 200, R"({"ok":true})"},
        {"/api/broken", 500, R"({"error":"x"})"},
        {"/api/chunked", 200, "abcdefghij"},
        {"/api/elsewhere", 404, "not found"},
    };
    // One request at a time, each finished before the next, so the order of the record is the
    // order of the table.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<QNetworkReply> reply(get(server.url(QString::fromLatin1(c.path))));
        ASSERT_TRUE(finish(reply.get()));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        EXPECT_EQ(reply->readAll(), c.body);
    }
    // The 404 is counted too: requests are recorded whether or not a route is found.
    ASSERT_EQ(server.requestCount(), 4);
    // Sent as "/api/item?x=1&y=two"; the query is no part of the path that is counted.
    EXPECT_EQ(server.requestCount(QStringLiteral("/api/item")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/api/nothing")), 0);
    const FakeRequest &first = server.requests().first();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.path, QStringLiteral("/api/item"));
    EXPECT_EQ(first.query.queryItemValue(QStringLiteral("y")), QStringLiteral("two"));
    // Asked for in lower case although sent as "X-Probe", to cover the comparison without case.
    EXPECT_EQ(first.header("x-probe"), "one");
    EXPECT_EQ(first.header("X-Missing"), "");
}

TEST_F(FakeServerClient, OnlyAClientThatTrustsTheTestAuthorityGetsThrough)
{
    server.route(QStringLiteral("/"), FakeAnswer::text("hello"));
    std::unique_ptr<QNetworkReply> trusted(get(server.url(QStringLiteral("/"))));
    ASSERT_TRUE(finish(trusted.get()));
    EXPECT_EQ(trusted->error(), QNetworkReply::NoError);
    EXPECT_EQ(trusted->readAll(), "hello");

    // A manager of its own: one manager resumes the TLS session it once had with a host.
    QNetworkAccessManager other;
    std::unique_ptr<QNetworkReply> stranger(get(server.url(QStringLiteral("/")), /*trustTestAuthority=*/false, &other));
    ASSERT_TRUE(finish(stranger.get()));
    // The handshake fails before any HTTP is sent, so the count below stays at the one request of
    // the trusted client.
    EXPECT_EQ(stranger->error(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(server.requestCount(), 1);
}

// The test writes the answer itself, chunk by chunk, and the client sees each chunk as it goes.
TEST_F(FakeServerClient, AnAnswerTheTestWritesArrivesChunkByChunk)
{
    // The same steps run with both kinds of framing, as write() and finish() take different
    // branches for them.
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        FakeResponsePtr held;
        // The handler only keeps the response and returns, so the answer stays open for the test
        // to write. It refers to a variable of this pass, so no request for this path may come
        // after the pass; the next one sets the route anew.
        server.route(QStringLiteral("/slow"), [&held](const FakeRequest &, FakeResponsePtr response) { held = response; });
        std::unique_ptr<QNetworkReply> reply(get(server.url(QStringLiteral("/slow"))));
        QByteArray received;
        QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
        // The response exists only once the request has arrived and the handler has run.
        ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
        // 6 is the length of "abc" and "def" together, so the announced length is met exactly.
        held->writeHead(200, {{"Content-Type", "text/plain"}}, chunked ? std::nullopt : std::optional<qint64>(6));
        held->write("abc");
        // The second part is written only after the first has been seen, which shows that neither
        // side holds chunks back until the end.
        ASSERT_TRUE(waitUntil([&] { return received == "abc"; }));
        EXPECT_FALSE(reply->isFinished());
        held->write("def");
        held->finish();
        ASSERT_TRUE(finish(reply.get()));
        // Takes whatever the readyRead handler has not read yet; after a full read this adds
        // nothing.
        received += reply->readAll();
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        EXPECT_EQ(received, "abcdef");
        EXPECT_EQ(held->bodyBytesWritten(), 6);
        // With keep-alive off, finish() has begun to close the connection, which already counts as
        // not open.
        EXPECT_FALSE(held->isOpen());
        held->write("more"); // after the end: nothing, no crash
    }
}

// A paced body goes out on the server's clock; a stalled one stops and keeps the connection.
TEST_F(FakeServerClient, PacedAndStalledBodiesFollowTheClock)
{
    // 10 bytes in chunks of 4 with a stall at 8: "0123" goes out at once, "4567" after 1000 ms on
    // the clock, and "89" never.
    FakeAnswer paced = FakeAnswer::bytes("0123456789");
    paced.chunkSize = 4;
    paced.intervalMs = 1000;
    paced.stallAfter = 8;
    server.route(QStringLiteral("/paced"), paced);
    std::unique_ptr<QNetworkReply> reply(get(server.url(QStringLiteral("/paced"))));
    QByteArray received;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    ASSERT_TRUE(waitUntil([&] { return received == "0123"; }));
    // One millisecond short of the interval, so the second chunk must not be sent; the next step
    // completes the 1000 ms.
    clock.advance(999);
    EXPECT_FALSE(waitUntil([&] { return received.size() > 4; }, 200));
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return received == "01234567"; }));
    // Far past the next tick, where the stream finds its limit reached and stops without
    // finishing: no more bytes, and the reply stays unfinished.
    clock.advance(60000);
    EXPECT_FALSE(waitUntil([&] { return received.size() > 8 || reply->isFinished(); }, 200));
    ASSERT_EQ(server.responses().size(), 1);
    EXPECT_TRUE(server.responses().first()->isOpen());
}

TEST_F(FakeServerClient, ConnectionsThatGoNowhere)
{
    server.route(QStringLiteral("/hang-up"), FakeAnswer::hungUp());
    server.route(QStringLiteral("/silent"), FakeAnswer::noAnswer());
    FakeAnswer shortBody = FakeAnswer::bytes("abc");
    shortBody.declaredLength = 10;
    server.route(QStringLiteral("/short"), shortBody);

    std::unique_ptr<QNetworkReply> hungUp(get(server.url(QStringLiteral("/hang-up"))));
    ASSERT_TRUE(finish(hungUp.get()));
    EXPECT_NE(hungUp->error(), QNetworkReply::NoError);

    std::unique_ptr<QNetworkReply> silent(get(server.url(QStringLiteral("/silent"))));
    // The request is recorded before its handler runs, so this shows that it arrived and that the
    // silence after it is the answer's.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/silent")) == 1; }));
    EXPECT_FALSE(waitUntil([&] { return silent->isFinished(); }, 200));

    // Content-Length 10 with 3 bytes: the server then waits; closing it cuts the body short.
    std::unique_ptr<QNetworkReply> cut(get(server.url(QStringLiteral("/short"))));
    ASSERT_TRUE(waitUntil([&] { return cut->bytesAvailable() == 3; }));
    // Ends the silent request as well, whose client would otherwise go on waiting; its reply is
    // checked further down for that reason.
    server.close();
    ASSERT_TRUE(finish(cut.get()));
    EXPECT_NE(cut->error(), QNetworkReply::NoError);
    ASSERT_TRUE(finish(silent.get()));
    EXPECT_NE(silent->error(), QNetworkReply::NoError);

    // Closed, and a port where nothing listens: refused.
    for (const QUrl &url : {server.url(QStringLiteral("/silent")),
                            QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(FakeHttpsServer::unusedPort()))}) {
        // The first address is still the old one, as close() keeps the port number; the second
        // never had a server behind it.
        std::unique_ptr<QNetworkReply> refused(get(url));
        ASSERT_TRUE(finish(refused.get()));
        EXPECT_EQ(refused->error(), QNetworkReply::ConnectionRefusedError) << url.toString().toStdString();
    }
}

// A server that keeps connections open answers a client's later requests on
// its first connection, announced and chunked bodies alike.
TEST_F(FakeServerClient, AServerThatKeepsConnectionsAnswersLaterRequestsOnTheFirst)
{
    // Set before the first request, since each response takes over the setting when it is created.
    server.setKeepAlive(true);
    server.route(QStringLiteral("/plain"), FakeAnswer::text("abc"));
    server.route(QStringLiteral("/chunked"), [] {
        FakeAnswer a = FakeAnswer::text("abcdefghij");
        a.chunked = true;
        a.chunkSize = 4;
        return a;
    }());
    QString first;
    // With the connection left open, the client can tell the end of a body only by its length or
    // its last chunk. The final "/plain" shows that the chunked answer before it left the
    // connection fit for use.
    for (const char *path : {"/plain", "/chunked", "/plain"}) {
        SCOPED_TRACE(path);
        std::unique_ptr<QNetworkReply> reply(get(server.url(QString::fromLatin1(path))));
        ASSERT_TRUE(finish(reply.get()));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        EXPECT_EQ(reply->readAll(), QByteArray(path == std::string_view("/plain") ? "abc" : "abcdefghij"));
        // The text holds the client's port, so a new connection would show either as a second
        // "port " entry or as a different number.
        const QString open = server.describeConnections();
        EXPECT_EQ(open.count(QStringLiteral("port ")), 1) << open.toStdString();
        if (first.isEmpty())
            first = open;
        // State and waiting bytes are part of the text too, so nothing may be left unread between
        // requests.
        EXPECT_EQ(open, first);
    }
    EXPECT_EQ(server.requestCount(), 3);
}
