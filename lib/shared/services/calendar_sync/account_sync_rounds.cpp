/*
 * Runs the synchronization rounds of one account and lets concurrent requests share them. The
 * timers, the foreground switch and explicit calls lead to scheduleSync_, which starts a round
 * through driveRound_, joins the running one, or waits for it and asks again. driveRound_ runs
 * synchronize_ and then settles the completion the requests wait on. A round pulls, pushes, pulls
 * again if something was sent, acknowledges the cursor unless nothing is new, and commits its
 * outcome. The account may change at a suspension, so the lifetime watch and the generation are
 * checked before shared state is used again.
 */
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"
#include "shared/utils/uuid.h"

#include <QTimeZone>

// Rounds: when they start (the one-second local-change timer, the 30-second
// periodic timer, the foreground switch, explicit requests), how concurrent
// requests join or follow the running one, and what one round does.

namespace {

constexpr qint64 kLocalChangeDelayMs = 1000;
constexpr qint64 kPeriodicMs = 30000;

const QString kIdle = QStringLiteral("IDLE");
const QString kSyncing = QStringLiteral("SYNCING");
const QString kCompleted = QStringLiteral("COMPLETED");
// Stands for two cases told apart by the message: with one, a failure that waits for the user;
// without one, a round that went through but left pending, conflicting or to-do work.
const QString kActionRequired = QStringLiteral("ACTION_REQUIRED");
const QString kBackoff = QStringLiteral("BACKOFF");
const QString kAuthRequired = QStringLiteral("AUTH_REQUIRED");

// A detached task has no caller to hear its failure. What a round has to report stays in phase,
// message and lastFailure.
void ignoreFailure(const QString &) {}

// A missing key reads as a shared null value, the same as a stored null, so lookups can be chained
// as in field(field(now, "scope"), "type"). The reference lives no longer than the map, so values
// needed after an await are copied.
const Json &field(const Json &map, const char *key)
{
    static const Json none;
    const Json *value = json::find(map, key);
    return value ? *value : none;
}

std::optional<Instant> storedInstant(const Json &document, const char *key)
{
    const Json &value = field(document, key);
    if (!value.is_string())
        return std::nullopt;
    return iso8601::parseInstant(json::fromStd(value.get<std::string>()));
}

// "2026-01-01 09:00:00.000" in the device's zone, with microseconds when there are any.
QString localTimeText(Instant instant)
{
    const TimeZone &zone = TimeZoneDatabase::instance().zoneOrUtc(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    const ZonedDateTime local(instant, zone);
    QString text = QStringLiteral("%1 %2:%3:%4.%5")
                       .arg(local.date().toString())
                       .arg(local.hour(), 2, 10, QLatin1Char('0'))
                       .arg(local.minute(), 2, 10, QLatin1Char('0'))
                       .arg(local.second(), 2, 10, QLatin1Char('0'))
                       .arg(local.millisecond(), 3, 10, QLatin1Char('0'));
    // The remainder is the last three digits, such as 456 of 123456, padded to three places behind
    // the milliseconds. Zero adds nothing.
    if (const int micros = local.microsecond() % 1000)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

// A failure as the round's outcome records it: its text, and the engine's
// failure when it is one.
struct RoundFailure {
    QString text;
    std::optional<CalendarSyncFailure> failure;
};

// Only a CalendarSyncFailure is kept as a value, because its code, status and retry time choose
// the phase later. Any other exception leaves just a text, and the round then ends as
// ACTION_REQUIRED.
RoundFailure classify(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CalendarSyncFailure &failure) {
        return {failure.message(), failure};
    } catch (const MirvoError &other) {
        return {other.message(), std::nullopt};
    } catch (const std::exception &other) {
        return {QString::fromUtf8(other.what()), std::nullopt};
    } catch (...) {
        return {QStringLiteral("Calendar synchronization failed."), std::nullopt};
    }
}

// The refusal can show as the HTTP status or as the failure's own code, so both are compared with
// 401.
bool needsSignIn(const CalendarSyncFailure &failure)
{
    return failure.httpStatus() == 401 || failure.code() == 401 ||
           failure.code() == CalendarSyncFailure::emailSignInRequired;
}

} // namespace

namespace account_document {

namespace {

// A record with both a draft and the deleted flag counts once. Any draft other than null counts,
// even an empty map.
bool isPending(const Json &record)
{
    const Json *draft = json::find(record, "draft");
    return (draft && !draft->is_null()) || json::optBool(record, "deleted") == true;
}

bool isInConflict(const Json &record)
{
    const Json *conflict = json::find(record, "conflict");
    return conflict && !conflict->is_null();
}

int queuedCommands(const Json &document)
{
    const Json *commands = json::find(document, "pendingCommands");
    return commands && commands->is_object() ? int(commands->size()) : 0;
}

template <typename Test> int countRecords(const Json &document, Test test)
{
    int n = 0;
    if (const Json *records = json::find(document, "records"); records && records->is_object())
        for (const Json &record : *records)
            n += test(record) ? 1 : 0;
    return n;
}

// Visits just the records localWork leads to instead of scanning them all. The result equals the
// full count only while localWork covers every record the test would accept.
template <typename Test> int countRecords(const Json &document, const std::vector<std::size_t> &localWork, Test test)
{
    int n = 0;
    visitLocalWork(document, localWork, [&](const std::string &, const Json &record) { n += test(record) ? 1 : 0; });
    return n;
}

} // namespace

// Two records with drafts, one deleted record and three queued commands give 6.
int pendingCount(const Json &document) { return countRecords(document, isPending) + queuedCommands(document); }

int pendingCount(const Json &document, const std::vector<std::size_t> &localWork)
{
    return countRecords(document, localWork, isPending) + queuedCommands(document);
}

int conflictCount(const Json &document) { return countRecords(document, isInConflict); }

int conflictCount(const Json &document, const std::vector<std::size_t> &localWork)
{
    return countRecords(document, localWork, isInConflict);
}

// Null, an empty map and an empty list mean no intents; any other value counts as some.
bool hasTodoIntents(const Json &document)
{
    const Json *intents = json::find(document, "todoIntents");
    return intents && !intents->is_null() && !((intents->is_object() || intents->is_array()) && intents->empty());
}

} // namespace account_document

// ---- counters

std::optional<Instant> AccountCalendarSyncEngine::lastCompletedAt() const
{
    return storedInstant(*d_->document, "lastCompletedAt");
}

int AccountCalendarSyncEngine::quarantinedHistoryCount() const
{
    const Json &archives = field(*d_->document, "quarantinedHistories");
    return archives.is_array() ? int(archives.size()) : 0;
}

bool AccountCalendarSyncEngine::syncing() const { return d_->roundRunning; }

// ---- timers and the foreground

void AccountCalendarSyncEngine::cancelTimers_()
{
    d_->periodicTimer->stop();
    d_->localChangeTimer->stop();
}

void AccountCalendarSyncEngine::startTimer_()
{
    // Stopping first makes a repeated call begin a full interval again, and leaves the timer off
    // when the application is in the background or the engine is disposed.
    d_->periodicTimer->stop();
    if (d_->foreground && !d_->disposed)
        d_->periodicTimer->start(kPeriodicMs, [this] { periodicTick_(); });
}

void AccountCalendarSyncEngine::periodicTick_()
{
    State *const d = d_.get();
    // Armed again before the checks, so a tick that is skipped does not end the series.
    d->periodicTimer->start(kPeriodicMs, [this] { periodicTick_(); });
    if (d->roundRunning || d->signingOut || d->importFinalizing)
        return;
    // A failure that is not retryable, or refused credentials, waits for the user.
    if ((d->phase == kActionRequired && d->message) || d->phase == kAuthRequired)
        return;
    // BACKOFF is not held back here: the request goes through, and the retry gate in synchronize_
    // refuses it while the stored time lies ahead.
    runDetached(scheduleSync_(false, true, false), ignoreFailure);
}

void AccountCalendarSyncEngine::scheduleLocalChangeSync()
{
    State *const d = d_.get();
    if (!d->foreground || !d->userId || d->signingOut || d->importFinalizing || d->phase == kAuthRequired ||
        d->disposed)
        return;
    // Remembered so that a delay begun for one account does not start a round for the next.
    const qint64 generation = d->generation;
    d->localChangeTimer->start(kLocalChangeDelayMs, [this, generation] {
        State *const d = d_.get();
        if (d->generation != generation || !d->foreground || !d->userId)
            return;
        // With no round running and the covered count caught up, a round begun during the delay
        // has already taken these changes. While one is running, scheduleSync_ decides whether to
        // join it or follow it.
        if (!d->runningRound && d->coveredLocalChanges >= d->localChanges)
            return;
        runDetached(scheduleSync_(false, false, false), ignoreFailure);
    });
}

namespace {

// The engine may be gone once the reset has finished, so the raw pointer is used only after the
// watch is checked. A reset that fails starts no round.
Task<> resetAndSynchronize(AccountCalendarSyncEngine *engine, Lifetime::Watch alive, Task<> resetting)
{
    co_await std::move(resetting);
    if (!alive)
        co_return;
    auto syncing = engine->synchronize();
    co_await std::move(syncing);
}

} // namespace

void AccountCalendarSyncEngine::setForeground(bool foreground)
{
    State *const d = d_.get();
    // Recorded even without an account, and before startTimer_, which arms the timer only when
    // this is true.
    d->foreground = foreground;
    d->periodicTimer->stop();
    if (d->disposed || !d->userId)
        return;
    if (foreground) {
        startTimer_();
        runDetached(resetAndSynchronize(this, d->lifetime.watch(), resetRetryCycle_()), ignoreFailure);
        return;
    }
    // A change still waiting goes now; the request layer refuses it in the
    // background, so it stays pending for the return.
    if (!d->localChangeTimer->isActive())
        return;
    // The delay is stopped because its request is made right here; left running, it would ask a
    // second time.
    d->localChangeTimer->stop();
    if (!d->signingOut && !d->importFinalizing)
        runDetached(scheduleSync_(false, false, false), ignoreFailure);
}

// ---- round requests

Task<> AccountCalendarSyncEngine::synchronize() { return scheduleSync_(false, false, false); }

Task<> AccountCalendarSyncEngine::synchronize(bool forceFull) { return scheduleSync_(forceFull, false, false); }

Task<> AccountCalendarSyncEngine::requestManualSync()
{
    // The watch is taken before the first await, since d_ cannot be read afterwards if the engine
    // is gone.
    const auto alive = d_->lifetime.watch();
    auto resetting = resetRetryCycle_();
    co_await std::move(resetting);
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    // The user asked: a stored retry time does not hold this round back.
    auto syncing = scheduleSync_(false, false, true);
    co_await std::move(syncing);
}

Task<> AccountCalendarSyncEngine::scheduleSync_(bool forceFull, bool fromTimer, bool manual)
{
    State *const d = d_.get();
    if (d->signingOut || d->importFinalizing)
        throw CalendarSyncFailure(QStringLiteral("Sign-out is in progress."));
    if (!d->runningRound) {
        // Taken as the round starts, so later changes show as a difference. With localChanges at 5
        // the round covers 5; a change during it makes 6, and the next request then waits for
        // another round.
        d->coveredLocalChanges = d->localChanges;
        Completion<> round;
        const quint64 serial = ++d->roundSerial;
        // Set before the round is started. If the round ended without suspending and this came
        // afterwards, a finished round would stay here and later requests would join it.
        d->runningRound = round;
        runDetached(driveRound_(round, serial, forceFull, fromTimer, manual), ignoreFailure);
        auto waiting = round.wait();
        co_await std::move(waiting);
        co_return;
    }
    // A copy, because driveRound_ clears d->runningRound before it settles the round, while this
    // request still needs something to wait on.
    const Completion<> running = *d->runningRound;
    // Joining drops the manual flag: the running round keeps the settings it was started with.
    if (!forceFull && d->coveredLocalChanges >= d->localChanges) {
        auto joining = running.wait();
        co_await std::move(joining);
        co_return;
    }
    // Local changes came after the running round took its covered count (or a
    // full pull was asked for): one more round once it ends.
    const qint64 generation = d->generation;
    const auto alive = d->lifetime.watch();
    {
        auto waiting = running.wait();
        co_await std::move(waiting);
    }
    if (!alive || d->generation != generation)
        throw CalendarSyncFailure::accountChanged();
    // The round just ended may have sent the later changes as well, and then nothing is left to
    // do. A full pull is run regardless.
    if (!forceFull && pendingCount() == 0 && !account_document::hasTodoIntents(*d->document))
        co_return;
    // Several requests may wake from the same round. Going through scheduleSync_ again lets the
    // first start the next round and the others join it, except those that want a full pull, which
    // wait once more.
    auto following = scheduleSync_(forceFull, false, manual);
    co_await std::move(following);
}

// Settles the completion on every path, so the requests waiting on the round do not hang whether
// it succeeds, fails or outlives the engine.
Task<> AccountCalendarSyncEngine::driveRound_(Completion<> round, quint64 serial, bool forceFull, bool fromTimer,
                                              bool manual)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    std::exception_ptr failure;
    try {
        auto running = synchronize_(forceFull, fromTimer, manual);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // The serial keeps an old round from clearing a newer one that has taken its place. The
    // clearing comes before the completion is settled, so a request that wakes finds no running
    // round and can start its own.
    if (alive && d->runningRound && d->roundSerial == serial)
        d->runningRound.reset();
    // Uses only this coroutine's own copy of the completion, so it also works when the engine is
    // gone.
    if (failure)
        round.fail(failure);
    else
        round.complete();
    // A push that stopped at its step cap left work: the next round starts at once.
    if (!failure && alive && d->morePushWork && !d->disposed && d->userId)
        runDetached(scheduleSync_(false, false, false), ignoreFailure);
}

// ---- one round

Task<> AccountCalendarSyncEngine::synchronize_(bool forceFull, bool fromTimer, bool manual)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const qint64 generation = d->generation;
    // Without an account or a document the round ends as a success and leaves phase and message as
    // they were.
    if (!d->userId || account_document::isEmpty(*d->document))
        co_return;

    // The retry gate. A stored time beyond the request layer's cap (a clock
    // set wrong, an old version's value) is brought to the cap, so it cannot
    // stop sync for good; a manual round passes.
    if (std::optional<Instant> until = storedInstant(*d->document, "retryAfter"); !manual && until) {
        const Instant now = d->clock->now();
        // A time equal to now no longer holds the round back.
        if (*until > now) {
            const Instant cap = now.plusSeconds(maxRetryAfterSeconds);
            if (*until > cap) {
                until = cap;
                try {
                    auto capping = commit_(
                        [text = iso8601::formatUtc(cap).toStdString()](Json &document, const CalendarCommitContext &) {
                            account_json::member(document, "retryAfter") = text;
                        },
                        {});
                    co_await std::move(capping);
                } catch (const MirvoError &) {
                    // Not stored: the next round caps it again.
                }
                if (!alive)
                    throw CalendarSyncFailure::accountChanged();
            }
            // Thrown before any round state is touched, so the phase and message of the earlier
            // failure stay in place and endRound_ is not needed.
            throw CalendarSyncFailure(QStringLiteral("Please retry after ") + localTimeText(*until) +
                                      QStringLiteral("."));
        }
    }

    const CommitBurst burst(*d);
    // From here the round has to reach endRound_, or syncing() would stay true. The exception is a
    // changed generation or a destroyed engine, where this state is no longer the round's to
    // write.
    d->roundRunning = true;
    d->phase = kSyncing;
    d->message.reset();
    d->lastFailure.reset();
    d->roundId = uuid::newV4();
    if (d->diagnostics) {
        // An explicit full request is named as the reason even when the baseline is missing too.
        const QString reason = forceFull       ? QStringLiteral("EXPLICIT_FULL")
                               : baselineReady() ? QStringLiteral("NONE")
                                                 : QStringLiteral("BASELINE_REQUIRED");
        const Json *cursor = json::find(*d->document, "cursor");
        d->diagnostics->record(generation, QStringLiteral("SYNC_STARTED"),
                               {{"roundID", d->roundId->toStdString()},
                                {"forceFull", forceFull},
                                {"fullReason", reason.toStdString()},
                                {"hasCursor", cursor && !cursor->is_null()}});
    }
    notify_();
    if (d->activity)
        d->activity(CalendarSyncActivity::roundStarted());

    std::exception_ptr error;
    try {
        // Run after the awaits below, it turns a sign-out or a switch of account into an exception
        // before the old round can write into the new account's state.
        const auto current = [&] {
            if (!alive || d->generation != generation)
                throw CalendarSyncFailure::accountChanged();
        };
        // These three are values from before the pull, not references, because the commits of this
        // round may change the document. The quiet check compares them with what the round ends
        // with.
        const bool pendingAck = json::optBool(*d->document, "pendingAck") == true;
        const Json epoch = field(*d->document, "dataEpoch");
        const Json scope = field(*d->document, "scope");
        if (forceFull) {
            // Committed ahead of the pull, so the pull already sees the reset, and a round that
            // fails later leaves the request for a full pull in the document.
            auto resetting = commit_(
                [](Json &document, const CalendarCommitContext &) {
                    document["baselineReady"] = false;
                    document.erase("pull");
                },
                {});
            co_await std::move(resetting);
            current();
        }

        // Shared by both pulls and the refresh, so the quiet check reads what the whole round left
        // in it.
        const auto round = std::make_shared<PullRound>();
        {
            auto pulling = pullWithCompensation_(round, std::nullopt);
            co_await std::move(pulling);
            current();
        }
        // push_(true) runs before refreshPendingSnapshots_ and push_(false) after it, so the
        // second push meets what the refresh left. Each reports whether it sent anything.
        auto pushingFrozen = push_(true);
        const bool sentFrozen = co_await std::move(pushingFrozen);
        current();
        if (sentFrozen)
            d->checkpoint.reset();
        {
            auto refreshing = refreshPendingSnapshots_(round, fromTimer);
            co_await std::move(refreshing);
            current();
        }
        auto pushing = push_(false);
        const bool sent = co_await std::move(pushing);
        current();
        auto pushingTodo = pushTodo_();
        const bool sentTodo = co_await std::move(pushingTodo);
        current();
        if (d->activity)
            d->activity(CalendarSyncActivity::uploadsConfirmed(pendingCount()));
        const bool pushedAny = sentFrozen || sent || sentTodo;
        // Anything sent is followed by an incremental pull, so the cursor read below comes from
        // after the push.
        if (pushedAny) {
            d->checkpoint.reset();
            auto catchingUp = pullWithCompensation_(round, QStringLiteral("INCREMENTAL"));
            co_await std::move(catchingUp);
            current();
        }

        const Json cursor = field(*d->document, "cursor");
        // A missing, null or empty cursor fails the round before anything is acknowledged or
        // marked as completed.
        if (!cursor.is_string() || cursor.get_ref<const std::string &>().empty())
            throw CalendarSyncFailure(QStringLiteral("The calendar server did not provide a completed cursor."));

        // A quiet round repeats nothing the service already holds from this device.
        const AccountSnapshot held = d->document;
        const Json &now = *held;
        // Every condition must hold, and both sequence numbers must be present. With 41
        // acknowledged last time and 41 again now, an otherwise unchanged round skips the request;
        // 42, a push, a full pull or a leftover pendingAck sends it.
        const bool quiet = d->acknowledgedSnapshotSeq && round->snapshotSeq &&
                           *d->acknowledgedSnapshotSeq == *round->snapshotSeq && !pendingAck && !round->fullPull &&
                           !round->changed && !pushedAny && field(field(now, "scope"), "type") == "ALL" &&
                           field(now, "dataEpoch") == epoch && field(now, "scope") == scope;
        if (!quiet) {
            RequestOptions options;
            options.body = shared_json::share(Json{{"contractVersion", 1},
                                                   {"deviceId", field(now, "deviceId")},
                                                   {"scope", field(now, "scope")},
                                                   {"cursor", cursor}});
            auto acknowledging = request(QStringLiteral("/sync/ack"), std::move(options));
            const Json reply = co_await std::move(acknowledging);
            // The reply must belong to the history the document holds now. Otherwise the round
            // fails here, before the commit below could clear pendingAck.
            if (!alive || d->generation != generation ||
                field(reply, "dataEpoch") != field(*d->document, "dataEpoch"))
                throw CalendarSyncFailure(QStringLiteral("Calendar history changed while acknowledging data."));
        }

        // The counts come from the commit's own pass over the records (on a
        // worker for a large document), not from another pass here.
        struct Outcome {
            int pending = 0;
            bool open = false;
        };
        // Shared with the commit's function, so it has a place to write even if this coroutine is
        // gone by then.
        const auto outcome = std::make_shared<Outcome>();
        const qint64 revision = d->revision;
        auto finishing = commit_(
            [outcome](Json &document, const CalendarCommitContext &context) {
                account_json::member(document, "pendingAck") = false;
                document.erase("retryAfter");
                outcome->pending = account_document::pendingCount(document);
                outcome->open = outcome->pending > 0 || account_document::conflictCount(document) > 0 ||
                                account_document::hasTodoIntents(document);
                // The completion time moves only when nothing is left open. No pending records but
                // one conflict is still open, so the old time stays and the phase becomes
                // ACTION_REQUIRED without a message.
                if (!outcome->open)
                    account_json::member(document, "lastCompletedAt") = iso8601::formatUtc(context.now).toStdString();
            },
            {});
        co_await std::move(finishing);
        current();
        // The count holds only if this was the sole commit since the revision was read: 7 before
        // must be 8 now. At 9 another commit may have changed the records, so the cached count is
        // left alone.
        if (d->revision == revision + 1)
            d->pendingCount = outcome->pending;
        d->acknowledgedSnapshotSeq = round->snapshotSeq;
        d->phase = outcome->open ? kActionRequired : kCompleted;
    } catch (...) {
        // Kept for later because C++ allows no co_await inside a catch handler, and storing the
        // retry time below has to wait for a commit.
        error = std::current_exception();
    }
    if (!error) {
        endRound_(generation);
        co_return;
    }

    // After a sign-out or a switch of account the round says nothing more.
    if (!alive || d->generation != generation)
        std::rethrow_exception(error);
    d->checkpoint.reset();
    const RoundFailure outcome = classify(error);
    const std::optional<int> code = outcome.failure ? outcome.failure->code() : std::nullopt;
    if (code == CalendarSyncFailure::sharingBusy || code == CalendarSyncFailure::pausedInBackground) {
        // Nothing failed that the user must see: a sharing request was busy,
        // or the application went to the background.
        d->phase = kIdle;
        // The exception is still rethrown to the caller at the end, and endRound_ reports no
        // success, since IDLE is not COMPLETED.
        d->message.reset();
        d->lastFailure.reset();
    } else {
        d->message = outcome.text;
        d->lastFailure = outcome.failure;
        // Sign-in is tested first, so refused credentials ask for the user even when the failure
        // is marked retryable.
        d->phase = outcome.failure && needsSignIn(*outcome.failure)  ? kAuthRequired
                   : outcome.failure && outcome.failure->retryable() ? kBackoff
                                                                     : kActionRequired;
        // Stored in the document, where the retry gate of later rounds that are not manual reads
        // it.
        if (outcome.failure && outcome.failure->retryAfter()) {
            try {
                auto storing =
                    commit_([text = iso8601::formatUtc(*outcome.failure->retryAfter()).toStdString()](
                                Json &document,
                                const CalendarCommitContext &) { account_json::member(document, "retryAfter") = text; },
                            {});
                co_await std::move(storing);
            } catch (const MirvoError &) {
                // The round's own failure is what the caller hears.
            }
            if (!alive)
                std::rethrow_exception(error);
        }
    }
    // The account may have changed while the retry time was being stored; endRound_ compares the
    // generation itself and then does nothing.
    endRound_(generation);
    std::rethrow_exception(error);
}

// Closes a round that succeeded or failed; phase, message and lastFailure must be set before the
// call, since the diagnostics and the activity report are built from them.
void AccountCalendarSyncEngine::endRound_(qint64 generation)
{
    State *const d = d_.get();
    if (d->generation != generation)
        return;
    d->roundRunning = false;
    if (d->diagnostics) {
        Json metadata = {{"roundID", d->roundId ? Json(d->roundId->toStdString()) : Json()},
                         {"phase", d->phase.toStdString()}};
        if (d->lastFailure && d->lastFailure->code())
            metadata["errorCode"] = *d->lastFailure->code();
        d->diagnostics->record(generation, QStringLiteral("SYNC_FINISHED"), metadata);
    }
    // Cleared after the diagnostics have used it and before listeners are told, so they see no
    // round in progress.
    d->roundId.reset();
    notify_();
    // ACTION_REQUIRED without a message is a round that went through with work left open, so it
    // counts as a success; with a message it is a failure.
    const bool success = d->phase == kCompleted || (d->phase == kActionRequired && !d->message);
    if (d->activity)
        d->activity(CalendarSyncActivity::roundFinished(success, pendingCount()));
}
