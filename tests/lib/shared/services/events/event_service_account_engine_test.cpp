/*
 * Drives the event service through edits, deletions, a to-do tick, a series split and a calendar
 * move, and checks after each step both the engine's JSON document and what the service reads
 * back. The fixture activates the engine, seeds two calendars and a daily series in one commit,
 * then signs the user in. A save or delete goes through the service into a record's draft or the
 * list of pending commands, and snapshots of the document show which. The single test carries its
 * state from step to step, so later revisions, counts and dependencies hold only when the earlier
 * steps have run in this order.
 */
#include "event_service_fixture.h"

#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "support/accepting_engine.h"

using namespace event_service_testing;
using testing_support::await;

namespace {

// Both calendars are seeded with the role OWNER for user 1001, so the later move between them is
// one between two owned calendars.
const QString kOwnCalendar = QStringLiteral("C0000000-0000-4000-8000-000000000001");
const QString kOtherCalendar = QStringLiteral("C0000000-0000-4000-8000-000000000002");
const QString kSeries = QStringLiteral("E0000000-0000-4000-8000-000000000001");
const QString kNewEvent = QStringLiteral("E0000000-0000-4000-8000-000000000002");
// Names the same user that SetUp signs in. It goes with each save, delete and tick.
const QString kIdentity = QStringLiteral("account:1001");

// A calendar with a server copy and no draft, so nothing about it is waiting to be sent.
Json ownCalendar(const QString &id, const char *name)
{
    const Json server = {{"calendarId", id.toStdString()}, {"name", name}, {"color", "#3366CC"}, {"sortOrder", 0},
                         {"owner", {{"userId", "1001"}}}, {"effectiveRole", "OWNER"}, {"partial", false},
                         {"status", "ACTIVE"}, {"version", 1}, {"accessSeq", 1}};
    return {{"id", id.toStdString()}, {"type", "CALENDAR"}, {"revision", 1}, {"server", server}};
}

Json tokyoPoint(const char *instant, const char *local)
{
    // Nothing is converted here, so the caller must pass an instant and a local time that agree.
    // Tokyo is nine hours ahead of UTC: 01:00Z goes with 10:00.
    return {{"instant", instant}, {"localDateTime", local}, {"timeZone", "Asia/Tokyo"}};
}

// A daily series from 2 February 2026, 10:00 in Tokyo, as the service sent it.
Json serverSeries()
{
    // With interval 1, empty by-lists and no end, the series has exactly one occurrence a day. The
    // occurrence counts in the test rely on that.
    const Json rule = {{"specVersion", 1}, {"frequency", "DAILY"}, {"interval", 1}, {"weekStart", "MO"},
                       {"byMonthDays", Json::array()}, {"byMonths", Json::array()}, {"byWeekNumbers", Json::array()},
                       {"byYearDays", Json::array()}, {"bySetPositions", Json::array()}, {"byWeekdays", Json::array()},
                       {"end", {{"type", "NEVER"}}}};
    // The record starts with a server copy and no draft, at revision 1. A draft found later must
    // therefore come from a save in the test.
    const Json server = {{"eventId", kSeries.toStdString()}, {"calendarId", kOwnCalendar.toStdString()},
                         {"title", "Dentist"}, {"notes", nullptr}, {"location", nullptr}, {"color", nullptr},
                         {"allDay", false},
                         {"start", tokyoPoint("2026-02-02T01:00:00.000Z", "2026-02-02T10:00:00")},
                         {"end", tokyoPoint("2026-02-02T02:00:00.000Z", "2026-02-02T11:00:00")},
                         {"recurrence", rule}, {"exceptions", Json::array()}, {"reminders", Json::array()},
                         {"attachments", Json::array()}, {"version", 1}, {"accessSeq", 1},
                         {"effectiveRole", "OWNER"}, {"status", "ACTIVE"}, {"owner", {{"userId", "1001"}}},
                         {"todo", {{"revision", 0}, {"marks", Json::array()}}}};
    return {{"id", kSeries.toStdString()}, {"type", "EVENT"}, {"revision", 1}, {"server", server},
            {"accessSeq", 1}, {"serverVersion", 1}, {"effectiveRole", "OWNER"}};
}

// The command queued last.
const Json &newestCommand(const Json &doc)
{
    // The function returns a reference, so the value for an empty queue has to be static to
    // outlive the call.
    static const Json none;
    const Json *last = &none;
    // Takes the last entry in iteration order, which is the newest as long as that order follows
    // the queue. The result points into doc and is valid only while doc is alive and not
    // reassigned.
    for (const Json &command : doc.at("pendingCommands"))
        last = &command;
    return *last;
}

// The event service over the real account engine of user 1001, its document
// in memory; nothing here talks to a server.
class AccountEngineEventService : public EventServiceTest {
protected:
    void SetUp() override
    {
        EventServiceTest::SetUp();
        Engine &engine = sync.fake();
        await(engine.activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), QStringLiteral("tok"),
                              QStringLiteral("1001")));
        // The seed replaces the whole set of records and marks the baseline ready in the same
        // commit, so no snapshot shows one without the other. It comes after activation, which
        // gives the engine its user.
        await(AccountEngineSeam::commit(engine, [](Json &doc, const CalendarCommitContext &) {
            doc["records"] = {{kOwnCalendar.toStdString(), ownCalendar(kOwnCalendar, "Mine")},
                              {kOtherCalendar.toStdString(), ownCalendar(kOtherCalendar, "Also mine")},
                              {kSeries.toStdString(), serverSeries()}};
            doc["baselineReady"] = true;
        }));
        sync.signIn(QStringLiteral("1001"));
    }
    // Each call builds a new service over the same repository and engine. What one instance saves,
    // another reads, so the helpers below can be mixed with the test's own instance.
    MirvoEventService events() { return MirvoEventService(*repo, sync); }
    // Returns a copy, so a document taken before a save or delete does not show its effect and
    // must be fetched again.
    Json document() { return *sync.fake().readSnapshot(); }
    // The reference points into doc. When doc is a temporary, the result must be used within the
    // same expression or copied, as the test does with `record`.
    const Json &recordIn(const Json &doc, const QString &id) { return doc["records"][id.toStdString()]; }
    // The occurrences of `id` on a day, as the views list them.
    std::vector<CalendarEvent> occurrencesOf(const QString &id, const char *from, const char *to)
    {
        std::vector<CalendarEvent> out;
        // Every occurrence of a series carries the id of the series, so comparing ids keeps all of
        // its days and drops other events.
        for (const CalendarEvent &e : events().eventsInRange(at(from), at(to), true))
            if (e.id() == id)
                out.push_back(e);
        return out;
    }

    using Engine = AccountCalendarSyncEngine;
    // The engine gets a memory store for its preferences, so they last no longer than the fixture
    // of one test.
    struct Sync : testing_support::AccountOver<Engine> {
        Sync(FakeClock &clock, std::shared_ptr<PreferencesStore> store)
            : AccountOver<Engine>(ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production),
                                  std::make_shared<CalendarSyncDiagnostics>(CalendarSyncDiagnostics::Capture{}, clock),
                                  std::move(store), AccountCalendarSyncEngine::Options{&clock, std::nullopt})
        {
        }
    };
    Sync sync{clock, std::make_shared<MemoryPreferencesStore>()};
};

} // namespace

TEST_F(AccountEngineEventService, EditsReachTheDocumentAndReadBackAsTheViewsShowThem)
{
    MirvoEventService s = events();
    // Events name their calendar with the prefix "mirvo:", while the document stores the bare id.
    // The check of the first draft below shows the prefix being dropped.
    const QString own = QStringLiteral("mirvo:") + kOwnCalendar;
    const QString other = QStringLiteral("mirvo:") + kOtherCalendar;

    // A new event, an edit, and its deletion: never sent, so it leaves the document.
    const CalendarEvent created = timed(kNewEvent, "2026-02-03T03:00:00.000Z", "2026-02-03T04:00:00.000Z", own);
    EXPECT_EQ(await(s.save(created, kIdentity)), kNewEvent);
    EXPECT_EQ(recordIn(document(), kNewEvent)["draft"]["calendarId"], kOwnCalendar.toStdString());
    // ASSERT and not EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(s.getById(kNewEvent));
    EXPECT_TRUE(s.canEdit(*s.getById(kNewEvent))) << "a new event in a calendar of the user's";
    EXPECT_TRUE(s.canDelete(*s.getById(kNewEvent)));
    await(s.save(s.getById(kNewEvent)->copyWith({.title = QStringLiteral("Lunch")}), kIdentity));
    EXPECT_EQ(s.getById(kNewEvent)->title(), "Lunch");
    // The creation made revision 1 and the new title made revision 2.
    EXPECT_EQ(s.getById(kNewEvent)->localRevision(), 2);
    await(s.deleteEvent(*s.getById(kNewEvent), kIdentity));
    EXPECT_FALSE(document()["records"].contains(kNewEvent.toStdString()));
    EXPECT_FALSE(s.getById(kNewEvent));

    // The server's series: an edit of the whole series becomes its draft.
    await(s.save(s.getById(kSeries)->copyWith({.title = QStringLiteral("Daily dentist")}), kIdentity));
    // The edit sits beside the server's copy and does not overwrite it. Reading the event back
    // gives the draft's title.
    EXPECT_EQ(recordIn(document(), kSeries)["draft"]["title"], "Daily dentist");
    EXPECT_EQ(recordIn(document(), kSeries)["server"]["title"], "Dentist");
    EXPECT_EQ(s.getById(kSeries)->title(), "Daily dentist");

    // One occurrence changed, another cancelled: both wait for the push one by one.
    std::vector<CalendarEvent> days = occurrencesOf(kSeries, "2026-02-02T00:00:00Z", "2026-02-06T00:00:00Z");
    // Occurrences start at 01:00Z, so the range holds 2, 3, 4 and 5 February. The one on the 6th
    // starts an hour after the range ends. days[1] is the 3rd and days[2] the 4th.
    ASSERT_EQ(days.size(), 4u);
    ASSERT_TRUE(days[1].occurrenceKey());
    await(s.save(days[1].copyWith({.title = QStringLiteral("Only on the 3rd")}), kIdentity, EventEditScope::single,
                 days[1].occurrenceKey()));
    days = occurrencesOf(kSeries, "2026-02-02T00:00:00Z", "2026-02-06T00:00:00Z"); // at the new revision
    await(s.deleteEvent(days[2], kIdentity, days[2].occurrenceKey(), EventEditScope::single));
    Json record = recordIn(document(), kSeries);
    // Each single change is kept twice: as an exception in the draft, and under its occurrence key
    // in `_instances` with the kind of change.
    ASSERT_EQ(record["draft"]["exceptions"].size(), 2u);
    EXPECT_EQ(record["_instances"].size(), 2u);
    EXPECT_EQ(record["_instances"][days[1].occurrenceKey()->toStdString()]["type"], "UPDATE");
    EXPECT_EQ(record["_instances"][days[2].occurrenceKey()->toStdString()]["type"], "CANCEL");
    // Revision 1 came with the seed; the new title, the changed occurrence and the cancelled one
    // each added one.
    EXPECT_EQ(record["revision"], 4);
    // With the 4th cancelled, the list is the 2nd, 3rd and 5th. From here days[2] means 5
    // February, which the tick and the split below depend on.
    days = occurrencesOf(kSeries, "2026-02-02T00:00:00Z", "2026-02-06T00:00:00Z");
    ASSERT_EQ(days.size(), 3u) << "the cancelled one is gone";
    EXPECT_EQ(days[1].title(), "Only on the 3rd");

    // A to-do tick of one day.
    await(s.setCompleted(days[2], true, CivilDate{2026, 2, 5}, kIdentity));
    // The tick is kept apart from the series record, as an intent for one event and one date, yet
    // reading the series back includes it.
    const Json intents = document()["todoIntents"];
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(intents.begin().value()["date"], "2026-02-05");
    EXPECT_TRUE(s.getById(kSeries)->completedDates().contains(QStringLiteral("2026-02-05")));

    // From the 5th on, a series of its own. The source's unsent draft goes
    // first as a queued write; the split waits on it alone.
    const QString future = await(s.save(days[2].copyWith({.title = QStringLiteral("Later dentist")}), kIdentity,
                                        EventEditScope::thisAndFuture, days[2].occurrenceKey()));
    // The returned id belongs to the new series. The source keeps its own id and the days before
    // the 5th.
    ASSERT_NE(future, kSeries);
    Json doc = document();
    // The split is one save but leaves two commands, as the title and the single changes had until
    // now been held in the draft.
    ASSERT_EQ(doc["pendingCommands"].size(), 2u);
    // The ids are copied out because queued[1] is still needed after doc is reassigned for the
    // move. The references `write` and `split` below point into the present doc and must not be
    // used after that.
    const std::vector<std::string> queued = [&] {
        std::vector<std::string> ids;
        for (auto it = doc["pendingCommands"].begin(); it != doc["pendingCommands"].end(); ++it)
            ids.push_back(it.key());
        return ids;
    }();
    const Json &write = doc["pendingCommands"][queued[0]];
    const Json &split = doc["pendingCommands"][queued[1]];
    EXPECT_EQ(write["type"], "WRITE");
    EXPECT_EQ(write["data"]["input"]["title"], "Daily dentist");
    EXPECT_EQ(split["type"], "FUTURE");
    EXPECT_EQ(split["dependsOn"], Json::array({queued[0]}));
    EXPECT_EQ(split["data"]["futureEventId"], future.toStdString());
    // The link is recorded on both sides: the source names the split command that cuts its tail,
    // and the new series names its source and the same command.
    EXPECT_EQ(recordIn(doc, kSeries)["_deferredTail"], queued[1]);
    EXPECT_EQ(recordIn(doc, future)["_futureSourceId"], kSeries.toStdString());
    EXPECT_EQ(recordIn(doc, future)["_producerCommandId"], queued[1]);
    // Intents are keyed by event id, a colon and the date. The tick of 5 February is therefore
    // found under the new series' id.
    EXPECT_EQ(doc["todoIntents"][(future + QStringLiteral(":2026-02-05")).toStdString()]["completed"], true)
        << "the tick goes along";
    EXPECT_EQ(s.getById(future)->title(), "Later dentist");
    EXPECT_TRUE(s.canEdit(*s.getById(future))) << "by its source's role";
    EXPECT_TRUE(occurrencesOf(kSeries, "2026-02-05T00:00:00Z", "2026-02-09T00:00:00Z").empty());
    // The range covers the occurrences of 5, 6, 7 and 8 February. All four belong to the new
    // series and none to the source, so no day is lost or shown twice.
    EXPECT_EQ(occurrencesOf(future, "2026-02-05T00:00:00Z", "2026-02-09T00:00:00Z").size(), 4u);

    // The new series moves to the other calendar: the move waits for the split.
    const QString moved = await(s.save(s.getById(future)->copyWith({.calendarId = other}), kIdentity));
    // Saving into another calendar gives the event a new id. The record under the old id stays in
    // the document, marked as deleted, and the service no longer returns it.
    ASSERT_NE(moved, future);
    doc = document();
    EXPECT_EQ(recordIn(doc, moved)["draft"]["calendarId"], kOtherCalendar.toStdString());
    EXPECT_EQ(recordIn(doc, moved)["_moveSourceId"], future.toStdString());
    EXPECT_EQ(recordIn(doc, future)["deleted"], true);
    ASSERT_EQ(doc["pendingCommands"].size(), 3u);
    const Json &move = newestCommand(doc);
    EXPECT_EQ(move["type"], "MOVE");
    EXPECT_EQ(move["sourceId"], future.toStdString());
    // The move names only the split, which itself waits for the write, so the order is write,
    // split, move.
    EXPECT_EQ(move["dependsOn"], Json::array({queued[1]}));
    EXPECT_FALSE(s.getById(future));
    ASSERT_TRUE(s.getById(moved));
    EXPECT_EQ(s.getById(moved)->calendarId(), other);
    EXPECT_EQ(occurrencesOf(moved, "2026-02-05T00:00:00Z", "2026-02-09T00:00:00Z").size(), 4u);

    // Deleting the source series: queued behind its split.
    await(s.deleteEvent(*s.getById(kSeries), kIdentity));
    doc = document();
    // The series has a server copy, so its record stays with a deletion mark and a DELETE is
    // queued. The unsent event at the start was simply removed.
    EXPECT_EQ(recordIn(doc, kSeries)["deleted"], true);
    EXPECT_EQ(newestCommand(doc)["type"], "DELETE");
    EXPECT_FALSE(s.getById(kSeries));
    // Only the moved series is left: the first event is gone, and the source and the split-off
    // series are both marked deleted.
    EXPECT_EQ(s.masters().size(), 1u);
}
