#pragma once

#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <concepts>
#include <functional>

namespace ui {

// An observable holder of one value: listeners run when it receives a value
// that differs from the one it holds (by `==`, or by the given rule).
template <typename T>
class ValueNotifier : public Observable {
public:
    using Same = std::function<bool(const T &, const T &)>;

    explicit ValueNotifier(T value = T(), Same same = {}) : value_(std::move(value)), same_(std::move(same)) {}

    const T &value() const { return value_; }
    void setValue(T value)
    {
        bool same = false;
        if (same_)
            same = same_(value_, value);
        else if constexpr (std::equality_comparable<T>)
            same = value_ == value;
        if (same)
            return;
        value_ = std::move(value);
        if (!lifetime_.ended())
            notifyListeners();
    }
    // Ends notifications.
    void dispose() { lifetime_.end(); }
    bool isDisposed() const { return lifetime_.ended(); }

private:
    T value_;
    Same same_;
    Lifetime lifetime_;
};

} // namespace ui
