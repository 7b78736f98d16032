/*
 * Brings the account document up to date from /sync/pull and reports through a PullRound what was
 * touched. pullWithCompensation_ drives pull_: after a full pull it runs incremental ones until
 * one ends without falling back to full, then makes sure the baseline is marked ready. pull_ keeps
 * its place (mode, page token, session, seen ids) in the document's `pull` member, so a later call
 * can go on where an earlier one stopped. After a request it reads the installed epoch afresh,
 * since the document may have been replaced meanwhile, and it lets go of its snapshot before
 * committing. quarantineEpoch_ is a plain change to a document, run inside a commit.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <unordered_set>

// The pull: the service's changes in pages, each page one commit; a changed
// history quarantines the local state of the old one and starts over in full.

namespace {

using account_json::field;
using account_json::mapField;
// Keys of the document are added with `member`: the map's own growth would
// copy every value, the records included.
using account_json::member;
using account_json::present;

// Both mode names go out in the request and are also stored under `pull.mode`, where a later pull
// compares them to decide whether it may resume.
const QString kFull = QStringLiteral("FULL");
const QString kIncremental = QStringLiteral("INCREMENTAL");
constexpr int kPageLimit = 500;
// One budget for all causes of a restart within a single pull_ call: two restarts are allowed, and
// a third cause ends the pull with a failure.
constexpr int kMaxRestarts = 2;
constexpr int kMaxCompensations = 3;
// Upper bound on the batch size the service announces: an announced 50 becomes 20, an announced 8
// stays 8.
constexpr int kMaxBatch = 20;

[[noreturn]] void failPull(const char *message, bool retryable = false)
{
    throw CalendarSyncFailure(QString::fromLatin1(message), retryable);
}

// Gives nullopt when no history has been adopted yet. pull_ relies on that to permit a request
// without an epoch and to accept the first reply's epoch without a quarantine.
std::optional<QString> documentEpoch(const Json &document)
{
    const Json &epoch = field(document, "dataEpoch");
    return epoch.is_string() ? std::optional<QString>(QString::fromStdString(epoch.get<std::string>())) : std::nullopt;
}

bool nonEmptyText(const Json &value) { return value.is_string() && !value.get_ref<const std::string &>().empty(); }

// Record keys that hold work the service has not heard of yet.
constexpr const char *kLocalWorkKeys[] = {"draft",       "conflict",       "blocked",          "_workflowId",
                                          "_activeCommand", "_deferredTail", "_move",           "_future",
                                          "_moveSourceId",  "_futureSourceId", "_producerCommandId", "_instances"};

bool holdsLocalWork(const Json &record)
{
    if (!record.is_object())
        return false;
    // A deletion is a flag and not a draft, so it is tested by value: `deleted: false` holds no
    // work.
    if (field(record, "deleted") == true)
        return true;
    // An empty object counts as no work. A record with `_instances: {}` and nothing else is
    // therefore left to the next full pull, while one changed occurrence in it is enough to keep
    // the record.
    for (const char *key : kLocalWorkKeys)
        if (const Json *value = present(record, key); value && !(value->is_object() && value->empty()))
            return true;
    return false;
}

// The ids a list-or-map of work items names under `key`.
void collectNamed(const Json &items, const char *key, std::unordered_set<std::string> &out)
{
    // Iterating a JSON object yields its values, so the loop below reads maps and lists alike. A
    // scalar has to be turned away first, because iterating one would yield the scalar itself.
    if (!items.is_object() && !items.is_array())
        return;
    for (const Json &item : items)
        if (const Json &id = field(item, key); id.is_string())
            out.insert(id.get<std::string>());
}

} // namespace

// ---- quarantine

void AccountCalendarSyncEngine::quarantineEpoch_(Json &document, const std::string &epoch, Instant now)
{
    // Without an epoch there is no earlier history to archive, and the call merely resets the
    // document and adopts `epoch`.
    if (field(document, "dataEpoch").is_string()) {
        // Only records with local work are kept: the server copies come back
        // with the full pull of the new history.
        std::unordered_set<std::string> named;
        collectNamed(field(document, "pendingCommands"), "sourceId", named);
        collectNamed(field(document, "outbox"), "entityId", named);
        collectNamed(field(document, "todoIntents"), "eventId", named);
        Json records = Json::object();
        if (const Json *all = mapField(document, "records"))
            for (auto it = all->begin(); it != all->end(); ++it)
                if (holdsLocalWork(it.value()) || named.contains(it.key()))
                    records[it.key()] = it.value();
        // This must come before the resets below: the old epoch, the records and the queues are
        // copied out of the document while they are still there.
        Json archive = {{"dataEpoch", document["dataEpoch"]},
                        {"userId", field(document, "userId")},
                        {"quarantinedAt", iso8601::formatUtcMicros(now).toStdString()},
                        {"records", std::move(records)}};
        // Members that are null are left out of the archive, so a reader of it has to expect any
        // of these keys to be absent.
        for (const char *key : {"outbox", "todoIntents", "guestMigration", "sharingPending", "pendingCommands"})
            if (const Json &value = field(document, key); !value.is_null())
                archive[key] = value;
        // Archives pile up in a list. A second change of history appends its own and leaves the
        // first as it was.
        Json &histories = member(document, "quarantinedHistories");
        if (!histories.is_array())
            histories = Json::array();
        histories.push_back(std::move(archive));
    }
    // Members not named from here on, such as `deviceId`, `scope`, `userId` and the list of
    // quarantined histories, survive the reset.
    for (const char *key : {"records", "outbox", "pendingCommands", "todoIntents"})
        member(document, key) = Json::object();
    member(document, "invalidations") = Json::array();
    // The cursor and the half-finished pull belong to the old history. Left in place, the next
    // request would send its cursor or page token against the new one.
    for (const char *key : {"cursor", "pull", "recurrenceSemanticVersion", "guestMigration", "sharingPending",
                            "retryAfter"})
        document.erase(key);
    // With `baselineReady` false and no stored `pull`, a pull that is given no mode chooses FULL.
    member(document, "baselineReady") = false;
    member(document, "pendingAck") = false;
    member(document, "dataEpoch") = epoch;
}

// ---- one pull

Task<bool> AccountCalendarSyncEngine::pull_(std::shared_ptr<PullRound> round, std::optional<QString> requested)
{
    // Asked again after the request and after the page's commit: the account can change while this
    // coroutine is suspended, and what follows must then not touch its state.
    const auto alive = d_->lifetime.watch();
    const CommitBurst burst(*d_);
    // Taken once, so that the diagnostics of one pull carry the generation it started under.
    const qint64 generation = d_->generation;
    // Captured by value in the page's commit, whose change then needs nothing of the engine's own
    // `requestLanguage`.
    const QString language = requestLanguage;
    QString mode;
    {
        // The order of choice is the caller's mode, then the mode of an unfinished pull, then
        // INCREMENTAL if the baseline is ready, else FULL. An interrupted full pull thus goes on
        // as FULL when the next call names no mode.
        const Json &stored = field(field(*d_->document, "pull"), "mode");
        mode = requested ? *requested
               : stored.is_string() ? QString::fromStdString(stored.get<std::string>())
               : field(*d_->document, "baselineReady") == true ? kIncremental
                                                                 : kFull;
    }
    int restarts = 0;
    const auto restartFull = [&] {
        // The targets gathered so far came from pages of the state being abandoned. The round's
        // `changed` and `fullPull` flags are kept, as those facts still hold.
        round->touched.clear();
        mode = kFull;
        ++restarts;
    };
    // One turn handles one page or one restart. The loop ends with the co_return after the last
    // page, or with an exception.
    for (;;) {
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        if (mode == kFull)
            round->fullPull = true;
        // Let go of before each commit, so that the commit finds the document it replaces held by none.
        AccountSnapshot document = d_->document;
        // `stored` and `cursor` refer into the snapshot held by `document`, so neither may be read
        // after `document.reset()`; `epoch` is a copy.
        const Json &stored = field(*document, "pull");
        // A stored page token is used only for its own mode. If an INCREMENTAL pull is requested
        // while a FULL one is stored, the request starts without the token, and the page's commit
        // replaces or erases the stored pull.
        const bool resuming = stored.is_object() && account_json::textIs(stored, "mode", mode.toStdString()) &&
                              !field(stored, "pageToken").is_null();
        const std::optional<QString> epoch = documentEpoch(*document);
        const Json &cursor = field(*document, "cursor");

        Json body = {{"contractVersion", 1},
                     {"deviceId", field(*document, "deviceId")},
                     {"scope", field(*document, "scope")},
                     {"mode", mode.toStdString()},
                     {"limit", kPageLimit}};
        // A full pull sends no cursor. A resumed incremental pull sends both cursor and page
        // token, since the stored cursor does not move until the last page.
        if (mode == kIncremental && !cursor.is_null())
            body["cursor"] = cursor;
        if (resuming)
            body["pageToken"] = stored["pageToken"];
        Json started = {{"roundID", d_->roundId ? Json(d_->roundId->toStdString()) : Json()},
                        {"mode", mode.toStdString()},
                        {"hasPageToken", resuming},
                        {"hasCursor", !cursor.is_null()}};
        if (resuming) {
            started["sessionID"] = field(stored, "session");
            started["snapshotSeq"] = field(stored, "snapshotSeq");
        }
        if (d_->diagnostics)
            d_->diagnostics->record(generation, QStringLiteral("PULL_PAGE"), started);

        RequestOptions options;
        options.body = shared_json::share(std::move(body));
        // Before the first pull has succeeded the document has no epoch to send, so the request is
        // told to accept that.
        options.allowNoEpoch = !epoch;
        // The failure is copied out of the handler because C++ does not allow co_await inside a
        // catch block, and both recoveries below have to await a commit.
        std::optional<CalendarSyncFailure> refused;
        Json received;
        try {
            auto asking = request(QStringLiteral("/sync/pull"), std::move(options));
            received = co_await std::move(asking);
        } catch (const CalendarSyncFailure &failure) {
            refused = failure;
        }
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        if (refused) {
            const std::optional<int> code = refused->code();
            // Read from the installed document and not from `epoch` above, which dates from before
            // the request.
            const std::optional<QString> current = documentEpoch(*d_->document);
            // The named history must differ from the installed one. If the refusal names none, or
            // names the same, a quarantine would change nothing, and the failure is thrown on to
            // the caller.
            if (code == 7121 && refused->dataEpoch() && refused->dataEpoch() != current && restarts < kMaxRestarts) {
                document.reset();
                auto quarantining = commit_(
                    [newEpoch = refused->dataEpoch()->toStdString()](Json &doc, const CalendarCommitContext &context) {
                        quarantineEpoch_(doc, newEpoch, context.now);
                    },
                    {});
                co_await std::move(quarantining);
                restartFull();
                continue;
            }
            // Milder than a quarantine: the place in the change stream is given up, but the
            // records, the outbox and the epoch stay, so local work remains where it is and the
            // full pull goes over it.
            if (code == 7105 && restarts < kMaxRestarts) {
                document.reset();
                auto dropping = commit_(
                    [](Json &doc, const CalendarCommitContext &) {
                        doc.erase("cursor");
                        doc.erase("pull");
                        member(doc, "baselineReady") = false;
                    },
                    {});
                co_await std::move(dropping);
                restartFull();
                continue;
            }
            // Everything else, including a refusal that arrives after the restarts are used up,
            // reaches the caller with its code intact.
            throw *refused;
        }

        // Shared with the page's commit rather than copied on this thread, and
        // freed on a worker: hundreds of events take longer than a frame to free.
        const AccountSnapshot page = account_document::share(std::move(received), workerThresholdBytes);
        const Json &reply = *page;
        // Checked before anything is committed, because the code below reads these three members
        // without testing their types again.
        if (!field(reply, "dataEpoch").is_string() || !field(reply, "changes").is_array() ||
            !field(reply, "hasMore").is_boolean())
            failPull("Incomplete calendar pull response.");
        const std::string replyEpoch = reply["dataEpoch"].get<std::string>();
        // The reply answers for another history than the installed one, so its page is dropped
        // unread and asked for again as a full pull. With no installed epoch the test is skipped,
        // and the page's commit adopts the reply's epoch.
        if (const std::optional<QString> current = documentEpoch(*d_->document);
            current && current->toStdString() != replyEpoch) {
            if (restarts >= kMaxRestarts)
                failPull("Calendar history keeps changing. Retry later.");
            document.reset();
            auto quarantining = commit_(
                [replyEpoch](Json &doc, const CalendarCommitContext &context) {
                    quarantineEpoch_(doc, replyEpoch, context.now);
                },
                {});
            co_await std::move(quarantining);
            restartFull();
            continue;
        }
        // A resumed page has to continue the very snapshot whose earlier pages are already
        // committed. Mixing two would make the list of seen ids, and the removals drawn from it,
        // wrong.
        if (resuming && (field(reply, "syncSessionId") != field(stored, "session") ||
                         field(reply, "snapshotSeq") != field(stored, "snapshotSeq")))
            failPull("Calendar pagination identity changed.");
        // Holds the page tokens handed out in this session, to stop a cycle. With [A, B] known, a
        // reply that names A again fails here instead of paging for ever.
        Json tokens = Json::array();
        if (resuming)
            if (const Json &known = field(stored, "pageTokens"); known.is_array())
                tokens = known;
        const bool hasMore = reply["hasMore"].get<bool>();
        if (hasMore) {
            const Json &next = field(reply, "nextPageToken");
            if (!nonEmptyText(next) || std::find(tokens.begin(), tokens.end(), next) != tokens.end())
                failPull("Calendar pagination token is missing.");
            tokens.push_back(next);
        }
        // Cleared on each page, so the round ends up with what the last page announced. A missing
        // capability, or a limit of zero or less, leaves it unset.
        round->batchLimit.reset();
        if (const Json &capabilities = field(reply, "capabilities");
            capabilities.is_object() && field(capabilities, "objectSnapshotBatch") == true)
            if (const Json &limit = field(field(reply, "limits"), "maxObjectSnapshotBatchItems");
                limit.is_number_integer() && limit.get<qint64>() > 0)
                round->batchLimit = int(std::min<qint64>(limit.get<qint64>(), kMaxBatch));
        const Json &changes = reply["changes"];
        const Json &invalidations = field(reply, "containerInvalidations");
        if (!changes.empty() || (invalidations.is_array() && !invalidations.empty()))
            round->changed = true;

        // Shared with the commit's change, which fills it; it is read here after the commit is
        // done.
        auto touched = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        document.reset();
        {
            auto applying = commit_(
                [language, page, resuming, mode = mode.toStdString(), tokens, touched](Json &doc,
                                                                                       const CalendarCommitContext &) {
                    const Json &reply = *page;
                    // Emptied first, so that running this change again does not list the same
                    // targets twice.
                    touched->clear();
                    member(doc, "dataEpoch") = reply["dataEpoch"];
                    member(doc, "recurrenceSemanticVersion") = field(reply, "recurrenceSemanticVersion");
                    // The set answers look-ups, and the list is the same ids in a form the
                    // document can store. Both start from the earlier pages' ids when resuming,
                    // since the sweep after a full pull needs the ids of every page and not just
                    // the last.
                    std::unordered_set<std::string> seen;
                    Json seenList = Json::array();
                    if (resuming)
                        if (const Json &list = field(field(doc, "pull"), "seen"); list.is_array())
                            for (const Json &id : list)
                                if (id.is_string() && seen.insert(id.get<std::string>()).second)
                                    seenList.push_back(id);
                    AccountWorkingCopy copy(doc, language);
                    for (const Json &change : reply["changes"]) {
                        const Json &id = field(change, "entityId");
                        const Json &type = field(change, "entityType");
                        // Throwing here fails the commit as a whole, so the page's earlier changes
                        // are not installed without the later ones.
                        if (!id.is_string() || !type.is_string())
                            throw CalendarSyncFailure(QStringLiteral("Calendar change is malformed."));
                        if (seen.insert(id.get<std::string>()).second)
                            seenList.push_back(id);
                        // An id counts as seen even if its change had no effect, but the round
                        // hears only of those that applyChange_ reports as applied.
                        if (applyChange_(copy, change))
                            touched->emplace_back(id.get<std::string>(), type.get<std::string>());
                    }
                    // The place in the session is stored together with the page it follows. A pull
                    // interrupted now resumes after this page, with the old cursor still in force.
                    if (reply["hasMore"] == true) {
                        member(doc, "pull") = {{"mode", mode},
                                       {"pageToken", reply["nextPageToken"]},
                                       {"session", field(reply, "syncSessionId")},
                                       {"snapshotSeq", field(reply, "snapshotSeq")},
                                       {"seen", std::move(seenList)},
                                       {"pageTokens", tokens}};
                    } else {
                        const Json &next = field(reply, "nextCursor");
                        if (!nonEmptyText(next))
                            throw CalendarSyncFailure(QStringLiteral("Calendar cursor is missing."));
                        // Cursor, pending acknowledgement and last page are installed in one
                        // commit, so the cursor cannot run ahead of the changes it stands for.
                        member(doc, "cursor") = next;
                        member(doc, "pendingAck") = true;
                        doc.erase("pull");
                        if (mode == "FULL") {
                            // What a finished full pull did not name no longer exists for this
                            // account. If pages named a and b, a plain server copy c is marked
                            // removed. A c with a draft, a local deletion or no server copy is
                            // left alone, because its work is still to be sent.
                            for (auto it = copy.records().begin(); it != copy.records().end(); ++it) {
                                Json &record = it.value();
                                if (!seen.contains(it.key()) && mapField(record, "server") &&
                                    !present(record, "draft") && field(record, "deleted") != true)
                                    record["removed"] = true;
                            }
                            // The full pull's pages may have taken a while; pullWithCompensation_
                            // sets this back to true after a following incremental pull.
                            member(doc, "baselineReady") = false;
                        }
                    }
                    // Added to what is there: entries of an earlier page whose refresh did not
                    // finish must not be lost.
                    Json &pending = member(doc, "invalidations");
                    if (!pending.is_array())
                        pending = Json::array();
                    if (const Json &added = field(reply, "containerInvalidations"); added.is_array())
                        for (const Json &entry : added)
                            pending.push_back(entry);
                },
                {.redoable = hasMore});
            co_await std::move(applying);
        }
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        for (const auto &target : *touched)
            round->touched.insert(target);
        // Their texts were made on the worker and go back there: freed here, they
        // would fill this thread's malloc caches with pieces of the worker's
        // arena, and a network buffer made from one grows in that busy arena.
        account_document::discard(std::move(touched));
        // Looks at the installed list and not at this page's own, so leftovers of an earlier run
        // are refreshed as well, before the next page is asked for.
        if (const Json &pending = field(*d_->document, "invalidations"); pending.is_array() && !pending.empty()) {
            round->changed = true;
            auto refreshing = refreshInvalidations_();
            co_await std::move(refreshing);
        }
        if (d_->diagnostics)
            d_->diagnostics->record(generation, QStringLiteral("PULL_PAGE_APPLIED"),
                                    {{"roundID", d_->roundId ? Json(d_->roundId->toStdString()) : Json()},
                                     {"mode", mode.toStdString()},
                                     {"changes", changes.size()},
                                     {"invalidations", invalidations.is_array() ? invalidations.size() : 0},
                                     {"hasMore", hasMore},
                                     {"sessionID", field(reply, "syncSessionId")},
                                     {"snapshotSeq", field(reply, "snapshotSeq")}});
        // The last page's sequence is the one the round reports, or none if it is not an integer.
        // The result tells how the pull ended: one that began INCREMENTAL and had to restart
        // returns true.
        if (!hasMore) {
            const Json &seq = field(reply, "snapshotSeq");
            round->snapshotSeq = seq.is_number_integer() ? std::optional<qint64>(seq.get<qint64>()) : std::nullopt;
            co_return mode == kFull;
        }
    }
}

Task<> AccountCalendarSyncEngine::pullWithCompensation_(std::shared_ptr<PullRound> round,
                                                        std::optional<QString> mode)
{
    const auto alive = d_->lifetime.watch();
    auto pulling = pull_(round, mode);
    bool full = co_await std::move(pulling);
    // An incremental pull after the full one picks up what changed while its pages were read.
    // Usually it returns false and the loop ends; if it had to restart in full it returns true and
    // needs a compensation of its own, up to three times.
    for (int i = 0; full && i < kMaxCompensations; ++i) {
        auto compensating = pull_(round, kIncremental);
        full = co_await std::move(compensating);
    }
    // Marked retryable, as a later attempt may find the history at rest.
    if (full)
        failPull("Calendar history kept changing during full compensation.", true);
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    // Reached only when the last pull ended as incremental. The test spares a commit when the flag
    // is already set.
    if (field(*d_->document, "baselineReady") != true) {
        auto marking = commit_([](Json &doc, const CalendarCommitContext &) { member(doc, "baselineReady") = true; }, {});
        co_await std::move(marking);
    }
}

// ---- the seam

Task<bool> AccountEngineSeam::pull(AccountCalendarSyncEngine &engine,
                                   std::shared_ptr<AccountCalendarSyncEngine::PullRound> round,
                                   std::optional<QString> mode)
{
    // Forwards to the engine and returns its task as it is. The caller keeps the engine alive
    // while the task runs, since only a reference is passed.
    return engine.pull_(std::move(round), std::move(mode));
}

Task<> AccountEngineSeam::pullWithCompensation(AccountCalendarSyncEngine &engine,
                                               std::shared_ptr<AccountCalendarSyncEngine::PullRound> round,
                                               std::optional<QString> mode)
{
    return engine.pullWithCompensation_(std::move(round), std::move(mode));
}

void AccountEngineSeam::quarantineEpoch(Json &document, const std::string &epoch, Instant now)
{
    AccountCalendarSyncEngine::quarantineEpoch_(document, epoch, now);
}
