// Two windows of the program on one store: neither loses the other's edits.

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

CalendarEvent windowEvent(const QString &id, const QString &title = {})
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = title.isEmpty() ? QStringLiteral("Event ") + id : title;
    f.start = QStringLiteral("2025-03-04T01:00:00.000Z");
    f.end = QStringLiteral("2025-03-04T02:00:00.000Z");
    return CalendarEvent(std::move(f));
}

QStringList windowEventIds(const WorkspaceRepository &repo)
{
    QStringList ids;
    for (const CalendarEvent &e : repo.events())
        ids << e.id();
    ids.sort();
    return ids;
}

// One window: a repository over the shared store, counting what its listeners hear.
struct StoreWindow {
    std::unique_ptr<WorkspaceRepository> repo;
    int told = 0;
    Subscription listening;

    explicit StoreWindow(std::shared_ptr<PreferencesStore> store)
    {
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(std::move(store)),
                                                     AppSettings::windowsDefaults());
        listening = repo->listen([this] { ++told; });
        await(repo->initialize(QStringLiteral("Europe/Berlin")));
        told = 0;
    }
};

// The message of the error the task ends with; empty when it succeeds.
QString windowErrorOf(Task<> task)
{
    try {
        await(std::move(task));
    } catch (const MirvoError &e) {
        return e.message();
    }
    return {};
}

} // namespace

// Each window's commit goes onto what the other stored; a reload shows it.
TEST(WorkspaceRepositoryWindows, CommitsGoOntoTheOtherWindowsDocument)
{
    auto store = std::make_shared<MemoryPreferencesStore>();
    StoreWindow a(store), b(store);
    await(a.repo->saveEvent(windowEvent("A1")));
    // B has not seen A1; its commit reads A's document first and keeps A1.
    await(b.repo->saveEvent(windowEvent("B1")));
    EXPECT_EQ(windowEventIds(*b.repo), (QStringList{"A1", "B1"}));
    EXPECT_GE(b.told, 2) << "told of A's document, then of its own change";
    const Json stored = json::parse(store->values().value(PreferencesStorage::workspaceKey));
    EXPECT_EQ(stored["events"].size(), 2u);

    // A sees B's edit once it reloads; a second reload finds nothing new.
    EXPECT_EQ(windowEventIds(*a.repo), (QStringList{"A1"}));
    const qint64 before = a.repo->revision();
    await(a.repo->reload());
    EXPECT_EQ(windowEventIds(*a.repo), (QStringList{"A1", "B1"}));
    EXPECT_GT(a.repo->revision(), before);
    const int told = a.told;
    await(a.repo->reload());
    EXPECT_EQ(a.told, told);

    // A change checked against what the caller saw fails when the other
    // window changed that event meanwhile; the window then shows the other's.
    const auto titleOfA1 = [](const WorkspaceRepository &repo) {
        for (const CalendarEvent &e : repo.events()) {
            if (e.id() == "A1")
                return e;
        }
        return CalendarEvent(CalendarEvent::Fields{});
    };
    const qint64 revision = titleOfA1(*a.repo).localRevision().value_or(1);
    await(b.repo->reload());
    await(b.repo->saveEvent(windowEvent("A1", "Renamed by B"), revision));
    EXPECT_EQ(windowErrorOf(a.repo->saveEvent(windowEvent("A1", "Renamed by A"), revision)),
              "The event changed. Reopen it before saving.");
    EXPECT_EQ(titleOfA1(*a.repo).title(), "Renamed by B");
}

TEST(WorkspaceRepositoryWindows, UnreadableDocumentOfTheOtherWindowIsNotWrittenOver)
{
    auto store = std::make_shared<MemoryPreferencesStore>();
    StoreWindow a(store);
    await(store->set(PreferencesStorage::workspaceKey, QStringLiteral("{not a document")));
    EXPECT_FALSE(windowErrorOf(a.repo->saveEvent(windowEvent("A1"))).isEmpty());
    EXPECT_EQ(store->values().value(PreferencesStorage::workspaceKey), "{not a document");
    EXPECT_EQ(a.repo->storageStatus(), WorkspaceRepository::storageCorrupt);
}

// The file store checks and writes in one transaction; two connections to
// one file are two processes to SQLite.
TEST(WorkspaceRepositoryWindows, FileStoreWritesOnlyOverWhatTheWriterSaw)
{
    const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("preferences.sqlite3"));
    std::shared_ptr<PreferencesStore> one = await(SqlitePreferencesStore::open(path));
    std::shared_ptr<PreferencesStore> two = await(SqlitePreferencesStore::open(path));
    const QString key = QStringLiteral("k");
    ConditionalWrite first = await(one->setUtf8If(key, std::nullopt, "1"));
    EXPECT_TRUE(first.written);
    ConditionalWrite late = await(two->setUtf8If(key, std::nullopt, "2"));
    EXPECT_FALSE(late.written);
    EXPECT_EQ(late.newer, QStringLiteral("1"));
    EXPECT_TRUE(await(two->setUtf8If(key, QByteArray("1"), "2")).written);
    EXPECT_FALSE(await(one->setUtf8If(key, QByteArray("1"), "3")).written);
    EXPECT_EQ(await(one->get(key)), QStringLiteral("2"));

    EXPECT_FALSE(await(one->getIfChanged(key, QByteArray("2"))).has_value());
    const std::optional<StoredText> changed = await(one->getIfChanged(key, QByteArray("1")));
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->text, QStringLiteral("2"));
    await(two->remove(key));
    const std::optional<StoredText> removed = await(one->getIfChanged(key, QByteArray("2")));
    ASSERT_TRUE(removed.has_value());
    EXPECT_FALSE(removed->text.has_value());
    EXPECT_FALSE(await(one->getIfChanged(key, std::nullopt)).has_value());
}

// Two real processes, each a window's repository on the same file, 100 edits
// each: alternately, then both at once. Every edit is stored, and each ends
// showing all of them.
TEST(WorkspaceRepositoryWindows, TwoProcessesKeepEveryEdit)
{
    const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("preferences.sqlite3"));
    const auto start = [&](QProcess &p) {
        p.setProgram(QStringLiteral(MIRVO_TWO_WINDOWS_EDITOR));
        p.setArguments({path});
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        EXPECT_TRUE(p.waitForStarted(10000));
    };
    // Sends one command and waits for its one-line answer.
    const auto ask = [](QProcess &p, const QByteArray &command) {
        p.write(command + "\n");
        while (!p.canReadLine()) {
            if (!p.waitForReadyRead(60000))
                return QByteArray("no answer to " + command);
        }
        return p.readLine().trimmed();
    };
    QProcess a, b;
    start(a);
    EXPECT_EQ(ask(a, "ready"), "ready");
    start(b);
    EXPECT_EQ(ask(b, "ready"), "ready");

    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(ask(a, "save A" + QByteArray::number(i)), "saved");
        ASSERT_EQ(ask(b, "save B" + QByteArray::number(i)), "saved");
    }
    // At once: both are told before either answers.
    a.write("burst A 50 50\n");
    b.write("burst B 50 50\n");
    for (QProcess *p : {&a, &b}) {
        while (!p->canReadLine())
            ASSERT_TRUE(p->waitForReadyRead(120000)) << "a burst did not end";
        EXPECT_EQ(p->readLine().trimmed(), "saved");
    }
    EXPECT_EQ(ask(a, "reload"), "200");
    EXPECT_EQ(ask(b, "reload"), "200");
    for (QProcess *p : {&a, &b}) {
        p->write("quit\n");
        EXPECT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    auto store = await(SqlitePreferencesStore::open(path));
    const Json stored = json::parse(*await(store->get(PreferencesStorage::workspaceKey)));
    EXPECT_EQ(stored["events"].size(), 200u);
}
