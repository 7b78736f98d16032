/*
 * Answers HTTPS requests on the loopback interface with scripted replies and records what came in.
 * Qt's HTTP server parses a request and passes it to serve_(), which records it, wraps the socket
 * in a FakeResponse and runs the handler found by exact path or else by longest prefix. A canned
 * FakeAnswer is turned into such a handler, so both kinds of route share one path. The head fixes
 * how the body is framed, and later writes follow it. Streamed bodies are paced by the given
 * clock, while waitUntil() turns the event loop in real time so that traffic can move.
 */
#include "fakes/fake_https_server.h"

#include "fakes/test_certificates.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <stdexcept>

namespace fakes {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A status not listed still gets a word here, which keeps the status line in its usual
    // three-part form.
    default: return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    // Takes the name from the enum's own key, so Get becomes "GET"; a value without a single key
    // gives a null pointer and ends as "UNKNOWN".
    const QMetaEnum names = QMetaEnum::fromType<QHttpServerRequest::Method>();
    const char *key = names.valueToKey(int(method));
    return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
}

} // namespace

QByteArray FakeRequest::header(const QByteArray &name) const
{
    // The first match wins when a header is repeated, and an absent header looks the same as one
    // with an empty value.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// --- FakeResponse

FakeResponse::FakeResponse(QTcpSocket *socket, Clock &clock, bool keepAlive)
    : socket_(socket), clock_(&clock), keepAlive_(keepAlive)
{
}

FakeResponse::~FakeResponse() = default;

// The pointer turns null once the socket is destroyed, so a response kept by a test can still ask.
// A socket that has begun to close no longer counts as open.
bool FakeResponse::isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void FakeResponse::writeHead(int status, const FakeHeaders &headers, std::optional<qint64> contentLength)
{
    // Only the first head counts; a second one would land in the middle of the body.
    if (headWritten_ || !isOpen())
        return;
    headWritten_ = true;
    // Decides the framing for write() and finish() as well. The test is whether a length was
    // given, not its value: 0 still sends "Content-Length: 0".
    chunked_ = !contentLength;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[key, value] : headers)
        head += key + ": " + value + "\r\n";
    head += chunked_ ? QByteArray("Transfer-Encoding: chunked\r\n")
                     : "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    head += keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket_->write(head);
}

void FakeResponse::write(const QByteArray &bytes)
{
    // Empty input must not reach the chunked branch: a chunk of size 0 marks the end of the body
    // and would cut the answer off early.
    if (finished_ || !isOpen() || bytes.isEmpty())
        return;
    if (!headWritten_)
        writeHead(200);
    // Chunk sizes are hexadecimal: the 10 bytes "abcdefghij" go out as "a", a line break, the
    // bytes and another line break.
    if (chunked_)
        socket_->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    else
        socket_->write(bytes);
    // Counts body bytes handed to the socket, without the chunk framing; it does not show what the
    // client has received.
    bodyBytes_ += bytes.size();
}

void FakeResponse::finish()
{
    if (finished_ || !isOpen())
        return;
    // With nothing written so far the answer is a 200 announcing length 0, whereas a first write()
    // without a head picks chunked.
    if (!headWritten_)
        writeHead(200, {}, 0);
    // The zero-size chunk is what tells the client that the body is over, which matters most on a
    // connection that stays open.
    if (chunked_)
        socket_->write("0\r\n\r\n");
    finished_ = true;
    timer_.reset();
    // Closes once everything written has gone out.
    if (!keepAlive_)
        socket_->disconnectFromHost();
}

void FakeResponse::abort()
{
    // Set even when the socket is already gone, so that later calls to write() and finish() do
    // nothing.
    finished_ = true;
    timer_.reset();
    if (socket_)
        socket_->abort();
}

// Sets up a new stream in place of any earlier one and sends the first chunk before returning; the
// rest follows from streamNext_().
void FakeResponse::stream(QByteArray body, qint64 chunkSize, qint64 intervalMs, std::optional<qint64> stallAfter)
{
    Stream s;
    // Must be read before the body is moved away on the next step. The limit is kept within the
    // body: 8 of 10 bytes gives 8, while 20 gives 10.
    s.limit = stallAfter ? qBound<qint64>(0, *stallAfter, body.size()) : body.size();
    s.body = std::move(body);
    // At least one byte per step, since with a size of 0 the offset would never reach the limit
    // and the unpaced loop would not end.
    s.chunkSize = qMax<qint64>(1, chunkSize);
    s.intervalMs = qMax<qint64>(0, intervalMs);
    stream_ = std::move(s);
    // Kept apart from the limit: a stall point at or past the end sends the whole body, yet still
    // leaves the answer unfinished.
    stallAfter_ = stallAfter.has_value();
    timer_ = std::make_unique<ClockTimer>(*clock_);
    streamNext_();
}

// Sends everything in one go when the interval is 0, otherwise one chunk per call. The end is
// noticed only on the call after the last chunk: 10 bytes in chunks of 4 every 1000 ms go out at
// 0, 1000 and 2000 ms, and finish() follows at 3000 ms.
void FakeResponse::streamNext_()
{
    if (!stream_)
        return;
    Stream &s = *stream_;
    do {
        if (s.offset >= s.limit) {
            // The stream is dropped before finish(), and s refers into it, so nothing may use s
            // after the reset.
            const bool stalled = stallAfter_;
            stream_.reset();
            if (!stalled)
                finish();
            return;
        }
        const qint64 length = qMin(s.chunkSize, s.limit - s.offset);
        write(s.body.mid(s.offset, length));
        s.offset += length;
        // A closed connection ends the stream here; otherwise a paced body would go on arming the
        // timer for writes that do nothing.
        if (!isOpen()) {
            stream_.reset();
            return;
        }
    } while (s.intervalMs == 0);
    timer_->start(s.intervalMs, [this] { streamNext_(); });
}

// --- FakeAnswer

FakeAnswer FakeAnswer::json(QByteArray body, int status)
{
    return bytes(std::move(body), "application/json", status);
}

FakeAnswer FakeAnswer::bytes(QByteArray body, QByteArray contentType, int status)
{
    FakeAnswer a;
    a.status = status;
    a.headers = {{"Content-Type", std::move(contentType)}};
    a.body = std::move(body);
    return a;
}

FakeAnswer FakeAnswer::text(QByteArray body, int status) { return bytes(std::move(body), "text/plain; charset=utf-8", status); }

// Has no Content-Type; the canned route announces the empty body with a length of 0.
FakeAnswer FakeAnswer::empty(int status)
{
    FakeAnswer a;
    a.status = status;
    return a;
}

FakeAnswer FakeAnswer::oversized(qint64 size, QByteArray contentType)
{
    // The filler is really allocated and its true length announced, so a client can hit its limit
    // on the header or on the bytes.
    return bytes(QByteArray(size, 'x'), std::move(contentType));
}

FakeAnswer FakeAnswer::noAnswer()
{
    FakeAnswer a;
    a.silent = true;
    return a;
}

FakeAnswer FakeAnswer::hungUp()
{
    FakeAnswer a;
    a.hangUp = true;
    return a;
}

// --- FakeHttpsServer

class FakeHttpsServer::Server final : public QAbstractHttpServer {
public:
    explicit Server(FakeHttpsServer *owner) : owner_(owner) {}

protected:
    // Copies Qt's request into a FakeRequest, with path and query apart, which is why routes and
    // counts ignore the query.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        FakeRequest r;
        r.method = methodName(request.method());
        r.path = request.url().path();
        r.query = request.query();
        r.headers = request.headers();
        r.body = request.body();
        owner_->serve_(r, socket);
        // Claims the request in every case, also when the handler answers later or not at all;
        // false would send Qt on to missingHandler(), which drops the connection.
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override { socket->abort(); }

private:
    FakeHttpsServer *owner_;
};

FakeHttpsServer::FakeHttpsServer(Clock &clock) : clock_(&clock), server_(std::make_unique<Server>(this))
{
    // Has to come before listen(), which applies the TLS setup to the listener it creates.
    server_->sslSetup(TestCertificates::shared().serverConfiguration());
    // Port 0 lets the system choose a free port; the chosen one is returned, and 0 means failure.
    port_ = server_->listen(QHostAddress::LocalHost, 0);
    if (port_ == 0)
        throw std::runtime_error("the fake server cannot listen on 127.0.0.1");
    // A request that came with the end of the TLS handshake is already waiting
    // when the HTTP server takes the connection, which then only waits for more
    // to come: it is told once, after it has taken the connection.
    for (QTcpServer *listener : server_->servers())
        QObject::connect(
            listener, &QTcpServer::pendingConnectionAvailable, listener,
            [listener] {
                // The signal does not say which connection it is about, so all sockets of the
                // listener are looked at and a property marks those already dealt with.
                for (QTcpSocket *socket : listener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
                    if (socket->property("fakesTold").toBool() || socket->state() != QAbstractSocket::ConnectedState)
                        continue;
                    // Left unmarked while the handshake runs, so that a later signal can still
                    // pick it up.
                    if (auto *tls = qobject_cast<QSslSocket *>(socket); tls && !tls->isEncrypted())
                        continue;
                    // Marked before readyRead is raised, as that may run a whole request at once.
                    // A socket with nothing waiting is marked too, since data arriving later
                    // raises the signal by itself.
                    socket->setProperty("fakesTold", true);
                    if (socket->bytesAvailable() > 0)
                        QMetaObject::invokeMethod(socket, "readyRead");
                }
            },
            Qt::QueuedConnection);
}

FakeHttpsServer::~FakeHttpsServer()
{
    // Responses are aborted while the server and its sockets still exist. A response that a test
    // still holds stays usable afterwards, only with no open socket.
    close();
    responses_.clear();
    server_.reset();
}

QString FakeHttpsServer::host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

QString FakeHttpsServer::origin() const { return QStringLiteral("https://") + host(); }

QUrl FakeHttpsServer::url(const QString &pathAndQuery) const { return QUrl(origin() + pathAndQuery); }

// Wraps the answer in a handler that owns a copy, so each request replays it from the start. A
// silent answer returns without touching the socket.
void FakeHttpsServer::route(const QString &path, FakeAnswer answer)
{
    route(path, [answer = std::move(answer)](const FakeRequest &, FakeResponsePtr response) {
        if (answer.silent)
            return;
        if (answer.hangUp) {
            response->abort();
            return;
        }
        // Chunked wins over a declared length. With declaredLength 10 and a 3-byte body the head
        // says 10, and only 3 bytes follow.
        const std::optional<qint64> length =
            answer.chunked ? std::nullopt : std::optional<qint64>(answer.declaredLength.value_or(answer.body.size()));
        response->writeHead(answer.status, answer.headers, length);
        // Finishing is left to stream(): an empty body reaches its limit on the first pass and is
        // finished right away, unless a stall was asked for.
        response->stream(answer.body, answer.chunkSize, answer.intervalMs, answer.stallAfter);
    });
}

void FakeHttpsServer::route(const QString &path, Handler handler) { routes_[path] = std::move(handler); }

// Removes an exact route and a prefix route of the same text alike; an unknown path changes
// nothing.
void FakeHttpsServer::removeRoute(const QString &path)
{
    routes_.erase(path);
    prefixRoutes_.erase(path);
}

void FakeHttpsServer::routePrefix(const QString &prefix, Handler handler) { prefixRoutes_[prefix] = std::move(handler); }

int FakeHttpsServer::requestCount(const QString &path) const
{
    int n = 0;
    // Compares whole paths, and requests answered with 404 count as well.
    for (const FakeRequest &r : requests_)
        n += r.path == path ? 1 : 0;
    return n;
}

void FakeHttpsServer::serve_(const FakeRequest &request, QTcpSocket *socket)
{
    // Recorded before a route is looked up, so a test can wait for a request whose answer never
    // comes.
    requests_.append(request);
    // The keep-alive setting is read for each request, so a change applies from the next request
    // on.
    auto response = std::make_shared<FakeResponse>(socket, *clock_, keepAlive_);
    responses_.append(response);
    const Handler *found = nullptr;
    if (const auto route = routes_.find(request.path); route != routes_.end()) {
        found = &route->second;
    } else {
        // Starts below 0 so that even an empty prefix can match. For "/a/b/c" the prefix "/a/b/"
        // beats "/a/".
        qsizetype longest = -1;
        for (const auto &[prefix, handler] : prefixRoutes_)
            if (request.path.startsWith(prefix) && prefix.size() > longest) {
                longest = prefix.size();
                found = &handler;
            }
    }
    if (!found) {
        // 9 is the length of "not found" and must change with that text.
        response->writeHead(404, {{"Content-Type", "text/plain"}}, 9);
        response->write("not found");
        response->finish();
        return;
    }
    // A copy: the handler may replace its own route.
    const Handler handler = *found;
    handler(request, response);
}

QString FakeHttpsServer::describeConnections() const
{
    QStringList lines;
    for (QTcpServer *listener : server_->servers()) {
        for (QTcpSocket *socket : listener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
            const auto *tls = qobject_cast<QSslSocket *>(socket);
            lines << QStringLiteral("port %1: state %2, %3, %4 bytes waiting%5")
                         .arg(socket->peerPort())
                         .arg(int(socket->state()))
                         .arg(tls && tls->isEncrypted() ? QStringLiteral("encrypted") : QStringLiteral("not encrypted"))
                         .arg(socket->bytesAvailable())
                         .arg(socket->isTransactionStarted() ? QStringLiteral(", a request half read") : QString());
            // A TLS socket reads through a plain socket that is its child; bytes waiting there
            // have not been decrypted yet.
            for (QTcpSocket *plain : socket->findChildren<QTcpSocket *>())
                lines << QStringLiteral("  under it: state %1, %2 bytes").arg(int(plain->state())).arg(plain->bytesAvailable());
        }
    }
    return lines.isEmpty() ? QStringLiteral("no connections") : lines.join(QLatin1Char('\n'));
}

// Can be called again, and by the destructor after a test has called it. The port number is kept,
// so url() still gives the old address.
void FakeHttpsServer::close()
{
    if (!server_)
        return;
    for (QTcpServer *listener : server_->servers()) {
        listener->close();
        // Connections taken but not answered yet, or still in their handshake, go too.
        for (QTcpSocket *socket : listener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
            socket->abort();
    }
    // Also marks each response as finished, so one still held by a test writes nothing more.
    for (const FakeResponsePtr &response : responses_)
        response->abort();
}

quint16 FakeHttpsServer::unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on 127.0.0.1");
    // Read before close(), after which the probe no longer reports a port.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

bool waitUntil(const std::function<bool()> &done, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    QEventLoop loop;
    // Wakes the loop now and then to look again; the traffic itself wakes it too.
    QTimer wake;
    wake.setInterval(20);
    QObject::connect(&wake, &QTimer::timeout, &loop, [] {});
    wake.start();
    // The condition is checked before the deadline, so one that already holds succeeds without
    // running the loop.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Blocks until some event comes; without the 20 ms timer a quiet connection could keep it
        // here past the deadline.
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() alone does not carry out deleteLater(), so objects released that way
        // would pile up during the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace fakes
