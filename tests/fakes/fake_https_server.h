#pragma once

#include "shared/utils/clock.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

namespace fakes {

using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the fake server read it.
struct FakeRequest {
    QByteArray method; // "GET", "POST", ...
    QString path;
    QUrlQuery query;
    FakeHeaders headers;
    QByteArray body;

    // The value of a header, the name compared without case; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// The answer to one request, written by the test chunk by chunk. A handle that
// outlives its connection: once the client or the server has closed it, every
// call does nothing. Each answer closes its connection when finished, so every
// request of a client comes on a connection of its own; unless the server
// keeps connections open (`FakeHttpsServer::setKeepAlive`).
class FakeResponse {
public:
    // The status line and the headers. With a length, the body is announced by
    // Content-Length (which may differ from what is then written, to play a body
    // cut short or running over); without, it is chunked and each `write` is one chunk.
    void writeHead(int status, const FakeHeaders &headers = {}, std::optional<qint64> contentLength = std::nullopt);
    // Body bytes (the head goes first, as 200 with no headers and chunked, when none was written).
    void write(const QByteArray &bytes);
    // Ends the body (the last chunk of a chunked one) and closes the connection once written.
    void finish();
    // Drops the connection at once, wherever the answer stands.
    void abort();

    // Writes `body` in chunks of `chunkSize` bytes: all at once when `intervalMs`
    // is 0, else the first at once and one more each time `intervalMs` pass on the
    // server's clock; then finishes. With `stallAfter`, only that many bytes go
    // out and the answer stops there, the connection left open.
    void stream(QByteArray body, qint64 chunkSize, qint64 intervalMs = 0, std::optional<qint64> stallAfter = std::nullopt);

    bool isOpen() const;
    bool headWritten() const { return headWritten_; }
    qint64 bodyBytesWritten() const { return bodyBytes_; }

    FakeResponse(QTcpSocket *socket, Clock &clock, bool keepAlive = false);
    ~FakeResponse();

private:
    void streamNext_();

    QPointer<QTcpSocket> socket_;
    Clock *clock_;
    bool keepAlive_;
    bool headWritten_ = false;
    bool chunked_ = false;
    bool finished_ = false;
    qint64 bodyBytes_ = 0;

    struct Stream {
        QByteArray body;
        qint64 offset = 0;
        qint64 chunkSize = 0;
        qint64 intervalMs = 0;
        qint64 limit = 0;
    };
    std::optional<Stream> stream_;
    bool stallAfter_ = false;
    std::unique_ptr<ClockTimer> timer_;
};
using FakeResponsePtr = std::shared_ptr<FakeResponse>;

// A canned answer: a status, headers and a body, and how the body goes out.
struct FakeAnswer {
    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    // Chunked transfer encoding in place of a Content-Length.
    bool chunked = false;
    // A Content-Length other than the body's (a body cut short or running over).
    std::optional<qint64> declaredLength;
    // The body goes out in chunks of this size, `intervalMs` apart on the server's clock.
    qint64 chunkSize = 64 * 1024;
    qint64 intervalMs = 0;
    // Only this many body bytes go out; the connection then stays open with nothing more.
    std::optional<qint64> stallAfter;
    // The request is read and never answered (the connection stays open).
    bool silent = false;
    // The connection is closed without an answer.
    bool hangUp = false;

    static FakeAnswer json(QByteArray body, int status = 200);
    static FakeAnswer bytes(QByteArray body, QByteArray contentType = "application/octet-stream", int status = 200);
    static FakeAnswer text(QByteArray body, int status = 200);
    // The status with an empty body.
    static FakeAnswer empty(int status);
    static FakeAnswer notFound() { return empty(404); }
    // `size` bytes of filler, so a client's size limit can be tried.
    static FakeAnswer oversized(qint64 size, QByteArray contentType = "application/octet-stream");
    static FakeAnswer noAnswer();
    static FakeAnswer hungUp();
};

// An HTTPS server on 127.0.0.1 for tests: the throw-away certificate of
// `TestCertificates`, routes by exact path with canned answers or answers the
// test writes itself, 404 for everything else, and a record of every request.
// Paced and stalled bodies run on the clock it is given, so a test that plays
// the client's time limits on a FakeClock plays the server's pauses on it too.
class FakeHttpsServer {
public:
    // A handler gets each request of its path and answers it now or later through the response.
    using Handler = std::function<void(const FakeRequest &request, FakeResponsePtr response)>;

    explicit FakeHttpsServer(Clock &clock = Clock::instance());
    ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer &) = delete;
    FakeHttpsServer &operator=(const FakeHttpsServer &) = delete;

    quint16 port() const { return port_; }
    // "https://127.0.0.1:<port>"
    QString origin() const;
    QString host() const; // "127.0.0.1:<port>"
    // The origin followed by a path (and query).
    QUrl url(const QString &pathAndQuery) const;

    // Answers of one path (the query does not count); a later call replaces the earlier one.
    void route(const QString &path, FakeAnswer answer);
    void route(const QString &path, Handler handler);
    void removeRoute(const QString &path);
    // Every path below `prefix` (that starts with it) without an exact route of
    // its own; the longest prefix wins.
    void routePrefix(const QString &prefix, Handler handler);

    // Every request so far, in order of arrival, and how many came for a path.
    const QList<FakeRequest> &requests() const { return requests_; }
    int requestCount() const { return int(requests_.size()); }
    int requestCount(const QString &path) const;
    // The responses of every request so far, in the same order.
    const QList<FakeResponsePtr> &responses() const { return responses_; }

    // The connections open now, one line each (for a failing test's message).
    QString describeConnections() const;

    // Stops listening and drops every open connection; from then on connections are refused.
    void close();

    // Answers leave their connection open for the client's next request, as a
    // service does (a benchmark's handshakes then are those of the program);
    // off: each request comes on a connection of its own.
    void setKeepAlive(bool on) { keepAlive_ = on; }

    // A port of 127.0.0.1 on which nothing listens.
    static quint16 unusedPort();

    class Server;

private:
    void serve_(const FakeRequest &request, QTcpSocket *socket);

    Clock *clock_;
    bool keepAlive_ = false;
    std::unique_ptr<Server> server_;
    quint16 port_ = 0;
    std::map<QString, Handler> routes_;
    std::map<QString, Handler> prefixRoutes_;
    QList<FakeRequest> requests_;
    QList<FakeResponsePtr> responses_;
};

// Runs the event loop until `done` holds, for network traffic to arrive; false
// when it still does not after `limitMs` of real time (a safety net for a
// broken test: nothing under test waits on real time).
bool waitUntil(const std::function<bool()> &done, int limitMs = 20000);

} // namespace fakes
