/*
 * Checks how a sync conflict on an event or calendar is settled, either as a whole (keep local or
 * take the server's) or field by field. The builders make records in the state a pull leaves
 * behind, and seed installs them as a complete account document. Tests then resolve through the
 * engine and read both the snapshot and the stored text. A resolution must name the record
 * revision it was based on, and by fields also the server version, so the numbers in the builders
 * and in the calls belong together. The last test first builds a real split and a real move
 * through the engine, then undoes them.
 */
#include "account_engine_fixture.h"
#include "account_event_fixtures.h"

using namespace account_event_fixtures;
using namespace account_sync_testing;
using testing_support::await;
using Choice = CalendarConflictChoice;

namespace conflict_resolution_test {

// Seeded as another user's calendar with the VIEWER role, so an event placed in it can take the
// server's side but cannot keep a local change.
const std::string kViewCalendar = "C0000000-0000-4000-8000-0000000000BB";
const std::string kSecondCalendar = "C0000000-0000-4000-8000-000000000002";
const std::string kSeriesId = "E0000000-0000-4000-8000-000000000002";
const std::string kViewEvent = "E0000000-0000-4000-8000-000000000004";

// Runs an event through the engine's own normalization, so that expected drafts can be compared
// with stored ones by plain equality.
Json normalized(Json input, const std::string &id = kEventId)
{
    return AccountEngineSeam::normalizeEvent(input, QString::fromStdString(id));
}

Json retitled(const std::string &title) { return normalized(withChange(timedEvent(), [&](Json &e) { e["title"] = title; })); }

// A record whose title changed here ("Mine") and on the server ("Theirs",
// version 2) since the base, with the conflict the pull writes.
Json titleConflict(const std::string &id = kEventId, const std::string &role = "OWNER",
                   const std::string &calendarId = kCalendarId)
{
    // Gives all three versions the same calendar and id before normalizing, which leaves the title
    // as their only difference.
    const auto in = [&](Json e) {
        e["calendarId"] = calendarId;
        return normalized(e, id);
    };
    const Json base = in(timedEvent());
    const Json local = in(withChange(timedEvent(), [](Json &e) { e["title"] = "Mine"; }));
    const Json server = in(withChange(timedEvent(), [](Json &e) { e["title"] = "Theirs"; }));
    // The server copy is at version 2 and the record at revision 3. Calls in the tests pass these
    // as 3 and 2, so changing either number here turns them into stale requests.
    Json record = recordOf("EVENT", eventCopy(id, server, 2, 2, role), 3);
    record["draft"] = local;
    // This marker and the empty instance map below are there to be cleaned up: a successful
    // resolution has to remove them together with the conflict.
    record["blocked"] = {{"code", "X"}};
    record["_instances"] = Json::object();
    // The merged version equals the local one because no field other than the conflicting title
    // changed on either side.
    record["conflict"] = {{"fields", {"title"}},  {"base", base},   {"local", local},
                          {"merged", local},      {"server", server}, {"serverVersion", 2}};
    return record;
}

// A calendar whose name differs on both sides, at record revision 2 and server version 4. The role
// decides the result: OWNER may keep the local name, EDITOR may not.
Json calendarConflict(const std::string &role)
{
    Json server = calendarCopy(kSecondCalendar, "Theirs", 4, 4, role);
    Json record = recordOf("CALENDAR", server, 2);
    record["draft"] = {{"name", "Mine"}, {"color", "#3366CC"}, {"sortOrder", 0}};
    record["conflict"] = {{"fields", {"name"}},
                          {"base", {{"name", "Old"}, {"color", "#3366CC"}, {"sortOrder", 0}}},
                          {"local", record["draft"]},
                          {"server", server},
                          {"serverVersion", 4}};
    return record;
}

// Gives the tests short calls for seeding, reading and resolving. Resolutions are awaited inside
// the helpers, so a refusal surfaces as an exception at the call.
class AccountConflictResolution : public ::testing::Test, protected EngineFixture {
protected:
    void SetUp() override
    {
        // Fixes the time at 5 May 2026, 16:53:20 UTC, before activation, so nothing in the tests
        // depends on the day they run.
        clock.setNow(Instant::fromMillis(1778000000000));
        activate();
        seed({titleConflict(), calendarConflict("EDITOR")});
    }
    // Builds a whole document from an own calendar, a view-only one and the given records. A later
    // record with the same id replaces an earlier one, and the optional change runs last, so it
    // sees all the records before the document is installed.
    void seed(const std::vector<Json> &records, const std::function<void(Json &)> &change = {})
    {
        Json fixture = accountDocument({recordOf("CALENDAR", calendarCopy(kCalendarId, "Mine")),
                                        recordOf("CALENDAR", calendarCopy(kViewCalendar, "View", 1, 1, "VIEWER", kOtherUser))});
        for (const Json &record : records)
            fixture["records"][record["id"].get<std::string>()] = record;
        if (change)
            change(fixture);
        install(fixture);
    }
    // Returns a copy from the snapshot current at the call, so a record read before a resolution
    // does not follow it. The id has to be present; tests for absence use contains on the
    // document.
    Json record(const std::string &id) const { return (*engine->readSnapshot())["records"][id]; }
    QString bytes() const { return store->values.value(kAccountKey); }
    // Takes two guards: the revision of the local record and the version of the server copy shown
    // to the user. Either being out of date refuses the call.
    void byFields(const std::string &id, CalendarConflictChoices choices, qint64 revision, qint64 version)
    {
        await(engine->resolveConflictFields(QString::fromStdString(id), std::move(choices), revision, version));
    }
    // Needs only the record's revision. With keepLocal false the server's state is taken, which
    // requires no write role.
    void whole(const std::string &id, qint64 revision, bool keepLocal)
    {
        await(engine->resolveConflict(QString::fromStdString(id), revision, keepLocal));
    }
};

using Call = std::function<void()>;


// Every refusal: the text word for word, the stored bytes as they were.
TEST_F(AccountConflictResolution, RefusalsWriteNothing)
{
    // Each record is spoiled in one respect, such as an "exists" conflict, a pending move, a
    // removal or a 201-character title, while its revision and server version stay valid. The
    // refusal can then come only from the property its row is about.
    seed({titleConflict(), calendarConflict("EDITOR"), withChange(titleConflict(kSeriesId), [](Json &r) {
              r["conflict"]["fields"] = {"exists"};
          }),
          withChange(titleConflict(uuidOf(50)), [](Json &r) { r["_move"] = {{"destinationEventId", uuidOf(51)}}; }),
          withChange(titleConflict(uuidOf(60)), [](Json &r) { r["removed"] = true; }),
          titleConflict(kViewEvent, "VIEWER", kViewCalendar),
          withChange(titleConflict(uuidOf(70)), [](Json &r) { r["draft"]["title"] = std::string(201, 'x'); r["conflict"]["local"] = r["draft"]; r["conflict"]["merged"] = r["draft"]; })});
    const std::string title = "title";
    // Pairs a call with the exact text it must be refused with. The stale rows pass revision 2 and
    // revision 4 for a record at 3, so a number that is too high is refused as well as one too
    // low; a server version of 1 instead of 2 is refused too.
    struct Case {
        const char *name;
        Call call;
        const char *message;
    } cases[] = {
        {"an unknown record", [&] { whole(uuidOf(99), 3, true); }, "Calendar no longer exists."},
        {"an unknown record by fields", [&] { byFields(uuidOf(99), {{"title", Choice::local}}, 3, 2); },
         "Calendar no longer exists."},
        {"a stale revision", [&] { whole(kEventId, 2, false); }, "Conflict changed. Review the latest versions."},
        {"a stale revision by fields", [&] { byFields(kEventId, {{"title", Choice::local}}, 4, 2); },
         "Conflict changed. Review the latest versions."},
        {"a stale server version", [&] { byFields(kEventId, {{"title", Choice::local}}, 3, 1); },
         "Conflict changed. Review the latest versions."},
        {"an operation conflict by fields", [&] { byFields(kSeriesId, {{"exists", Choice::local}}, 3, 2); },
         "This conflict requires an operation choice."},
        {"a pending move by fields", [&] { byFields(uuidOf(50), {{"title", Choice::local}}, 3, 2); },
         "This conflict requires an operation choice."},
        {"a name missing", [&] { byFields(kEventId, {}, 3, 2); }, "Choose local or cloud for every conflicting field."},
        {"a name outside the fields",
         [&] { byFields(kEventId, {{"title", Choice::local}, {"notes", Choice::local}}, 3, 2); },
         "Choose local or cloud for every conflicting field."},
        {"another name instead", [&] { byFields(kEventId, {{"notes", Choice::local}}, 3, 2); },
         "Choose local or cloud for every conflicting field."},
        {"keeping a removed object", [&] { whole(uuidOf(60), 3, true); },
         "This calendar is no longer writable. The local copy has been retained."},
        {"keeping a viewer's event", [&] { whole(kViewEvent, 3, true); },
         "This calendar is no longer writable. The local copy has been retained."},
        {"keeping an editor's calendar", [&] { whole(kSecondCalendar, 2, true); },
         "This calendar is no longer writable. The local copy has been retained."},
        {"a changed name on an editor's calendar", [&] { byFields(kSecondCalendar, {{"name", Choice::local}}, 2, 4); },
         "This object is no longer writable. The conflict has been retained."},
        {"a viewer's own title", [&] { byFields(kViewEvent, {{"title", Choice::local}}, 3, 2); },
         "This object is no longer writable. The conflict has been retained."},
        {"an invalid local event", [&] { whole(uuidOf(70), 3, true); }, "Invalid event title."},
    };
    for (const Case &c : cases) {
        // Read anew for each row, so a row that wrongly writes is reported by itself and does not
        // make the following ones fail.
        const QString before = bytes();
        try {
            c.call();
            // Records the failure without leaving the loop, so the stored text is still compared
            // and the remaining rows still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CalendarSyncFailure &failure) {
            EXPECT_EQ(failure.message(), QString::fromLatin1(c.message)) << c.name;
            // Repeating the same request cannot help, since the user has to choose again, so none
            // of these refusals may be marked retryable.
            EXPECT_FALSE(failure.retryable()) << c.name;
        }
        EXPECT_EQ(bytes(), before) << c.name;
    }

    // An entry of the record in the outbox blocks both ways until its result.
    seed({titleConflict()}, [](Json &d) {
        // The entry is tied to the record by its entityId. The calls below carry the right
        // revision and version, which leaves the entry as the one reason to refuse them.
        d["outbox"] = {{"M1", {{"mutationId", "M1"}, {"entityId", kEventId}, {"entityType", "EVENT"}}}};
    });
    const QString before = bytes();
    for (const Call &call : std::vector<Call>{[&] { whole(kEventId, 3, false); }, [&] { whole(kEventId, 3, true); },
                                              [&] { byFields(kEventId, {{"title", Choice::server}}, 3, 2); }}) {
        try {
            call();
            ADD_FAILURE() << "accepted with an outbox entry";
        } catch (const CalendarSyncFailure &failure) {
            EXPECT_EQ(failure.message(), "Confirm the pending network result before resolving this conflict.");
        }
        EXPECT_EQ(bytes(), before);
    }
}

// The server's title, the only difference: the record shows its server copy
// again, needing no write role; the local title becomes the draft.
TEST_F(AccountConflictResolution, ByFields)
{
    // Covers a view-only event, an editor's calendar and an own event that lists its title twice,
    // three conflicts in all.
    seed({titleConflict(kViewEvent, "VIEWER", kViewCalendar), calendarConflict("EDITOR"),
          withChange(titleConflict(), [](Json &r) { r["conflict"]["fields"] = {"title", "title"}; })});
    const qint64 changes = engine->localChangeCount();
    byFields(kViewEvent, {{"title", Choice::server}}, 3, 2);
    Json viewer = record(kViewEvent);
    EXPECT_FALSE(viewer.contains("draft"));
    EXPECT_FALSE(viewer.contains("conflict"));
    EXPECT_FALSE(viewer.contains("blocked"));
    EXPECT_FALSE(viewer.contains("_instances"));
    EXPECT_EQ(viewer["revision"], 4);
    // Taking the server's title still counts as one local change, although no draft remains to be
    // sent.
    EXPECT_EQ(engine->localChangeCount(), changes + 1);

    byFields(kEventId, {{"title", Choice::local}}, 3, 2) /* the duplicate name counts once */;
    const Json own = record(kEventId);
    // The draft is the complete normalized event with the chosen title, not just the field that
    // was in conflict.
    EXPECT_EQ(own["draft"], retitled("Mine"));
    EXPECT_FALSE(own.contains("conflict"));
    EXPECT_EQ(own["revision"], 4);
    // Two of the three seeded conflicts are settled by now.
    EXPECT_EQ(engine->conflictCount(), 1) << "the calendar's conflict stays";
    EXPECT_EQ(json::parse(bytes())["records"][kEventId], own) << "stored as installed";

    // A calendar's name from the server equals the server's input: no draft, no role needed.
    byFields(kSecondCalendar, {{"name", Choice::server}}, 2, 4);
    EXPECT_FALSE(record(kSecondCalendar).contains("draft"));
    EXPECT_EQ(engine->conflictCount(), 0);
}

TEST_F(AccountConflictResolution, KeepingTheLocalSide)
{
    // The calendar has the OWNER role here; with EDITOR the same call is among the refusals above.
    seed({titleConflict(), calendarConflict("OWNER"),
          withChange(titleConflict(kSeriesId), [](Json &r) {
              // Removes the merged version and gives the conflict's local side a title the draft
              // does not have. The result can then show which one was used: the draft still says
              // "Mine", the local side "Whole local".
              r["conflict"]["fields"] = {"exists"};
              r["conflict"].erase("merged");
              r["conflict"]["local"]["title"] = "Whole local";
              r["deleted"] = false;
          })});
    whole(kEventId, 3, true);
    EXPECT_EQ(record(kEventId)["draft"], retitled("Mine"));
    EXPECT_FALSE(record(kEventId).contains("conflict"));
    EXPECT_FALSE(record(kEventId).contains("blocked"));
    EXPECT_EQ(record(kEventId)["revision"], 4);
    // Without a merge the local side is taken whole; "exists" still allows it.
    whole(kSeriesId, 3, true);
    EXPECT_EQ(record(kSeriesId)["draft"]["title"], "Whole local");
    // A calendar: the server's input with the conflicting names from the local side.
    whole(kSecondCalendar, 2, true);
    EXPECT_EQ(record(kSecondCalendar)["draft"], (Json{{"name", "Mine"}, {"color", "#3366CC"}, {"sortOrder", 0}}));
}

// Taking the server's state ends the local operation: a pending split loses
// its future series and that series' to-do marks, a pending move its
// destination, and the queued family goes.
TEST_F(AccountConflictResolution, TakingTheServerSideUndoesSplitsAndMoves)
{
    // Names the occurrence at which the series is cut: the series id, the local start and the time
    // zone. It has to agree with the start of the future series below, 4 May at 09:00 in Tokyo.
    const std::string key = kSeriesId + "/20260504T090000/Asia/Tokyo";
    const std::string futureId = uuidOf(700);
    const Json series = withChange(timedEvent(), [](Json &e) { e["recurrence"] = rule("DAILY"); });
    // Both events start without local work and with an empty set of to-do marks, so what is found
    // later was made by the split, the move and the marks set here.
    seed({recordOf("CALENDAR", calendarCopy(kSecondCalendar, "Second")),
          recordOf("EVENT", eventCopy(kSeriesId, normalized(series, kSeriesId))),
          recordOf("EVENT", eventCopy(kEventId, normalized(timedEvent())))},
         [](Json &d) { d["todoIntents"] = Json::object(); });
    const Json future = withChange(series, [](Json &e) {
        e["start"] = tokyo("2026-05-04T09:00:00");
        e["end"] = tokyo("2026-05-04T10:00:00");
    });
    auto shared = [](Json v) { return std::make_shared<const Json>(std::move(v)); };
    // Splits the daily series at the key: the source keeps the days up to 3 May under a new title,
    // and the days from 4 May on become a series with its own id.
    await(engine->saveFutureSeries(QString::fromStdString(kSeriesId), false, {}, 1, QString::fromStdString(futureId),
                                   shared(future), shared(future), QString::fromStdString(key),
                                   shared(withChange(series, [](Json &e) { e["title"] = "Until the 3rd"; }))));
    // One mark on each side of the cut, 6 May in the future series and 2 May in the source, so
    // that removing too many marks is noticed as well as removing too few.
    await(engine->setTodoCompletion(QString::fromStdString(futureId), QStringLiteral("2026-05-06"), true));
    await(engine->setTodoCompletion(QString::fromStdString(kSeriesId), QStringLiteral("2026-05-02"), true));
    // Moves the whole event to the second calendar. The returned id is used from here on for the
    // mark and the later checks, instead of assuming it is the one requested.
    const QString moved =
        await(engine->moveEvent(QString::fromStdString(kEventId), QStringLiteral("SERIES"), QString::fromStdString(uuidOf(800)),
                                1, withChange(normalized(timedEvent(), uuidOf(800)), [](Json &e) {
                                    e["calendarId"] = kSecondCalendar;
                                }),
                                std::nullopt, nullptr, nullptr));
    await(engine->setTodoCompletion(moved, QStringLiteral("2026-05-01"), true));
    // Stops here if the split or the move left no trace, because the checks for their absence
    // below would then pass without testing anything.
    ASSERT_TRUE(record(kSeriesId)["_future"].is_object());
    ASSERT_TRUE(record(kEventId)["_move"].is_object() || record(kEventId).contains("_workflowId"));
    ASSERT_GT(engine->pendingCount(), 0);

    // Both sources meet a conflict the pull wrote.
    await(commit([](Json &doc) {
        // Holds only the fields and the server's side, without base, local or merged, which is
        // enough for taking the server's version.
        for (const std::string &id : {kSeriesId, kEventId})
            doc["records"][id]["conflict"] = {{"fields", {"title"}}, {"server", doc["records"][id]["server"]}};
    }));
    // Read from the record instead of written as a number, because the split and the commits after
    // it may have raised the revision since seeding.
    const qint64 seriesRevision = record(kSeriesId)["revision"].get<qint64>();
    whole(kSeriesId, seriesRevision, false);
    Json doc = *engine->readSnapshot();
    EXPECT_FALSE(doc["records"].contains(futureId));
    for (const Json &intent : doc["todoIntents"])
        EXPECT_NE(intent["eventId"], futureId);
    // Also shows that the loop above had marks to look at; with an empty set it would have passed
    // on its own.
    EXPECT_TRUE(std::any_of(doc["todoIntents"].begin(), doc["todoIntents"].end(),
                            [](const Json &i) { return i["eventId"] == kSeriesId; }))
        << "the source's own marks stay";
    const Json source = doc["records"][kSeriesId];
    for (const char *gone : {"_future", "draft", "deleted", "conflict", "_workflowId"})
        EXPECT_FALSE(source.contains(gone)) << gone;
    EXPECT_EQ(source["revision"], seriesRevision + 1);

    // The revision is read only now, directly before the call, so it includes whatever the first
    // resolution did to the document.
    whole(kEventId, record(kEventId)["revision"].get<qint64>(), false);
    // The earlier copy still shows the state before the move was undone, so it has to be taken
    // again.
    doc = *engine->readSnapshot();
    EXPECT_FALSE(doc["records"].contains(moved.toStdString()));
    for (const Json &intent : doc["todoIntents"])
        EXPECT_NE(intent["eventId"], moved.toStdString());
    for (const char *gone : {"_move", "_moveScope", "_moveOccurrenceKey", "draft", "deleted", "_workflowId"})
        EXPECT_FALSE(doc["records"][kEventId].contains(gone)) << gone;
    // Uses a default because the member may be gone altogether, which is as good as an empty one
    // here.
    EXPECT_TRUE(doc.value("pendingCommands", Json::object()).empty());
    // Zero after both resolutions means that no draft, pending delete or queued command of the
    // split or the move is left to send.
    EXPECT_EQ(engine->pendingCount(), 0);
}

} // namespace conflict_resolution_test
