#include "shared/services/event_collaboration_summary.h"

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
