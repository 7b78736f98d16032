// The session channel, called as the application calls it, on a keyring of
// its own: run_with_keyring.sh starts a private session bus and a throw-away
// HOME with the keyring unlocked, or with no Secret Service at all.

#include "runner/session_channel.h"

#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDirIterator>
#include <QFile>
#include <QObject>
#include <gtest/gtest.h>

namespace {

using engine::EncodableValue;

// Says which state the script has prepared: "unlocked", "none", or empty when the test was started
// without it.
QString keyringMode() { return qEnvironmentVariable("MIRVO_KEYRING"); }

// Holds both ends of one session channel: the host's, registered on the hub, and the
// application's, through which the helpers send their calls. Tests in the same process use the
// same keyring, so a value written by one can still be there in the next; most of them therefore
// use keys of their own.
class SessionChannelOnKeyring : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so no test touches the keyring of the
    // person running it, and `channel` is still null only in skipped tests.
    void SetUp() override
    {
        if (keyringMode().isEmpty())
            GTEST_SKIP() << "runs only on a keyring of its own (ctest runs it through run_with_keyring.sh)";
        channel = runner::RegisterSessionChannel(hub.host(), &window);
    }

    engine::MethodReply call(const std::string &method, EncodableValue arguments)
    {
        return testing_support::await(app.invokeMethod(method, std::move(arguments)));
    }
    engine::MethodReply read(const std::string &key) { return call("read", engine::makeMap({{"key", key}})); }
    engine::MethodReply write(const std::string &key, const std::string &value)
    {
        return call("write", engine::makeMap({{"key", key}, {"value", value}}));
    }
    engine::MethodReply remove(const std::string &key) { return call("delete", engine::makeMap({{"key", key}})); }

    // Static and void because ASSERT_TRUE returns from the function it stands in. A failed
    // assertion therefore leaves this helper only, and the calling test goes on with its next
    // check.
    static void expectStorageError(const engine::MethodReply &reply, const std::string &what)
    {
        ASSERT_TRUE(reply.isError()) << what << ": " << reply.debugString();
        EXPECT_EQ(reply.error().code, "SECURE_STORAGE") << what;
        EXPECT_FALSE(reply.error().message.has_value()) << what << ": the message is empty";
    }
    static void expectValue(const engine::MethodReply &reply, const std::string &value)
    {
        ASSERT_TRUE(reply.isSuccess()) << reply.debugString();
        // Success with null or another type gives no string pointer, so this has to stop the
        // helper before the pointer is used below.
        ASSERT_NE(reply.value().toString(), nullptr) << reply.debugString();
        EXPECT_EQ(*reply.value().toString(), value);
    }
    // Null is a successful reply: it answers a write, a delete, and a read of a key that has no
    // value.
    static void expectNull(const engine::MethodReply &reply)
    {
        ASSERT_TRUE(reply.isSuccess()) << reply.debugString();
        EXPECT_TRUE(reply.value().isNull()) << reply.debugString();
    }

    // Every file under the test's HOME whose bytes contain `secret`.
    static QStringList filesHolding(const QByteArray &secret)
    {
        QStringList found;
        // Hidden entries are included because desktop programs commonly keep their data under
        // names that begin with a dot.
        QDirIterator files(qEnvironmentVariable("MIRVO_KEYRING_HOME"), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file that cannot be opened is passed over and not reported.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
                found << file.fileName();
        }
        return found;
    }

    // The hub comes first because `app` is built from it, and because members are destroyed in
    // reverse order: the window goes before the messenger its channel was registered on.
    engine::MessageHub hub;
    QObject window;
    runner::MirvoSessionChannel *channel = nullptr;
    const engine::MethodChannel app{hub.application(), runner::kSessionChannel};
};

// Has to stand directly in a test body, since GTEST_SKIP returns from the current function. `mode`
// must be a string literal, because it is joined to the message at compile time.
#define REQUIRE_KEYRING(mode)                                                                                          \
    if (keyringMode() != QLatin1String(mode))                                                                          \
    GTEST_SKIP() << "for the keyring state " mode

TEST_F(SessionChannelOnKeyring, aWrittenValueReadsBackAcrossChannelsAndNoFileHoldsItInTheClear)
{
    REQUIRE_KEYRING("unlocked");
    // The token has a form that can be searched for in files further down.
    const std::string session = R"({"email":"a@b.example","token":"tok-7f3a9c51-secret","userId":"42"})";
    expectNull(write("data-sync", session));
    expectValue(read("data-sync"), session);
    // A new host (another channel on another messenger) finds the same value.
    engine::MessageHub second;
    // This host has its own hub and its own window, so the value cannot come from an object of the
    // first channel.
    QObject otherWindow;
    runner::RegisterSessionChannel(second.host(), &otherWindow);
    const engine::MethodChannel otherApp{second.application(), runner::kSessionChannel};
    expectValue(testing_support::await(otherApp.invokeMethod("read", engine::makeMap({{"key", "data-sync"}}))),
                session);
    // Searches for the token alone: it contains no quotes, so a file holding the JSON in escaped
    // form would be found too.
    EXPECT_EQ(filesHolding("tok-7f3a9c51-secret"), QStringList());
}

TEST_F(SessionChannelOnKeyring, keysFollowTheRuleOnEveryMethod)
{
    REQUIRE_KEYRING("unlocked");
    // 80 bytes is the greatest length accepted; 81 is among the refused keys below.
    const std::string longest(80, 'k');
    expectNull(write(longest, "v80"));
    expectValue(read(longest), "v80");
    // Covers the punctuation a key may contain, '-', '_' and '.', along with letters of both cases
    // and a digit.
    expectNull(write("a-Z_0.9", "allowed"));
    expectValue(read("a-Z_0.9"), "allowed");

    struct Refused {
        std::string key;
        const char *why;
    };
    // The last key is built with its length, 4, so that the NUL and the 'x' after it are part of
    // it. Without the length the string would end at "ai", which is a valid key.
    const Refused refused[] = {{"", "empty"},
                               {std::string(81, 'k'), "81 bytes"},
                               {"data sync", "a space"},
                               {"data/sync", "a slash"},
                               {"caf\xc3\xa9", "a non-ASCII letter"},
                               {std::string("ai\0x", 4), "a NUL byte"}};
    // The three methods are tried with each key, so none can accept a name that the others refuse.
    for (const Refused &r : refused) {
        expectStorageError(read(r.key), std::string("read, ") + r.why);
        expectStorageError(write(r.key, "v"), std::string("write, ") + r.why);
        expectStorageError(remove(r.key), std::string("delete, ") + r.why);
    }
    expectStorageError(call("read", engine::makeMap({})), "no key");
    expectStorageError(call("read", engine::makeMap({{"key", 7}})), "a key that is not a string");
    // The list contains a valid key, but only a map with a `key` entry will do.
    expectStorageError(call("read", EncodableValue(engine::EncodableList{EncodableValue("data-sync")})),
                       "arguments that are not a map");
}

TEST_F(SessionChannelOnKeyring, keysAreCaseSensitive)
{
    REQUIRE_KEYRING("unlocked");
    expectNull(write("case-key", "lower"));
    expectNull(write("CASE-KEY", "upper"));
    expectValue(read("case-key"), "lower");
    expectValue(read("CASE-KEY"), "upper");
    // Deleting must respect case as well: a match that ignored it could remove the other entry.
    expectNull(remove("CASE-KEY"));
    expectValue(read("case-key"), "lower");
}

TEST_F(SessionChannelOnKeyring, valuesUpTo65536BytesAreKeptAndALargerOneLeavesTheOldValue)
{
    REQUIRE_KEYRING("unlocked");
    // Bytes of UTF-8 count, not characters.
    std::string largest;
    // Each round adds one character of two bytes, so 32768 characters make 65536 bytes, exactly
    // the limit. A limit counted in characters would let twice as much through.
    for (int i = 0; i < 32768; ++i)
        largest += "\xc3\xa9";
    ASSERT_EQ(largest.size(), 65536u);
    expectNull(write("sized", largest));
    expectValue(read("sized"), largest);
    expectStorageError(write("sized", std::string(65537, 'x')), "65,537 bytes");
    // The refused write must leave the stored value whole, neither cut short nor removed.
    expectValue(read("sized"), largest);

    // An empty value is a value: it reads back as an empty string, while a key without a value
    // reads as null.
    expectNull(write("empty-value", ""));
    expectValue(read("empty-value"), "");
    // A missing value is an error and not taken as empty, and true is not turned into text. The
    // read that follows shows that neither call changed what was stored.
    expectStorageError(call("write", engine::makeMap({{"key", "sized"}})), "no value");
    expectStorageError(call("write", engine::makeMap({{"key", "sized"}, {"value", true}})), "a value that is not a string");
    expectValue(read("sized"), largest);
}

TEST_F(SessionChannelOnKeyring, missingKeysReadAsNullAndDeleteQuietly)
{
    REQUIRE_KEYRING("unlocked");
    // Absence is not a failure. Reading gives null and deleting succeeds, whether the key was
    // never written or has already been deleted.
    expectNull(read("never-written"));
    expectNull(remove("never-written"));
    expectNull(write("short-lived", "x"));
    expectNull(remove("short-lived"));
    expectNull(read("short-lived"));
    expectNull(remove("short-lived"));
}

TEST_F(SessionChannelOnKeyring, callsSentTogetherAreAnsweredInTheirOrder)
{
    REQUIRE_KEYRING("unlocked");
    // All four calls on one key are made before the first is awaited. The expected replies null,
    // "one", null, null need this order: a read ahead of the write would not give "one", and a
    // last read ahead of the delete would not give null.
    auto first = app.invokeMethod("write", engine::makeMap({{"key", "ordered"}, {"value", "one"}}));
    auto second = app.invokeMethod("read", engine::makeMap({{"key", "ordered"}}));
    auto third = app.invokeMethod("delete", engine::makeMap({{"key", "ordered"}}));
    auto fourth = app.invokeMethod("read", engine::makeMap({{"key", "ordered"}}));
    expectNull(testing_support::await(std::move(first)));
    expectValue(testing_support::await(std::move(second)), "one");
    expectNull(testing_support::await(std::move(third)));
    expectNull(testing_support::await(std::move(fourth)));
    // Once the last reply is in, no call may be left waiting in the host's channel.
    EXPECT_EQ(channel->pendingCalls(), 0u);
}

// The names are case-sensitive, and "remove" is not another name for "delete". The key is a valid
// one, so only the method name can be the cause.
TEST_F(SessionChannelOnKeyring, otherMethodsAreNotImplemented)
{
    REQUIRE_KEYRING("unlocked");
    for (const char *method : {"Read", "WRITE", "remove", "clear"})
        EXPECT_TRUE(call(method, engine::makeMap({{"key", "data-sync"}})).isMissing()) << method;
}

// Run alone (ctest's "locked" entry): the keyring locked once a value is in it
// cannot be unlocked again without a person at the prompt.
TEST_F(SessionChannelOnKeyring, aLockedKeyringAnswersTheErrorAndNeverNull)
{
    REQUIRE_KEYRING("unlocked");
    if (!qEnvironmentVariableIsSet("MIRVO_KEYRING_LOCK"))
        GTEST_SKIP() << "locks the keyring for the rest of the process";
    // Stored first so that the key is known to exist; otherwise a read afterwards could not tell a
    // locked keyring from a missing value.
    expectNull(write("data-sync", "stored before the lock"));
    QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                       QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    // Lock takes an array of object paths, even for a single collection. The path names the
    // collection "login".
    lock << QVariant::fromValue(QList<QDBusObjectPath>{
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock);
    // If the call itself failed, the checks below would run against a keyring that is still open.
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    // Null would tell the application that nothing is stored, although the value is still there
    // behind the lock.
    expectStorageError(read("data-sync"), "read from a locked keyring");
    expectStorageError(write("data-sync", "new"), "write to a locked keyring");
    expectStorageError(remove("data-sync"), "delete from a locked keyring");
}

TEST_F(SessionChannelOnKeyring, withoutASecretServiceEveryMethodAnswersTheErrorAndNothingIsWritten)
{
    REQUIRE_KEYRING("none");
    expectStorageError(write("data-sync", "tok-never-anywhere"), "write");
    expectStorageError(read("data-sync"), "read");
    expectStorageError(remove("data-sync"), "delete");
    // The failed write must not fall back to keeping the value in a file.
    EXPECT_EQ(filesHolding("tok-never-anywhere"), QStringList());
}

} // namespace
