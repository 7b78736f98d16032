#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Subscription;

// Observable objects: listeners run synchronously in registration order. A
// listener removed during a notification is not called afterwards; one added
// during a notification is called from the next notification on.
class Observable {
public:
    Observable();
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;
    virtual ~Observable();

    // Calls `listener` on every notification until the subscription ends (it is
    // reset, reassigned or destroyed). Ending it after the observable has gone
    // is harmless, so the listener's owner may outlive what it listens to.
    [[nodiscard]] Subscription listen(std::function<void()> listener);
    bool hasListeners() const;

    // A number for this object alone among every observable the process made,
    // so a holder can tell a new object from an old one at the same address.
    quint64 instanceSerial() const { return serial_; }

protected:
    void notifyListeners();

private:
    friend class Subscription;
    struct State;
    std::shared_ptr<State> state_;
    quint64 serial_;
};

// One listener's registration: move-only, ends when destroyed.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { reset(); }

    // Ends the subscription now.
    void reset();
    // Whether it still listens (the observable exists and it was not reset).
    bool isActive() const;

private:
    friend class Observable;
    Subscription(std::weak_ptr<Observable::State> state, quint64 id) : state_(std::move(state)), id_(id) {}

    std::weak_ptr<Observable::State> state_;
    quint64 id_ = 0;
};

// Typed notices: `send(v)` calls every listener with v, synchronously and in
// registration order, like an Observable's notification. After `close` nothing
// is sent any more.
template <typename T>
class Broadcast {
public:
    Broadcast() = default;
    Broadcast(const Broadcast &) = delete;
    Broadcast &operator=(const Broadcast &) = delete;

    [[nodiscard]] Subscription listen(std::function<void(const T &)> listener)
    {
        return signal_.listen([this, fn = std::move(listener)] { fn(*current_); });
    }
    void send(const T &value)
    {
        if (closed_)
            return;
        // A listener may send again; the rest of this round still gets `value`.
        const T *outer = std::exchange(current_, &value);
        signal_.fire();
        current_ = outer;
    }
    void close() { closed_ = true; }
    bool isClosed() const { return closed_; }
    bool hasListeners() const { return signal_.hasListeners(); }

private:
    struct Signal : Observable {
        void fire() { notifyListeners(); }
    };
    Signal signal_;
    const T *current_ = nullptr;
    bool closed_ = false;
};
