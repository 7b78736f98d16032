#pragma once

// The host of com.mirvo.calendar/links and of the hand-over from a second
// start (runner/system/instance_link.h).
//
// | method (application to host) | arguments | reply |
// | takeInitial                  |           | the pending link as a string, or null; from then on links are pushed |
// | any other                    |           | not implemented |
//
// Host to application: `incoming` (the link as a string). A success reply
// acknowledges it; an error or not-implemented reply leaves it pending, so
// the next takeInitial returns it again. At most one link is pending: a later
// one replaces it.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace runner {

class MirvoLinks {
public:
    // `bringForward` restores and raises the main window when a link arrives.
    MirvoLinks(engine::BinaryMessenger &messenger, std::function<void()> bringForward, std::string initialLink);
    ~MirvoLinks();
    MirvoLinks(const MirvoLinks &) = delete;
    MirvoLinks &operator=(const MirvoLinks &) = delete;

    // A link from a second start: false, changing nothing, when it fails the
    // acceptance rule. Otherwise it becomes the pending link, is pushed when
    // the application is ready, and the window comes forward.
    bool receive(const char *bytes, std::size_t length);

    const std::string &pendingLink() const { return *pending_; }
    bool applicationReady() const { return ready_; }

private:
    engine::MethodChannel channel_;
    std::function<void()> bringForward_;
    // Owned here; a reply in flight holds it only weakly.
    std::shared_ptr<std::string> pending_;
    bool ready_ = false;
};

// Listens for hand-over frames on this instance's socket and hands each whole
// frame to `receive`, answering one byte (1 taken, 0 refused: also for a
// frame of another tag or a byte count outside 1..32768). A client of another
// user is cut off at once; one that sends nothing or half a frame is cut off
// without an answer at the deadline. Nothing blocks the UI thread.
class LinksListener : public QObject {
    Q_OBJECT

public:
    using Receive = std::function<bool(const char *bytes, std::size_t length)>;
    // Starts the deadline of one connection; `expire` runs when it passes
    // (QTimer by default, after `kHandOverTimeout`). Tests pass their own.
    using DeadlineStarter = std::function<void(QObject *connection, std::function<void()> expire)>;

    LinksListener(Receive receive, QObject *parent = nullptr);
    ~LinksListener() override;

    // Listens on `path` (user-only), replacing a file left there. False when it cannot.
    bool listen(const QString &path);
    QString path() const;
    void setDeadlineStarter(DeadlineStarter starter) { deadline_ = std::move(starter); }

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    Receive receive_;
    DeadlineStarter deadline_;
    QLocalServer *server_ = nullptr;
};

} // namespace runner
