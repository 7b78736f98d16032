/*
 * Kills a child process in the middle of a sync round and checks that the next round on the same
 * SQLite file finishes the work. Device A exists only in that file and is opened afresh for each
 * stage, first here, then in the child, then here again, while device B stays in memory. Both talk
 * over TLS to one fake service, whose stored objects and request counts show what was really
 * pushed. The sync state in A's file carries the knowledge of the applied push across the kill.
 */
#include "fakes/fake_personal_data_routes.h"
#include "fakes/test_certificates.h"
#include "lib/shared/services/account/personal_data_fixture.h"
#include "shared/services/storage/preferences_store.h"
#include "stored_personal_device.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>

namespace personal_data_kill_test {

using fakes::FakePersonalDataRoutes;
using personal_kill::kUser;
using personal_testing::await;
using Status = PersonalSyncStatus;

// The stores paint with these numbers, while month payloads name the colours: kRed comes back as
// "red" and kBlue as "blue" below.
constexpr quint32 kRed = 0xFFFF3B30u;
constexpr quint32 kBlue = 0xFF007AFFu;

// Device A lives on a SQLite file that a child process syncs and is killed
// on; device B is the same user's other device, in this process.
class PersonalDataKill : public ::testing::Test {
protected:
    PersonalDataKill()
    {
        service.model.addUser(kUser, personal_kill::kToken);
        // The child cannot share this process's certificate objects, so the authority goes to it
        // as a file. Leaving the constructor closes the file and so flushes it, before the child
        // is started.
        QFile pem(authority);
        EXPECT_TRUE(pem.open(QIODevice::WriteOnly));
        pem.write(fakes::TestCertificates::shared().authority.toPem());
    }

    // Device A as the file holds it now.
    std::unique_ptr<personal_kill::StoredPersonalDevice> openA()
    {
        std::shared_ptr<PreferencesStore> store(await(SqlitePreferencesStore::open(path)));
        auto device =
            std::make_unique<personal_kill::StoredPersonalDevice>(store, service.configuration(), service.clientTls());
        await(device->open());
        return device;
    }
    static Json monthDays(personal_kill::StoredPersonalDevice &device, const char *key)
    {
        const std::optional<PersonalLocalValue> value =
            device.personal.valueOf({QString::fromLatin1(key), PersonalDataType::dateColorMonth});
        // A month without a value gives a null JSON, which named() turns into an empty map.
        return value ? (*value->data)["days"] : Json();
    }
    // A month's days by date, whatever their order.
    static std::map<std::string, std::string> named(const Json &days)
    {
        std::map<std::string, std::string> out;
        if (days.is_object())
            for (auto it = days.begin(); it != days.end(); ++it)
                out[it.key()] = it->get<std::string>();
        return out;
    }
    static Json state(personal_kill::StoredPersonalDevice &device)
    {
        // Reads the engine's saved state straight from the store, so that the test sees what would
        // survive a kill.
        const std::optional<QString> text = await(device.store->get(device.engine.stateKey(kUser)));
        return text ? json::parse(*text) : Json();
    }
    Status syncB()
    {
        // The callback never withdraws the round, so B's syncs run to their end.
        return await(engineB.synchronize(
            QStringLiteral("DEVICE-B"), [] { return true; }, personal_kill::kLabels, personal_kill::kToken, kUser));
    }

    // Each member is built from ones above it: the service from the clock, the routes from the
    // service, the paths from the folder and the engine from the service and b.
    FakeClock serverClock;
    fakes::FakeCalendarService service{serverClock};
    FakePersonalDataRoutes routes{service};
    QString folder = testing_support::tempDir();
    QString path = QDir(folder).filePath(QStringLiteral("preferences.sqlite3"));
    QString authority = QDir(folder).filePath(QStringLiteral("authority.pem"));
    personal_testing::PersonalDataFixture b{kUser};
    PersonalDataSyncEngine engineB{
        service.configuration(),
        std::make_shared<CalendarSyncPreferencesStorage>(std::make_shared<MemoryPreferencesStore>()), b.personal,
        PersonalDataSyncEngine::Options{&b.clock, service.clientTls()}};
};

// A's edits of the memo and of a month merge with B's; the child pushes the
// merged values, the service applies them and the child is killed before it
// installs them. The next round on the file installs both and sends nothing again.
TEST_F(PersonalDataKill, AChildKilledBetweenTheAppliedPushAndTheInstallLeavesTheInstallToTheNextRound)
{
    {
        // The block ends device A, so that its next opening starts from the file alone.
        auto a = openA();
        a->memo.edit(QStringLiteral("one\ntwo\nthree"));
        ASSERT_TRUE(await(a->memo.flush()));
        await(a->colors.paint(CivilDate{2024, 5, 1}, kRed));
        ASSERT_EQ(await(a->sync()), Status::completed);
    }
    ASSERT_EQ(syncB(), Status::completed);
    // B now holds A's three lines and red first day as the common base, and changes the third line
    // and the third day.
    b.memo.edit(QStringLiteral("one\ntwo\nTHREE"));
    ASSERT_TRUE(await(b.memo.flush()));
    await(b.colors.paint(CivilDate{2024, 5, 3}, kBlue));
    ASSERT_EQ(syncB(), Status::completed);
    {
        auto a = openA();
        // A changes the first line and the second day, and is not synced here. The child's round
        // thus finds changes on both sides that do not overlap: ONE, two, THREE, and days 01 and
        // 02 red with 03 blue.
        a->memo.edit(QStringLiteral("ONE\ntwo\nthree"));
        ASSERT_TRUE(await(a->memo.flush()));
        await(a->colors.paint(CivilDate{2024, 5, 2}, kRed));
    }

    QProcess child;
    QByteArray output;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { output += child.readAllStandardOutput(); });
    child.start(QStringLiteral(MIRVO_PERSONAL_KILL_CHILD), {path, QString::number(service.server.port()), authority});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Also stops waiting when the child exits early; the assertion below then fails at once and
    // shows the child's output.
    ASSERT_TRUE(fakes::waitUntil([&] { return output.contains("pushed\n") || child.state() != QProcess::Running; }));
    ASSERT_EQ(child.state(), QProcess::Running) << output.toStdString() << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    // A crash exit proves that the kill ended the child, and not that it had finished its round.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The service holds the merged values; the file still has A's own.
    const FakePersonalDataRoutes::Object *note =
        routes.find(kUser, QStringLiteral("NOTE"), FakePersonalDataRoutes::noteKeyOf(kUser));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->payload["text"], "ONE\ntwo\nTHREE");
    const std::map<std::string, std::string> merged{{"01", "red"}, {"02", "red"}, {"03", "blue"}};
    EXPECT_EQ(named(routes.find(kUser, QStringLiteral("DATE_COLOR_MONTH"), QStringLiteral("2024-05"))->payload["days"]),
              merged);
    auto a = openA();
    EXPECT_EQ(a->memo.text(), QStringLiteral("ONE\ntwo\nthree"));
    EXPECT_EQ(named(monthDays(*a, "2024-05")), (std::map<std::string, std::string>{{"01", "red"}, {"02", "red"}}));
    for (const char *key : {"NOTE/MAIN", "DATE_COLOR_MONTH/2024-05"}) {
        // The record that the service confirmed the push reached the file before the kill. From it
        // the next round can tell that only the install is left.
        const Json pending = state(*a)["objects"][key]["pending"];
        EXPECT_EQ(pending["confirmed"], true) << key;
    }

    // Counted before the round, so that any further push would show as a difference.
    const int pushes = service.requestCount(FakePersonalDataRoutes::pushPath);
    ASSERT_EQ(await(a->sync()), Status::completed);
    EXPECT_EQ(a->memo.text(), QStringLiteral("ONE\ntwo\nTHREE"));
    EXPECT_EQ(named(monthDays(*a, "2024-05")), merged);
    EXPECT_EQ(service.requestCount(FakePersonalDataRoutes::pushPath), pushes);
    for (const char *key : {"NOTE/MAIN", "DATE_COLOR_MONTH/2024-05"})
        EXPECT_FALSE(state(*a)["objects"][key].contains("pending")) << key;
}

} // namespace personal_data_kill_test
