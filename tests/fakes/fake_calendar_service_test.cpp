/*
 * Drives the fake calendar service over real HTTPS requests and compares its answers with the
 * state of the model behind it. The fixture builds a valid request, waits for its reply and
 * unpacks it in layers, so that a test can work with the raw status, the `data` map or a single
 * push result. Tests prepare users, calendars and events straight in the model, then check through
 * the routes what a client gets to see. Versions, cursors and epochs from one answer feed the next
 * request, so the steps inside a test depend on their order. Time comes from a fake clock shared
 * with the service, which lets a delayed answer go out without real waiting.
 */
#include "fakes/fake_calendar_service.h"
#include "shared/utils/uuid.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

using fakes::FakeCalendarScript;
using fakes::FakeCalendarService;

namespace {

// A bare client of the fake that sends what the wire asks for.
class FakeCalendarServiceTest : public ::testing::Test {
protected:
    // Declared before the service, which keeps a pointer to it: members are destroyed in reverse
    // order, so the clock outlives its user.
    FakeClock clock;
    FakeCalendarService service{clock};
    QNetworkAccessManager manager;

    struct Answer {
        // Stays 0 when the reply carries no HTTP status, as with a dropped connection.
        int status = 0;
        Json body;
        QByteArray epochHeader;
    };

    void SetUp() override
    {
        // The tokens go with the default argument of the helpers: a test acts as A unless it
        // passes "token-b".
        service.model.addUser(QStringLiteral("A"), QStringLiteral("token-a"));
        service.model.addUser(QStringLiteral("B"), QStringLiteral("token-b"));
    }

    // Returns without waiting, so a test can act while the request is under way. Hand the reply to
    // `read` afterwards, which also disposes of it.
    QNetworkReply *send(const QString &path, const Json &body, const QByteArray &token = "token-a",
                        std::function<void(QNetworkRequest &)> adjust = {})
    {
        // The query goes with every request, yet scripts and routes still match, because they
        // compare the path without it.
        QNetworkRequest request(service.server.url(FakeCalendarService::basePath + path + QStringLiteral("?lang=en-US")));
        request.setSslConfiguration(service.clientTls());
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        request.setRawHeader("Authorization", "Bearer " + token);
        // A new id per request, separate from the mutation id in the body: the mutation id decides
        // whether a push is a replay.
        request.setRawHeader("X-Request-Id", uuid::newV4().toLatin1());
        request.setRawHeader("X-Client-Version", "1.0.0");
        request.setRawHeader("Accept-Language", "en-US");
        request.setRawHeader("X-Client-Platform", "pc-windows");
        request.setRawHeader("X-App-Edition", "overseas");
        // Runs after the defaults are set, so a test can overwrite a valid header with a broken
        // one or add another.
        if (adjust)
            adjust(request);
        return manager.post(request, json::dump(body));
    }
    Answer read(QNetworkReply *reply)
    {
        // A timeout is recorded as a failure but does not stop the function; what follows then
        // reads an unfinished reply.
        EXPECT_TRUE(fakes::waitUntil([reply] { return reply->isFinished(); }));
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        // An empty text is not valid JSON and would make the parser fail, so an answer without a
        // body becomes null.
        a.body = bytes.isEmpty() ? Json() : json::parse(bytes);
        a.epochHeader = reply->rawHeader("X-Calendar-Data-Epoch");
        // The reply must not be used once `read` has returned, as it is deleted when control is
        // back in the event loop.
        reply->deleteLater();
        return a;
    }
    Answer call(const QString &path, const Json &body, const QByteArray &token = "token-a")
    {
        return read(send(path, body, token));
    }
    // The `data` of a successful answer.
    Json data(const QString &path, const Json &body, const QByteArray &token = "token-a")
    {
        const Answer a = call(path, body, token);
        // ASSERT macros need a function returning void, so a failure here is noted, with the body
        // as its message, and the test goes on. Expected refusals go through `call` instead.
        EXPECT_EQ(a.status, 200) << a.body.dump();
        EXPECT_EQ(a.body["success"], true);
        return a.body["data"];
    }
    // `baseVersion` is the version the change builds on: 0 for a create, the object's current
    // version for an update, move or delete.
    static Json mutation(const QString &id, const char *type, const QString &entity, const char *operation,
                         qint64 baseVersion, Json payload = Json())
    {
        Json m = {{"mutationId", id.toStdString()},     {"entityType", type},
                  {"entityId", entity.toStdString()},   {"operation", operation},
                  {"baseVersion", baseVersion},         {"applyScope", "SERIES"},
                  {"discardExceptionIds", Json::array()}};
        // Without a payload the key is left out rather than sent as null, as the DELETE below
        // does.
        if (!payload.is_null())
            m["payload"] = std::move(payload);
        return m;
    }
    Json push(const Json &m, const QByteArray &token = "token-a")
    {
        // The braces around `m` make a one-element array, which is why the first result is the one
        // for this mutation.
        return data(QStringLiteral("/sync/push"), {{"contractVersion", 1}, {"deviceId", "D"}, {"mutations", {m}}},
                    token)["results"][0];
    }
    // Goes to the model directly, so it adds nothing to the request log that some tests count.
    QString calendarOfA()
    {
        return service.model.createCalendar(QStringLiteral("A"), {{"name", "Home"}, {"color", "#112233"}});
    }
};

TEST_F(FakeCalendarServiceTest, AMutationIdIsAppliedOnce)
{
    const QString id = uuid::newV4();
    // The client chooses the object's id, and a create on base version 0 yields version 1.
    const Json first = push(mutation(id, "CALENDAR", QStringLiteral("C1"), "CREATE", 0, {{"name", "Home"}}));
    EXPECT_EQ(first["resultCode"], "APPLIED");
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["operationReceipt"]["objects"],
              (Json{{{"entityType", "CALENDAR"}, {"entityId", "C1"}, {"version", 1}}}));
    EXPECT_EQ(first["snapshot"]["effectiveRole"], "OWNER");

    // The same id again, with another payload: replayed, never applied.
    const Json again = push(mutation(id, "CALENDAR", QStringLiteral("C1"), "UPDATE", 1, {{"name", "Other"}}));
    EXPECT_EQ(again["resultCode"], "IDEMPOTENT_REPLAY");
    // The replay reports the version of the first application; had the UPDATE on base 1 been
    // applied, this would be 2.
    EXPECT_EQ(again["version"], 1);
    EXPECT_EQ(service.model.applications(id), 1);
    EXPECT_EQ(service.model.replays(), 1);
    // Read from the model, since the replay's answer alone would not prove that the stored name
    // was left as it was.
    EXPECT_EQ(service.model.object(QStringLiteral("C1"))->data["name"], "Home");
}

// One event is followed through its versions: it starts at 1, a stale update leaves it there, a
// real update makes it 2, and the refused or empty changes after that keep it at 2 until the move.
TEST_F(FakeCalendarServiceTest, VersionsRolesAndReceipts)
{
    const QString calendar = calendarOfA();
    const QString event = service.model.putEvent({{"calendarId", calendar.toStdString()}, {"title", "Lunch"}});
    // Base 0 against the stored version 1 is refused, and the answer brings the current version
    // and content for the client to catch up with.
    const Json stale = push(mutation(uuid::newV4(), "EVENT", event, "UPDATE", 0,
                                     {{"calendarId", calendar.toStdString()}, {"title", "Dinner"}}));
    EXPECT_EQ(stale["resultCode"], "VERSION_OUTDATED");
    EXPECT_EQ(stale["version"], 1);
    EXPECT_EQ(stale["snapshot"]["title"], "Lunch");

    const Json updated = push(mutation(uuid::newV4(), "EVENT", event, "UPDATE", 1,
                                       {{"calendarId", calendar.toStdString()}, {"title", "Dinner"}}));
    EXPECT_EQ(updated["resultCode"], "APPLIED");
    EXPECT_EQ(updated["version"], 2);
    // A fresh mutation id with the right base but the content already stored: no replay, and no
    // new version either.
    const Json same = push(mutation(uuid::newV4(), "EVENT", event, "UPDATE", 2,
                                    {{"calendarId", calendar.toStdString()}, {"title", "Dinner"}}));
    EXPECT_EQ(same["resultCode"], "NO_CHANGE");
    EXPECT_EQ(same["version"], 2);

    service.model.share(calendar, QStringLiteral("B"), QStringLiteral("VIEWER"));
    // The base version is current, so the refusal is due to the role and not to an outdated
    // version.
    const Json viewer = push(mutation(uuid::newV4(), "EVENT", event, "UPDATE", 2, {{"title", "x"}}), "token-b");
    EXPECT_EQ(viewer["resultCode"], "FORBIDDEN");
    service.model.revoke(calendar, QStringLiteral("B"));
    // A user who lost access gets a different code from one whose role is too low.
    const Json revoked = push(mutation(uuid::newV4(), "EVENT", event, "DELETE", 2), "token-b");
    EXPECT_EQ(revoked["resultCode"], "PERMISSION_REVOKED");

    const QString destination = uuid::newV4();
    Json move = mutation(uuid::newV4(), "EVENT", event, "MOVE", 2, {{"calendarId", calendar.toStdString()}, {"title", "Moved"}});
    // A move creates the event anew under an id picked by the client and deletes the source. The
    // helper has no argument for that id, so it is added here.
    move["futureEventId"] = destination.toStdString();
    const Json moved = push(move);
    EXPECT_EQ(moved["resultCode"], "APPLIED");
    ASSERT_EQ(moved["operationReceipt"]["objects"].size(), 2u);
    // The receipt names the destination first, while the snapshot below describes the deleted
    // source.
    EXPECT_EQ(moved["operationReceipt"]["objects"][0]["entityId"], destination.toStdString());
    EXPECT_EQ(service.model.object(event)->status, QStringLiteral("DELETED"));
    EXPECT_EQ(moved["snapshot"]["status"], "DELETED");
}

TEST_F(FakeCalendarServiceTest, FullPagesShareOneSessionThenACursorGivesWhatChanged)
{
    const QString calendar = calendarOfA();
    for (int i = 0; i < 1100; ++i)
        service.model.putEvent({{"calendarId", calendar.toStdString()}, {"title", "E" + std::to_string(i)}});
    // With one calendar and 1100 events there are 1101 entries, which at 500 a page gives 500, 500
    // and 101.
    Json body = {{"contractVersion", 1}, {"deviceId", "D"}, {"mode", "FULL"}, {"limit", 500}};
    std::vector<Json> pages;
    for (;;) {
        pages.push_back(data(QStringLiteral("/sync/pull"), body));
        if (!pages.back()["hasMore"].get<bool>())
            break;
        body["pageToken"] = pages.back()["nextPageToken"];
        // Happens once, between the first and second page. If the late event leaked into the
        // listing, the last page would hold 102 entries instead of 101.
        if (pages.size() == 1)
            // A change during the paging does not move the session's listing.
            service.model.putEvent({{"calendarId", calendar.toStdString()}, {"title", "Late"}});
    }
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]["changes"].size(), 500u);
    EXPECT_EQ(pages[2]["changes"].size(), 101u);
    EXPECT_EQ(pages[0]["changes"][0]["entityType"], "CALENDAR");
    for (const Json &page : pages) {
        EXPECT_EQ(page["syncSessionId"], pages[0]["syncSessionId"]);
        EXPECT_EQ(page["snapshotSeq"], pages[0]["snapshotSeq"]);
    }
    // The cursor comes with the last page; a client that stops earlier has nothing to continue
    // from incrementally.
    EXPECT_FALSE(pages[0].contains("nextCursor"));
    const Json cursor = pages[2]["nextCursor"];
    ASSERT_TRUE(cursor.is_string());

    // The late event and one more change come with the next incremental pull.
    service.model.deleteObject(QString::fromStdString(pages[1]["changes"][0]["entityId"].get<std::string>()));
    // The cursor stands for the state at the start of the paging, so the event added between pages
    // counts as a change after it. Changes come in the order they were made: the addition, then
    // the deletion.
    const Json next = data(QStringLiteral("/sync/pull"),
                           {{"contractVersion", 1}, {"deviceId", "D"}, {"mode", "INCREMENTAL"}, {"cursor", cursor}});
    ASSERT_EQ(next["changes"].size(), 2u);
    EXPECT_EQ(next["changes"][0]["snapshot"]["title"], "Late");
    EXPECT_EQ(next["changes"][1]["snapshot"]["status"], "DELETED");
    EXPECT_FALSE(next["hasMore"].get<bool>());

    // Another user's page token is refused.
    const auto foreign = call(QStringLiteral("/sync/pull"),
                              {{"mode", "FULL"}, {"pageToken", pages[0]["nextPageToken"]}}, "token-b");
    EXPECT_EQ(foreign.body["status"], 7105);
}

TEST_F(FakeCalendarServiceTest, ANewEpochRefusesTheOldHistory)
{
    calendarOfA();
    const Json first = data(QStringLiteral("/sync/pull"), {{"mode", "FULL"}});
    const QString old = service.model.dataEpoch();
    const QString epoch = service.model.replaceEpoch();
    EXPECT_NE(epoch, old);
    // The cursor was issued in the old epoch. The refusal names the new epoch in both body and
    // header, so the client can learn it from either.
    const Answer byCursor = call(QStringLiteral("/sync/pull"), {{"mode", "INCREMENTAL"}, {"cursor", first["nextCursor"]}});
    EXPECT_EQ(byCursor.status, 409);
    EXPECT_EQ(byCursor.body["status"], 7121);
    EXPECT_EQ(byCursor.body["data"]["dataEpoch"], epoch.toStdString());
    EXPECT_EQ(byCursor.epochHeader, epoch.toUtf8());

    // Here the old epoch travels in the header, which `send` leaves out by default.
    const Answer byHeader = read(send(QStringLiteral("/sync/ack"), {{"cursor", "x"}}, "token-a",
                                      [&](QNetworkRequest &r) { r.setRawHeader("X-Calendar-Data-Epoch", old.toUtf8()); }));
    EXPECT_EQ(byHeader.body["status"], 7121);
    // The objects stay: a full pull in the new epoch lists them again.
    EXPECT_EQ(data(QStringLiteral("/sync/pull"), {{"mode", "FULL"}})["changes"].size(), 1u);
}

TEST_F(FakeCalendarServiceTest, SharesAndRevocationsReachTheOtherUsersPulls)
{
    const QString calendar = calendarOfA();
    service.model.putEvent({{"calendarId", calendar.toStdString()}, {"title", "Team"}});
    // Pulled before the share to get a cursor for B; an empty listing still ends with one.
    const Json empty = data(QStringLiteral("/sync/pull"), {{"mode", "FULL"}}, "token-b");
    EXPECT_TRUE(empty["changes"].empty());
    service.model.share(calendar, QStringLiteral("B"), QStringLiteral("EDITOR"));
    service.model.invalidate(calendar);
    // Neither object was edited since B's cursor, but gaining access lists both the calendar and
    // its event, calendar first. The invalidation is reported in its own list and does not add to
    // the two changes.
    const Json shared = data(QStringLiteral("/sync/pull"), {{"mode", "INCREMENTAL"}, {"cursor", empty["nextCursor"]}},
                             "token-b");
    ASSERT_EQ(shared["changes"].size(), 2u);
    EXPECT_EQ(shared["changes"][0]["snapshot"]["effectiveRole"], "EDITOR");
    EXPECT_EQ(shared["changes"][0]["snapshot"]["owner"]["userId"], "A");
    EXPECT_EQ(shared["containerInvalidations"][0]["calendarId"], calendar.toStdString());

    service.model.revoke(calendar, QStringLiteral("B"));
    const Json revoked = data(QStringLiteral("/sync/pull"),
                              {{"mode", "INCREMENTAL"}, {"cursor", shared["nextCursor"]}}, "token-b");
    // Losing access also reaches both objects, this time without their content.
    ASSERT_EQ(revoked["changes"].size(), 2u);
    for (const Json &change : revoked["changes"]) {
        EXPECT_EQ(change["changeKind"], "ACCESS_REVOKED");
        EXPECT_TRUE(change["snapshot"].is_null());
    }
    // A revoked calendar's snapshot is empty.
    const Json snapshot = data(QStringLiteral("/sync/calendar-snapshot"), {{"calendarId", calendar.toStdString()}}, "token-b");
    // The request still succeeds, as `data` checks for status 200: no access shows as an empty
    // listing, not as an error.
    EXPECT_TRUE(snapshot["changes"].empty());
    EXPECT_TRUE(snapshot["completionToken"].is_string());
}

TEST_F(FakeCalendarServiceTest, ToDoMarksSnapshotsAndBatches)
{
    const QString calendar = calendarOfA();
    const QString event = service.model.putEvent({{"calendarId", calendar.toStdString()}, {"title", "Run"}});
    // Items are answered one by one in the order sent, so an unknown event does not spoil the mark
    // beside it.
    const Json marks = data(QStringLiteral("/sync/todo"),
                            {{"items",
                              {{{"eventId", event.toStdString()}, {"date", "2026-01-05"}, {"completed", true}, {"clientUpdatedAt", 10}},
                               {{"eventId", "NOPE"}, {"date", "2026-01-05"}, {"completed", true}, {"clientUpdatedAt", 10}}}}});
    EXPECT_EQ(marks["items"][0]["result"], "OK");
    EXPECT_EQ(marks["items"][0]["updatedAt"], 10);
    EXPECT_EQ(marks["items"][1]["result"], "NOT_FOUND");

    const Json single = data(QStringLiteral("/sync/object-snapshot"), {{"entityType", "EVENT"}, {"entityId", event.toStdString()}});
    EXPECT_EQ(single["changeKind"], "UPSERT");
    EXPECT_EQ(single["snapshot"]["todo"]["marks"][0]["completed"], true);
    EXPECT_EQ(single["dataEpoch"], service.model.dataEpoch().toStdString());

    Json objects = Json::array();
    // The limit is 20 objects: 21 are refused, and after one is erased the rest pass. Naming the
    // same event each time is fine, since repeats are counted and answered separately.
    for (int i = 0; i < 21; ++i)
        objects.push_back({{"entityType", "EVENT"}, {"entityId", event.toStdString()}});
    const Answer tooMany = call(QStringLiteral("/sync/object-snapshot/batch"), {{"objects", objects}});
    EXPECT_EQ(tooMany.body["status"], 7107);
    objects.erase(objects.begin());
    EXPECT_EQ(data(QStringLiteral("/sync/object-snapshot/batch"), {{"objects", objects}})["objects"].size(), 20u);
    // The same 20 objects that just succeeded now get 404, so the switch alone makes the
    // difference.
    service.model.batchSnapshots = false;
    const Answer none = call(QStringLiteral("/sync/object-snapshot/batch"), {{"objects", objects}});
    EXPECT_EQ(none.status, 404);
}

TEST_F(FakeCalendarServiceTest, HeadersAreChecked)
{
    const Answer unknown = call(QStringLiteral("/sync/pull"), {{"mode", "FULL"}}, "token-x");
    EXPECT_EQ(unknown.status, 401);
    const Answer bare = read(send(QStringLiteral("/sync/pull"), {{"mode", "FULL"}}, "token-a", [](QNetworkRequest &r) {
        r.setRawHeader("X-Request-Id", "abc");
        r.setRawHeader("X-Client-Version", QByteArray());
    }));
    EXPECT_EQ(bare.status, 400);
    // Both faults of the one request are listed, and the unknown token before it added no header
    // problem.
    EXPECT_EQ(service.headerProblems(),
              (QStringList{QStringLiteral("X-Request-Id: not an upper-case UUID v4"),
                           QStringLiteral("X-Client-Version: not 1.0.0")}));
    // Every request is one JSON line.
    EXPECT_EQ(service.logLines().count('\n'), 2);
    // Refused requests are logged too, each line ending in a newline; index 1 is the second
    // request.
    EXPECT_EQ(json::parse(service.logLines().split('\n')[1])["status"], 400);
}

TEST_F(FakeCalendarServiceTest, ScriptsDelayHoldAndHangUp)
{
    const QString calendar = calendarOfA();
    // Held before applying: nothing happens until the release.
    FakeCalendarScript held;
    held.hold = FakeCalendarScript::Hold::beforeApplying;
    service.script(QStringLiteral("/sync/push"), held);
    const QString id = uuid::newV4();
    QNetworkReply *pending = send(QStringLiteral("/sync/push"),
                                  {{"mutations", {mutation(id, "CALENDAR", calendar, "UPDATE", 1, {{"name", "Held"}})}}});
    // The model may be checked once the service holds the request; before that, zero applications
    // would prove nothing.
    ASSERT_TRUE(fakes::waitUntil([&] { return service.heldCount() == 1; }));
    EXPECT_EQ(service.model.applications(id), 0);
    service.releaseHeld();
    EXPECT_EQ(read(pending).body["data"]["results"][0]["resultCode"], "APPLIED");
    EXPECT_EQ(service.model.applications(id), 1);

    // The second request from now answers 503 after ten seconds on the clock.
    FakeCalendarScript slow;
    // With a status set and `applyAnyway` left false, the model is not asked.
    slow.status = 503;
    slow.delayMs = 10000;
    // Counting starts at this call, so the push above does not count: the first pull gets 200 and
    // the second gets the 503.
    service.scriptRequest(2, slow);
    EXPECT_EQ(call(QStringLiteral("/sync/pull"), {{"mode", "FULL"}}).status, 200);
    QNetworkReply *delayed = send(QStringLiteral("/sync/pull"), {{"mode", "FULL"}});
    // The entries are the push and two pulls. The entry is there while the answer is still
    // waiting, which shows the request has arrived before the clock is moved; otherwise the delay
    // could start after the advance and not run out.
    ASSERT_TRUE(fakes::waitUntil([&] { return service.log().size() == 3; }));
    EXPECT_FALSE(delayed->isFinished());
    clock.advance(10000);
    EXPECT_EQ(read(delayed).status, 503);
    EXPECT_EQ(service.log().back()["applied"], false);
}

} // namespace
