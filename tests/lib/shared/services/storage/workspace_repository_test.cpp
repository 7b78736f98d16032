/*
 * Checks WorkspaceRepository from start-up and migrations through its queue of changes to single
 * edits of events, calendars and settings. A change is applied to the current workspace,
 * normalized and stored, and becomes current with a notification only after the store succeeded.
 * Normalizing moves to a worker for large documents and must give the same text there. Most tests
 * go through a fixture whose start() builds and initializes a repository over an in-memory store,
 * while the queue test uses a storage whose writes it finishes by hand. Stored text, revision,
 * write count and notifications together show what a change did.
 */
#include "shared/services/storage/workspace_repository.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QThread>
#include <coroutine>
#include <deque>
#include <gtest/gtest.h>
#include <string_view>

using testing_support::await;

namespace {

const QString kKey = PreferencesStorage::workspaceKey;

// The local revision is left at its default of 1, which the tests with an expected revision rely
// on. The default calendar is the one that documentJson puts into a document.
CalendarEvent makeEvent(const QString &id, const QString &calendarId = QStringLiteral("mirvo:LOCAL"))
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = calendarId;
    f.title = QStringLiteral("Event ") + id;
    f.start = QStringLiteral("2025-03-04T01:00:00.000Z");
    f.end = QStringLiteral("2025-03-04T02:00:00.000Z");
    return CalendarEvent(std::move(f));
}

// The recurrence is what makes the event a series. Completion marks on a date are handled
// differently for it than for a single event.
CalendarEvent makeSeries(const QString &id)
{
    return makeEvent(id).copyWith(
        {.recurrence = shared_json::share(Json{{"frequency", "DAILY"}, {"interval", 1}})});
}

// Builds the raw JSON without checking it. An event whose calendar is not in the list makes a
// document that the repository refuses, and some tests use that on purpose.
Json documentJson(const std::vector<CalendarEvent> &events, std::vector<MirvoCalendar> calendars = {MirvoCalendar::local()})
{
    Json doc = Workspace::empty().toJson();
    doc["settings"] = AppSettings::windowsDefaults().toJson();
    doc["calendars"] = Json::array();
    for (const MirvoCalendar &c : calendars)
        doc["calendars"].push_back(c.toJson());
    for (const CalendarEvent &e : events)
        doc["events"].push_back(e.toJson());
    return doc;
}

std::vector<CalendarEvent> manyEvents(int n)
{
    std::vector<CalendarEvent> out;
    for (int i = 0; i < n; ++i)
        out.push_back(makeEvent(QStringLiteral("E%1").arg(i)));
    return out;
}

// Success gives a visible marker instead of an empty text, so a missing failure is plain in the
// test output. Exceptions other than MirvoError are not caught and fail the test.
QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// A store whose writes wait until the test lets them finish, one by one.
class GatedStorage final : public StorageService {
public:
    // Changes only after a write has passed the gate, so a read during a waiting write still gets
    // the previous text.
    std::optional<QString> stored;
    std::vector<QString> writes;
    int inFlight = 0;
    // The highest number of writes that were ever open together. It stays at 1 only if the
    // repository waits for each write before it starts the next.
    int maxInFlight = 0;

    Task<std::optional<QString>> read() override { co_return std::optional<QString>(stored); } // a copy: GCC 12 moves a member named in co_return
    Task<> write(QString text) override
    {
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        // The write stops here until releaseOne() resumes it. The text is a parameter by value, so
        // it lives in the coroutine while the write waits.
        co_await Gate{this};
        --inFlight;
        stored = text;
        writes.push_back(text);
    }
    int pending() const { return int(waiters_.size()); }
    void releaseOne()
    {
        ASSERT_FALSE(waiters_.empty());
        // The handle leaves the queue before it is resumed. Resuming runs the write to its end,
        // which can start the next change and add a new waiter to the same queue before resume()
        // returns.
        auto h = waiters_.front();
        waiters_.pop_front();
        h.resume();
    }

private:
    struct Gate {
        GatedStorage *s;
        // Answering false makes the write suspend even when nothing else is waiting, so no write
        // finishes unless the test releases it.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { s->waiters_.push_back(h); }
        void await_resume() const noexcept {}
    };
    std::deque<std::coroutine_handle<>> waiters_;
};

// Holds a repository, its store and a count of its notifications. The subscription is declared
// after the repository and is therefore destroyed before it.
class WorkspaceRepositoryTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<WorkspaceRepository> repo;
    int notifications = 0;
    Subscription listening;

    // Without a document the store that the test already has is used, which is empty for a first
    // start. With one, a new store is made, so its write count begins at zero and shows only what
    // start-up wrote.
    WorkspaceRepository &start(std::optional<Json> stored = std::nullopt)
    {
        if (stored)
            store = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{{kKey, json::dumpString(*stored)}});
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(store),
                                                     AppSettings::windowsDefaults());
        listening = repo->listen([this] { ++notifications; });
        await(repo->initialize(QStringLiteral("Europe/Berlin")));
        // Start-up may notify as well. Resetting the count here leaves only the notifications of
        // the changes that a test makes.
        notifications = 0;
        return *repo;
    }
    Json storedJson() const { return json::parse(store->values().value(kKey)); }
    // Reads the ids from the stored text in their stored order. Trashed events are included,
    // because deleting keeps them in the document.
    QStringList storedIds() const
    {
        QStringList ids;
        const Json doc = storedJson();
        for (const Json &e : doc["events"])
            ids << QString::fromStdString(e["id"].get<std::string>());
        return ids;
    }
};

// ---- Start-up ---------------------------------------------------------------

TEST_F(WorkspaceRepositoryTest, FirstStartStoresTheFirstRunDocument)
{
    auto &r = start();
    EXPECT_EQ(r.revision(), 1);
    EXPECT_EQ(store->writeCount(), 1);
    const Json doc = storedJson();
    EXPECT_EQ(doc["schemaVersion"], 1);
    EXPECT_EQ(doc["settings"]["timezone"], "Europe/Berlin");
    // The toolbar is checked by itself and then copied into the expected settings. The comparison
    // below can so show that time zone and toolbar are the only departures from the defaults.
    const Json toolbar = doc["settings"]["customToolbarConfiguration"];
    EXPECT_EQ(toolbar, (Json{{"items",
                              {"addEvent", "settings", "search", "memo", "dayView", "monthView", "today", "weekView",
                               "yearView", "dateBackground"}},
                             {"splitIndex", 7}}));
    EXPECT_EQ(doc["calendars"], Json::array({MirvoCalendar::local().toJson()}));
    EXPECT_TRUE(doc["events"].empty());
    // Everything else is the platform default.
    Json expected = AppSettings::windowsDefaults().toJson();
    expected["timezone"] = "Europe/Berlin";
    expected["customToolbarConfiguration"] = toolbar;
    EXPECT_EQ(doc["settings"], expected);
    EXPECT_EQ(json::dump(r.workspace().toJson()), json::dump(doc));
}

TEST_F(WorkspaceRepositoryTest, AReadableDocumentIsNotRewrittenAtStart)
{
    Json doc = documentJson({makeEvent("A")});
    // The mark says that the weekend colours were already dealt with. Without it, start-up could
    // migrate the settings and write, which is what this test rules out.
    doc["settings"]["japan"]["desktopWeekendDefaultsVersion"] = 1;
    int before = 0;
    auto &r = start(doc);
    EXPECT_EQ(store->writeCount(), before);
    EXPECT_EQ(r.revision(), 1);
    ASSERT_EQ(r.events().size(), 1u);
}

// The text that cannot be read may be the only copy of the user's data. The repository therefore
// shows an empty workspace at revision 0 and refuses to store anything over it.
TEST_F(WorkspaceRepositoryTest, UnreadableDocumentsAreReportedAndNeverOverwritten)
{
    Json version2 = documentJson({});
    version2["schemaVersion"] = 2;
    // The JSON is well formed and every value is readable, but the event names a calendar that the
    // document does not have. Such a broken rule counts as corrupt as well.
    Json strayEvent = documentJson({makeEvent("A", QStringLiteral("mirvo:GONE"))});
    const struct {
        const char *name;
        QString text;
        QString error;
    } cases[] = {
        {"not json", QStringLiteral("{\"schemaVersion\":1,"), QStringLiteral("Invalid JSON")},
        {"not an object", QStringLiteral("[1,2]"), QStringLiteral("Invalid JSON")},
        {"newer schema", json::dumpString(version2), QStringLiteral("Unsupported workspace version")},
        {"broken invariant", json::dumpString(strayEvent), QStringLiteral("Invalid calendar references")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto mem = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{{kKey, c.text}});
        WorkspaceRepository r(std::make_shared<PreferencesStorage>(mem), AppSettings::windowsDefaults());
        EXPECT_EQ(messageOf([&] { await(r.initialize(QStringLiteral("Asia/Tokyo"))); }), c.error);
        EXPECT_EQ(r.storageStatus(), QStringLiteral("storage.corrupt"));
        EXPECT_EQ(r.revision(), 0);
        EXPECT_TRUE(r.workspace().events().empty());

        // Nothing afterwards may replace the stored text.
        EXPECT_EQ(messageOf([&] { await(r.saveEvent(makeEvent("B"))); }), QStringLiteral("storage.corrupt"));
        // The check allows the sign-out, so the refusal comes from the unreadable document.
        // Preparing would otherwise back up the empty workspace in place of the stored one.
        EXPECT_EQ(messageOf([&] { await(r.beginGuestLogout([](const Workspace &) { return true; })); }),
                  QStringLiteral("The guest workspace could not be read. Local data was retained."));
        EXPECT_FALSE(r.isSigningOut());
        // Account deletion raises no error here, but the write count below shows that it leaves
        // the unreadable text alone.
        await(r.clearGuestForAccountDeletion([](const Workspace &) { return true; }));
        // Initializing again reads the store again and ends with the same failure, so the
        // repository stays closed to changes.
        EXPECT_EQ(messageOf([&] { await(r.initialize(QStringLiteral("Asia/Tokyo"))); }), c.error);
        EXPECT_EQ(mem->writeCount(), 0);
        EXPECT_EQ(mem->values().value(kKey).toUtf8(), c.text.toUtf8());
    }
}

// A store that cannot be read is not a corrupt document, so no storage status is set. Changes are
// refused with the read error until an initialize succeeds, since a write could replace a document
// nobody has seen.
TEST_F(WorkspaceRepositoryTest, AFailedReadFailsStartAndBlocksWritesUntilARead)
{
    auto mem = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{{kKey, json::dumpString(documentJson({makeEvent("A")}))}});
    WorkspaceRepository r(std::make_shared<PreferencesStorage>(mem), AppSettings::windowsDefaults());
    mem->setReadFailure(QStringLiteral("locked"));
    EXPECT_EQ(messageOf([&] { await(r.initialize(QStringLiteral("Asia/Tokyo"))); }), QStringLiteral("locked"));
    EXPECT_EQ(r.storageStatus(), std::nullopt);
    EXPECT_EQ(messageOf([&] { await(r.saveEvent(makeEvent("B"))); }), QStringLiteral("locked"));
    EXPECT_EQ(mem->writeCount(), 0);

    mem->setReadFailure(QString());
    await(r.initialize(QStringLiteral("Asia/Tokyo")));
    await(r.saveEvent(makeEvent("B")));
    // The event A from the store is there beside B, so the later initialize really loaded the
    // document before the change ran.
    EXPECT_EQ(r.events().size(), 2u);
}

TEST_F(WorkspaceRepositoryTest, StoreFailuresInsideStart)
{
    // First start: the new document is current, but the revision stays 0.
    store->setWriteFailure(QStringLiteral("disk full"));
    // The repository is built by hand because start() would let the expected error escape.
    repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(store), AppSettings::windowsDefaults());
    EXPECT_EQ(messageOf([&] { await(repo->initialize(QStringLiteral("Europe/Paris"))); }), QStringLiteral("disk full"));
    EXPECT_EQ(repo->revision(), 0);
    // The first-run document is already in memory with its time zone although it could not be
    // stored.
    EXPECT_EQ(repo->workspace().settings().timezone(), QStringLiteral("Europe/Paris"));
    EXPECT_TRUE(store->values().isEmpty());
}

// ---- Migrations ---------------------------------------------------------------

TEST_F(WorkspaceRepositoryTest, RetiredSyncKeyIsDroppedOnce)
{
    // The retired key is placed in the settings and in the preferences bag, as both must lose it.
    // The weekend mark keeps the other migration out, so the single write below belongs to this
    // one.
    Json doc = documentJson({makeEvent("A")});
    doc["settings"]["syncWithCloud"] = true;
    doc["settings"]["japan"]["syncWithCloud"] = true;
    doc["settings"]["japan"]["desktopWeekendDefaultsVersion"] = 1;
    doc["extra"] = "kept";
    auto &r = start(doc);
    EXPECT_EQ(store->writeCount(), 1);
    const Json stored = storedJson();
    EXPECT_FALSE(stored["settings"].contains("syncWithCloud"));
    EXPECT_FALSE(stored["settings"]["japan"].contains("syncWithCloud"));
    // A top-level key that the other tests do not use survives, so the migration removes its own
    // key and leaves the rest of the document as it was.
    EXPECT_EQ(stored["extra"], "kept");
    EXPECT_EQ(stored["events"], doc["events"]);
    EXPECT_EQ(r.revision(), 1);

    // The next start finds nothing to migrate.
    start(stored);
    // The second start got the migrated text in a new store, so zero writes means that the
    // migration does not repeat itself.
    EXPECT_EQ(store->writeCount(), 0);
}

// Documents without the weekend mark get the default weekday colours only if their appearance was
// not customized. An own seed colour, weekday colour, accent or theme image each keeps the stored
// colours, and in both outcomes the mark is set.
TEST_F(WorkspaceRepositoryTest, WeekendDefaultsAreAdoptedOnlyByAnUntouchedAppearance)
{
    const Json defaults = AppSettings::windowsDefaults().toJson();
    const struct {
        const char *name;
        Json settingsPatch;
        bool adopts;
    } cases[] = {
        {"untouched black", Json::object(), true},
        {"untouched white", Json{{"seedColor", 0xFFFFFFFFLL}}, true},
        {"own seed colour", Json{{"seedColor", 0xFF336699LL}}, false},
        {"own weekday colour", Json{{"weekdayColors", {0, 0, 0, 0, 0, 0, 0xFF112233LL}}}, false},
        {"own accent", Json{{"japan", {{"lightModeAccentColor", 0xFF112233LL}}}}, false},
        {"theme image", Json{{"japan", {{"themeImage", "theme2"}}}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json doc = documentJson({});
        Json &settings = doc["settings"];
        // Seven zeros and no mark are the starting point of each case. The patch then adds the one
        // setting that is under test.
        settings["weekdayColors"] = Json::array({0, 0, 0, 0, 0, 0, 0});
        settings["japan"].erase("desktopWeekendDefaultsVersion");
        for (const auto &[k, v] : c.settingsPatch.items()) {
            if (k == "japan") {
                // The bag is patched key by key. Assigning the patch's object would throw away the
                // other preferences in it and change more than the case means to.
                for (const auto &[bk, bv] : v.items())
                    settings["japan"][bk] = bv;
            } else {
                settings[k] = v;
            }
        }
        auto &r = start(doc);
        // One write is expected even where the colours stay, because the mark has to be stored for
        // the decision not to be made again.
        EXPECT_EQ(store->writeCount(), 1);
        const Json stored = storedJson();
        EXPECT_EQ(stored["settings"]["japan"]["desktopWeekendDefaultsVersion"], 1);
        EXPECT_EQ(r.workspace().settings().japan().desktopWeekendDefaultsVersion(), 1);
        // For a case that adopts nothing, the expected colours are those of the document handed to
        // start(). That includes the list with the user's own seventh colour.
        const Json expectedColors = c.adopts ? defaults["weekdayColors"] : settings["weekdayColors"];
        EXPECT_EQ(stored["settings"]["weekdayColors"], expectedColors);
        EXPECT_EQ(r.workspace().settings().toJson()["weekdayColors"], expectedColors);
    }
}

// ---- The queue ------------------------------------------------------------------

TEST(WorkspaceRepositoryQueue, ChangesRunOneAtATimeInOrder)
{
    auto storage = std::make_shared<GatedStorage>();
    // This document must need no write at start-up. A write would stop at the gate, and the await
    // below has nobody to release it.
    storage->stored = json::dumpString(documentJson({}));
    WorkspaceRepository r(storage, AppSettings::windowsDefaults());
    await(r.initialize(QStringLiteral("Asia/Tokyo")));

    std::vector<QString> order;
    std::vector<QString> seenByListener;
    bool enqueued = false;
    std::optional<Task<>> fromListener;
    // The listener records the newest event at each notification and, at the first one, saves
    // another event from inside the notification. The flag is needed because that save notifies
    // too and would otherwise queue a further one without end.
    const Subscription listening = r.listen([&] {
        seenByListener.push_back(r.events().back().id());
        // A change queued during a notification runs after the current one.
        if (!enqueued) {
            enqueued = true;
            // The task is kept outside the listener, so it outlives the notification and can be
            // awaited at the end.
            fromListener.emplace(r.saveEvent(makeEvent("L")));
        }
    });
    // The id is taken by value because the coroutine uses it again after it was suspended. It is
    // added to the order only when its save has finished.
    auto run = [&](QString id) -> Task<> {
        auto save = r.saveEvent(makeEvent(id));
        co_await std::move(save);
        order.push_back(id);
    };
    auto first = run(QStringLiteral("A"));
    auto second = run(QStringLiteral("B"));
    auto third = run(QStringLiteral("C"));
    // The first change already ran; its write is the only one in flight.
    EXPECT_EQ(storage->pending(), 1);
    // Releasing a write completes its change and lets the next one reach the gate before the loop
    // looks again. Exactly one write is therefore waiting on each of the four rounds, for A, B, C
    // and L.
    while (storage->pending() > 0) {
        EXPECT_EQ(storage->pending(), 1);
        storage->releaseOne();
    }
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    await(std::move(*fromListener));
    EXPECT_EQ(storage->maxInFlight, 1);
    EXPECT_EQ(order, (std::vector<QString>{"A", "B", "C"}));
    // L was queued during the notification for A, when B and C were already waiting, so it comes
    // last.
    EXPECT_EQ(seenByListener, (std::vector<QString>{"A", "B", "C", "L"}));
    // Each write holds everything before it.
    ASSERT_EQ(storage->writes.size(), 4u);
    const Json last = json::parse(storage->writes.back());
    EXPECT_EQ(last["events"].size(), 4u);
    // The second write holds A and B. Each change is applied to the result of the one before it
    // and not to the workspace that was current when it was queued.
    EXPECT_EQ(json::parse(storage->writes[1])["events"].size(), 2u);
    // Start-up gives revision 1, and the four saves add one each.
    EXPECT_EQ(r.revision(), 5);
}

// The revision follows the lists, not their content. A change that builds a new event or calendar
// list counts even if nothing in it differs, while one that touches only the settings does not.
TEST_F(WorkspaceRepositoryTest, RevisionCountsNewCalendarOrEventLists)
{
    auto &r = start(documentJson({makeEvent("A")}));
    const struct {
        const char *name;
        std::function<Task<>()> change;
        // How much the change adds to the revision. The cases share one repository, so the loop
        // compares with values taken just before each change.
        int revisionStep;
    } cases[] = {
        {"settings only", [&] { return r.updateSettings(Json{{"theme", "dark"}}); }, 0},
        {"same visibility", [&] { return r.setCalendarsVisibility(true); }, 1},
        {"delete unknown id", [&] { return r.deleteEvent(QStringLiteral("nope")); }, 1},
        {"complete unknown id", [&] { return r.setCompleted(QStringLiteral("nope"), true); }, 1},
        {"purge nothing", [&] { return r.purgeTrashEvents({}); }, 1},
        {"save event", [&] { return r.saveEvent(makeEvent("B")); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = r.revision();
        const int writes = store->writeCount();
        notifications = 0;
        await(c.change());
        EXPECT_EQ(r.revision(), before + c.revisionStep);
        // Every one of these changes notifies once and stores once, including those that have no
        // effect on the content.
        EXPECT_EQ(notifications, 1);
        EXPECT_EQ(store->writeCount(), writes + 1);
    }
    EXPECT_EQ(r.workspace().settings().theme(), QStringLiteral("dark"));
}

TEST_F(WorkspaceRepositoryTest, FailedChangesLeaveEverythingAndLaterChangesRun)
{
    auto &r = start(documentJson({makeEvent("A")}));
    const QString storedBefore = store->values().value(kKey);
    const qint64 revision = r.revision();
    // All three changes are queued before the first is awaited. The first names an unknown
    // calendar, and the second expects revision 7 of an event that is at 1. The third must still
    // run after these two failures.
    auto bad = r.saveEvent(makeEvent("X", QStringLiteral("mirvo:NOWHERE")));
    auto stale = r.saveEvent(makeEvent("A"), 7);
    auto good = r.saveEvent(makeEvent("B"));
    EXPECT_EQ(messageOf([&] { await(std::move(bad)); }), QStringLiteral("Invalid calendar references"));
    EXPECT_EQ(messageOf([&] { await(std::move(stale)); }), QStringLiteral("The event changed. Reopen it before saving."));
    await(std::move(good));
    // Just the good change counts and notifies. The failed ones leave neither a revision nor an
    // event behind.
    EXPECT_EQ(r.revision(), revision + 1);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(storedIds(), (QStringList{"A", "B"}));
    EXPECT_NE(store->values().value(kKey), storedBefore);
}

// The new workspace may become current only after it was stored. Otherwise the views would show an
// event that is gone at the next start.
TEST_F(WorkspaceRepositoryTest, AFailedStoreKeepsThePreviousDocument)
{
    auto &r = start(documentJson({makeEvent("A")}));
    const QString storedBefore = store->values().value(kKey);
    const qint64 revision = r.revision();
    store->setWriteFailure(QStringLiteral("disk full"));
    EXPECT_EQ(messageOf([&] { await(r.saveEvent(makeEvent("B"))); }), QStringLiteral("disk full"));
    EXPECT_EQ(messageOf([&] { await(r.updateSettings(Json{{"theme", "dark"}})); }), QStringLiteral("disk full"));
    EXPECT_EQ(r.events().size(), 1u);
    EXPECT_EQ(r.revision(), revision);
    EXPECT_EQ(r.workspace().settings().theme(), QStringLiteral("system"));
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(store->values().value(kKey), storedBefore);

    store->setWriteFailure(QString());
    // C is stored without B, so a change whose store failed is dropped and not carried into the
    // next write.
    await(r.saveEvent(makeEvent("C")));
    EXPECT_EQ(storedIds(), (QStringList{"A", "C"}));
}

TEST_F(WorkspaceRepositoryTest, TheWorkerNormalizesFromAThousandEventsWithTheSameText)
{
    // One event is added to each, which gives 999 and 1000. The size after the change decides, so
    // the first stays on the calling thread and the second is the smallest that goes to the
    // worker.
    for (int count : {998, 999}) {
        SCOPED_TRACE(count);
        auto &r = start(documentJson(manyEvents(count)));
        std::vector<bool> onUiThread;
        // Notes for each notification whether it arrived on the application's thread. Listeners
        // must be called there even when the worker did the normalizing.
        const Subscription listening = r.listen([&] { onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread()); });
        const CalendarEvent added = makeSeries(QStringLiteral("LAST"));
        await(r.saveEvent(added));
        const std::size_t events = std::size_t(count) + 1;
        ASSERT_EQ(r.workspace().events().size(), events);
        EXPECT_EQ(r.backgroundNormalizations(), events >= 1000 ? 1 : 0);
        EXPECT_EQ(onUiThread, std::vector<bool>{true});

        // The stored text is the one the UI-thread path gives for the same document.
        Json expectedDoc = documentJson(manyEvents(count));
        // The expected event is given local revision 1, as saving a new event stores it with that
        // number.
        expectedDoc["events"].push_back(added.copyWith({.localRevision = 1}).toJson());
        // normalize() is called here directly on the test's thread, which gives the text that the
        // worker has to match byte for byte.
        const auto reference = WorkspaceRepository::normalize(Workspace::fromJson(expectedDoc));
        EXPECT_EQ(store->values().value(kKey), QString::fromUtf8(reference.utf8));
        EXPECT_EQ(json::dump(r.workspace().toJson()), reference.utf8);
    }
}

// A failure in the worker must reach the caller with the same message as one on the calling
// thread. It also leaves the stored text alone and sends no notification.
TEST_F(WorkspaceRepositoryTest, TheWorkerReportsFailuresOfLargeDocuments)
{
    auto &r = start(documentJson(manyEvents(1200)));
    const QString storedBefore = store->values().value(kKey);
    EXPECT_EQ(messageOf([&] { await(r.saveEvent(makeEvent("X", QStringLiteral("mirvo:NOWHERE")))); }),
              QStringLiteral("Invalid calendar references"));
    // The worker ran and is counted although the document was refused, so the error did come from
    // there.
    EXPECT_EQ(r.backgroundNormalizations(), 1);
    EXPECT_EQ(store->values().value(kKey), storedBefore);
    EXPECT_EQ(notifications, 0);
}

// Stores after the first reuse the events an earlier store encoded; each store
// must still be exactly the round trip of the whole changed document.
TEST_F(WorkspaceRepositoryTest, EveryStoreIsTheRoundTripOfTheWholeChangedDocument)
{
    // The second calendar is made from the JSON of the LOCAL one, so every field besides id and
    // name is known to be valid.
    Json workJson = MirvoCalendar::local().toJson();
    workJson["id"] = "mirvo:WORK";
    workJson["name"] = "Work";
    const MirvoCalendar work = MirvoCalendar::fromJson(workJson);
    using Step = std::pair<const char *, WorkspaceRepository::Change>;
    // Copies the events, edits the copy and puts it back as a new list. Even an edit that did
    // nothing would therefore not count as keeping the old list.
    const auto withEvents = [](const Workspace &w, const std::function<void(std::vector<CalendarEvent> &)> &edit) {
        std::vector<CalendarEvent> events = w.events().toVector();
        edit(events);
        return w.copyWith({.events = std::move(events)});
    };
    // The steps build on one another, each starting from the workspace the previous one left. They
    // are plain functions of a workspace, so the same step can be applied to the repository and to
    // the reference.
    const std::vector<Step> steps = {
        {"edit one", [&](const Workspace &w) { return withEvents(w, [](auto &e) { e[3] = e[3].copyWith({.title = QStringLiteral("é \U0001F600 \"q\"")}); }); }},
        {"append", [&](const Workspace &w) { return withEvents(w, [](auto &e) { e.push_back(makeEvent(QStringLiteral("NEW"))); }); }},
        {"settings only", [](const Workspace &w) { return w.copyWith({.settings = w.settings().copyWith(Json{{"theme", "dark"}})}); }},
        {"remove and reorder", [&](const Workspace &w) {
             // Removing E0 and rotating by one moves E1 to the end, so E2 comes first. Reused
             // event texts must follow their events to the new places.
             return withEvents(w, [](auto &e) {
                 e.erase(e.begin());
                 std::rotate(e.begin(), e.begin() + 1, e.end());
             });
         }},
        {"trash the series", [&](const Workspace &w) {
             // The series is found by its id because the earlier steps shifted its position. Its
             // deletion time has microseconds, so the text of a time finer than a millisecond is
             // compared too.
             return withEvents(w, [](auto &e) {
                 for (auto &x : e) {
                     if (x.id() == QLatin1String("S"))
                         x = x.copyWith({.deletedAt = Instant::fromMicros(1741000000123456)});
                 }
             });
         }},
        {"move to another calendar", [&](const Workspace &w) { return withEvents(w, [&](auto &e) { e[5] = e[5].copyWith({.calendarId = work.id()}); }); }},
        {"nothing new", [](const Workspace &w) { return w; }},
    };

    // The first size stays below the thousand events at which the worker takes over, and the
    // second is above it. The reuse must hold on both paths.
    for (int count : {40, 1100}) {
        SCOPED_TRACE(count);
        std::vector<CalendarEvent> events = manyEvents(count);
        Json exceptions = Json::array({Json{{"exceptionId", "X1"}, {"occurrenceKey", "S/20250305T100000/Europe/Berlin"}, {"type", "CANCEL"}}});
        // A QSet has no order of its own. The texts can match only if the completed dates are
        // written in the same order both times.
        events.push_back(makeSeries(QStringLiteral("S")).copyWith(
            {.exceptions = shared_json::share(std::move(exceptions)), .completedDates = QSet<QString>{QStringLiteral("2025-03-06"), QStringLiteral("2025-03-04")}}));
        Json doc = documentJson(events, {MirvoCalendar::local(), work});
        // Keys that the document writes after its events.
        doc["importedJapanArchive"] = Json{{"kept", Json::array({1, 1.0, -0.0})}};
        doc["importedAndroidArchives"] = Json::array({Json{{"n", 2}}});
        auto &r = start(doc);

        // The reference goes through a complete write and read of the document after each step and
        // reuses nothing. Whatever the repository takes over from earlier stores has to match it.
        Workspace reference = r.workspace();
        for (const auto &[name, change] : steps) {
            SCOPED_TRACE(name);
            reference = Workspace::fromJson(change(reference).toJson());
            const QByteArray expected = json::dump(reference.toJson());
            // The list is kept from before the commit, since sameList below compares the list
            // itself and not its content.
            const EventList eventsBefore = r.workspace().events();
            await(r.commit(change));
            EXPECT_EQ(store->values().value(kKey).toUtf8(), expected);
            EXPECT_EQ(json::dump(r.workspace().toJson()), expected);
            // A store that changed no event hands out the list it had, so what views keep for it stays
            // theirs; any other gets a new one.
            const bool keepsEvents = name == std::string_view("settings only")
                || name == std::string_view("nothing new");
            EXPECT_EQ(sameList(r.workspace().events(), eventsBefore), keepsEvents);
        }

        // The checks across events also hold for records that were not read again.
        const QString before = store->values().value(kKey);
        const QByteArray document = json::dump(r.workspace().toJson());
        // In both changes each event is unchanged and was encoded before, so a check made only on
        // newly read events would accept them. One repeats a known event, and the other drops WORK
        // while the event moved there remains.
        const std::vector<Step> refused = {
            {"one record twice", [&](const Workspace &w) { return withEvents(w, [](auto &e) { e.push_back(e.front()); }); }},
            {"a calendar dropped under its events",
             [](const Workspace &w) { return w.copyWith({.calendars = std::vector<MirvoCalendar>{MirvoCalendar::local()}}); }},
        };
        for (const auto &[name, change] : refused) {
            SCOPED_TRACE(name);
            // A refused commit must leave the reusable state right as well. The second change
            // starts from the same document as the first.
            EXPECT_EQ(messageOf([&] { await(r.commit(change)); }), QStringLiteral("Invalid calendar references"));
            EXPECT_EQ(store->values().value(kKey), before);
            EXPECT_EQ(json::dump(r.workspace().toJson()), document);
        }
    }
}

// ---- Event changes ------------------------------------------------------------

TEST_F(WorkspaceRepositoryTest, SavingKeepsCompletionAndCountsLocalRevisions)
{
    // A is at its default revision 1 and B is set to 4, so matching and outdated expectations can
    // be tried on both.
    auto &r = start(documentJson({makeEvent("A"), makeEvent("B").copyWith({.localRevision = 4})}));
    // The event is passed with its completion set, but saving must not carry that over. The last
    // argument is the revision the caller believes to be current, and it matches.
    await(r.saveEvent(makeEvent("A").copyWith({.title = QStringLiteral("new"), .completed = true}), 1));
    ASSERT_EQ(r.events().size(), 2u);
    // A was first and is now last, so saving an existing event moves it to the end of the list.
    const CalendarEvent saved = r.events().back();
    EXPECT_EQ(saved.id(), QStringLiteral("A"));
    EXPECT_EQ(saved.title(), QStringLiteral("new"));
    EXPECT_FALSE(saved.completed());
    EXPECT_EQ(saved.localRevision(), 2);

    EXPECT_EQ(messageOf([&] { await(r.saveEvent(makeEvent("B"), 3)); }), QStringLiteral("The event changed. Reopen it before saving."));
    // An expected revision is refused for an event that does not exist. This covers an editor
    // still open on an event that was removed in the meantime.
    EXPECT_EQ(messageOf([&] { await(r.saveEvent(makeEvent("NEW"), 1)); }), QStringLiteral("The event changed. Reopen it before saving."));
    await(r.saveEvent(makeEvent("B"), 4));
    EXPECT_EQ(r.events().back().localRevision(), 5);
    await(r.saveEvent(makeEvent("NEW")));
    // Without an expected revision nothing is compared, and a new event starts at 1.
    EXPECT_EQ(r.events().back().localRevision(), 1);
}

// Deleting only sets a deletion time. The event stays in the stored list, moves from events() to
// trash(), and leaves for good when it is purged.
TEST_F(WorkspaceRepositoryTest, DeletingMovesToTheTrash)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    auto &r = start(documentJson({makeEvent("A"), makeEvent("B"), makeEvent("C")}));
    // An unknown id is an error only because a revision is expected. Without one, deleting an
    // unknown event is accepted.
    EXPECT_EQ(messageOf([&] { await(r.deleteEvent(QStringLiteral("nope"), 1)); }),
              QStringLiteral("The event changed. Reopen it before deleting."));
    EXPECT_EQ(messageOf([&] { await(r.deleteEvent(QStringLiteral("A"), 2)); }),
              QStringLiteral("The event changed. Reopen it before deleting."));
    await(r.deleteEvent(QStringLiteral("A"), 1));
    // The second that passes gives A and C different deletion times, without which the order of
    // the trash would prove nothing.
    clock.advance(1000);
    await(r.deleteEvent(QStringLiteral("C")));
    EXPECT_EQ(storedIds(), (QStringList{"A", "B", "C"})); // kept in place
    ASSERT_EQ(r.trash().size(), 2u);
    EXPECT_EQ(r.trash()[0].id(), QStringLiteral("C")); // newest first
    EXPECT_EQ(r.trash()[1].deletedAt(), Instant::fromMillis(1767225600000));
    // Moving to the trash counts as a change of the event, so its revision goes from 1 to 2.
    EXPECT_EQ(r.trash()[1].localRevision(), 2);
    ASSERT_EQ(r.events().size(), 1u);
    EXPECT_EQ(r.events()[0].id(), QStringLiteral("B"));

    // Purging removes trashed events only.
    await(r.purgeTrashEvents({QStringLiteral("A"), QStringLiteral("B")}));
    // B was named in the purge but is not in the trash, so it stays. C is in the trash but was not
    // named, so it stays too.
    EXPECT_EQ(storedIds(), (QStringList{"B", "C"}));
    Clock::setInstance(nullptr);
}

TEST_F(WorkspaceRepositoryTest, ExpiredTrashIsPurgedAfterThirtyDays)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    auto &r = start(documentJson({makeEvent("OLD"), makeEvent("RECENT"), makeEvent("LIVE")}));
    await(r.deleteEvent(QStringLiteral("OLD")));
    clock.advance(2LL * 24 * 3600 * 1000);
    await(r.deleteEvent(QStringLiteral("RECENT")));
    clock.advance(29LL * 24 * 3600 * 1000); // OLD: 31 days ago, RECENT: 29 days ago
    await(r.purgeExpiredTrash());
    EXPECT_EQ(storedIds(), (QStringList{"RECENT", "LIVE"}));
    // Nothing more has expired: the document is not stored again.
    const int writes = store->writeCount();
    // Unlike purgeTrashEvents, which stores even for an empty request, this purge skips the write
    // when there is nothing to remove.
    await(r.purgeExpiredTrash());
    EXPECT_EQ(store->writeCount(), writes);
    clock.advance(365LL * 24 * 3600 * 1000);
    await(r.purgeExpiredTrash());
    // RECENT is over a year in the trash by now and goes. LIVE has no deletion time, so its age
    // does not matter.
    EXPECT_EQ(storedIds(), (QStringList{"LIVE"}));
    // The clock is a local object, so the global pointer to it has to be reset before the test
    // returns.
    Clock::setInstance(nullptr);
}

// A mark on a date is kept apart from the completion of the whole event. For a series or an event
// that is not done it goes to the completed dates. For a single event that is done as a whole,
// taking one day back is recorded in the incomplete dates.
TEST_F(WorkspaceRepositoryTest, CompletionOnADate)
{
    const QString day = QStringLiteral("2025-03-04");
    const struct {
        const char *name;
        CalendarEvent event;
        // The marks are applied in this order to the same day. For a single event that is done,
        // false followed by true leaves both sets empty, since the second mark only removes the
        // exception made by the first.
        std::vector<bool> marks;
        QSet<QString> completed;
        QSet<QString> incomplete;
    } cases[] = {
        {"series done", makeSeries("S"), {true}, {day}, {}},
        {"series done then not", makeSeries("S"), {true, false}, {}, {}},
        {"done series stays per day", makeSeries("S").copyWith({.completed = true}), {true}, {day}, {}},
        {"single done whole, day not done", makeEvent("S").copyWith({.completed = true}), {false}, {}, {day}},
        {"single done whole, day not done then done", makeEvent("S").copyWith({.completed = true}), {false, true}, {}, {}},
        {"single not done, day done", makeEvent("S"), {true}, {day}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto &r = start(documentJson({c.event, makeEvent("OTHER")}));
        for (bool mark : c.marks)
            await(r.setCompletedOnDate(QStringLiteral("S"), day, mark));
        EXPECT_EQ(r.events()[0].completedDates(), c.completed);
        EXPECT_EQ(r.events()[0].incompleteDates(), c.incomplete);
        // The other event shows that a mark reaches just the event with the given id.
        EXPECT_TRUE(r.events()[1].completedDates().isEmpty());
    }
    // setCompleted works on the event as a whole and sets its flag.
    auto &r = start(documentJson({makeEvent("A")}));
    await(r.setCompleted(QStringLiteral("A"), true));
    EXPECT_TRUE(r.events()[0].completed());
}

// ---- Calendars and settings ---------------------------------------------------------

TEST_F(WorkspaceRepositoryTest, CalendarNamesAndReferences)
{
    auto &r = start(documentJson({}));
    // These are 100 code points but 200 UTF-16 units, as each one needs a surrogate pair. A limit
    // taken from QString::size() would wrongly refuse the name.
    QString astral;
    for (int i = 0; i < 100; ++i)
        astral += QString::fromUcs4(U"\U0001F600", 1);
    const struct {
        const char *name;
        MirvoCalendar calendar;
        QString error; // empty: stored
    } cases[] = {
        {"trimmed", MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("  Work \n"), 0xFF0000FF), {}},
        {"empty", MirvoCalendar(QStringLiteral("mirvo:E"), QStringLiteral("   "), 0), QStringLiteral("Calendar names must contain 1 to 100 characters")},
        {"101 code points", MirvoCalendar(QStringLiteral("mirvo:L"), QString(101, QChar(u'x')), 0), QStringLiteral("Calendar names must contain 1 to 100 characters")},
        {"100 astral code points", MirvoCalendar(QStringLiteral("mirvo:A"), astral, 0), {}},
        {"foreign id", MirvoCalendar(QStringLiteral("other:X"), QStringLiteral("X"), 0), QStringLiteral("Invalid calendar references")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int writes = store->writeCount();
        // The call is made here only where an error is expected. The accepted calendars are saved
        // below, where an unexpected exception fails the test with its own message.
        const QString error = c.error.isEmpty() ? QString() : messageOf([&] { await(r.saveCalendar(c.calendar)); });
        if (c.error.isEmpty()) {
            await(r.saveCalendar(c.calendar));
            EXPECT_EQ(r.workspace().calendars().items().back().id(), c.calendar.id());
            // The name is trimmed before it is stored, which is also why a name of three spaces
            // counts as empty.
            EXPECT_EQ(r.workspace().calendars().items().back().name(), c.calendar.name().trimmed());
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(store->writeCount(), writes);
        }
    }
    // Saving a known id replaces it in place.
    await(r.saveCalendar(MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Mine"), 1)));
    EXPECT_EQ(r.workspace().calendars()[0].name(), QStringLiteral("Mine"));
    // LOCAL and the two accepted calendars make three, so saving LOCAL again added none.
    EXPECT_EQ(r.workspace().calendars().size(), 3u);
}

// A calendar leaves together with its live and its trashed events, since an event left behind
// would make the document invalid. The last calendar cannot be deleted.
TEST_F(WorkspaceRepositoryTest, DeletingACalendarTakesItsEventsAlong)
{
    const MirvoCalendar work(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 1);
    Json doc = documentJson({makeEvent("A"), makeEvent("W1", work.id()),
                             makeEvent("W2", work.id()).copyWith({.deletedAt = Instant::fromMillis(0)})},
                            {work, MirvoCalendar::local()});
    // The default points at the calendar about to be deleted, so the deletion has to choose a
    // remaining one.
    doc["settings"]["defaultCalendarId"] = "mirvo:WORK";
    auto &r = start(doc);
    EXPECT_EQ(messageOf([&] { await(r.deleteCalendarWithEvents(QStringLiteral("mirvo:NONE"))); }), QStringLiteral("calendar.missing"));
    await(r.deleteCalendarWithEvents(work.id()));
    EXPECT_EQ(storedIds(), (QStringList{"A"}));
    EXPECT_EQ(r.workspace().settings().defaultCalendarId(), QStringLiteral("mirvo:LOCAL"));
    // LOCAL is the only calendar now. The next check shows that an unknown id is still reported as
    // missing and not as the last calendar.
    EXPECT_EQ(messageOf([&] { await(r.deleteCalendarWithEvents(QStringLiteral("mirvo:LOCAL"))); }), QStringLiteral("calendar.last"));
    EXPECT_EQ(messageOf([&] { await(r.deleteCalendarWithEvents(QStringLiteral("mirvo:NONE"))); }), QStringLiteral("calendar.missing"));
}

// A patch for the preferences bag is merged key by key, so setting the opacity must not undo the
// theme image set before it.
TEST_F(WorkspaceRepositoryTest, SettingsMergeIntoThePreferencesBag)
{
    auto &r = start(documentJson({}));
    await(r.updateSettings(Json{{"japan", {{"themeImage", "theme2"}}}}));
    await(r.updateSettings(Json{{"japan", {{"weekdayBgColorOpacity", 0.5}}}}));
    // The reference belongs to the workspace that is current now. The checks after the next update
    // fetch the bag again, because an update puts a new workspace in place.
    const JapanPreferences &bag = r.workspace().settings().japan();
    EXPECT_EQ(bag.value<QString>(QStringLiteral("themeImage")), QStringLiteral("theme2"));
    EXPECT_EQ(bag.value<double>(QStringLiteral("weekdayBgColorOpacity")), 0.5);
    // Other stored bag keys survive a bag patch.
    EXPECT_EQ(bag.desktopWeekendDefaultsVersion(), 1);

    // The agenda switch lands in the bag key of the effective scroll direction.
    await(r.updateSettings(Json{{"showAgenda", true}, {"scrollDirection", "vertical"}}));
    EXPECT_EQ(r.workspace().settings().japan().value<bool>(QStringLiteral("monthEventListOpen")), true);
    // The direction comes in the same patch as the switch and already decides which key is
    // written. The horizontal key becomes false, while the vertical one keeps the true from
    // before.
    await(r.updateSettings(Json{{"showAgenda", false}, {"scrollDirection", "horizontal"}}));
    EXPECT_EQ(r.workspace().settings().japan().value<bool>(QStringLiteral("horizontalMonthEventListVisible")), false);
    EXPECT_EQ(r.workspace().settings().japan().value<bool>(QStringLiteral("monthEventListOpen")), true);
    EXPECT_EQ(r.workspace().settings().japan().value<QString>(QStringLiteral("themeImage")), QStringLiteral("theme2"));
    // None of the updates touched calendars or events, so the revision is still the one from
    // start-up.
    EXPECT_EQ(r.revision(), 1);
}

TEST(WorkspaceRepositoryIds, NewIdsAreUpperCaseVersion4)
{
    const QString id = WorkspaceRepository::newId();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    // In the usual 8-4-4-4-12 form of a UUID, index 14 is the first character of the third group,
    // which holds the version digit.
    EXPECT_EQ(id[14], QChar(u'4'));
    EXPECT_NE(id, WorkspaceRepository::newId());
}

} // namespace
