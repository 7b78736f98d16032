/*
 * Checks that a storage keeps one text under one key of a preferences store. The storage adds no
 * copy or error handling that a caller could notice: writes replace the text, and failures of the
 * store come through as they are. Several storages can share one store as long as their keys
 * differ.
 */
#include "shared/services/storage/preferences_storage.h"
#include "support/test_support.h"

#include <QDir>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

TEST(PreferencesStorage, KeepsItsTextUnderTheWorkspaceKey)
{
    auto store = std::make_shared<MemoryPreferencesStore>();
    PreferencesStorage storage(store);
    EXPECT_EQ(storage.key(), QStringLiteral("mirvo.workspace.v1"));
    // Before the first write there is no text at all, which is not the same as an empty one.
    EXPECT_EQ(await(storage.read()), std::nullopt);

    await(storage.write(QStringLiteral("{\"version\":1}")));
    await(storage.write(QStringLiteral("{\"version\":2}")));
    EXPECT_EQ(await(storage.read()), QStringLiteral("{\"version\":2}"));
    EXPECT_EQ(store->values(), (QHash<QString, QString>{{QStringLiteral("mirvo.workspace.v1"), QStringLiteral("{\"version\":2}")}}));
}

TEST(PreferencesStorage, StoragesOnOtherKeysShareOneStoreWithoutMixing)
{
    auto store = std::make_shared<MemoryPreferencesStore>();
    PreferencesStorage workspace(store);
    PreferencesStorage trash(store, QStringLiteral("mirvo.event-trash.v1.guest"));
    await(workspace.write(QStringLiteral("w")));
    // The shared store already holds the workspace text, so an empty answer here shows that each
    // storage looks under its own key.
    EXPECT_EQ(await(trash.read()), std::nullopt);
    await(trash.write(QStringLiteral("t")));
    EXPECT_EQ(await(workspace.read()), QStringLiteral("w"));
    EXPECT_EQ(await(trash.read()), QStringLiteral("t"));
}

TEST(PreferencesStorage, StoreFailuresReachTheCaller)
{
    auto store = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{{PreferencesStorage::workspaceKey, QStringLiteral("old")}});
    PreferencesStorage storage(store);
    store->setWriteFailure(QStringLiteral("disk full"));
    EXPECT_THROW(await(storage.write(QStringLiteral("new"))), PreferencesStoreError);
    // The failed write left the earlier text in place, and reading still works because the two
    // failures are set separately.
    EXPECT_EQ(await(storage.read()), QStringLiteral("old"));
    store->setReadFailure(QStringLiteral("unreadable"));
    EXPECT_THROW(await(storage.read()), PreferencesStoreError);
}

TEST(PreferencesStorage, OverTheFileStoreTheTextOutlivesTheStore)
{
    const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("preferences.sqlite3"));
    {
        // The storage is the sole owner of this store, so the end of the block closes the file
        // before it is opened again.
        PreferencesStorage storage(await(SqlitePreferencesStore::open(path)));
        await(storage.write(QStringLiteral("document")));
    }
    PreferencesStorage storage(await(SqlitePreferencesStore::open(path)));
    EXPECT_EQ(await(storage.read()), QStringLiteral("document"));
}

} // namespace
