// The account service signing in on the fake server with its session kept by
// the host's session channel in a keyring of the test's own
// (run_with_keyring.sh): the session comes back in a new process, and no file
// under the test's HOME holds the token.

#include "fakes/fake_calendar_service.h"
#include "runner/session_channel.h"
#include "shared/services/account/account_data_sync_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"
#include "shared/services/calendar_sync/sync_failure_reporter.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/preferences_store.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using testing_support::await;

QString home() { return qEnvironmentVariable("MIRVO_KEYRING_HOME"); }
QString mode() { return qEnvironmentVariable("MIRVO_KEYRING"); }
// Where the first process leaves what the second must find: the e-mail and a digest of the token, never the token.
QString handOverFile() { return home() + QStringLiteral("/signed-in.txt"); }
QByteArray digest(const QString &token) { return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex(); }

// The application's end of the host's channels, for the texts the session
// store sends: maps of strings in, a string or null (or an error) back.
class HostChannels final : public MethodChannelClient {
public:
    explicit HostChannels(engine::BinaryMessenger &messenger) : messenger_(&messenger) {}

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        engine::EncodableMap map;
        const QVariantMap given = arguments.toMap();
        for (auto it = given.begin(); it != given.end(); ++it)
            map[engine::EncodableValue(it.key().toStdString())] = engine::EncodableValue(it.value().toString().toStdString());
        const engine::MethodChannel target(*messenger_, channel.toStdString());
        auto calling = target.invokeMethod(method.toStdString(), engine::EncodableValue(std::move(map)));
        const engine::MethodReply reply = co_await std::move(calling);
        if (reply.isError()) {
            std::optional<QString> message;
            if (reply.error().message)
                message = QString::fromStdString(*reply.error().message);
            co_return ChannelReply::error(QString::fromStdString(reply.error().code), message);
        }
        if (reply.isMissing())
            co_return ChannelReply::missing();
        const std::string *text = reply.value().toString();
        co_return text ? ChannelReply::success(QString::fromStdString(*text)) : ChannelReply::success();
    }

private:
    engine::BinaryMessenger *messenger_;
};

QStringList filesHolding(const QByteArray &secret)
{
    QStringList found;
    QDirIterator files(home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            found << file.fileName();
    }
    return found;
}

// One start of the application's account service: the host's session channel
// on its messenger, the stored account data in a preferences file under HOME.
class AccountOnKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (mode().isEmpty())
            GTEST_SKIP() << "runs only on a keyring of its own (ctest runs it through run_with_keyring.sh)";
        runner::RegisterSessionChannel(hub.host(), &window);
        MethodChannelClient::setInstance(&client);
        preferences = std::shared_ptr<SqlitePreferencesStore>(
            await(SqlitePreferencesStore::open(home() + QStringLiteral("/preferences.sqlite3"))));
        const ApiConfiguration configuration = server.configuration();
        auto engine = std::make_shared<AccountCalendarSyncEngine>(
            configuration, std::make_shared<CalendarSyncDiagnostics>(), preferences,
            AccountCalendarSyncEngine::Options{nullptr, server.clientTls()});
        auto reporter = std::make_shared<SyncFailureReporter>(
            configuration,
            std::make_shared<PlatformSyncDiagnosticPersistence>(QStringLiteral("overseas"), home() + "/cache"),
            SyncFailureReporter::Options{nullptr, server.clientTls()});
        service = std::make_unique<AccountDataSyncService>(
            configuration, reporter, std::make_shared<AccountCalendarEngineBinding>(configuration, engine),
            AccountDataSyncService::Options{nullptr, server.clientTls(), preferences});
    }
    void TearDown() override
    {
        service.reset();
        MethodChannelClient::setInstance(nullptr);
    }

    void signIn(const QString &email)
    {
        await(service->sendCaptcha(email, QStringLiteral("en")));
        await(service->login(email, server.account.mailedCode(email).value_or(QString()), QStringLiteral("en"), false,
                             false));
    }

    engine::MessageHub hub;
    QObject window;
    HostChannels client{hub.application()};
    fakes::FakeCalendarService server;
    std::shared_ptr<PreferencesStore> preferences;
    std::unique_ptr<AccountDataSyncService> service;
};

TEST_F(AccountOnKeyring, signingInKeepsTheSessionInTheKeyringOnly)
{
    if (mode() != QLatin1String("unlocked"))
        GTEST_SKIP();
    signIn(QStringLiteral("Keyring@Example.com"));
    ASSERT_TRUE(service->session());
    const QString token = service->session()->token();
    EXPECT_EQ(filesHolding(token.toUtf8()), QStringList());
    QFile handOver(handOverFile());
    ASSERT_TRUE(handOver.open(QIODevice::WriteOnly));
    handOver.write(service->session()->email().toUtf8() + '\n' + digest(token));
}

TEST_F(AccountOnKeyring, aNewProcessFindsTheSessionInTheKeyring)
{
    if (mode() != QLatin1String("unlocked") || !QFile::exists(handOverFile()))
        GTEST_SKIP() << "the second start, after signingInKeepsTheSessionInTheKeyringOnly in another process";
    QFile handOver(handOverFile());
    ASSERT_TRUE(handOver.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = handOver.readAll().split('\n');
    // This process's fake service never saw the first one's token: a round
    // refused with 401 would end the session. In the background no round is sent.
    service->setForeground(false);
    await(service->initialize());
    ASSERT_TRUE(service->session()) << service->lastError().value_or(QString()).toStdString();
    EXPECT_EQ(service->session()->email().toUtf8(), lines.value(0));
    EXPECT_EQ(digest(service->session()->token()), lines.value(1));
    EXPECT_EQ(service->engine().userId(), DataSyncSession::parseUserId(service->session()->userId()));

    // Signed out, the next start finds nothing.
    await(service->logout());
    TearDown();
    SetUp();
    await(service->initialize());
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(service->lastError());
}

TEST_F(AccountOnKeyring, withoutASecretServiceTheSignInSaysSoAndKeepsNothing)
{
    if (mode() != QLatin1String("none"))
        GTEST_SKIP();
    const QString email = QStringLiteral("nokeyring@example.com");
    await(service->sendCaptcha(email, QStringLiteral("en")));
    try {
        await(service->login(email, *server.account.mailedCode(email), QStringLiteral("en"), false, false));
        FAIL() << "signed in without a keyring";
    } catch (const std::exception &error) {
        EXPECT_EQ(describeError(error),
                  "Unable to access the sign-in information on this device. Please try again later.");
    }
    EXPECT_FALSE(service->session());
    EXPECT_EQ(filesHolding(server.account.issuedTokens.value(0).toUtf8()), QStringList());
    await(service->initialize());
    EXPECT_FALSE(service->session());
}

} // namespace
