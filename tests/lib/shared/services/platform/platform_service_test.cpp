/*
 * Checks what is sent over method channels and how the replies are read, with a scripted host in
 * place of a real one. The fixture installs its host as the shared client before each of its tests
 * and clears it afterwards, so PlatformService and SecureSessionStore reach it without being
 * handed it. A test scripts the reply first, awaits a service call, then looks at the result or at
 * the recorded calls. The two differ on failure: PlatformService turns error and missing replies
 * into neutral values, while the session store throws typed exceptions.
 */
#include "shared/services/account/secure_session_store.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/platform/platform_service.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

namespace {

using testing_support::await;

struct Call {
    QString channel, method;
    QVariant arguments;
};

// A host that answers every call with one scripted reply (or throws).
class ScriptedHost final : public MethodChannelClient {
public:
    // Until a test scripts something else, a call behaves as if no handler were registered.
    std::function<ChannelReply(const Call &)> answer = [](const Call &) { return ChannelReply::missing(); };
    QList<Call> calls;

    // The call is recorded before the script runs, so it stays in the list even when the script
    // throws. An exception from the script leaves through the coroutine and surfaces where the
    // task is awaited.
    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        calls.append({channel, method, arguments});
        co_return answer(calls.last());
    }
};

class PlatformServiceTest : public ::testing::Test {
protected:
    void SetUp() override { MethodChannelClient::setInstance(&host); }
    // The client holds a pointer to a member of this fixture, so it has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { MethodChannelClient::setInstance(nullptr); }
    void reply(ChannelReply r)
    {
        // The reply is captured by value because the lambda outlives this function's parameter;
        // the same reply then answers each call until the next script.
        host.answer = [r](const Call &) { return r; };
    }
    ScriptedHost host;
};

TEST_F(PlatformServiceTest, SendsEachMethodWithItsArguments)
{
    // One reply serves the whole test: the boolean calls read it as true, and the results of
    // previewSound and timezoneNames are ignored here because only what they send matters.
    reply(ChannelReply::success(true));
    EXPECT_TRUE(await(PlatformService::openUrl("https://example.org")));
    EXPECT_TRUE(await(PlatformService::shareText("body", "title")));
    EXPECT_TRUE(await(PlatformService::composeFeedback()));
    EXPECT_TRUE(await(PlatformService::authenticate("Unlock")));
    await(PlatformService::previewSound("bell"));
    EXPECT_TRUE(await(PlatformService::supportsWindowsAppLock()));
    await(PlatformService::timezoneNames("ja", {"Asia/Tokyo", "UTC"}));

    // This must stop the test on a mismatch, since the loop below indexes the list up to 6.
    ASSERT_EQ(host.calls.size(), 7);
    const QString platform = "com.mirvo.calendar/platform";
    // The rows follow the order of the calls above. An invalid QVariant means the method is sent
    // without arguments, which is not the same as an empty map. The Windows app lock query goes
    // out as supportsDeviceAuthentication.
    const struct {
        const char *method;
        QVariant arguments;
    } expected[] = {
        {"openUrl", QVariantMap{{"url", "https://example.org"}}},
        {"shareText", QVariantMap{{"text", "body"}, {"title", "title"}}},
        {"composeFeedback", QVariant()},
        {"authenticate", QVariantMap{{"title", "Unlock"}}},
        {"previewSound", QVariantMap{{"name", "bell"}}},
        {"supportsDeviceAuthentication", QVariant()},
        {"load", QVariantMap{{"locale", "ja"}, {"identifiers", QStringList{"Asia/Tokyo", "UTC"}}}},
    };
    for (int i = 0; i < 7; ++i) {
        // Index 6 is the timezoneNames call, which uses a channel of its own.
        EXPECT_EQ(host.calls[i].channel, i == 6 ? "com.mirvo.calendar/timezone-names" : platform);
        EXPECT_EQ(host.calls[i].method, expected[i].method);
        EXPECT_EQ(host.calls[i].arguments, expected[i].arguments) << expected[i].method;
    }
    EXPECT_EQ(PlatformService::appLockTitleKey(), "settings.app.lock.windows");
}

// Every call has its neutral answer when the host fails, has no handler or answers nothing.
TEST_F(PlatformServiceTest, NeutralAnswers)
{
    // The last outcome is a success of the wrong type. QVariant would convert 42 to true or to the
    // text "42", so the neutral answers below hold only if the reply's type is checked rather than
    // converted.
    const ChannelReply outcomes[] = {ChannelReply::error("PLATFORM", "broken"), ChannelReply::missing(),
                                     ChannelReply::success(), ChannelReply::success(42)};
    for (const ChannelReply &r : outcomes) {
        reply(r);
        EXPECT_FALSE(await(PlatformService::openUrl("https://example.org")));
        EXPECT_FALSE(await(PlatformService::shareText("a", "b")));
        EXPECT_FALSE(await(PlatformService::composeFeedback()));
        EXPECT_FALSE(await(PlatformService::authenticate("t")));
        // A failure must never read as support for the app lock, whatever its kind.
        EXPECT_FALSE(await(PlatformService::supportsWindowsAppLock()));
        EXPECT_EQ(await(PlatformService::appVersion()), "1.0.0");
        EXPECT_EQ(await(PlatformService::systemTimezone()), std::nullopt);
        EXPECT_TRUE(await(PlatformService::timezoneNames("en", {"UTC"})).isEmpty());
        // There is no result to compare; the call passes by not throwing.
        await(PlatformService::previewSound("none"));
    }
}

TEST_F(PlatformServiceTest, TypedAnswers)
{
    reply(ChannelReply::success("1.0.2+7"));
    EXPECT_EQ(await(PlatformService::appVersion()), "1.0.2+7");
    reply(ChannelReply::success("Europe/Berlin"));
    EXPECT_EQ(await(PlatformService::systemTimezone()), "Europe/Berlin");
    // An empty name counts as no time zone, so callers see nullopt and not an empty string.
    reply(ChannelReply::success(""));
    EXPECT_EQ(await(PlatformService::systemTimezone()), std::nullopt);
    reply(ChannelReply::success(false));
    EXPECT_FALSE(await(PlatformService::openUrl("https://example.org")));

    const QVariantMap tokyo{{"id", "Asia/Tokyo"}, {"genericName", "Japan Time"}, {"city", "Tokyo"}};
    const QVariantMap utc{{"id", "UTC"}};
    // Entries that are not maps are dropped one by one without failing the list: of these six, the
    // two maps remain, in their order. The second has only an id and is still kept.
    reply(ChannelReply::success(QVariantList{tokyo, "not a map", 3, QVariant(), utc, QVariantList{}}));
    EXPECT_EQ(await(PlatformService::timezoneNames("en", {"Asia/Tokyo", "UTC"})), (QList<QVariantMap>{tokyo, utc}));
    // A single map outside a list is not accepted as a list of one.
    reply(ChannelReply::success(QVariantMap{{"id", "UTC"}}));
    EXPECT_TRUE(await(PlatformService::timezoneNames("en", {"UTC"})).isEmpty());
}

TEST_F(PlatformServiceTest, FailuresOfOtherKindsReachTheCaller)
{
    // The return type has to be spelled out: a lambda that only throws would deduce void and not
    // fit the std::function.
    host.answer = [](const Call &) -> ChannelReply { throw std::runtime_error("codec broke"); };
    EXPECT_THROW(await(PlatformService::openUrl("https://example.org")), std::runtime_error);
    EXPECT_THROW(await(PlatformService::timezoneNames("en", {})), std::runtime_error);
}

TEST_F(PlatformServiceTest, SessionStoreReadsWritesAndDeletes)
{
    // The script holds this by reference, so it may only be called while this test body runs.
    QHash<QString, QString> stored;
    host.answer = [&stored](const Call &c) {
        const QVariantMap a = c.arguments.toMap();
        // An unknown key is a successful reply with no value, which the store reads as nullopt; a
        // missing reply would throw instead.
        if (c.method == "read")
            return ChannelReply::success(stored.contains(a["key"].toString()) ? QVariant(stored[a["key"].toString()]) : QVariant());
        if (c.method == "write")
            stored.insert(a["key"].toString(), a["value"].toString());
        if (c.method == "delete")
            stored.remove(a["key"].toString());
        return ChannelReply::success();
    };
    SecureSessionStore store([] { return QStringLiteral("en"); });
    EXPECT_EQ(await(store.read("data-sync")), std::nullopt);
    await(store.write("data-sync", "{\"token\":1}"));
    EXPECT_EQ(await(store.read("data-sync")), "{\"token\":1}");
    await(store.remove("data-sync"));
    EXPECT_EQ(await(store.read("data-sync")), std::nullopt);
    // The order is read, write, read, delete, read, so index 1 is the write and index 3 the
    // removal.
    ASSERT_EQ(host.calls.size(), 5);
    EXPECT_EQ(host.calls[1].channel, "com.mirvo.calendar/session");
    EXPECT_EQ(host.calls[1].arguments, (QVariantMap{{"key", "data-sync"}, {"value", "{\"token\":1}"}}));
    EXPECT_EQ(host.calls[3].method, "delete");
}

TEST_F(PlatformServiceTest, SessionStoreFailures)
{
    QString language = "en";
    // The store takes a callback, not a fixed language, and capturing by reference lets the later
    // assignments reach it.
    SecureSessionStore store([&language] { return language; });

    reply(ChannelReply::error("LOCAL_SESSION_STORAGE"));
    language = "ja"; // the language at the time of the failure words it
    try {
        await(store.read("ai-session"));
        // Reached only if nothing was thrown; without it a silent success would pass.
        FAIL();
    } catch (const LocalSessionStorageException &e) {
        EXPECT_EQ(e.languageCode(), "ja");
        EXPECT_EQ(e.message(), QStringLiteral("このデバイスのサインイン情報にアクセスできません。後でもう一度お試しください。"));
    }

    // The host's own code, with its empty message, says the same to the user.
    reply(ChannelReply::error("SECURE_STORAGE"));
    language = "en";
    try {
        await(store.write("ai-session", "x"));
        FAIL();
    } catch (const LocalSessionStorageException &e) {
        EXPECT_EQ(e.message(), "Unable to access the sign-in information on this device. Please try again later.");
    }

    // A code other than the two storage ones is not reworded for the user. It arrives with its
    // code unchanged and, as the host gave no message, without one.
    reply(ChannelReply::error("channel-broken"));
    try {
        await(store.write("ai-session", "x"));
        FAIL();
    } catch (const PlatformChannelError &e) {
        EXPECT_EQ(e.code(), "channel-broken");
        EXPECT_EQ(e.hostMessage(), std::nullopt);
    }

    // A missing handler keeps its own exception type here, unlike in PlatformService, where it
    // becomes a neutral answer.
    reply(ChannelReply::missing());
    EXPECT_THROW(await(store.read("ai-session")), MissingChannelHandlerError);
    EXPECT_THROW(await(store.remove("ai-session")), MissingChannelHandlerError);
}

// With no host set, instance() still returns a usable client whose replies are missing. The
// lower-level invokeMethod reports that as a value, invoke turns it into an exception, and
// appVersion turns it into its default.
TEST(MethodChannelClient, WithoutAHostEveryCallIsMissing)
{
    MethodChannelClient::setInstance(nullptr);
    EXPECT_TRUE(await(MethodChannelClient::instance().invokeMethod("com.mirvo.calendar/platform", "timezone", {})).isMissing());
    EXPECT_THROW(await(MethodChannelClient::invoke("com.mirvo.calendar/platform", "timezone")), MissingChannelHandlerError);
    EXPECT_EQ(await(PlatformService::appVersion()), "1.0.0");
}

} // namespace
