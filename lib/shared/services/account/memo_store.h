#pragma once

#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QString>
#include <memory>
#include <optional>

// The process-wide memo. The start-up hands it the default text of the user's
// language; the memo pad and personal-data sync read and write it.
class MemoStore : public Observable {
public:
    static MemoStore &instance();

    // Keeps the default text when one is given and starts the one-time load;
    // later calls join the same load.
    Task<> initialize(std::optional<QString> defaultText = std::nullopt);
    bool isInitialized() const { return initialized_; }

    const QString &defaultText() const { return defaultText_; }
    // The memo as stored, or the default text while none is stored.
    QString text() const { return text_.value_or(defaultText_); }

private:
    bool initialized_ = false;
    QString defaultText_;
    std::optional<QString> text_;
};
