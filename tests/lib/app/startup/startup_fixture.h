/*
 * Gives start-up tests a world made of doubles: a host channel answered from a table, reminder and
 * account services that record what they are told, and preferences kept in memory. StartupTest
 * installs its own members as the process-wide instances in SetUp and removes them in TearDown, so
 * the code under test reaches them by the usual static accessors. A test prepares the members in
 * its body, runs the start-up, waits with settle() where threads are involved, and then reads the
 * recorded calls.
 */
#pragma once

#include "app/app_dependencies.h"
#include "app/reminder_bridge.h"
#include "shared/app/host_calls.h"
#include "shared/app/toolkit_translation.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QElapsedTimer>
#include <QList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace startup_test {

// Plays the host program: answers method calls from a table, records them.
class FakeHost final : public MethodChannelClient {
public:
    using Answer = std::function<ChannelReply(const QString &method, const QVariant &arguments)>;
    struct Call {
        QString channel, method;
        QVariant arguments;
    };

    // The table holds one answer per channel, so answering the same channel again replaces the
    // earlier function.
    void answer(const QString &channel, Answer answer) { answers_.insert(channel, std::move(answer)); }
    QList<Call> calls;

    QList<Call> callsTo(const QString &method) const
    {
        QList<Call> out;
        for (const Call &c : calls)
            if (c.method == method)
                out << c;
        return out;
    }

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override
    {
        // Recorded before the lookup, so a call on a channel nobody answers still appears in
        // `calls`.
        calls.append({channel, method, arguments});
        const auto it = answers_.constFind(channel);
        co_return it == answers_.constEnd() ? ChannelReply::missing() : it.value()(method, arguments);
    }

private:
    QHash<QString, Answer> answers_;
};

// The reminder service as the start-up and the root view see it: every call recorded.
class FakeReminders final : public app::ReminderBackend {
public:
    QStringList calls;
    // When set, initialize() throws a StateError with this text after it has recorded the call,
    // which plays a failing service.
    std::optional<QString> failInitialize;
    std::optional<QString> lastError;
    WorkspaceRepository *attached = nullptr;

    NotificationService *service() override { return nullptr; }
    Task<> initialize() override
    {
        calls << QStringLiteral("initialize");
        if (failInitialize)
            throw StateError(*failInitialize);
        co_return;
    }
    void attach(WorkspaceRepository &repository, LanguageService &, DataSyncService &) override
    {
        calls << QStringLiteral("attach");
        // Only the address is kept; the repository still belongs to the caller and must outlive
        // any use of `attached`.
        attached = &repository;
    }
    void requestRefresh(bool force) override { calls << QStringLiteral("refresh %1").arg(force ? "forced" : "plain"); }
    void refreshBadge(WorkspaceRepository &) override { calls << QStringLiteral("badge"); }
    // The flag is formatted as a number: true is recorded as "presentation 1" and false as
    // "presentation 0".
    void setPresentationAllowed(bool allowed) override { calls << QStringLiteral("presentation %1").arg(allowed); }
    void setLifecycleResumed(bool resumed) override { calls << QStringLiteral("resumed %1").arg(resumed); }
    void setLastError(QString error) override { lastError = std::move(error); }
};

// The account service of no account that records when it is told about the foreground.
class RecordingDataSync final : public DataSyncService {
public:
    // Not owned; null records nothing. Pointed at a list that another double writes to, it gives
    // one sequence across both.
    QStringList *log = nullptr;
    SessionPtr session() const override { return {}; }
    const ApiConfiguration &configuration() const override { return ApiConfiguration::current(); }
    CalendarSyncEngine &engine() const override { return *engine_; }
    Task<> initialize() override
    {
        setInitialized();
        co_return;
    }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool foreground) override
    {
        if (log)
            *log << QStringLiteral("foreground %1").arg(foreground);
    }

private:
    std::unique_ptr<DetachedCalendarSyncEngine> engine_ = std::make_unique<DetachedCalendarSyncEngine>();
};

// Whether Qt's own translations (Debian's qt6-translations-l10n) are there to load.
inline bool qtTranslationsInstalled()
{
    return QDir(ui::ToolkitTranslation::folder()).exists(QStringLiteral("qtbase_ja.qm"));
}

inline QString standardButtonText(const QDialogButtonBox &box, QDialogButtonBox::StandardButton which)
{
    // button() is null for a button the box does not have; the empty text makes a comparison fail
    // where a dereference would crash.
    const QPushButton *button = box.button(which);
    return button ? button->text() : QString();
}

// Spins the event loop (worker threads report through it) until `done` holds.
inline bool settle(const std::function<bool()> &done, int limitMs = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the time, so one that already holds returns true even with a
    // limit of 0.
    while (!done()) {
        if (elapsed.elapsed() > limitMs)
            return false;
        // The 20 bounds one pass in milliseconds, so a steady flow of events cannot keep the loop
        // from testing the condition and the limit again.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The start-up over a store in memory and the shipped language tables, with
// the host answering nothing unless a test says otherwise.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MethodChannelClient::setInstance(&host);
        app::reminders::setBackend(&reminders);
        DataSyncService::setInstance(&dataSync);
        app::HostCalls::setInstance(&hostCalls);
        app::AppDependencies::setEnvironment(app::AppDependencies::Environment{
            [this]() -> Task<std::shared_ptr<PreferencesStore>> {
                // Looked at when the store is opened, not here in SetUp, so a test can still set
                // `openPreferences` in its body.
                if (openPreferences)
                    return openPreferences();
                // The store goes in as a parameter because a coroutine's parameters are copied
                // into its frame, while captures would die with this temporary lambda.
                return [](std::shared_ptr<MemoryPreferencesStore> s) -> Task<std::shared_ptr<PreferencesStore>> {
                    co_return s;
                }(store);
            },
            testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))});
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp. The opener captures `this`, so the environment
        // must not outlive the fixture.
        app::AppDependencies::setEnvironment(std::nullopt);
        app::HostCalls::setInstance(nullptr);
        DataSyncService::setInstance(nullptr);
        app::reminders::setBackend(nullptr);
        MethodChannelClient::setInstance(nullptr);
    }

    FakeHost host;
    FakeReminders reminders;
    RecordingDataSync dataSync;
    app::HostCalls hostCalls;
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    // Replaces the plain store when set.
    std::function<Task<std::shared_ptr<PreferencesStore>>()> openPreferences;
};

} // namespace startup_test
