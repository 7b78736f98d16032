#pragma once

// Byte messages on named channels between the host and the application.
//
// Every message and every reply is delivered queued on the event loop of the
// thread that owns the messenger: never inside send(), never inside the call
// that answers. Messages are copied bytes; neither side holds the other's memory.

#include "engine/encodable_value.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

using BinaryReplyCallback = std::function<void(ByteList reply)>;

// The single-use reply to one incoming message. Copies share one answer: the
// first send() wins and later ones are ignored with a warning. When the last
// copy goes away unanswered, an empty reply is sent, so a caller never waits
// for ever on a handler that forgot to answer.
class BinaryReply {
public:
    BinaryReply() = default;
    BinaryReply(std::string channel, std::function<void(ByteList)> deliver);

    // False when this reply was already answered (nothing is sent then).
    bool send(ByteList reply) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

using BinaryMessageHandler = std::function<void(ByteList message, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // Sends a message to the other side. `onReply` gets the reply exactly once,
    // queued; a channel without a handler replies with an empty message.
    virtual void send(const std::string &channel, ByteList message, BinaryReplyCallback onReply = {}) = 0;

    // Installs the handler of messages that arrive on `channel` from the other
    // side, replacing any earlier one; an empty handler removes it.
    virtual void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) = 0;
};

// Both ends of the channels of one engine: what the host sends on host() is
// handled on application() and the other way round. Use it from one thread.
class MessageHub {
public:
    enum class Side { Host = 0, Application = 1 };

    MessageHub();
    ~MessageHub();
    MessageHub(const MessageHub &) = delete;
    MessageHub &operator=(const MessageHub &) = delete;

    BinaryMessenger &host();
    BinaryMessenger &application();
    BinaryMessenger &side(Side s) { return s == Side::Host ? host() : application(); }

    // Stops all traffic: handlers are dropped, queued messages and replies are
    // discarded and later sends go nowhere.
    void close();
    bool isClosed() const;

private:
    struct Core;
    class Endpoint;
    std::shared_ptr<Core> core_;
    std::unique_ptr<Endpoint> host_;
    std::unique_ptr<Endpoint> application_;
};

} // namespace engine
