#pragma once

#include "shared/utils/async.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a conditional write found: it wrote, or another writer had stored a
// newer text since (none: nothing is stored any more), and nothing was written.
struct ConditionalWrite {
    bool written = true;
    std::optional<QString> newer;
};

// A stored text as read back; `text` is none when nothing is stored.
struct StoredText {
    std::optional<QString> text;
};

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

    // For a store that other processes write too: writes `utf8` only while the
    // stored text is still `expected` (none: nothing stored), checked and
    // written in one transaction of the store; otherwise writes nothing and
    // answers the newer text. A store only this process writes (the default)
    // writes at once.
    virtual Task<ConditionalWrite> writeUtf8If(std::optional<QByteArray> expected, QByteArray utf8);
    // The stored text when it is no longer `known`; none while it still is
    // (always, by default: nobody else writes).
    virtual Task<std::optional<StoredText>> readIfChanged(std::optional<QByteArray> known);
};
