// The account pages against the fake server with the real account service:
// the data sync page's code sign-in, its ready report and its actions, the
// deletion page, and the notice with its revoke dialog.

#include "fakes/fake_account_deletion_routes.h"
#include "fakes/fake_personal_data_routes.h"
#include "lib/shared/services/account/account_service_fixture.h"
#include "lib/shared/services/account/personal_data_fixture.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/settings/account_deletion_notice_dialog.h"
#include "shared/presentation/settings/data_sync_groups.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "support/accepting_engine.h"
#include "support/memory_storage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

using namespace account_service_testing;
using fakes::FakeAccountDeletionRoutes;
using fakes::FakeCalendarScript;
using testing_support::drainEvents;

// Drives the account pages as a user would: a fixture builds a window with a navigator, and the
// tests find widgets by object name, type, press and read back texts, routes and service state.
// Frames are held and run one at a time by pump(), settle() waits for sync rounds and quiet() for
// pages waiting on the server. Window, service, repository and fake server are shared by the pages
// of a test, so teardown takes them down in a fixed order. Most checks compare what a page shows
// with what the service or the fake server holds afterwards.
const char kAddress[] = "me@example.com";

class AccountPagesTest : public AccountServiceTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the code below already uses its service.
        AccountServiceTest::SetUp();
        // With frames held, frame work runs only when pump() calls runFrame(), so a test decides
        // between which steps a frame falls. TearDown lifts the hold, since the scheduler is a
        // singleton shared with other tests.
        ui::FrameScheduler::instance().setHeld(true);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        // The expected texts come from english(), so the stored language has to be English for the
        // pages to match them.
        await(repository->updateSettings(Json{{"language", "en"}}));
        await(language.initialize());
        // The repository is handed over before initialize(), so the service starts up with it in
        // place.
        service->setRepository(repository.get());
        await(service->initialize());
        window = std::make_unique<QWidget>();
        window->resize(480, 900);
        new AppScope(window.get(), AppServices{repository.get(), &language, service.get(), nullptr});
        new ui::MessageHost(window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator;
        // An empty root page stays at the bottom of the stack, so a test can pop its own page and
        // still have a current route. Its content also serves as the starting widget for the
        // deletion notice.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QWidget(parent); }));
        // Adding it to the layout makes the navigator a child of the window, which then owns it;
        // `nav` is a plain pointer that ends with the window.
        layout->addWidget(nav);
        window->show();
        // Keyboard focus needs an active window, and typeInto() relies on focus.
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override
    {
        // The window goes first: its pages refer to the service and its scope points to the
        // repository and the language. Queued events are drained while those still exist, and the
        // service goes before the repository it was given.
        window.reset();
        drainEvents();
        ui::AppLifecycle::instance().release();
        ui::FrameScheduler::instance().setHeld(false);
        service.reset();
        repository.reset();
        AccountServiceTest::TearDown();
    }

    // Pushes the data sync page over the current route and returns it; the navigator keeps it, so
    // the pointer is good only while the route lives. The builder captures locals by reference, so
    // it has to run before this method returns, within pushRoute() or the pump.
    DataSyncSettingsScreen *openPage(std::function<void()> onReady = {},
                                     DataSyncSettingsScreen::GuestImportChoice *choice = nullptr)
    {
        DataSyncSettingsScreen *made = nullptr;
        nav->pushRoute(ui::pageRoute(QStringLiteral("/data-sync"), [&](QWidget *parent) {
            made = new DataSyncSettingsScreen(*service, true, nullptr, choice, onReady, parent);
            return made;
        }));
        pump();
        return made;
    }
    // Runs exactly one frame. Events are drained before it, so that work they ask for can join the
    // frame, and again after it for whatever the frame itself queued. Something that takes two
    // frames needs two calls.
    void pump()
    {
        drainEvents();
        ui::FrameScheduler::instance().runFrame();
        drainEvents();
    }
    // Lets the rounds a sign-in started end.
    void settle()
    {
        // A failed ASSERT leaves only this helper; the calling test records the failure and goes
        // on. Held answers count as unfinished, so a test that holds a request must release it
        // before calling this.
        ASSERT_TRUE(fakes::waitUntil([this] { return !binding->syncing() && server.heldCount() == 0; }));
        pump();
    }
    template <typename T = QAbstractButton>
    T *find(const QString &name) const
    {
        // Stacked pages can hold widgets of the same name. The search runs from the end of the
        // list and skips unmounted ones, so a leftover of a closed page isn't returned; the result
        // is null when none is mounted.
        const QList<T *> all = window->findChildren<T *>(name);
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (ui::isMounted(*it))
                return *it;
        return nullptr;
    }
    // Clicks and then waits until the pages are idle. A missing or disabled button gives false,
    // where click() on a disabled one would silently do nothing. When a click leaves a page busy
    // until a further step of the test, use find()->click() instead, or the wait can't end.
    bool press(const QString &name)
    {
        auto *button = find(name);
        if (!button || !button->isEnabled())
            return false;
        button->click();
        quiet();
        return true;
    }
    // Until no page waits for the server.
    void quiet()
    {
        // The pump lets a click just made take effect first; without it the wait could find the
        // pages still idle and end before the request began.
        pump();
        EXPECT_TRUE(fakes::waitUntil([this] {
            for (auto *page : window->findChildren<DataSyncSettingsScreen *>())
                if (ui::isMounted(page) && page->busy())
                    return false;
            for (auto *page : window->findChildren<AccountDeletionScreen *>())
                if (ui::isMounted(page) && (page->deleting() || page->sending()))
                    return false;
            for (auto *dialog : window->findChildren<RevokeDeletionDialog *>())
                if (ui::isMounted(dialog) && (dialog->sending() || dialog->submitting()))
                    return false;
            return true;
        }));
        pump();
    }
    // Whether some shown text holds `part`.
    bool showsText(const QString &part) const
    {
        // Visibility is asked relative to the window, so it doesn't depend on the window itself
        // being on screen. The match is a case-sensitive substring, and only QLabel texts count,
        // not button captions.
        for (QLabel *label : window->findChildren<QLabel *>())
            if (ui::isMounted(label) && label->isVisibleTo(window.get()) && label->text().contains(part))
                return true;
        return false;
    }
    AppStrings english() const { return language.strings(QStringLiteral("en"), QStringLiteral("en")); }
    QString t(const char *key) const { return english().t(QString::fromLatin1(key)); }
    void typeInto(const QString &name, const QString &text)
    {
        auto *field = find<TextField>(name);
        ASSERT_TRUE(field);
        field->setFocus();
        // Selecting everything makes the first key replace the old text. Real key events are used
        // so that the field's own input rules apply; an empty `text` would send no keys and leave
        // the old content.
        field->selectAll();
        QTest::keyClicks(field, text);
        pump();
    }
    void enterIn(const QString &name)
    {
        QTest::keyClick(find<TextField>(name), Qt::Key_Return);
        quiet();
    }
    void advanceSeconds(int seconds)
    {
        // Goes second by second with a pump after each, so a countdown tick reaches the page
        // before the next one is due.
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1000);
            pump();
        }
    }
    QString lastRoute() const { return nav->currentRoute()->name(); }
    // The code sign-in on the open page; `covered`: another page comes over it
    // as soon as the sign-in is pressed.
    void signInHere(bool covered = false)
    {
        typeInto(QStringLiteral("sync-email"), QString::fromLatin1(kAddress));
        ASSERT_TRUE(press(QStringLiteral("sync-send-code")));
        // The code can be read here because press() returned only after the page was done sending;
        // reading it earlier could dereference an empty optional.
        typeInto(QStringLiteral("sync-code"), *server.account.mailedCode(kAddress));
        if (!covered) {
            ASSERT_TRUE(press(QStringLiteral("sync-login")));
            return;
        }
        // A plain click, since press() would wait for the sign-in to finish and the cover would
        // come too late.
        find(QStringLiteral("sync-login"))->click();
        nav->pushRoute(ui::pageRoute(QStringLiteral("/cover"), [](QWidget *parent) { return new QWidget(parent); }));
    }

    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    std::unique_ptr<QWidget> window;
    ui::Navigator *nav = nullptr;
    // Adds the deletion endpoints to the base fixture's server. Being a member, it is in place
    // before SetUp() starts the service.
    FakeAccountDeletionRoutes deletion{server.server, server.account};
};

TEST_F(AccountPagesTest, theCodeSignInFollowsTheAddressAndTheCountdown)
{
    DataSyncSettingsScreen *page = openPage();
    auto *send = find(QStringLiteral("sync-send-code"));
    // The domain has no dot, which is enough to keep the button disabled.
    typeInto(QStringLiteral("sync-email"), QStringLiteral("me@example"));
    EXPECT_FALSE(send->isEnabled());
    enterIn(QStringLiteral("sync-email"));
    EXPECT_EQ(server.account.requests(fakes::FakeAccountEndpoints::verifyPath).size(), 0u)
        << "the keyboard sends only what the button would";

    typeInto(QStringLiteral("sync-email"), QString::fromLatin1(kAddress));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->text(), t("settings.data.sync.send.code"));
    enterIn(QStringLiteral("sync-email"));
    ASSERT_TRUE(page->codeSent());
    // The countdown starts at 60 seconds and blocks another send even though the address is valid.
    EXPECT_EQ(page->countdown(), 60);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(find<TextField>(QStringLiteral("sync-code"))->isVisibleTo(window.get()));

    // Six digits and nothing else, and sign-in only at six.
    auto *login = find(QStringLiteral("sync-login"));
    // The letter is dropped, leaving 1245: four digits, so sign-in stays disabled.
    typeInto(QStringLiteral("sync-code"), QStringLiteral("12a45"));
    EXPECT_EQ(find<TextField>(QStringLiteral("sync-code"))->text(), QStringLiteral("1245"));
    EXPECT_FALSE(login->isEnabled());
    // The seventh digit is refused, and the six that remain enable sign-in.
    typeInto(QStringLiteral("sync-code"), QStringLiteral("1234567"));
    EXPECT_EQ(find<TextField>(QStringLiteral("sync-code"))->text(), QStringLiteral("123456"));
    EXPECT_TRUE(login->isEnabled());

    // A new address hides the code; the countdown goes on.
    advanceSeconds(10);
    // Ten seconds have passed, so 60 has become 50. Typing doesn't move the clock, and the new
    // address neither restarts nor clears the countdown: sending stays blocked for it too.
    typeInto(QStringLiteral("sync-email"), QStringLiteral("other@example.com"));
    EXPECT_FALSE(page->codeSent());
    EXPECT_FALSE(find<TextField>(QStringLiteral("sync-code"))->isVisibleTo(window.get()));
    EXPECT_EQ(find<TextField>(QStringLiteral("sync-code"))->text(), QString());
    EXPECT_EQ(page->countdown(), 50);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->text(), english().t(QStringLiteral("settings.data.sync.resend"),
                                                 {{QStringLiteral("seconds"), 50}}));
    // 50 less 49 leaves 1, the last value that still blocks sending; one more second brings 0.
    advanceSeconds(49);
    EXPECT_EQ(page->countdown(), 1);
    advanceSeconds(1);
    EXPECT_EQ(page->countdown(), 0);
    // Three seconds past the end, a tick still running would show as a negative count.
    advanceSeconds(3);
    EXPECT_EQ(page->countdown(), 0) << "stopped at 0";
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->text(), t("settings.data.sync.send.code"));
}

TEST_F(AccountPagesTest, theReadyReportComesOnceAfterTheFirstCompleteSync)
{
    int ready = 0;
    DataSyncSettingsScreen *page = openPage([&ready] { ++ready; });
    // Covered by another page while the sign-in completes: the report waits.
    signInHere(true);
    // Both conditions are needed: the engine's round has to be complete and the page's own sign-in
    // finished before a missing report means that it is being held back.
    ASSERT_TRUE(fakes::waitUntil([this, page] { return binding->phase() == QLatin1String("COMPLETED") && !page->busy(); }));
    settle();
    EXPECT_EQ(ready, 0);
    nav->pop();
    // Two pumps give two frames, so a report put off to the frame after the uncovering is counted
    // as well.
    pump();
    pump();
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(find(QStringLiteral("sync-logout")));
    // Later syncs report nothing more.
    await(service->syncManually());
    settle();
    pump();
    EXPECT_EQ(ready, 1);
}

TEST_F(AccountPagesTest, aSignInMadeElsewhereOrEndedBeforeItIsReadyReportsNothing)
{
    int ready = 0;
    DataSyncSettingsScreen *page = openPage([&ready] { ++ready; });
    // This goes through the service and not through the page's buttons, so the open page sees a
    // session it didn't start.
    signIn();
    settle();
    pump();
    EXPECT_EQ(ready, 0) << "a sign-in elsewhere";

    await(service->logout());
    settle();
    // A sign-in here whose first round fails: without a baseline the engine
    // holds the sign-out back, and a sign-in elsewhere replaces it.
    FakeCalendarScript refused = FakeCalendarScript::refusal(503);
    // Requests 1 to 3 are answered with 503, so the round ends with a session but no baseline,
    // which the two asserts below confirm.
    for (int n = 1; n <= 3; ++n)
        server.scriptRequest(n, refused);
    signInHere();
    settle();
    ASSERT_TRUE(service->session());
    ASSERT_FALSE(engine->baselineReady());
    EXPECT_EQ(ready, 0);
    // The refused sign-out has to leave the session in place; the check after it would fail if
    // logout() cleared the session before throwing.
    EXPECT_EQ(failureOf([&] { await(service->logout()); }),
              "Synchronize your pending calendar changes and resolve conflicts before signing out.");
    EXPECT_TRUE(service->session());
    // The refusals are removed first, so that the next sign-in can complete its round. A page
    // still waiting on its own failed sign-in would wrongly report now.
    server.clearScripts();
    signIn();
    settle();
    pump();
    EXPECT_EQ(ready, 0);

    // A sign-in here that is ready while the page is covered, signed out
    // before the page is on top again.
    await(service->logout());
    settle();
    signInHere(true);
    ASSERT_TRUE(
        fakes::waitUntil([this, page] { return binding->phase() == QLatin1String("COMPLETED") && !page->busy(); }));
    settle();
    // The report is due but held back by the cover. Signing out here has to drop it, so popping
    // the cover afterwards reports nothing.
    await(service->logout());
    settle();
    nav->pop();
    pump();
    pump();
    EXPECT_EQ(ready, 0);
}

TEST_F(AccountPagesTest, aSignInOfAnAccountAwaitingDeletionAsksToCancelIt)
{
    server.account.account(kAddress).deletionPending = true;
    // Declining comes first because it leaves the deletion pending for the second pass. The other
    // way round, the confirmed pass would clear it and the next sign-in would have nothing to ask.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "declined");
        DataSyncSettingsScreen *page = openPage();
        typeInto(QStringLiteral("sync-email"), QString::fromLatin1(kAddress));
        ASSERT_TRUE(press(QStringLiteral("sync-send-code")));
        typeInto(QStringLiteral("sync-code"), *server.account.mailedCode(kAddress));
        ASSERT_TRUE(press(QStringLiteral("sync-login")));
        ASSERT_EQ(lastRoute(), QStringLiteral("confirm-action"));
        EXPECT_TRUE(showsText(t("settings.data.sync.delete.revoke.message")));
        ASSERT_TRUE(press(confirm ? QStringLiteral("confirm-action-confirm") : QStringLiteral("confirm-action-cancel")));
        settle();
        if (confirm) {
            EXPECT_TRUE(service->session());
            EXPECT_FALSE(server.account.account(kAddress).deletionPending);
        } else {
            EXPECT_FALSE(service->session());
            EXPECT_EQ(page->shownError(), QStringLiteral("This account is scheduled for deletion."));
        }
        // Removes this pass's page, so the next one starts from the root again with empty fields.
        nav->pop();
        pump();
    }
}

TEST_F(AccountPagesTest, aSignOutTheServerDidNotConfirmSaysSo)
{
    signIn();
    settle();
    DataSyncSettingsScreen *page = openPage();
    // The server answers the sign-out with 503. The session still ends on this device, and the
    // page shows its sign-in form together with the local-only message.
    server.account.script(fakes::FakeAccountEndpoints::logoutPath, 503, "busy");
    ASSERT_TRUE(press(QStringLiteral("sync-logout")));
    ASSERT_TRUE(press(QStringLiteral("confirm-action-confirm")));
    settle();
    EXPECT_FALSE(service->session());
    EXPECT_EQ(page->shownError(), t("settings.data.sync.logout.local.only"));
    EXPECT_TRUE(find<TextField>(QStringLiteral("sync-email"))->isVisibleTo(window.get()));
    EXPECT_TRUE(showsText(t("settings.data.sync.logout.local.only")));
}

TEST_F(AccountPagesTest, theGuestImportChoiceDecidesTheFooterAndTheFlag)
{
    const QString retained = t("settings.data.sync.local.retained");
    const QString merges = t("ui.data.sync.settings.signing_in_merges_local_mirvo_calendars_and_events_into");
    // The choice has three states: false keeps guest data local, while true and no value both
    // import it.
    DataSyncSettingsScreen::GuestImportChoice choice(false);
    DataSyncSettingsScreen *page = openPage({}, &choice);
    EXPECT_FALSE(page->importGuestsNow());
    EXPECT_TRUE(showsText(retained));
    choice.setValue(true);
    pump();
    EXPECT_TRUE(page->importGuestsNow());
    EXPECT_TRUE(showsText(merges));
    // Set to false before the value is taken away: the last state seen was true, so a page that
    // ignored the empty value would otherwise pass unnoticed.
    choice.setValue(false);
    choice.setValue(std::nullopt);
    pump();
    EXPECT_TRUE(page->importGuestsNow()) << "a choice without a value: the import goes";
    EXPECT_TRUE(showsText(merges));

    // Another choice handed over: the page follows it, and no longer the first.
    DataSyncSettingsScreen::GuestImportChoice other(false);
    page->setGuestImportChoice(&other);
    pump();
    EXPECT_FALSE(page->importGuestsNow());
    EXPECT_TRUE(showsText(retained));
    // The first choice changes while the second still says false; a page still listening to the
    // first would switch to importing here.
    choice.setValue(true);
    pump();
    EXPECT_FALSE(page->importGuestsNow());
    other.setValue(true);
    pump();
    EXPECT_TRUE(showsText(merges));

    // Takes the page off while the choices it points to still exist, since both are locals of this
    // test.
    nav->pop();
    pump();
    EXPECT_TRUE(openPage()->importGuestsNow()) << "no choice: the import goes";
}

TEST_F(AccountPagesTest, theDeletionPageDeletesTheAccountAndShowsTheNotice)
{
    signIn();
    settle();
    openPage();
    ASSERT_TRUE(press(QStringLiteral("sync-delete-account")));
    ASSERT_EQ(lastRoute(), QStringLiteral("/account-deletion"));
    auto *submit = find(QStringLiteral("account-deletion-submit"));
    EXPECT_FALSE(submit->isEnabled());
    ASSERT_TRUE(press(QStringLiteral("account-deletion-send-code")));
    EXPECT_FALSE(find(QStringLiteral("account-deletion-send-code"))->isEnabled()) << "counting down";

    // A wrong code: the server's refusal, the session kept.
    typeInto(QStringLiteral("account-deletion-code"), QStringLiteral("000000"));
    ASSERT_TRUE(press(QStringLiteral("account-deletion-submit")));
    ASSERT_TRUE(press(QStringLiteral("confirm-action-confirm")));
    settle();
    EXPECT_TRUE(service->session());
    EXPECT_TRUE(showsText(QStringLiteral("The verification code is wrong.")));

    // No new code is requested: the one mailed earlier still works after the wrong attempt.
    typeInto(QStringLiteral("account-deletion-code"), *deletion.mailedCode(kAddress));
    ASSERT_TRUE(press(QStringLiteral("account-deletion-submit")));
    // The page stays on "deleting" while the notice is up.
    find(QStringLiteral("confirm-action-confirm"))->click();
    // Waits for the route and not for idle pages, because the deletion page stops being busy only
    // once the notice is closed.
    ASSERT_TRUE(fakes::waitUntil([this] { return lastRoute() == settings_routes::accountDeletionNotice; }));
    pump();
    const QString date =
        accountDeletionDateText(Instant::fromMillis(deletion.nowMs + deletion.waitingMs), english().intlLocale());
    EXPECT_TRUE(showsText(date));
    EXPECT_TRUE(find(QStringLiteral("account-deletion-revoke")));
    find(QStringLiteral("account-deletion-ok"))->click();
    // With the notice closed the deletion page can finish, so waiting for idle pages works again.
    quiet();
    EXPECT_EQ(lastRoute(), QStringLiteral("/data-sync")) << "the deletion page closed";
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(service->accountDeletionNotice());
    EXPECT_TRUE(find<TextField>(QStringLiteral("sync-email"))->isVisibleTo(window.get()));
}

TEST_F(AccountPagesTest, revokingThePendingDeletionSignsInAgain)
{
    signIn();
    settle();
    // The deletion is requested through the service, so no deletion page is open. That lets
    // press() be used on the notice below, where a page stuck on deleting would block it.
    await(service->sendAccountDeletionCaptcha(QStringLiteral("en")));
    const std::optional<AccountDeletionNotice> notice =
        await(service->requestAccountDeletion(*deletion.mailedCode(kAddress), QStringLiteral("en")));
    ASSERT_TRUE(notice);
    QWidget *home = nav->routes().first()->content();
    // Started without awaiting it, as the test itself has to press the notice's buttons before it
    // can end.
    runDetached(presentAccountDeletionNotice(home, *service, *service->accountDeletionNotice()));
    pump();
    ASSERT_TRUE(press(QStringLiteral("account-deletion-revoke")));
    settle();
    ASSERT_TRUE(find<RevokeDeletionDialog>(QStringLiteral("account-deletion-revoke-dialog")));
    // It sent a code by itself after its first frame.
    ASSERT_TRUE(fakes::waitUntil([this] { return server.account.mailedCode(kAddress).has_value(); }));
    settle();
    auto *confirm = find(QStringLiteral("account-deletion-revoke-confirm"));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_GE(confirm->width(), confirm->sizeHint().width()) << "its whole label shows";
    typeInto(QStringLiteral("account-deletion-revoke-code"), *server.account.mailedCode(kAddress));
    EXPECT_TRUE(confirm->isEnabled());
    // Submits from the keyboard, which has to do the same as the enabled button.
    enterIn(QStringLiteral("account-deletion-revoke-code"));
    settle();
    EXPECT_TRUE(service->session());
    EXPECT_EQ(deletion.status(kAddress), QStringLiteral("ACTIVE"));
    EXPECT_EQ(lastRoute(), QStringLiteral("account-deletion-revoked"));
    EXPECT_FALSE(service->deletionFollowUp());
}

TEST_F(AccountPagesTest, theNoticeAndRevokeDialogsFitANarrowPanel)
{
    window->resize(320, 600);
    signIn();
    settle();
    await(service->sendAccountDeletionCaptcha(QStringLiteral("en")));
    ASSERT_TRUE(await(service->requestAccountDeletion(*deletion.mailedCode(kAddress), QStringLiteral("en"))));
    QWidget *home = nav->routes().first()->content();
    runDetached(presentAccountDeletionNotice(home, *service, *service->accountDeletionNotice()));
    pump();
    QWidget *notice = nav->currentRoute()->content();
    ASSERT_TRUE(notice);
    EXPECT_LE(notice->width(), nav->width());
    // Wrapped text grows taller as the width shrinks, so the height is compared with what the
    // actual width calls for; anything less would cut off the message.
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "the whole message shows";

    ASSERT_TRUE(press(QStringLiteral("account-deletion-revoke")));
    settle();
    auto *revoke = find<RevokeDeletionDialog>(QStringLiteral("account-deletion-revoke-dialog"));
    ASSERT_TRUE(revoke);
    pump();
    EXPECT_TRUE(nav->rect().contains(revoke->geometry())) << "inside the panel";
    auto *cancel = find(QStringLiteral("account-deletion-revoke-cancel"));
    auto *confirm = find(QStringLiteral("account-deletion-revoke-confirm"));
    // At 320 wide the two buttons don't share a row: cancel has to end at or above the line where
    // confirm begins.
    EXPECT_LE(cancel->geometry().bottom(), confirm->geometry().top()) << "one under the other";
    EXPECT_TRUE(revoke->rect().contains(confirm->geometry()));

    // The buttons found before the resize are read again after it, so the dialog has to rearrange
    // the same widgets and not build new ones.
    window->resize(480, 600);
    pump();
    EXPECT_EQ(cancel->geometry().center().y(), confirm->geometry().center().y()) << "side by side again";
    EXPECT_GE(confirm->width(), confirm->sizeHint().width());
}

// The page over an engine the test scripts.
class ScriptedEngine : public testing_support::AcceptingEngine {
public:
    QString phase() const override { return phase_; }
    int conflictCount() const override { return conflicts_; }
    // Tests write these fields directly, and writing them announces nothing to the page.
    QString phase_ = QStringLiteral("COMPLETED");
    int conflicts_ = 0;
};

TEST_F(AccountPagesTest, backIsRefusedWhileConflictsWaitAndSyncNowFollowsTheEngine)
{
    // A separate service over the scripted engine; openPage() can't be used here because it hands
    // the page the fixture's own service.
    testing_support::AccountOver<ScriptedEngine> scripted;
    scripted.fake().conflicts_ = 2;
    scripted.signIn();
    DataSyncSettingsScreen *page = nullptr;
    nav->pushRoute(ui::pageRoute(QStringLiteral("/data-sync"), [&](QWidget *parent) {
        page = new DataSyncSettingsScreen(scripted, true, nullptr, nullptr, {}, parent);
        return page;
    }));
    pump();
    // With two conflicts waiting, the page turns the back request down and its route stays
    // current.
    EXPECT_FALSE(nav->maybePop());
    pump();
    EXPECT_EQ(lastRoute(), QStringLiteral("/data-sync"));
    EXPECT_TRUE(showsText(QStringLiteral("Resolve the 2 sync conflicts")));
    EXPECT_TRUE(showsText(QStringLiteral("2 conflicts need your decision")));
    EXPECT_EQ(page->statusColor(), ui::roleColor(ui::Theme::read(page).scheme().error));

    scripted.fake().phase_ = QStringLiteral("SYNCING");
    scripted.fake().conflicts_ = 0;
    // Signing in again is what makes the page read the engine's new phase and conflict count.
    scripted.signIn();
    pump();
    auto *syncNow = find<SyncActionRow>(QStringLiteral("sync-now"));
    // While the engine itself syncs, the row both spins and is disabled. With no conflicts left,
    // going back is allowed again.
    EXPECT_FALSE(syncNow->isEnabled());
    EXPECT_TRUE(syncNow->busy());
    EXPECT_EQ(page->statusText(), t("settings.data.sync.status.pending"));
    EXPECT_EQ(page->statusColor(), ui::roleColor(ui::Theme::read(page).scheme().primary));
    EXPECT_TRUE(nav->maybePop());
}

TEST_F(AccountPagesTest, syncNowSpinsButStaysEnabledWhileOnlyThePersonalRoundRuns)
{
    personal_testing::PersonalDataFixture local{std::nullopt};
    fakes::FakePersonalDataRoutes routes{server};
    // Attached before the sign-in, so the sign-in's sync includes a personal round; the status
    // below confirms that it completed.
    service->attachPersonalData(&local.personal);
    signIn();
    settle();
    ASSERT_EQ(service->personalStatus(), PersonalSyncStatus::completed);
    openPage();
    auto *syncNow = find<SyncActionRow>(QStringLiteral("sync-now"));
    ASSERT_TRUE(syncNow);
    EXPECT_FALSE(syncNow->busy());

    // A template edit starts a personal round alone; its pull waits on the server.
    FakeCalendarScript held;
    // The server carries out the pull but keeps its answer, so the round stays open for as long as
    // the test needs.
    held.hold = FakeCalendarScript::Hold::afterApplying;
    server.script(fakes::FakePersonalDataRoutes::pullPath, held);
    EventCreationTemplate edited;
    edited.id = QStringLiteral("6F1C2A7E-3B8D-4E5F-9A41-2C7D8E9F0B13");
    edited.title = QStringLiteral("A new template");
    const QList<EventCreationTemplate> list{edited};
    ASSERT_TRUE(await(local.creation.commitTemplates([list] { return list; })));
    // The round starts only once the clock has moved on after the edit. One held request then
    // proves that its pull has reached the server.
    clock.advance(1000);
    ASSERT_TRUE(fakes::waitUntil([this] { return server.heldCount() == 1; }));
    pump();
    ASSERT_EQ(service->personalStatus(), PersonalSyncStatus::syncing);
    // Rules out the calendar round, so the spinning row can only come from the personal one.
    ASSERT_FALSE(binding->syncing());
    EXPECT_TRUE(syncNow->busy());
    EXPECT_TRUE(syncNow->isEnabled());

    server.releaseHeld();
    ASSERT_TRUE(fakes::waitUntil([this] { return !service->personalRoundRunning() && server.heldCount() == 0; }));
    pump();
    EXPECT_FALSE(syncNow->busy());
    EXPECT_TRUE(syncNow->isEnabled());
    // Signs out while `local` and `routes` still exist, as the service lives on until TearDown.
    await(service->logout());
    settle();
}

TEST_F(AccountPagesTest, theGroupsKeepTheirMeasures)
{
    signIn();
    settle();
    openPage();
    auto *icon = find<GlyphView>(QStringLiteral("sync-signed-in-icon"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->sizeHint(), QSize(48, 48));
    for (const char *name : {"sync-now", "sync-logout", "sync-delete-account"}) {
        auto *row = find<SyncActionRow>(QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        EXPECT_GE(row->height(), 48) << name;
        EXPECT_EQ(row->spinner()->size(), QSize(14, 14));
    }
    // The row sits two levels below its group. A change in that nesting gives null here and fails
    // the assert, not the measures.
    auto *group = dynamic_cast<SyncGroup *>(find<SyncActionRow>(QStringLiteral("sync-now"))->parentWidget()->parentWidget());
    ASSERT_TRUE(group);
    const QList<QLineF> lines = group->dividers();
    ASSERT_FALSE(lines.isEmpty());
    for (const QLineF &line : lines) {
        // Dividers start 16 in from the left edge, and equal y values mean they run level.
        EXPECT_EQ(line.x1(), 16);
        EXPECT_EQ(line.y1(), line.y2());
    }
    EXPECT_EQ(SyncGroup::kRadius, 12);
    EXPECT_EQ(SyncGroup::kHairline, 0.5);

    // The signed-out state has its own icon, 44 wide and not 48, so it is looked up only after the
    // sign-out.
    await(service->logout());
    settle();
    auto *cloud = find<GlyphView>(QStringLiteral("sync-sign-in-icon"));
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->sizeHint(), QSize(44, 44));
}

// Renders the pages for a look (MIRVO_RENDER_DIR set), in English and Japanese.
TEST_F(AccountPagesTest, renders)
{
    // The directory has to exist already, since QPixmap::save() creates none.
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "MIRVO_RENDER_DIR not set";
    for (const QString &code : {QStringLiteral("en"), QStringLiteral("ja")}) {
        // Widgets are found by object name and not by caption, so the same steps work in both
        // languages.
        await(repository->updateSettings(Json{{"language", json::toStd(code)}}));
        pump();
        openPage();
        window->grab().save(dir + "/signed-out-" + code + ".png");
        signIn();
        settle();
        pump();
        window->grab().save(dir + "/signed-in-" + code + ".png");
        ASSERT_TRUE(press(QStringLiteral("sync-delete-account")));
        ASSERT_TRUE(press(QStringLiteral("account-deletion-send-code")));
        window->grab().save(dir + "/deletion-" + code + ".png");
        typeInto(QStringLiteral("account-deletion-code"), *deletion.mailedCode(kAddress));
        ASSERT_TRUE(press(QStringLiteral("account-deletion-submit")));
        find(QStringLiteral("confirm-action-confirm"))->click();
        ASSERT_TRUE(fakes::waitUntil([this] { return lastRoute() == settings_routes::accountDeletionNotice; }));
        pump();
        window->grab().save(dir + "/notice-" + code + ".png");
        // A plain click again: the deletion page below is still busy, so press() would wait in
        // vain. The route check takes its place.
        find(QStringLiteral("account-deletion-revoke"))->click();
        ASSERT_TRUE(fakes::waitUntil([this] { return lastRoute() == QStringLiteral("account-deletion-revoke"); }));
        pump();
        settle();
        window->grab().save(dir + "/revoke-" + code + ".png");
        // Closes the dialogs and pages down to the root, so the second language starts from the
        // same stack as the first.
        while (nav->canPop())
            nav->pop();
        pump();
        // Makes the account active again; otherwise the second pass would try to sign in to an
        // account awaiting deletion.
        deletion.setStatus(kAddress, QStringLiteral("ACTIVE"));
    }
}

} // namespace
