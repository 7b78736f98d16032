#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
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

protected:
    void notifyListeners();

private:
    friend class Subscription;
    struct State;
    std::shared_ptr<State> state_;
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
