/*
 * Checks what becomes of local work on a shared record when the service takes the access away. A
 * builder makes an account document in which the other user's event carries an unsent draft; the
 * tests alter that document, run it through the engine and read the result in place. They enter by
 * applyChange, as a change from the service would, or call recoverRevoked directly when no such
 * change is needed. The outcome shows in the old record, in the copy made from its draft, and in
 * recoveryCopyId, which links the first to the second.
 */
#include "account_event_fixtures.h"
#include "shared/services/calendar_sync/account_engine_seam.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace account_event_fixtures;

namespace {

// Both fixed ids also match the pattern in isNewId, so the shape of an id does not show that it
// was made by the recovery.
const std::string kSharedCalendar = "C0000000-0000-4000-8000-0000000000AA";
const std::string kSharedEvent = "E0000000-0000-4000-8000-0000000000AA";

// An event of the other user's calendar, shared with the signed-in user, and
// its unsent edit here: a new title, with a reminder, an exception and an image.
Json sharedSeries()
{
    return withChange(timedEvent(), [](Json &e) {
        e["calendarId"] = kSharedCalendar;
        e["recurrence"] = rule("DAILY");
        // The numbers 1, 2 and 3 given to the reminder, the exception and the attachment come back
        // in the tests as uuidOf(1), uuidOf(2) and uuidOf(3), the old ids, so they must stay
        // different from each other.
        e["reminders"] = {reminder(1, 10)};
        // An occurrence key starts with the id of its event, so a copy needs this key rewritten as
        // well as the exception's own id.
        e["exceptions"] = {exception(2, tokyoKey("20260505T090000", kSharedEvent), "UPDATE", {{"title", "Fifth"}})};
        e["attachments"] = {attachment(3)};
    });
}

// The flag decides whether the recovery finds a calendar to put the copy in. The document has
// three records with it and two without, and tests below count on these numbers.
Json sharedDocument(bool withOwnCalendar)
{
    std::vector<Json> records;
    if (withOwnCalendar)
        records.push_back(recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")));
    records.push_back(recordOf("CALENDAR", calendarCopy(kSharedCalendar, "Team", 1, 1, "EDITOR", kOtherUser)));
    Json event = recordOf("EVENT", eventCopy(kSharedEvent, sharedSeries(), 1, 1, "EDITOR", kOtherUser));
    // The draft starts from the same series as the service's copy and gets its own title, so a
    // copy titled "Edited here" must come from the draft.
    event["draft"] = withChange(sharedSeries(), [](Json &e) { e["title"] = "Edited here"; });
    records.push_back(std::move(event));
    return accountDocument(records);
}

// Returns the EVENT record whose id is not the skipped one, or null if there is none. A second
// match is reported as a failure and the last one found is returned. The pointer leads into the
// document itself, so it must not be used once that record is erased.
const Json *onlyCopyIn(const Json &document, const std::string &skipping)
{
    const Json *found = nullptr;
    for (const Json &record : document["records"])
        if (record["type"] == "EVENT" && record["id"] != skipping) {
            EXPECT_EQ(found, nullptr) << "one copy";
            found = &record;
        }
    return found;
}

// Checks the shape alone: upper-case digits, version digit 4, and 8, 9, A or B at the start of the
// fourth group. Callers compare with the old id separately where they need to know that it
// changed.
bool isNewId(const Json &value)
{
    static const QRegularExpression v4(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    return value.is_string() && v4.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

// The event leaves the account: its unsent edit goes into the user's own
// calendar under new ids, bound to the files it used.
TEST(RevokedRecovery, AnUnsentEditMovesIntoTheUsersCalendar)
{
    Json document = sharedDocument(true);
    // A draft made from the service's copy still carries some of its fields.
    document["records"][kSharedEvent]["draft"]["version"] = 1;
    document["records"][kSharedEvent]["draft"]["owner"] = {{"userId", kOtherUser}};
    ASSERT_TRUE(AccountEngineSeam::applyChange(document, goneOf("EVENT", kSharedEvent, "ACCESS_REVOKED", "ACCESS_REVOKED")));
    const Json &revoked = document["records"][kSharedEvent];
    // The revoked record stays behind as a marker: without the draft, flagged as removed, and
    // naming the copy that took over its work.
    EXPECT_FALSE(revoked.contains("draft"));
    EXPECT_FALSE(revoked.contains("conflict")) << "the recovery took the local state";
    EXPECT_EQ(revoked["removed"], true);
    const Json *copy = onlyCopyIn(document, kSharedEvent);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(revoked["recoveryCopyId"], (*copy)["id"]);
    EXPECT_TRUE(isNewId((*copy)["id"]));
    // Revision 1 and no server side give the copy the form of an event made here and not yet sent,
    // like the local event in LocalOnlyRecordsGo.
    EXPECT_EQ((*copy)["revision"], 1);
    EXPECT_FALSE(copy->contains("server"));
    const Json &draft = (*copy)["draft"];
    EXPECT_EQ(draft["title"], "Edited here");
    // The draft named the other user's calendar; left like that, the copy would sit in a calendar
    // the user may no longer have.
    EXPECT_EQ(draft["calendarId"], kCalendarId);
    // The sizes are asserted first because the reads below take element 0, and an index past the
    // end of a const array is undefined behaviour.
    for (const char *key : {"reminders", "exceptions", "attachments"})
        ASSERT_EQ(draft[key].size(), 1u) << key;
    EXPECT_TRUE(isNewId(draft["reminders"][0]["reminderId"]));
    EXPECT_NE(draft["reminders"][0]["reminderId"], uuidOf(1));
    EXPECT_NE(draft["exceptions"][0]["exceptionId"], uuidOf(2));
    const std::string copyId = (*copy)["id"].get<std::string>();
    // The id at the front is exchanged, while the start 20260505T090000 and the zone Asia/Tokyo
    // stay, so the exception still meets the same occurrence.
    EXPECT_EQ(draft["exceptions"][0]["occurrenceKey"], copyId + "/20260505T090000/Asia/Tokyo");
    EXPECT_NE(draft["attachments"][0]["attachmentId"], uuidOf(3));
    // With a new attachment id alone the copy would lose its tie to the old attachment, so the old
    // id is kept in a field of its own.
    EXPECT_EQ(draft["attachments"][0]["inheritedFromAttachmentId"], uuidOf(3));
    // The single comparisons do not show that the rewritten draft still holds together as an event
    // under its new id; this does.
    EXPECT_NO_THROW(AccountEngineSeam::normalizeEvent(draft, QString::fromStdString(copyId)));
    EXPECT_FALSE(draft.contains("version"));
    EXPECT_FALSE(draft.contains("owner"));
}

// One old id gets one new id, wherever it stands in the draft.
TEST(RevokedRecovery, AnIdSeenTwiceGetsOneNewId)
{
    Json document = sharedDocument(true);
    // The reminder's old id now stands in two places. A recovery that made a new id for each place
    // would part the attachment from its reminder.
    document["records"][kSharedEvent]["draft"]["attachments"][0]["reminderId"] = uuidOf(1);
    // The record is not marked as removed here, and the recovery does not ask for that; it works
    // from the draft it finds.
    AccountEngineSeam::recoverRevoked(document, QString::fromStdString(kSharedEvent));
    const Json *copy = onlyCopyIn(document, kSharedEvent);
    ASSERT_NE(copy, nullptr);
    const Json &draft = (*copy)["draft"];
    // Needed beside the next check, which would also hold if both ids had been left as they were.
    EXPECT_NE(draft["reminders"][0]["reminderId"], uuidOf(1));
    EXPECT_EQ(draft["attachments"][0]["reminderId"], draft["reminders"][0]["reminderId"]);
}

// The other user's calendar does not count as a place for the copy, so the recovery adds one,
// named in the language handed to applyChange.
TEST(RevokedRecovery, WithoutACalendarOfTheUsersARecoveredEventsCalendarIsMade)
{
    for (const auto &[language, name] : {std::pair{"en-US", "Recovered events"}, std::pair{"ja", "復元された予定"}}) {
        Json document = sharedDocument(false);
        // The new calendar's sortOrder is the number of records before the recovery: the shared
        // calendar and the event make 2.
        const std::size_t recordsBefore = document["records"].size();
        ASSERT_TRUE(AccountEngineSeam::applyChange(document, goneOf("EVENT", kSharedEvent, "ACCESS_REVOKED", "ACCESS_REVOKED"),
                                                   QString::fromLatin1(language)));
        const Json *copy = onlyCopyIn(document, kSharedEvent);
        ASSERT_NE(copy, nullptr);
        // Reached through the copy's draft, which ties the two new records together. An id without
        // a record would give an empty entry here, and the next read would fail.
        const Json &calendar = document["records"][(*copy)["draft"]["calendarId"].get<std::string>()];
        EXPECT_EQ(calendar["type"], "CALENDAR");
        EXPECT_EQ(calendar["revision"], 1);
        EXPECT_EQ(calendar["draft"], Json({{"name", name}, {"color", "#FF8A34"}, {"sortOrder", recordsBefore}}))
            << language;
        EXPECT_FALSE(calendar.contains("server"));
    }
}

// Each case changes one condition of an event that would otherwise be recovered. Whole documents
// are compared, so a stray copy or a lost field shows up too.
TEST(RevokedRecovery, WhatIsLeftAlone)
{
    struct Case {
        const char *name;
        std::function<void(Json &document)> setUp;
    } cases[] = {
        {"an event of the user's own",
         [](Json &d) { d["records"][kSharedEvent]["server"]["owner"]["userId"] = kSignedInUser; }},
        {"an event whose owner is known by number",
         [](Json &d) {
             // The account and the owner both hold 1001 as a number instead of text, and must
             // still count as the same user.
             d["userId"] = 1001;
             d["records"][kSharedEvent]["server"]["owner"]["userId"] = 1001;
         }},
        {"an event with a push in flight",
         [](Json &d) { d["outbox"]["M1"] = {{"entityId", kSharedEvent}, {"type", "EVENT"}}; }},
        {"an event of no known owner",
         [](Json &d) {
             // The owner goes from the event and from its calendar alike, so neither of them can
             // tell whose event it is.
             d["records"][kSharedEvent]["server"].erase("owner");
             d["records"][kSharedCalendar]["server"].erase("owner");
         }},
    };
    for (const Case &c : cases) {
        Json document = sharedDocument(true);
        c.setUp(document);
        // Taken after setUp, so that the comparison sees nothing but what the recovery did.
        const Json before = document;
        AccountEngineSeam::recoverRevoked(document, QString::fromStdString(kSharedEvent));
        EXPECT_EQ(document, before) << c.name;
    }
    // Revoked while a push is in flight: the local state waits inside the conflict.
    Json inFlight = sharedDocument(true);
    inFlight["outbox"]["M1"] = {{"entityId", kSharedEvent}, {"type", "EVENT"}};
    ASSERT_TRUE(AccountEngineSeam::applyChange(inFlight, goneOf("EVENT", kSharedEvent, "ACCESS_REVOKED", "ACCESS_REVOKED")));
    // No copy is made while the push is open. The draft is kept as the local side of a conflict
    // over whether the event exists, so the new title is not lost.
    EXPECT_EQ(inFlight["records"][kSharedEvent]["conflict"]["fields"], Json::array({"exists"}));
    EXPECT_EQ(inFlight["records"][kSharedEvent]["conflict"]["local"]["title"], "Edited here");
    EXPECT_EQ(onlyCopyIn(inFlight, kSharedEvent), nullptr);
}

// Records the service never had: deleted here they go (with their to-do
// intents); edited here they are copied, and their intents follow the copy.
TEST(RevokedRecovery, LocalOnlyRecordsGo)
{
    const std::string localEvent = "E0000000-0000-4000-8000-0000000000BB";
    // Adds a second event to the shared document, after the callback has adjusted it, and gives
    // both events a to-do intent so that a test can see which one moved.
    const auto documentWith = [&](const std::function<void(Json &record)> &local) {
        Json document = sharedDocument(true);
        // Neither a server side nor a serverVersion is set; that makes this a record the service
        // does not know.
        Json record = {{"id", localEvent}, {"type", "EVENT"}, {"revision", 1},
                       {"draft", withChange(sharedSeries(), [](Json &e) { e["title"] = "Never sent"; })}};
        local(record);
        document["records"][localEvent] = record;
        // An intent holds the event id twice, in its key before the colon and in eventId, and both
        // must follow a copy.
        document["todoIntents"] = {
            {localEvent + ":2026-05-02", {{"eventId", localEvent}, {"date", "2026-05-02"}, {"completed", true}}},
            {kSharedEvent + ":2026-05-02", {{"eventId", kSharedEvent}, {"date", "2026-05-02"}, {"completed", true}}}};
        return document;
    };

    Json deleted = documentWith([](Json &r) { r["deleted"] = true; });
    AccountEngineSeam::recoverRevoked(deleted, QString::fromStdString(localEvent));
    EXPECT_FALSE(deleted["records"].contains(localEvent));
    // Four records went in: two calendars, the shared event and the local one. Three left means
    // one went and nothing took its place.
    EXPECT_EQ(deleted["records"].size(), 3u) << "no copy of a deleted record";
    EXPECT_EQ(deleted["todoIntents"].size(), 1u);
    EXPECT_TRUE(deleted["todoIntents"].contains(kSharedEvent + ":2026-05-02"));

    Json edited = documentWith([](Json &) {});
    AccountEngineSeam::recoverRevoked(edited, QString::fromStdString(localEvent));
    // A revoked record stays as a marker, but one the service did not have is dropped once its
    // draft is copied.
    EXPECT_FALSE(edited["records"].contains(localEvent));
    // The shared event is still among the records, so onlyCopyIn would meet two events here; the
    // title picks out the copy.
    const Json *copy = nullptr;
    for (const Json &record : edited["records"])
        if (record.contains("draft") && record["draft"]["title"] == "Never sent")
            copy = &record;
    ASSERT_NE(copy, nullptr);
    const std::string copyId = (*copy)["id"].get<std::string>();
    EXPECT_EQ(edited["todoIntents"], Json({{kSharedEvent + ":2026-05-02", {{"eventId", kSharedEvent}, {"date", "2026-05-02"}, {"completed", true}}},
                                           {copyId + ":2026-05-02", {{"eventId", copyId}, {"date", "2026-05-02"}, {"completed", true}}}}));

    // A record that reached the service keeps its server side and its intents.
    Json pushed = documentWith([](Json &r) { r["serverVersion"] = 3; });
    // A serverVersion is enough to keep the record, even though it has no server side; the draft
    // alone leaves it.
    AccountEngineSeam::recoverRevoked(pushed, QString::fromStdString(localEvent));
    EXPECT_TRUE(pushed["records"].contains(localEvent));
    EXPECT_FALSE(pushed["records"][localEvent].contains("draft"));
    EXPECT_EQ(pushed["todoIntents"].size(), 2u);
}

TEST(RevokedRecovery, ARenamedSharedCalendarBecomesACalendarOfTheUsers)
{
    Json document = sharedDocument(true);
    document["records"][kSharedCalendar]["draft"] = {{"name", "Team, renamed"}, {"color", "#112233"}, {"sortOrder", 4}};
    ASSERT_TRUE(AccountEngineSeam::applyChange(document, goneOf("CALENDAR", kSharedCalendar, "PERMISSION_REVOKED",
                                                                "PERMISSION_REVOKED")));
    const Json &revoked = document["records"][kSharedCalendar];
    EXPECT_EQ(revoked["revocationReason"], "PERMISSION_REVOKED");
    ASSERT_TRUE(revoked.contains("recoveryCopyId"));
    const Json &copy = document["records"][revoked["recoveryCopyId"].get<std::string>()];
    EXPECT_EQ(copy["type"], "CALENDAR");
    // A calendar's draft has no child ids to exchange, so it is carried over unchanged.
    EXPECT_EQ(copy["draft"], Json({{"name", "Team, renamed"}, {"color", "#112233"}, {"sortOrder", 4}}));
    // The lost calendar gives one invalidation, and the calendar made for the user adds none.
    EXPECT_EQ(document["invalidations"], Json::array({{{"calendarId", kSharedCalendar}, {"changeSeq", 0}}}));

    // Local work that reaches the revoked record later is recovered by the next (stale) change.
    document["records"][kSharedCalendar]["draft"] = {{"name", "Again"}, {"color", "#112233"}, {"sortOrder", 4}};
    // False means that the change itself was not applied, so the recovery must not depend on that
    // result.
    EXPECT_FALSE(AccountEngineSeam::applyChange(document, goneOf("CALENDAR", kSharedCalendar, "ACCESS_REVOKED", nullptr, 1, 1)));
    // The link is read again from the revoked record, since it must now lead to a copy with the
    // later name.
    const Json &again = document["records"][document["records"][kSharedCalendar]["recoveryCopyId"].get<std::string>()];
    EXPECT_EQ(again["draft"]["name"], "Again");
    EXPECT_FALSE(document["records"][kSharedCalendar].contains("draft"));
}

} // namespace
