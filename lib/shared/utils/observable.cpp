/*
 * Keeps callbacks in a list inside a shared state block and runs a copy of that list on each
 * notification. The observable holds the block strongly; a subscription holds it weakly with an
 * id, so one that ends late finds nothing to lock. The list has no mutex, so calls on one
 * observable must not overlap between threads; just the serial counter is atomic.
 */
#include "shared/utils/observable.h"

#include <algorithm>
#include <atomic>

struct Observable::State {
    struct Entry {
        quint64 id;
        // Shared with the snapshot in notifyListeners, so that clearing the function in remove
        // also reaches the copy being walked.
        std::shared_ptr<std::function<void()>> fn;
    };
    std::vector<Entry> listeners;
    quint64 nextId = 1;

    void remove(quint64 id)
    {
        auto it = std::find_if(listeners.begin(), listeners.end(), [id](const Entry &e) { return e.id == id; });
        if (it != listeners.end()) {
            *it->fn = nullptr; // a notification in progress skips it
            listeners.erase(it);
        }
    }
};

namespace {
std::atomic<quint64> g_observableSerial{0};
}

Observable::Observable() : state_(std::make_shared<State>()), serial_(++g_observableSerial) {}

Observable::~Observable() = default;

Subscription Observable::listen(std::function<void()> listener)
{
    const quint64 id = state_->nextId++;
    state_->listeners.push_back({id, std::make_shared<std::function<void()>>(std::move(listener))});
    return Subscription(state_, id);
}

bool Observable::hasListeners() const { return !state_->listeners.empty(); }

void Observable::notifyListeners()
{
    // Copy first: listeners may add or remove listeners, or destroy state they own.
    const auto snapshot = state_->listeners;
    for (const State::Entry &e : snapshot) {
        if (*e.fn)
            (*e.fn)();
    }
}

Subscription::Subscription(Subscription &&other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Ends the registration held so far; overwriting it would leave its listener in the list
        // with no way to remove it.
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Subscription::reset()
{
    if (auto state = state_.lock())
        state->remove(id_);
    state_.reset();
    id_ = 0;
}

bool Subscription::isActive() const
{
    auto state = state_.lock();
    if (!state)
        return false;
    return std::any_of(state->listeners.begin(), state->listeners.end(),
                       [this](const Observable::State::Entry &e) { return e.id == id_; });
}
