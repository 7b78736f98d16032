#pragma once

#include "shared/models/app_settings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/event_trash_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/clock.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace event_service_testing {

// The text must be a valid ISO 8601 instant, because the parsed optional is dereferenced
// unchecked.
inline Instant at(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// An account engine over a document fixture; writes are recorded, not applied.
class FakeEngine final : public CalendarSyncEngine {
public:
    explicit FakeEngine(Json document) { setDocument(std::move(document)); }

    // Allocates a new snapshot even for equal content, so a reader that compares snapshot pointers
    // sees a change. The snapshot is replaced before listeners are told, so one that reads at once
    // gets the new document.
    void setDocument(Json document)
    {
        snapshot_ = std::make_shared<const Json>(std::move(document));
        notifyListeners();
    }

    AccountSnapshot readSnapshot() const override { return snapshot_; }
    // Independent of the session: signing in as another user does not rebind the engine, which
    // lets a test create a mismatch between the two.
    std::optional<QString> userId() const override { return boundUser; }

    Task<QString> saveEvent(std::optional<qint64> expected, QString eventId, Json input) override
    {
        // A missing expected revision is logged as -1, which tells it apart from a real one.
        calls.append(QStringLiteral("saveEvent %1 %2").arg(eventId).arg(expected ? *expected : -1));
        lastInput = input;
        co_return eventId;
    }
    Task<> saveOccurrence(QString eventId, Json, qint64 expected) override
    {
        calls.append(QStringLiteral("saveOccurrence %1 %2").arg(eventId).arg(expected));
        co_return;
    }
    Task<QString> saveFutureSeries(QString eventId, bool del, QStringList, qint64, QString futureId, SharedJson future,
                                   SharedJson, QString, SharedJson) override
    {
        calls.append(QStringLiteral("saveFutureSeries %1 %2").arg(eventId).arg(del));
        // Without a future part there is no new series, so the original id is returned.
        co_return future ? futureId : eventId;
    }
    Task<QString> moveEvent(QString eventId, QString scope, QString newId, qint64, Json, std::optional<QString>,
                            SharedJson, SharedJson) override
    {
        calls.append(QStringLiteral("moveEvent %1 %2").arg(eventId, scope));
        co_return newId;
    }
    Task<> deleteEvent(QString eventId, qint64 expected) override
    {
        // Logged before the refusal is thrown, so a refused deletion still shows up in calls.
        calls.append(QStringLiteral("deleteEvent %1 %2").arg(eventId).arg(expected));
        if (refuseDeletes)
            throw CalendarSyncFailure(QStringLiteral("This event cannot be deleted."));
        co_return;
    }
    Task<> setTodoCompletion(QString eventId, QString day, bool completed) override
    {
        // The flag is logged as a number, 1 for done and 0 for not done.
        calls.append(QStringLiteral("todo %1 %2 %3").arg(eventId, day).arg(completed));
        co_return;
    }
    // Counts the requests and starts nothing; tests use the count to see which writes asked for a
    // sync.
    void scheduleLocalChangeSync() override { ++syncRequests; }
    // From here on the engine reports a finished, conflict-free sync with constant counters, so no
    // test has to wait for a baseline.
    QString phase() const override { return QStringLiteral("COMPLETED"); }
    bool baselineReady() const override { return true; }
    qint64 activationCount() const override { return 1; }
    qint64 dataGeneration() const override { return 1; }
    int conflictCount() const override { return 0; }

    std::optional<QString> boundUser = QStringLiteral("7");
    QStringList calls;
    Json lastInput;
    int syncRequests = 0;
    bool refuseDeletes = false;

private:
    AccountSnapshot snapshot_;
};

class FakeAccountService final : public DataSyncService {
public:
    // No session is set here, so the service starts signed out even though the engine already
    // holds a document.
    explicit FakeAccountService(Json document) : engine_(std::move(document)) {}

    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return ApiConfiguration::current(); }
    // The interface hands out a mutable engine from a const method, hence the cast. It is valid as
    // long as the service object itself is not declared const.
    CalendarSyncEngine &engine() const override { return const_cast<FakeEngine &>(engine_); }
    Task<> initialize() override
    {
        setInitialized();
        co_return;
    }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}

    // Replaces the session and leaves the engine alone. The id is a QVariant so that tests can
    // pass a number or a malformed text as well as the usual "7".
    void signIn(QVariant userId = QStringLiteral("7"))
    {
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("tok"),
                                                           std::move(userId));
    }
    void signOut() { session_.reset(); }
    FakeEngine &fake() { return engine_; }

private:
    SessionPtr session_;
    FakeEngine engine_;
};

// The account document of user 7: an own calendar, a read-only shared one, and
// events on both.
inline Json accountDocument()
{
    // The roles are chosen to differ: TEAM is VIEWER while its event S1 is EDITOR, so rights on
    // the event and on the calendar can be told apart. Instants and local times agree at nine
    // hours, as with 01:00Z and 10:00 in Tokyo for A1. S1 has no revision, and GONE is marked
    // deleted so that readers have a record to skip.
    return Json::parse(R"({
      "userId": "7",
      "records": {
        "OWN": {"type": "CALENDAR", "id": "OWN", "server": {"name": "Mine", "color": "#112233", "sortOrder": 0}},
        "TEAM": {"type": "CALENDAR", "id": "TEAM", "server": {"name": "Team", "effectiveRole": "VIEWER", "sortOrder": 1}},
        "A1": {"type": "EVENT", "id": "A1", "revision": 3,
               "server": {"calendarId": "OWN", "title": "Dentist", "allDay": false, "effectiveRole": "OWNER",
                          "start": {"instant": "2026-02-02T01:00:00Z", "localDateTime": "2026-02-02T10:00:00", "timeZone": "Asia/Tokyo"},
                          "end": {"instant": "2026-02-02T02:00:00Z", "localDateTime": "2026-02-02T11:00:00", "timeZone": "Asia/Tokyo"},
                          "reminders": [], "exceptions": [], "attachments": [],
                          "todo": {"marks": [{"date": "2026-02-02", "completed": true, "updatedAt": 1}]}}},
        "S1": {"type": "EVENT", "id": "S1",
               "server": {"calendarId": "TEAM", "title": "Standup", "allDay": false, "effectiveRole": "EDITOR",
                          "start": {"instant": "2026-02-03T00:00:00Z", "localDateTime": "2026-02-03T09:00:00", "timeZone": "Asia/Tokyo"},
                          "end": {"instant": "2026-02-03T00:15:00Z", "localDateTime": "2026-02-03T09:15:00", "timeZone": "Asia/Tokyo"},
                          "reminders": [], "exceptions": [], "attachments": []}},
        "GONE": {"type": "EVENT", "id": "GONE", "deleted": true, "server": {}}
      }})");
}

class EventServiceTest : public ::testing::Test {
protected:
    // The clock, the trash zone and the default trash store are global, so they are set before the
    // repository is initialized and before a test body can touch the trash.
    void SetUp() override
    {
        Clock::setInstance(&clock);
        EventTrashItem::setLocalZone(&TimeZoneDatabase::instance().zoneOrUtc(QStringLiteral("Asia/Tokyo")));
        EventTrashStore::setDefaultStore(prefs);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::defaults());
        testing_support::await(repo->initialize(QStringLiteral("Asia/Tokyo")));
    }
    // Runs before the members are destroyed. Without it the global clock pointer would outlive the
    // FakeClock it points to and reach into the next test.
    void TearDown() override
    {
        EventTrashStore::setDefaultStore(nullptr);
        EventTrashItem::setLocalZone(nullptr);
        Clock::setInstance(nullptr);
    }

    // Start and end are kept exactly as given, so tests can feed texts with an offset or an
    // unusual number of decimals. The calendar defaults to the guest's local one.
    static CalendarEvent timed(const QString &id, const char *start, const char *end,
                               const QString &calendar = QStringLiteral("mirvo:LOCAL"))
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = calendar;
        f.title = QStringLiteral("Event ") + id;
        f.start = QString::fromLatin1(start);
        f.end = QString::fromLatin1(end);
        f.timeZone = QStringLiteral("Asia/Tokyo");
        return CalendarEvent(f);
    }
    // The end date is exclusive: "2026-03-02" to "2026-03-03" covers 2 March alone.
    static CalendarEvent allDay(const QString &id, const char *start, const char *end)
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Day ") + id;
        f.start = QString::fromLatin1(start);
        f.end = QString::fromLatin1(end);
        f.allDay = true;
        f.timeZone = QStringLiteral("Asia/Tokyo");
        return CalendarEvent(f);
    }
    // Turns a copy of the event into an endless daily series; the other fields stay as they were.
    static CalendarEvent daily(CalendarEvent e)
    {
        return e.copyWith({.recurrence = shared_json::share(Json::parse(
                               R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})"))});
    }

    // Saves through the service, so its field and revision checks apply. The returned id can
    // differ from the one passed in, as when an event moves to another calendar.
    QString saveGuest(const CalendarEvent &e)
    {
        return testing_support::await(service().save(e, MirvoEventService::guestIdentity));
    }
    // The service works on the current repository object, so build a new one after repo has been
    // replaced.
    MirvoEventService service() { return MirvoEventService(*repo, guestSync); }

    FakeClock clock{at("2026-02-01T00:00:00Z")};
    // Holds both the workspace and the trash, so a second repository built over it finds what the
    // first one stored.
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    LocalDataSyncService guestSync;
    // Held by pointer so that a test can swap in a newly loaded repository. Declared last, it is
    // destroyed first, before the clock and preferences it was used with.
    std::unique_ptr<WorkspaceRepository> repo;
};

} // namespace event_service_testing
