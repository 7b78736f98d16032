/*
 * Checks the memo store's loading, delayed saving, synced installs and storage switches against
 * in-memory storages and a fake clock. A test loads the store first, then edits; the edit stays
 * dirty until the clock passes the save delay or a flush writes it, and the stored JSON is read
 * straight from the storage. Holding or failing a storage's reads and writes stops the store
 * midway, so that a test can edit, flush or install in between. The event counter tells saved
 * edits from synced installs, which raise no event by themselves.
 */
#include "shared/services/account/memo_store.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::MemoryStorage;

// The constructor takes the labels in the order base, local, remote, so "There" marks the synced
// side of a conflict block and "Here" the typed one.
const PersonalMergeLabels kMemoLabels{QStringLiteral("Base"), QStringLiteral("Here"), QStringLiteral("There")};

// A memo over a guest storage and an account storage of the test's, on a fake clock.
struct MemoFixture {
    FakeClock clock;
    std::shared_ptr<MemoryStorage> guest;
    std::shared_ptr<MemoryStorage> account = std::make_shared<MemoryStorage>();
    // Members are built in declaration order, so the clock and the guest storage must stay above
    // the store that receives them.
    MemoStore memo;
    int events = 0;
    int notified = 0;
    // The subscriptions stay last: they are then destroyed first, while the store and the counters
    // their callbacks touch still exist.
    Subscription counting = memo.changes().listen([this](const std::monostate &) { ++events; });
    Subscription listening = memo.listen([this] { ++notified; });

    // Without an argument the guest storage holds no text, the never-stored case; a string is what
    // initialize finds there.
    explicit MemoFixture(std::optional<QString> stored = std::nullopt)
        : guest(std::make_shared<MemoryStorage>(std::move(stored))), memo(guest, clock)
    {
    }

    // Lets the pending save run.
    void pause(qint64 ms)
    {
        clock.advance(ms);
        // Work that the advanced clock made due may still be queued on the event loop, so it is
        // drained before the test looks at the result.
        testing_support::drainEvents();
    }
    // Goes round the store on purpose, so that a test sees what was really written and not what
    // the store believes it wrote.
    static Json stored(const MemoryStorage &storage) { return json::parse(storage.text.value_or(QString())); }
};

TEST(MemoStore, AFreshGuestMemoIsSeededWithTheDefaultAndTheFirstSaveClearsTheMark)
{
    MemoFixture f;
    await(f.memo.initialize(QStringLiteral("Write here")));
    EXPECT_TRUE(f.memo.loaded());
    EXPECT_EQ(f.memo.text(), "Write here");
    // The seed is written as part of initialize, so nothing is left unsaved; it is no edit either,
    // hence the event count of 0 below.
    EXPECT_FALSE(f.memo.dirty());
    EXPECT_TRUE(f.memo.isDefault());
    const Json seeded = MemoFixture::stored(*f.guest);
    EXPECT_EQ(seeded["defaultSeed"], true);
    EXPECT_EQ(seeded["text"], "Write here");
    EXPECT_EQ(seeded["version"], 1);
    // The stamp comes from the injected clock, not yet advanced here, and pins the stored format:
    // UTC with three digits of milliseconds.
    EXPECT_EQ(seeded["updatedAt"], "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(f.memo.updatedAt(), f.clock.now());
    EXPECT_EQ(f.events, 0);

    // Loaded once: every later call joins it.
    await(f.memo.initialize());
    EXPECT_EQ(f.guest->reads, 1);

    f.memo.edit(QStringLiteral("Mine"));
    // An edit alone leaves the mark in place; it goes only when the save has run.
    EXPECT_TRUE(f.memo.isDefault());
    f.pause(MemoStore::saveDelayMs);
    EXPECT_FALSE(f.memo.isDefault());
    EXPECT_FALSE(MemoFixture::stored(*f.guest).contains("defaultSeed"));

    // A seeded memo read back is still the default.
    MemoFixture again(QStringLiteral(R"({"version":1,"text":"Write here","defaultSeed":true})"));
    await(again.memo.initialize(QStringLiteral("Other")));
    EXPECT_TRUE(again.memo.isDefault());
    // The stored document has no updatedAt, so the accessor is empty, and as a document exists
    // nothing is seeded: the write count stays 0.
    EXPECT_FALSE(again.memo.updatedAt());
    EXPECT_EQ(again.guest->writes, 0);
}

TEST(MemoStore, AFailedSeedLeavesTheDefaultUnsavedForTheNextFlush)
{
    MemoFixture f;
    f.guest->failNextWrites = 1;
    await(f.memo.initialize(QStringLiteral("Write here")));
    EXPECT_TRUE(f.memo.loaded());
    // A failed seed does not fail initialize. The text counts as loaded but stays dirty, with the
    // error set, until the flush below writes it.
    EXPECT_TRUE(f.memo.dirty());
    EXPECT_TRUE(f.memo.error());
    EXPECT_TRUE(await(f.memo.flush()));
    EXPECT_EQ(MemoFixture::stored(*f.guest)["text"], "Write here");
    EXPECT_FALSE(f.memo.error());
}

TEST(MemoStore, StoredTextThatIsNoMemoIsSetAsideAndTheMemoLoadsAsNeverStored)
{
    // Each text breaks one rule of a stored memo in turn: an object at the top, version 1, a
    // string as text, a version at all, valid JSON.
    for (const char *bad : {R"([1])", R"({"version":2,"text":"x"})", R"({"version":1,"text":3})", R"({"text":"x"})",
                            "not json"}) {
        SCOPED_TRACE(bad);
        MemoFixture f(QString::fromUtf8(bad));
        await(f.memo.initialize(QStringLiteral("Write here")));
        EXPECT_TRUE(f.memo.loaded());
        // Damaged text is not reported as an error. The load goes on as with an empty storage and
        // the raw text is offered through unreadableText.
        EXPECT_FALSE(f.memo.error());
        EXPECT_EQ(f.memo.text(), "Write here");
        EXPECT_TRUE(f.memo.isDefault());
        EXPECT_EQ(f.memo.unreadableText(), QString::fromUtf8(bad));
        // The seeded document and every later save keep the damaged text.
        EXPECT_EQ(MemoFixture::stored(*f.guest)["unreadable"], bad);
        f.memo.edit(QStringLiteral("kept"));
        EXPECT_TRUE(await(f.memo.flush()));
        EXPECT_EQ(MemoFixture::stored(*f.guest)["text"], "kept");
        EXPECT_EQ(MemoFixture::stored(*f.guest)["unreadable"], bad);

        // Read again, the text set aside stays aside.
        MemoFixture again(f.guest->text);
        // This fixture starts from the document saved above, which is valid but carries the
        // damaged text in its "unreadable" field, so one load has to bring back both.
        await(again.memo.initialize());
        EXPECT_EQ(again.memo.text(), "kept");
        EXPECT_EQ(again.memo.unreadableText(), QString::fromUtf8(bad));
    }
}

TEST(MemoStore, FiveEditsWithinTheDelaySaveOnceWithTheLastText)
{
    MemoFixture f(QStringLiteral(R"({"version":1,"text":"start"})"));
    await(f.memo.initialize());
    for (int i = 1; i <= 5; ++i) {
        f.memo.edit(QStringLiteral("draft %1").arg(i));
        f.pause(90);
    }
    // By now 5 x 90 = 450 ms have passed since the first edit, without a write.
    EXPECT_EQ(f.guest->writes, 0);
    EXPECT_TRUE(f.memo.dirty());
    // The revision counts changes of the text in memory, not saves: five edits make 5 while
    // nothing has been written.
    EXPECT_EQ(f.memo.revision(), 5);
    // The last edit is already 90 ms old, so this pause brings its age to exactly saveDelayMs.
    f.pause(MemoStore::saveDelayMs - 90);
    EXPECT_EQ(f.guest->writes, 1);
    EXPECT_EQ(f.events, 1);
    EXPECT_FALSE(f.memo.dirty());
    EXPECT_EQ(MemoFixture::stored(*f.guest)["text"], "draft 5");
    // The stamp is the time of the save, not of the last edit, which was made saveDelayMs earlier.
    EXPECT_EQ(MemoFixture::stored(*f.guest)["updatedAt"], json::toStd(iso8601::formatUtc(f.clock.now())));
    // Equal text, or edits before the load, change nothing.
    f.memo.edit(QStringLiteral("draft 5"));
    EXPECT_EQ(f.memo.revision(), 5);
}

TEST(MemoStore, AnEditDuringASaveIsSavedByTheSameLoop)
{
    MemoFixture f(QStringLiteral(R"({"version":1,"text":"start"})"));
    await(f.memo.initialize());
    f.memo.edit(QStringLiteral("one"));
    f.guest->holdWrites = true;
    auto flushing = f.memo.flush();
    // Lets the flush get as far as the held write. Otherwise the next edit could come before any
    // write had begun, and the case under test would not arise.
    testing_support::drainEvents();
    EXPECT_TRUE(f.memo.writing());
    f.memo.edit(QStringLiteral("two"));
    // A second flush waits for the write in flight.
    auto waiting = f.memo.flush();
    f.guest->releaseWrites();
    EXPECT_TRUE(await(std::move(flushing)));
    EXPECT_TRUE(await(std::move(waiting)));
    // One write and one event for "one", then the same for "two". The waiting flush adds no third.
    EXPECT_EQ(f.guest->writes, 2);
    EXPECT_EQ(f.events, 2);
    EXPECT_EQ(MemoFixture::stored(*f.guest)["text"], "two");
    EXPECT_FALSE(f.memo.dirty());
    EXPECT_FALSE(f.memo.writing());
}

TEST(MemoStore, AFailedSaveKeepsTheTextDirtyForTheNextTry)
{
    MemoFixture f(QStringLiteral(R"({"version":1,"text":"start"})"));
    await(f.memo.initialize());
    f.memo.edit(QStringLiteral("next"));
    f.guest->failNextWrites = 1;
    EXPECT_FALSE(await(f.memo.flush()));
    EXPECT_TRUE(f.memo.dirty());
    EXPECT_TRUE(f.memo.error());
    // An event belongs to a save that succeeded: the failed try raises none and the retry raises
    // the only one.
    EXPECT_EQ(f.events, 0);
    EXPECT_TRUE(await(f.memo.flush()));
    EXPECT_FALSE(f.memo.error());
    EXPECT_EQ(f.events, 1);
}

TEST(MemoStore, ASyncedTextIsRefusedWhileUnsavedOrWritingOrNotCurrent)
{
    MemoFixture f(QStringLiteral(R"({"version":1,"text":"start"})"));
    await(f.memo.initialize());
    f.memo.edit(QStringLiteral("unsaved"));
    EXPECT_FALSE(await(f.memo.replaceFromSync(QStringLiteral("theirs"), {}, kMemoLabels)));
    EXPECT_EQ(f.memo.text(), "unsaved");

    // The edit is saved first, so that the refusals below have their own causes and not the
    // unsaved text.
    EXPECT_TRUE(await(f.memo.flush()));

    // The callback tells whether the install is still wanted; false refuses it although the memo
    // is saved and idle. An empty callback, as in the calls around this one, asks for no such
    // check.
    EXPECT_FALSE(await(f.memo.replaceFromSync(QStringLiteral("theirs"), [] { return false; }, kMemoLabels)));
    EXPECT_EQ(f.memo.text(), "unsaved");
    const int writes = f.guest->writes;
    f.guest->failNextWrites = 1;
    EXPECT_FALSE(await(f.memo.replaceFromSync(QStringLiteral("theirs"), {}, kMemoLabels)));
    EXPECT_EQ(f.memo.text(), "unsaved");
    EXPECT_EQ(f.guest->writes, writes);

    // One install at a time.
    const qint64 revision = f.memo.revision();
    f.guest->holdWrites = true;
    auto installing = f.memo.replaceFromSync(QStringLiteral("theirs"), [] { return true; }, kMemoLabels);
    testing_support::drainEvents();
    EXPECT_TRUE(f.memo.writing());
    // A second install is refused at once while the first is writing, unlike a second flush, which
    // waits for the write in flight.
    EXPECT_FALSE(await(f.memo.replaceFromSync(QStringLiteral("other"), {}, kMemoLabels)));
    f.guest->releaseWrites();
    EXPECT_TRUE(await(std::move(installing)));
    EXPECT_EQ(f.memo.text(), "theirs");
    EXPECT_EQ(f.memo.savedText(), "theirs");
    // An install moves the revision on like an edit does, though it raises no event.
    EXPECT_EQ(f.memo.revision(), revision + 1);
    EXPECT_EQ(f.events, 1); // the saved edit only
}

TEST(MemoStore, AnEditTypedDuringASyncedInstallIsMergedIntoIt)
{
    // The edit is made while the write of the synced text is held. The expected events are counted
    // right after the install, before the delayed save of a merged text can add one.
    struct Case {
        const char *name, *start, *remote, *typed, *merged;
        int events;
    };
    // The text before the install is the base of a three-way merge. In the first case the remote
    // turns c into C and the typing turns a into A, so both changes stand. In the second both
    // sides change b, and the block lists the remote's line, the base's and then the typed one.
    const Case cases[] = {
        {"different lines: both kept", "a\nb\nc", "a\nb\nC", "A\nb\nc", "A\nb\nC", 0},
        {"the same line: a conflict block with the labels", "a\nb", "a\nB", "a\nX",
         "a\n<<<<<<< There\nB\n||||||| Base\nb\n=======\nX\n>>>>>>> Here", 0},
        {"typed what arrived: saved, one event", "a", "b", "b", "b", 1},
    };
    for (const Case &c : cases) {
        MemoFixture f(QString::fromStdString(Json{{"version", 1}, {"text", c.start}}.dump()));
        await(f.memo.initialize());
        f.guest->holdWrites = true;
        auto installing = f.memo.replaceFromSync(QString::fromUtf8(c.remote), {}, kMemoLabels);
        testing_support::drainEvents();
        f.memo.edit(QString::fromUtf8(c.typed));
        f.guest->releaseWrites();
        EXPECT_TRUE(await(std::move(installing))) << c.name;
        EXPECT_EQ(f.memo.text(), QString::fromUtf8(c.merged)) << c.name;
        // The install's write stored the remote text as it came, so savedText is that and not the
        // merge, which still waits for the delayed save.
        EXPECT_EQ(f.memo.savedText(), QString::fromUtf8(c.remote)) << c.name;
        EXPECT_EQ(f.events, c.events) << c.name;
        // The pending save stores the merged text.
        f.pause(MemoStore::saveDelayMs);
        EXPECT_EQ(MemoFixture::stored(*f.guest)["text"], c.merged) << c.name;
        EXPECT_FALSE(f.memo.dirty()) << c.name;
    }
}

TEST(MemoStore, AnAccountMemoNeverStoredShowsTheDefaultAndWritesNothing)
{
    MemoFixture f(QStringLiteral(R"({"version":1,"text":"guest"})"));
    await(f.memo.initialize());
    const quint64 activation = f.memo.activation();
    f.account->holdReads = true;
    auto activating = f.memo.activate(f.account, QStringLiteral("Account default"));
    // The switch has begun by the time activate hands back its task, without draining events.
    // Edits are dropped until the account's text has been read, which is why the revision is still
    // 0 below.
    EXPECT_TRUE(f.memo.switching());
    f.memo.edit(QStringLiteral("ignored"));
    f.account->releaseReads();
    await(std::move(activating));
    EXPECT_FALSE(f.memo.switching());
    EXPECT_EQ(f.memo.activation(), activation + 1);
    EXPECT_EQ(f.memo.text(), "Account default");
    EXPECT_TRUE(f.memo.isDefault());
    EXPECT_FALSE(f.memo.dirty());
    EXPECT_EQ(f.memo.revision(), 0);
    EXPECT_EQ(f.account->writes, 0);

    // The same storage again is no switch; back to the guest reads it anew.
    await(f.memo.activate(f.account, QStringLiteral("Account default")));
    EXPECT_EQ(f.memo.activation(), activation + 1);
    // A null storage stands for the guest's.
    await(f.memo.activate(nullptr, std::nullopt));
    EXPECT_EQ(f.memo.text(), "guest");
}

TEST(MemoStore, ATextThatCouldNotBeSavedWaitsForItsStorage)
{
    MemoFixture f(QStringLiteral(R"({"version":1,"text":"guest"})"));
    await(f.memo.initialize());
    f.memo.edit(QStringLiteral("guest edit"));
    // This failure lasts until it is cleared, unlike failNextWrites, so the guest edit cannot be
    // saved on the way out. The switch goes through all the same, and the store keeps the text for
    // the guest storage.
    f.guest->writeFailure = QStringLiteral("disk full");
    await(f.memo.activate(f.account, std::nullopt));
    EXPECT_EQ(f.memo.text(), "");
    f.memo.edit(QStringLiteral("account edit"));
    EXPECT_TRUE(await(f.memo.flush()));

    // Back on the guest storage the kept text returns and is saved.
    f.guest->writeFailure.clear();
    await(f.memo.activate(nullptr, std::nullopt));
    EXPECT_EQ(f.memo.text(), "guest edit");
    // Going back has saved the kept text by itself: no flush was called and the clock was not
    // advanced.
    EXPECT_FALSE(f.memo.dirty());
    EXPECT_EQ(MemoFixture::stored(*f.guest)["text"], "guest edit");
    EXPECT_EQ(MemoFixture::stored(*f.account)["text"], "account edit");
}

} // namespace
