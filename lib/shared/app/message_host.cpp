/*
 * Shows queued messages one at a time over a host widget. `show` appends an entry, `presentNext`
 * moves the first one from `queue_` to `current_` and builds its bar, and `close` ends it and
 * presents the next. Timer, handle and the bar's own action all end in `close`. Handles share the
 * entry with the host, so they can still tell its state when the host has gone.
 */
#include "shared/app/message_host.h"

#include <QEvent>

namespace ui {

// The bar and the host are watched, not owned: either may be deleted while a handle keeps the
// entry.
struct MessageHandle::Entry {
    enum class State { waiting, shown, closed };
    MessageHost::Builder builder;
    MessageHost::Options options;
    State state = State::waiting;
    QPointer<QWidget> bar;
    QPointer<MessageHost> host;
    Completion<> closed;
};

bool MessageHandle::isShown() const { return entry_ && entry_->state == Entry::State::shown; }
bool MessageHandle::isClosed() const { return entry_ && entry_->state == Entry::State::closed; }
QWidget *MessageHandle::bar() const { return isShown() ? entry_->bar.data() : nullptr; }
Completion<> MessageHandle::closed() const { return entry_ ? entry_->closed : Completion<>(); }

void MessageHandle::close()
{
    if (entry_ && entry_->host)
        entry_->host->close(entry_);
}

MessageHost::MessageHost(QWidget *host) : ScopeBase(host) { host->installEventFilter(this); }

MessageHost::~MessageHost()
{
    timer_.stop();
    auto finish = [](const std::shared_ptr<MessageHandle::Entry> &entry) {
        entry->state = MessageHandle::Entry::State::closed;
        entry->closed.complete();
    };
    if (current_)
        finish(current_);
    // Waiting messages are finished too, without being shown, so their `closed` completes even
    // when the host goes first.
    for (const auto &entry : std::exchange(queue_, {}))
        finish(entry);
}

MessageHandle MessageHost::show(Builder builder, Options options)
{
    auto entry = std::make_shared<MessageHandle::Entry>();
    entry->builder = std::move(builder);
    entry->options = options;
    entry->host = this;
    queue_.append(entry);
    if (!current_)
        presentNext();
    return MessageHandle(entry);
}

void MessageHost::clear()
{
    // The queue is emptied first, since closing the current message would otherwise bring up the
    // next one.
    for (const auto &entry : std::exchange(queue_, {})) {
        entry->state = MessageHandle::Entry::State::closed;
        entry->closed.complete();
    }
    hideCurrent();
}

void MessageHost::hideCurrent()
{
    if (current_)
        close(current_);
}

MessageHandle MessageHost::current() const { return current_ ? MessageHandle(current_) : MessageHandle(); }

// By value: the entry may be the current one, which this lets go.
void MessageHost::close(std::shared_ptr<MessageHandle::Entry> entry)
{
    // A second close, say by handle after the timer, ends here, so `closed` completes once.
    if (entry->state == MessageHandle::Entry::State::closed)
        return;
    const bool wasShown = entry == current_;
    queue_.removeAll(entry);
    entry->state = MessageHandle::Entry::State::closed;
    if (QWidget *bar = entry->bar.data()) {
        bar->hide();
        // Deleted later, because the call may come from a handler of the bar itself.
        bar->deleteLater();
    }
    // Closing a waiting message leaves the shown one and its timer alone.
    if (wasShown) {
        timer_.stop();
        current_.reset();
    }
    entry->closed.complete();
    if (wasShown)
        presentNext();
}

void MessageHost::presentNext()
{
    // Does nothing while a message is up, so a `show` made in between cannot put two on screen.
    if (current_ || queue_.isEmpty() || !host())
        return;
    current_ = queue_.takeFirst();
    // Held weakly, so that neither the bar nor the timer keeps the entry alive through `closeIt`.
    const std::weak_ptr<MessageHandle::Entry> weak = current_;
    QPointer<MessageHost> self(this);
    auto closeIt = [self, weak] {
        if (auto entry = weak.lock(); entry && self)
            self->close(entry);
    };
    current_->state = MessageHandle::Entry::State::shown;
    current_->bar = current_->builder(host(), closeIt);
    // Without a bar the message still takes its turn, until its time is up or it is closed.
    if (current_->bar) {
        place();
        current_->bar->show();
        current_->bar->raise();
    }
    if (!current_->options.persistent)
        timer_.start(current_->options.durationMs, closeIt);
}

void MessageHost::place()
{
    QWidget *bar = current_ ? current_->bar.data() : nullptr;
    if (!bar || !host())
        return;
    // A host 800 wide gives min(768, 640) = 640 at x 80, one 300 wide gives 268 at x 16; below 32
    // the width is 0.
    const int width = qMax(0, qMin(host()->width() - 2 * margin, maxWidth));
    const int height = bar->hasHeightForWidth() ? bar->heightForWidth(width) : bar->sizeHint().height();
    bar->setGeometry((host()->width() - width) / 2, host()->height() - margin - height, width, height);
}

bool MessageHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    // A new child is stacked above its siblings, so the bar is raised over it again.
    if (watched == host() && event->type() == QEvent::ChildAdded && current_ && current_->bar)
        current_->bar->raise();
    return ScopeBase::eventFilter(watched, event);
}

} // namespace ui
