#include "preferences_child_process.h"
#include "shared/services/storage/preferences_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <iostream>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

using testing_support::await;

namespace {

const QString kCrashKey = QStringLiteral("mirvo.workspace.v1");
constexpr qsizetype kBody = 2 * 1024 * 1024;

// A value that tells whether it arrived whole: its header names its sequence
// number and length, and the body is one letter chosen by the number's parity.
QString crashValue(long long seq)
{
    return QStringLiteral("seq=%1;len=%2;").arg(seq).arg(kBody) + QString(kBody, seq % 2 ? QChar(u'B') : QChar(u'A'));
}

// The sequence number of a whole value, or -1 for anything torn or foreign.
long long wholeValueSeq(const QString &value)
{
    static const QRegularExpression header(QStringLiteral("^seq=(\\d+);len=(\\d+);"));
    const auto match = header.match(value);
    if (!match.hasMatch())
        return -1;
    const long long seq = match.captured(1).toLongLong();
    const qsizetype length = match.captured(2).toLongLong();
    const QChar letter = seq % 2 ? QChar(u'B') : QChar(u'A');
    if (length != kBody || value.size() != match.capturedLength() + length)
        return -1;
    if (value.count(letter) != length)
        return -1;
    return seq;
}

void busyWaitMicros(long long micros)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// A process killed in the middle of a write leaves the last completed value or
// the one in flight, never a torn one, and never loses a completed write.
TEST(SqlitePreferencesStoreCrash, KilledWriterLeavesAWholeValue)
{
    const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("preferences.sqlite3"));
    {
        auto store = await(SqlitePreferencesStore::open(path));
        await(store->set(kCrashKey, crashValue(0)));
    }

    std::mt19937 random(20260101);
    long long stored = 0;
    int inFlightKept = 0;
    constexpr int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const long long first = stored + 1;
        const auto child = preferences_testing::spawnSelf(
            "PreferencesChild.DISABLED_WriteUntilKilled",
            {"MIRVO_PREFS_CRASH_PATH=" + path.toStdString(), "MIRVO_PREFS_CRASH_FIRST=" + std::to_string(first)}, true);
        ASSERT_GT(child.pid, 0);

        // The child reports first - 1 once the store is open, then every completed write.
        long long completed = -1;
        const int reportsBeforeKill = int(random() % 3) + 1;
        bool alive = true;
        for (int i = 0; i < reportsBeforeKill && alive; ++i) {
            long long report = 0;
            alive = preferences_testing::readReport(child.reportFd, report, 30000);
            if (alive)
                completed = std::max(completed, report);
        }
        ASSERT_TRUE(alive) << "the writer stopped before it was killed";
        busyWaitMicros(std::uniform_int_distribution<long long>(0, 30000)(random));
        kill(child.pid, SIGKILL);
        const int status = preferences_testing::waitChild(child.pid);
        long long report = 0;
        while (preferences_testing::readReport(child.reportFd, report, 30000))
            completed = std::max(completed, report);
        close(child.reportFd);
        ASSERT_EQ(status, -SIGKILL);
        ASSERT_GE(completed, first - 1);

        auto store = await(SqlitePreferencesStore::open(path));
        const auto value = await(store->get(kCrashKey));
        ASSERT_TRUE(value.has_value());
        const long long seq = wholeValueSeq(*value);
        ASSERT_NE(seq, -1) << "torn value of " << value->size() << " characters";
        // The last completed write, or the one that was in flight.
        ASSERT_TRUE(seq == completed || seq == completed + 1) << "stored " << seq << ", completed " << completed;
        inFlightKept += seq == completed + 1;
        EXPECT_EQ(await(store->keys()), QStringList{kCrashKey});
        stored = seq;
    }
    std::cout << "[          ] " << rounds << " kills, " << stored << " values written, " << inFlightKept
              << " in-flight writes found committed" << std::endl;

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
}

// The writer of the test above, run in a child process of its own.
TEST(PreferencesChild, DISABLED_WriteUntilKilled)
{
    const QString path = qEnvironmentVariable("MIRVO_PREFS_CRASH_PATH");
    const long long first = qEnvironmentVariable("MIRVO_PREFS_CRASH_FIRST").toLongLong();
    ASSERT_FALSE(path.isEmpty());
    auto store = await(SqlitePreferencesStore::open(path));
    preferences_testing::sendReport(first - 1);
    // Bounded in case nobody kills it. Every other write does not wait for the
    // disk, which a killed process must not lose either.
    for (long long seq = first; seq < first + 2000; ++seq) {
        if (seq % 2)
            await(store->setUtf8Unsynced(kCrashKey, crashValue(seq).toUtf8()));
        else
            await(store->set(kCrashKey, crashValue(seq)));
        preferences_testing::sendReport(seq);
    }
}

} // namespace
