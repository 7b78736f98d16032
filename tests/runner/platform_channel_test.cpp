#include "runner/platform_channel.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/system/windows_integration.h"

#include <QCoro/QCoroTask>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <regex>

namespace {

using engine::EncodableValue;
using engine::makeMap;

// Records what would be opened instead of opening it.
class LaunchRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        runner::setUrlLauncher([this](const QUrl &url) {
            opened << url.toString(QUrl::FullyEncoded);
            return true;
        });
    }
    void TearDown() override { runner::setUrlLauncher({}); }
    QStringList opened;
};

TEST_F(LaunchRecorder, WebLinks)
{
    EXPECT_TRUE(runner::OpenWebUrl("https://example.org/a?b=c"));
    EXPECT_TRUE(runner::OpenWebUrl("HTTP://example.org"));
    EXPECT_EQ(opened, (QStringList{"https://example.org/a?b=c", "http://example.org"}));
    opened.clear();
    const std::string refused[] = {
        "https://user:secret@example.org/",
        "https://example.org/a b",
        "https://example.org/\"x\"",
        "https://example.org/\\x",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "https:///nohost",
        "/usr/bin/xterm",
        "",
        "https://example.org/" + std::string(32769 - 20, 'a'),
    };
    for (const std::string &url : refused)
        EXPECT_FALSE(runner::OpenWebUrl(url)) << url.substr(0, 60);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(LaunchRecorder, MailPhoneAndMapLinks)
{
    const struct {
        std::string url;
        const char *opens; // nullptr: refused
    } cases[] = {
        {"MAILTO:a@b", "mailto:a@b"},
        {"mailto:first.last+cal@example.co.jp", "mailto:first.last+cal@example.co.jp"},
        {"mailto:@example.org", nullptr},
        {"mailto:me@", nullptr},
        {"mailto:a@b@c", nullptr},
        {"mailto:a@b?subject=hi", nullptr},
        {"mailto:" + std::string(2041, 'a') + "@b", nullptr}, // 2049 bytes
        {"tel:+81312345678", "tel:+81312345678"},
        {"tel:0312345678", "tel:0312345678"},
        {"tel:", nullptr},
        {"tel:+", nullptr},
        {"tel:03-1234", nullptr},
        {"tel:03 1234", nullptr},
        {"geo:35.68,139.76?z=12", "https://www.google.com/maps/search/?api=1&query=35.68,139.76"},
        {"geo:-90,180", "https://www.google.com/maps/search/?api=1&query=-90,180"},
        {"geo:91,0", nullptr},
        {"geo:1e1,0", nullptr},
        {"geo:+1,0", nullptr},
        {"geo:1, 0", nullptr},
        {"geo:1,2,3", nullptr},
        {":nothing", nullptr},
        {"ftp://example.org/file", nullptr},
        {"https://example.org/a b", nullptr},
        {"sh:-c rm", nullptr},
    };
    for (const auto &c : cases) {
        opened.clear();
        EXPECT_EQ(runner::LaunchUrl(c.url), c.opens != nullptr) << c.url.substr(0, 60);
        EXPECT_EQ(opened, c.opens ? QStringList{QString::fromLatin1(c.opens)} : QStringList{}) << c.url.substr(0, 60);
    }
}

TEST(PlatformChannel, Coordinates)
{
    EXPECT_TRUE(runner::ParseCoordinate("-12.5", 90));
    EXPECT_TRUE(runner::ParseCoordinate("180", 180));
    EXPECT_FALSE(runner::ParseCoordinate("180.0001", 180));
    EXPECT_FALSE(runner::ParseCoordinate("", 90));
    EXPECT_FALSE(runner::ParseCoordinate("1.", 90));
    EXPECT_FALSE(runner::ParseCoordinate("nan", 90));
    EXPECT_FALSE(runner::ParseCoordinate("0x10", 90));
}

// The channel as the application meets it over the engine's messenger.
class PlatformChannelCalls : public LaunchRecorder {
protected:
    void SetUp() override
    {
        LaunchRecorder::SetUp();
        runner::RegisterPlatformChannels(hub.host(), &window);
    }
    engine::MethodReply call(const char *method, EncodableValue arguments = {})
    {
        const engine::MethodChannel ch(hub.application(), runner::kPlatformChannel);
        return QCoro::waitFor(ch.invokeMethod(method, std::move(arguments)));
    }
    engine::MessageHub hub;
    QObject window;
};

TEST_F(PlatformChannelCalls, AnswersEachMethodWithItsReplyType)
{
    EXPECT_EQ(call("appVersion").value(), EncodableValue("1.0.2+7"));
    EXPECT_EQ(call("openUrl", makeMap({{"url", "https://example.org"}})).value(), EncodableValue(true));
    EXPECT_EQ(call("openUrl", makeMap({{"url", "mailto:a@b"}})).value(), EncodableValue(true));
    EXPECT_EQ(call("openUrl", makeMap({{"url", "/bin/sh"}})).value(), EncodableValue(false));
    EXPECT_EQ(call("openUrl", makeMap({{"url", true}})).value(), EncodableValue(false));
    EXPECT_EQ(call("openUrl").value(), EncodableValue(false));
    EXPECT_EQ(call("composeFeedback").value(), EncodableValue(true));
    EXPECT_EQ(opened.last(), QStringLiteral("mailto:") + runner::kFeedbackAddress);
    EXPECT_EQ(call("shareText", makeMap({{"text", "hello"}})).value(), EncodableValue(false));
    EXPECT_TRUE(call("previewSound", makeMap({{"name", "bell"}})).isSuccess());
    EXPECT_EQ(call("previewSound", makeMap({{"name", "bell"}})).value(), EncodableValue());
    EXPECT_EQ(call("supportsDeviceAuthentication").value(), EncodableValue(false));
    EXPECT_EQ(call("authenticate", makeMap({{"title", "Unlock"}})).value(), EncodableValue(false));
    for (const char *m : {"searchEventLocations", "AppVersion", "WindowsInstallInfo"})
        EXPECT_TRUE(call(m).isMissing()) << m;
    // Not an installed Windows build: the app offers the download page, and no installer is started.
    // The kernel's release and the processor, read from the system.
    const EncodableValue info = call("windowsInstallInfo").value();
    EXPECT_EQ(info, EncodableValue(makeMap({{"version", "1.0.2+7"},
                                            {"build", int32_t(7)},
                                            {"installed", false},
                                            {"packaged", false},
                                            {"arch", runner::system::ProcessorArchitecture()},
                                            {"osVersion", runner::system::OsVersionString()}})));
    EXPECT_TRUE(std::regex_match(*info.find("osVersion")->toString(), std::regex(R"(\d+\.\d+(\.\d+)?)")))
        << *info.find("osVersion")->toString();
    EXPECT_EQ(call("launchUpdateInstaller", makeMap({{"path", "/tmp/MirvoCalendarUpdate/MirvoCalendar-Setup-8.exe"}})).value(),
              EncodableValue("failed"));

    const engine::MethodReply zone = call("timezone");
    ASSERT_TRUE(zone.isSuccess());
    if (const std::string *id = zone.value().toString())
        EXPECT_TRUE(QTimeZone(QByteArray::fromStdString(*id)).isValid()) << *id;
    else
        EXPECT_TRUE(zone.value().isNull());
    EXPECT_EQ(opened.size(), 3);
}

} // namespace
