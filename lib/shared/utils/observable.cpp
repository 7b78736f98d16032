#include "shared/utils/observable.h"

#include <algorithm>

Observable::ListenerId Observable::addListener(std::function<void()> listener)
{
    const ListenerId id = nextId_++;
    listeners_.push_back({id, std::make_shared<std::function<void()>>(std::move(listener))});
    return id;
}

void Observable::removeListener(ListenerId id)
{
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Entry &e) { return e.id == id; });
    if (it != listeners_.end()) {
        *it->fn = nullptr; // a notification in progress skips it
        listeners_.erase(it);
    }
}

bool Observable::hasListeners() const { return !listeners_.empty(); }

void Observable::notifyListeners()
{
    // Copy first: listeners may add or remove listeners, or destroy state they own.
    const auto snapshot = listeners_;
    for (const Entry &e : snapshot) {
        if (*e.fn)
            (*e.fn)();
    }
}
