/*
 * Checks how the closed state of a hint is read, remembered and written. An answer comes from
 * memory when it is known and from the preferences otherwise, and closing a hint sets memory first
 * and then writes. The preferences are reached through a provider function, so the tests can hand
 * over a store whose reads wait at a gate, one that fails, none at all, or a real file. Each new
 * HintBubbleStore stands for a new run of the program, as it starts with nothing in memory.
 */
#include "shared/services/storage/hint_bubble_store.h"

#include "shared/services/storage/preferences_store.h"
#include "support/held_preferences_store.h"
#include "support/test_support.h"

#include <QDir>
#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;

namespace {

// Starts `task` and keeps its answer when it ends.
template <typename T>
Task<> keepHintAnswer(Task<T> task, std::optional<T> &answer)
{
    // The answer stays empty while the task waits, which lets a test see that a call is still
    // pending. It is held by reference and must outlive the task.
    answer = co_await std::move(task);
}

const QString kHintBubbleId = QStringLiteral("event.export.range.hint");
const QString kHintBubbleKey = QStringLiteral("hintBubble.dismissed.event.export.range.hint");

TEST(HintBubbleStore, CallersOfOneIdShareOneReadAndTheAnswerIsKeptForTheRun)
{
    // Just the stored text "true" means closed; an absent value or any other text such as "yes"
    // means open.
    const struct {
        const char *name;
        std::optional<QString> stored;
        bool closed;
    } cases[] = {
        {"never closed", std::nullopt, false},
        {"closed", QStringLiteral("true"), true},
        {"another value", QStringLiteral("yes"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto prefs = std::make_shared<testing_support::HeldReadPreferences>();
        if (c.stored)
            await(prefs->inner.set(kHintBubbleKey, *c.stored));
        HintBubbleStore store([prefs] { return prefs; });
        // An empty optional means not yet known, which is different from a known false.
        EXPECT_EQ(store.cached(kHintBubbleId), std::nullopt);

        std::optional<bool> first, second;
        runDetached(keepHintAnswer(store.isDismissed(kHintBubbleId), first));
        runDetached(keepHintAnswer(store.isDismissed(kHintBubbleId), second));
        // Runs both calls up to the closed gate, so the second one arrives while the first read is
        // still waiting.
        drainEvents();
        EXPECT_EQ(prefs->reads, 1);
        // Tests whether the optionals hold a value, not the value itself: an early answer of false
        // would fail here too.
        EXPECT_FALSE(first || second);
        EXPECT_EQ(store.cached(kHintBubbleId), std::nullopt);

        // The gate stays open from here on, so the read for the other id below does not wait.
        prefs->gate.complete();
        drainEvents();
        EXPECT_EQ(first, c.closed);
        EXPECT_EQ(second, c.closed);
        EXPECT_EQ(store.cached(kHintBubbleId), c.closed);
        // Known now: no further read, and an answer at once.
        EXPECT_EQ(await(store.isDismissed(kHintBubbleId)), c.closed);
        EXPECT_EQ(prefs->reads, 1);
        // Another id is a read of its own.
        EXPECT_FALSE(await(store.isDismissed(QStringLiteral("other"))));
        EXPECT_EQ(prefs->reads, 2);
    }
}

TEST(HintBubbleStore, AClosePendingReadsCannotUndo)
{
    auto prefs = std::make_shared<testing_support::HeldReadPreferences>();
    HintBubbleStore store([prefs] { return prefs; });
    std::optional<bool> answer;
    // This read starts while nothing is stored, so by itself it would answer false once the gate
    // opens.
    runDetached(keepHintAnswer(store.isDismissed(kHintBubbleId), answer));
    drainEvents();

    runDetached(store.dismiss(kHintBubbleId));
    // Closed at once, before the write and the read end.
    EXPECT_EQ(store.cached(kHintBubbleId), true);
    prefs->gate.complete();
    drainEvents();
    // The late read gives way to the close: its caller hears true, and the cached state is not set
    // back to open.
    EXPECT_EQ(answer, true);
    EXPECT_EQ(store.cached(kHintBubbleId), true);
    EXPECT_EQ(prefs->inner.values(), (QHash<QString, QString>{{kHintBubbleKey, QStringLiteral("true")}}));
}

TEST(HintBubbleStore, WithoutAWorkingStoreHintsCountAsOpenAndCloseForTheRun)
{
    // One store fails both ways and is shared by every use of its provider, so its values can be
    // checked after the loop.
    auto failing = std::make_shared<MemoryPreferencesStore>();
    failing->setReadFailure(QStringLiteral("unreadable"));
    failing->setWriteFailure(QStringLiteral("disk full"));
    const struct {
        const char *name;
        HintBubbleStore::PreferencesProvider provider;
    } cases[] = {
        {"no store yet", [] { return std::shared_ptr<PreferencesStore>(); }},
        {"the store cannot be opened",
         []() -> std::shared_ptr<PreferencesStore> { throw PreferencesStoreError(QStringLiteral("locked")); }},
        {"reads and writes fail", [failing] { return failing; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HintBubbleStore store(c.provider);
        EXPECT_FALSE(await(store.isDismissed(kHintBubbleId)));
        // The failed write is swallowed, and the closed state still holds in memory.
        EXPECT_NO_THROW(await(store.dismiss(kHintBubbleId)));
        EXPECT_EQ(store.cached(kHintBubbleId), true);
        EXPECT_TRUE(await(store.isDismissed(kHintBubbleId)));
        // Another store over the same preferences (the next run) shows it again.
        HintBubbleStore nextRun(c.provider);
        EXPECT_FALSE(await(nextRun.isDismissed(kHintBubbleId)));
    }
    // Nothing got into the failing store, so the closed state seen above came from memory alone.
    EXPECT_TRUE(failing->values().isEmpty());
}

TEST(HintBubbleStore, AStoreOpenedLaterIsUsedOnceThere)
{
    // The provider reads this variable by reference at each call, so the assignment below changes
    // what the store gets.
    std::shared_ptr<PreferencesStore> installed;
    HintBubbleStore store([&installed] { return installed; });
    // An absent store gives the answer open, and that absence must not be remembered for the later
    // dismiss.
    EXPECT_FALSE(await(store.isDismissed(QStringLiteral("a"))));
    auto prefs = std::make_shared<MemoryPreferencesStore>();
    installed = prefs;
    await(store.dismiss(QStringLiteral("b")));
    EXPECT_EQ(prefs->values(), (QHash<QString, QString>{{QStringLiteral("hintBubble.dismissed.b"), QStringLiteral("true")}}));
}

TEST(HintBubbleStore, AClosedHintStaysClosedAfterARestart)
{
    const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("preferences.sqlite3"));
    {
        // The provider shares ownership of the file store. Both owners end with this block, so the
        // file is closed before it is opened again.
        std::shared_ptr<PreferencesStore> file = await(SqlitePreferencesStore::open(path));
        HintBubbleStore store([file] { return file; });
        EXPECT_FALSE(await(store.isDismissed(kHintBubbleId)));
        await(store.dismiss(kHintBubbleId));
    }
    std::shared_ptr<PreferencesStore> file = await(SqlitePreferencesStore::open(path));
    // The key is stored as it is, with no server prefix.
    EXPECT_EQ(await(file->keys()), QStringList{kHintBubbleKey});
    HintBubbleStore store([file] { return file; });
    EXPECT_TRUE(await(store.isDismissed(kHintBubbleId)));
    EXPECT_FALSE(await(store.isDismissed(QStringLiteral("date.background.color.instruction.hint"))));
}

} // namespace
