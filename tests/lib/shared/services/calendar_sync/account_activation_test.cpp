/*
 * Activates accounts against the fixture's key-value store and checks what the engine then holds
 * and what the store keeps. A test plants raw text under a storage key, calls activate(), and
 * compares the engine's snapshot, phase and activation count with that text. Later activations in
 * a test act on the same engine and store, so the order of steps counts: an account already loaded
 * is read again only under a different token.
 */
#include "account_engine_fixture.h"

using namespace account_sync_testing;
using testing_support::await;

namespace {

// Unlike the account key, this one carries no user id, so two users of one store share a device
// id.
const QString kDeviceKey = QStringLiteral("mirvo.calendar.device.v1");

class AccountActivation : public ::testing::Test, protected EngineFixture {};

TEST_F(AccountActivation, ANewAccountGetsItsDocumentAndTheDeviceItsId)
{
    activate();
    const QString device = store->values.value(kDeviceKey);
    // The fixed 4 and the digit from 89AB are the version and variant marks of a random UUID;
    // lower case or braces would fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(device)
                    .hasMatch());
    // Compared as text, so the order of keys and the lack of spaces are pinned along with the
    // values.
    EXPECT_EQ(store->values.value(kAccountKey),
              QStringLiteral(R"({"version":1,"userId":"1001","deviceId":"%1","records":{},"outbox":{},"hidden":[],)"
                             R"("baselineReady":false,"scope":{"type":"ALL","displayTimeZone":"Asia/Tokyo","revision":1}})")
                  .arg(device));
    EXPECT_EQ(*engine->readSnapshot(), stored());
    EXPECT_EQ(engine->deviceId(), device);
    EXPECT_EQ(engine->phase(), QStringLiteral("IDLE"));
    EXPECT_EQ(engine->userId(), kUser);

    // A second user of the device gets the same device id in a document of its own.
    activate(QStringLiteral("2002"), QStringLiteral("token-2002"));
    EXPECT_EQ(stored(QStringLiteral("mirvo.calendar.account.v1.2002"))["deviceId"], device.toStdString());
    EXPECT_EQ(store->values.value(kDeviceKey), device);
}

TEST_F(AccountActivation, TheSameTokenDoesNotReloadAnotherDoes)
{
    activate();
    const AccountSnapshot loaded = engine->readSnapshot();
    const qint64 generation = engine->activationCount();
    const int reads = store->reads;
    activate();
    // Snapshots compare by identity here, and by content once dereferenced, as the renewed token
    // below shows: another object, equal content.
    EXPECT_EQ(engine->readSnapshot(), loaded);
    EXPECT_EQ(engine->activationCount(), generation);
    // An unchanged read count shows that the repeated call never went to the store.
    EXPECT_EQ(store->reads, reads);

    activate(kUser, QStringLiteral("token-renewed"));
    EXPECT_EQ(engine->activationCount(), generation + 1);
    EXPECT_GT(store->reads, reads);
    EXPECT_NE(engine->readSnapshot(), loaded);
    EXPECT_EQ(*engine->readSnapshot(), *loaded);
}

// A stored document the engine cannot take is refused and left byte for byte;
// the engine stays bound with an empty document, and the next activation tries again.
TEST_F(AccountActivation, AStoredDocumentItCannotReadIsKept)
{
    const QString unreadable = QStringLiteral("The saved calendar account could not be read. Existing data has been retained.");
    // Only the first text fails to parse and reports the parser's message; the others are valid
    // JSON of the wrong version, user or shape and share one message.
    const struct {
        const char *name;
        QString text;
        QString message;
    } cases[] = {
        {"not JSON", QStringLiteral("{\"version\":1,"), QStringLiteral("Invalid JSON")},
        {"version 2", QStringLiteral(R"({"version":2,"userId":"1001","records":{},"outbox":{}})"), unreadable},
        {"another user", QStringLiteral(R"({"version":1,"userId":"2002","records":{},"outbox":{}})"), unreadable},
        {"user as a number", QStringLiteral(R"({"version":1,"userId":1001,"records":{},"outbox":{}})"), unreadable},
        {"records a list", QStringLiteral(R"({"version":1,"userId":"1001","records":[],"outbox":{}})"), unreadable},
        {"no outbox", QStringLiteral(R"({"version":1,"userId":"1001","records":{}})"), unreadable},
        {"a list", QStringLiteral("[1]"), unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->values.insert(kAccountKey, c.text);
        const qint64 generation = engine->activationCount();
        try {
            // The case name is appended to the token, so each case activates with a token of its
            // own.
            activate(kUser, kToken + QString::fromLatin1(c.name));
            ADD_FAILURE() << "activation passed";
        } catch (const MirvoError &failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
        EXPECT_EQ(store->values.value(kAccountKey), c.text);
        EXPECT_EQ(*engine->readSnapshot(), Json::object());
        EXPECT_EQ(engine->phase(), QStringLiteral("INITIALIZING"));
        EXPECT_EQ(engine->userId(), kUser);
        // A failed load still counts as an activation.
        EXPECT_EQ(engine->activationCount(), generation + 1);
        // Commits on the empty document refuse.
        auto refused = commit([](Json &doc) { doc["x"] = 1; });
        // The commit is started outside the macro, so the refusal has to arrive through the
        // awaited result.
        EXPECT_THROW(await(std::move(refused)), CalendarSyncFailure);
    }
    // Mended text loads on the next try, with the same token.
    store->values.insert(kAccountKey, QStringLiteral(R"({"version":1,"userId":"1001","records":{},"outbox":{"M":{"attempts":3}}})"));
    // This is the token of the last failed case: a failure must not leave it marked as loaded.
    activate(kUser, kToken + QStringLiteral("a list"));
    EXPECT_EQ(engine->phase(), QStringLiteral("IDLE"));
    // Activation starts a new attempt cycle.
    EXPECT_EQ(engine->readSnapshot()->at("outbox").at("M").at("attempts"), 0);
}

TEST_F(AccountActivation, AParkedSharingRequestMovesIntoADocumentWithoutOne)
{
    const QString sharingKey = QStringLiteral("mirvo.calendar.sharing.v1.1001");
    store->values.insert(sharingKey, QStringLiteral(R"({"mutationId":"M1","path":"/sharing"})"));
    activate();
    EXPECT_EQ(engine->readSnapshot()->at("sharingPending").at("mutationId"), "M1");
    EXPECT_FALSE(store->values.contains(sharingKey));

    // With one already in the document, the parked one stays parked.
    store->values.insert(sharingKey, QStringLiteral(R"({"mutationId":"M2"})"));
    // The new token forces a reload; with the old one the parked M2 would not be looked at.
    activate(kUser, QStringLiteral("token-again"));
    EXPECT_EQ(engine->readSnapshot()->at("sharingPending").at("mutationId"), "M1");
    EXPECT_TRUE(store->values.contains(sharingKey));

    // A parked text that is not JSON neither blocks the account nor is lost.
    activate(QStringLiteral("2002"), QStringLiteral("token-2002"));
    const QString otherKey = QStringLiteral("mirvo.calendar.sharing.v1.3003");
    store->values.insert(otherKey, QStringLiteral("{broken"));
    activate(QStringLiteral("3003"), QStringLiteral("token-3003"));
    EXPECT_EQ(engine->phase(), QStringLiteral("IDLE"));
    EXPECT_FALSE(engine->readSnapshot()->contains("sharingPending"));
    EXPECT_EQ(store->values.value(otherKey), QStringLiteral("{broken"));
}

TEST_F(AccountActivation, KeysFollowTheServerConfiguration)
{
    // A second fixture with its own store; the test's own engine is never activated here.
    EngineFixture domestic(ApiConfiguration(MirvoRegion::domestic, MirvoBackend::production));
    domestic.activate();
    EXPECT_TRUE(domestic.store->values.contains(QStringLiteral("domestic.mirvo.calendar.account.v1.1001")));
    EXPECT_TRUE(domestic.store->values.contains(QStringLiteral("domestic.mirvo.calendar.device.v1")));
    // Exactly two keys, so nothing was also written under the names without the prefix.
    EXPECT_EQ(domestic.store->values.size(), 2);
}

TEST_F(AccountActivation, DisposeEndsTheAccountsWork)
{
    activate();
    int notices = 0;
    const Subscription listening = engine->listen([&] { ++notices; });
    // Holding writes keeps the commit in flight, so that dispose() meets work that has begun but
    // not ended.
    store->hold = true;
    auto queued = commit([](Json &doc) { doc["hidden"].push_back("X"); });
    // Without this wait dispose() could run before the write reached the store, and the test would
    // cover a different case.
    ASSERT_TRUE(fakes::waitUntil([&] { return store->heldWrites > 0; }));
    const qint64 generation = engine->activationCount();
    engine->dispose();
    EXPECT_EQ(engine->activationCount(), generation + 1);
    EXPECT_EQ(diagnostics->boundUserId(), std::nullopt);
    // The write may finish only after dispose(); its commit must fail all the same, and the
    // listener must hear nothing of it.
    store->releaseWrites();
    EXPECT_THROW(await(std::move(queued)), CalendarSyncFailure);
    EXPECT_EQ(notices, 0);
}

} // namespace
