/*
 * Creates, edits, deletes, hides and picks default calendars through the engine's calls, on a
 * document the test installs itself. Every test starts from the same seeded document; calling
 * seed() again in mid-test replaces it, with a callback for what the case needs. Results are read
 * from the record's draft, from the listed calendars or from the stored text. Seeded records stand
 * at revision 1, which is why the accepted edits and deletions pass 1 as the revision they expect.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"
#include "shared/services/calendar_sync/account_json.h"

#include <QRegularExpression>

using namespace account_event_fixtures;
using namespace account_sync_testing;
using testing_support::await;

namespace account_calendars_test {

const std::string kSecond = "C0000000-0000-4000-8000-000000000002";
const std::string kTeam = "C0000000-0000-4000-8000-0000000000AA"; // shared with the user as an editor
// Its role is OWNER in the seed, so whatever refuses it goes by the partial flag and not by the
// role.
const std::string kPartial = "C0000000-0000-4000-8000-0000000000CC";

QString q(const std::string &s) { return QString::fromStdString(s); }

class AccountCalendars : public ::testing::Test, protected EngineFixture {
protected:
    void SetUp() override
    {
        activate();
        seed();
    }
    // The user's calendar at order 0 and another at 5, a team calendar, a partial one.
    void seed(const std::function<void(Json &)> &change = {})
    {
        Json second = calendarCopy(kSecond, "Second");
        second["sortOrder"] = 5;
        Json partial = calendarCopy(kPartial, "Part", 1, 1, "OWNER", kOtherUser);
        partial["partial"] = true;
        partial["sortOrder"] = 2;
        Json team = calendarCopy(kTeam, "Team", 1, 1, "EDITOR", kOtherUser);
        team["sortOrder"] = 3;
        Json fixture = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")),
                                        recordOf("CALENDAR", second), recordOf("CALENDAR", team),
                                        recordOf("CALENDAR", partial),
                                        recordOf("EVENT", eventCopy(kEventId, timedEvent()))});
        // Runs on the finished document just before it is installed, so a callback can erase or
        // mark any seeded record.
        if (change)
            change(fixture);
        install(fixture);
    }
    // Returns a copy, which later calls on the engine do not alter.
    Json record(const std::string &id) const { return (*engine->readSnapshot())["records"][id]; }
    // The whole stored text, for checks that a refused call wrote nothing at all.
    QString bytes() const { return store->values.value(kAccountKey); }
    // Leaving out both revision and id creates a calendar; giving both edits that calendar if it
    // is still at that revision. The result is the calendar's id.
    QString save(qint64 color, std::optional<qint64> revision, std::optional<std::string> id, const QString &name)
    {
        return await(engine->saveCalendar(color, revision, id ? std::optional<QString>(q(*id)) : std::nullopt, name));
    }
};

using Call = std::function<void()>;


TEST_F(AccountCalendars, RefusalsWriteNothing)
{
    // The conflict on the second calendar is what its two cases below run into; the other
    // calendars stay free of one.
    seed([](Json &d) {
        d["records"][kSecond]["conflict"] = {{"fields", {"name"}}};
        d["records"][kEventId]["server"]["calendarId"] = kCalendarId;
    });
    // All refusals throw the same type, so the message is what tells whether a case was stopped
    // for the expected reason. The blanks include U+3000, the ideographic space, which must count
    // as blank too.
    struct Case {
        const char *name;
        Call call;
        const char *message;
    } cases[] = {
        {"an empty name", [&] { save(0, std::nullopt, std::nullopt, QString()); },
         "Enter a calendar name of at most 100 characters."},
        {"blanks only", [&] { save(0, std::nullopt, std::nullopt, QStringLiteral(" \t\u3000 ")); },
         "Enter a calendar name of at most 100 characters."},
        {"101 code points", [&] { save(0, std::nullopt, std::nullopt, QString(101, QLatin1Char('a'))); },
         "Enter a calendar name of at most 100 characters."},
        {"a shared calendar", [&] { save(0, 1, kTeam, QStringLiteral("Ours")); }, "Calendar is read-only."},
        {"a partial calendar", [&] { save(0, 1, kPartial, QStringLiteral("Ours")); }, "Calendar is read-only."},
        {"an event's id", [&] { save(0, 1, kEventId, QStringLiteral("Ours")); }, "Calendar is read-only."},
        {"a stale revision", [&] { save(0, 2, kCalendarId, QStringLiteral("New")); },
         "This calendar changed. Reopen the editor before saving."},
        {"a conflicted calendar", [&] { save(0, 1, kSecond, QStringLiteral("New")); },
         "Resolve the calendar conflict first."},
        {"deleting an unknown id", [&] { await(engine->deleteCalendar(q(uuidOf(9)), 1)); }, "Calendar no longer exists."},
        {"deleting with a stale revision", [&] { await(engine->deleteCalendar(q(kCalendarId), 3)); },
         "This calendar changed. Reopen it before deleting."},
        {"deleting a shared calendar", [&] { await(engine->deleteCalendar(q(kTeam), 1)); }, "Calendar cannot be deleted."},
        {"deleting a conflicted calendar", [&] { await(engine->deleteCalendar(q(kSecond), 1)); },
         "Calendar cannot be deleted."},
        {"a default of an unknown id", [&] { await(engine->setDefault(q(uuidOf(9)))); }, "Calendar no longer exists."},
        {"a shared default", [&] { await(engine->setDefault(q(kTeam))); }, "Only an owned calendar can be the default."},
        {"a partial default", [&] { await(engine->setDefault(q(kPartial))); },
         "Only an owned calendar can be the default."},
    };
    for (const Case &c : cases) {
        // Taken anew for each case, so a write is blamed on the case that made it.
        const QString before = bytes();
        try {
            c.call();
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CalendarSyncFailure &failure) {
            EXPECT_EQ(failure.message(), QString::fromLatin1(c.message)) << c.name;
        }
        EXPECT_EQ(bytes(), before) << c.name;
    }
}

TEST_F(AccountCalendars, SavingNamesColoursAndOrder)
{
    const qint64 changes = engine->localChangeCount();
    // 100 characters outside the basic plane: 200 UTF-16 units, 100 code points.
    QString astral;
    for (int i = 0; i < 100; ++i)
        astral += QString::fromUcs4(U"\U0001F600", 1);
    // Blanks are trimmed before the length is checked: 103 code points go in and 100 are stored.
    // The alpha byte 0x80 is dropped on the way, giving #FF8A34.
    const QString id = save(0x80FF8A34, std::nullopt, std::nullopt, QStringLiteral("  ") + astral + QStringLiteral(" "));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch());
    const Json created = record(id.toStdString());
    EXPECT_EQ(created["draft"], (Json{{"sortOrder", 6}, {"name", astral.toStdString()}, {"color", "#FF8A34"}}))
        << "after calendars at 0, 2 (partial), 3 (shared) and 5: one past the largest";
    EXPECT_EQ(created["revision"], 1);
    EXPECT_EQ(created["deleted"], false);
    // One save is one local change, however many fields it sets.
    EXPECT_EQ(engine->localChangeCount(), changes + 1);
    const auto listed = engine->calendars();
    const auto view = std::find_if(listed.begin(), listed.end(), [&](const CalendarAccountCalendar &c) { return c.id == id; });
    ASSERT_NE(view, listed.end());
    EXPECT_TRUE(view->pending);
    EXPECT_EQ(view->revision, 1);
    // The stored colour has no alpha, so it is listed as fully opaque: 0x80 went in and 0xFF comes
    // out.
    EXPECT_EQ(view->color, 0xFFFF8A34);

    // An edit of a sent calendar starts from its server copy; low colour digits are zero-padded.
    save(0xFF00000A, 1, kCalendarId, QStringLiteral("Renamed"));
    // The name and colour come from the call, while the order 0 is carried over from the server
    // copy.
    EXPECT_EQ(record(kCalendarId)["draft"], (Json{{"name", "Renamed"}, {"color", "#00000A"}, {"sortOrder", 0}}));
    EXPECT_EQ(record(kCalendarId)["revision"], 2);
    // The new name lives in the draft alone; the server copy keeps what the service sent.
    EXPECT_EQ(record(kCalendarId)["server"]["name"], "Mine");

    // A deleted calendar saved again is an ordinary edited one.
    seed([](Json &d) { d["records"][kSecond]["deleted"] = true; });
    // The revision is 1 again because seed() has replaced the document, including the edits above.
    save(0xFF123456, 1, kSecond, QStringLiteral("Back"));
    EXPECT_EQ(record(kSecond)["deleted"], false);

    // The first calendar of an empty account is at 0; a huge stored order is clamped.
    seed([](Json &d) { d["records"] = Json::object(); });
    const QString first = save(0, std::nullopt, std::nullopt, QStringLiteral("First"));
    EXPECT_EQ(record(first.toStdString())["draft"]["sortOrder"], 0);
    seed([](Json &d) {
        d["records"] = Json::object();
        Json huge = calendarCopy(kSecond, "Far");
        // Far beyond what a 64-bit integer holds, so it has to be limited before any conversion or
        // adding of one.
        huge["sortOrder"] = 1e300;
        d["records"][kSecond] = recordOf("CALENDAR", huge);
    });
    const QString after = save(0, std::nullopt, std::nullopt, QStringLiteral("After"));
    // One past the largest order would leave the range, so the new calendar shares the upper
    // limit.
    EXPECT_EQ(record(after.toStdString())["draft"]["sortOrder"], account_json::maxSortOrder);
    // Editing the calendar itself also brings the order it carries into range.
    save(0, 1, kSecond, QStringLiteral("Far"));
    EXPECT_EQ(record(kSecond)["draft"]["sortOrder"], account_json::maxSortOrder);
}

TEST_F(AccountCalendars, DeletingKeepsOneAndTheEventsWaitForTheirWork)
{
    // Pending work of an event of the calendar blocks its deletion, by each of its marks.
    const auto blocked = [&](const char *name, const std::function<void(Json &)> &change) {
        // The event is put into the second calendar first, so the mark set by the callback is the
        // only thing that differs between a blocked and an allowed deletion.
        seed([&](Json &d) {
            d["records"][kEventId]["server"]["calendarId"] = kSecond;
            change(d);
        });
        const QString before = bytes();
        try {
            await(engine->deleteCalendar(q(kSecond), 1));
            ADD_FAILURE() << name << ": accepted";
        } catch (const CalendarSyncFailure &failure) {
            EXPECT_EQ(failure.message(), "Synchronize pending event changes before deleting this calendar and its events.")
                << name;
        }
        // A blocked deletion must not leave a half-marked calendar behind.
        EXPECT_EQ(bytes(), before) << name;
    };
    // One mark at a time on a fresh document, so that no mark hides another that goes unnoticed.
    for (const char *key : {"conflict", "_workflowId", "_producerCommandId", "_deferredTail"})
        blocked(key, [key](Json &d) { d["records"][kEventId][key] = "X"; });
    blocked("a draft moving it here", [](Json &d) {
        // The server copy is moved back to the first calendar, which leaves the draft as the only
        // link to the calendar being deleted.
        d["records"][kEventId]["server"]["calendarId"] = kCalendarId;
        d["records"][kEventId]["draft"] = withChange(timedEvent(), [](Json &e) { e["calendarId"] = kSecond; });
    });
    blocked("deleted", [](Json &d) { d["records"][kEventId]["deleted"] = true; });
    // The event's record bears no mark here; the entry points to it by entityId, and the queued
    // command in the next case by sourceId.
    blocked("an outbox entry", [](Json &d) { d["outbox"] = {{"M", {{"entityId", kEventId}}}}; });
    blocked("a queued command", [](Json &d) { d["pendingCommands"] = {{"Q", {{"sourceId", kEventId}}}}; });

    // The events themselves stay; the default goes with its calendar.
    seed([](Json &d) {
        d["records"][kEventId]["server"]["calendarId"] = kSecond;
        d["defaultCalendarId"] = kSecond;
        // The server copy is still in the second calendar but the draft has moved the event away.
        // The draft decides where the event belongs, so the deletion passes although a draft is
        // pending.
        d["records"][kEventId]["draft"] = withChange(timedEvent(), [](Json &e) { e["calendarId"] = kCalendarId; });
    });
    EXPECT_EQ(engine->defaultCalendarId(), q(kSecond));
    await(engine->deleteCalendar(q(kSecond), 1));
    Json doc = *engine->readSnapshot();
    EXPECT_EQ(doc["records"][kSecond]["deleted"], true);
    EXPECT_EQ(doc["records"][kSecond]["revision"], 2);
    // The key is dropped rather than left pointing at a deleted calendar; the default then falls
    // back to the owned calendar that remains.
    EXPECT_FALSE(doc.contains("defaultCalendarId"));
    EXPECT_EQ(doc["records"][kEventId]["server"]["calendarId"], kSecond);
    EXPECT_EQ(engine->defaultCalendarId(), q(kCalendarId));
    // The first, the team and the partial calendar; the deleted one is no longer listed although
    // its record is still there.
    EXPECT_EQ(engine->calendars().size(), 3);

    // Shared calendars count, deleted and removed ones do not.
    seed([](Json &d) {
        // Leaves the user's calendar, the team calendar and a removed one. The team calendar is
        // enough to let the user's own go.
        d["records"].erase(kPartial);
        d["records"][kSecond]["removed"] = true;
    });
    await(engine->deleteCalendar(q(kCalendarId), 1));
    seed([](Json &d) {
        d["records"].erase(kPartial);
        // With the team calendar gone as well, only the deleted second calendar stands beside the
        // first, and it does not count.
        d["records"].erase(kTeam);
        d["records"][kSecond]["deleted"] = true;
    });
    try {
        await(engine->deleteCalendar(q(kCalendarId), 1));
        ADD_FAILURE() << "the last calendar deleted";
    } catch (const CalendarSyncFailure &failure) {
        EXPECT_EQ(failure.message(), "Keep at least one calendar.");
    }
}

TEST_F(AccountCalendars, DefaultAndVisibilityStayOnThisDevice)
{
    // Read once at the start and compared at the very end, so it covers all the calls on defaults
    // and visibility in between.
    const qint64 changes = engine->localChangeCount();
    // A stored default the user does not own is ignored, shared or not.
    for (const std::string &shared : {kTeam, kPartial}) {
        seed([&](Json &d) { d["defaultCalendarId"] = shared; });
        EXPECT_EQ(engine->defaultCalendarId(), q(kCalendarId)) << shared;
    }
    await(engine->setDefault(q(kSecond)));
    EXPECT_EQ(engine->defaultCalendarId(), q(kSecond));
    EXPECT_EQ((*engine->readSnapshot())["defaultCalendarId"], kSecond);
    // The partial calendar still has the role OWNER here, yet it does not serve as a default, so
    // none is left.
    seed([](Json &d) {
        for (const std::string &id : {kCalendarId, kSecond})
            d["records"][id]["server"]["effectiveRole"] = "EDITOR";
    });
    EXPECT_EQ(engine->defaultCalendarId(), std::nullopt) << "no owned calendar";

    seed();
    await(engine->setVisibility({q(kTeam), q(kSecond), q(kTeam)}, false));
    // The team calendar is hidden already and only the new id is added. Ids are kept in the order
    // they were first hidden, and an id without a calendar is accepted.
    await(engine->setVisibility({q(kTeam), q(uuidOf(9))}, false));
    EXPECT_EQ((*engine->readSnapshot())["hidden"], (Json{kTeam, kSecond, uuidOf(9)}));
    const QString before = bytes();
    await(engine->setVisibility({q(kCalendarId)}, true));
    // Only the hidden list is compared, not the whole text.
    EXPECT_EQ(json::parse(bytes())["hidden"], json::parse(before)["hidden"]) << "an id not hidden";
    await(engine->setVisibility({q(kTeam), q(uuidOf(9))}, true));
    EXPECT_EQ((*engine->readSnapshot())["hidden"], (Json{kSecond}));
    // The second calendar is the one id still hidden, so it alone must be listed as not visible.
    for (const CalendarAccountCalendar &c : engine->calendars())
        EXPECT_EQ(c.visible, c.id != q(kSecond)) << c.id.toStdString();
    EXPECT_EQ(engine->localChangeCount(), changes) << "neither starts a sync";
}

} // namespace account_calendars_test
