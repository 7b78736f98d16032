/*
 * Tests the platform services over an in-memory messenger with an application side and a host
 * side. A service call goes through the global method channel client to the hub, where a handler
 * registered by the test answers with a value or an error, and the reply is converted back to Qt
 * types. Most calls turn a missing handler or a host error into a neutral result, while the
 * session store throws. The last test checks the value conversion directly, without the hub.
 */
#include "shared/app/engine_channel_client.h"
#include "shared/services/account/secure_session_store.h"
#include "shared/services/platform/platform_service.h"
#include "shared/services/time/timezone_catalog.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using engine::EncodableList;
using engine::EncodableValue;
using testing_support::await;

// The application side over the engine's messenger, the host side empty unless a test registers a handler.
class PlatformServiceOverEngine : public ::testing::Test {
protected:
    void SetUp() override { MethodChannelClient::setInstance(&client); }
    void TearDown() override { MethodChannelClient::setInstance(nullptr); }
    // Registers a host-side answer for one channel. The channel object is a temporary, so the
    // registration has to last in the hub's host messenger after it is gone.
    void handle(const char *channel, engine::MethodCallHandler handler)
    {
        engine::MethodChannel(hub.host(), channel).setMethodCallHandler(std::move(handler));
    }
    // Declared before the client, which is built from the hub's application side; members are
    // destroyed in reverse order, so the hub also outlives the client.
    engine::MessageHub hub;
    EngineChannelClient client{hub.application()};
};

TEST_F(PlatformServiceOverEngine, WithoutHandlersEveryCallIsNeutral)
{
    EXPECT_FALSE(await(PlatformService::openUrl("https://example.org")));
    EXPECT_FALSE(await(PlatformService::shareText("a", "b")));
    EXPECT_FALSE(await(PlatformService::composeFeedback()));
    EXPECT_EQ(await(PlatformService::appVersion()), "1.0.0");
    // There is no result to compare: the call passes by completing without an exception.
    await(PlatformService::previewSound("bell"));
    EXPECT_FALSE(await(PlatformService::authenticate("Unlock")));
    EXPECT_FALSE(await(PlatformService::supportsWindowsAppLock()));
    EXPECT_EQ(await(PlatformService::systemTimezone()), std::nullopt);
    EXPECT_TRUE(await(PlatformService::timezoneNames("en", {"UTC"})).isEmpty());

    SecureSessionStore store([] { return QStringLiteral("en"); });
    // Stored sessions have no neutral answer, so here the missing handler reaches the caller as an
    // exception.
    EXPECT_THROW(await(store.read("data-sync")), MissingChannelHandlerError);

    // With no names from the host, the catalog still lists the two identifiers its callback
    // supplies.
    TimezoneCatalog catalog({}, [] { return QStringList{"Asia/Tokyo", "UTC"}; });
    EXPECT_EQ(await(catalog.load("ja"))->entries().size(), 2);
}

TEST_F(PlatformServiceOverEngine, PlatformErrorsAreNeutralToo)
{
    handle("com.mirvo.calendar/platform",
           [](const engine::MethodCall &, engine::MethodResult result) { result.error("PLATFORM", "down"); });
    EXPECT_FALSE(await(PlatformService::supportsWindowsAppLock())); // a failure is not support
    EXPECT_EQ(await(PlatformService::appVersion()), "1.0.0");
    EXPECT_EQ(await(PlatformService::systemTimezone()), std::nullopt);
}

TEST_F(PlatformServiceOverEngine, ValuesCrossTheCodec)
{
    engine::MethodCall seen;
    handle("com.mirvo.calendar/timezone-names", [&seen](const engine::MethodCall &call, engine::MethodResult result) {
        seen = call;
        // Only the map is a usable entry; the string and the number must be dropped, which leaves
        // one name out of three elements.
        result.success(EncodableList{engine::makeMap({{"id", "UTC"}, {"genericName", "Coordinated Universal Time"}}),
                                     "stray", int32_t(4)});
    });
    const auto names = await(PlatformService::timezoneNames("zh-Hant-TW", {"UTC", "Asia/Taipei"}));
    EXPECT_EQ(seen.method, "load");
    EXPECT_EQ(seen.arguments, EncodableValue(engine::makeMap(
                                  {{"locale", "zh-Hant-TW"}, {"identifiers", EncodableList{"UTC", "Asia/Taipei"}}})));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0].value("genericName"), "Coordinated Universal Time");

    handle("com.mirvo.calendar/session", [](const engine::MethodCall &, engine::MethodResult result) {
        result.error("LOCAL_SESSION_STORAGE");
    });
    SecureSessionStore store([] { return QStringLiteral("de"); });
    // Caught by hand instead of with EXPECT_THROW because the exception's language is checked too:
    // it comes from the callback given to the store. FAIL covers a read that does not throw.
    try {
        await(store.read("data-sync"));
        FAIL();
    } catch (const LocalSessionStorageException &e) {
        EXPECT_EQ(e.languageCode(), "de");
    }
}

TEST(EngineChannelClient, ConvertsValues)
{
    // Covers one value of each kind. 1 << 40 does not fit in 32 bits and so must travel as a
    // 64-bit integer, while 7 stays 32-bit; the null inside the list has to survive the round
    // trip.
    const QVariant v = QVariantMap{{"b", true},     {"i", 7},
                                   {"l", qlonglong(1) << 40}, {"d", 2.5},
                                   {"s", "text"},   {"bytes", QByteArray("\x01\x02", 2)},
                                   {"list", QVariantList{1, QVariant(), "x"}}, {"strings", QStringList{"a"}}};
    const EncodableValue e = EngineChannelClient::toEncodable(v);
    EXPECT_TRUE(e.find("i")->isInt32());
    EXPECT_TRUE(e.find("l")->isInt64());
    EXPECT_TRUE(e.find("bytes")->isBytes());
    EXPECT_EQ(*e.find("strings"), EncodableValue(EncodableList{"a"}));
    QVariantMap back = EngineChannelClient::fromEncodable(e).toMap();
    back["strings"] = QStringList{"a"}; // lists of texts come back as plain lists
    EXPECT_EQ(QVariant(back), v);
    // A QVariantMap has only string keys, so the entry under the integer 1 is left out and only
    // "k" remains.
    engine::EncodableMap mixed{{EncodableValue(int32_t(1)), EncodableValue("x")}, {EncodableValue("k"), EncodableValue("y")}};
    EXPECT_EQ(EngineChannelClient::fromEncodable(mixed), QVariant(QVariantMap{{"k", "y"}}));
}

} // namespace
