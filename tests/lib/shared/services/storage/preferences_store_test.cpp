/*
 * Checks the preferences store against two implementations, one in an SQLite file and one in
 * memory. A typed suite runs the shared promises on both: exact round trips, key order and refusal
 * of malformed text. The file tests then go beneath the store, building or altering files with
 * SQLite directly and reading raw bytes back, to check page size, log mode, clearing of removed
 * data and refusal of foreign files. They close the store before looking at the file, as recent
 * writes may still be in the log beside it. The read-only checks run in a child process.
 */
#include "preferences_child_process.h"
#include "shared/services/storage/preferences_store.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::await;
using testing_support::tempDir;

namespace {

std::unique_ptr<SqlitePreferencesStore> openAt(const QString &path)
{
    return await(SqlitePreferencesStore::open(path));
}

QString storePath() { return QDir(tempDir()).filePath(QStringLiteral("preferences.sqlite3")); }

// A file that cannot be read gives a marker text, so comparing before and after tells a missing
// file from an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// A failed ASSERT returns from this helper alone, so a caller that depends on the file must ask
// HasFatalFailure.
void writePreferencesFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Hidden and system entries count too, so a journal or log file left beside the store shows up.
// Sorting by name makes two listings comparable.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs SQL on a file with SQLite directly, to build files the store did not write.
void runSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before SQLite frees it, and the connection is closed before the check,
    // so a failing statement does not leave the file open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A store file written by the store itself, closed again.
void makeStore(const QString &path, const QHash<QString, QString> &values)
{
    // The store closes when this function returns, so the caller finds the values in the file
    // itself.
    auto store = openAt(path);
    for (auto it = values.begin(); it != values.end(); ++it)
        await(store->set(it.key(), it.value()));
}

// A text of `size` characters mixing ASCII, other BMP text and a surrogate pair.
QString mixedText(qsizetype size)
{
    // One unit is 9 UTF-16 code units long: seven single ones and a surrogate pair.
    const QString unit = QStringLiteral("Ab0 予定\u00e9") + QString::fromUcs4(U"\U0001F600");
    QString text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    // Cuts at a whole number of units, so the pair is never split. For a size of 20000 the
    // remainder is 2 and the text has 19998 code units, so a result can be up to 8 shorter than
    // asked.
    text.truncate(size - size % unit.size());
    return text;
}

// ---- What both implementations promise ----

template <typename T>
class PreferencesStoreContract : public ::testing::Test {
protected:
    // Both branches return a different pointer type, and each converts to the shared interface
    // pointer. if constexpr compiles just the branch for the type under test.
    std::shared_ptr<PreferencesStore> make()
    {
        if constexpr (std::is_same_v<T, SqlitePreferencesStore>)
            return openAt(storePath());
        else
            return std::make_shared<MemoryPreferencesStore>();
    }
};
using Implementations = ::testing::Types<SqlitePreferencesStore, MemoryPreferencesStore>;
// Each TYPED_TEST below runs once for each type in the list.
TYPED_TEST_SUITE(PreferencesStoreContract, Implementations);

TYPED_TEST(PreferencesStoreContract, GetSetOverwriteAndOddKeys)
{
    // The fixture is a template, so its members have to be reached through this.
    auto store = this->make();
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.missing"))), std::nullopt);

    // Keys come from outside: quotes and SQL must be plain text.
    const QStringList keys = {QStringLiteral("mirvo.a"), QStringLiteral("x'); DROP TABLE preferences; --"),
                              QStringLiteral("mirvo.予定.\U0001F600"), QString()};
    // All keys are written before any is read, so a key that ran into another would show. The last
    // key is empty and is as good as the others.
    for (const QString &key : keys)
        await(store->set(key, QStringLiteral("value of ") + key));
    for (const QString &key : keys)
        EXPECT_EQ(await(store->get(key)), QStringLiteral("value of ") + key) << key.toStdString();

    await(store->set(QStringLiteral("mirvo.a"), QStringLiteral("second")));
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.a"))), QStringLiteral("second"));

    // An empty text is a stored value, not an absent one; NUL characters survive.
    await(store->set(QStringLiteral("mirvo.empty"), QString()));
    // An empty optional would not equal this text, so the check tells a stored empty value from a
    // missing one.
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.empty"))), QString());
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    await(store->set(QStringLiteral("mirvo.nul"), withNul));
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.nul"))), withNul);
}

TYPED_TEST(PreferencesStoreContract, KeysInCodePointOrderAndRemove)
{
    auto store = this->make();
    EXPECT_TRUE(await(store->keys()).isEmpty());
    const QString high = QString::fromUcs4(U"mirvo.\U0001F600"); // a surrogate pair sorts after U+FFFD
    for (const QString &key : {QStringLiteral("mirvo.b"), high, QStringLiteral("mirvo.\ufffd"), QStringLiteral("mirvo.a")})
        await(store->set(key, QStringLiteral("1")));
    // The order is by code point. Comparing UTF-16 units would put the emoji first, since its
    // leading unit 0xD83D is below 0xFFFD, while its code point 0x1F600 is above it.
    EXPECT_EQ(await(store->keys()), (QStringList{QStringLiteral("mirvo.a"), QStringLiteral("mirvo.b"), QStringLiteral("mirvo.\ufffd"), high}));

    await(store->remove(QStringLiteral("mirvo.b")));
    // Removing a key that was never stored is no error and leaves the others alone.
    await(store->remove(QStringLiteral("mirvo.never-stored")));
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.b"))), std::nullopt);
    EXPECT_EQ(await(store->keys()), (QStringList{QStringLiteral("mirvo.a"), QStringLiteral("mirvo.\ufffd"), high}));
}

TYPED_TEST(PreferencesStoreContract, RefusesTextThatWouldNotComeBackTheSame)
{
    auto store = this->make();
    // Half of a surrogate pair has no valid UTF-8 form, so it could not be stored and read back
    // unchanged. It is tried as a value and then as a key.
    const QString lone = QStringLiteral("abc") + QChar(0xD800);
    EXPECT_THROW(await(store->set(QStringLiteral("mirvo.k"), lone)), FormatError);
    EXPECT_THROW(await(store->set(lone, QStringLiteral("v"))), FormatError);
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.k"))), std::nullopt);
    // Neither refused call left an entry behind, not even the valid key of the first one.
    EXPECT_TRUE(await(store->keys()).isEmpty());
}

TYPED_TEST(PreferencesStoreContract, Utf8ValuesAreCheckedAndStoredAsTheirText)
{
    auto store = this->make();
    const QString key = QStringLiteral("mirvo.k");
    // The third value gives its length, because a constructor that looks for the end of the text
    // would stop at the NUL inside it.
    const QByteArray valid[] = {QByteArray("plain"), QByteArray("\xE4\xBA\x88\xE5\xAE\x9A \xF0\x9F\x98\x80"),
                                QByteArray("a\0b", 3), QByteArray()};
    for (const QByteArray &bytes : valid) {
        await(store->setUtf8(key, bytes));
        EXPECT_EQ(await(store->get(key)), QString::fromUtf8(bytes)) << bytes.toHex().toStdString();
    }

    // What would not read back as the same text is refused and changes nothing.
    await(store->set(key, QStringLiteral("before")));
    const QByteArray invalid[] = {
        QByteArray("\x80"),             // a lone continuation byte
        QByteArray("\xC0\xAF"),         // an overlong "/"
        QByteArray("\xED\xA0\x80"),     // an encoded surrogate
        QByteArray("\xF4\x90\x80\x80"), // beyond U+10FFFF
        QByteArray("ok\xE4\xBA"),       // cut inside a character
    };
    for (const QByteArray &bytes : invalid)
        EXPECT_THROW(await(store->setUtf8(key, bytes)), FormatError) << bytes.toHex().toStdString();
    // The five refused writes all aimed at this key, and the value from before them is still
    // there.
    EXPECT_EQ(await(store->get(key)), QStringLiteral("before"));
}

// ---- The SQLite store ----

TEST(SqlitePreferencesStore, WritesSurviveClosingAndReopening)
{
    const QString path = storePath();
    {
        auto store = openAt(path);
        await(store->set(QStringLiteral("mirvo.a"), QStringLiteral("1")));
        await(store->set(QStringLiteral("mirvo.b"), QStringLiteral("2")));
        await(store->set(QStringLiteral("mirvo.a"), QStringLiteral("3")));
        // The block covers an overwrite and a removal as well as plain writes, so the reopened
        // file must show the final state, not the first one.
        await(store->remove(QStringLiteral("mirvo.b")));
    }
    auto store = openAt(path);
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.a"))), QStringLiteral("3"));
    EXPECT_EQ(await(store->keys()), QStringList{QStringLiteral("mirvo.a")});
    // Closes the file before its header bytes are read.
    store.reset();

    // The file is in write-ahead-log mode (header bytes 18 and 19 are 2).
    const QByteArray header = fileBytes(path).left(20);
    ASSERT_EQ(header.size(), 20);
    EXPECT_EQ(header[18], 2);
    EXPECT_EQ(header[19], 2);
}

// Page size in a file's header, big-endian at offset 16 (1 stands for 65536).
int filePageSize(const QString &path)
{
    const QByteArray header = fileBytes(path).left(18);
    if (header.size() != 18)
        return 0;
    // The casts matter where char is signed, since a byte above 0x7F would otherwise spread its
    // sign over the result. Bytes 0x10 0x00 give 4096, and 0x00 0x01 give 1, which is returned as
    // 65536.
    const int size = (uchar(header[16]) << 8) | uchar(header[17]);
    return size == 1 ? 65536 : size;
}

// An older file in small pages, holding a short value, a non-ASCII one and
// one long enough for a chain of overflow pages.
void makeSmallPageStore(const QString &path)
{
    // The page size has to be set before the first table is written. The application id and user
    // version make the store accept the file as its own. The long value starts as 3200000 zeros in
    // hex, becomes 6400000 characters of "ab" and is cut to 3000000.
    runSql(path,
           "PRAGMA page_size=4096; PRAGMA journal_mode=WAL;"
           "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
           "PRAGMA application_id=1296650838; PRAGMA user_version=1;"
           "INSERT INTO preferences VALUES ('mirvo.old', 'kept');"
           "INSERT INTO preferences VALUES ('mirvo.text', '\u4e88\u5b9a \u00e9 \U0001F600');"
           "INSERT INTO preferences VALUES ('mirvo.long', substr(replace(hex(zeroblob(1600000)), '0', 'ab'), 1, "
           "3000000));");
}

// An older file with small pages is rewritten with the new files' pages when
// it opens: its values are kept, it is in the log mode again and takes both
// kinds of write, large ones too.
TEST(SqlitePreferencesStore, AStoreMadeWithSmallPagesIsRewrittenWithLargerOnesKeepingItsValues)
{
    const QString path = storePath();
    makeSmallPageStore(path);
    // The helper's ASSERT ends the helper but not this test, so the test stops here by itself.
    if (::testing::Test::HasFatalFailure())
        return;
    // Makes sure the file really starts with small pages; otherwise the check for 65536 at the end
    // would prove nothing.
    ASSERT_EQ(filePageSize(path), 4096);
    // The same text as the SQL above builds: 1500000 times "ab" is 3000000 characters.
    const QString longText = QStringLiteral("ab").repeated(1500000);
    const QString text = QString::fromUtf8("\u4e88\u5b9a \u00e9 \U0001F600");
    const QString big = mixedText(qsizetype(3) * 1024 * 1024);
    {
        auto store = openAt(path);
        EXPECT_EQ(await(store->get(QStringLiteral("mirvo.old"))), QStringLiteral("kept"));
        EXPECT_EQ(await(store->get(QStringLiteral("mirvo.text"))), text);
        EXPECT_EQ(await(store->get(QStringLiteral("mirvo.long"))), longText);
        await(store->set(QStringLiteral("mirvo.synced"), big));
        await(store->setUtf8Unsynced(QStringLiteral("mirvo.unsynced"), big.toUtf8()));
    }
    // A second opening shows that the rewritten file can be read again, with the old values and
    // both large new ones.
    auto store = openAt(path);
    EXPECT_EQ(await(store->keys()),
              (QStringList{QStringLiteral("mirvo.long"), QStringLiteral("mirvo.old"), QStringLiteral("mirvo.synced"),
                           QStringLiteral("mirvo.text"), QStringLiteral("mirvo.unsynced")}));
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.long"))), longText);
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.synced"))), big);
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.unsynced"))), big);
    // The header is read after closing, so that it shows the file as the store leaves it.
    store.reset();
    const QByteArray header = fileBytes(path).left(20);
    ASSERT_EQ(header.size(), 20);
    EXPECT_EQ(filePageSize(path), 65536);
    EXPECT_EQ(header[18], 2);
    EXPECT_EQ(header[19], 2);
}

// Another program reading the file: the store opens at once with the pages
// as they are, and rewrites them at an opening that has the file to itself.
TEST(SqlitePreferencesStore, AStoreHeldByAnotherProgramKeepsItsPagesUntilItIsFree)
{
    const QString path = storePath();
    makeSmallPageStore(path);
    if (::testing::Test::HasFatalFailure())
        return;
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // BEGIN alone takes no lock. The SELECT starts the read transaction, which then stays open and
    // keeps the file in use.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM preferences;", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        auto store = openAt(path);
        EXPECT_EQ(await(store->get(QStringLiteral("mirvo.old"))), QStringLiteral("kept"));
        // In write-ahead-log mode a writer can go on beside a reader, so the store works while the
        // other connection holds its snapshot.
        await(store->set(QStringLiteral("mirvo.new"), QStringLiteral("written")));
    }
    // The pages are unchanged because the store did not have the file to itself.
    EXPECT_EQ(filePageSize(path), 4096);
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Opening is what triggers the rewrite now that the reader is gone. The value written in the
    // meantime has to survive it like the old ones.
    auto store = openAt(path);
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.new"))), QStringLiteral("written"));
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.long"))), QStringLiteral("ab").repeated(1500000));
    store.reset();
    EXPECT_EQ(filePageSize(path), 65536);
}

// A removed value leaves nothing of itself in the file, nor do the earlier
// versions of it that later writes replaced; what is kept stays.
TEST(SqlitePreferencesStore, ARemovedValueAndItsEarlierVersionsAreClearedFromTheFile)
{
    const QString path = storePath();
    // 65536 times 16 characters is 1 MiB, so the value spreads over many pages and an uncleared
    // one would show up in the file.
    const QString earlier = QStringLiteral("earlier version ").repeated(65536);
    const QString later = QStringLiteral("later version ").repeated(65536);
    const QString kept = QStringLiteral("kept value ").repeated(16384);
    {
        auto store = openAt(path);
        await(store->set(QStringLiteral("mirvo.gone"), earlier));
        await(store->set(QStringLiteral("mirvo.kept"), kept));
        // Replacing the value gives up the space of the first version, so the file has two
        // generations to clear once the key is removed.
        await(store->set(QStringLiteral("mirvo.gone"), later));
        await(store->remove(QStringLiteral("mirvo.gone")));
        EXPECT_EQ(await(store->get(QStringLiteral("mirvo.gone"))), std::nullopt);
        EXPECT_EQ(await(store->keys()), QStringList{QStringLiteral("mirvo.kept")});
        // Writes go on as before.
        await(store->set(QStringLiteral("mirvo.new"), QStringLiteral("written")));
    }
    // Closed: the log is in the file.
    const QByteArray bytes = fileBytes(path);
    // Looks for the phrase twice in a row, so a surviving piece of 46 characters is enough to be
    // found wherever it starts.
    EXPECT_FALSE(bytes.contains("earlier version earlier version"));
    EXPECT_FALSE(bytes.contains("later version later version"));
    // Shows that values lie in the file as plain bytes, without which the two searches above would
    // find nothing in any case.
    EXPECT_TRUE(bytes.contains("kept value kept value"));
    auto store = openAt(path);
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.kept"))), kept);
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.new"))), QStringLiteral("written"));
    EXPECT_EQ(await(store->keys()), (QStringList{QStringLiteral("mirvo.kept"), QStringLiteral("mirvo.new")}));
}

TEST(SqlitePreferencesStore, CreatesItsMissingFolder)
{
    // Two levels of folder are missing here, and the store has to create both.
    const QString path = QDir(tempDir()).filePath(QStringLiteral("a/b/preferences.sqlite3"));
    makeStore(path, {{QStringLiteral("mirvo.k"), QStringLiteral("v")}});
    // The temporary store lives until the end of the full expression, so it is still open while
    // the read is awaited.
    EXPECT_EQ(await(openAt(path)->get(QStringLiteral("mirvo.k"))), QStringLiteral("v"));
}

TEST(SqlitePreferencesStore, LargeValuesRoundTrip)
{
    const QString path = storePath();
    // 8388608 leaves 5 when divided by 9, so the text has 8388603 code units. Each unit of 9 takes
    // 16 bytes in UTF-8, which makes 14913072 bytes.
    const QString big = mixedText(8 * 1024 * 1024);
    {
        auto store = openAt(path);
        await(store->set(QStringLiteral("mirvo.workspace.v1"), big));
        EXPECT_EQ(await(store->get(QStringLiteral("mirvo.workspace.v1"))), big);
    }
    auto store = openAt(path);
    // Read once before closing and once from the reopened file, so neither memory nor the log can
    // hide a loss.
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.workspace.v1"))), big);
    // Shrinking the value again leaves nothing of the old one behind.
    await(store->set(QStringLiteral("mirvo.workspace.v1"), QStringLiteral("{}")));
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.workspace.v1"))), QStringLiteral("{}"));
}

// Awaits a store operation and records that it ended. Both references must outlive the task. The
// list needs no lock as long as answers arrive on the application's thread, which is what
// offThread checks.
Task<> noteCompletion(Task<> task, int index, std::vector<int> &order, bool &offThread)
{
    co_await task;
    // Once set, the flag stays set, so one answer on a wrong thread is enough to fail the test.
    offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    order.push_back(index);
}

TEST(SqlitePreferencesStore, QueuedOperationsRunInCallOrderAndAnswerOnTheCallerThread)
{
    auto store = openAt(storePath());
    std::vector<int> order;
    bool offThread = false;
    std::vector<Task<>> pending;
    constexpr int count = 200;
    for (int i = 0; i < count; ++i) {
        pending.push_back(noteCompletion(store->set(QStringLiteral("mirvo.k"), QString::number(i)), i, order, offThread));
        // True for 0, 50, 100 and 150, which adds four removals numbered 1000, 1050, 1100 and 1150
        // and makes 204 operations in all.
        if (i % 50 == 0)
            pending.push_back(noteCompletion(store->remove(QStringLiteral("mirvo.k")), 1000 + i, order, offThread));
    }
    // Issued before any of the writes has finished, answered after all of them.
    EXPECT_EQ(await(store->get(QStringLiteral("mirvo.k"))), QString::number(count - 1));
    for (auto &task : pending)
        await(std::move(task));
    EXPECT_FALSE(offThread);

    // Rebuilds the order of the calls, which runs 0, 1000, 1, 2 and so on up to 50, 1050, 51. A
    // removal overtaking its write would break it.
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) {
        expected.push_back(i);
        if (i % 50 == 0)
            expected.push_back(1000 + i);
    }
    EXPECT_EQ(order, expected);
}

TEST(SqlitePreferencesStore, ClosingFinishesQueuedWritesFirst)
{
    const QString path = storePath();
    std::vector<int> order;
    bool offThread = false;
    // Declared outside the block so that the tasks outlive the store they were started on.
    std::vector<Task<>> pending;
    {
        auto store = openAt(path);
        for (int i = 0; i < 20; ++i)
            pending.push_back(noteCompletion(store->set(QStringLiteral("mirvo.k"), mixedText(64 * 1024) + QString::number(i)), i, order, offThread));
    }
    // The callers still get their answers after the store is gone.
    for (auto &task : pending)
        await(std::move(task));
    // All twenty operations answered, although the store was destroyed right after they were
    // queued.
    EXPECT_EQ(order.size(), 20u);
    // The suffix 19 belongs to the last write, so closing carried out the whole queue in order and
    // did not drop its tail.
    EXPECT_EQ(await(openAt(path)->get(QStringLiteral("mirvo.k"))), mixedText(64 * 1024) + QStringLiteral("19"));
}

// A file the store must refuse, and must leave exactly as it found it.
struct RefusedFile {
    const char *name;
    // Builds the file at the given path; the test then tries to open it.
    std::function<void(const QString &path)> make;
};

// Opens a file that must be refused and compares its bytes and its folder before and after. The
// folder matters because even a failed opening could leave a journal or log file behind.
void expectRefusedUntouched(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray before = fileBytes(path);
    const QStringList entriesBefore = folderEntries(folder);
    try {
        // A successful opening is reported as a failure, and the comparison below still runs.
        openAt(path);
        ADD_FAILURE() << "opened " << path.toStdString();
    } catch (const PreferencesStoreError &e) {
        std::cout << "[          ] " << e.what() << std::endl;
        // The message has to name the file, so that a reader knows which one was refused.
        EXPECT_TRUE(e.message().contains(path)) << e.what();
        EXPECT_TRUE(e.message().contains(QLatin1String("cannot be opened"))) << e.what();
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(folderEntries(folder), entriesBefore);
}

TEST(SqlitePreferencesStore, RefusesFilesThatAreNotItsOwnAndLeavesThemAlone)
{
    // The files come ever closer to a real store, from plain text to the store's own file with one
    // change. The literal in the second case is taken with length 16, its 15 characters and the
    // closing NUL, so the file begins like SQLite's.
    const std::vector<RefusedFile> cases = {
        {"plain text",
         [](const QString &path) { writePreferencesFile(path, QByteArray("This is a note, not a database.\n").repeated(300)); }},
        {"SQLite header followed by junk",
         [](const QString &path) { writePreferencesFile(path, QByteArray("SQLite format 3", 16) + QByteArray(8192, '\x7f')); }},
        {"damaged schema page",
         [](const QString &path) {
             makeStore(path, {{QStringLiteral("mirvo.a"), QStringLiteral("1")}, {QStringLiteral("mirvo.b"), mixedText(20000)}});
             QByteArray bytes = fileBytes(path);
             // Keeps the loop below within the bytes of the file.
             ASSERT_GT(bytes.size(), 4096);
             // The first 100 bytes are SQLite's file header and stay intact, so the file still
             // passes for a database while the schema that follows is unreadable.
             for (int i = 100; i < 4096; ++i)
                 bytes[i] = char(0xA5);
             writePreferencesFile(path, bytes);
         }},
        {"another program's database",
         [](const QString &path) { runSql(path, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES ('keep me');"); }},
        {"same table without our mark",
         [](const QString &path) { runSql(path, "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL); INSERT INTO preferences VALUES ('k', 'v');"); }},
        {"our mark with an extra table",
         [](const QString &path) {
             makeStore(path, {{QStringLiteral("mirvo.a"), QStringLiteral("1")}});
             // The mark and the expected table are both in place here, so the store has to look at
             // the whole schema to notice the extra table.
             runSql(path, "CREATE TABLE extra (x);");
         }},
        {"a newer version of the store",
         [](const QString &path) {
             makeStore(path, {{QStringLiteral("mirvo.a"), QStringLiteral("1")}});
             // The tables are unchanged; the version number alone is the reason to refuse.
             runSql(path, "PRAGMA user_version = 2;");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = storePath();
        c.make(path);
        // A failed ASSERT inside make returns from its helper or lambda, so the loop has to stop
        // here by itself.
        if (::testing::Test::HasFatalFailure())
            return;
        expectRefusedUntouched(path);
    }
}

TEST(SqlitePreferencesStore, ReadsOnlyTextStoredAsValidUtf8)
{
    // Bytes written behind the store's back: read leniently they would come back
    // with replacement characters, and be stored that way by the next write.
    struct Case {
        const char *name;
        // CAST to TEXT relabels the bytes without checking them, which is how malformed text gets
        // past SQLite.
        const char *sql;
        // Chooses the read that must fail: a bad value shows when it is fetched, a bad key when
        // the keys are listed.
        const char *failing; // "get" or "keys"
    } cases[] = {
        {"a value", "UPDATE preferences SET value = CAST(X'7B227469746C65223A22A0227D' AS TEXT) WHERE key = 'mirvo.k'",
         "get"},
        {"a value cut inside a character", "UPDATE preferences SET value = CAST(X'6F6BE4BA' AS TEXT) WHERE key = 'mirvo.k'",
         "get"},
        {"a key", "INSERT INTO preferences VALUES (CAST(X'6D697276FF' AS TEXT), 'v')", "keys"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = storePath();
        QFile::remove(path);
        makeStore(path, {{QStringLiteral("mirvo.k"), QStringLiteral("before")}});
        runSql(path, c.sql);
        // Taken after the SQL, so the comparison at the end is with the altered file.
        const QByteArray before = fileBytes(path);
        // Opening succeeds even so, as the bad text is noticed when it is read.
        auto store = openAt(path);
        const auto read = [&] {
            if (QLatin1String(c.failing) == QLatin1String("get"))
                await(store->get(QStringLiteral("mirvo.k")));
            else
                await(store->keys());
        };
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const PreferencesStoreError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("is not valid UTF-8 text"))) << e.what();
        }
        // Closes first, so that anything the store might still put into the file would be part of
        // the comparison.
        store.reset();
        EXPECT_EQ(fileBytes(path), before);
    }
}

TEST(SqlitePreferencesStore, NamesALockAsTheCauseOfARefusal)
{
    const QString path = storePath();
    makeStore(path, {{QStringLiteral("mirvo.a"), QStringLiteral("1")}});
    // In write-ahead-log mode another connection could still read beside a writer. In
    // rollback-journal mode an exclusive transaction shuts out readers too.
    runSql(path, "PRAGMA journal_mode=DELETE;");
    // Another program holds the file in a rollback-journal transaction of its own.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE preferences SET value = '2';", nullptr, nullptr, nullptr),
              SQLITE_OK);
    try {
        await(SqlitePreferencesStore::open(path, 0));
        ADD_FAILURE() << "opened";
    } catch (const PreferencesStoreError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("the file is locked by another program"))) << e.what();
    }
    // Discards the other connection's '2', which is why the store finds '1' afterwards.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(await(openAt(path)->get(QStringLiteral("mirvo.a"))), QStringLiteral("1"));
}

TEST(SqlitePreferencesStore, RefusesAFolderAtItsPath)
{
    const QString path = storePath();
    // Creates a folder with the very name that the store file would have.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(openAt(path), PreferencesStoreError);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// Read-only places. Root ignores file modes, so the checks run in a child
// process that gives up root first.
TEST(SqlitePreferencesStore, RefusesReadOnlyPlaces)
{
    // Three places are prepared: a read-only folder without a store, a read-only folder holding
    // one, and a writable folder whose store file is read-only.
    const QString root = tempDir();
    const QString emptyFolder = QDir(root).filePath(QStringLiteral("ro-empty"));
    const QString storeFolder = QDir(root).filePath(QStringLiteral("ro-existing"));
    const QString writable = QDir(root).filePath(QStringLiteral("rw"));
    for (const QString &folder : {emptyFolder, storeFolder, writable})
        ASSERT_TRUE(QDir().mkpath(folder));
    // The stores have to be written before the modes below take the write permission away.
    makeStore(QDir(storeFolder).filePath(QStringLiteral("preferences.sqlite3")), {{QStringLiteral("mirvo.a"), QStringLiteral("1")}});
    makeStore(QDir(writable).filePath(QStringLiteral("readonly.sqlite3")), {{QStringLiteral("mirvo.a"), QStringLiteral("1")}});

    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // Hands the places to the id that the child switches to. The child can then enter and read
        // them, and the modes set below are what stops it from writing.
        for (const QString &p : {root, emptyFolder, storeFolder, writable, QDir(storeFolder).filePath(QStringLiteral("preferences.sqlite3")),
                                 QDir(writable).filePath(QStringLiteral("readonly.sqlite3"))})
            ASSERT_EQ(chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
    }
    chmod(QFile::encodeName(root).constData(), 0755);
    // 0555 lets a folder be listed and entered but not changed, so no store, journal or log file
    // can be created in it.
    chmod(QFile::encodeName(emptyFolder).constData(), 0555);
    chmod(QFile::encodeName(storeFolder).constData(), 0555);
    chmod(QFile::encodeName(QDir(writable).filePath(QStringLiteral("readonly.sqlite3"))).constData(), 0444);

    // No report pipe is needed, as the exit code says everything: 0 when the checks passed and 77
    // when the child could not change its user.
    const auto child = preferences_testing::spawnSelf("PreferencesChild.DISABLED_OpenReadOnlyPlaces",
                                                      {"MIRVO_PREFS_RO_ROOT=" + root.toStdString()}, false);
    ASSERT_GT(child.pid, 0);
    const int status = preferences_testing::waitChild(child.pid);
    // Restored before the test can return or skip, because entries of a folder without write
    // permission cannot be deleted by an ordinary user.
    chmod(QFile::encodeName(emptyFolder).constData(), 0755);
    chmod(QFile::encodeName(storeFolder).constData(), 0755);
    if (status == 77)
        GTEST_SKIP() << "could not give up root";
    EXPECT_EQ(status, 0) << "the child's checks failed (see its output above)";
}

// The child's half of the test above. The DISABLED_ prefix keeps it out of an ordinary run, where
// the folder variable is not set.
TEST(PreferencesChild, DISABLED_OpenReadOnlyPlaces)
{
    const QString root = qEnvironmentVariable("MIRVO_PREFS_RO_ROOT");
    ASSERT_FALSE(root.isEmpty());
    // The group goes first: once the user id is no longer root, the process may not change its
    // group. Exit code 77 tells the parent to skip.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        std::exit(77);
    // File modes do not hold root back, so the checks below would mean nothing while the process
    // is still root.
    ASSERT_NE(geteuid(), 0u);

    const QString emptyFolder = QDir(root).filePath(QStringLiteral("ro-empty"));
    EXPECT_THROW(openAt(QDir(emptyFolder).filePath(QStringLiteral("preferences.sqlite3"))), PreferencesStoreError);
    // The failed opening has left no half-made file in the folder.
    EXPECT_TRUE(folderEntries(emptyFolder).isEmpty());

    // The refusal has to be clear in both cases, whether the folder or the file is what cannot be
    // written.
    expectRefusedUntouched(QDir(root).filePath(QStringLiteral("ro-existing/preferences.sqlite3")));
    expectRefusedUntouched(QDir(root).filePath(QStringLiteral("rw/readonly.sqlite3")));
}

// ---- The memory store ----

TEST(MemoryPreferencesStore, InjectedFailuresReachTheCallerAndChangeNothing)
{
    MemoryPreferencesStore store({{QStringLiteral("mirvo.a"), QStringLiteral("1")}});
    store.setWriteFailure(QStringLiteral("disk full"));
    try {
        await(store.set(QStringLiteral("mirvo.a"), QStringLiteral("2")));
        ADD_FAILURE() << "set succeeded";
    } catch (const PreferencesStoreError &e) {
        // The injected text arrives as the message unchanged.
        EXPECT_EQ(e.message(), QStringLiteral("disk full"));
    }
    // A write failure covers removal as well as setting.
    EXPECT_THROW(await(store.remove(QStringLiteral("mirvo.a"))), PreferencesStoreError);
    EXPECT_EQ(await(store.get(QStringLiteral("mirvo.a"))), QStringLiteral("1"));
    // Failed writes are not counted, so two attempts leave the count at zero.
    EXPECT_EQ(store.writeCount(), 0);

    store.setReadFailure(QStringLiteral("unreadable"));
    EXPECT_THROW(await(store.get(QStringLiteral("mirvo.a"))), PreferencesStoreError);
    // The read failure applies to listing the keys as well as to fetching a value.
    EXPECT_THROW(await(store.keys()), PreferencesStoreError);

    // An empty text turns the write failure off. The read failure stays on, so the result is
    // checked through values(), which still answers.
    store.setWriteFailure({});
    await(store.set(QStringLiteral("mirvo.a"), QStringLiteral("2")));
    EXPECT_EQ(store.values().value(QStringLiteral("mirvo.a")), QStringLiteral("2"));
    EXPECT_EQ(store.writeCount(), 1);
}

} // namespace
