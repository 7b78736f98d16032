/*
 * Drives the conflicts page as a signed-in user. Tests write conflict records into the account
 * document, let the events run with pump(), open the page through its route and then press
 * controls found by object names made of a prefix, a side, a record id and a field. Results are
 * read from three places: the widgets, the conflict count of the engine and the request log of the
 * test server. The account has to be active and signed in before a record is seeded, which SetUp
 * sees to.
 */
#include "account_pages_fixture.h"
#include "shared/presentation/common/kit/choice_chip.h"
#include "shared/presentation/settings/calendar_conflicts_screen.h"

#include <algorithm>

using namespace account_pages_testing;
using namespace account_event_fixtures;

namespace conflicts_screen_test {

// Passes fixture data through the engine's own normalization, so the copies in a record have the
// shape the engine works with and differ only where a test changes them.
Json normalized(Json input, const std::string &id = kEventId)
{
    return AccountEngineSeam::normalizeEvent(input, QString::fromStdString(id));
}

// An event whose title and notes changed here and on the server (version 2).
Json fieldConflict(qint64 revision = 3, const std::string &id = kEventId)
{
    // Base, local and server all start from the same timed event, so title and notes are the only
    // fields that can be in conflict.
    const Json base = normalized(timedEvent(), id);
    const Json local = normalized(withChange(timedEvent(),
                                             [](Json &e) {
                                                 e["title"] = "Mine";
                                                 e["notes"] = "Local notes";
                                             }),
                                  id);
    const Json server = normalized(withChange(timedEvent(),
                                              [](Json &e) {
                                                  e["title"] = "Theirs";
                                                  e["notes"] = "Cloud notes";
                                              }),
                                   id);
    Json record = recordOf("EVENT", eventCopy(id, server, 2, 2), revision);
    // The record is built around the server copy; the draft is then set to the local one, which is
    // what the card takes its heading from.
    record["draft"] = local;
    // Title is listed twice in "fields", which lets a test check that repeated names give one row.
    // The merged copy starts out equal to the local one.
    record["conflict"] = {{"fields", {"title", "notes", "title"}}, {"base", base},     {"local", local},
                          {"merged", local},                      {"server", server}, {"serverVersion", 2}};
    return record;
}

class CalendarConflictsScreenTest : public AccountPagesTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since activating and signing in work on the account it
        // provides.
        AccountPagesTest::SetUp();
        activate();
        signIn();
    }
    void seed(const Json &record, const std::function<void(Json &)> &more = {})
    {
        // The record and whatever `more` adds go into one commit, so no state with only half of
        // them is seen. Both are captured by value and do not depend on the caller's temporaries.
        // A record with an id already present is replaced, which is how a test plays a newer
        // revision.
        commit([record, more](Json &doc) {
            doc["records"][record["id"].get<std::string>()] = record;
            if (more)
                more(doc);
        });
        pump();
    }
    CalendarConflictsScreen *open()
    {
        nav->pushRoute(CalendarConflictsScreen::route(account->engine()));
        pump();
        return find<CalendarConflictsScreen>(QStringLiteral("sync-conflicts"));
    }
    ChoiceChip *chip(const char *side, const char *field)
    {
        // Gives names such as conflict-local-<event id>-title. The three texts are filled in by
        // one arg() call, so a percent sign inside one of them is not taken for a placeholder.
        return find<ChoiceChip>(QStringLiteral("conflict-%1-%2-%3")
                                    .arg(QLatin1String(side), QString::fromStdString(kEventId), QLatin1String(field)));
    }
    QAbstractButton *button(const char *prefix)
    {
        return find(QLatin1String(prefix) + QString::fromStdString(kEventId));
    }
    // A resolution is followed by a sync round, so an idle page alone is not the end; both the
    // page and the engine must be at rest. The failure text prints their state and the tail of the
    // server log. A failed ASSERT leaves only this helper, and the calling test goes on.
    void settle(CalendarConflictsScreen *page)
    {
        ASSERT_TRUE(fakes::waitUntil([&] {
            pump();
            return !page->busy() && !account->engine().syncing();
        }, 3000)) << page->busy() << account->engine().syncing() << account->engine().phase().toStdString()
                  << server.log().size() << " " << server.logLines().right(600).toStdString();
    }
    QString routeTop() const { return nav->currentRoute()->name(); }
};

TEST_F(CalendarConflictsScreenTest, WithoutConflictsOnlyTheEmptyTextShowsAndThePageCanBeLeft)
{
    CalendarConflictsScreen *page = open();
    ASSERT_TRUE(page);
    EXPECT_EQ(routeTop(), "/sync-conflicts");
    const auto *empty = find<QLabel>(QStringLiteral("conflicts-empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), t("settings.data.sync.conflicts.empty"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("conflict-card-") + QString::fromStdString(kEventId)));
    // Leaving is refused only while conflicts remain, so here the pop succeeds and the root route
    // is on top again.
    EXPECT_TRUE(nav->maybePop());
    pump();
    EXPECT_EQ(routeTop(), "/");
}

TEST_F(CalendarConflictsScreenTest, SaveWaitsForEveryFieldAndARevisionChangeStartsEmpty)
{
    seed(fieldConflict());
    CalendarConflictsScreen *page = open();
    ASSERT_TRUE(page);
    EXPECT_FALSE(nav->maybePop()) << "conflicts remain for a signed-in user";
    EXPECT_EQ(routeTop(), "/sync-conflicts");

    QWidget *card = find<QWidget>(QStringLiteral("conflict-card-") + QString::fromStdString(kEventId));
    ASSERT_TRUE(card);
    const QStringList lines = texts(card);
    EXPECT_TRUE(lines.contains("Mine")) << "heading from the draft";
    EXPECT_TRUE(lines.contains(t("ui.calendar.conflicts.local") + ": Local notes"));
    EXPECT_TRUE(lines.contains(t("settings.data.sync.conflicts.cloud") + ": Cloud notes"));
    EXPECT_EQ(lines.count(t("event.title")), 1) << "a field named twice shows once";

    ASSERT_TRUE(button("save-conflict-fields-"));
    EXPECT_FALSE(button("save-conflict-fields-")->isEnabled());
    ASSERT_TRUE(chip("local", "title"));
    // One of two fields is chosen now; saving needs a choice for both.
    chip("local", "title")->click();
    pump();
    EXPECT_TRUE(chip("local", "title")->isChecked());
    EXPECT_FALSE(button("save-conflict-fields-")->isEnabled()) << "notes still has no choice";
    // Choosing a side for all fields also overrides a single choice made before: title moves from
    // local to server, and notes gets its first choice.
    ASSERT_TRUE(press(QStringLiteral("conflict-all-server-") + QString::fromStdString(kEventId)));
    EXPECT_TRUE(chip("server", "title")->isChecked());
    EXPECT_TRUE(chip("server", "notes")->isChecked());
    EXPECT_TRUE(button("save-conflict-fields-")->isEnabled());

    // A pull rewrote the record: its card comes back without choices.
    seed(fieldConflict(4));
    // The id, the fields and both sides are the same as before; only the revision went from 3 to
    // 4. That alone must drop the choices, as they were made for an older state of the record.
    EXPECT_FALSE(chip("server", "title")->isChecked());
    EXPECT_FALSE(chip("local", "notes")->isChecked());
    EXPECT_FALSE(button("save-conflict-fields-")->isEnabled());
}

TEST_F(CalendarConflictsScreenTest, AFieldResolutionIsCommittedAndFollowedByARound)
{
    seed(fieldConflict());
    CalendarConflictsScreen *page = open();
    ASSERT_TRUE(press(QStringLiteral("conflict-all-server-") + QString::fromStdString(kEventId)));
    // Counted after the page is open and just before saving, so pulls made earlier cannot pass for
    // the round after the resolution.
    const int pulls = server.requestCount(QStringLiteral("/sync/pull"));
    ASSERT_TRUE(press(QStringLiteral("save-conflict-fields-") + QString::fromStdString(kEventId)));
    ASSERT_TRUE(confirm());
    settle(page);
    EXPECT_EQ(page->errorText(), std::nullopt) << page->errorText().value_or(QString()).toStdString();
    EXPECT_EQ(account->engine().conflictCount(), 0);
    EXPECT_GT(server.requestCount(QStringLiteral("/sync/pull")), pulls) << "the round after the resolution";
    // With the last conflict gone the page falls back to its empty text and no longer holds the
    // user back.
    EXPECT_TRUE(find<QLabel>(QStringLiteral("conflicts-empty"))->isVisible());
    EXPECT_TRUE(nav->maybePop());
}

TEST_F(CalendarConflictsScreenTest, ARemovedRecordOffersOnlyTheWholeRecordAndARefusalKeepsTheCard)
{
    // A removed record has "exists" as its single conflicting field. There is nothing to pick
    // field by field, so the page offers buttons for the whole record and neither chips nor a save
    // button.
    Json record = fieldConflict();
    record["removed"] = true;
    record["conflict"]["fields"] = {"exists"};
    seed(record, [](Json &doc) {
        // A mutation of the same event still waiting in the outbox makes the engine refuse the
        // resolution tried below.
        doc["outbox"] = {{"M1", {{"mutationId", "M1"}, {"entityId", kEventId}, {"entityType", "EVENT"}}}};
    });
    CalendarConflictsScreen *page = open();
    QWidget *card = find<QWidget>(QStringLiteral("conflict-card-") + QString::fromStdString(kEventId));
    ASSERT_TRUE(card);
    const QStringList lines = texts(card);
    EXPECT_TRUE(lines.contains(t("ui.calendar.conflicts.operation_conflict")));
    EXPECT_TRUE(lines.contains(t("ui.calendar.conflicts.local") + ": " + t("ui.calendar.conflicts.keep")));
    EXPECT_TRUE(lines.contains(t("settings.data.sync.conflicts.cloud") + ": " +
                               t("ui.calendar.conflicts.deleted_or_inaccessible")));
    EXPECT_FALSE(button("save-conflict-fields-"));
    EXPECT_FALSE(chip("local", "exists"));
    ASSERT_TRUE(button("conflict-operation-local-"));

    ASSERT_TRUE(press(QStringLiteral("conflict-operation-server-") + QString::fromStdString(kEventId)));
    // The answer no ends the matter before the engine is asked, so the local button can be pressed
    // right after it.
    ASSERT_TRUE(confirm(false));
    EXPECT_FALSE(page->busy()) << "declined: nothing runs";
    ASSERT_TRUE(press(QStringLiteral("conflict-operation-local-") + QString::fromStdString(kEventId)));
    ASSERT_TRUE(confirm());
    settle(page);
    // The message is compared literally and not through t(): the page shows the refusal in these
    // words.
    EXPECT_EQ(page->errorText(), "Confirm the pending network result before resolving this conflict.");
    const auto *error = find<QLabel>(QStringLiteral("conflict-resolution-error"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("conflict-card-") + QString::fromStdString(kEventId)));
    // A refusal must not lose the conflict: the record still counts, and its card stays for
    // another try.
    EXPECT_EQ(account->engine().conflictCount(), 1);
}

TEST_F(CalendarConflictsScreenTest, EveryConflictKeepsOneCardInTheEnginesOrderBelowTheView)
{
    // More cards than the window holds: the page places those below its view on later turns.
    commit([](Json &doc) {
        // Writes uuidOf(101) to uuidOf(112) in a single commit, so the page is opened on the full
        // list.
        for (int i = 1; i <= 12; ++i)
            doc["records"][uuidOf(100 + i)] = fieldConflict(3, uuidOf(100 + i));
    });
    pump();
    QStringList expected;
    // The expected order is read from the engine and not assumed from the ids, because the page
    // has to follow the engine.
    for (const Json &record : account->engine().conflicts())
        expected << QString::fromStdString(record["id"].get<std::string>());
    ASSERT_EQ(expected.size(), 12);
    CalendarConflictsScreen *page = open();
    ASSERT_TRUE(page);
    const QString prefix = QStringLiteral("conflict-card-");
    // The shown cards from the top, each below the one before.
    const auto shownCards = [&] {
        QList<QWidget *> cards;
        // Children come in no order that says where they lie, hence the sort by their y position
        // within the page. isVisible() stays true for a widget that is merely scrolled out of
        // view, so cards below the window are counted, while hidden or unmounted ones are not.
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->objectName().startsWith(prefix) && ui::isMounted(w) && w->isVisible())
                cards << w;
        std::sort(cards.begin(), cards.end(), [page](QWidget *a, QWidget *b) {
            return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
        });
        QStringList ids;
        // Holds the lower edge of the card before. The next card may touch it but not start above
        // it, so overlapping cards fail.
        int bottom = 0;
        for (QWidget *card : cards) {
            EXPECT_GE(card->mapTo(page, QPoint()).y(), bottom) << card->objectName().toStdString();
            bottom = card->mapTo(page, QPoint()).y() + card->height();
            ids << card->objectName().mid(prefix.size());
        }
        return ids;
    };
    // Comparing the whole lists checks order, gaps and doubles at once: a card shown twice would
    // give 13 ids instead of 12.
    EXPECT_EQ(shownCards(), expected);
    EXPECT_GT(page->findChild<QWidget *>(prefix + expected.last())->mapTo(page, QPoint()).y(), page->height())
        << "the last card lies below the view";

    // A choice on the last card builds it again after the first frame: it comes back, still last, chosen.
    ASSERT_TRUE(press(QStringLiteral("conflict-all-server-") + expected.last()));
    EXPECT_EQ(shownCards(), expected);
    // Looked up after the press, since the card and its chips were built again and an earlier
    // pointer could be stale.
    const auto *chosen =
        find<ChoiceChip>(QStringLiteral("conflict-server-") + expected.last() + QStringLiteral("-title"));
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->isChecked());
    EXPECT_TRUE(find(QStringLiteral("save-conflict-fields-") + expected.last())->isEnabled());
}

} // namespace conflicts_screen_test
