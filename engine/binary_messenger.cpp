/*
 * Carries byte messages between two endpoints that share one Core, which holds a handler table per
 * side and the QObject whose event queue does the delivery. A send posts a call to that queue;
 * when it runs, it finds the receiving side's handler and gives it the bytes with a BinaryReply.
 * The answer goes back through the same queue, so a round trip takes two queued steps. Endpoints
 * and queued calls hold the Core weakly, so traffic does not keep it alive, and once it is closed
 * nothing more is posted.
 */
#include "engine/binary_messenger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <exception>
#include <map>

namespace engine {

struct BinaryReply::State {
    std::string channel;
    std::function<void(ByteList)> deliver;
    bool answered = false;

    ~State()
    {
        // Runs when the last copy of the reply goes away, so a handler may keep a copy and answer
        // later without the empty answer being sent first.
        if (!answered && deliver)
            deliver({});
    }
};

BinaryReply::BinaryReply(std::string channel, std::function<void(ByteList)> deliver)
    : state_(std::make_shared<State>())
{
    state_->channel = std::move(channel);
    state_->deliver = std::move(deliver);
}

bool BinaryReply::send(ByteList reply) const
{
    if (!state_)
        return false;
    if (state_->answered) {
        qWarning().noquote() << "A message on" << QString::fromStdString(state_->channel)
                             << "was answered more than once; the later answer is ignored.";
        return false;
    }
    // Set before delivering, so a send() made from inside the callback is refused and the
    // destructor adds no empty answer.
    state_->answered = true;
    if (auto deliver = std::move(state_->deliver))
        deliver(std::move(reply));
    // True means this answer was the one accepted; a hub closed meanwhile still drops it.
    return true;
}

bool BinaryReply::answered() const { return state_ && state_->answered; }

struct MessageHub::Core {
    QObject *context = new QObject;
    // Indexed by the side that receives: a message from Host (0) is looked up in handlers[1],
    // which application() fills.
    std::map<std::string, BinaryMessageHandler> handlers[2];
    bool closed = false;

    ~Core()
    {
        closed = true;
        QCoreApplication::removePostedEvents(context);
        // Not deleted in place: this may run inside one of the context's own events.
        context->deleteLater();
    }

    void post(std::function<void()> fn)
    {
        if (closed)
            return;
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    }
};

class MessageHub::Endpoint : public BinaryMessenger {
public:
    Endpoint(std::weak_ptr<Core> core, Side side) : core_(std::move(core)), side_(side) {}

    void send(const std::string &channel, ByteList message, BinaryReplyCallback onReply) override
    {
        auto core = core_.lock();
        if (!core)
            return;
        const int target = side_ == Side::Host ? int(Side::Application) : int(Side::Host);
        std::weak_ptr<Core> weak = core_;
        core->post([weak, target, channel, message = std::move(message), onReply = std::move(onReply)]() mutable {
            auto core = weak.lock();
            if (!core)
                return;
            BinaryReply reply(channel, [weak, onReply = std::move(onReply)](ByteList bytes) mutable {
                auto core = weak.lock();
                if (!core || !onReply)
                    return;
                core->post([onReply = std::move(onReply), bytes = std::move(bytes)]() mutable {
                    onReply(std::move(bytes));
                });
            });
            // Looked up on delivery, not in send(), so a handler installed after the send but
            // before the event loop runs still gets the message.
            auto it = core->handlers[target].find(channel);
            if (it == core->handlers[target].end())
                return; // the unanswered reply sends the empty answer
            BinaryMessageHandler handler = it->second; // a handler may replace itself
            try {
                handler(std::move(message), std::move(reply));
            } catch (const std::exception &e) {
                // Unwinding has already destroyed the handler's reply argument, so the sender gets
                // an empty answer unless a copy was kept or already answered.
                qWarning().noquote() << "The handler of" << QString::fromStdString(channel) << "failed:" << e.what();
            }
        });
    }

    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override
    {
        auto core = core_.lock();
        if (!core || core->closed)
            return;
        auto &handlers = core->handlers[int(side_)];
        if (handler)
            handlers[channel] = std::move(handler);
        else
            handlers.erase(channel);
    }

private:
    std::weak_ptr<Core> core_;
    Side side_;
};

// Both endpoints are built from core_, so it must stay declared before them in the class.
MessageHub::MessageHub()
    : core_(std::make_shared<Core>()), host_(std::make_unique<Endpoint>(core_, Side::Host)),
      application_(std::make_unique<Endpoint>(core_, Side::Application))
{
}

MessageHub::~MessageHub() { close(); }

BinaryMessenger &MessageHub::host() { return *host_; }
BinaryMessenger &MessageHub::application() { return *application_; }

void MessageHub::close()
{
    if (core_->closed)
        return;
    // Set before the handlers are dropped: replies they hold then try to send empty answers, and
    // post() discards them.
    core_->closed = true;
    // Move the handlers out first: destroying one may reach back into the hub.
    std::map<std::string, BinaryMessageHandler> dropped[2];
    dropped[0].swap(core_->handlers[0]);
    dropped[1].swap(core_->handlers[1]);
    QCoreApplication::removePostedEvents(core_->context);
}

bool MessageHub::isClosed() const { return core_->closed; }

} // namespace engine
