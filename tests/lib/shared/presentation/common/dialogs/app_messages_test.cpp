/*
 * Checks the app's short messages, confirmations, mutation error reports and value choices against
 * a fake clock and a navigator. A test calls open first, which shows the harness for a platform
 * and sets up the message host; the dialogs are then started as detached coroutines that write
 * their result into a local of the test. h.settle lets a route open or close before the test looks
 * at it, and h.clock.advance moves the time that messages are measured by.
 */
#include "shared/app/message_host.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "lib/shared/presentation/common/popover/sheets_harness.h"

#include <QTest>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;
using testing_support::drainEvents;

namespace {

class AppMessagesTest : public ::testing::Test {
protected:
    // The platform picks the behaviour under test: on windows messages time out and replace one
    // another, on other an action message stays and the next one queues. It must run before host
    // is used, since that is null until then.
    void open(TargetPlatform platform)
    {
        h.show(platform, Brightness::light,
               platform == TargetPlatform::other ? CalendarInputMode::touch : CalendarInputMode::pointer);
        host = new ui::MessageHost(h.appView);
    }
    QString shownText() const
    {
        // An empty string stands for no bar as well as for a bar without the label, so a
        // comparison fails rather than crashes when no message is up.
        QWidget *bar = host->current().bar();
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }
    void pressAction()
    {
        QWidget *bar = host->current().bar();
        ASSERT_TRUE(bar);
        auto *action = bar->findChild<QAbstractButton *>(QStringLiteral("app-message-action"));
        ASSERT_TRUE(action);
        action->click();
        drainEvents();
    }

    SheetsHarness h;
    ui::MessageHost *host = nullptr;
    int actions = 0;
};

// Runs a confirmation to its end into `out`.
Task<> confirmInto(QWidget *context, std::optional<bool> &out)
{
    // out stays unset until the dialog closes, which lets a caller tell a pending confirmation
    // from one answered false. It is a reference held across the wait, so the caller's optional
    // must live until then.
    auto asked = confirmAction(context, QStringLiteral("Delete calendar?"), QStringLiteral("Its events go too."));
    out = co_await std::move(asked);
}

AppAlertDialog *openConfirmation(const ui::Navigator *nav)
{
    ui::Route *top = nav->currentRoute();
    return top && top->name() == QStringLiteral("confirm-action") ? qobject_cast<AppAlertDialog *>(top->content())
                                                                 : nullptr;
}

} // namespace

TEST_F(AppMessagesTest, OnWindowsAnActionMessageGoesAfterSixSecondsAndANewOneReplacesItAtOnce)
{
    open(TargetPlatform::windows);
    showAppMessage(h.home, QStringLiteral("Event deleted"), AppMessageAction{QStringLiteral("Undo"), [this] { ++actions; }});
    EXPECT_EQ(shownText(), QStringLiteral("Event deleted"));
    // 5999 ms and then 1 ms more fix the limit from both sides: still shown just before 6 s, gone
    // at 6 s.
    h.clock.advance(5999);
    EXPECT_TRUE(host->current().isShown());
    h.clock.advance(1);
    EXPECT_FALSE(host->current().isValid()) << "gone after 6 s";

    const ui::MessageHandle first = showAppMessage(h.home, QStringLiteral("Saved"));
    // Only 1 s of the first message's 4 s has passed, so its closing below comes from the second
    // message and not from its own timer.
    h.clock.advance(1000);
    const ui::MessageHandle second = showAppMessage(h.home, QStringLiteral("Copied"));
    EXPECT_TRUE(first.isClosed());
    EXPECT_TRUE(second.isShown()) << "the second replaces the first at once";
    EXPECT_EQ(host->waiting(), 0);
    h.clock.advance(3999);
    EXPECT_TRUE(second.isShown());
    h.clock.advance(1);
    EXPECT_TRUE(second.isClosed()) << "4 s without an action";
}

TEST_F(AppMessagesTest, OnTouchAnActionMessageStaysAndTheNextWaits)
{
    open(TargetPlatform::other);
    const ui::MessageHandle undo =
        showAppMessage(h.home, QStringLiteral("Event deleted"), AppMessageAction{QStringLiteral("Undo"), [this] { ++actions; }});
    const ui::MessageHandle next = showAppMessage(h.home, QStringLiteral("Copied"));
    h.clock.advance(60000);
    EXPECT_TRUE(undo.isShown()) << "an action message does not time out";
    EXPECT_FALSE(next.isShown());
    EXPECT_EQ(host->waiting(), 1);
    pressAction();
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(undo.isClosed());
    EXPECT_TRUE(next.isShown()) << "the waiting message comes up";
    EXPECT_EQ(shownText(), QStringLiteral("Copied"));
    // Its 60 s in the queue did not use up its time: it came up after the wait and goes within the
    // next 4 s.
    h.clock.advance(4000);
    EXPECT_TRUE(next.isClosed());
}

TEST_F(AppMessagesTest, AConfirmationAnswersTrueOnlyWhenConfirmed)
{
    open(TargetPlatform::windows);
    const struct {
        const char *name;
        std::function<void(AppAlertDialog *)> close;
        bool expected;
    } rows[] = {
        {"the confirm button", [](AppAlertDialog *d) { d->button(1)->click(); }, true},
        {"Enter", [](AppAlertDialog *d) { QTest::keyClick(d, Qt::Key_Return); }, true},
        {"Cancel", [](AppAlertDialog *d) { d->button(0)->click(); }, false},
        {"Escape", [](AppAlertDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"a tap on the barrier", [this](AppAlertDialog *) { h.click(QPoint(8, 690)); }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<bool> answer;
        runDetached(confirmInto(h.home, answer));
        h.settle();
        AppAlertDialog *dialog = openConfirmation(h.nav);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->button(0)->text(), QStringLiteral("common.cancel")) << "the harness has no language tables";
        EXPECT_EQ(dialog->button(1)->text(), QStringLiteral("common.confirm"));
        row.close(dialog);
        h.settle();
        // A dismissal must answer false and not an empty optional; an empty one would mean the
        // coroutine had not finished.
        EXPECT_EQ(answer, std::optional<bool>(row.expected));
        EXPECT_EQ(h.nav->routes().size(), 1);
    }
}

TEST_F(AppMessagesTest, AConfirmationFromAPanelOpensOverThePanel)
{
    // This comes before open shows the harness; the test then expects the panel to bring a
    // navigator of its own, distinct from h.nav.
    h.host.supported = false;
    open(TargetPlatform::windows);
    QPointer<QWidget> form;
    auto panel = pushAdaptivePage<int>(h.date, [&form](QWidget *parent) -> QWidget * {
        form = new QWidget(parent);
        return form;
    });
    h.settle();
    ASSERT_TRUE(form);
    std::optional<bool> answer;
    runDetached(confirmInto(form, answer));
    h.settle();
    ui::Navigator *nested = ui::Navigator::of(form);
    ASSERT_NE(nested, h.nav.data());
    // The two are the home page and the panel; the confirmation's route sits on the nested
    // navigator, where openConfirmation looks for it.
    EXPECT_EQ(h.nav->routes().size(), 2) << "nothing new on the root navigator";
    AppAlertDialog *dialog = openConfirmation(nested);
    ASSERT_TRUE(dialog);
    dialog->button(1)->click();
    h.settle();
    EXPECT_EQ(answer, std::optional<bool>(true));
    ui::popRouteOf(form, 0);
    EXPECT_EQ(testing_support::await(std::move(panel)), std::optional<int>(0));
}

TEST_F(AppMessagesTest, AFailedMutationIsReportedOnlyWhileItsViewStands)
{
    open(TargetPlatform::windows);
    const struct {
        const char *name;
        bool closeFirst;
    } rows[] = {{"view still there: the message", false}, {"view closed: nothing", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QPointer<QWidget> page;
        h.nav->pushRoute(ui::pageRoute(QStringLiteral("/editor"), [&page](QWidget *parent) {
            page = new QWidget(parent);
            return page;
        }));
        h.settle();
        // The gate holds the mutation in flight, so that the test can close the page, or leave it,
        // before the failure is thrown.
        Completion<> gate;
        bool finished = false;
        auto run = [](QWidget *context, Completion<> gate, bool &done) -> Task<> {
            auto mutation = runMutation(context, [gate]() -> Task<> {
                co_await gate.wait();
                throw StateError(QStringLiteral("refused"));
            });
            co_await std::move(mutation);
            done = true;
        };
        // An error that runMutation let through would skip done and land in this handler, which
        // fails the test.
        runDetached(run(page, gate, finished), [](const QString &error) { ADD_FAILURE() << error.toStdString(); });
        if (row.closeFirst) {
            h.nav->pop();
            h.settle();
        }
        gate.complete();
        h.settle();
        EXPECT_TRUE(finished) << "completes normally";
        EXPECT_EQ(host->current().isValid(), !row.closeFirst);
        if (!row.closeFirst) {
            EXPECT_EQ(shownText(), QStringLiteral("common.save.failed.retained"));
            // Clearing the message and popping the page brings back the starting state for the
            // next row, which expects no message at all.
            host->clear();
            h.nav->pop();
            h.settle();
        }
    }
}

TEST_F(AppMessagesTest, AChoiceMarksOnlyTheSelectedOptionAndAnswersTheRowsValue)
{
    open(TargetPlatform::other);
    const QList<std::pair<int, QString>> options = {{15, QStringLiteral("15 minutes")}, {30, QStringLiteral("30 minutes")}};
    const struct {
        const char *name;
        std::optional<int> selected;
        // -1 means no row is marked: 45 is not among 15 and 30, so it marks nothing, while 30
        // gives row 1.
        int selectedRow;
    } rows[] = {{"selected among the options", 30, 1}, {"selected outside them", 45, -1}, {"none selected", std::nullopt, -1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<int> answer;
        auto run = [](QWidget *c, std::optional<int> s, QList<std::pair<int, QString>> o, std::optional<int> &out) -> Task<> {
            auto chosen = chooseValue<int>(c, QStringLiteral("Reminder"), s, o);
            out = co_await std::move(chosen);
        };
        runDetached(run(h.home, row.selected, options, answer));
        h.settle();
        auto *list = h.root->findChild<ValueChoiceList *>();
        ASSERT_TRUE(list);
        EXPECT_EQ(h.nav->currentRoute()->kind(), ui::Route::Kind::sheet);
        EXPECT_EQ(list->rowCount(), 2);
        EXPECT_EQ(list->selectedIndex(), row.selectedRow);
        list->row(0)->click();
        h.settle();
        // The first row answers its value 15 and not its index 0, whatever was selected before.
        EXPECT_EQ(answer, std::optional<int>(15));
    }

    // No options: only the header, and closing it answers none.
    bool done = false;
    // Starts filled, so that finding it empty at the end shows the closing wrote none into it.
    std::optional<QString> none = QStringLiteral("unset");
    auto empty = [](QWidget *c, std::optional<QString> &out, bool &finished) -> Task<> {
        auto chosen = chooseValue<QString>(c, QStringLiteral("Calendar"), std::nullopt, {});
        out = co_await std::move(chosen);
        finished = true;
    };
    runDetached(empty(h.home, none, done));
    h.settle();
    auto *list = h.root->findChild<ValueChoiceList *>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->rowCount(), 0);
    list->backButton()->click();
    h.settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(none);
}
