/*
 * Re-reads the server copies that local work depends on and commits them in chunks, then reloads
 * calendars the document lists as invalidated. Targets are picked from one held document, read
 * through the batch or single reads, and applied inside commits that check the document again. A
 * checkpoint remembers stuck records already verified, so that timer runs can skip them for a
 * while. Every wait is followed by a check that the account is still the same before its state is
 * used. The seam functions at the end only forward to the engine.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/json.h"

#include <algorithm>
#include <set>
#include <unordered_set>

// Server copies kept fresh besides the pull: the records with unsent or stuck
// local work re-read object by object, and invalidated calendars paged whole.

namespace {

using account_json::equal;
using account_json::field;
using account_json::mapField;
using account_json::present;

using Target = std::pair<std::string, std::string>; // (id, type)

// Size of a chunk without batch reads; all reads of a chunk run at the same time.
constexpr int kSingleReads = 8;
constexpr int kCalendarPage = 500;
// Two minutes, the longest a checkpoint spares timer runs a read.
constexpr qint64 kCheckpointMs = 120000;

bool isPageToken(const Json &value) { return value.is_string() && !value.get_ref<const std::string &>().empty(); }

// The record exists, is neither removed nor deleted, and the user owns its active, whole server copy.
bool fullyOwned(const Json *record)
{
    // Accepts null, so the result of a failed lookup can be passed straight in.
    if (!record || !record->is_object() || field(*record, "removed") == true || field(*record, "deleted") == true)
        return false;
    const Json &server = field(*record, "server");
    return account_json::textIs(server, "status", "ACTIVE") && account_json::textIs(server, "effectiveRole", "OWNER") &&
           field(server, "partial") != true;
}

} // namespace

// Whether a record's draft is stuck on a block or conflict in a way that lets timer runs skip its
// re-read. Any doubt about existence, recurrence, instances, calendar or ownership answers false,
// which only costs another read.
bool AccountCalendarSyncEngine::isPassiveSnapshotTarget_(const Json &document, const SnapshotTarget &target)
{
    const Json *records = mapField(document, "records");
    const auto lookup = [records](const std::string &id) -> const Json * {
        return records ? json::find(*records, id) : nullptr;
    };
    const Json *record = lookup(target.id.toStdString());
    // fullyOwned comes first because it also rejects a missing record, which the later lines
    // dereference.
    if (!fullyOwned(record) || !mapField(*record, "draft"))
        return false;
    if (!present(*record, "blocked") && !present(*record, "conflict"))
        return false;
    // A conflict over "exists" concerns the whole object, not just its fields, so it keeps being
    // read.
    if (const Json &fields = field(field(*record, "conflict"), "fields"); fields.is_array())
        for (const Json &name : fields)
            if (name == "exists")
                return false;
    if (target.type == QLatin1String("CALENDAR"))
        return true;
    const Json &server = field(*record, "server");
    const Json &draft = field(*record, "draft");
    if (!field(server, "recurrence").is_null() || !field(draft, "recurrence").is_null())
        return false;
    if (const Json *instances = mapField(*record, "_instances"); instances && !instances->empty())
        return false;
    // A draft that moves the event, or names no calendar while the server copy does, is not
    // passive.
    if (!equal(field(draft, "calendarId"), field(server, "calendarId")))
        return false;
    const Json &calendar = field(server, "calendarId");
    // The event's calendar must itself be present and fully owned; an id without a record fails
    // here.
    return calendar.is_string() && fullyOwned(lookup(calendar.get<std::string>()));
}

// Picks the targets, reads and commits them chunk by chunk, then handles invalidations. Targets
// already in `round->touched` are left out. A failure ends the run, but chunks committed before it
// stay.
Task<> AccountCalendarSyncEngine::refreshPendingSnapshots_(std::shared_ptr<PullRound> round, bool fromTimer)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const QString language = requestLanguage;
    const AccountSnapshot document = d->document;
    const QString epoch = json::optString(*document, "dataEpoch").value_or(QString());
    const Json scope = field(*document, "scope");
    const qint64 generation = d->generation;
    // Compared again at the end: a local change made meanwhile prevents a new checkpoint.
    const qint64 changes = d->localChanges;

    std::unordered_set<std::string> sources;
    const Json *commands = mapField(*document, "pendingCommands");
    if (commands)
        for (const Json &command : *commands)
            if (const Json &source = field(command, "sourceId"); source.is_string())
                sources.insert(source.get<std::string>());
    std::vector<Target> pending;
    std::set<Target> hosts;
    const Json *records = mapField(*document, "records");
    LazyRecordIndex recordOf(records);
    // Only records with local work or named by a command can be targets: a
    // plain server copy is idle and hosts nothing.
    std::unordered_set<std::string> seen;
    // Sorts one record into `pending`, `hosts` or neither. The `seen` set matters because a record
    // can be reached both as local work and as the source of a command.
    const auto consider = [&](const std::string &id, const Json &record) {
        if (!seen.insert(id).second)
            return;
        const std::string type = account_json::text(record, "type").value_or(std::string());
        if (mapField(record, "server")) {
            // A server copy with only a conflict is pending; one with no local marks is idle
            // unless a command names it as its source.
            const bool idle = !present(record, "draft") && field(record, "deleted") != true &&
                              !present(record, "conflict") && !present(record, "_workflowId") &&
                              !sources.contains(id);
            if (!idle)
                pending.emplace_back(id, type);
            return;
        }
        // Without a server copy there is nothing to re-read for the record itself, so a new event
        // has its calendar read instead.
        const Json &calendar = field(field(record, "draft"), "calendarId");
        if (type != "EVENT" || !calendar.is_string() || field(record, "removed") == true ||
            field(record, "deleted") == true)
            return;
        if (present(record, "_producerCommandId") || present(record, "_moveSourceId") ||
            present(record, "_futureSourceId"))
            return;
        // The calendar needs a server copy too. As a set, `hosts` yields one read for ten new
        // events in the same calendar.
        if (const Json *host = recordOf(calendar.get<std::string>()); host && mapField(*host, "server"))
            hosts.emplace(calendar.get<std::string>(), "CALENDAR");
    };
    if (records) {
        account_document::visitLocalWork(*document, *d->localWorkIn(document), consider);
        for (const std::string &source : sources)
            if (const Json *record = recordOf(source))
                consider(source, *record);
    }
    std::vector<Target> targets;
    std::set<Target> taken;
    // `taken` keeps a calendar that is both pending and a host from being read twice.
    const auto add = [&](const Target &target) {
        if (!round->touched.contains(target) && taken.insert(target).second)
            targets.push_back(target);
    };
    for (const Target &target : pending)
        add(target);
    for (const Target &target : hosts)
        add(target);

    std::set<Target> passive;
    const Json &intents = field(*document, "todoIntents");
    // Nothing counts as passive while a command names a source or a to-do intent is open. Hosts
    // are excluded as well, because new events depend on them.
    if (account_json::textIs(scope, "type", "ALL") && sources.empty() && (!intents.is_object() || intents.empty()))
        for (const Target &target : targets)
            if (!hosts.contains(target) &&
                isPassiveSnapshotTarget_(*document, {QString::fromStdString(target.first),
                                                     QString::fromStdString(target.second)}))
                passive.insert(target);

    // A checkpoint holds only for the same epoch, scope and local change count, in a round that
    // was neither full nor changed. By time, one started at 10000 ms still holds at 129999 ms but
    // not at 130000 ms. Other runs than the timer's keep a valid one yet still read every target.
    if (std::optional<PassiveCheckpoint> &held = d->checkpoint; held) {
        const bool valid = !round->fullPull && !round->changed && held->dataEpoch == epoch &&
                           equal(held->scope, scope) && held->localChanges == changes &&
                           d->clock->now().millis() - held->startedAt.millis() < kCheckpointMs;
        if (!valid)
            held.reset();
        else if (fromTimer)
            std::erase_if(targets, [&](const Target &t) { return passive.contains(t) && held->verified.contains(t); });
    }
    if (targets.empty())
        co_return;
    // Orders by type and then id, so "CALENDAR" comes before "EVENT" and calendars are applied
    // ahead of the events in them.
    std::sort(targets.begin(), targets.end(), [](const Target &a, const Target &b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });

    auto verified = std::make_shared<std::set<Target>>();
    std::optional<int> batchLimit = round->batchLimit;
    for (std::size_t start = 0; start < targets.size();) {
        // Twenty targets without a batch limit go as 8, 8 and 4.
        const std::size_t size = std::min(targets.size() - start, std::size_t(batchLimit.value_or(kSingleReads)));
        QList<SnapshotTarget> chunk;
        for (std::size_t i = start; i < start + size; ++i)
            chunk.push_back({QString::fromStdString(targets[i].first), QString::fromStdString(targets[i].second)});
        Json read;
        if (batchLimit) {
            auto reading = readSnapshotBatch_(chunk, epoch);
            std::optional<Json> batch = co_await std::move(reading);
            if (!alive || d->generation != generation)
                throw CalendarSyncFailure::accountChanged();
            if (!batch) {
                // No batch reads at this service: the rest goes as single reads from here.
                batchLimit.reset();
                // `start` has not moved, so the same targets are read again, now in the smaller
                // chunks. Only the local limit is cleared, not the one in `round`.
                continue;
            }
            read = std::move(*batch);
        } else {
            auto reading = readSingleSnapshots_(chunk, epoch);
            read = co_await std::move(reading);
            if (!alive || d->generation != generation)
                throw CalendarSyncFailure::accountChanged();
        }
        // Stays aligned by index with `read`, which lets the commit pair each change with its
        // target.
        std::vector<Target> chunkTargets(targets.begin() + std::ptrdiff_t(start),
                                         targets.begin() + std::ptrdiff_t(start + size));
        const QString changedHistory =
            LocalizedMessages::text(language, QStringLiteral("core.sync.calendar_snapshot_history_changed"));
        auto applying = commit_(
            [language, read = std::move(read), chunkTargets, passive, verified, epoch, scope,
             changedHistory](Json &doc, const CalendarCommitContext &) {
                // The document may have changed while the read was under way, and answers for
                // another epoch or scope must not be applied to it.
                if (!account_json::textIs(doc, "dataEpoch", epoch.toStdString()) || !equal(field(doc, "scope"), scope))
                    throw CalendarSyncFailure(changedHistory);
                AccountWorkingCopy copy(doc, language);
                for (std::size_t i = 0; i < chunkTargets.size() && i < read.size(); ++i) {
                    const Json &change = read[i];
                    // applyChange_ stands first so that every change is applied, whatever the
                    // other conditions say. Only a passive target that came back as a whole object
                    // counts as verified.
                    if (applyChange_(copy, change) && account_json::textIs(change, "changeKind", "UPSERT") &&
                        field(change, "snapshot").is_object() && passive.contains(chunkTargets[i]))
                        verified->insert(chunkTargets[i]);
                }
            },
            {});
        // The commit refuses a document of another account generation itself.
        co_await std::move(applying);
        start += size;
    }
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    if (!verified->empty() && d->localChanges == changes)
        d->checkpoint = PassiveCheckpoint{epoch, scope, changes, d->clock->now(), *verified};
    // Looks at the current document rather than the one held since the start, because the commits
    // above came after it.
    if (const Json &pendingInvalidations = field(*d->document, "invalidations");
        pendingInvalidations.is_array() && !pendingInvalidations.empty()) {
        // Marking the round as changed also makes a later checkpoint test in the same round fail.
        round->changed = true;
        d->checkpoint.reset();
        auto refreshing = refreshInvalidations_();
        co_await std::move(refreshing);
    }
}

// Works through the invalidations one by one, always taking the first, until the list is empty. An
// entry leaves the list only in its last commit, so after a failure the next call starts that
// calendar again from its first page.
Task<> AccountCalendarSyncEngine::refreshInvalidations_()
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const QString language = requestLanguage;
    for (;;) {
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        const Json &list = field(*d->document, "invalidations");
        if (!list.is_array() || list.empty())
            co_return;
        // A copy, because the commits below can replace the document while `calendarId` and
        // `sequence` still refer into this entry.
        const Json entry = list[0];
        const Json &calendarId = field(entry, "calendarId");
        const Json &sequence = field(entry, "changeSeq");
        // Collects the ids from all pages of this calendar; the final commit treats stored events
        // missing from it as gone.
        std::unordered_set<std::string> seen;
        std::set<std::string> tokens;
        Json session, snapshotSeq, pageToken;
        for (bool first = true;; first = false) {
            const AccountSnapshot document = d->document;
            Json body = {{"contractVersion", 1},
                         {"deviceId", field(*document, "deviceId")},
                         {"calendarId", calendarId},
                         {"scope", field(*document, "scope")},
                         {"invalidationSeq", sequence.is_null() ? Json(0) : sequence},
                         {"limit", kCalendarPage}};
            if (!pageToken.is_null())
                body["pageToken"] = pageToken;
            RequestOptions options;
            options.body = shared_json::share(std::move(body));
            auto asking = request(QStringLiteral("/sync/calendar-snapshot"), std::move(options));
            const Json reply = co_await std::move(asking);
            if (!alive)
                throw CalendarSyncFailure::accountChanged();
            const auto identityChanged = [] {
                return CalendarSyncFailure(QStringLiteral("Calendar snapshot identity changed."));
            };
            if (!equal(field(reply, "dataEpoch"), field(*d->document, "dataEpoch")) ||
                !field(reply, "dataEpoch").is_string())
                throw identityChanged();
            // All pages must come from one session and one sequence. If the first page says 40 and
            // the second 41, `seen` would mix two states and could mark the wrong events as
            // removed.
            if (!first && (!equal(field(reply, "syncSessionId"), session) ||
                           !equal(field(reply, "snapshotSeq"), snapshotSeq)))
                throw identityChanged();
            session = field(reply, "syncSessionId");
            snapshotSeq = field(reply, "snapshotSeq");
            Json changes = Json::array();
            if (const Json &list = field(reply, "changes"); list.is_array())
                for (const Json &change : list)
                    if (change.is_object()) {
                        // An id counts as seen whatever the kind of change, since applying the
                        // change already settles that record.
                        if (const Json &id = field(change, "entityId"); id.is_string())
                            seen.insert(id.get<std::string>());
                        changes.push_back(change);
                    }
            {
                // Each page is committed on its own, so `seen` is all that has to be carried from
                // page to page.
                auto applying = commit_(
                    [language, changes = std::move(changes)](Json &doc, const CalendarCommitContext &) {
                        AccountWorkingCopy copy(doc, language);
                        for (const Json &change : changes)
                            applyChange_(copy, change);
                    },
                    {});
                co_await std::move(applying);
            }
            if (field(reply, "hasMore") == true) {
                const Json &next = field(reply, "nextPageToken");
                // A token seen before is refused too, as following it could page in circles
                // forever.
                if (!isPageToken(next) || !tokens.insert(next.get<std::string>()).second)
                    throw CalendarSyncFailure(QStringLiteral("Calendar snapshot page token is missing."));
                pageToken = next;
                continue;
            }
            // Without this proof of a complete listing, the next step could remove events that
            // were just not sent yet.
            if (!isPageToken(field(reply, "completionToken")))
                throw CalendarSyncFailure(QStringLiteral("Calendar snapshot completion token is missing."));
            break;
        }
        auto finishing = commit_(
            [language, entry, seen](Json &doc, const CalendarCommitContext &) {
                AccountWorkingCopy copy(doc, language);
                const Json &calendar = field(entry, "calendarId");
                for (auto it = copy.records().begin(); it != copy.records().end(); ++it) {
                    Json &record = it.value();
                    // If the calendar holds e1, e2 and e3 and the pages named e1 and e3, then e2
                    // is marked removed. A record with a draft is spared, so unsent work is not
                    // hidden.
                    if (account_json::textIs(record, "type", "EVENT") &&
                        equal(field(field(record, "server"), "calendarId"), calendar) && !seen.contains(it.key()) &&
                        !present(record, "draft"))
                        record["removed"] = true;
                }
                Json &pending = doc["invalidations"];
                if (pending.is_array())
                    for (auto it = pending.begin(); it != pending.end(); ++it)
                        if (equal(*it, entry)) {
                            pending.erase(it);
                            break;
                        }
            },
            {});
        co_await std::move(finishing);
    }
}

// ---- the seam

Task<> AccountEngineSeam::refreshPendingSnapshots(AccountCalendarSyncEngine &engine,
                                                  std::shared_ptr<AccountCalendarSyncEngine::PullRound> round,
                                                  bool fromTimer)
{
    return engine.refreshPendingSnapshots_(std::move(round), fromTimer);
}

Task<> AccountEngineSeam::refreshInvalidations(AccountCalendarSyncEngine &engine)
{
    return engine.refreshInvalidations_();
}

// Needs no engine, since the decision rests on the document alone.
bool AccountEngineSeam::isPassiveSnapshotTarget(const Json &document, const QString &id, const QString &type)
{
    return AccountCalendarSyncEngine::isPassiveSnapshotTarget_(document, {id, type});
}

// Tells whether a checkpoint is held, not whether it is still valid: an expired one stays until
// the next refresh tests it.
bool AccountEngineSeam::hasPassiveCheckpoint(const AccountCalendarSyncEngine &engine)
{
    return engine.d_->checkpoint.has_value();
}
