/*
 * Checks what Enter, Escape, buttons and a closed route do to the app's dialogs, and what the
 * waiting caller then gets. Dialogs made by dialog() log their actions in presses instead of
 * closing, so several keys can be tried on one. The other flows run as detached coroutines that
 * write into variables the test reads: the test starts one, lets events run, acts, and looks
 * again. Microtasks matter as well, since the mark that blocks a second confirmation lasts until
 * they are drained. closeAll() goes back to the home page between the rows of a table.
 */
#include "lib/app/gates/gate_fixture.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_confirmation_shortcuts.h"
#include "shared/presentation/common/dialogs/app_time_picker.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/settings/account_deletion_notice_dialog.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/presentation/settings/email_sign_in_alert.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using testing_support::drainEvents;

namespace {

// A key as the window system delivers it: to the focus widget, which hands on what it ignores.
void pressKeyInFocus(int code, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
{
    // Without a focus widget there is nowhere to send the key, and the ASSERT below fails in this
    // helper only.
    QWidget *to = QApplication::focusWidget();
    ASSERT_TRUE(to);
    const QString text = code == Qt::Key_Return || code == Qt::Key_Enter ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, code, mods, text, repeat);
    // sendEvent delivers before it returns, so the event can live on the stack and callers can
    // check the effect on the next line. Only the press is sent, no release.
    QCoreApplication::sendEvent(to, &press);
}

// An input method starting (or, with an empty preedit, ending) a composition in a field.
void compose(QWidget *field, const QString &preedit, const QString &commit = {})
{
    // Passing "にほん" leaves it pending as preedit text; a later call with an empty preedit and the
    // commit "日本" ends the composition and puts that text in the field.
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(field, &event);
}

} // namespace

class DialogsTest : public GateFixture {
public:
    void SetUp() override
    {
        GateFixture::SetUp();
        nav = makeNavigator();
        place(nav);
        // Qt gives keyboard focus only within the active window; without this, focusWidget() could
        // be null and pressKeyInFocus() would fail.
        QApplication::setActiveWindow(window.get());
    }
    // A dialog with [Cancel, OK] whose Enter action is `confirmIndex`, and an optional field.
    AppAlertDialog *dialog(std::optional<int> confirmIndex, QWidget *field = nullptr)
    {
        // The actions only write their names to presses and leave the dialog open, so a test can
        // count how often Enter got through.
        auto *d = new AppAlertDialog(QStringLiteral("probe"), QStringLiteral("Title"), QStringLiteral("Message"),
                                     {{QStringLiteral("cancel"), QStringLiteral("Cancel"), [this] { presses << "cancel"; }},
                                      {QStringLiteral("ok"), QStringLiteral("OK"), [this] { presses << "ok"; }}},
                                     confirmIndex);
        if (field)
            d->setContent(field);
        // The dialog is made before its route, so that the caller can hold a pointer to it; the
        // route's builder only gives it a parent and hands it back.
        nav->pushRoute(ui::dialogRoute(QStringLiteral("probe"), [d](QWidget *parent) {
            d->setParent(parent);
            return d;
        }));
        (field ? field : static_cast<QWidget *>(d))->setFocus();
        return d;
    }
    void closeAll()
    {
        // Stops at the home page, the one route that cannot be popped.
        while (nav->canPop())
            nav->pop();
        // Events first, then the microtasks, which clear the busy mark. presses is emptied last,
        // so nothing logged while closing reaches the next row.
        drainEvents();
        ui::Microtasks::drain();
        presses.clear();
    }
    void useSignInNavigation()
    {
        auto *scope = dynamic_cast<AppScope *>(AppScope::nearest(window.get()));
        ASSERT_TRUE(scope);
        // Works on a copy of the current services and puts it back with one field changed, so the
        // fixture's other services stay as they were. Tests that bind a presenter or register a
        // page must call this before they make a request.
        AppServices services = scope->value();
        services.signInNavigation = &navigation;
        scope->setServices(services);
    }

    ui::Navigator *nav = nullptr;
    QStringList presses;
    EmailSignInNavigation navigation;
};

TEST_F(DialogsTest, EnterConfirmsWhereTheFocusedFieldLetsIt)
{
    const struct {
        const char *name;
        // A negative index counts from the end: -1 over two actions is index 1, OK. An index of 2
        // is past the end and nullopt names no action, so in both cases Enter presses nothing.
        std::optional<int> index;
        // A factory and not a widget, because every row that has a field needs a new one in its
        // own dialog.
        std::function<QWidget *()> field; // none: the dialog holds the focus
        // Runs once the field is in the open dialog and has the focus, just before the key; the
        // rows use it to start or finish a composition.
        std::function<void(QWidget *)> before;
        Qt::KeyboardModifiers mods;
        int code;
        QStringList expected;
    } rows[] = {
        {"-1 over [Cancel, OK] presses OK", -1, {}, {}, Qt::NoModifier, Qt::Key_Return, {"ok"}},
        {"0 is the first", 0, {}, {}, Qt::NoModifier, Qt::Key_Return, {"cancel"}},
        {"numpad Enter", -1, {}, {}, Qt::KeypadModifier, Qt::Key_Enter, {"ok"}},
        {"Ctrl+Enter", -1, {}, {}, Qt::ControlModifier, Qt::Key_Return, {"ok"}},
        {"Meta+Enter", -1, {}, {}, Qt::MetaModifier, Qt::Key_Return, {"ok"}},
        {"Shift+Enter is not bound", -1, {}, {}, Qt::ShiftModifier, Qt::Key_Return, {}},
        {"Alt+Enter is not bound", -1, {}, {}, Qt::AltModifier, Qt::Key_Return, {}},
        {"no confirm index", std::nullopt, {}, {}, Qt::NoModifier, Qt::Key_Return, {}},
        {"an index outside the list", 2, {}, {}, Qt::NoModifier, Qt::Key_Return, {}},
        {"single-line field: Enter confirms", -1, [] { return new QLineEdit; }, {}, Qt::NoModifier, Qt::Key_Return,
         {"ok"}},
        {"multi-line field: Enter adds a line", -1, [] { return new QPlainTextEdit; }, {}, Qt::NoModifier,
         Qt::Key_Return, {}},
        {"multi-line field: Ctrl+Enter confirms", -1, [] { return new QPlainTextEdit; }, {}, Qt::ControlModifier,
         Qt::Key_Return, {"ok"}},
        {"multi-line field: Meta+Enter confirms", -1, [] { return new QPlainTextEdit; }, {}, Qt::MetaModifier,
         Qt::Key_Return, {"ok"}},
        {"read-only multi-line field does not block", -1,
         [] {
             // Enter cannot add a line to a read-only field, so the field has no claim on the key
             // and the dialog may confirm.
             auto *f = new QPlainTextEdit;
             f->setReadOnly(true);
             return f;
         },
         {}, Qt::NoModifier, Qt::Key_Return, {"ok"}},
        {"composing blocks Enter", -1, [] { return new QLineEdit; },
         [](QWidget *f) { compose(f, QStringLiteral("にほん")); }, Qt::NoModifier, Qt::Key_Return, {}},
        {"composing blocks Ctrl+Enter", -1, [] { return new QLineEdit; },
         [](QWidget *f) { compose(f, QStringLiteral("にほん")); }, Qt::ControlModifier, Qt::Key_Return, {}},
        {"composing in a multi-line field blocks Ctrl+Enter", -1, [] { return new QPlainTextEdit; },
         [](QWidget *f) { compose(f, QStringLiteral("か")); }, Qt::ControlModifier, Qt::Key_Return, {}},
        {"a committed composition lets Enter confirm", -1, [] { return new QLineEdit; },
         [](QWidget *f) {
             compose(f, QStringLiteral("にほん"));
             // The empty preedit ends the composition. Without this second step the row would be
             // the same as the blocked one above.
             compose(f, QString(), QStringLiteral("日本"));
         },
         Qt::NoModifier, Qt::Key_Return, {"ok"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget *field = row.field ? row.field() : nullptr;
        dialog(row.index, field);
        if (field) {
            // The dialog must have left the focus on the field, or the key would go elsewhere and
            // the row would prove nothing about the field.
            ASSERT_EQ(QApplication::focusWidget(), field);
        }
        if (row.before)
            row.before(field);
        pressKeyInFocus(row.code, row.mods);
        EXPECT_EQ(presses, row.expected);
        // Picks out the row where plain Enter goes to an editable multi-line field: the text grows
        // from one block to two, so the key was used and not merely dropped. The composing row is
        // left out by its Ctrl and its before step.
        if (auto *plain = qobject_cast<QPlainTextEdit *>(field); plain && row.expected.isEmpty() && row.mods == Qt::NoModifier && !row.before)
            EXPECT_EQ(plain->blockCount(), 2) << "the field took its line";
        closeAll();
    }
}

TEST_F(DialogsTest, AHeldEnterConfirmsOnceAndALowerDialogNever)
{
    dialog(-1);
    pressKeyInFocus(Qt::Key_Return);
    pressKeyInFocus(Qt::Key_Return, Qt::NoModifier, /*repeat=*/true);
    pressKeyInFocus(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(presses, QStringList({"ok"})) << "repeats are swallowed";
    // A fresh press and not a repeat, so here it is the busy mark that stops it and not the rule
    // about repeats.
    pressKeyInFocus(Qt::Key_Return);
    EXPECT_EQ(presses, QStringList({"ok"})) << "busy until the next microtask";
    // Clears the busy mark. The dialog is still open, so the next press is a second confirmation.
    ui::Microtasks::drain();
    pressKeyInFocus(Qt::Key_Return);
    EXPECT_EQ(presses, QStringList({"ok", "ok"}));
    closeAll();

    // A repeat where confirming is not allowed is the field's: a held Enter keeps adding lines.
    auto *note = new QPlainTextEdit;
    AppAlertDialog *noted = dialog(-1, note);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    // The same kind of repeat that was swallowed above now reaches the field, because plain Enter
    // would not confirm while an editable multi-line field has the focus.
    QCoreApplication::sendEvent(note, &repeat);
    EXPECT_EQ(note->blockCount(), 2);
    EXPECT_TRUE(presses.isEmpty());
    Q_UNUSED(noted)
    closeAll();

    AppAlertDialog *lower = dialog(-1);
    // The upper dialog would log "cancel" and the lower one "ok", so an empty list rules out both.
    dialog(0);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Sent straight to the lower dialog, past the focus, since pressKeyInFocus() would aim at the
    // upper one.
    QCoreApplication::sendEvent(lower, &press);
    EXPECT_TRUE(presses.isEmpty()) << "the dialog below does not confirm";
}

TEST_F(DialogsTest, TheResolverIsAskedWhenConfirmingAndAThrowStillClearsBusy)
{
    auto *plain = new QWidget(window.get());
    std::function<void()> press;
    // The resolver captures press by reference and is called at confirm time, so the function
    // assigned further down is seen without making the shortcuts again.
    auto *shortcuts = new AppConfirmationShortcuts(plain, [&press] { return press; });
    plain->show();
    plain->setFocus();
    shortcuts->confirm();
    EXPECT_FALSE(shortcuts->isBusy()) << "nothing to press: nothing happens";
    int calls = 0;
    press = [&calls] {
        ++calls;
        throw StateError(QStringLiteral("broken"));
    };
    // The exception reaches the caller of confirm(), yet the busy mark stays on until the
    // microtasks run, just as after a press that succeeds.
    EXPECT_THROW(shortcuts->confirm(), StateError);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(shortcuts->isBusy());
    ui::Microtasks::drain();
    EXPECT_FALSE(shortcuts->isBusy()) << "cleared in the microtask after the throw";

    // An alert with no actions: Enter does nothing.
    auto *empty = new AppAlertDialog(QStringLiteral("empty"), QStringLiteral("T"), QStringLiteral("M"), {}, -1);
    // -1 has nothing to count back from in an empty list, so the resolver returns an empty
    // function.
    EXPECT_FALSE(empty->resolveConfirm());
    // It was never put in a route or given a parent, so the test has to delete it.
    delete empty;
}

TEST_F(DialogsTest, TheTimePickerConfirmsOnEnterInItsFields)
{
    QWidget *home = nav->routes().first()->content();
    const struct {
        const char *name;
        bool composing;
        // Only the minutes are typed: 9:30 with 45 gives 9:45. In the composing row the picker
        // stays open, so no answer arrives.
        std::optional<QTime> expected;
    } rows[] = {{"Enter in the minute field", false, QTime(9, 45)}, {"not while composing", true, std::nullopt}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<QTime> answer;
        bool done = false;
        auto run = [](QWidget *from, std::optional<QTime> &out, bool &finished) -> Task<> {
            auto picked = showAppTimePicker(from, QTime(9, 30), true);
            out = co_await std::move(picked);
            finished = true;
        };
        runDetached(run(home, answer, done));
        drainEvents();
        auto *picker = find<AppTimePickerDialog>(QStringLiteral("app-time-picker-dialog"));
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->confirmButton()->text(), QStringLiteral("OK"));
        picker->minuteField()->setFocus();
        // The text is set before the composition starts, so the second row has a valid minute too
        // and differs only in the open preedit.
        picker->minuteField()->setText(QStringLiteral("45"));
        if (row.composing)
            compose(picker->minuteField(), QStringLiteral("よん"));
        pressKeyInFocus(Qt::Key_Return);
        drainEvents();
        // An accepted time also means a finished wait, so one expected value covers both checks.
        EXPECT_EQ(done, row.expected.has_value());
        EXPECT_EQ(answer, row.expected);
        // The coroutine refers to this row's answer and done, so a picker still open must be
        // closed and drained before they go out of scope.
        closeAll();
    }
}

TEST_F(DialogsTest, OneSignInAlertPerNavigatorEvenForAThirdCall)
{
    QWidget *home = nav->routes().first()->content();
    // Optional, so that an alert still waiting (empty) can be told from one answered with false.
    std::optional<bool> first, second, third;
    auto run = [](QWidget *context, std::optional<bool> &out) -> Task<> {
        auto alert = showEmailSignInAlert(context);
        out = co_await std::move(alert);
    };
    runDetached(run(home, first));
    runDetached(run(home, second));
    runDetached(run(home, third));
    drainEvents();
    EXPECT_EQ(second, std::optional<bool>(false)) << "a second alert answers false at once";
    EXPECT_EQ(third, std::optional<bool>(false)) << "and the first one's mark stays for the third";
    // Still empty: the first alert is waiting for its button while the other two calls have
    // already returned.
    EXPECT_FALSE(first);
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/api-email-sign-in-alert"}));
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    EXPECT_EQ(first, std::optional<bool>(true));

    // Once the first alert is answered a new call can open one again, which maybePop() then
    // closes.
    runDetached(run(home, second));
    drainEvents();
    EXPECT_TRUE(nav->maybePop()) << "back and Escape close it, answering false";
    drainEvents();
    EXPECT_EQ(second, std::optional<bool>(false));
}

// Asks for the alert in the middle of building a view.
class SignInFromBuild : public ui::View {
public:
    explicit SignInFromBuild(QWidget *parent) : View(parent) {}
    // A member, so the coroutine's reference to it stays valid after rebuild() has returned.
    std::optional<bool> answer;

protected:
    void rebuild() override
    {
        auto run = [](QWidget *self, std::optional<bool> &out) -> Task<> {
            auto alert = showEmailSignInAlert(self);
            out = co_await std::move(alert);
        };
        // Runs on each rebuild, so the test rebuilds the view just once.
        runDetached(run(this, answer));
    }
};

TEST_F(DialogsTest, ASignInAlertAskedForDuringABuildOpensAfterTheFrame)
{
    auto *view = new SignInFromBuild(nav->routes().first()->content());
    view->markNeedsRebuild();
    // Calls rebuild() right here, so the request for the alert is made while the view is still
    // being built.
    view->rebuildIfNeeded();
    drainEvents();
    EXPECT_EQ(routeNames(nav), QStringList({"/"})) << "not in the middle of the frame";
    // Draining events was not enough to open the alert; the pump carries the frame through, and
    // the route is pushed after it.
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/api-email-sign-in-alert"}));
}

class SignInRequestTest : public DialogsTest {
public:
    // Starts a request from the home page; `finished` and `continued` record how it went.
    void request()
    {
        // Only finished is reset. continued and seen carry over, so a test that makes a second
        // request must clear continued itself if it counts again.
        finished = false;
        auto run = [](QWidget *context, int &continued, bool &done, SessionPtr &seen) -> Task<> {
            // The continuation writes through references that lead to the fixture's members, so
            // its results can be read after the request has ended.
            auto flow = requestEmailSignIn(context, [&continued, &seen](SessionPtr session) -> Task<> {
                ++continued;
                seen = std::move(session);
                co_return;
            });
            co_await std::move(flow);
            done = true;
        };
        runDetached(run(nav->routes().first()->content(), continued, finished, seen));
        drainEvents();
    }
    int continued = 0;
    bool finished = false;
    SessionPtr seen;
};

TEST_F(SignInRequestTest, SignedInAlreadyOrDecliningEndsWithoutAContinuation)
{
    account.signIn(QStringLiteral("7"));
    // An account that is already signed in ends the request without an alert and without the
    // continuation, which is for a sign-in made through this request.
    request();
    EXPECT_TRUE(finished);
    EXPECT_EQ(continued, 0);
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));

    account.signOut();
    request();
    ASSERT_EQ(routeNames(nav), QStringList({"/", "/api-email-sign-in-alert"}));
    // Escape goes to the content of the top route, which the line above has shown to be the alert.
    QTest::keyClick(nav->currentRoute()->content(), Qt::Key_Escape);
    drainEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(continued, 0);
    EXPECT_EQ(routeNames(nav), QStringList({"/"})) << "nothing opens";
}

TEST_F(SignInRequestTest, ThePresentersReadyRunsTheContinuationOnceThenTheWaitEnds)
{
    useSignInNavigation();
    std::function<void()> ready;
    int presented = 0;
    // The presenter only stores the callback and returns, so the request stays pending until the
    // test calls ready() or finish().
    navigation.bind([&](bool importGuests, EmailSignInNavigation::Callback onReady) {
        EXPECT_TRUE(importGuests);
        ++presented;
        ready = std::move(onReady);
    });
    request();
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    drainEvents();
    ASSERT_EQ(presented, 1);
    EXPECT_TRUE(navigation.isInProgress());
    EXPECT_FALSE(finished) << "waits for the presenter";
    // The sign-in has to come before ready(), because the continuation is handed the session that
    // exists by then; its user id is checked below.
    account.signIn(QStringLiteral("7"));
    ready();
    ready();
    drainEvents();
    EXPECT_EQ(continued, 1) << "the ready callback reached twice continues once";
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->userId().toString(), QStringLiteral("7"));
    EXPECT_TRUE(finished);

    // Closed without a sign-in: the close callback ends the wait, nothing else runs.
    account.signOut();
    // request() does not reset the counter, and the first half left it at 1.
    continued = 0;
    request();
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    drainEvents();
    EXPECT_FALSE(finished);
    // Ends the wait without the ready callback, as when the sign-in is closed, so finished turns
    // true while the counter stays at 0.
    navigation.finish();
    drainEvents();
    EXPECT_TRUE(finished);
    EXPECT_EQ(continued, 0);
}

TEST_F(SignInRequestTest, ARegisteredPageTakesItAtOnceElseTheFallbackPageOpens)
{
    useSignInNavigation();
    int pageAsked = 0;
    // Only its address is used, as the key of the registration, so unregisterPage() must be given
    // the same variable.
    const int page = 0;
    navigation.registerPage(&page, [&pageAsked] {
        ++pageAsked;
        // True means the page has taken the request over: no route is pushed, and the caller gets
        // control back without waiting for a sign-in.
        return true;
    });
    request();
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    drainEvents();
    EXPECT_EQ(pageAsked, 1);
    EXPECT_TRUE(finished) << "returns at once";
    EXPECT_EQ(continued, 0);
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));

    // Now there is neither a registered page nor a bound presenter, so confirming pushes the
    // sign-in page as a route of its own.
    navigation.unregisterPage(&page);
    request();
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    drainEvents();
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/api-email-sign-in"}));
    EXPECT_TRUE(find<DataSyncSettingsScreen>(QString()) || window->findChild<DataSyncSettingsScreen *>());
    EXPECT_FALSE(finished) << "waits until the page closes";
    // Closing that page is what ends the wait, even though nobody has signed in.
    nav->pop();
    drainEvents();
    EXPECT_TRUE(finished);
}

TEST_F(SignInRequestTest, ThreeRequestsAtOnceShowOneAlert)
{
    bool second = false, third = false;
    // Passes no continuation, which the request allows; done only records that the call came back.
    auto plain = [](QWidget *context, bool &done) -> Task<> {
        auto flow = requestEmailSignIn(context);
        co_await std::move(flow);
        done = true;
    };
    request();
    // The first alert is still open, so these two get false at once and end as if the user had
    // declined, while the first request goes on waiting.
    runDetached(plain(nav->routes().first()->content(), second));
    runDetached(plain(nav->routes().first()->content(), third));
    drainEvents();
    EXPECT_TRUE(second);
    EXPECT_TRUE(third);
    EXPECT_FALSE(finished);
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/api-email-sign-in-alert"}));
}

TEST_F(DialogsTest, DeletionNoticeSetsItsPresentingFlagAndDismissesOnClose)
{
    AccountDeletionNotice notice;
    notice.email = QStringLiteral("ana@example.com");
    // The notice must be published first, as the presenting flag is read back from the account and
    // not from the local copy.
    account.publish(notice);
    QWidget *home = nav->routes().first()->content();
    runDetached(presentAccountDeletionNotice(home, account, notice));
    // Checked before any events are drained: the flag is set as soon as the call starts, which is
    // what lets the next call see it.
    EXPECT_TRUE(account.accountDeletionNotice()->presenting);
    // Passes the published notice, whose presenting flag is now true, so this call adds no second
    // route.
    runDetached(presentAccountDeletionNotice(home, account, *account.accountDeletionNotice()));
    EXPECT_EQ(routeNames(nav).count(QStringLiteral("account-deletion-notice")), 1) << "not shown twice";
    ASSERT_TRUE(press("account-deletion-revoke")) << "no time known: it can still be revoked";
    drainEvents();
    // The button both closes the dialog and removes the notice from the account, so nothing is
    // left to present again.
    EXPECT_FALSE(account.accountDeletionNotice());
}
