/*
 * Builds, reads, resets and ends the account engine, and manages the memory of its JSON documents.
 * Getters answer from the snapshot held in the state, which is the shared empty document until one
 * is installed, so they can dereference it without a null check. Large snapshots carry a deleter
 * that either sends them to a one-thread worker to be freed or, during a reclaim, hands them back
 * for reuse. Reset and dispose raise the generation before they drop anything, so work begun
 * earlier can tell that it is outdated. The seam at the end forwards to the engine's private steps
 * and state.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

// Members are initialised in the order State declares them, not in the order written here. Both
// timers dereference `clock`, so it must stay declared before them.
AccountCalendarSyncEngine::State::State(ApiConfiguration configuration_,
                                        std::shared_ptr<CalendarSyncDiagnostics> diagnostics_,
                                        std::shared_ptr<PreferencesStore> store, Options options)
    : configuration(std::move(configuration_)), diagnostics(std::move(diagnostics_)), storage(std::move(store)),
      clock(options.clock ? options.clock : &Clock::instance()), tls(std::move(options.tls)),
      document(account_document::empty()), periodicTimer(std::make_unique<ClockTimer>(*clock)),
      localChangeTimer(std::make_unique<ClockTimer>(*clock))
{
}

namespace account_document {

QThreadPool *documentWorker()
{
    static QThreadPool *const pool = [] {
        // Left to the end of the process, like the global pool.
        auto *worker = new QThreadPool;
        // One thread makes the tasks run one after another in the order queued, which
        // `waitForDocumentWork` relies on.
        worker->setMaxThreadCount(1);
        // A negative timeout keeps the idle thread from expiring.
        worker->setExpiryTimeout(-1);
        return worker;
    }();
    return pool;
}

namespace {

// Set while `reclaim` lets go of a snapshot on this thread: the document is
// handed over instead of freed.
thread_local std::unique_ptr<Json> *reclaimed = nullptr;

} // namespace

// The encoded size picks the kind of snapshot. At 131071 bytes the result is a plain shared
// object, freed on whichever thread lets go last; at 131072 it gets the deleter below, so that the
// last release costs the releasing thread little.
AccountSnapshot share(Json document, qsizetype encodedBytes)
{
    if (encodedBytes < AccountCalendarSyncEngine::workerThresholdBytes)
        return std::make_shared<const Json>(std::move(document));
    // Made as a changeable object, so that a reclaimed one may be changed.
    return AccountSnapshot(new Json(std::move(document)), [](const Json *doomed) {
        if (reclaimed) {
            reclaimed->reset(const_cast<Json *>(doomed));
            return;
        }
        discard(std::unique_ptr<Json>(const_cast<Json *>(doomed)));
    });
}

// Gets a document back for changing when the caller holds the only reference. The caller must move
// its snapshot in: a copy left behind makes the count 2 and the result null. A small snapshot also
// gives null, since it has no handing-over deleter, and is simply freed here; callers need a path
// for null.
std::unique_ptr<Json> reclaim(AccountSnapshot snapshot)
{
    std::unique_ptr<Json> out;
    if (snapshot.use_count() != 1)
        return out;
    // The last holder's release runs the deleter here and now; weak holders see it expire.
    reclaimed = &out;
    // The deleter finds `out` through the thread-local pointer. A snapshot released on another
    // thread at the same moment sees its own null pointer and goes to `discard` as usual. The
    // pointer must be cleared afterwards, as it refers to a local variable.
    snapshot.reset();
    reclaimed = nullptr;
    return out;
}

void discard(std::unique_ptr<Json> document)
{
    if (!document)
        return;
    // Without an application object, as late in shutdown, the document is freed on the spot and no
    // task is queued.
    if (!QCoreApplication::instance()) {
        document.reset();
        return;
    }
    // Ownership passes to the task as a raw pointer, which keeps the lambda copyable; from here on
    // only the task deletes the document.
    documentWorker()->start([doomed = document.release()] { delete doomed; });
}

const AccountSnapshot &empty()
{
    static const AccountSnapshot none = std::make_shared<const Json>(Json::object());
    return none;
}

// Anything that is not an object counts as empty too, such as null or an array.
bool isEmpty(const Json &document) { return !document.is_object() || document.empty(); }

} // namespace account_document

AccountCalendarSyncEngine::AccountCalendarSyncEngine(ApiConfiguration configuration,
                                                     std::shared_ptr<CalendarSyncDiagnostics> diagnostics,
                                                     std::shared_ptr<PreferencesStore> store, Options options)
    : d_(std::make_unique<State>(std::move(configuration), std::move(diagnostics), std::move(store),
                                 std::move(options)))
{
}

void AccountCalendarSyncEngine::State::dropCommitReuse()
{
    if (!reuse.previous && !reuse.installedText)
        return;
    // A document's text and its layout are large too.
    auto doomed = std::make_shared<CommitReuse>(std::move(reuse));
    // A move may leave plain values behind, so the struct is set back to its defaults before the
    // old contents go to `discard`.
    reuse = {};
    account_document::discard(std::move(doomed));
}

AccountCalendarSyncEngine::~AccountCalendarSyncEngine()
{
    d_->lifetime.end();
    d_->dropCommitReuse();
    cancelTimers_();
    // These pointers are not owned here: the timers are stopped, not deleted.
    for (ClockTimer *timeout : d_->requestTimeouts)
        timeout->stop();
}

// ---- getters: each reads the installed document; the lists are cached per document

AccountSnapshot AccountCalendarSyncEngine::readSnapshot() const { return d_->document; }

Json AccountCalendarSyncEngine::rawSnapshot() const { return *d_->document; }

std::optional<QString> AccountCalendarSyncEngine::userId() const { return d_->userId; }

QList<CalendarAccountCalendar> AccountCalendarSyncEngine::calendars() const
{
    // O(records) on the first read after a replacement, then a shared copy.
    if (!d_->calendars)
        d_->calendars = calendarsOf(*d_->document);
    return *d_->calendars;
}

bool AccountCalendarSyncEngine::baselineReady() const
{
    // Only a stored true counts; a document without the flag, like the empty one, is not ready.
    return json::optBool(*d_->document, "baselineReady") == true;
}

std::shared_ptr<const Workspace> AccountCalendarSyncEngine::guestImportArchive() const
{
    if (!d_->archive) {
        std::shared_ptr<const Workspace> archive;
        if (const Json *migration = json::find(*d_->document, "guestMigration"); migration && migration->is_object())
            if (const Json *stored = json::find(*migration, "archive"); stored && stored->is_object()) {
                try {
                    archive = std::make_shared<const Workspace>(Workspace::fromJson(*stored));
                } catch (const MirvoError &) {
                    // An archive that does not decode reads as none.
                }
            }
        // The cache has two levels: an unset optional means not looked up yet, a null pointer
        // inside it means looked up and none found. A missing or undecodable archive is therefore
        // not decoded again on each call.
        d_->archive = std::move(archive);
    }
    return *d_->archive;
}

int AccountCalendarSyncEngine::conflictCount() const
{
    // Counted anew on each call, unlike `pendingCount`, which keeps its result.
    return account_document::conflictCount(*d_->document, *d_->localWorkIn(d_->document));
}

int AccountCalendarSyncEngine::pendingCount() const
{
    // The number belongs to the installed document, so the cache has to be emptied whenever that
    // document is replaced.
    if (!d_->pendingCount)
        d_->pendingCount = account_document::pendingCount(*d_->document, *d_->localWorkIn(d_->document));
    return *d_->pendingCount;
}

std::optional<QString> AccountCalendarSyncEngine::deviceId() const
{
    return json::optString(*d_->document, "deviceId");
}

QString AccountCalendarSyncEngine::phase() const { return d_->phase; }

qint64 AccountCalendarSyncEngine::activationCount() const { return d_->generation; }

qint64 AccountCalendarSyncEngine::dataGeneration() const { return d_->revision; }

qint64 AccountCalendarSyncEngine::localChangeCount() const { return d_->localChanges; }

std::optional<QString> AccountCalendarSyncEngine::message() const { return d_->message; }

const std::optional<CalendarSyncFailure> &AccountCalendarSyncEngine::lastFailure() const { return d_->lastFailure; }

bool AccountCalendarSyncEngine::foreground() const { return d_->foreground; }

bool AccountCalendarSyncEngine::signingOut() const { return d_->signingOut; }

// ---- life

void AccountCalendarSyncEngine::setActivityCallback(std::function<void(const CalendarSyncActivity &)> callback)
{
    d_->activity = std::move(callback);
}

// A second call does nothing. The document stays in place, so getters still answer afterwards,
// while `notify_` goes silent.
void AccountCalendarSyncEngine::dispose()
{
    if (d_->disposed)
        return;
    ++d_->generation;
    if (d_->diagnostics)
        d_->diagnostics->bind(std::nullopt, d_->generation);
    d_->roundId.reset();
    cancelTimers_();
    // Requests in flight end as failed exchanges, then meet the new generation.
    d_->http.reset();
    d_->disposed = true;
}

void AccountCalendarSyncEngine::notify_()
{
    if (!d_->disposed)
        notifyListeners();
}

// Listeners are told last, so what they read is already the unbound state: no user, empty
// document, phase "IDLE".
void AccountCalendarSyncEngine::resetAccountState_()
{
    ++d_->generation;
    cancelTimers_();
    d_->userId.reset();
    d_->token.reset();
    d_->roundId.reset();
    d_->roundRunning = false;
    d_->runningRound.reset();
    d_->lastFailure.reset();
    d_->message.reset();
    d_->acknowledgedSnapshotSeq.reset();
    if (d_->diagnostics)
        d_->diagnostics->bind(std::nullopt, d_->generation);
    // Size 0 lies below the worker threshold, so the next commit does not start on a worker
    // because of the old account's size.
    install_(account_document::empty(), 0);
    ++d_->revision;
    d_->phase = QStringLiteral("IDLE");
    d_->signingOut = false;
    notify_();
}

// ---- the seam

void AccountEngineSeam::setSigningOut(AccountCalendarSyncEngine &engine, bool on) { engine.d_->signingOut = on; }

void AccountEngineSeam::setImportFinalizing(AccountCalendarSyncEngine &engine, bool on)
{
    engine.d_->importFinalizing = on;
}

qsizetype AccountEngineSeam::documentBytes(const AccountCalendarSyncEngine &engine) { return engine.d_->documentBytes; }

void AccountEngineSeam::waitForDocumentWork()
{
    // A task queued behind the others, not waitForDone(): that would end the
    // worker's one thread, which the program keeps, and a new thread starts
    // with another malloc arena.
    QSemaphore done;
    // Tasks queued earlier have finished once this one runs. The semaphore may be captured by
    // reference because `acquire` blocks until the release. Calling this from the worker itself
    // would deadlock, as its only thread would wait for a task behind it.
    account_document::documentWorker()->start([&done] { done.release(); });
    done.acquire();
}

std::shared_ptr<void> AccountEngineSeam::commitBurst(AccountCalendarSyncEngine &engine)
{
    // The burst's type is private to the engine, so it is handed out as `void`; the shared pointer
    // still remembers how to destroy it.
    return std::make_shared<AccountCalendarSyncEngine::CommitBurst>(*engine.d_);
}

bool AccountEngineSeam::holdsReplacedDocument(const AccountCalendarSyncEngine &engine)
{
    return engine.d_->reuse.previous != nullptr;
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>>
AccountEngineSeam::localWork(const AccountCalendarSyncEngine &engine)
{
    const AccountCalendarSyncEngine::State &d = *engine.d_;
    // Pairs the list the engine uses with the one `localWorkOf` gives for the same document, so
    // that a caller can compare them.
    return {*d.localWorkIn(d.document), *account_document::localWorkOf(*d.document)};
}

Json AccountEngineSeam::normalizeEvent(const Json &input, const QString &eventId)
{
    return AccountCalendarSyncEngine::normalizeEvent_(input, eventId);
}

Instant AccountEngineSeam::validateEndpoint(const Json &value) { return AccountCalendarSyncEngine::validateEndpoint_(value); }

Instant AccountEngineSeam::validateDate(const Json &value, bool withTime)
{
    return AccountCalendarSyncEngine::validateDate_(value, withTime);
}

void AccountEngineSeam::requireUuid(const Json &value, const QString &name)
{
    AccountCalendarSyncEngine::requireUuid_(value, name);
}

Json AccountEngineSeam::eventInput(const Json &map) { return AccountCalendarSyncEngine::eventInput_(map); }

Json AccountEngineSeam::calendarInput(const Json &map) { return AccountCalendarSyncEngine::calendarInput_(map); }

QStringList AccountEngineSeam::mergeEvent(const Json &base, const Json &local, const Json &remote, Json &merged)
{
    return AccountCalendarSyncEngine::mergeEvent_(base, local, remote, merged);
}

Json AccountEngineSeam::alignExceptionTimes(const Json &event, const Json &target)
{
    return AccountCalendarSyncEngine::alignExceptionTimes_(event, target);
}

// All changes share one working copy, so a later change meets the results of earlier ones. Answers
// keep the input order: three changes with a stale second one give true, false, true.
std::vector<bool> AccountEngineSeam::applyChanges(Json &document, const Json &changes, const QString &language)
{
    AccountWorkingCopy copy(document, language);
    std::vector<bool> accepted;
    for (const Json &change : changes)
        accepted.push_back(AccountCalendarSyncEngine::applyChange_(copy, change));
    return accepted;
}

bool AccountEngineSeam::applyChange(Json &document, const Json &change, const QString &language)
{
    AccountWorkingCopy copy(document, language);
    return AccountCalendarSyncEngine::applyChange_(copy, change);
}

void AccountEngineSeam::recoverRevoked(Json &document, const QString &recordId, const QString &language)
{
    AccountWorkingCopy copy(document, language);
    AccountCalendarSyncEngine::recoverRevoked_(copy, recordId.toStdString());
}

// The target and epoch are taken by value and moved on, so the task does not depend on the
// caller's variables. The engine is only referenced and must outlive the task.
Task<Json> AccountEngineSeam::readObjectSnapshot(AccountCalendarSyncEngine &engine, SnapshotTarget target,
                                                 QString dataEpoch)
{
    return engine.readObjectSnapshot_(std::move(target), std::move(dataEpoch));
}

Task<Json> AccountEngineSeam::readSingleSnapshots(AccountCalendarSyncEngine &engine, QList<SnapshotTarget> targets,
                                                  QString dataEpoch)
{
    return engine.readSingleSnapshots_(std::move(targets), std::move(dataEpoch));
}

Task<std::optional<Json>> AccountEngineSeam::readSnapshotBatch(AccountCalendarSyncEngine &engine,
                                                               QList<SnapshotTarget> targets, QString dataEpoch)
{
    return engine.readSnapshotBatch_(std::move(targets), std::move(dataEpoch));
}
