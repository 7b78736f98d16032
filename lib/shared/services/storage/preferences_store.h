#pragma once

#include "shared/services/storage/storage_service.h"
#include "shared/utils/async.h"
#include "shared/utils/errors.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QThreadPool;

// A failure of the preferences store itself: it cannot be opened, read or written.
class PreferencesStoreError : public StateError {
public:
    using StateError::StateError;
};

// The per-user key-value preferences store that many stores of the app share.
// Every operation is asynchronous and completes on the caller's thread;
// operations take effect in the order they were called.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // The value under `key`, or none when the key is not stored.
    virtual Task<std::optional<QString>> get(QString key) = 0;
    // Completes once the value is stored durably.
    virtual Task<> set(QString key, QString value) = 0;
    // The same as `set`, given the value as UTF-8 bytes; bytes that are not
    // valid UTF-8 fail with a FormatError and store nothing. The file store
    // checks and stores them on its worker, untouched by the caller's thread.
    virtual Task<> setUtf8(QString key, QByteArray value);
    // The same as `setUtf8` without waiting for the disk: the value survives
    // a killed process once this completes, a power cut only once a later
    // write of the other kind completes. For values that can be fetched or
    // rebuilt again; a store that always waits does the same as `setUtf8`.
    virtual Task<> setUtf8Unsynced(QString key, QByteArray value);
    // Stores `value` under `key` only while the stored value is still
    // `expected` (none: not stored); otherwise stores nothing and answers the
    // newer value. The file store checks and writes in one transaction, so
    // another process's write in between is never overwritten; the default
    // reads, compares and writes (a store of this process alone).
    virtual Task<ConditionalWrite> setUtf8If(QString key, std::optional<QByteArray> expected, QByteArray value);
    // The value under `key` when it is no longer `known`; none while it still is.
    virtual Task<std::optional<StoredText>> getIfChanged(QString key, std::optional<QByteArray> known);
    // Removing a key that is not stored does nothing.
    virtual Task<> remove(QString key) = 0;
    // Every stored key, in ascending order.
    virtual Task<QStringList> keys() = 0;
};

// The store on an SQLite file. All file work runs on one worker thread of the
// store, one operation at a time in call order, so a read issued after a write
// sees that write.
class SqlitePreferencesStore final : public PreferencesStore {
public:
    static inline const QString defaultFileName = QStringLiteral("preferences.sqlite3");

    // Opens (or creates) the store in the per-user data folder.
    static Task<std::unique_ptr<SqlitePreferencesStore>> openDefault();
    // Opens (or creates) the store at `path`. Fails with PreferencesStoreError when
    // the file cannot be opened for writing or is not a preferences store; an
    // existing file is then left as it was. Another program's lock on the file is
    // waited for up to `busyTimeoutMs`.
    static Task<std::unique_ptr<SqlitePreferencesStore>> open(QString path, int busyTimeoutMs = 5000);

    // Waits for the queued operations, then closes the file.
    ~SqlitePreferencesStore() override;
    SqlitePreferencesStore(const SqlitePreferencesStore &) = delete;
    SqlitePreferencesStore &operator=(const SqlitePreferencesStore &) = delete;

    Task<std::optional<QString>> get(QString key) override;
    Task<> set(QString key, QString value) override;
    Task<> setUtf8(QString key, QByteArray value) override;
    Task<> setUtf8Unsynced(QString key, QByteArray value) override;
    Task<ConditionalWrite> setUtf8If(QString key, std::optional<QByteArray> expected, QByteArray value) override;
    Task<std::optional<StoredText>> getIfChanged(QString key, std::optional<QByteArray> known) override;
    Task<> remove(QString key) override;
    Task<QStringList> keys() override;

    const QString &path() const { return path_; }

private:
    class Connection;
    SqlitePreferencesStore(QString path, std::unique_ptr<QThreadPool> worker);
    Task<> writeUtf8(QString key, QByteArray value, bool synced);

    QString path_;
    std::unique_ptr<QThreadPool> worker_;
    std::unique_ptr<Connection> connection_;
};

// The store in memory, for tests and for stores that need no file. Operations
// complete at once. Failures can be injected to exercise callers' error paths.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    MemoryPreferencesStore() = default;
    explicit MemoryPreferencesStore(QHash<QString, QString> values) : values_(std::move(values)) {}

    Task<std::optional<QString>> get(QString key) override;
    Task<> set(QString key, QString value) override;
    Task<> remove(QString key) override;
    Task<QStringList> keys() override;

    // A non-empty message makes every later get (or set and remove) fail with it.
    void setReadFailure(QString message) { readFailure_ = std::move(message); }
    void setWriteFailure(QString message) { writeFailure_ = std::move(message); }

    // Synchronous access for test set-up and checks.
    const QHash<QString, QString> &values() const { return values_; }
    // Number of successful set and remove calls.
    int writeCount() const { return writeCount_; }

private:
    QHash<QString, QString> values_;
    QString readFailure_;
    QString writeFailure_;
    int writeCount_ = 0;
};
