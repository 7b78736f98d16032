/*
 * Builds the account documents an engine starts from and the numbered edits it then makes. Nothing
 * here keeps a counter: ids and the choice between kinds of edit follow from the number alone, so
 * two processes that agree on a number agree on the content without exchanging it. For bare
 * commits, applyCommit changes the document and expectedAfter replays the same rule without an
 * engine; stateOf reduces a real document to the form that can be compared with it. The stream and
 * point edits instead go through the engine's public saveEvent and moveEvent, on a document from
 * pushSeedText.
 */
#include "sync_kill_plan.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/utils/json.h"

#include <QFile>
#include <QSslCertificate>

namespace sync_kill {

namespace {

// The id is used as the record's id, as the server copy's eventId and in the title. Callers must
// store the record under that same id, because stateOf reads only the keys.
Json killEventRecord(const QString &id)
{
    const std::string text = id.toStdString();
    return {{"id", text},
            {"type", "EVENT"},
            {"server",
             {{"eventId", text},
              {"calendarId", "KILL-CAL"},
              {"title", "Event " + text},
              {"notes", "Notes long enough that the document passes the worker threshold."},
              {"start", {{"instant", "2026-03-01T01:00:00.000Z"}, {"timeZone", "Asia/Tokyo"}}},
              {"end", {{"instant", "2026-03-01T02:00:00.000Z"}, {"timeZone", "Asia/Tokyo"}}},
              {"version", 1}}},
            {"revision", 1}};
}

// Commits 3, 7, 11 and so on hide an id, the others add a record. applyCommit and expectedAfter
// both ask this function, so the rule can be changed here without the two drifting apart.
bool hidesOnly(long long commit) { return commit % 4 == 3; }

} // namespace

ApiConfiguration configurationFor(quint16 port)
{
    ServerSettings settings = ServerSettings::builtIn();
    // Only the overseas host is redirected, so the region passed below has to stay overseas for
    // requests to reach the local port.
    settings.overseasApiHost = QStringLiteral("127.0.0.1:%1").arg(port);
    return ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production, settings);
}

QSslConfiguration tlsFor(const QString &authorityPem)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the default authorities rather than adding to them, so only a server whose
    // certificate chains to this PEM file passes the peer check.
    configuration.setCaCertificates(QSslCertificate::fromPath(authorityPem, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

QString seedText(const QString &deviceId)
{
    Json records = Json::object();
    records["KILL-CAL"] = {{"id", "KILL-CAL"}, {"type", "CALENDAR"}, {"server", {{"name", "Kill"}}}, {"revision", 1}};
    for (int i = 0; i < kSeedEvents; ++i) {
        const QString id = QStringLiteral("S%1").arg(i);
        records[id.toStdString()] = killEventRecord(id);
    }
    Json document = {{"version", 1},          {"userId", kUser.toStdString()}, {"deviceId", deviceId.toStdString()},
                     {"records", records},    {"outbox", Json::object()},      {"hidden", Json::array()},
                     {"baselineReady", false}, {"scope", {{"type", "ALL"}, {"displayTimeZone", "Asia/Tokyo"}, {"revision", 1}}}};
    return json::dumpString(document);
}

// This is no coroutine: it hands back the task of the seam. The change captures id and hide by
// value because it may run after this function has returned.
Task<> applyCommit(AccountCalendarSyncEngine &engine, long long commit)
{
    const QString id = QStringLiteral("E%1").arg(commit);
    const bool hide = hidesOnly(commit);
    return AccountEngineSeam::commit(
        engine,
        [id, hide](Json &document, const CalendarCommitContext &) {
            if (hide)
                document["hidden"] = Json::array({id.toStdString()});
            else
                document["records"][id.toStdString()] = killEventRecord(id);
        },
        {.localMutation = true});
}

State expectedAfter(long long commit)
{
    State s;
    // The order matters, since State compares the ids as a list: calendar, seed events, then added
    // events. S2 comes before S10 and E0 after both, which is insertion order and not sorted
    // order.
    s.recordIds << QStringLiteral("KILL-CAL");
    for (int i = 0; i < kSeedEvents; ++i)
        s.recordIds << QStringLiteral("S%1").arg(i);
    // The bound is inclusive, so -1 skips the loop and leaves the seed. For commit 4 it adds E0,
    // E1, E2 and E4 and sets hidden to E3, which gets no record.
    for (long long i = 0; i <= commit; ++i) {
        if (hidesOnly(i))
            s.hidden = QStringLiteral("E%1").arg(i);
        else
            s.recordIds << QStringLiteral("E%1").arg(i);
    }
    return s;
}

State stateOf(const Json &document)
{
    State s;
    // A document without a records object yields an empty list instead of an error, so the
    // difference shows up in the comparison with the expected state.
    if (const Json *records = json::find(document, "records"); records && records->is_object())
        for (auto it = records->begin(); it != records->end(); ++it)
            s.recordIds << QString::fromStdString(it.key());
    if (const Json *hidden = json::find(document, "hidden"); hidden && hidden->is_array() && !hidden->empty())
        s.hidden = QString::fromStdString(hidden->back().get<std::string>());
    return s;
}

// ---- the push plans

namespace {

Json paddingRecord(int n)
{
    // The number is padded with zeros to twelve digits, so 7 ends in 000000000007 and each id has
    // the same length as long as n fits.
    const std::string id = QStringLiteral("P0000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString();
    Json server = pushEventInput(QStringLiteral("Padding %1").arg(n));
    server["eventId"] = id;
    // Overwrites the null notes of pushEventInput; the text gives each padding record some size.
    server["notes"] = "Notes long enough that the document passes the worker threshold.";
    server["version"] = 1;
    return {{"id", id}, {"type", "EVENT"}, {"server", std::move(server)}, {"revision", 1}};
}

} // namespace

QString pushSeedText(const QString &deviceId, const QString &dataEpoch, const Json &server)
{
    Json records = Json::object();
    for (auto it = server.begin(); it != server.end(); ++it) {
        // The server copies carry no type of their own, so the presence of eventId decides: with
        // it the record is an event, without it a calendar.
        const Json &type = it.value().contains("eventId") ? Json("EVENT") : Json("CALENDAR");
        records[it.key()] = {{"id", it.key()}, {"type", type}, {"server", it.value()}, {"revision", 1}};
    }
    for (int i = 0; i < kSeedEvents; ++i) {
        Json record = paddingRecord(i);
        // The id is copied out first, because the move in the next statement empties the record.
        const std::string id = record.at("id").get<std::string>();
        records[id] = std::move(record);
    }
    Json document = {{"version", 1},
                     {"userId", kUser.toStdString()},
                     {"deviceId", deviceId.toStdString()},
                     {"records", records},
                     {"outbox", Json::object()},
                     {"hidden", Json::array()},
                     {"baselineReady", true},
                     {"dataEpoch", dataEpoch.toStdString()},
                     {"scope", {{"type", "ALL"}, {"displayTimeZone", "Asia/Tokyo"}, {"revision", 1}}}};
    return json::dumpString(document);
}

Json pushEventInput(const QString &title)
{
    const auto at = [](const char *local, const char *instant) {
        // The local time and the instant must name the same moment: 09:00 in Tokyo is 00:00 UTC,
        // nine hours earlier.
        return Json{{"instant", instant}, {"localDateTime", local}, {"timeZone", "Asia/Tokyo"}};
    };
    return {{"calendarId", kPushCalendar.toStdString()},
            {"title", title.toStdString()},
            {"notes", nullptr},
            {"location", nullptr},
            {"color", nullptr},
            {"allDay", false},
            {"start", at("2026-05-01T09:00:00", "2026-05-01T00:00:00.000Z")},
            {"end", at("2026-05-01T10:00:00", "2026-05-01T01:00:00.000Z")},
            {"recurrence", nullptr},
            {"exceptions", Json::array()},
            {"reminders", Json::array()},
            {"attachments", Json::array()}};
}

// Steps 2, 5 and 8 retitle; 0, 1, 3, 4, 6 and 7 create.
bool streamRetitles(long long step) { return step % 3 == 2; }

QString streamEventId(long long step)
{
    // A retitling step takes the number of the step before it: step 5 yields the id ending in 4,
    // which step 4 created.
    const long long created = streamRetitles(step) ? step - 1 : step;
    return QStringLiteral("E0000000-0000-4000-8000-%1").arg(created, 12, 10, QLatin1Char('0'));
}

QString streamTitle(long long step) { return QStringLiteral("Step %1").arg(step); }

// Steps have to run in order, since a retitle looks up the event of the step before in the
// engine's snapshot.
Task<> applyStreamStep(AccountCalendarSyncEngine &engine, long long step)
{
    const QString id = streamEventId(step);
    std::optional<qint64> revision;
    if (streamRetitles(step)) {
        const Json *record = json::find(*engine.readSnapshot(), "records");
        record = record ? json::find(*record, id.toStdString()) : nullptr;
        // Without this check the revision would stay empty, and the retitle would become the same
        // kind of call that creates an event.
        if (!record)
            throw std::runtime_error("the retitled event is missing");
        const Json *stored = json::find(*record, "revision");
        revision = stored ? json::asInt(*stored) : std::nullopt;
    }
    auto saving = engine.saveEvent(revision, id, pushEventInput(streamTitle(step)));
    co_await std::move(saving);
}

Task<> applyPointEdit(AccountCalendarSyncEngine &engine, long long edit)
{
    // Any number other than 0 takes the move below.
    if (edit == 0) {
        auto saving = engine.saveEvent(std::nullopt, streamEventId(0), pushEventInput(streamTitle(0)));
        co_await std::move(saving);
        co_return;
    }
    Json destination = pushEventInput(QStringLiteral("Moved"));
    destination["calendarId"] = kMoveCalendar.toStdString();
    auto moving = engine.moveEvent(kMovedEvent, QStringLiteral("SERIES"), kMoveDestination, 1, destination,
                                   std::nullopt, nullptr, nullptr);
    co_await std::move(moving);
}

} // namespace sync_kill
