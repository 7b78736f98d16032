/*
 * Kills a child process while it commits to a SQLite preferences file, then opens the file here
 * and checks that it holds the document of one whole commit. The rounds share one file and one
 * fake service, and each goes on from the commit that the round before was found at. The service
 * lives in this process, so the waits for the child have to run the event loop. The sync_kill
 * helpers give the seed text and the state expected after commit k.
 */
#include "fakes/fake_calendar_service.h"
#include "fakes/test_certificates.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/json.h"
#include "support/test_support.h"
#include "sync_kill_plan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <random>

using testing_support::await;

namespace {

// The commit numbers the child printed, in order ("linked" and partial lines left out).
std::vector<long long> killChildCommits(const QByteArray &output)
{
    std::vector<long long> out;
    const QList<QByteArray> lines = output.split('\n');
    // Stops before the last piece, which is empty after a final newline or else a line cut short
    // by the kill. "12\n13" gives 12 alone, as the 13 may be the start of 130.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].isEmpty() && lines[i] != "linked")
            out.push_back(lines[i].toLongLong());
    return out;
}

// A child running the engine against the fake, killed at a random point of a
// stream of commits, restarts to the document of one completed commit: the last
// one it reported or the one in flight, never a torn or mixed document.
TEST(AccountEngineKill, ARestartFindsTheLastAcknowledgedCommitOrTheOneInFlight)
{
    fakes::FakeCalendarService service;
    service.model.addUser(sync_kill::kUser, sync_kill::kToken);
    const QString folder = testing_support::tempDir();
    const QString path = QDir(folder).filePath(QStringLiteral("preferences.sqlite3"));
    const QString authority = QDir(folder).filePath(QStringLiteral("authority.pem"));
    {
        // The block closes the file, and so flushes it, before a child reads it.
        QFile pem(authority);
        ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
        pem.write(fakes::TestCertificates::shared().authority.toPem());
    }
    const ApiConfiguration configuration = sync_kill::configurationFor(service.server.port());
    const QString accountKey = configuration.storageKey(AccountCalendarSyncEngine::accountKeyPrefix + sync_kill::kUser);
    {
        // The store is released at the end of the block, before a child opens the same file.
        auto store = await(SqlitePreferencesStore::open(path));
        await(store->set(accountKey, sync_kill::seedText(QStringLiteral("0E6A1C52-8C8A-4D35-9F0B-1D2E3F4A5B6C"))));
    }
    // Printed when a check fails, so the random choices can be repeated; the timing of the
    // processes still varies.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    // The number of the first commit that the next child is to make.
    long long next = 0;
    int killedWithReports = 0;
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < 20 && budget.elapsed() < 60000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", first commit " << next);
        QProcess child;
        child.setProgram(QStringLiteral(MIRVO_SYNC_KILL_CHILD));
        child.setArguments({path, QString::number(service.server.port()), authority, QStringLiteral("commits"),
                            QString::number(next)});
        QByteArray output;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { output += child.readAllStandardOutput(); });
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));
        const int linksBefore = service.requestCount(QStringLiteral("/sync/pull"));

        // The fake answers in this process: its event loop runs while the child works.
        const int wanted = std::uniform_int_distribution<int>(0, 5)(random);
        // Also ends when the child stops by itself; the check of its exit status below then fails
        // the test.
        ASSERT_TRUE(fakes::waitUntil([&] {
            return int(killChildCommits(output).size()) >= wanted || child.state() != QProcess::Running;
        })) << service.server.describeConnections().toStdString();
        // Up to 40 ms more let the kill land at different points within a commit.
        const int moreMs = std::uniform_int_distribution<int>(0, 40)(random);
        QElapsedTimer extra;
        extra.start();
        fakes::waitUntil([&] { return extra.elapsed() >= moreMs; });
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        // Reads what was still in the pipe, as a line printed just before the kill counts as
        // reported.
        output += child.readAllStandardOutput();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
        if (wanted > 0)
            EXPECT_GT(service.requestCount(QStringLiteral("/sync/pull")), linksBefore);

        const std::vector<long long> reported = killChildCommits(output);
        for (std::size_t i = 0; i < reported.size(); ++i)
            ASSERT_EQ(reported[i], next + qint64(i));
        // With no report the file should still be at the commit before this round, which is the
        // seeded document (-1) in the first round.
        const long long lastReported = reported.empty() ? next - 1 : reported.back();
        if (!reported.empty())
            ++killedWithReports;

        auto opened = await(SqlitePreferencesStore::open(path));
        std::shared_ptr<PreferencesStore> store(std::move(opened));
        AccountCalendarSyncEngine engine(configuration, std::make_shared<CalendarSyncDiagnostics>(), store);
        ASSERT_NO_THROW(await(engine.activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), sync_kill::kToken,
                                              sync_kill::kUser)));
        const sync_kill::State found = sync_kill::stateOf(*engine.readSnapshot());
        std::optional<long long> matched;
        // After the reports 7, 8, 9 the file may hold commit 9, or 10 if the kill came after the
        // write and before its line.
        for (long long k : {lastReported, lastReported + 1})
            if (found == sync_kill::expectedAfter(k))
                matched = k;
        ASSERT_TRUE(matched) << "the stored document is not that of commit " << lastReported << " or "
                             << lastReported + 1 << " (" << found.recordIds.size() << " records)";
        // Keeps the document at or above the worker threshold, so the test goes on covering
        // documents of that size.
        EXPECT_GE(AccountEngineSeam::documentBytes(engine), AccountCalendarSyncEngine::workerThresholdBytes);
        // Goes on from the commit found, not from the one reported: with 9 reported and 10 found,
        // the next child starts at 11.
        next = *matched + 1;
    }
    // If each kill came before the first report, the rounds would say nothing about acknowledged
    // commits.
    EXPECT_GT(killedWithReports, 0);
}

} // namespace
