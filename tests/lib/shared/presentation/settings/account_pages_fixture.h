/*
 * Runs settings pages in a test window against a real sync engine, a fake server and a workspace
 * kept in memory. SetUp installs the clock first, then builds storage, server data, account and
 * window; TearDown removes the window before the account the pages use. A test calls activate to
 * bind the engine and load its baseline, and signIn separately to give the pages a session. It
 * then changes state through commit, setLanguage or setPlatform and drives widgets with press and
 * confirm, which find them by object name.
 */
#pragma once

// The account pages over the real calendar engine of user 1001, synchronised
// with the fake calendar service, inside an app scope with a workspace, the
// language tables and a navigator. The test signs in and out by hand; the
// service passes on every change of its engine, as the account service does.

#include "fakes/fake_calendar_service.h"
#include "fakes/fake_https_server.h"
#include "lib/shared/services/calendar_sync/account_event_fixtures.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/utils/color_scheme.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "support/accepting_engine.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace account_pages_testing {

using testing_support::await;
using testing_support::drainEvents;

inline const QString kUser = QStringLiteral("1001");
inline const QString kToken = QStringLiteral("token-1001");
inline const QString kCalendar = QString::fromStdString(account_event_fixtures::kCalendarId);

// Wraps the engine as the account the pages see. An expired session, once set, hides whatever the
// base class holds, so a plain signIn does not replace it; only signOut here clears it.
struct Account : testing_support::AccountOver<AccountCalendarSyncEngine> {
    Account(FakeClock &clock, const fakes::FakeCalendarService &service)
        : AccountOver(service.configuration(),
                      std::make_shared<CalendarSyncDiagnostics>(CalendarSyncDiagnostics::Capture{}, clock),
                      std::make_shared<MemoryPreferencesStore>(),
                      AccountCalendarSyncEngine::Options{&clock, service.clientTls()})
    {
        // Without this relay, pages listening to the account would miss changes made inside the
        // engine, such as a commit.
        relay = fake().listen([this] { notifyChanged(); });
    }
    AccountCalendarSyncEngine &engine() { return fake(); }
    SessionPtr session() const override { return expired ? expired : AccountOver::session(); }
    // A session of the same user whose validity ended a second before `now`.
    void signInExpired(Instant now)
    {
        // With the fixture's starting clock of 1778000000000 ms, this session ended at
        // 1777999999000 ms.
        expired = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), kToken, kUser,
                                                          now.plusSeconds(-1));
        notifyChanged();
    }
    void signOut()
    {
        // Cleared before the base signs out, so that a listener asking for the session during that
        // call no longer gets the expired one.
        expired.reset();
        AccountOver::signOut();
    }
    // Belongs to the derived part, so it is destroyed before the base and its callback cannot
    // outlive the account it captures.
    Subscription relay;
    SessionPtr expired;
};

class AccountPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first so that code reading the global clock during the rest of the set-up already
        // gets the fake time.
        Clock::setInstance(&clock);
        clock.setNow(Instant::fromMillis(1778000000000));
        storage = std::make_shared<testing_support::MemoryStorage>();
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        await(language.initialize());
        server.model.addUser(kUser, kToken, QStringLiteral("Me"));
        // The calendar gets the fixed id kCalendar, so tests can name it without asking the
        // server.
        server.model.createCalendar(kUser, {{"name", "Mine"}, {"color", "#112233"}, {"sortOrder", 0}}, kCalendar);
        account = std::make_unique<Account>(clock, server);
        window = std::make_unique<QWidget>();
        window->resize(480, 720);
        // Scope and theme hang on the window, so pages below it can reach them and they go away
        // with it.
        new AppScope(window.get(), AppServices{repository.get(), &language, account.get(), nullptr});
        theme = new ui::Theme(window.get(), ui::Theme::fallback());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator;
        // A blank root page stays at the bottom of the stack, so a test can remove the page it
        // pushed and still have a route left.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QWidget(parent); }));
        layout->addWidget(nav);
        window->show();
    }
    void TearDown() override
    {
        // Pages may hold references to the engine, so the widgets go first, and draining lets
        // their pending deletions run while the account still exists.
        window.reset();
        drainEvents();
        account.reset();
        drainEvents();
        // The clock is a member of the fixture, so the global pointer must be dropped before the
        // fixture is destroyed.
        Clock::setInstance(nullptr);
    }

    // The engine bound to user 1001 with the server's baseline.
    void activate()
    {
        await(account->engine().activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kToken, kUser));
        await(account->engine().synchronize());
    }
    void signIn() { account->signIn(kUser); }
    // One commit of the account document, as a pull would write it.
    void commit(std::function<void(Json &)> change)
    {
        await(AccountEngineSeam::commit(
            account->engine(), [change = std::move(change)](Json &doc, const CalendarCommitContext &) { change(doc); },
            {}));
        drainEvents();
    }
    void setLanguage(const char *code)
    {
        // This only saves the setting and drains events; views are rebuilt by force at the next
        // pump, which press does by itself.
        await(repository->updateSettings(Json{{"language", code}}));
        drainEvents();
    }

    void setPlatform(TargetPlatform platform, Brightness brightness = Brightness::light)
    {
        // Starts from the fallback each time, so nothing from an earlier call carries over. The
        // colour scheme is generated again because it depends on the brightness.
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = platform;
        data.theme.brightness = brightness;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, brightness, SchemeVariant::tonalSpot);
        theme->setValue(data);
        pump();
    }

    void pump()
    {
        drainEvents();
        // Rebuilds views at once instead of waiting for a frame. The drain before it delivers
        // pending changes, and the one after it handles events the rebuilds posted.
        for (ui::View *view : window->findChildren<ui::View *>())
            view->rebuildIfNeeded();
        drainEvents();
    }

    // The newest mounted widget of that name.
    template <typename T = QAbstractButton>
    T *find(const QString &name) const
    {
        const QList<T *> all = window->findChildren<T *>(name);
        // Walks backwards because later children come last in the list; unmounted widgets are
        // skipped, so a page on its way out does not win over its successor.
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (ui::isMounted(*it))
                return *it;
        return nullptr;
    }
    bool press(const QString &name)
    {
        auto *button = find<QAbstractButton>(name);
        // A click on a disabled button would do nothing silently; returning false lets the test
        // notice.
        if (!button || !button->isEnabled())
            return false;
        button->click();
        pump();
        return true;
    }
    // Answers the open confirmation (the common one) and lets what it started run.
    bool confirm(bool yes = true)
    {
        // Returns false when no confirmation is open, since the button is then not found.
        return press(yes ? QStringLiteral("confirm-action-confirm") : QStringLiteral("confirm-action-cancel"));
    }
    QString t(const char *key) const
    {
        // Looks the key up in the English table whatever setLanguage chose.
        return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(QLatin1String(key));
    }
    QStringList texts(const QWidget *under) const
    {
        QStringList out;
        // Leaves out labels hidden by their own flag; isHidden does not report a label whose
        // parent alone is hidden.
        for (const QLabel *label : under->findChildren<QLabel *>())
            if (ui::isMounted(label) && !label->isHidden())
                out << label->text();
        return out;
    }

    // Declared before the server, which is constructed from it, and so destroyed after it.
    FakeClock clock;
    fakes::FakeCalendarService server{clock};
    std::shared_ptr<testing_support::MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    std::unique_ptr<Account> account;
    std::unique_ptr<QWidget> window;
    ui::Navigator *nav = nullptr;
    ui::Theme *theme = nullptr;
};

} // namespace account_pages_testing
