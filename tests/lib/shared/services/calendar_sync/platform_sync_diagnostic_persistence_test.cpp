#include "fakes/fake_https_server.h"
#include "report_kill_plan.h"
#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr qsizetype kLimit = PlatformSyncDiagnosticPersistence::maxFileBytes;

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

template <typename Failure> QString failureOfQueueCall(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Failure &failure) {
        return failure.message();
    }
    ADD_FAILURE() << "the call succeeded";
    return {};
}

TEST(PlatformSyncDiagnosticPersistence, ReplacesTheQueueFileOfItsRegion)
{
    const QString cache = testing_support::tempDir();
    PlatformSyncDiagnosticPersistence persistence(QStringLiteral("domestic"), cache);
    EXPECT_EQ(persistence.filePath(), cache + QStringLiteral("/diagnostics/domestic/sync-failures.json"));
    EXPECT_EQ(persistence.read(), std::nullopt);

    const QString text = QStringLiteral("{\"version\":1,\"note\":\"\u65E5\u672C\"}");
    persistence.write(text);
    EXPECT_EQ(persistence.read(), text);
    persistence.write(QStringLiteral("{}"));
    EXPECT_EQ(persistence.read(), QStringLiteral("{}"));
    // The temporary folders of the writes are gone.
    EXPECT_EQ(QDir(cache + QStringLiteral("/diagnostics/domestic")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sync-failures.json")});
    EXPECT_EQ(PlatformSyncDiagnosticPersistence(QStringLiteral("overseas"), cache).read(), std::nullopt)
        << "each region has its own file";

    const Json info = persistence.deviceInfo();
    EXPECT_EQ(info["deviceModel"], "Windows");
    EXPECT_EQ(info["osVersion"], QSysInfo::prettyProductName().toStdString());
}

TEST(PlatformSyncDiagnosticPersistence, RefusesWhatIsTooLargeOrNotText)
{
    const QString cache = testing_support::tempDir();
    PlatformSyncDiagnosticPersistence persistence(QStringLiteral("overseas"), cache);
    persistence.write(QStringLiteral("old"));

    // The limit is in bytes of UTF-8: two-byte characters count twice.
    const QString atLimit = QString(kLimit / 2, QChar(u'\u00E9'));
    persistence.write(atLimit);
    EXPECT_EQ(persistence.read()->size(), kLimit / 2);
    EXPECT_EQ(failureOfQueueCall<FormatError>([&] { persistence.write(atLimit + QLatin1Char('x')); }),
              QStringLiteral("The sync failure queue is larger than 7 MiB."));
    EXPECT_EQ(persistence.read(), atLimit) << "the file stays as it was";

    writeRaw(persistence.filePath(), QByteArray(kLimit + 1, 'x'));
    EXPECT_EQ(failureOfQueueCall<FormatError>([&] { persistence.read(); }),
              QStringLiteral("The sync failure queue is larger than 7 MiB."));
    writeRaw(persistence.filePath(), "{\"a\":\"\xC3\x28\"}");
    EXPECT_EQ(failureOfQueueCall<FormatError>([&] { persistence.read(); }),
              QStringLiteral("The sync failure queue is not UTF-8."));
    writeRaw(persistence.filePath(), QByteArray(kLimit, 'y'));
    EXPECT_EQ(persistence.read()->size(), kLimit);
}

TEST(PlatformSyncDiagnosticPersistence, NeedsAKnownRegionAndACacheFolder)
{
    const QString cache = testing_support::tempDir();
    EXPECT_EQ(failureOfQueueCall<ArgumentError>([&] {
                  PlatformSyncDiagnosticPersistence(QStringLiteral("../elsewhere"), cache).write(QStringLiteral("{}"));
              }),
              QStringLiteral("Invalid argument: region"));
    EXPECT_FALSE(QDir(cache + QStringLiteral("/diagnostics")).exists());

    PlatformSyncDiagnosticPersistence homeless(QStringLiteral("overseas"), QString());
    EXPECT_EQ(failureOfQueueCall<StateError>([&] { homeless.write(QStringLiteral("{}")); }),
              QStringLiteral("Missing application data directory"));
    EXPECT_EQ(homeless.read(), std::nullopt);

    // A folder that cannot be made: its parent is a file.
    writeRaw(cache + QStringLiteral("/plain-file"), "x");
    PlatformSyncDiagnosticPersistence blocked(QStringLiteral("overseas"), cache + QStringLiteral("/plain-file"));
    EXPECT_THROW(blocked.write(QStringLiteral("{}")), StateError);
}

// The number a child printed last, among complete lines.
std::optional<long long> lastReportedWrite(const QByteArray &output)
{
    std::optional<long long> last;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        last = lines[i].toLongLong();
    return last;
}

// A child killed at a random point of a stream of writes leaves the file of
// the last write it reported or of the one it was making, always whole.
TEST(PlatformSyncDiagnosticPersistence, AWriterKilledMidWriteLeavesAWholeFile)
{
    const QString cache = testing_support::tempDir();
    PlatformSyncDiagnosticPersistence persistence(QStringLiteral("overseas"), cache);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    std::optional<long long> lastWhole;
    long long next = 0;
    int killedAfterAWrite = 0;
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < 12 && budget.elapsed() < 30000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", first write " << next);
        QProcess child;
        child.setProgram(QStringLiteral(MIRVO_REPORT_KILL_CHILD));
        child.setArguments({cache, QString::number(next)});
        QByteArray output;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { output += child.readAllStandardOutput(); });
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));
        // The child works while this loop runs: some writes, then a little more.
        const int wanted = std::uniform_int_distribution<int>(0, 3)(random);
        ASSERT_TRUE(
            fakes::waitUntil([&] { return output.count('\n') >= wanted || child.state() != QProcess::Running; }));
        const int moreMs = std::uniform_int_distribution<int>(0, 30)(random);
        QElapsedTimer extra;
        extra.start();
        fakes::waitUntil([&] { return extra.elapsed() >= moreMs; });
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        output += child.readAllStandardOutput();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

        const std::optional<long long> reported = lastReportedWrite(output);
        if (reported) {
            ++killedAfterAWrite;
            lastWhole = reported;
        }
        const std::optional<QString> text = persistence.read();
        std::optional<long long> found;
        if (text) {
            const Json stored = json::parse(*text);
            found = stored["write"].get<long long>();
            ASSERT_EQ(*text, report_kill::queueText(*found)) << "write " << *found << " is not whole";
        }
        const long long inFlight = reported ? *reported + 1 : next;
        ASSERT_TRUE(found == lastWhole || found == inFlight)
            << "found " << (found ? *found : -1) << ", last whole " << (lastWhole ? *lastWhole : -1);
        lastWhole = found;
        next = inFlight + 1;
    }
    EXPECT_GT(killedAfterAWrite, 0);
}

} // namespace
