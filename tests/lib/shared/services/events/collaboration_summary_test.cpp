#include "shared/services/events/event_collaboration_summary.h"

#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// An account document: the user 7 sees event E1 on calendar C1, both shared.
Json summaryDocument()
{
    return Json::parse(R"({
      "userId": 7,
      "records": {
        "C1": {"type": "CALENDAR", "id": "C1",
               "server": {"effectiveRole": "OWNER", "owner": {"userId": 7, "displayName": "Me"},
                          "grantsVisible": true,
                          "grants": [{"target": {"userId": 11}}, {"target": {"userId": "12"}}]}},
        "E1": {"type": "EVENT", "id": "E1",
               "server": {"calendarId": "C1", "createdBy": {"userId": 11, "displayName": "Ann"},
                          "updatedBy": {"userId": 12},
                          "grantsVisible": true, "grants": [{"target": {"userId": "11"}}, {"target": {}}],
                          "todo": {"marks": [
                              {"date": "2026-02-01", "completed": true, "updatedAt": 100,
                               "operatedBy": {"userId": 11, "displayName": "Ann"}},
                              {"date": "2026-02-02", "completed": true, "updatedAt": 300,
                               "operatedBy": {"userId": 12}}]}}}
      },
      "todoIntents": {}
    })");
}

} // namespace

TEST(EventCollaborationSummary, ReadsPeopleAndCompletion)
{
    const auto s = EventCollaborationSummary::fromSnapshot(summaryDocument(), "2026-02-01", "E1", "7");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->peopleCount, 2); // 11 granted twice counts once; a grant without user is ignored
    EXPECT_FALSE(s->sharedWithMe);
    ASSERT_TRUE(s->owner);
    EXPECT_EQ(s->owner->userId, QStringLiteral("7")); // from the calendar: the event has none
    EXPECT_EQ(s->createdBy->displayName, QStringLiteral("Ann"));
    EXPECT_EQ(s->updatedBy->userId, QStringLiteral("12"));
    ASSERT_TRUE(s->operatedBy);
    EXPECT_EQ(s->operatedBy->userId, QStringLiteral("11"));

    const auto noDay = EventCollaborationSummary::fromSnapshot(summaryDocument(), "", "E1", "7");
    ASSERT_TRUE(noDay);
    EXPECT_FALSE(noDay->operatedBy);
}

TEST(EventCollaborationSummary, NoSummary)
{
    EXPECT_FALSE(EventCollaborationSummary::fromSnapshot(summaryDocument(), "", "E1", "8"));
    EXPECT_FALSE(EventCollaborationSummary::fromSnapshot(summaryDocument(), "", "E2", "7"));
    Json removedCalendar = summaryDocument();
    removedCalendar["records"]["C1"]["removed"] = true;
    EXPECT_FALSE(EventCollaborationSummary::fromSnapshot(removedCalendar, "", "E1", "7"));
    Json deletedEvent = summaryDocument();
    deletedEvent["records"]["E1"]["deleted"] = true;
    EXPECT_FALSE(EventCollaborationSummary::fromSnapshot(deletedEvent, "", "E1", "7"));
    // A draft moving the event to a calendar that is not there wins over the server map.
    Json draft = summaryDocument();
    draft["records"]["E1"]["draft"] = Json{{"calendarId", "C9"}};
    EXPECT_FALSE(EventCollaborationSummary::fromSnapshot(draft, "", "E1", "7"));
    EXPECT_FALSE(EventCollaborationSummary::fromSnapshot(Json::array(), "", "E1", "7"));
    EXPECT_FALSE(EventCollaborationSummary::fromSnapshot(Json{{"userId", "7"}, {"records", 3}}, "", "E1", "7"));
}

TEST(EventCollaborationSummary, IntentsAndRoles)
{
    Json doc = summaryDocument();
    // A pending "not done" intent hides the older server mark.
    doc["todoIntents"]["i1"] = Json{{"eventId", "E1"}, {"date", "2026-02-02"}, {"completed", false}, {"clientUpdatedAt", 400}};
    // A pending "done" intent of the same time as the server mark wins the tie and names the user.
    doc["todoIntents"]["i2"] = Json{{"eventId", "E1"}, {"date", "2026-02-01"}, {"completed", true}, {"clientUpdatedAt", 100}};
    doc["records"]["C1"]["server"]["effectiveRole"] = "VIEWER";
    doc["records"]["C1"]["server"]["grantsVisible"] = false;
    auto s = EventCollaborationSummary::fromSnapshot(doc, "2026-02-02", "E1", "7");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->operatedBy);
    EXPECT_TRUE(s->sharedWithMe);
    EXPECT_EQ(s->peopleCount, 1);
    s = EventCollaborationSummary::fromSnapshot(doc, "2026-02-01", "E1", "7");
    ASSERT_TRUE(s && s->operatedBy);
    EXPECT_EQ(s->operatedBy->userId, QStringLiteral("7"));
    EXPECT_FALSE(s->operatedBy->displayName);
}

namespace {

// User 7 sees calendar P1, shared with them partially by Bea, and events in it:
// one listed twice under ids of another case, one deleted, one in a draft moved in.
Json partialDocument()
{
    return Json::parse(R"({
      "userId": "7",
      "records": {
        "P1": {"type": "CALENDAR", "server": {"partial": true, "owner": {"userId": 3, "displayName": "  Bea "}}},
        "Q1": {"type": "CALENDAR", "server": {"owner": {"displayName": "Cy"}}},
        "a": {"type": "EVENT", "id": "ab-1", "server": {"calendarId": "P1"}},
        "b": {"type": "EVENT", "id": "AB-1", "server": {"calendarId": "P1"}},
        "c": {"type": "EVENT", "server": {"calendarId": "P1", "eventId": "cd-2"}},
        "d": {"type": "EVENT", "server": {"calendarId": "P1", "status": "DELETED"}},
        "e": {"type": "EVENT", "server": {"calendarId": "P1", "deleted": true}},
        "f": {"type": "EVENT", "removed": true, "server": {"calendarId": "P1"}},
        "g": {"type": "EVENT", "server": {"calendarId": "Q1"}, "draft": {"calendarId": "P1"}},
        "h": {"type": "EVENT", "server": {"calendarId": "P1"}, "draft": {"calendarId": "Q1"}},
        "i": {"type": "CALENDAR", "server": {"calendarId": "P1"}}
      }
    })");
}

} // namespace

TEST(PartialCalendarSummary, CountsEachLiveEventOnceWhateverTheCaseOfItsId)
{
    const auto s = PartialCalendarSummary::fromSnapshot(partialDocument(), "P1", "7");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ownerName, QStringLiteral("Bea"));
    // ab-1 and AB-1 once, cd-2 by its event id, g by its key (its draft moved it in);
    // deleted, removed and moved-out events and other records not at all.
    EXPECT_EQ(s->eventCount, 3);
}

TEST(PartialCalendarSummary, NoneWithoutALivePartialCalendarOfTheUser)
{
    const Json doc = partialDocument();
    EXPECT_FALSE(PartialCalendarSummary::fromSnapshot(doc, "P1", "8"));
    EXPECT_FALSE(PartialCalendarSummary::fromSnapshot(doc, "Q1", "7")); // not partial
    EXPECT_FALSE(PartialCalendarSummary::fromSnapshot(doc, "Z9", "7"));
    for (const char *flag : {"removed", "deleted"}) {
        Json gone = doc;
        gone["records"]["P1"][flag] = true;
        EXPECT_FALSE(PartialCalendarSummary::fromSnapshot(gone, "P1", "7")) << flag;
    }
    Json noServer = doc;
    noServer["records"]["P1"]["server"] = "partial";
    EXPECT_FALSE(PartialCalendarSummary::fromSnapshot(noServer, "P1", "7"));

    Json blankOwner = doc;
    blankOwner["records"]["P1"]["server"]["owner"]["displayName"] = "   ";
    const auto s = PartialCalendarSummary::fromSnapshot(blankOwner, "P1", "7");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->ownerName);
}
