/*
 * Checks which key presses confirm an alert dialog, and that the sign-in alert and the deletion
 * notice are not opened twice. Each test gets a navigator of its own, and dialogs are pushed on it
 * as routes. The buttons of the probe dialog only write their id into a shared list, so a test
 * sends keys and compares that list. Events have to be drained after a pop before the next dialog
 * is pushed, and a dialog stays busy after a confirm until the microtasks run. The alert and the
 * notice are coroutines started detached, with their outcome read from variables or from the
 * account.
 */
#include "lib/app/gates/gate_fixture.h"
#include "shared/presentation/common/app_alert_dialog.h"
#include "shared/presentation/common/email_sign_in_alert.h"
#include "shared/presentation/settings/account_deletion_notice_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using testing_support::drainEvents;

namespace {

// Sends the press straight to the widget, whatever has the focus, and returns once it is handled.
// No release is sent and nothing is drained, so a test decides when microtasks run. `repeat` marks
// the press as one from a held key.
void pressKey(QWidget *to, int code, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
{
    QKeyEvent press(QEvent::KeyPress, code, mods, QString(), repeat);
    QCoreApplication::sendEvent(to, &press);
}

} // namespace

class DialogsTest : public GateFixture {
public:
    void SetUp() override
    {
        // The base comes first, since makeNavigator() and place() belong to it.
        GateFixture::SetUp();
        nav = makeNavigator();
        place(nav);
    }
    // A dialog with [Cancel, OK] whose Enter action is `confirmIndex`, and an optional field.
    AppAlertDialog *dialog(std::optional<int> confirmIndex, QWidget *field = nullptr)
    {
        // The actions only record their id and do not pop the route, so the dialog stays open for
        // further presses until the test pops it.
        auto *d = new AppAlertDialog(QStringLiteral("probe"), QStringLiteral("Title"), QStringLiteral("Message"),
                                     {{QStringLiteral("cancel"), QStringLiteral("Cancel"), [this] { presses << "cancel"; }},
                                      {QStringLiteral("ok"), QStringLiteral("OK"), [this] { presses << "ok"; }}},
                                     confirmIndex);
        if (field)
            d->setContent(field);
        // The dialog is made before its route, so the builder only hands it to its parent, which
        // then owns it. Such a builder serves for one build.
        nav->pushRoute(ui::dialogRoute(QStringLiteral("probe"), [d](QWidget *parent) {
            d->setParent(parent);
            return d;
        }));
        return d;
    }

    ui::Navigator *nav = nullptr;
    QStringList presses;
};

TEST_F(DialogsTest, EnterPressesTheConfirmAction)
{
    // The dialog has two actions, so -1 and 1 both mean OK, while 2 lies outside the list and
    // confirms nothing, just like no index.
    const struct {
        const char *name;
        std::optional<int> index;
        Qt::KeyboardModifiers mods;
        int code;
        QStringList expected;
    } rows[] = {
        {"-1 is the last action", -1, Qt::NoModifier, Qt::Key_Return, {"ok"}},
        {"0 is the first", 0, Qt::NoModifier, Qt::Key_Return, {"cancel"}},
        {"numpad Enter", -1, Qt::KeypadModifier, Qt::Key_Enter, {"ok"}},
        {"Ctrl+Enter", -1, Qt::ControlModifier, Qt::Key_Return, {"ok"}},
        {"Shift+Enter is not bound", -1, Qt::ShiftModifier, Qt::Key_Return, {}},
        {"Alt+Enter is not bound", -1, Qt::AltModifier, Qt::Key_Return, {}},
        {"no confirm index", std::nullopt, Qt::NoModifier, Qt::Key_Return, {}},
        {"index outside the list", 2, Qt::NoModifier, Qt::Key_Return, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        presses.clear();
        AppAlertDialog *d = dialog(row.index);
        pressKey(d, row.code, row.mods);
        EXPECT_EQ(presses, row.expected);
        // Popped before the next row, because a dialog lying under another does not confirm.
        nav->pop();
        drainEvents();
    }
}

// Two separate guards are at work: repeats from a held key never confirm, and a real second press
// is ignored until the microtasks have run.
TEST_F(DialogsTest, HeldEnterConfirmsOnceAndMultiLineFieldsKeepPlainEnter)
{
    AppAlertDialog *d = dialog(-1);
    pressKey(d, Qt::Key_Return);
    pressKey(d, Qt::Key_Return, Qt::NoModifier, /*repeat=*/true);
    pressKey(d, Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(presses, QStringList({"ok"})) << "repeats are swallowed";
    pressKey(d, Qt::Key_Return);
    EXPECT_EQ(presses, QStringList({"ok"})) << "busy until the next microtask";
    // Draining ends the busy state, so the same open dialog can confirm again.
    ui::Microtasks::drain();
    pressKey(d, Qt::Key_Return);
    EXPECT_EQ(presses, QStringList({"ok", "ok"}));
    nav->pop();
    drainEvents();

    const struct {
        const char *name;
        // A factory, because each row needs a new field: the dialog takes it over and goes when
        // its route is popped.
        std::function<QWidget *()> field;
        Qt::KeyboardModifiers mods;
        bool confirms;
    } rows[] = {
        {"single-line field: Enter confirms", [] { return new QLineEdit; }, Qt::NoModifier, true},
        {"multi-line field: Enter adds a line", [] { return new QPlainTextEdit; }, Qt::NoModifier, false},
        {"multi-line field: Ctrl+Enter confirms", [] { return new QPlainTextEdit; }, Qt::ControlModifier, true},
        {"read-only multi-line field does not block",
         [] {
             auto *f = new QPlainTextEdit;
             f->setReadOnly(true);
             return f;
         },
         Qt::NoModifier, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        presses.clear();
        // Keeps microtasks of the row before out of this one.
        ui::Microtasks::drain();
        QWidget *field = row.field();
        AppAlertDialog *dlg = dialog(-1, field);
        field->setFocus();
        QApplication::setActiveWindow(window.get());
        // The focus is set again after the window is made active, as QApplication::focusWidget()
        // names a widget only in the active window. The row means nothing without that focus,
        // hence the assert.
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        // The key goes to the dialog and not to the field, so the dialog itself has to look at the
        // focused widget to tell whether Enter belongs to it.
        pressKey(dlg, Qt::Key_Return, row.mods);
        EXPECT_EQ(presses.size(), row.confirms ? 1 : 0);
        nav->pop();
        drainEvents();
    }
}

// The key is sent right to the covered dialog. The upper one confirms with its first action, so a
// press passed on to it would show up as "cancel"; the empty list rules out both.
TEST_F(DialogsTest, ALowerDialogDoesNotConfirm)
{
    AppAlertDialog *lower = dialog(-1);
    dialog(0);
    pressKey(lower, Qt::Key_Return);
    EXPECT_TRUE(presses.isEmpty());
}

TEST_F(DialogsTest, OneSignInAlertPerNavigator)
{
    QWidget *home = nav->routes().first()->content();
    std::optional<bool> first, second;
    // Leaves `out` empty until the alert answers, which tells a pending alert from one that said
    // false. The lambda captures nothing, since a coroutine does not keep its closure alive, and
    // the optionals live to the end of the test.
    auto run = [](QWidget *context, std::optional<bool> &out) -> Task<> {
        auto alert = showEmailSignInAlert(context);
        out = co_await std::move(alert);
    };
    runDetached(run(home, first));
    runDetached(run(home, second));
    drainEvents();
    EXPECT_EQ(second, std::optional<bool>(false)) << "a second alert answers false at once";
    EXPECT_FALSE(first);
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/api-email-sign-in-alert"}));
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    EXPECT_EQ(first, std::optional<bool>(true));

    // The first alert has been answered, so the navigator takes a new one.
    runDetached(run(home, second));
    drainEvents();
    EXPECT_TRUE(nav->maybePop()) << "back and Escape close it, answering false";
    drainEvents();
    EXPECT_EQ(second, std::optional<bool>(false));
}

TEST_F(DialogsTest, DeletionNoticeSetsItsPresentingFlagAndDismissesOnClose)
{
    AccountDeletionNotice notice;
    notice.email = QStringLiteral("ana@example.com");
    account.publish(notice);
    QWidget *home = nav->routes().first()->content();
    runDetached(presentAccountDeletionNotice(home, account, notice));
    // Checked without a drain: the flag is set before the coroutine first suspends, so a call
    // right after it already sees the notice as taken.
    EXPECT_TRUE(account.accountDeletionNotice()->presenting);
    // Passes the account's current notice, whose flag is now set, instead of the local copy, where
    // it is not.
    runDetached(presentAccountDeletionNotice(home, account, *account.accountDeletionNotice()));
    EXPECT_EQ(routeNames(nav).count(QStringLiteral("account-deletion-notice")), 1) << "not shown twice";
    ASSERT_TRUE(press("account-deletion-revoke")) << "no time known: it can still be revoked";
    drainEvents();
    EXPECT_FALSE(account.accountDeletionNotice());
}
