#include "shared/services/storage/preferences_store.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <sqlite3.h>

namespace {

// Marks a file as ours ("MIRV"); a file with another id or version is refused.
constexpr int kApplicationId = 0x4D495256;
constexpr int kSchemaVersion = 1;
// Less free space than this on the store's volume counts as a full disk.
constexpr qint64 kFullDiskBytes = 64 * 1024;
// Pages of a new file. A whole account document is one value of megabytes:
// in 4 KiB pages each write logs and checks a chain of thousands of overflow
// pages, and the log reaches its checkpoint every few writes. A file's page
// size is fixed once it holds data until the file is rewritten, which an
// older file is when it opens (enlargePages).
constexpr int kNewFilePageSize = 64 * 1024;
// The longest row of zeros that clears free pages.
constexpr sqlite3_int64 kMaxZeroRowBytes = sqlite3_int64(256) * 1024 * 1024;
const char *const kTable = "preferences";

// QString to UTF-8 is lossy for unpaired surrogates: refuse them so a value never
// comes back different from what was stored.
void checkText(const QString &text, const char *what)
{
    if (!QStringView(text).isValidUtf16())
        throw FormatError(QStringLiteral("The preferences %1 is not valid Unicode text").arg(QLatin1String(what)));
}

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `fn` on the store's worker; its error travels back inside the outcome.
template <typename Fn>
auto onWorker(QThreadPool *worker, Fn fn)
{
    using R = std::invoke_result_t<Fn>;
    return QtConcurrent::run(worker, [fn = std::move(fn)]() mutable {
        Outcome<R> outcome;
        try {
            outcome.value.emplace(fn());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

template <typename T>
T unwrap(Outcome<T> &outcome)
{
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

std::unique_ptr<QThreadPool> newWorker()
{
    auto worker = std::make_unique<QThreadPool>();
    // One thread keeps the operations in call order.
    worker->setMaxThreadCount(1);
    worker->setExpiryTimeout(-1);
    return worker;
}

class Statement {
public:
    Statement() = default;
    Statement(sqlite3 *db, const char *sql, bool persistent)
    {
        const int rc = sqlite3_prepare_v3(db, sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            throw PreferencesStoreError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    Statement(Statement &&o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
    Statement &operator=(Statement &&o) noexcept
    {
        std::swap(stmt_, o.stmt_);
        return *this;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt *get() const { return stmt_; }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

// Resets a reused statement and drops its bindings, also when a step failed.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt *stmt) : stmt_(stmt) {}
    ~ResetOnExit()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3_stmt *stmt_;
};

void bindText(sqlite3 *db, sqlite3_stmt *stmt, int index, const QByteArray &utf8)
{
    // SQLITE_STATIC: the bytes outlive the step that reads them.
    if (sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        throw PreferencesStoreError(QStringLiteral("Preferences store query failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

void checkUtf8(const QByteArray &utf8)
{
    // Valid UTF-8 also excludes encoded surrogates, so the value reads back as the same text.
    if (!utf8.isValidUtf8())
        throw FormatError(QStringLiteral("The preferences value is not valid Unicode text"));
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

} // namespace

// The SQLite connection. Used only on the store's worker thread, one call at a time.
class SqlitePreferencesStore::Connection {
public:
    Connection(const QString &path, int busyTimeoutMs) : path_(path), busyTimeoutMs_(busyTimeoutMs)
    {
        try {
            open();
        } catch (const MirvoError &e) {
            const QString message = e.message();
            close();
            if (message.startsWith(refusalPrefix()))
                throw;
            throw PreferencesStoreError(refusalPrefix() + message);
        }
    }

    ~Connection() { close(); }

    std::optional<QString> get(const QString &key)
    {
        const QByteArray k = key.toUtf8();
        sqlite3_stmt *stmt = get_.get();
        ResetOnExit reset(stmt);
        bindText(db_, stmt, 1, k);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return storedText(stmt, QStringLiteral("the value of \"%1\"").arg(key));
        if (rc == SQLITE_DONE)
            return std::nullopt;
        fail("read");
    }

    void set(const QString &key, const QString &value) { setUtf8(key, value.toUtf8()); }

    void setUtf8(const QString &key, const QByteArray &v)
    {
        const QByteArray k = key.toUtf8();
        sqlite3_stmt *stmt = set_.get();
        ResetOnExit reset(stmt);
        bindText(db_, stmt, 1, k);
        bindText(db_, stmt, 2, v);
        // One statement is one transaction: when the step is done the commit has
        // been synced to disk (synchronous=FULL).
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail("write");
    }

    // The commit is in the log when the step is done, which a killed process
    // keeps; the log reaches the disk with the next synced commit (which syncs
    // all before it) or checkpoint. A power cut loses a tail of commits, never
    // one in the middle, as the log is read back up to its first torn frame.
    void setUtf8Unsynced(const QString &key, const QByteArray &v)
    {
        run("PRAGMA synchronous=NORMAL", "write");
        try {
            setUtf8(key, v);
        } catch (...) {
            sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            throw;
        }
        run("PRAGMA synchronous=FULL", "write");
    }

    // One transaction: the stored value is compared with `expected` and
    // replaced only when it is still that; BEGIN IMMEDIATE takes the write
    // lock first, so no other process writes in between.
    ConditionalWrite setUtf8If(const QString &key, const std::optional<QByteArray> &expected, const QByteArray &v)
    {
        run("BEGIN IMMEDIATE", "write");
        try {
            if (!storedIs(key, expected)) {
                ConditionalWrite refused{false, get(key)};
                run("ROLLBACK", "write");
                return refused;
            }
            setUtf8(key, v);
            run("COMMIT", "write");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return ConditionalWrite{};
    }

    std::optional<StoredText> getIfChanged(const QString &key, const std::optional<QByteArray> &known)
    {
        run("BEGIN", "read");
        try {
            std::optional<StoredText> changed;
            if (!storedIs(key, known))
                changed = StoredText{get(key)};
            run("COMMIT", "read");
            return changed;
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // One transaction: the row goes, and the free pages, which hold what it
    // and the earlier versions of every value were (a write does not clear
    // what it frees), are overwritten with zeros, so nothing removed stays
    // in the file.
    void remove(const QString &key)
    {
        const QByteArray k = key.toUtf8();
        run("BEGIN IMMEDIATE", "write");
        try {
            {
                sqlite3_stmt *stmt = remove_.get();
                ResetOnExit reset(stmt);
                bindText(db_, stmt, 1, k);
                if (sqlite3_step(stmt) != SQLITE_DONE)
                    fail("write");
            }
            // Nothing removed, nothing to clear.
            if (sqlite3_changes(db_) > 0)
                clearFreePages();
            run("COMMIT", "write");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    QStringList keys()
    {
        sqlite3_stmt *stmt = keys_.get();
        ResetOnExit reset(stmt);
        QStringList result;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            result.append(storedText(stmt, QStringLiteral("a key")));
        if (rc != SQLITE_DONE)
            fail("read");
        return result;
    }

private:
    // Inside a write transaction: rows of zeros take every free page (a new
    // row's pages come from the free ones first) and are deleted again with
    // their pages cleared whole (a row's last page is only partly its own).
    // Their keys are blobs, which never equal a stored key (a text).
    void clearFreePages()
    {
        const sqlite3_int64 pageSize = integerOf("PRAGMA page_size");
        sqlite3_int64 free = integerOf("PRAGMA freelist_count");
        if (free <= 0 || pageSize <= 0)
            return;
        sqlite3_stmt *stmt = zeros_.get();
        for (unsigned char row = 0; free > 0; ++row) {
            if (row == 255)
                throw PreferencesStoreError(
                    QStringLiteral("Preferences store write failed (%1): too many free pages").arg(path_));
            const sqlite3_int64 pages = std::min<sqlite3_int64>(free, kMaxZeroRowBytes / pageSize);
            ResetOnExit reset(stmt);
            if (sqlite3_bind_blob(stmt, 1, &row, 1, SQLITE_TRANSIENT) != SQLITE_OK
                || sqlite3_bind_int64(stmt, 2, pages * pageSize) != SQLITE_OK || sqlite3_step(stmt) != SQLITE_DONE)
                fail("write");
            free = integerOf("PRAGMA freelist_count");
        }
        run("PRAGMA secure_delete=ON", "write");
        try {
            run("DELETE FROM preferences WHERE typeof(key) = 'blob'", "write");
        } catch (...) {
            sqlite3_exec(db_, "PRAGMA secure_delete=FAST", nullptr, nullptr, nullptr);
            throw;
        }
        run("PRAGMA secure_delete=FAST", "write");
    }

    sqlite3_int64 integerOf(const char *sql)
    {
        Statement stmt(db_, sql, false);
        if (sqlite3_step(stmt.get()) != SQLITE_ROW)
            fail("write");
        return sqlite3_column_int64(stmt.get(), 0);
    }

    // Whether the value under `key` is exactly `bytes` (none: not stored),
    // compared by SQLite without copying the value out.
    bool storedIs(const QString &key, const std::optional<QByteArray> &bytes)
    {
        const QByteArray k = key.toUtf8();
        sqlite3_stmt *stmt = equals_.get();
        ResetOnExit reset(stmt);
        bindText(db_, stmt, 1, k);
        const QByteArray expected = bytes.value_or(QByteArray());
        bindText(db_, stmt, 2, expected);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return bytes && sqlite3_column_int(stmt, 0) == 1;
        if (rc == SQLITE_DONE)
            return !bytes;
        fail("read");
    }

    void run(const char *sql, const char *operation)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(operation);
    }

    void close()
    {
        equals_ = Statement();
        zeros_ = Statement();
        get_ = Statement();
        set_ = Statement();
        remove_ = Statement();
        keys_ = Statement();
        // Closing the last connection checkpoints the log into the file.
        sqlite3_close_v2(std::exchange(db_, nullptr));
    }

    [[noreturn]] void fail(const char *operation) const
    {
        throw PreferencesStoreError(QStringLiteral("Preferences store %1 failed (%2): %3")
                                        .arg(QLatin1String(operation), path_, QString::fromUtf8(sqlite3_errmsg(db_))));
    }

    // Stored text exactly as written, or a failure: bytes that are not UTF-8 would
    // otherwise read as replacement characters and be written back that way.
    QString storedText(sqlite3_stmt *stmt, const QString &what) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        const QByteArrayView bytes(text, sqlite3_column_bytes(stmt, 0));
        if (!bytes.isValidUtf8())
            throw PreferencesStoreError(QStringLiteral("Preferences store read failed (%1): %2 is not valid UTF-8 text")
                                            .arg(path_, what));
        return QString::fromUtf8(bytes);
    }

    // Why the first read of the file failed, as a person looking at the log needs it.
    QString unreadableCause(int code) const
    {
        switch (code) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return QStringLiteral("the file is damaged or not an SQLite database");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("the file is locked by another program");
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            // A store in write-ahead-log mode needs to create files beside it, even to read.
            return QStringLiteral("the file or its folder is read-only");
        case SQLITE_NOMEM:
            return QStringLiteral("there is not enough memory");
        default:
            break;
        }
        // Reading a store may need to write (its shared-memory index, a rollback),
        // which a full disk turns into an I/O error.
        const QStorageInfo volume(QFileInfo(path_).absolutePath());
        if (code == SQLITE_FULL || (volume.isValid() && volume.bytesAvailable() < kFullDiskBytes))
            return QStringLiteral("the disk is full");
        return QStringLiteral("the file could not be read");
    }

    QString refusalPrefix() const { return QStringLiteral("Preferences store %1 cannot be opened: ").arg(path_); }

    [[noreturn]] void refuse(const QString &why) const { throw PreferencesStoreError(refusalPrefix() + why); }

    QString sqliteMessage() const { return QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "out of memory"); }

    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db_));
            sqlite3_free(error);
            refuse(message);
        }
    }

    // The first column of the first row of a one-off query.
    QString queryText(const char *sql)
    {
        Statement stmt(db_, sql, false);
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_ROW)
            return columnText(stmt.get(), 0);
        if (rc == SQLITE_DONE)
            return {};
        refuse(sqliteMessage());
    }

    void open()
    {
        const QFileInfo info(path_);
        const bool exists = info.exists();
        if (exists && !info.isFile())
            refuse(QStringLiteral("the path is not a file"));
        if (!exists && !QDir().mkpath(info.absolutePath()))
            refuse(QStringLiteral("its folder could not be created"));

        // Never create over an existing file: an existing one must already be ours.
        int flags = SQLITE_OPEN_READWRITE;
        if (!exists)
            flags |= SQLITE_OPEN_CREATE;
        const QByteArray nativePath = QFile::encodeName(path_);
        if (sqlite3_open_v2(nativePath.constData(), &db_, flags, nullptr) != SQLITE_OK)
            refuse(sqliteMessage());
        sqlite3_extended_result_codes(db_, 1);
        // SQLite falls back to read-only when the file is not writable.
        if (sqlite3_db_readonly(db_, "main") != 0)
            refuse(QStringLiteral("the file is read-only"));
        sqlite3_busy_timeout(db_, busyTimeoutMs_);

        // Check the schema by reading only, before anything could write to the file.
        bool empty = true;
        bool ours = false;
        try {
            Statement objects(db_, "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", false);
            int rc;
            int count = 0;
            while ((rc = sqlite3_step(objects.get())) == SQLITE_ROW) {
                ++count;
                ours = columnText(objects.get(), 0) == QLatin1String("table") && columnText(objects.get(), 1) == QLatin1String(kTable);
            }
            if (rc != SQLITE_DONE)
                throw PreferencesStoreError(sqliteMessage());
            empty = count == 0;
            ours = ours && count == 1;
        } catch (const PreferencesStoreError &e) {
            refuse(QStringLiteral("%1 (%2)").arg(unreadableCause(sqlite3_errcode(db_) & 0xff), e.message()));
        }
        const int applicationId = queryText("PRAGMA application_id").toInt();
        const int version = queryText("PRAGMA user_version").toInt();
        const bool fresh = empty && applicationId == 0 && version == 0;
        if (!fresh) {
            if (!ours || applicationId != kApplicationId || !hasOurColumns())
                refuse(QStringLiteral("the file holds data of another kind"));
            if (version != kSchemaVersion)
                refuse(QStringLiteral("the file has an unsupported version (%1)").arg(version));
        }

        // Before the log mode, which writes the new file's first page.
        if (fresh)
            exec(QByteArray("PRAGMA page_size=" + QByteArray::number(kNewFilePageSize)).constData());
        else
            enlargePages();
        if (queryText("PRAGMA journal_mode=WAL").compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            refuse(QStringLiteral("its folder does not allow a write-ahead log"));
        exec("PRAGMA synchronous=FULL");
        // A write leaves the pages it frees as they were instead of logging
        // and syncing each again as zeros, which doubled what every write of a
        // large value put in the log; remove() clears them.
        exec("PRAGMA secure_delete=FAST");
        if (fresh) {
            const QByteArray create = QStringLiteral("BEGIN IMMEDIATE;"
                                                     "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                                                     "PRAGMA application_id=%1;"
                                                     "PRAGMA user_version=%2;"
                                                     "COMMIT;")
                                          .arg(kApplicationId)
                                          .arg(kSchemaVersion)
                                          .toUtf8();
            exec(create.constData());
        }

        get_ = Statement(db_, "SELECT value FROM preferences WHERE key = ?1", true);
        set_ = Statement(db_, "INSERT INTO preferences (key, value) VALUES (?1, ?2) "
                              "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         true);
        remove_ = Statement(db_, "DELETE FROM preferences WHERE key = ?1", true);
        zeros_ = Statement(db_, "INSERT INTO preferences (key, value) VALUES (?1, zeroblob(?2))", true);
        equals_ = Statement(db_, "SELECT value = ?2 FROM preferences WHERE key = ?1", true);
        keys_ = Statement(db_, "SELECT key FROM preferences ORDER BY key", true);
    }

    // An older file with smaller pages is rewritten once with the new files'
    // pages: a value of megabytes then logs, checks and syncs a far shorter
    // chain at every write. The rewrite is one rollback-journal transaction
    // (a crash leaves the old file, which the next opening rolls back to);
    // it needs the file to itself and room for a copy, and without either the
    // file keeps its pages as it is. The log mode is set again after this.
    void enlargePages()
    {
        if (queryText("PRAGMA page_size").toInt() >= kNewFilePageSize)
            return;
        // Another program holding the file is not waited for.
        sqlite3_busy_timeout(db_, 0);
        // Leaving the log checkpoints it into the file, and only a connection of its own may.
        if (optionalText("PRAGMA journal_mode=DELETE").compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0) {
            const QByteArray size = "PRAGMA page_size=" + QByteArray::number(kNewFilePageSize);
            if (sqlite3_exec(db_, size.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
        }
        sqlite3_busy_timeout(db_, busyTimeoutMs_);
    }

    // The first column of a one-off statement's first row; empty when it fails.
    QString optionalText(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return {};
        }
        QString text;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            text = columnText(stmt, 0);
        sqlite3_finalize(stmt);
        return text;
    }

    bool hasOurColumns()
    {
        Statement info(db_, "PRAGMA table_info(preferences)", false);
        QStringList columns;
        int rc;
        while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
            // cid, name, type, notnull, default, pk
            columns.append(QStringLiteral("%1 %2 %3 %4")
                               .arg(columnText(info.get(), 1), columnText(info.get(), 2).toUpper())
                               .arg(sqlite3_column_int(info.get(), 3))
                               .arg(sqlite3_column_int(info.get(), 5)));
        }
        if (rc != SQLITE_DONE)
            refuse(sqliteMessage());
        return columns == QStringList{QStringLiteral("key TEXT 1 1"), QStringLiteral("value TEXT 1 0")};
    }

    QString path_;
    int busyTimeoutMs_;
    sqlite3 *db_ = nullptr;
    Statement get_;
    Statement equals_;
    Statement set_;
    Statement remove_;
    Statement zeros_;
    Statement keys_;
};

Task<std::unique_ptr<SqlitePreferencesStore>> SqlitePreferencesStore::openDefault()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        throw PreferencesStoreError(QStringLiteral("Preferences store cannot be opened: no per-user data folder"));
    co_return co_await open(QDir(folder).filePath(defaultFileName));
}

Task<std::unique_ptr<SqlitePreferencesStore>> SqlitePreferencesStore::open(QString path, int busyTimeoutMs)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    std::unique_ptr<SqlitePreferencesStore> store(new SqlitePreferencesStore(absolute, newWorker()));
    auto future = onWorker(store->worker_.get(), [absolute, busyTimeoutMs] { return new Connection(absolute, busyTimeoutMs); });
    auto outcome = co_await future;
    store->connection_.reset(unwrap(outcome));
    co_return store;
}

SqlitePreferencesStore::SqlitePreferencesStore(QString path, std::unique_ptr<QThreadPool> worker)
    : path_(std::move(path)), worker_(std::move(worker))
{
}

SqlitePreferencesStore::~SqlitePreferencesStore()
{
    worker_->waitForDone();
    connection_.reset();
}

// The coroutines below touch no member after their co_await: the store may be
// gone by the time the worker's answer arrives. The future is a named local
// because GCC 12 mishandles lambda temporaries inside a co_await expression.

Task<std::optional<QString>> SqlitePreferencesStore::get(QString key)
{
    checkText(key, "key");
    auto future = onWorker(worker_.get(), [c = connection_.get(), key] { return c->get(key); });
    auto outcome = co_await future;
    co_return unwrap(outcome);
}

Task<> SqlitePreferencesStore::set(QString key, QString value)
{
    checkText(key, "key");
    checkText(value, "value");
    auto future = onWorker(worker_.get(), [c = connection_.get(), key, value] {
        c->set(key, value);
        return true;
    });
    auto outcome = co_await future;
    unwrap(outcome);
}

Task<> SqlitePreferencesStore::setUtf8(QString key, QByteArray value)
{
    return writeUtf8(std::move(key), std::move(value), true);
}

Task<> SqlitePreferencesStore::setUtf8Unsynced(QString key, QByteArray value)
{
    return writeUtf8(std::move(key), std::move(value), false);
}

Task<> SqlitePreferencesStore::writeUtf8(QString key, QByteArray value, bool synced)
{
    checkText(key, "key");
    // A whole document can be megabytes: it is checked on the worker.
    auto future = onWorker(worker_.get(), [c = connection_.get(), key, value = std::move(value), synced] {
        checkUtf8(value);
        if (synced)
            c->setUtf8(key, value);
        else
            c->setUtf8Unsynced(key, value);
        return true;
    });
    auto outcome = co_await future;
    unwrap(outcome);
}

Task<ConditionalWrite> SqlitePreferencesStore::setUtf8If(QString key, std::optional<QByteArray> expected, QByteArray value)
{
    checkText(key, "key");
    auto future = onWorker(worker_.get(), [c = connection_.get(), key, expected = std::move(expected),
                                           value = std::move(value)] {
        checkUtf8(value);
        return c->setUtf8If(key, expected, value);
    });
    auto outcome = co_await future;
    co_return unwrap(outcome);
}

Task<std::optional<StoredText>> SqlitePreferencesStore::getIfChanged(QString key, std::optional<QByteArray> known)
{
    checkText(key, "key");
    auto future = onWorker(worker_.get(), [c = connection_.get(), key, known = std::move(known)] {
        return c->getIfChanged(key, known);
    });
    auto outcome = co_await future;
    co_return unwrap(outcome);
}

Task<> SqlitePreferencesStore::remove(QString key)
{
    checkText(key, "key");
    auto future = onWorker(worker_.get(), [c = connection_.get(), key] {
        c->remove(key);
        return true;
    });
    auto outcome = co_await future;
    unwrap(outcome);
}

Task<QStringList> SqlitePreferencesStore::keys()
{
    auto future = onWorker(worker_.get(), [c = connection_.get()] { return c->keys(); });
    auto outcome = co_await future;
    co_return unwrap(outcome);
}

Task<> PreferencesStore::setUtf8(QString key, QByteArray value)
{
    checkUtf8(value);
    auto setting = set(std::move(key), QString::fromUtf8(value));
    co_await std::move(setting);
}

Task<> PreferencesStore::setUtf8Unsynced(QString key, QByteArray value)
{
    auto setting = setUtf8(std::move(key), std::move(value));
    co_await std::move(setting);
}

Task<ConditionalWrite> PreferencesStore::setUtf8If(QString key, std::optional<QByteArray> expected, QByteArray value)
{
    auto reading = get(key);
    const std::optional<QString> current = co_await std::move(reading);
    if ((current ? std::optional<QByteArray>(current->toUtf8()) : std::nullopt) != expected)
        co_return ConditionalWrite{false, current};
    auto setting = setUtf8(std::move(key), std::move(value));
    co_await std::move(setting);
    co_return ConditionalWrite{};
}

Task<std::optional<StoredText>> PreferencesStore::getIfChanged(QString key, std::optional<QByteArray> known)
{
    auto reading = get(std::move(key));
    const std::optional<QString> current = co_await std::move(reading);
    if ((current ? std::optional<QByteArray>(current->toUtf8()) : std::nullopt) == known)
        co_return std::nullopt;
    co_return StoredText{current};
}

Task<std::optional<QString>> MemoryPreferencesStore::get(QString key)
{
    checkText(key, "key");
    if (!readFailure_.isEmpty())
        throw PreferencesStoreError(readFailure_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        co_return std::nullopt;
    co_return *it;
}

Task<> MemoryPreferencesStore::set(QString key, QString value)
{
    checkText(key, "key");
    checkText(value, "value");
    if (!writeFailure_.isEmpty())
        throw PreferencesStoreError(writeFailure_);
    values_.insert(key, value);
    ++writeCount_;
    co_return;
}

Task<> MemoryPreferencesStore::remove(QString key)
{
    checkText(key, "key");
    if (!writeFailure_.isEmpty())
        throw PreferencesStoreError(writeFailure_);
    values_.remove(key);
    ++writeCount_;
    co_return;
}

Task<QStringList> MemoryPreferencesStore::keys()
{
    if (!readFailure_.isEmpty())
        throw PreferencesStoreError(readFailure_);
    QStringList result = values_.keys();
    // The same order as the file store: by code point, as UTF-8 bytes sort.
    std::sort(result.begin(), result.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    co_return result;
}
