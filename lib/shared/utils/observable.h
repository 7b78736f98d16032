#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

// Observable objects: listeners run synchronously in registration
// order. A listener removed during a notification is not called afterwards; one
// added during a notification is called from the next notification on.
class Observable {
public:
    using ListenerId = quint64;

    Observable() = default;
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;
    virtual ~Observable() = default;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);
    bool hasListeners() const;

protected:
    void notifyListeners();

private:
    struct Entry {
        ListenerId id;
        std::shared_ptr<std::function<void()>> fn;
    };
    std::vector<Entry> listeners_;
    ListenerId nextId_ = 1;
};
