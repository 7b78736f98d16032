/*
 * Runs the conversation store on in-memory storage and a fake clock, so that tests can count
 * writes, hold them back or make them fail. A store has to be initialized before it writes; after
 * that, changed() leads to a delayed save and flush() saves at once. Results are checked in the
 * stored JSON or by loading a second store from the same storage.
 */
#include "shared/services/ai/ai_conversation_store.h"

#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::MemoryStorage;

namespace {

class ConversationStoreTest : public ::testing::Test {
protected:
    // The clock is installed globally, so TearDown has to remove it before this fixture's member
    // is destroyed.
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override
    {
        // Queued work is run while the fake clock is still installed.
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    // Needs stored text: call it only after a write or after setting the text.
    Json stored() const { return json::parse(*storage->text); }
    void appendMessage(AiConversationStore &store, const char *text)
    {
        // The message is added directly to the conversation, so the store has to be told through
        // changed().
        store.current().messages().push_back(Json{{"role", "user"}, {"text", text}});
        store.changed();
    }

    // Midnight UTC on 1 January 2026.
    FakeClock clock{Instant::fromMillis(1767225600000)};
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
};

Json conversationJson(const std::string &id, const std::string &updatedAt, int messages)
{
    Json list = Json::array();
    // Each text is its message's index, so a test can tell which messages were kept.
    for (int i = 0; i < messages; ++i)
        list.push_back({{"role", i % 2 ? "assistant" : "user"}, {"text", json::toStd(QString::number(i))}});
    return {{"id", id}, {"updatedAt", updatedAt}, {"messages", list}};
}

} // namespace

TEST_F(ConversationStoreTest, AFreshStoreHoldsOneConversationAndWritesOnFlush)
{
    AiConversationStore store(storage);
    EXPECT_FALSE(await(store.flush())) << "not loaded: nothing written";
    EXPECT_EQ(storage->writes, 0);
    await(store.initialize());
    ASSERT_EQ(store.conversations().size(), 1u);
    EXPECT_EQ(store.selectedId(), store.current().id);
    EXPECT_EQ(store.current().id, store.current().id.toLower());
    EXPECT_TRUE(await(store.flush())) << "clean";
    EXPECT_EQ(storage->writes, 0);

    appendMessage(store, "hello");
    // Set after changed() was called, yet the second store below reads it back: flush() writes the
    // state at the time of the flush.
    store.current().calendarMode = false;
    EXPECT_TRUE(await(store.flush()));
    const Json document = stored();
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(json::fromStd(document["selectedId"].get<std::string>()), store.current().id);
    ASSERT_EQ(document["conversations"].size(), 1u);
    EXPECT_EQ(document["conversations"][0]["messages"][0]["text"], "hello");

    AiConversationStore reread(storage);
    await(reread.initialize());
    EXPECT_FALSE(reread.current().calendarMode);
    EXPECT_EQ(reread.current().messages().size(), 1u);

    // The colon of the identity is percent-encoded in the key.
    EXPECT_TRUE(AiConversationStore::storageKey(QStringLiteral("account:7")).endsWith(QStringLiteral(
        "mirvo.ai.conversations.v1.account%3A7")));
}

TEST_F(ConversationStoreTest, LoadingKeepsTheNewestHundredWithTheSelectedOneAndTheirLastHundredMessages)
{
    Json list = Json::array();
    for (int i = 0; i < 120; ++i) {
        // Gives each conversation its own minute: c0 to c59 fall on 10 December and c60 to c119 on
        // 11 December, so a higher number is always newer.
        const QString at = QStringLiteral("2026-01-01T00:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'));
        const QString day = QStringLiteral("2025-12-%1").arg(10 + i / 60, 2, 10, QLatin1Char('0'));
        list.push_back(conversationJson(json::toStd(QStringLiteral("c%1").arg(i)), json::toStd(day + at.mid(10)), i == 119 ? 130 : 1));
    }
    // c0 is the oldest.
    storage->text = json::dumpString(Json{{"version", 1}, {"selectedId", "c0"}, {"conversations", list}});
    AiConversationStore store(storage);
    await(store.initialize());
    // The newest hundred would be c20 to c119. The selected c0 is older than all of them but must
    // stay, so it takes the place of c20.
    ASSERT_EQ(store.conversations().size(), 100u);
    EXPECT_EQ(store.current().id, QStringLiteral("c0"));
    EXPECT_EQ(store.conversations().front()->id, QStringLiteral("c119"));
    EXPECT_EQ(store.conversations().front()->messages().size(), 100u);
    // Of the 130 messages, 0 to 129, the last hundred start at 30.
    EXPECT_EQ(store.conversations().front()->messages().front()["text"], "30");
    const bool hundredthNewestKept = std::any_of(store.conversations().begin(), store.conversations().end(),
                                                 [](const auto &c) { return c->id == QStringLiteral("c20"); });
    EXPECT_FALSE(hundredthNewestKept) << "dropped for the selected one";

    struct Case {
        const char *name;
        const char *text;
    };
    for (const Case c : {Case{"a wrong version", R"({"version":2,"conversations":[]})"},
                         Case{"a system message", R"({"version":1,"conversations":[{"id":"a","updatedAt":"2026-01-01T00:00:00Z","messages":[{"role":"system","text":"x"}]}]})"},
                         Case{"not JSON", "{"}}) {
        SCOPED_TRACE(c.name);
        auto broken = std::make_shared<MemoryStorage>(QString::fromUtf8(c.text));
        AiConversationStore bad(broken);
        try {
            await(bad.initialize());
            ADD_FAILURE() << "loaded";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), AiConversationStore::invalidHistoryMessage);
        }
        EXPECT_FALSE(bad.isLoaded());
    }
}

TEST_F(ConversationStoreTest, WritesAreDebouncedChainedAndAFailedOneIsReported)
{
    AiConversationStore store(storage);
    await(store.initialize());
    store.current().draft = QStringLiteral("typing");
    store.changed(true);
    // One millisecond short of the delay. Events are drained after each step because the write
    // itself runs through the event loop.
    clock.advance(AiConversationStore::saveDelayMs - 1);
    testing_support::drainEvents();
    EXPECT_EQ(storage->writes, 0);
    clock.advance(1);
    testing_support::drainEvents();
    EXPECT_EQ(storage->writes, 1) << "450 ms after the last change";

    // A change while a write is on its way goes out right after it.
    storage->holdWrites = true;
    // "first" is held in flight while "second" is added, so the flush can't contain both.
    // Releasing it finishes that write, and advancing by 0 fires the follow-up that is already
    // due. With the debounced write above, that makes three.
    appendMessage(store, "first");
    auto writing = store.flush();
    testing_support::drainEvents();
    appendMessage(store, "second");
    storage->releaseWrites();
    EXPECT_TRUE(await(std::move(writing)));
    clock.advance(0);
    testing_support::drainEvents();
    EXPECT_EQ(storage->writes, 3);
    EXPECT_EQ(stored()["conversations"][0]["messages"].size(), 2u);

    // Only one write fails. The next flush retries without another changed(), and its success
    // clears the error.
    storage->failNextWrites = 1;
    appendMessage(store, "third");
    EXPECT_FALSE(await(store.flush()));
    EXPECT_EQ(store.lastSaveError(), QStringLiteral("write failed"));
    EXPECT_TRUE(await(store.flush())) << "still dirty: written again, and this time it works";
    EXPECT_FALSE(store.lastSaveError());
}
