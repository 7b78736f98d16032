#pragma once

#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QtGlobal>
#include <optional>

// The per-date colour store of the month views. The process keeps one (made by
// the dependency bootstrap); views reach it through the app scope.
//
// This holds what the start-up needs of it: the background opacity, which the
// preferences drive until the user sets an opacity of their own.
class MonthCalendarDecorationStore : public Observable {
public:
    static constexpr double defaultOpacity = 0.35;
    static constexpr double minOpacity = 0.1;
    static constexpr double maxOpacity = 0.8;
    static constexpr int defaultPaletteSize = 14;

    MonthCalendarDecorationStore() = default;

    // The opacity the date backgrounds use: the user's own when set, else the fallback.
    double opacity() const { return userOpacity_.value_or(fallbackOpacity_); }
    double fallbackOpacity() const { return fallbackOpacity_; }
    bool hasUserOpacity() const { return userOpacity_.has_value(); }

    // The opacity the preferences give. FormatError "Invalid date color opacity"
    // for an infinite or NaN value; clamped to 0.1..0.8. Notifies when the
    // fallback changed, unless the user chose an opacity or the store is disposed.
    void useFallbackOpacity(double value);
    // The opacity the user configured (clamped like the fallback); none clears it.
    void setUserOpacity(std::optional<double> value);

    void dispose() { lifetime_.end(); }
    bool isDisposed() const { return lifetime_.ended(); }

private:
    double fallbackOpacity_ = defaultOpacity;
    std::optional<double> userOpacity_;
    Lifetime lifetime_;
};
