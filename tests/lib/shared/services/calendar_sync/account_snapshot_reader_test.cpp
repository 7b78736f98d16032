/*
 * Checks the read-only view that AccountSnapshotReader gives of an account document. Static
 * helpers pick fields out of single records, while masters and event turn live EVENT records into
 * CalendarEvent objects. Malformed parts mostly read as absent, though a bad record id throws. A
 * reader built on a shared snapshot finds events already decoded for that same snapshot, so
 * identity follows the snapshot object and not its content.
 */
#include "shared/services/calendar_sync/account_snapshot_reader.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

using Reader = AccountSnapshotReader;

// The fields that the event records have in common, without outer braces so that they can be
// spliced into a map. Both forms of a time agree: 10:00 in Tokyo, nine hours ahead, is 01:00Z.
const char *const kEventServer = R"("start": {"instant": "2026-03-02T01:00:00Z", "localDateTime": "2026-03-02T10:00:00", "timeZone": "Asia/Tokyo"},
    "end": {"instant": "2026-03-02T02:00:00Z", "localDateTime": "2026-03-02T11:00:00", "timeZone": "Asia/Tokyo"},
    "allDay": false, "reminders": [], "exceptions": [], "attachments": [])";

Json document()
{
    // Each record covers one reading rule: E1's draft and server disagree, E2's draft is not a
    // map, ODD is "deleted" by a string, and BARE has no usable map at all. arg fills in every %1
    // at once.
    return json::parse(QStringLiteral(R"({"userId": 7, "records": {
        "CAL": {"type": "CALENDAR", "id": "CAL", "server": {"name": "Mine", "effectiveRole": "EDITOR"}},
        "E1": {"type": "EVENT", "id": "E1", "revision": 4,
               "draft": {"calendarId": "CAL", "title": "draft", %1},
               "server": {"calendarId": "OTHER", "title": "server", %1,
                          "todo": {"marks": [{"date": "2026-03-02", "completed": true, "updatedAt": 1}]}}},
        "E2": {"type": "EVENT", "id": "E2", "draft": "not a map", "server": {"calendarId": "CAL2", "title": "two", %1}},
        "GONE": {"type": "EVENT", "id": "GONE", "deleted": true, "server": {"title": "gone", %1}},
        "AWAY": {"type": "EVENT", "id": "AWAY", "removed": true, "server": {"title": "away", %1}},
        "ODD": {"type": "EVENT", "id": "ODD", "deleted": "yes", "server": {"calendarId": "CAL", "title": "odd", %1}},
        "NOTE": {"type": "NOTE", "id": "NOTE", "server": {"calendarId": 12}},
        "BARE": {"type": "NOTE", "id": "BARE", "draft": []}
      }})")
                           .arg(QString::fromUtf8(kEventServer)));
}

} // namespace

TEST(AccountSnapshotReader, RecordsAndTheirFields)
{
    const Json doc = document();
    const Reader reader(doc);
    EXPECT_EQ(reader.userId(), QStringLiteral("7")); // an integer reads as text
    ASSERT_TRUE(reader.records());
    EXPECT_TRUE(reader.record("GONE")); // any record, live or not
    EXPECT_FALSE(reader.record("NONE"));

    // The draft wins over the server map when it is a map.
    EXPECT_EQ(Reader::calendarId(*reader.record("E1")), QStringLiteral("CAL"));
    // E2's draft is a string, so it is passed over and the server map supplies the id.
    EXPECT_EQ(Reader::calendarId(*reader.record("E2")), QStringLiteral("CAL2"));
    // Only text counts as a calendar id; textOrInteger also takes an integer.
    EXPECT_EQ(Reader::calendarId(*reader.record("NOTE")), std::nullopt);
    EXPECT_EQ(Reader::textOrInteger(json::find(*Reader::input(*reader.record("NOTE")), "calendarId")),
              QStringLiteral("12"));
    // The draft is an array and there is no server map to fall back on, so there is no input to
    // read.
    EXPECT_FALSE(Reader::input(*reader.record("BARE")));
    EXPECT_EQ(Reader::calendarId(*reader.record("BARE")), std::nullopt);
    EXPECT_EQ(Reader::effectiveRole(json::find(*reader.record("CAL"), "server")), QStringLiteral("EDITOR"));
    // E1's server map has no role, which gives the same answer as the null pointer below.
    EXPECT_EQ(Reader::effectiveRole(json::find(*reader.record("E1"), "server")), std::nullopt);
    EXPECT_EQ(Reader::effectiveRole(nullptr), std::nullopt);

    struct Live {
        const char *id;
        // GONE and AWAY carry a true boolean and are not live. ODD's "yes" is text, so it does not
        // count as deleted. NONE has no record and is not live either.
        bool live;
    } lives[] = {{"E1", true}, {"GONE", false}, {"AWAY", false}, {"ODD", true}, {"NONE", false}};
    for (const Live &l : lives)
        EXPECT_EQ(Reader::isLive(reader.record(QString::fromLatin1(l.id))), l.live) << l.id;
    const Json notAMap = Json::array();
    EXPECT_FALSE(Reader::isLive(&notAMap));

    // Whole documents of the wrong shape. 7.0 is a floating-point number and gives no user id,
    // although the integer 7 reads as "7".
    struct Odd {
        const char *document;
        std::optional<QString> userId;
    } odds[] = {{R"({"userId": "x", "records": []})", QStringLiteral("x")},
                {R"({"userId": 7.0, "records": "E1"})", std::nullopt},
                {R"({"userId": true})", std::nullopt},
                {R"([])", std::nullopt}};
    for (const Odd &o : odds) {
        SCOPED_TRACE(o.document);
        const Json odd = Json::parse(o.document);
        const Reader r(odd);
        EXPECT_EQ(r.userId(), o.userId);
        // Records that are an array, a string or missing all act as no records, so lookups come
        // back empty instead of throwing.
        EXPECT_FALSE(r.records());
        EXPECT_FALSE(r.record("E1"));
        EXPECT_TRUE(r.masters().empty());
    }
    EXPECT_TRUE(Reader::isWritableRole("OWNER"));
    EXPECT_TRUE(Reader::isWritableRole("EDITOR"));
    EXPECT_FALSE(Reader::isWritableRole("VIEWER"));
    // Role names are compared with case.
    EXPECT_FALSE(Reader::isWritableRole("owner"));
}

TEST(AccountSnapshotReader, EventsAreDecodedOncePerSnapshot)
{
    const AccountSnapshot snapshot = std::make_shared<const Json>(document());
    const Reader reader(snapshot);
    QStringList titles;
    for (const CalendarEvent &e : reader.masters())
        titles.append(e.id() + u' ' + e.title());
    // E1 shows its draft title and E2 its server title. Deleted, removed and non-event records are
    // left out, while ODD stays.
    EXPECT_EQ(titles, (QStringList{"E1 draft", "E2 two", "ODD odd"}));

    const CalendarEvent &first = *reader.event("E1");
    EXPECT_EQ(first.localRevision(), 4);
    EXPECT_EQ(first.completedDates(), QSet<QString>{"2026-03-02"}); // the server's marks, beside the draft
    // E1 takes the 4 from its record's revision; E2 has none and gets 1.
    EXPECT_EQ(reader.event("E2")->localRevision(), 1);
    for (const char *id : {"GONE", "AWAY", "CAL", "NOTE", "BARE", "NONE"})
        EXPECT_FALSE(reader.event(QString::fromLatin1(id))) << id;

    // Another reader of the same snapshot finds the same records; an equal new snapshot does not.
    EXPECT_TRUE(Reader(snapshot).event("E1")->isSameRecord(first));
    EXPECT_TRUE(Reader(snapshot).masters().front().isSameRecord(first));
    // Equal content in a new allocation: the events are decoded afresh, with equal titles but
    // another identity.
    const Reader copy(std::make_shared<const Json>(*snapshot));
    EXPECT_FALSE(copy.event("E1")->isSameRecord(first));
    EXPECT_EQ(copy.event("E1")->title(), first.title());

    Json badId = document();
    // The integer id throws even though the record is marked deleted, so being deleted does not
    // exempt a record from the id check.
    badId["records"]["E3"] = Json{{"type", "EVENT"}, {"id", 3}, {"deleted", true}};
    EXPECT_THROW(Reader(std::make_shared<const Json>(badId)).masters(), TypeError);
}
