#include "repository_kill_plan.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <gtest/gtest.h>
#include <random>

using testing_support::await;

namespace {

void spinMicros(long long micros)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Every commit the writer reported, in order.
std::vector<long long> reportedCommits(const QByteArray &output)
{
    std::vector<long long> out;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.isEmpty())
            out.push_back(line.toLongLong());
    }
    return out;
}

// A writer killed at a random point of a stream of commits leaves, after a
// restart, exactly the document of one completed commit: the last one it
// reported or the one in flight, never a torn or mixed document.
TEST(WorkspaceRepositoryKill, ARestartFindsTheLastCompletedCommit)
{
    const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("preferences.sqlite3"));
    {
        auto store = await(SqlitePreferencesStore::open(path));
        await(store->set(PreferencesStorage::workspaceKey, repository_kill::seedText()));
    }
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    long long next = 0;
    int killedWithReports = 0;
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < 30 && budget.elapsed() < 60000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", first commit " << next);
        QProcess child;
        child.setProgram(QStringLiteral(MIRVO_REPOSITORY_KILL_CHILD));
        child.setArguments({path, QString::number(next)});
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));

        // Let it report a random number of commits (none: killed during start-up
        // or its first commit), then kill it a random moment later.
        QByteArray output;
        const int wanted = std::uniform_int_distribution<int>(0, 6)(random);
        while (output.count('\n') < wanted && child.state() == QProcess::Running) {
            if (child.waitForReadyRead(10000))
                output += child.readAllStandardOutput();
            else
                break;
        }
        spinMicros(std::uniform_int_distribution<int>(0, 40000)(random));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        output += child.readAllStandardOutput();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

        const std::vector<long long> reported = reportedCommits(output);
        for (std::size_t i = 0; i < reported.size(); ++i)
            ASSERT_EQ(reported[i], next + qint64(i));
        const long long lastReported = reported.empty() ? next - 1 : reported.back();
        if (!reported.empty())
            ++killedWithReports;

        auto store = await(SqlitePreferencesStore::open(path));
        WorkspaceRepository repo(std::make_shared<PreferencesStorage>(std::shared_ptr<PreferencesStore>(std::move(store))),
                                 AppSettings::windowsDefaults());
        ASSERT_NO_THROW(await(repo.initialize(QStringLiteral("Asia/Tokyo"))));
        const repository_kill::State found = repository_kill::stateOf(repo.workspace());
        std::optional<long long> matched;
        for (long long k : {lastReported, lastReported + 1}) {
            const repository_kill::State expected = repository_kill::expectedAfter(k);
            if (found.eventIds == expected.eventIds && found.lastViewedDate == expected.lastViewedDate)
                matched = k;
        }
        ASSERT_TRUE(matched) << "the stored document is not that of commit " << lastReported << " or "
                             << lastReported + 1 << " (" << found.eventIds.size() << " events)";
        next = *matched + 1;
    }
    EXPECT_GT(killedWithReports, 0);
    // The documents were past the threshold, so the killed commits ran through the worker.
    EXPECT_GE(repository_kill::expectedAfter(next).eventIds.size(), WorkspaceRepository::backgroundThreshold);
}

} // namespace
