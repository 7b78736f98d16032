/*
 * Changes the account's calendar records and two device settings inside commits: each public
 * coroutine hands commit_ a lambda that edits the account document in place, then awaits it.
 * Saving and deleting wrap the document in an AccountWorkingCopy and leave the work to a helper
 * that finishes its checks before it writes to a record. A failed check throws CalendarSyncFailure
 * out of the lambda. Revisions tie the steps together: the caller passes back the one it saw, a
 * mismatch is refused, and a successful edit stores a following one.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <algorithm>
#include <set>

// The account's calendars: create, rename and recolour (a draft), delete (a
// delete mark) as local commits that the push sends; the default calendar and
// the hidden list as plain commits that stay on this device.

namespace {

using account_json::field;
using account_json::flagged;
using account_json::mapField;
using account_json::present;

[[noreturn]] void refuse(const char *message) { throw CalendarSyncFailure(QString::fromLatin1(message)); }

// Accepts null, so the result of a record lookup can be tested directly; an unknown id and a
// record of another type both give false.
bool isCalendar(const Json *record) { return record && field(*record, "type") == "CALENDAR"; }

using account_json::listedCalendar;
using account_json::ownedCalendar;

// The record's revision as the calendar view shows it: 1 when absent.
qint64 viewRevision(const Json &record)
{
    // A value that is not an integer, or one that asInt cannot read, also counts as 1.
    const Json &revision = field(record, "revision");
    return revision.is_number_integer() ? json::asInt(revision).value_or(1) : 1;
}

} // namespace

// Creates the calendar when no record has this id, otherwise edits that record's draft. Returns
// the id in both cases, which is how a caller learns the id of a new calendar.
QString AccountCalendarSyncEngine::saveCalendarIn_(AccountWorkingCopy &copy, qint64 color,
                                                   std::optional<qint64> expectedRevision, const std::string &id,
                                                   const QString &name)
{
    Json *existing = copy.record(id);
    Json input;
    if (existing) {
        if (!isCalendar(existing) || !ownedCalendar(*existing) || flagged(*existing, "removed"))
            refuse("Calendar is read-only.");
        // Without an expected revision this check is skipped and the edit applies to whatever is
        // stored.
        if (expectedRevision && *expectedRevision != viewRevision(*existing))
            refuse("This calendar changed. Reopen the editor before saving.");
        if (present(*existing, "conflict"))
            refuse("Resolve the calendar conflict first.");
        // An earlier draft wins over the server copy, so a second edit builds on the first instead
        // of dropping it.
        if (const Json *draft = mapField(*existing, "draft"))
            input = *draft;
        else
            input = calendarInput_(field(*existing, "server"));
        input["sortOrder"] = account_json::calendarSortOrder(input);
    } else {
        // A new calendar goes after the listed ones: orders 0 and 3 give 4, and no listed calendar
        // gives 0. The result is capped at maxSortOrder.
        std::optional<qint64> largest;
        for (const Json &record : copy.records())
            if (listedCalendar(record)) {
                const Json *current = CalendarSyncEngine::recordInput(record);
                const qint64 order = current ? account_json::calendarSortOrder(*current) : 0;
                largest = largest ? std::max(*largest, order) : order;
            }
        input = {{"sortOrder", largest ? std::min(*largest + 1, account_json::maxSortOrder) : 0}};
    }
    input["name"] = name.toStdString();
    input["color"] = account_json::calendarColorText(color);

    // Starting from a copy keeps the fields not set below, such as the server copy that later
    // merges use as their base.
    Json record = existing ? *existing : Json::object();
    const qint64 revision = existing ? account_json::revisionAfter(viewRevision(*existing)) : 1;
    record["id"] = id;
    record["type"] = "CALENDAR";
    record["draft"] = std::move(input);
    record["revision"] = revision;
    // Saving also clears a delete mark, as a delete-marked calendar is not refused above.
    record["deleted"] = false;
    if (existing)
        *existing = std::move(record);
    else
        copy.addRecord(id, std::move(record));
    return json::fromStd(id);
}

// Marks the calendar as deleted but keeps its record. Refused while any of its events still has
// unsent work, or when fewer than two calendars are listed.
void AccountCalendarSyncEngine::deleteCalendarIn_(AccountWorkingCopy &copy, const std::string &id,
                                                  qint64 expectedRevision)
{
    const Json *calendar = copy.record(id);
    if (!isCalendar(calendar))
        refuse("Calendar no longer exists.");
    int count = 0;
    for (const Json &record : copy.records())
        count += listedCalendar(record) ? 1 : 0;
    if (count < 2)
        refuse("Keep at least one calendar.");
    if (viewRevision(*calendar) != expectedRevision)
        refuse("This calendar changed. Reopen it before deleting.");
    if (!ownedCalendar(*calendar) || present(*calendar, "conflict"))
        refuse("Calendar cannot be deleted.");

    // Ids of the events in this calendar, matched below against queued work.
    std::set<std::string> events;
    bool unsent = false;
    for (auto it = copy.records().begin(); it != copy.records().end(); ++it) {
        const Json &record = it.value();
        if (field(record, "type") != "EVENT")
            continue;
        const Json *draft = mapField(record, "draft");
        // A draft decides where an event belongs: one whose draft names calendar B counts for B,
        // even if its server copy still names A.
        const Json &calendarId = draft ? field(*draft, "calendarId") : field(field(record, "server"), "calendarId");
        if (calendarId != id)
            continue;
        // Both the record's own id and its map key are kept, so queued work that names either one
        // is found.
        events.insert(account_json::text(record, "id").value_or(it.key()));
        events.insert(it.key());
        for (const char *key : {"draft", "conflict", "_workflowId", "_producerCommandId", "_deferredTail"})
            unsent = unsent || present(record, key);
        unsent = unsent || flagged(record, "deleted");
    }
    // A missing or non-text value matches no event.
    const auto names = [&events](const Json &map, std::string_view key) {
        const std::optional<std::string> value = account_json::text(map, key);
        return value && events.count(*value);
    };
    // Work already queued blocks the delete too, even when the event record itself carries no
    // pending mark.
    if (const Json *outbox = mapField(copy.document(), "outbox"))
        for (const Json &entry : *outbox)
            unsent = unsent || names(entry, "entityId");
    if (const Json *commands = mapField(copy.document(), "pendingCommands"))
        for (const Json &command : *commands)
            unsent = unsent || names(command, "sourceId");
    if (unsent)
        refuse("Synchronize pending event changes before deleting this calendar and its events.");

    Json &record = *copy.record(id);
    record["deleted"] = true;
    // The check above made expectedRevision equal to the stored revision, so this follows the
    // current one.
    record["revision"] = account_json::revisionAfter(expectedRevision);
    // Otherwise the default would go on naming a calendar marked as deleted.
    if (field(copy.document(), "defaultCalendarId") == id)
        copy.document().erase("defaultCalendarId");
}

Task<QString> AccountCalendarSyncEngine::saveCalendar(qint64 color, std::optional<qint64> expectedRevision,
                                                      std::optional<QString> calendarId, QString name)
{
    const QString trimmed = name.trimmed();
    // The length is counted in code points, so an emoji stored as two UTF-16 units counts once.
    // Spaces at the ends are not counted or saved.
    if (trimmed.isEmpty() || trimmed.toUcs4().size() > 100)
        refuse("Enter a calendar name of at most 100 characters.");
    // A given id that matches no record creates a calendar under that id.
    const std::string id = calendarId.value_or(uuid::newV4()).toStdString();
    // Shared with the lambda, which fills it during the commit; it is read only after the await.
    auto answer = std::make_shared<QString>();
    auto committing = commit_(
        [answer, language = requestLanguage, color, expectedRevision, id, trimmed](Json &document,
                                                                                   const CalendarCommitContext &) {
            AccountWorkingCopy copy(document, language);
            *answer = saveCalendarIn_(copy, color, expectedRevision, id, trimmed);
        },
        {.localMutation = true});
    co_await std::move(committing);
    const QString saved = *answer;
    co_return saved;
}

Task<> AccountCalendarSyncEngine::deleteCalendar(QString calendarId, qint64 expectedRevision)
{
    auto committing = commit_(
        [language = requestLanguage, id = calendarId.toStdString(), expectedRevision](Json &document,
                                                                                      const CalendarCommitContext &) {
            AccountWorkingCopy copy(document, language);
            deleteCalendarIn_(copy, id, expectedRevision);
        },
        {.localMutation = true});
    co_await std::move(committing);
}

Task<> AccountCalendarSyncEngine::setDefault(QString calendarId)
{
    auto committing = commit_(
        [language = requestLanguage, id = calendarId.toStdString()](Json &document, const CalendarCommitContext &) {
            AccountWorkingCopy copy(document, language);
            const Json *calendar = copy.record(id);
            if (!isCalendar(calendar))
                refuse("Calendar no longer exists.");
            // A record marked removed or deleted can still be in the document, so finding it is
            // not enough.
            if (!ownedCalendar(*calendar) || flagged(*calendar, "removed") || flagged(*calendar, "deleted"))
                refuse("Only an owned calendar can be the default.");
            account_json::member(document, "defaultCalendarId") = id;
        },
        {});
    co_await std::move(committing);
}

// Adds the ids to the hidden list or takes them out, without checking that such calendars exist.
// With [a, b] stored and [b, c] given, hiding leaves [a, b, c] and showing leaves [a].
Task<> AccountCalendarSyncEngine::setVisibility(QStringList calendarIds, bool visible)
{
    auto committing = commit_(
        [calendarIds, visible](Json &document, const CalendarCommitContext &) {
            // The stored list is rebuilt without duplicates or non-text entries, so erasing one
            // match below is enough to show a calendar again.
            std::vector<std::string> hidden;
            if (const Json &stored = field(document, "hidden"); stored.is_array())
                for (const Json &id : stored)
                    if (id.is_string()
                        && std::find(hidden.begin(), hidden.end(), id.get<std::string>()) == hidden.end())
                        hidden.push_back(id.get<std::string>());
            for (const QString &given : calendarIds) {
                const std::string id = given.toStdString();
                const auto at = std::find(hidden.begin(), hidden.end(), id);
                if (visible && at != hidden.end())
                    hidden.erase(at);
                else if (!visible && at == hidden.end())
                    hidden.push_back(id);
            }
            account_json::member(document, "hidden") = hidden;
        },
        {});
    co_await std::move(committing);
}
