/*
 * Checks what a region and a backend decide together: the prefix of storage keys, the server
 * addresses, and which request addresses carry the client usage headers. The tests build
 * configurations directly or from a build value and compare the returned values, without sending a
 * request. One test reads the shared current() configuration, so it fails when the default build
 * changes its region or backend.
 */
#include "shared/services/platform/api_configuration.h"

#include <gtest/gtest.h>

TEST(ApiConfiguration, StorageKeyPrefixes)
{
    struct Case {
        MirvoRegion region;
        MirvoBackend backend;
        const char *expected;
    } cases[] = {
        {MirvoRegion::overseas, MirvoBackend::production, "ai-session"},
        {MirvoRegion::domestic, MirvoBackend::production, "domestic.ai-session"},
        {MirvoRegion::overseas, MirvoBackend::lan, "lan.ai-session"},
        {MirvoRegion::domestic, MirvoBackend::lan, "lan.domestic.ai-session"},
    };
    // The prefixes stack in a fixed order, backend before region: lan with domestic gives
    // "lan.domestic.ai-session". Overseas production adds nothing, so its key stays as passed in.
    // The four results differ, which keeps the stored data of one combination apart from
    // another's.
    for (const Case &c : cases)
        EXPECT_EQ(ApiConfiguration(c.region, c.backend).storageKey(QStringLiteral("ai-session")), c.expected);
}

TEST(ApiConfiguration, ShippedBuildIsOverseasProduction)
{
    const ApiConfiguration &c = ApiConfiguration::current();
    EXPECT_EQ(c.region(), MirvoRegion::overseas);
    EXPECT_EQ(c.backend(), MirvoBackend::production);
    EXPECT_EQ(c.storageKey(QStringLiteral("mirvo.x")), "mirvo.x");
    // One build value carries both halves, so region and backend are each checked.
    EXPECT_EQ(ApiConfiguration::fromBuildValue(QStringLiteral("domestic-lan")).backend(), MirvoBackend::lan);
    EXPECT_EQ(ApiConfiguration::fromBuildValue(QStringLiteral("domestic-lan")).region(), MirvoRegion::domestic);
}

TEST(ApiConfiguration, Addresses)
{
    const ApiConfiguration prod(MirvoRegion::overseas, MirvoBackend::production);
    const ApiConfiguration lan(MirvoRegion::domestic, MirvoBackend::lan);
    EXPECT_TRUE(prod.serverOrigin().startsWith("https://"));
    // Callers append paths that begin with a slash, so a trailing one here would double it.
    EXPECT_FALSE(prod.serverOrigin().endsWith('/'));
    EXPECT_EQ(prod.calendarBaseUrl(), prod.serverOrigin() + "/api/v1/calendar");
    EXPECT_EQ(prod.aiAuthUrl().toString(), prod.serverOrigin() + "/api/v1/auth/ios/uuid");
    EXPECT_EQ(prod.aiSocketUrl().scheme(), "wss");
    // QUrl gives -1 when an address names no port, so production relies on the default of wss
    // while lan must name its own.
    EXPECT_EQ(prod.aiSocketUrl().port(), -1);
    EXPECT_EQ(prod.aiSocketUrl().path(), "/websocket/overseas");
    EXPECT_EQ(lan.aiSocketUrl().scheme(), "ws");
    EXPECT_NE(lan.aiSocketUrl().port(), -1);
    EXPECT_EQ(lan.aiSocketUrl().path(), "/websocket/domestic");
    EXPECT_TRUE(lan.serverOrigin().startsWith("http://"));
    EXPECT_EQ(prod.shareAppKey(), "velmora");
    EXPECT_EQ(lan.shareAppKey(), "dunrika");
}

TEST(ApiConfiguration, ClientUsageHeaders)
{
    const ApiConfiguration prod(MirvoRegion::domestic, MirvoBackend::production);
    const QString origin = prod.serverOrigin();
    const QString host = QUrl(origin).host();
    struct Case {
        QString url;
        bool headers;
    } cases[] = {
        {origin + "/api/v1", true},
        {origin + "/api/v1/calendar/pull?x=1", true},
        {origin + ":443/api/v1/me", true},
        {origin + "/api/v10", false},
        {origin + "/apiv1", false},
        {origin + "/api/v2/x", false},
        {"http://" + host + "/api/v1", false},
        {"https://other.example/api/v1", false},
        {origin + ":8443/api/v1", false},
        {"ftp://" + host + "/api/v1", false},
        {"https:///api/v1", false},
    };
    for (const Case &c : cases) {
        // The path must match by whole segments: "/api/v10" begins with the text "/api/v1" but
        // gets no headers. Scheme, host and port must match too, with ":443" equal to no port
        // under https. The cases append ports to the origin, so it must not contain one itself.
        const auto h = prod.clientUsageHeaders(QUrl(c.url));
        if (!c.headers) {
            EXPECT_TRUE(h.isEmpty()) << c.url.toStdString();
            continue;
        }
        // Stops the test here on a wrong size, since the lines below index both entries and rely
        // on their order.
        ASSERT_EQ(h.size(), 2) << c.url.toStdString();
        EXPECT_EQ(h[0], qMakePair(QStringLiteral("X-Client-Platform"), QStringLiteral("pc-windows")));
        EXPECT_EQ(h[1], qMakePair(QStringLiteral("X-App-Edition"), QStringLiteral("domestic")));
    }
}
