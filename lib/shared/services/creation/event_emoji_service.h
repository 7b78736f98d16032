#pragma once

#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"

#include <QStringList>

// The user's favourite and recent emoji for the title's emoji, made by the
// event editor. This build keeps no favourites: it loads an empty list.
class EventEmojiService {
public:
    Task<> load();
    const QStringList &recent() const { return recent_; }
    bool loaded() const { return loaded_; }
    void dispose() { lifetime_.end(); }
    bool isDisposed() const { return lifetime_.ended(); }

private:
    QStringList recent_;
    bool loaded_ = false;
    Lifetime lifetime_;
};
