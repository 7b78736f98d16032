/*
 * Exercises the calendar management page in both of its modes: without a session it lists and
 * edits the calendars of the local workspace, with one it works on those of the account engine.
 * Tests open the page by a route, find rows and dialog parts by object names ending in a calendar
 * id, act on them, wait with settle() and then compare the repository or the engine with what the
 * rows show. Several change the session or the stored data while a dialog is open, to check that
 * an answer given for an older state stores nothing. open() must run before settle(), as it sets
 * the page pointer that settle() watches.
 */
#include "account_pages_fixture.h"
#include "shared/presentation/common/kit/calendar_marks.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/settings/calendar_management_screen.h"

#include <QRegularExpression>

using namespace account_pages_testing;
using namespace account_event_fixtures;

namespace management_screen_test {

// Ids of the two calendars that belong to the other user: the first is shared as a whole, the
// second only in part.
const std::string kShared = "C0000000-0000-4000-8000-0000000000E1";
const std::string kPartial = "C0000000-0000-4000-8000-0000000000E2";

// SetUp does not sign in, so each test chooses its mode and also the order of activate() and
// signIn(), which matters in the account mode test.
class CalendarManagementScreenTest : public AccountPagesTest {
protected:
    CalendarManagementScreen *open()
    {
        // Pushes the page as a route of its own, so it is built, shown and closed by the
        // navigator. The result is null if the page did not appear, which the tests assert on.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/calendar-management"), [](QWidget *parent) -> QWidget * {
            return new CalendarManagementScreen(parent);
        }));
        pump();
        page = find<CalendarManagementScreen>(QStringLiteral("calendar-management"));
        return page;
    }
    bool has(const QString &key) { return find<QWidget>(key) != nullptr; }
    // Reads the stored workspace and not the rows, so it tells what was really saved or deleted,
    // in stored order.
    QStringList localIds() const
    {
        QStringList ids;
        for (const MirvoCalendar &c : repository->workspace().calendars())
            ids << c.id();
        return ids;
    }
    void settle()
    {
        // The page is idle again once the last action has been carried out. With no page opened
        // the condition can never hold, and the wait ends in a failure.
        ASSERT_TRUE(fakes::waitUntil([&] {
            pump();
            return page && !page->busy();
        }));
    }
    TextField *field(const char *name) { return find<TextField>(QLatin1String(name)); }
    void type(const char *name, const QString &text)
    {
        TextField *f = field(name);
        ASSERT_TRUE(f);
        // Inserting over a full selection replaces the old text, so each call starts afresh. The
        // text enters through the field's input path, where limits such as the longest name apply.
        f->selectAll();
        f->insert(text);
        pump();
    }
    // False also when there is no dialog, because the button is looked for before it is asked.
    bool saveEnabled() { return find(QStringLiteral("save-calendar")) && find(QStringLiteral("save-calendar"))->isEnabled(); }
    // A shared calendar and a partly shared one besides the user's own.
    void seedAccountCalendars(int partialEvents, bool ownerName)
    {
        // Everything goes into one commit. Calling this again rewrites both calendars, so an owner
        // name set before is dropped, but events are only added or replaced: after a call with 3,
        // a call with 2 would still leave 3 events.
        commit([=](Json &doc) {
            doc["records"][kShared] = recordOf("CALENDAR", calendarCopy(kShared, "Team", 1, 1, "EDITOR", kOtherUser));
            Json partial = calendarCopy(kPartial, "Family", 1, 1, "VIEWER", kOtherUser);
            partial["partial"] = true;
            if (ownerName)
                partial["owner"]["displayName"] = "  Ann  ";
            doc["records"][kPartial] = recordOf("CALENDAR", partial);
            for (int i = 0; i < partialEvents; ++i) {
                Json event = normalizedEvent(uuidOf(500 + i));
                // The normalized fixture event is moved into the partly shared calendar, as the
                // number of its events appears in the information text.
                event["calendarId"] = kPartial;
                doc["records"][uuidOf(500 + i)] = recordOf("EVENT", eventCopy(uuidOf(500 + i), event, 1, 1, "VIEWER", kOtherUser));
            }
        });
        pump();
    }
    static Json normalizedEvent(const std::string &id)
    {
        return AccountEngineSeam::normalizeEvent(timedEvent(), QString::fromStdString(id));
    }
    // The page's object names use the calendar id with this prefix, while the account document
    // uses the bare id.
    QString mk(const std::string &id) const { return QStringLiteral("mirvo:") + QString::fromStdString(id); }

    // Null until open() has run.
    CalendarManagementScreen *page = nullptr;
};

TEST_F(CalendarManagementScreenTest, LocalModeListsTheWorkspaceAndAddsAVisibleTrimmedCalendar)
{
    ASSERT_TRUE(open());
    ASSERT_EQ(localIds(), QStringList{"mirvo:LOCAL"});
    EXPECT_TRUE(has("calendar-visible-mirvo:LOCAL"));
    EXPECT_TRUE(has("calendar-edit-mirvo:LOCAL"));
    EXPECT_TRUE(has("calendar-share-mirvo:LOCAL"));
    EXPECT_FALSE(has("calendar-delete-mirvo:LOCAL")) << "the only calendar cannot be deleted";
    // Only the default calendar carries this subtitle here, and with a single calendar that is the
    // one.
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendar-subtitle-mirvo:LOCAL"))->text(), t("calendar.default"));
    const auto *dot = find<ColorDot>(QStringLiteral("calendar-color-mirvo:LOCAL"));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->size(), QSize(28, 28));

    ASSERT_TRUE(press(QStringLiteral("add-local-calendar")));
    ASSERT_TRUE(field("calendar-name"));
    EXPECT_TRUE(field("calendar-name")->hasFocus());
    // The field holds six hex digits without the alpha part; 0xFF is put in front when the colour
    // is stored.
    EXPECT_EQ(field("calendar-color")->text(), "FF8A34");
    EXPECT_EQ(find<QWidget>(QStringLiteral("calendar-edit-content"))->width(), 360);
    EXPECT_FALSE(saveEnabled()) << "no name yet";
    type("calendar-name", QStringLiteral("   "));
    EXPECT_FALSE(saveEnabled()) << "only spaces";
    type("calendar-name", QStringLiteral("  Work  "));
    EXPECT_TRUE(saveEnabled());

    // One typed colour, whether it can be saved, and the swatch that should be marked afterwards.
    struct HexCase {
        const char *typed;
        bool saves;
        quint32 swatch;
    };
    // The order of the cases matters, as a wrong entry keeps the last good colour. After 34c759,
    // the five digits of 34c75 and the g in g4c759 block saving but leave the 34C759 swatch
    // marked. Only ff8a34, valid again, takes the mark away. Lower case is accepted throughout.
    for (const HexCase &c : {HexCase{"34c759", true, 0xFF34C759}, HexCase{"34c75", false, 0xFF34C759},
                             HexCase{"g4c759", false, 0xFF34C759}, HexCase{"ff8a34", true, 0xFFFF8A34}}) {
        type("calendar-color", QLatin1String(c.typed));
        EXPECT_EQ(saveEnabled(), c.saves) << c.typed;
        EXPECT_EQ(find<QWidget>(QStringLiteral("calendar-palette-34C759"))->property("checked").toBool(),
                  c.swatch == 0xFF34C759)
            << c.typed;
    }
    // A swatch also writes its value into the text field, so the two ways of choosing a colour
    // stay in step.
    ASSERT_TRUE(press(QStringLiteral("calendar-palette-5856D6")));
    EXPECT_EQ(field("calendar-color")->text(), "5856D6");
    ASSERT_TRUE(press(QStringLiteral("save-calendar")));
    settle();
    ASSERT_EQ(localIds().size(), 2);
    // Index 1, because a new calendar is placed after the existing one.
    const MirvoCalendar added = repository->workspace().calendars()[1];
    // The new id is an upper-case version 4 UUID behind the prefix: the third group starts with 4
    // and the fourth with 8, 9, A or B.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mirvo:[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(added.id())
                    .hasMatch())
        << added.id().toStdString();
    // Typed with two blanks on either side, stored without them.
    EXPECT_EQ(added.name(), "Work");
    EXPECT_EQ(quint32(added.color()), 0xFF5856D6);
    EXPECT_TRUE(added.visible());
    EXPECT_FALSE(has("calendar-edit-dialog")) << "closed by the save";
    EXPECT_TRUE(has("calendar-delete-mirvo:LOCAL")) << "two calendars now";
}

TEST_F(CalendarManagementScreenTest, NamesCountCodePoints)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(press(QStringLiteral("add-local-calendar")));
    // This character lies outside the basic plane and takes two QChars. A hundred of them are 200
    // UTF-16 units, so a limit on size() would stop at 50; both the counter and the limit have to
    // count code points.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    type("calendar-name", astral.repeated(100));
    EXPECT_TRUE(saveEnabled());
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendar-name-counter"))->text(), "100/100");
    // Moves the cursor to the end without selecting, so the insert adds a character rather than
    // replacing the text.
    field("calendar-name")->end(false);
    field("calendar-name")->insert(astral);
    pump();
    EXPECT_EQ(field("calendar-name")->text(), astral.repeated(100)) << "the 101st is not taken";
    ASSERT_TRUE(press(QStringLiteral("save-calendar")));
    settle();
    EXPECT_EQ(repository->workspace().calendars()[1].name(), astral.repeated(100));
}

TEST_F(CalendarManagementScreenTest, DeletingAsksTwiceNamingTheCalendar)
{
    // A second calendar is needed, because a sole calendar has no delete button.
    await(repository->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF34C759)));
    ASSERT_TRUE(open());
    // Gives an empty text when no dialog is open, so a question that did not appear fails the
    // check on its text.
    const auto message = [&] {
        const auto *dialog = find<AppAlertDialog>(QStringLiteral("confirm-action"));
        return dialog ? texts(dialog).join(u'|') : QString();
    };
    ASSERT_TRUE(press(QStringLiteral("calendar-delete-mirvo:WORK")));
    EXPECT_TRUE(message().contains(t("calendar.delete.confirm.message").replace("{0}", "Work"))) << message().toStdString();
    ASSERT_TRUE(confirm());
    // The second question has a text of its own and names the calendar again; the first yes has
    // deleted nothing yet.
    EXPECT_TRUE(message().contains(t("calendar.delete.final.confirm.message").replace("{0}", "Work")));
    ASSERT_TRUE(confirm(false));
    EXPECT_EQ(localIds().size(), 2) << "the second question declined";

    ASSERT_TRUE(press(QStringLiteral("calendar-delete-mirvo:WORK")));
    ASSERT_TRUE(confirm());
    // Signing in between the two questions turns the page to the account. The yes that follows was
    // asked about a local calendar under the former state, so it must delete nothing.
    signIn();
    ASSERT_TRUE(confirm());
    EXPECT_EQ(localIds().size(), 2) << "the session changed between the questions";
    // Back to local mode, so that the row of the workspace calendar and its delete button are
    // there again.
    account->signOut();
    pump();

    ASSERT_TRUE(press(QStringLiteral("calendar-delete-mirvo:WORK")));
    ASSERT_TRUE(confirm());
    ASSERT_TRUE(confirm());
    settle();
    EXPECT_EQ(localIds(), QStringList{"mirvo:LOCAL"});
}

TEST_F(CalendarManagementScreenTest, ShowAndHideAllBothWaysAndTheLocalDefault)
{
    // The new calendar is visible from the start, as is the default one, so the test begins with
    // everything shown.
    await(repository->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF34C759)));
    ASSERT_TRUE(open());
    const auto visibility = [&] {
        QList<bool> out;
        for (const MirvoCalendar &c : repository->workspace().calendars())
            out << c.visible();
        return out;
    };
    // The tooltip names what the next press does, not the present state: with all calendars
    // visible it offers to hide them.
    EXPECT_EQ(find(QStringLiteral("calendar-visible-all"))->toolTip(), t("calendar.hide.all"));
    ASSERT_TRUE(press(QStringLiteral("calendar-visible-all")));
    settle();
    EXPECT_EQ(visibility(), QList<bool>({false, false}));
    ASSERT_TRUE(press(QStringLiteral("calendar-visible-mirvo:WORK")));
    settle();
    EXPECT_EQ(visibility(), QList<bool>({false, true}));
    // One shown and one hidden counts as not all shown, so the button offers to show all, and the
    // press below sets both to true instead of flipping each.
    EXPECT_EQ(find(QStringLiteral("calendar-visible-all"))->toolTip(), t("calendar.show.all"));
    ASSERT_TRUE(press(QStringLiteral("calendar-visible-all")));
    settle();
    EXPECT_EQ(visibility(), QList<bool>({true, true}));

    ASSERT_TRUE(press(QStringLiteral("calendar-default-mirvo:WORK")));
    settle();
    // The default is stored in the workspace settings, and the subtitle moves with it from one row
    // to the other.
    EXPECT_EQ(repository->workspace().settings().defaultCalendarId(), "mirvo:WORK");
    EXPECT_TRUE(has("calendar-subtitle-mirvo:WORK"));
    EXPECT_FALSE(has("calendar-subtitle-mirvo:LOCAL"));
}

TEST_F(CalendarManagementScreenTest, AccountModeFollowsTheEngineAndSwitchesInPlace)
{
    ASSERT_TRUE(open());
    EXPECT_TRUE(has("calendar-visible-mirvo:LOCAL"));
    // Signing in before activating gives a state with a session but no engine at work for it. The
    // page must already show the account's empty list and not the local one, with adding switched
    // off.
    signIn();
    pump();
    EXPECT_FALSE(has("calendar-visible-mirvo:LOCAL")) << "a session: the account's list";
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendar-no-calendars"))->text(), t("calendar.no.calendars"));
    EXPECT_FALSE(find(QStringLiteral("add-local-calendar"))->isEnabled()) << "the engine serves nobody yet";

    activate();
    pump();
    const QString mine = QStringLiteral("mirvo:") + kCalendar;
    EXPECT_FALSE(has("calendar-no-calendars"));
    EXPECT_TRUE(has("calendar-default-" + mine));
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendar-subtitle-") + mine)->text(), t("calendar.default"))
        << "the first owned calendar without a chosen default";
    EXPECT_FALSE(has("calendar-delete-" + mine)) << "the account's only calendar";

    // Rights follow ownership here: the other user's calendar can be shown or hidden, but it has
    // no controls to make it the default, edit, share or delete it, even for an EDITOR.
    seedAccountCalendars(0, false);
    for (const char *absent : {"calendar-default-", "calendar-edit-", "calendar-share-", "calendar-delete-"})
        EXPECT_FALSE(has(QLatin1String(absent) + mk(kShared))) << absent;
    EXPECT_TRUE(has("calendar-visible-" + mk(kShared)));
    // The calendars of others count too: the user's own one can be deleted as soon as the list
    // holds more than one.
    EXPECT_TRUE(has("calendar-delete-" + mine)) << "more than one calendar in the list";
    EXPECT_TRUE(has("calendar-partial-info-" + mk(kPartial)));

    ASSERT_TRUE(press(QStringLiteral("calendar-visible-") + mk(kShared)));
    settle();
    // Index 1 is the shared calendar that was just pressed, after the user's own.
    EXPECT_FALSE(account->engine().calendars().at(1).visible);

    // Expired, the session still shows the account's calendars.
    account->signInExpired(clock.now());
    pump();
    // Asserted first, so the check below really covers an expired session; only signing out brings
    // the local list back.
    ASSERT_TRUE(account->session()->isExpired());
    EXPECT_TRUE(has("calendar-visible-" + mine));
    account->signOut();
    pump();
    EXPECT_TRUE(has("calendar-visible-mirvo:LOCAL"));
}

TEST_F(CalendarManagementScreenTest, ANewAccountCalendarHasNoExpectedRevision)
{
    activate();
    signIn();
    ASSERT_TRUE(open());
    ASSERT_TRUE(press(QStringLiteral("add-local-calendar")));
    type("calendar-name", QStringLiteral(" Trips "));
    ASSERT_TRUE(press(QStringLiteral("save-calendar")));
    settle();
    // An idle page is not enough here: the entry at index 1 is read next, so the engine's list
    // must have grown to two.
    ASSERT_TRUE(fakes::waitUntil([&] { return account->engine().calendars().size() == 2; }));
    const CalendarAccountCalendar added = account->engine().calendars().at(1);
    EXPECT_EQ(added.name, "Trips");
    // No colour was chosen, so the calendar gets the preset FF8A34 with full alpha.
    EXPECT_EQ(quint32(added.color), 0xFFFF8A34);
    EXPECT_TRUE(added.pending);
    EXPECT_TRUE(has("calendar-subtitle-mirvo:" + added.id)) << "pending";

    // Editing one passes its revision and keeps the dialog's fields when refused.
    ASSERT_TRUE(press(QStringLiteral("calendar-edit-mirvo:") + kCalendar));
    EXPECT_EQ(field("calendar-name")->text(), "Mine");
    type("calendar-name", QStringLiteral("Renamed"));
    // The stored revision changes while the dialog is open. The save still carries the revision
    // the dialog was opened with, so the engine turns it down.
    commit([](Json &doc) { doc["records"][account_event_fixtures::kCalendarId]["revision"] = 9; });
    ASSERT_TRUE(press(QStringLiteral("save-calendar")));
    ASSERT_TRUE(fakes::waitUntil([&] {
        // The error arrives on a later turn, and its label need not exist until then, so it is
        // looked for before it is asked whether it shows.
        pump();
        return find<QLabel>(QStringLiteral("calendar-edit-error")) &&
               find<QLabel>(QStringLiteral("calendar-edit-error"))->isVisible();
    }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendar-edit-error"))->text(), t("common.save.failed.retained"));
    EXPECT_EQ(field("calendar-name")->text(), "Renamed");
    // The refused name lives on in the dialog only; the engine keeps the old one.
    EXPECT_EQ(account->engine().calendars().at(0).name, "Mine");
}

TEST_F(CalendarManagementScreenTest, ASessionChangeBeforeTheSaveStoresNothing)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(press(QStringLiteral("add-local-calendar")));
    type("calendar-name", QStringLiteral("Late"));
    // The dialog was opened in local mode. Signing in while it is open makes its save belong to a
    // state that has passed, so it ends in an error and writes nothing to the workspace.
    signIn();
    ASSERT_TRUE(press(QStringLiteral("save-calendar")));
    ASSERT_TRUE(fakes::waitUntil([&] {
        pump();
        return find<QLabel>(QStringLiteral("calendar-edit-error"))->isVisible();
    }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("calendar-edit-error"))->text(), t("common.save.failed.retained"));
    EXPECT_EQ(localIds(), QStringList{"mirvo:LOCAL"});
    EXPECT_TRUE(saveEnabled()) << "the user may retry or cancel";
    ASSERT_TRUE(press(QStringLiteral("calendar-edit-cancel")));
    EXPECT_FALSE(has("calendar-edit-dialog"));
}

TEST_F(CalendarManagementScreenTest, PartialInformationTextsAndTheDialogEndsWithItsSession)
{
    activate();
    signIn();
    // The number of events in the partly shared calendar, whether its owner has a name, and the
    // text expected for the two together.
    struct Case {
        int events;
        bool owner;
        QString expected;
    };
    // With no events the general text is used even though the owner is known; with events the
    // count is given, and the owner too if there is a name. The markers %d, %1$@ and %2$d stand
    // literally in the translations, so they are replaced as plain text.
    const QList<Case> cases = {
        {0, true, t("calendar.partial.info")},
        {2, false, t("calendar.partial.info.count").replace("%d", "2")},
        {3, true, t("calendar.partial.info.owner").replace("%1$@", "Ann").replace("%2$d", "3")},
    };
    ASSERT_TRUE(open());
    for (const Case &c : cases) {
        // Events of earlier rounds stay in the document, so the counts have to rise: 0, then 2,
        // then 3, where the third round rewrites the first two events and adds one.
        seedAccountCalendars(c.events, c.owner);
        ASSERT_TRUE(press(QStringLiteral("calendar-partial-info-") + mk(kPartial)));
        const auto *dialog = find<AppAlertDialog>(QStringLiteral("calendar-partial-info-dialog"));
        ASSERT_TRUE(dialog) << c.events;
        EXPECT_TRUE(texts(dialog).contains(c.expected)) << texts(dialog).join(u'|').toStdString();
        EXPECT_TRUE(texts(dialog).contains("Family"));
        ASSERT_TRUE(press(QStringLiteral("calendar-partial-info-ok")));
        EXPECT_FALSE(find<AppAlertDialog>(QStringLiteral("calendar-partial-info-dialog")));
    }
    ASSERT_TRUE(press(QStringLiteral("calendar-partial-info-") + mk(kPartial)));
    ASSERT_TRUE(find<AppAlertDialog>(QStringLiteral("calendar-partial-info-dialog")));
    // Signs in anew while already signed in. The open dialog belongs to the session before and
    // must not outlive it.
    signIn();
    pump();
    EXPECT_FALSE(find<AppAlertDialog>(QStringLiteral("calendar-partial-info-dialog"))) << "a new session closes it";
}

TEST_F(CalendarManagementScreenTest, RowFormsMeasureAsDrawn)
{
    activate();
    signIn();
    seedAccountCalendars(1, true);
    ASSERT_TRUE(open());
    const QString mine = QStringLiteral("mirvo:") + kCalendar;
    QWidget *info = find<QWidget>(QStringLiteral("calendar-partial-info-") + mk(kPartial));
    QWidget *card = find<QWidget>(QStringLiteral("calendar-card-") + mk(kPartial));
    ASSERT_TRUE(info && card);
    // Measured within the card and not the window, so the place of the card in the list does not
    // matter.
    EXPECT_EQ(info->mapTo(card, QPoint(0, 0)).x(), 56);

    // Switching the platform changes the form of the rows on the open page. From here on widgets
    // are looked up again, and the pointers taken above are no longer used.
    setPlatform(TargetPlatform::macOS);
    QWidget *surface = find<QWidget>(QStringLiteral("macos-calendar-visible-") + mine);
    ASSERT_TRUE(surface);
    EXPECT_GE(surface->height(), 56);
    // Smaller than the 28 by 28 dot of the other row form, which the local mode test checks.
    EXPECT_EQ(find<QWidget>(QStringLiteral("calendar-color-") + mine)->size(), QSize(24, 24));
    EXPECT_EQ(find<QWidget>(QStringLiteral("calendar-edit-") + mine)->size(), QSize(28, 40));
    EXPECT_EQ(find<QWidget>(QStringLiteral("calendar-name-") + mine)->toolTip(), "Mine");
    EXPECT_EQ(find(QStringLiteral("calendar-default-") + mine)->toolTip(), t("calendar.default"));
    EXPECT_TRUE(has("calendar-partial-info-" + mk(kPartial)));
    EXPECT_FALSE(has("calendar-share-" + mk(kShared)));

    // The whole surface of the row acts as the visibility switch in this form; index 0 is the
    // user's own calendar.
    ASSERT_TRUE(press(QStringLiteral("macos-calendar-visible-") + mine));
    settle();
    EXPECT_FALSE(account->engine().calendars().at(0).visible) << "a press anywhere on the row";

    ASSERT_TRUE(press(QStringLiteral("calendar-edit-") + mine));
    const QWidget *first = find<QWidget>(QStringLiteral("calendar-palette-FF3B30"));
    const QWidget *second = find<QWidget>(QStringLiteral("calendar-palette-FF9500"));
    ASSERT_TRUE(first && second);
    // The gap runs from the right edge of the first swatch to the left edge of the second: with
    // the first at x 0 and 30 wide, the second would have to start at 42.
    EXPECT_EQ(second->x() - (first->x() + first->width()), 12);
}

} // namespace management_screen_test
