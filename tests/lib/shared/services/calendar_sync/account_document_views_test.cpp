/*
 * Checks what the engine hands out of its account document, and the equality of Json values that
 * ignores key order. The document tests put records into the document with one commit and then
 * read them back through the engine's views: the snapshot, the calendar list, the merged events,
 * the conflicts and the guest archive. They run on the shared fixture, whose engine is activated
 * before each test. The equality tests at the end need no engine.
 */
#include "account_engine_fixture.h"
#include "shared/services/calendar_sync/account_json.h"

using namespace account_sync_testing;
using testing_support::await;

namespace {

class AccountDocumentViews : public ::testing::Test, protected EngineFixture {
protected:
    void SetUp() override { activate(); }
    // Waits for the commit to finish, so the reads that follow in a test see the changed document.
    void put(std::function<void(Json &)> change) { await(commit(std::move(change))); }
};

TEST_F(AccountDocumentViews, ReadsKeepTheirIdentityUntilTheNextCommit)
{
    put([](Json &doc) { doc["records"]["A"] = calendarRecord("A", {{"name", "Home"}}); });
    const AccountSnapshot first = engine->readSnapshot();
    EXPECT_EQ(engine->readSnapshot(), first);
    // A nested map read twice from one view is the same object.
    EXPECT_EQ(&first->at("records").at("A"), &engine->readSnapshot()->at("records").at("A"));
    const QList<CalendarAccountCalendar> calendars = engine->calendars();
    // QList shares its storage between copies, and constData() does not detach, so equal pointers
    // mean that both calls gave out one buffer and built no second list.
    EXPECT_EQ(engine->calendars().constData(), calendars.constData());

    put([](Json &doc) { doc["records"]["A"]["server"]["name"] = "Work"; });
    const AccountSnapshot second = engine->readSnapshot();
    // The first snapshot and the first list are still held here. Their memory cannot be reused, so
    // a different address really means a new object.
    EXPECT_NE(second, first);
    EXPECT_NE(engine->calendars().constData(), calendars.constData());
    // What was handed out before never changes.
    EXPECT_EQ(first->at("records").at("A").at("server").at("name"), "Home");
    EXPECT_EQ(calendars.front().name, QStringLiteral("Home"));
    EXPECT_EQ(engine->calendars().front().name, QStringLiteral("Work"));
}

TEST_F(AccountDocumentViews, CalendarColours)
{
    // Expected values are opaque ARGB. They need 64 bits, as 0xFFA1B2C3 is above the range of a
    // signed 32-bit number. Text that is no hexadecimal number and values that are no text both
    // give the fallback 0xFFFF8A34. "#-12345" has six characters after the "#", yet its sign is no
    // digit, so it falls back too.
    const struct {
        Json color;
        qint64 expected;
    } cases[] = {
        {"#a1b2c3", 0xFFA1B2C3},
        {"#80A1B2C3", 0xFFA1B2C3}, // eight digits: the low 24 bits, opaque
        {"#xyz", 0xFFFF8A34},
        {"#", 0xFFFF8A34},
        {"a1#b2c3", 0xFFA1B2C3}, // the first "#" goes wherever it stands
        {"#-12345", 0xFFFF8A34},
        {12, 0xFFFF8A34},
        {Json(), 0xFFFF8A34},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.color.dump());
        // Each case overwrites the same record "A", so the list keeps exactly one calendar and
        // front() is the one under test.
        put([&](Json &doc) { doc["records"]["A"] = calendarRecord("A", {{"color", c.color}}); });
        ASSERT_EQ(engine->calendars().size(), 1);
        EXPECT_EQ(engine->calendars().front().color, c.expected);
    }
}

TEST_F(AccountDocumentViews, CalendarListRules)
{
    put([](Json &doc) {
        // Without a server copy, a draft or a revision the list has to fill in the values itself:
        // an empty name, the role OWNER, revision 1, and a sort order that falls between -1 and 2.
        doc["records"]["BARE"] = {{"id", "BARE"}, {"type", "CALENDAR"}};
        doc["records"]["SHARED"] = calendarRecord("SHARED", {{"name", "Shared"}, {"effectiveRole", "EDITOR"},
                                                             {"partial", true}, {"sortOrder", 2.9}});
        Json drafted = calendarRecord("DRAFTED", {{"name", "Old"}, {"sortOrder", 1}});
        // The draft goes before the server copy. With the server's order 1 this calendar would
        // come after BARE; with the draft's -1 it comes first.
        drafted["draft"] = {{"name", "New"}, {"sortOrder", -1}};
        drafted["revision"] = 4;
        doc["records"]["DRAFTED"] = drafted;
        // Five calendars are stored. The "deleted" and the "removed" one both drop out, which
        // leaves the three expected below.
        Json deleted = calendarRecord("DELETED");
        deleted["deleted"] = true;
        doc["records"]["DELETED"] = deleted;
        Json removed = calendarRecord("REMOVED");
        removed["removed"] = true;
        doc["records"]["REMOVED"] = removed;
        doc["records"]["EV"] = eventRecord("EV", "SHARED");
        doc["records"]["HIDDEN_EV"] = eventRecord("HIDDEN_EV", "BARE");
        // The 7 is no calendar id; the list of hidden ids has to be read in spite of it.
        doc["hidden"] = {"BARE", 7};
    });
    const QList<CalendarAccountCalendar> list = engine->calendars();
    ASSERT_EQ(list.size(), 3);
    // By sort order (2.9 counts as 2), equal orders as stored.
    EXPECT_EQ(list[0].id, QStringLiteral("DRAFTED"));
    EXPECT_EQ(list[1].id, QStringLiteral("BARE"));
    EXPECT_EQ(list[2].id, QStringLiteral("SHARED"));

    const CalendarAccountCalendar &bare = list[1];
    EXPECT_EQ(bare.name, QString());
    EXPECT_EQ(bare.role, QStringLiteral("OWNER"));
    EXPECT_TRUE(bare.owned());
    EXPECT_FALSE(bare.partial);
    EXPECT_EQ(bare.revision, 1);
    EXPECT_FALSE(bare.visible);
    EXPECT_EQ(bare.input(), Json::object());

    const CalendarAccountCalendar &drafted = list[0];
    EXPECT_EQ(drafted.name, QStringLiteral("New"));
    EXPECT_TRUE(drafted.pending);
    EXPECT_EQ(drafted.revision, 4);
    // server() still gives the server's name, while name and input() show the draft's.
    EXPECT_EQ(drafted.server().at("name"), "Old");
    // The copies are the caller's to change.
    Json input = drafted.input();
    input["name"] = "Mine";
    EXPECT_EQ(engine->calendars()[0].input().at("name"), "New");

    EXPECT_FALSE(list[2].owned());
    EXPECT_TRUE(list[2].partial);

    // Events of hidden calendars are not listed.
    const Json events = engine->eventSnapshots();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["eventId"], "EV");
}

// A local to-do intent as recent as the server's mark wins; an older one does not.
TEST_F(AccountDocumentViews, EventSnapshotsMergeLocalToDoIntents)
{
    put([](Json &doc) {
        doc["records"]["CAL"] = calendarRecord("CAL");
        Json event = eventRecord("EV", "CAL",
                                 {{"todo",
                                   {{"revision", 3},
                                    {"marks",
                                     {{{"date", "2026-01-05"}, {"completed", false}, {"updatedAt", 500}},
                                      {{"date", "2026-01-06"}, {"completed", true}, {"updatedAt", 900}}}}}}});
        event["draft"] = {{"title", "Local title"}, {"calendarId", "CAL"}};
        event["revision"] = 3;
        doc["records"]["EV"] = event;
        // An intent of 500 against a mark of 500 wins the tie, and 899 against 900 loses. The 7th
        // has no mark, so even a stamp of 1 is enough. OTHER names no stored event and must not
        // turn up in the result.
        doc["todoIntents"] = {
            {"EV:2026-01-05", {{"eventId", "EV"}, {"date", "2026-01-05"}, {"completed", true}, {"clientUpdatedAt", 500}}},
            {"EV:2026-01-06", {{"eventId", "EV"}, {"date", "2026-01-06"}, {"completed", false}, {"clientUpdatedAt", 899}}},
            {"EV:2026-01-07", {{"eventId", "EV"}, {"date", "2026-01-07"}, {"completed", true}, {"clientUpdatedAt", 1}}},
            {"OTHER:2026-01-05", {{"eventId", "OTHER"}, {"date", "2026-01-05"}, {"completed", true}, {"clientUpdatedAt", 9}}}};
    });
    const Json events = engine->eventSnapshots();
    ASSERT_EQ(events.size(), 1u);
    const Json &event = events[0];
    EXPECT_EQ(event["title"], "Local title");
    EXPECT_EQ(event["localRevision"], 3);
    EXPECT_EQ(event["pending"], true);
    EXPECT_EQ(event["todo"]["revision"], 3);
    const Json &marks = event["todo"]["marks"];
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0], (Json{{"date", "2026-01-05"}, {"completed", true}, {"updatedAt", 500},
                              {"operatedBy", {{"userId", "1001"}}}, {"pending", true}}));
    // The whole mark is compared, so a losing intent may leave neither "pending" nor "operatedBy"
    // behind.
    EXPECT_EQ(marks[1], (Json{{"date", "2026-01-06"}, {"completed", true}, {"updatedAt", 900}}));
    EXPECT_EQ(marks[2]["date"], "2026-01-07");
    EXPECT_EQ(marks[2]["pending"], true);
}

TEST_F(AccountDocumentViews, ConflictsAndTheGuestArchive)
{
    put([](Json &doc) {
        doc["records"]["A"] = calendarRecord("A");
        Json conflicted = eventRecord("EV", "A");
        conflicted["conflict"] = {{"fields", {"title"}}};
        doc["records"]["EV"] = conflicted;
        Json cleared = eventRecord("EV2", "A");
        // A null "conflict" counts as none, so EV2 is neither listed nor counted.
        cleared["conflict"] = nullptr;
        doc["records"]["EV2"] = cleared;
        // An archive that is no map reads as null, yet the migration itself still counts as
        // pending.
        doc["guestMigration"] = {{"id", "M"}, {"archive", "not a map"}};
    });
    const Json conflicts = engine->conflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0]["id"], "EV");
    EXPECT_EQ(engine->conflictCount(), 1);
    EXPECT_EQ(engine->guestImportArchive(), nullptr);
    EXPECT_TRUE(engine->guestImportPending());
}

} // namespace

namespace {

TEST(AccountJson, EqualityIgnoresKeyOrderButNotListOrder)
{
    Json big1 = Json::object(), big2 = Json::object();
    // Both maps get the same forty pairs, inserted in opposite orders.
    for (int i = 0; i < 40; ++i) {
        big1[std::to_string(i)] = i;
        big2[std::to_string(39 - i)] = 39 - i;
    }
    const struct {
        Json a, b;
        bool equal;
    } cases[] = {
        {Json{{"a", 1}, {"b", {1, 2}}}, Json{{"b", {1, 2}}, {"a", 1}}, true},
        {Json{{"a", {1, 2}}}, Json{{"a", {2, 1}}}, false},
        {Json{{"a", 1}}, Json{{"a", 1.0}}, true},
        {Json{{"a", 1}}, Json{{"a", 1}, {"b", nullptr}}, false},
        {Json{{"a", Json::object()}}, Json{{"a", Json::array()}}, false},
        {big1, big2, true},
        {Json{{"x", {{"y", "z"}, {"w", 1}}}}, Json{{"x", {{"w", 1}, {"y", "z"}}}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a.dump() + " / " + c.b.dump());
        EXPECT_EQ(account_json::equal(c.a, c.b), c.equal);
        // Compared both ways round: looking up the keys of {"a": 1} in {"a": 1, "b": null} finds
        // no difference, the other direction does.
        EXPECT_EQ(account_json::equal(c.b, c.a), c.equal);
    }
    // One value of forty now differs, with the same keys and the same size.
    big2["7"] = 8;
    EXPECT_FALSE(account_json::equal(big1, big2));
}

} // namespace
