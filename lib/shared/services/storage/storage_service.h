#pragma once

#include "shared/utils/async.h"

#include <QByteArray>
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
    // The same as `write`, given the text as UTF-8. Stores that keep UTF-8
    // override it to take the bytes as they are, so a large text is not
    // converted (or checked) on the caller's thread. Bytes that are not valid
    // UTF-8 fail with a FormatError and store nothing.
    virtual Task<> writeUtf8(QByteArray utf8);
};
