/*
 * Turns a workspace kept outside the account into draft records of the account document, then
 * guards the point at which the import may be finalized. prepareGuestImport works inside one
 * commit: it picks account ids, builds calendar and event drafts plus completion intents, and
 * stores a guestMigration entry with the archived source and both id maps. guestImportReady reads
 * that entry together with the queues and reports when nothing is left to send.
 * beginGuestImportFinalization comes last: it raises a flag, waits for earlier commits and checks
 * the migration's identity again.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/models/workspace.h"
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"
#include "shared/utils/uuid.h"

#include <QRegularExpression>

// The guest workspace moved into the account: its calendars and events become
// drafts of the account document under one migration, which the account
// service completes only once every draft is confirmed by the service.

namespace {

using account_json::field;
using account_json::flagged;
using account_json::mapField;

constexpr const char *kImportChanged = "Local data changed since the pending import. The original copy is retained.";
constexpr const char *kImportNotReady = "Wait for local imports to synchronize before removing their guest copies.";
constexpr qint64 kBuiltInCalendarColor = 0xFF526B4E;

[[noreturn]] void refuseImport(const char *message) { throw CalendarSyncFailure(QString::fromLatin1(message)); }

// Only calendars and events take part, so a changed setting alone does not make a prepared import
// look different. The comparison is on serialized text, which means that reordered list entries do
// count as a change.
std::string importFingerprint(const Json &workspace)
{
    return Json{{"calendars", field(workspace, "calendars")}, {"events", field(workspace, "events")}}.dump();
}

// Pending means anything but a literal true in completed: an entry that lacks the flag is still
// pending.
const Json *pendingGuestMigration(const Json &document)
{
    const Json *migration = mapField(document, "guestMigration");
    return migration && field(*migration, "completed") != true ? migration : nullptr;
}

// The same import again is a no-op; other guest data would diverge from the drafts.
bool importAlreadyPrepared(const Json &document, const std::string &print)
{
    const Json *migration = pendingGuestMigration(document);
    if (!migration)
        return false;
    // The print is worked out again from the stored archive, so the archive must keep the shape of
    // the workspace JSON. On a mismatch the exception leaves the pending migration as it was.
    if (importFingerprint(field(*migration, "archive")) != print)
        refuseImport(kImportChanged);
    return true;
}

// A guest id survives if it is a version 4 UUID once the prefix is gone and the letters are upper
// case: mirvo:1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b loses its prefix and is kept, while mirvo:LOCAL
// gets a fresh UUID. An id already used in the document or by this import is replaced too, so the
// caller must put a record into `added` before asking for the next id.
std::string importedAccountId(const QString &guestId, const Json &document, const Json &added)
{
    static const QRegularExpression v4(
        QStringLiteral("^[A-F0-9]{8}-[A-F0-9]{4}-4[A-F0-9]{3}-[89AB][A-F0-9]{3}-[A-F0-9]{12}$"));
    QString id = guestId;
    if (id.startsWith(QLatin1String("mirvo:")))
        id.remove(0, 6);
    id = id.toUpper();
    const Json *records = mapField(document, "records");
    if (v4.match(id).hasMatch() && !(records && records->contains(id.toStdString()))
        && !added.contains(id.toStdString()))
        return id.toStdString();
    return uuid::newV4().toUpper().toStdString();
}

// The civil day a completed single event counts for, in the guest's zone.
QString importCompletionDay(const CalendarEvent &event, const QString &zoneName)
{
    // An all-day start is already a date; converting it through a zone could shift it to a
    // neighbouring day.
    if (event.allDay())
        return event.start().left(10);
    // A timed start is converted first, since 23:30 UTC on 1 March is already 2 March in Tokyo.
    // Without a localDateTime the result is an empty string.
    const Json end = CalendarEventCodec::endpoint(event.start(), zoneName);
    return json::optString(end, "localDateTime").value_or(QString()).left(10);
}

} // namespace

Task<> AccountCalendarSyncEngine::prepareGuestImport(Workspace workspace)
{
    if (field(*d_->document, "baselineReady") != true)
        refuseImport("Complete the initial synchronization before importing local calendars.");
    auto archive = std::make_shared<const Json>(workspace.toJson());
    const std::string print = importFingerprint(*archive);
    // Spares a commit when the import is already in place. The same test runs again inside the
    // commit, because the document may have changed by the time the callback runs.
    if (importAlreadyPrepared(*d_->document, print))
        co_return;
    // The archive must be taken before this move, which leaves `workspace` without dependable
    // content.
    auto guest = std::make_shared<const Workspace>(std::move(workspace));
    auto committing = commit_(
        [guest, archive, print](Json &document, const CalendarCommitContext &context) {
            if (importAlreadyPrepared(document, print))
                return;
            const QString zoneName = guest->settings().timezone();
            TimeZoneDatabase::instance().require(zoneName);
            // Gathered apart and written at the end: a new key of the document
            // would move the ones a reference holds.
            Json records = Json::object(), hidden = Json::array(), intents = Json::object();
            std::optional<std::string> defaultCalendar;

            // Imported calendars go after the listed ones: sort orders 0 and 3 give n = 4, and a
            // document without calendars starts at 0.
            long long order = -1;
            bool ownsACalendar = false;
            if (const Json *existing = mapField(document, "records"))
                for (const auto &[id, record] : existing->items())
                    if (account_json::listedCalendar(record)) {
                        order = std::max(order, account_json::calendarSortOrder(account_json::currentInput(record)));
                        ownsACalendar = ownsACalendar || account_json::ownedCalendar(record);
                    }
            long long n = order + 1;

            Json calendarMap = Json::object(), eventMap = Json::object();
            const qint64 now = context.now.millis();
            for (const MirvoCalendar &calendar : guest->calendars()) {
                // Gathered before the calendar is handled, as having no live events is part of the
                // test for skipping it. Deleted events get no draft.
                std::vector<const CalendarEvent *> events;
                for (const CalendarEvent &event : guest->events())
                    if (event.calendarId() == calendar.id() && !event.deletedAt())
                        events.push_back(&event);
                const bool untouchedBuiltIn = calendar.id() == QLatin1String("mirvo:LOCAL")
                    && calendar.name() == QLatin1String("Mirvo") && calendar.color() == kBuiltInCalendarColor
                    && events.empty();
                // The untouched built-in calendar is dropped only if the account already owns one.
                // When skipped it gets no entry in calendarMap, uses up no sort position and
                // cannot become the default.
                if (untouchedBuiltIn && ownsACalendar)
                    continue;
                const std::string calendarId = importedAccountId(calendar.id(), document, records);
                calendarMap[calendar.id().toStdString()] = calendarId;
                // The record has no server part yet. It enters `records` before its events ask for
                // ids, which keeps their ids apart from this one.
                records[calendarId] = {{"id", calendarId},
                                       {"type", "CALENDAR"},
                                       {"draft",
                                        {{"name", calendar.name().toStdString()},
                                         {"color", account_json::calendarColorText(calendar.color())},
                                         {"sortOrder", n}}},
                                       {"revision", 1}};
                if (!calendar.visible())
                    hidden.push_back(calendarId);
                if (guest->settings().defaultCalendarId() == calendar.id())
                    defaultCalendar = calendarId;

                for (const CalendarEvent *event : events) {
                    // Reminders must lie between 0 and 525600 and not repeat. indexOf returns the
                    // first position, so in 10, 30, 10 the last entry yields 0 instead of 2 and is
                    // refused.
                    const QList<qint64> &reminders = event->reminders();
                    for (qsizetype i = 0; i < reminders.size(); ++i)
                        if (reminders[i] < 0 || reminders[i] > 525600 || reminders.indexOf(reminders[i]) != i)
                            refuseImport(
                                "A local event has reminders the calendar sync protocol cannot preserve. Local "
                                "data was retained.");
                    const std::string eventId = importedAccountId(event->id(), document, records);
                    eventMap[event->id().toStdString()] = eventId;
                    Json draft = CalendarEventCodec::toInput(*event, zoneName, json::fromStd(calendarId));
                    // Occurrences keep pointing to their series under its new id.
                    const std::string oldPrefix = event->id().toStdString() + "/";
                    if (Json &exceptions = draft["exceptions"]; exceptions.is_array())
                        for (Json &exception : exceptions) {
                            if (!exception.is_object() || !exception.contains("occurrenceKey"))
                                continue;
                            Json &key = exception["occurrenceKey"];
                            // With event id G1 now E9, G1/2024-05-01 becomes E9/2024-05-01. The
                            // slash in the prefix keeps the keys of an event named G10 from
                            // matching.
                            if (key.is_string() && key.get_ref<const std::string &>().rfind(oldPrefix, 0) == 0)
                                key = eventId + "/" + key.get<std::string>().substr(oldPrefix.size());
                        }
                    records[eventId] = {{"id", eventId},
                                        {"type", "EVENT"},
                                        {"revision", 1},
                                        {"draft", normalizeEvent_(draft, json::fromStd(eventId))}};

                    QSet<QString> done = event->completedDates();
                    if (event->completed())
                        done.insert(importCompletionDay(*event, zoneName));
                    // Days marked incomplete are taken out last, so they win over both
                    // completedDates and the day derived from the completed flag.
                    for (const QString &day : event->incompleteDates())
                        done.remove(day);
                    // A QSet has no stable order; sorting makes the intents come out in the same
                    // order for the same event.
                    QStringList days(done.begin(), done.end());
                    days.sort();
                    for (const QString &day : days) {
                        validateDate_(Json(day.toStdString()));
                        intents[eventId + ":" + day.toStdString()] = {{"eventId", eventId},
                                                                      {"date", day.toStdString()},
                                                                      {"completed", true},
                                                                      {"clientUpdatedAt", now}};
                    }
                }
                ++n;
            }
            // First write to the document: a refusal in the loop above has left it untouched.
            for (auto it = records.begin(); it != records.end(); ++it)
                document["records"][it.key()] = std::move(it.value());
            if (!hidden.empty()) {
                Json &list = account_json::member(document, "hidden");
                if (!list.is_array())
                    list = Json::array();
                for (Json &id : hidden)
                    list.push_back(std::move(id));
            }
            // Without a mapped default the document keeps the choice it had.
            if (defaultCalendar)
                account_json::member(document, "defaultCalendarId") = *defaultCalendar;
            if (!intents.empty()) {
                Json &all = document["todoIntents"];
                if (!all.is_object())
                    all = Json::object();
                for (auto it = intents.begin(); it != intents.end(); ++it)
                    all[it.key()] = std::move(it.value());
            }
            // Null if the document has no epoch yet. checkGuestImportIdentity_ lets a null pass
            // and otherwise demands the same epoch.
            const Json epoch = field(document, "dataEpoch");
            account_json::member(document, "guestMigration") = {{"id", uuid::newV4().toUpper().toStdString()},
                                                                {"dataEpoch", epoch},
                                                                {"archive", *archive},
                                                                {"calendarMap", std::move(calendarMap)},
                                                                {"eventMap", std::move(eventMap)},
                                                                {"completed", false}};
        },
        {.localMutation = true});
    co_await std::move(committing);
}

// Missing maps count as empty. The queues are those of the entire document, so an unrelated edit
// that waits to be sent holds the import back as well.
bool AccountCalendarSyncEngine::guestImportReady() const
{
    const Json &document = *d_->document;
    const Json *commands = mapField(document, "pendingCommands");
    const Json *outbox = mapField(document, "outbox");
    const Json *intents = mapField(document, "todoIntents");
    return pendingGuestMigration(document) && field(document, "baselineReady") == true && !d_->roundRunning
        && (!outbox || outbox->empty()) && (!commands || commands->empty()) && pendingCount() == 0
        && conflictCount() == 0 && field(document, "pendingAck") != true && (!intents || intents->empty());
}

void AccountCalendarSyncEngine::checkGuestImportIdentity_(const QString &migrationId, const QString &dataEpoch) const
{
    const Json &document = *d_->document;
    const Json *migration = pendingGuestMigration(document);
    const std::optional<QString> epoch = json::optString(document, "dataEpoch");
    // A document without an epoch is refused too, as an empty optional differs from any QString.
    if (!guestImportReady() || !migration || json::optString(*migration, "id") != migrationId || epoch != dataEpoch)
        refuseImport(kImportNotReady);
    if (const Json &own = field(*migration, "dataEpoch");
        !own.is_null() && json::optString(*migration, "dataEpoch") != epoch)
        refuseImport(kImportNotReady);
}

// On success importFinalizing is still set when the coroutine returns; a failed identity check
// clears it.
Task<> AccountCalendarSyncEngine::beginGuestImportFinalization(QString dataEpoch, QString migrationId)
{
    State *const d = d_.get();
    if (d->importFinalizing || d->signingOut || d->roundRunning || d->runningRound)
        refuseImport("A calendar operation is in progress.");
    // Raised before the first suspension, so a second call that arrives during the wait is refused
    // above.
    d->importFinalizing = true;
    const auto alive = d->lifetime.watch();
    {
        // The local shared_ptr keeps the chain alive should the engine go away during the wait.
        // Acquiring it lets earlier commits finish, and leaving the block gives the turn back
        // before the check.
        const std::shared_ptr<SerialChain> chain = d->commits;
        auto settled = co_await chain->acquire();
    }
    // `d` may dangle after the wait, so the engine is not touched until this test has passed.
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    try {
        checkGuestImportIdentity_(migrationId, dataEpoch);
    } catch (...) {
        d->importFinalizing = false;
        throw;
    }
}
