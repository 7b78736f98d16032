/*
 * Takes in share links and holds the newest one until the application has it. The listening half
 * accepts local connections, reads one framed link from each and passes its bytes to a callback,
 * whose verdict goes back as a single byte. The channel half checks the bytes, stores them in
 * `pending_` and, once the application has asked for its initial link, pushes each new one as
 * well. A link leaves `pending_` when the application takes it, acknowledges it, or a later link
 * replaces it.
 */
#include "runner/mirvo_links.h"

#include "protocol/channel_names.h"
#include "runner/command_line.h"
#include "runner/frame_report.h"
#include "runner/system/instance_link.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>
#include <sys/socket.h>
#include <unistd.h>

namespace runner {

namespace {

namespace links = channels::links;
// Two little-endian 32-bit words, the tag and then the byte count of the link that follows.
constexpr qsizetype kFrameHeader = 8;

// Asks the kernel for the credentials of the connecting process rather than trusting anything it
// sends. A failed or short answer counts as another user.
bool peerIsThisUser(const QLocalSocket *socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

} // namespace

MirvoLinks::MirvoLinks(engine::BinaryMessenger &messenger, std::function<void()> bringForward, std::string initialLink)
    : channel_(messenger, links::name), bringForward_(std::move(bringForward)),
      pending_(std::make_shared<std::string>(std::move(initialLink)))
{
    channel_.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResult result) {
        if (call.method != links::takeInitial) {
            result.notImplemented();
            return;
        }
        // Set even when there is no link to return: the application has shown that it handles the
        // channel, so later links may be pushed. The exchange empties the slot, so a second call
        // gets null unless a new link came in between.
        ready_ = true;
        std::string link = std::exchange(*pending_, std::string());
        if (!link.empty())
            ReportHostEvent("link-taken-initially");
        result.success(link.empty() ? engine::EncodableValue() : engine::EncodableValue(std::move(link)));
    });
}

MirvoLinks::~MirvoLinks() { channel_.setMethodCallHandler({}); }

bool MirvoLinks::receive(const char *bytes, std::size_t length)
{
    if (!bytes || length < 1 || length > system::kMaxLinkBytes || !IsAcceptedShareLink(bytes, length))
        return false;
    *pending_ = std::string(bytes, length);
    ReportHostEvent("link-received");
    if (ready_) {
        // The reply may arrive after this object is gone, so the callback captures no `this`: it
        // holds the slot weakly, and a copy of the link sent to compare with.
        channel_.invokeMethod(links::incoming, engine::EncodableValue(*pending_),
                              [pending = std::weak_ptr<std::string>(pending_), sent = *pending_](engine::MethodReply reply) {
                                  const bool taken = reply.isSuccess();
                                  ReportHostEvent(taken ? "link-incoming acknowledged" : "link-incoming pending");
                                  // Only the link that was sent: a newer one stays pending.
                                  if (const auto link = pending.lock(); taken && link && *link == sent)
                                      link->clear();
                              });
    }
    // Also done before the application is ready; the link then waits for `takeInitial`.
    if (bringForward_)
        bringForward_();
    return true;
}

// The connection is the timer's context object, so a socket deleted before the deadline takes its
// timer with it.
LinksListener::LinksListener(Receive receive, QObject *parent)
    : QObject(parent), receive_(std::move(receive)), deadline_([](QObject *connection, std::function<void()> expire) {
          QTimer::singleShot(system::kHandOverTimeout, connection, std::move(expire));
      })
{
}

LinksListener::~LinksListener()
{
    if (server_)
        server_->close(); // removes the socket file: no second start finds this one any more
}

bool LinksListener::listen(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Made once and reused: a later call closes the server and listens again on the new path.
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &LinksListener::accept);
    }
    server_->close();
    // The name carries this process's id: a file there was left by a process that is gone.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

QString LinksListener::path() const { return server_ ? server_->fullServerName() : QString(); }

void LinksListener::accept()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QPointer<QLocalSocket> guard(socket);
        deadline_(socket, [guard] {
            if (guard && guard->property("answered").isNull())
                guard->abort();
        });
        // Bytes that came before `readyRead` was connected raise no further signal, so they are
        // looked at now.
        readFrom(socket);
    }
}

// Runs again for each batch of bytes until the frame is whole. The "answered" property keeps a
// connection to one frame and one answer.
void LinksListener::readFrom(QLocalSocket *socket)
{
    if (!socket->property("answered").isNull() || socket->bytesAvailable() < kFrameHeader)
        return;
    char header[kFrameHeader];
    // Peeked, not read: while the frame is incomplete the header must still be there for the next
    // call.
    socket->peek(header, kFrameHeader);
    const uint32_t tag = qFromLittleEndian<quint32>(header);
    const uint32_t count = qFromLittleEndian<quint32>(header + 4);
    bool taken = false;
    if (tag == system::kLinkFrameTag && count >= 1 && count <= system::kMaxLinkBytes) {
        // With a count of 20 the frame is 28 bytes; at 27 nothing is consumed and the next batch
        // is awaited. A wrong tag or count skips this branch and is refused without waiting for a
        // body.
        if (socket->bytesAvailable() < kFrameHeader + qint64(count))
            return;
        socket->skip(kFrameHeader);
        const QByteArray link = socket->read(count);
        taken = receive_ && receive_(link.constData(), std::size_t(link.size()));
    }
    socket->setProperty("answered", true);
    const char answer = taken ? 1 : 0;
    socket->write(&answer, 1);
    // Closes after the answer byte has been written out.
    socket->disconnectFromServer();
}

} // namespace runner
