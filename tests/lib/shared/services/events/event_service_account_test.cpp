/*
 * Exercises the event service against a fake account engine that holds one fixed document. Each
 * test starts signed out. signIn() opens a session for user 7, the user the engine is bound to,
 * and from then on the service reads the engine's snapshot and sends its writes there. The fake
 * records writes without applying them, so the tests read results from its call log and change the
 * document themselves to simulate server changes. Deletions also pass through the trash store that
 * the base fixture installs.
 */
#include "event_service_fixture.h"

#include "shared/services/events/event_deletion_message.h"
#include "shared/utils/errors.h"

using namespace event_service_testing;
using testing_support::await;

namespace {

class AccountEventServiceTest : public EventServiceTest {
protected:
    // Builds a new service on every call, so whatever two calls share, such as a decoded record,
    // has to outlive one service object.
    MirvoEventService account() { return MirvoEventService(*repo, sync); }
    event_service_testing::FakeAccountService sync{accountDocument()};
};

} // namespace

TEST_F(AccountEventServiceTest, IdentityAndReadiness)
{
    EXPECT_EQ(account().identity(), "guest");
    sync.signIn(qlonglong(42));
    // The numeric user id 42 becomes the text after "account:".
    EXPECT_EQ(account().identity(), "account:42");
    // The engine still holds user 7: nothing is read.
    EXPECT_TRUE(account().masters().empty());
    EXPECT_TRUE(account().calendars().empty());
    EXPECT_FALSE(account().getById("A1"));
    EXPECT_TRUE(account().eventsInRange(at("2026-02-01T00:00:00Z"), at("2026-03-01T00:00:00Z"), true).empty());
    // A session whose user id is not a number has no valid identity, so identity() throws instead
    // of falling back to the guest.
    sync.signIn(QStringLiteral("x"));
    EXPECT_THROW(account().identity(), FormatError);
}

TEST_F(AccountEventServiceTest, DecodesOncePerSnapshot)
{
    sync.signIn();
    const auto first = account().masters();
    ASSERT_EQ(first.size(), 2u); // the deleted record is skipped
    const auto again = account().masters();
    EXPECT_TRUE(first[0].isSameRecord(again[0]));
    EXPECT_TRUE(account().getById("A1")->isSameRecord(first[0]));
    EXPECT_EQ(first[0].calendarId(), "mirvo:OWN");
    EXPECT_EQ(first[0].localRevision(), 3);
    EXPECT_EQ(first[0].completedDates(), (QSet<QString>{"2026-02-02"}));
    sync.fake().setDocument(accountDocument()); // any change yields a new snapshot
    // The content equals the earlier document, so only the new snapshot pointer can explain the
    // second decoding.
    EXPECT_FALSE(account().masters()[0].isSameRecord(first[0]));
}

TEST_F(AccountEventServiceTest, Permissions)
{
    sync.signIn();
    MirvoEventService s = account();
    const CalendarEvent standup = *s.getById("S1"); // event editor on a calendar the user only reads
    EXPECT_TRUE(s.canEdit(standup));
    EXPECT_FALSE(s.canDelete(standup));
    EXPECT_FALSE(s.canMove(standup));
    // Raising the role on the calendar, not on the event, is what allows the deletion. The same
    // service object sees it, so the document is read anew after it changes.
    Json doc = accountDocument();
    doc["records"]["TEAM"]["server"]["effectiveRole"] = "EDITOR";
    sync.fake().setDocument(doc);
    EXPECT_TRUE(s.canDelete(*s.getById("S1")));

    // With TEAM now an EDITOR calendar both calendars take writes, but only OWN, which the user
    // owns, may receive a moved event.
    EXPECT_EQ(s.writableCalendars().size(), 2u);
    EXPECT_EQ(s.moveDestinationCalendars().size(), 1u);
    EXPECT_EQ(s.defaultCalendarId(), QStringLiteral("mirvo:OWN"));
    // Writable, but shared: it may not leave its calendar.
    try {
        await(s.save(s.getById("S1")->copyWith({.calendarId = QStringLiteral("mirvo:OWN")}), QStringLiteral("account:7")));
        ADD_FAILURE() << "moved";
    } catch (const DataSyncException &e) {
        EXPECT_EQ(e.message(), "Move events only between your own writable Mirvo calendars.");
    }
    // The refusal comes before the engine is reached; even a rejected call would have been logged.
    EXPECT_TRUE(sync.fake().calls.isEmpty());
}

TEST_F(AccountEventServiceTest, WritesGoToTheEngine)
{
    sync.signIn();
    MirvoEventService s = account();
    const CalendarEvent dentist = *s.getById("A1");
    EXPECT_EQ(await(s.save(dentist.copyWith({.title = QStringLiteral("Dentist!")}), QStringLiteral("account:7"))),
              "A1");
    // The trailing 3 is the revision A1 was read with, passed on as the expected one.
    EXPECT_EQ(sync.fake().calls.last(), "saveEvent A1 3");
    EXPECT_EQ(sync.fake().lastInput["title"], "Dentist!");
    // The engine gets the bare calendar id, without the "mirvo:" prefix used on the service's
    // side.
    EXPECT_EQ(sync.fake().lastInput["calendarId"], "OWN");

    // TEAM is back to VIEWER here, since every test gets a fresh document, so a new event on it is
    // refused.
    const CalendarEvent fresh =
        timed("NEW", "2026-02-05T01:00:00.000Z", "2026-02-05T02:00:00.000Z", QStringLiteral("mirvo:TEAM"));
    try {
        await(s.save(fresh, QStringLiteral("account:7")));
        ADD_FAILURE();
    } catch (const DataSyncException &e) {
        EXPECT_EQ(e.message(), "Choose a writable Mirvo calendar.");
    }

    await(s.setCompleted(dentist, true, CivilDate{2026, 2, 2}, QStringLiteral("account:7")));
    EXPECT_EQ(sync.fake().calls.last(), "todo A1 2026-02-02 1");
    // One request for the accepted save and one for the completion; the refused save adds none.
    EXPECT_EQ(sync.fake().syncRequests, 2);
    // The guest's identity no longer matches.
    EXPECT_THROW(await(s.save(dentist, QStringLiteral("guest"))), DataSyncException);
}

TEST_F(AccountEventServiceTest, RefusedDeletionLeavesNoTrashItem)
{
    sync.signIn();
    MirvoEventService s = account();
    sync.fake().refuseDeletes = true;
    EXPECT_THROW(await(s.deleteEvent(*s.getById("A1"), QStringLiteral("account:7"))), CalendarSyncFailure);
    EXPECT_TRUE(await(account().loadTrash()).isEmpty());
    // The refused attempt left A1 in the document, so the retry reads the same event and again
    // sends revision 3.
    sync.fake().refuseDeletes = false;
    await(s.deleteEvent(*s.getById("A1"), QStringLiteral("account:7")));
    EXPECT_EQ(sync.fake().calls.last(), "deleteEvent A1 3");
    const auto items = await(account().loadTrash());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].partition(), QStringLiteral("account:7"));
    EXPECT_EQ(items[0].calendarName(), "Mine");
}

TEST_F(AccountEventServiceTest, SharedDeletionNotice)
{
    const QString notice = QStringLiteral("Others will lose it.");
    // The notice is joined with a blank line, is not added twice, and stands alone when the
    // message is empty.
    EXPECT_EQ(EventDeletionMessage::append("Delete?", true, notice), "Delete?\n\nOthers will lose it.");
    EXPECT_EQ(EventDeletionMessage::append("Delete?\n\nOthers will lose it.", true, notice),
              "Delete?\n\nOthers will lose it.");
    EXPECT_EQ(EventDeletionMessage::append("", true, notice), notice);

    // A guest's message stays as it is.
    EXPECT_EQ(EventDeletionMessage::forEvents("Delete?", {}, QStringLiteral("guest"), account(), notice), "Delete?");
    sync.signIn();
    MirvoEventService s = account();
    // S1 lies on the shared calendar and gets the notice; A1 lies on the user's own and does not.
    EXPECT_EQ(EventDeletionMessage::forEvents("Delete?", {*s.getById("S1")}, QStringLiteral("account:7"), s, notice),
              "Delete?\n\nOthers will lose it.");
    EXPECT_EQ(EventDeletionMessage::forEvents("Delete?", {*s.getById("A1")}, QStringLiteral("account:7"), s, notice),
              "Delete?");
}
