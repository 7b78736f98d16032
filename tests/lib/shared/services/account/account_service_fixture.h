#pragma once

// The account service against the fake server (its account endpoints and the
// calendar service), with the real calendar engine, a failure reporter whose
// queue lies in a folder of the test's own, and the host's session channel
// played by `HostSessionStore`, all on one fake clock.

#include "fakes/fake_calendar_service.h"
#include "shared/services/account/account_data_sync_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"
#include "shared/services/calendar_sync/sync_failure_reporter.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QMap>
#include <gtest/gtest.h>

namespace account_service_testing {

using testing_support::await;

// The host's end of the session channel as the application meets it: one text
// per key, and the error "SECURE_STORAGE" (empty message) for the methods
// told to fail, as a host without a usable keyring answers.
class HostSessionStore final : public MethodChannelClient {
public:
    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        calls << method;
        if (channel != QLatin1String("com.mirvo.calendar/session"))
            co_return ChannelReply::missing();
        if (failing.contains(method))
            co_return ChannelReply::error(QStringLiteral("SECURE_STORAGE"));
        const QVariantMap map = arguments.toMap();
        const QString key = map.value(QStringLiteral("key")).toString();
        if (method == QLatin1String("read"))
            co_return values.contains(key) ? ChannelReply::success(values.value(key)) : ChannelReply::success();
        if (method == QLatin1String("write"))
            values.insert(key, map.value(QStringLiteral("value")).toString());
        else if (method == QLatin1String("delete"))
            values.remove(key);
        else
            co_return ChannelReply::missing();
        co_return ChannelReply::success();
    }

    QMap<QString, QString> values;
    QStringList failing;
    QStringList calls;
};

// The engine binding with steps a test makes fail.
class FailingBinding final : public AccountCalendarEngineBinding {
public:
    using AccountCalendarEngineBinding::AccountCalendarEngineBinding;
    Task<> deactivate(bool deleteAccounts) override
    {
        ++deactivations;
        if (failDeactivate)
            throw CalendarSyncFailure(QStringLiteral("The calendar account could not be released."));
        auto running = AccountCalendarEngineBinding::deactivate(deleteAccounts);
        co_await std::move(running);
    }
    Task<> activate(QString language, QString zone, QString token, QString userId) override
    {
        ++activations;
        auto running = AccountCalendarEngineBinding::activate(language, zone, token, userId);
        co_await std::move(running);
    }
    Task<> discardAccount(QString userId) override
    {
        ++discards;
        if (failDiscard)
            throw CalendarSyncFailure(QStringLiteral("The account's data could not be removed."));
        auto running = AccountCalendarEngineBinding::discardAccount(userId);
        co_await std::move(running);
    }
    QString phase() const override { return scriptedPhase.value_or(AccountCalendarEngineBinding::phase()); }
    std::optional<QString> message() const override
    {
        return scriptedMessage ? scriptedMessage : AccountCalendarEngineBinding::message();
    }
    qint64 stateVersion() const override { return scriptedVersion.value_or(AccountCalendarEngineBinding::stateVersion()); }

    // What the engine says of itself, as its rounds would leave it.
    std::optional<QString> scriptedPhase;
    std::optional<QString> scriptedMessage;
    std::optional<qint64> scriptedVersion;
    bool failDeactivate = false;
    bool failDiscard = false;
    int discards = 0;
    int deactivations = 0;
    int activations = 0;
};

class AccountServiceTest : public ::testing::Test {
protected:
    static inline const QString kEmail = QStringLiteral("me@example.com");

    void SetUp() override
    {
        MethodChannelClient::setInstance(&host);
        Clock::setInstance(&clock);
        start();
    }
    void TearDown() override
    {
        service.reset();
        // Requests the service left in flight (a follow-up run) end while their clock still stands.
        testing_support::drainEvents();
        MethodChannelClient::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    // A new service over the same host store, preferences and server: the application started again.
    void start()
    {
        service.reset();
        const std::shared_ptr<PreferencesStore> store = onFile ? onFile
                                                               : std::shared_ptr<PreferencesStore>(preferences);
        engine = std::make_shared<AccountCalendarSyncEngine>(
            server.configuration(),
            std::make_shared<CalendarSyncDiagnostics>(CalendarSyncDiagnostics::Capture{}, clock), store,
            AccountCalendarSyncEngine::Options{&clock, server.clientTls()});
        binding = std::make_shared<FailingBinding>(server.configuration(), engine);
        reporter = std::make_shared<SyncFailureReporter>(
            server.configuration(),
            std::make_shared<PlatformSyncDiagnosticPersistence>(QStringLiteral("overseas"), cacheFolder),
            SyncFailureReporter::Options{&clock, server.clientTls()});
        service = std::make_unique<AccountDataSyncService>(
            server.configuration(), reporter, binding,
            AccountDataSyncService::Options{&clock, server.clientTls(), store});
    }

    // A code asked for and the sign-in with it.
    void signIn(const QString &email = kEmail, bool importGuests = false)
    {
        await(service->sendCaptcha(email, QStringLiteral("en")));
        const std::optional<QString> code = server.account.mailedCode(email);
        ASSERT_TRUE(code);
        await(service->login(email, *code, QStringLiteral("en"), false, importGuests));
    }

    // The message of the failure of `run`, or "(no failure)".
    template <typename Run>
    static QString failureOf(Run run)
    {
        try {
            run();
        } catch (const std::exception &error) {
            return describeError(error);
        }
        return QStringLiteral("(no failure)");
    }

    QString storedSession() const { return host.values.value(service->storedSessionKey()); }

    FakeClock clock;
    fakes::FakeCalendarService server{clock};
    HostSessionStore host;
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    // The device's preferences in a file instead, when set: what `start` builds over.
    std::shared_ptr<PreferencesStore> onFile;
    QString cacheFolder = testing_support::tempDir();
    std::shared_ptr<AccountCalendarSyncEngine> engine;
    std::shared_ptr<FailingBinding> binding;
    std::shared_ptr<SyncFailureReporter> reporter;
    std::unique_ptr<AccountDataSyncService> service;
};

} // namespace account_service_testing
