#pragma once

#include "shared/utils/observable.h"

// The process-wide banner-ad state. No banner is ever shown; screens that must
// stay free of ads (the welcome page) still hold a suppression while they show.
class AdService : public Observable {
public:
    static AdService &instance();

    // One more suppression; notifies when the count leaves zero.
    void suppress();
    // One less; notifies when it reaches zero; nothing at zero.
    void release();
    int suppressionCount() const { return count_; }
    bool isSuppressed() const { return count_ > 0; }

private:
    AdService() = default;
    int count_ = 0;
};
