#pragma once

#include "shared/utils/async.h"

#include <QString>
#include <optional>

// A store that keeps one text, replaced whole on every write.
class StorageService {
public:
    virtual ~StorageService() = default;

    // The stored text, or none when nothing has been stored yet.
    virtual Task<std::optional<QString>> read() = 0;
    // Completes once the text is stored; a failed store arrives as the task's error.
    virtual Task<> write(QString text) = 0;
};
