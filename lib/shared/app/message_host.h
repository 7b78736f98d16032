#pragma once

#include "shared/app/scope.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace ui {

class MessageHost;

// How long a message stays: its display time, unless it is persistent (it stays until closed).
struct MessageOptions {
    qint64 durationMs = 4000;
    bool persistent = false;
};

// One message of a host: waiting, shown, or closed. Empty when nothing was shown.
class MessageHandle {
public:
    MessageHandle() = default;

    bool isValid() const { return bool(entry_); }
    bool isShown() const;
    bool isClosed() const;
    // The bar while it is shown; none before and after.
    QWidget *bar() const;
    // Takes the message away: off the screen when shown, out of the queue when waiting.
    void close();
    // Completes once the message has closed (timed out, closed, cleared, or its host went).
    Completion<> closed() const;

private:
    friend class MessageHost;

// How long a message stays: its display time, unless it is persistent (it stays until closed).
struct MessageOptions {
    qint64 durationMs = 4000;
    bool persistent = false;
};
    struct Entry;
    explicit MessageHandle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
};

// The message bars of a part of the interface: short notices shown one at a
// time over the bottom of the host widget, above what it holds. A message
// waits behind the one shown and comes up when that one closes. A bar goes
// after its display time on the clock, unless it is persistent (it stays until
// closed). Attached to its host (as scopes are); views find the nearest with
// `maybeOf`, through scope parents.
class MessageHost : public ScopeBase {
    Q_OBJECT

public:
    using Options = MessageOptions;
    // Builds a bar; `close` takes it away (an action on it calls that).
    using Builder = std::function<QWidget *(QWidget *parent, std::function<void()> close)>;

    static constexpr int margin = 16;
    static constexpr int maxWidth = 640;

    explicit MessageHost(QWidget *host);
    ~MessageHost() override;

    static MessageHost *maybeOf(const QWidget *from) { return findNearest<MessageHost>(from); }

    // Queues the message; it shows at once when nothing else is shown.
    MessageHandle show(Builder builder, Options options = Options());
    // Closes the shown message and drops every waiting one.
    void clear();
    // Closes the shown message; the next one comes up.
    void hideCurrent();

    MessageHandle current() const;
    int waiting() const { return int(queue_.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class MessageHandle;
    void close(std::shared_ptr<MessageHandle::Entry> entry);
    void presentNext();
    void place();

    std::shared_ptr<MessageHandle::Entry> current_;
    QList<std::shared_ptr<MessageHandle::Entry>> queue_;
    ClockTimer timer_;
};

} // namespace ui
