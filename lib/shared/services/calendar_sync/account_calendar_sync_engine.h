#pragma once

#include "shared/services/calendar_sync/calendar_conflict_fields.h"
#include "shared/services/calendar_sync/calendar_sync_activity.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/platform/api_configuration.h"
#include "shared/utils/clock.h"

#include <QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class AccountWorkingCopy;
template <typename T> class Completion;
class CalendarSyncDiagnostics;
class PreferencesStore;

// What a commit's mutation may read besides the document: taken on the UI
// thread when the commit's turn comes, since the mutation itself may run on a
// worker.
struct CalendarCommitContext {
    Instant now;
    QString userId;
};

struct AccountCalendarSyncEngineOptions {
    // Time-outs and timestamps; the process clock when null.
    Clock *clock = nullptr;
    // TLS of the engine's requests; the system's when absent.
    std::optional<QSslConfiguration> tls;
};

// The engine of a signed-in account: one JSON document per account, kept in
// the per-user preferences store under the account key and replaced whole by
// every commit; the request layer of the calendar service; activation and
// disposal.
//
// The document is immutable once installed (readSnapshot hands it out), so
// reads cost nothing and a view taken earlier never changes. A commit copies
// it, runs its mutation on the copy, encodes and stores the copy and only then
// installs it. For documents whose last encoding held `workerThresholdBytes`
// or more, copy, mutation and encoding run on a worker, and the old document
// is freed on a worker: the UI thread only starts the steps, installs and notifies.
class AccountCalendarSyncEngine final : public CalendarSyncEngine {
public:
    using Options = AccountCalendarSyncEngineOptions;

    static constexpr qsizetype workerThresholdBytes = 128 * 1024;
    static constexpr qint64 requestTimeoutMs = 40000;
    // A reply body beyond this is dropped as a failed exchange.
    static constexpr qint64 maxReplyBytes = 64 * 1024 * 1024;
    // A retry time the service gives is taken at most this far ahead.
    static constexpr qint64 maxRetryAfterSeconds = 3600;
    // The steps one push takes at most; what is left goes in a follow-up round.
    static constexpr int pushStepCap = 500;

    // Storage keys before the configuration's rule ("domestic.", "lan.").
    static inline const QString accountKeyPrefix = QStringLiteral("mirvo.calendar.account.v1.");
    static inline const QString deviceKey = QStringLiteral("mirvo.calendar.device.v1");
    static inline const QString sharingKeyPrefix = QStringLiteral("mirvo.calendar.sharing.v1.");
    // Archived histories of a signed-out account, until its next activation.
    static inline const QString quarantineKeyPrefix = QStringLiteral("mirvo.calendar.quarantine.v1.");
    // How often a discard of the bound account looks whether a guest import still finishes.
    static constexpr qint64 discardPollMs = 50;

    AccountCalendarSyncEngine(ApiConfiguration configuration, std::shared_ptr<CalendarSyncDiagnostics> diagnostics,
                              std::shared_ptr<PreferencesStore> store, Options options = {});
    ~AccountCalendarSyncEngine() override;

    // --- the document
    AccountSnapshot readSnapshot() const override;
    Json rawSnapshot() const override;
    std::optional<QString> userId() const override;
    QList<CalendarAccountCalendar> calendars() const override;
    bool baselineReady() const override;
    std::shared_ptr<const Workspace> guestImportArchive() const override;
    int conflictCount() const override;
    // Records with a draft or a pending delete, plus queued commands.
    int pendingCount() const;
    // A copy of the document's outbox, oldest entry first (empty when absent).
    Json outbox() const;
    // The document's device id; none while no document is loaded.
    std::optional<QString> deviceId() const;
    // When a round last ended with nothing pending; none when never or unreadable.
    std::optional<Instant> lastCompletedAt() const;
    // Histories archived after the service replaced the account's data.
    int quarantinedHistoryCount() const;

    // "IDLE" (nothing ended since binding, or the last round was refused in
    // the background or by a busy sharing request), "INITIALIZING" (loading
    // the document), "SYNCING", "COMPLETED" (nothing pending),
    // "ACTION_REQUIRED" (conflicts, pending changes or to-do marks without a
    // message; a failure that is not retryable with one), "BACKOFF" (a
    // retryable failure), "AUTH_REQUIRED" (credentials refused).
    QString phase() const override;
    // A round runs.
    bool syncing() const;
    // The account generation: raised by every activation that loads a document,
    // by a reset and by dispose.
    qint64 activationCount() const override;
    // Raised by every replacement of the document.
    qint64 dataGeneration() const override;
    qint64 localChangeCount() const;
    // The text of the failure that ended the last round, and that failure.
    std::optional<QString> message() const;
    const std::optional<CalendarSyncFailure> &lastFailure() const;
    bool foreground() const;
    bool signingOut() const;

    // --- life

    // Binds the engine to the account and loads (or creates) its document. The
    // same user and token with a loaded document complete at once.
    Task<> activate(QString language, QString displayTimeZone, QString token, QString userId);
    // Requests are refused while the application is in the background; the
    // return restarts the periodic round, resets the retry cycle and syncs.
    void setForeground(bool foreground);
    // One round, or the running one joined (followed by another when local
    // changes came after it started, or `forceFull` asks for a full pull).
    Task<> synchronize() override;
    Task<> synchronize(bool forceFull);
    // The user's request: resets the retry cycle; a stored retry time does not hold it back.
    Task<> requestManualSync();
    // The one activity listener (the account service's).
    void setActivityCallback(std::function<void(const CalendarSyncActivity &)> callback);
    // Ends the engine: work still under way stops at its next check, the HTTP
    // client closes, listeners hear nothing more.
    void dispose();

    // --- sign-out and removal (account_sign_out.cpp)

    // Sets the signing-out flag and checks every stored account of this
    // server configuration; a refusal clears the flag again.
    Task<> beginLogout();
    // Fails while a round runs, or while a stored account holds unsent or
    // unresolved work, lacks its baseline or has a pull under way.
    Task<> checkLogout();
    void cancelLogout();
    // Unbinds the account. With `deleteAccounts` (after beginLogout, or
    // running it) the stored documents of this configuration go too, their
    // sharing requests and archived histories parked for the next activation.
    Task<> deactivate(bool deleteAccounts = false);
    // Removes one user's stored data; the bound user's waits for a guest
    // import being finished, then unbinds.
    Task<> discardAccount(QString userId);

    // --- the request layer
    Task<Json> request(QString path, RequestOptions options) override;
    Task<Json> request(QString path) { return request(std::move(path), RequestOptions{}); }
    // Fails unless the account may share: signed in and a complete pull of the current epoch.
    void requireSharingReady() const;

    // --- sharing mutations (account_sharing.cpp): one at a time, kept in the
    // document as `sharingPending` until the service settled them.

    // Makes sure an owned resource has nothing unsent before it is shared
    // (a round runs first when it has).
    Task<> prepareForSharing(QString type, QString id);
    // Stores the request with a new mutation id, sends it; the answer's data.
    Task<Json> sharingCommand(QString path, QString method, Json body);
    // Sends the pending request again, unchanged.
    Task<Json> retrySharing();
    Task<> discardPendingSharing();
    std::optional<Json> pendingSharing() const;
    // One round after a change, in the same account and history.
    Task<> synchronizeSharingChanges();

    // --- diagnostics (calendar_sync_diagnostics.cpp)
    Json getSyncDiagnostics() const override;

    // --- the guest import (account_guest_import.cpp): the guest workspace's
    // calendars and events as drafts under one migration; its finalization
    // keeps every other writer out while the guest copy is removed.
    Task<> prepareGuestImport(Workspace workspace);
    bool guestImportReady() const;
    Task<> beginGuestImportFinalization(QString dataEpoch, QString migrationId);
    Task<> completeGuestImport(QString dataEpoch, QString migrationId);
    void endGuestImportFinalization();

    // --- local edits of account events: each is one local commit whose checks
    // run on the commit's copy; a refusal (CalendarSyncFailure) writes nothing.
    Task<QString> saveEvent(std::optional<qint64> expectedRevision, QString eventId, Json input) override;
    Task<> saveOccurrence(QString eventId, Json exception, qint64 expectedRevision) override;
    Task<QString> saveFutureSeries(QString eventId, bool deleteFuture, QStringList discardExceptionIds,
                                   qint64 expectedRevision, QString futureEventId, SharedJson future,
                                   SharedJson futureSeries, QString occurrenceKey, SharedJson source) override;
    Task<QString> moveEvent(QString eventId, QString scope, QString newEventId, qint64 expectedRevision,
                            Json movedInput, std::optional<QString> occurrenceKey, SharedJson cancelException,
                            SharedJson source) override;
    Task<> deleteEvent(QString eventId, qint64 expectedRevision) override;
    Task<> setTodoCompletion(QString eventId, QString day, bool completed) override;
    void scheduleLocalChangeSync() override;

    // --- conflicts (account_conflict_resolution.cpp) and calendars
    // (account_calendars.cpp): local commits, refused as the edits are;
    // setDefault and setVisibility are plain commits that start no sync.
    Task<> resolveConflict(QString recordId, qint64 revision, bool keepLocal);
    Task<> resolveConflictFields(QString recordId, CalendarConflictChoices choices, qint64 revision,
                                 qint64 serverVersion);
    Task<QString> saveCalendar(qint64 color, std::optional<qint64> expectedRevision, std::optional<QString> calendarId,
                               QString name);
    Task<> deleteCalendar(QString calendarId, qint64 expectedRevision);
    Task<> setDefault(QString calendarId);
    Task<> setVisibility(QStringList calendarIds, bool visible) override;

    // A commit's change of the working copy. It may run on a worker: it reads
    // and writes only the copy and what it captured or the context gives, and
    // reports a refusal by throwing.
    using Mutation = std::function<void(Json &document, const CalendarCommitContext &context)>;
    struct CommitOptions {
        // An edit of the user's: counted, reported and followed by a local-change sync.
        bool localMutation = false;
        bool allowGuestFinalization = false;
        // What the service still holds, so that a commit lost to a power cut is
        // fetched or confirmed again: stored without waiting for the disk (a
        // killed process keeps it). A commit that a send depends on waits.
        bool redoable = false;
    };

    // One object the engine reads the server's current copy of.
    struct SnapshotTarget {
        QString id;
        // "EVENT" or "CALENDAR".
        QString type;
    };

    // What one sync round's pulls found, read by the snapshot refresh and the
    // acknowledgement of the round.
    struct PullRound {
        // (id, type) of the records a page of this round applied.
        std::set<std::pair<std::string, std::string>> touched;
        // A page was asked for in "FULL" mode.
        bool fullPull = false;
        // A page carried changes or invalidations, or invalidations waited after one.
        bool changed = false;
        // `snapshotSeq` of the last page of the last completed pull.
        std::optional<qint64> snapshotSeq;
        // Objects one snapshot batch may carry (1 to 20); none without batches.
        std::optional<int> batchLimit;
    };

private:
    friend class AccountEngineSeam;
    struct State;
    class CommitBurst;

    Task<> commit_(Mutation mutation, CommitOptions options);
    // Fails unless the import is ready and still the migration and epoch given.
    void checkGuestImportIdentity_(const QString &migrationId, const QString &dataEpoch) const;
    void install_(AccountSnapshot document, qsizetype encodedBytes);
    void notify_();
    QString accountKey_(const QString &userId) const;
    Task<> resetRetryCycle_();
    // The 30-second periodic round, while in the foreground.
    void startTimer_();
    void periodicTick_();
    void cancelTimers_();

    // ---- rounds (account_sync_rounds.cpp)
    Task<> scheduleSync_(bool forceFull, bool fromTimer, bool manual);
    // Runs one round in the running-round slot and settles `round` with its outcome.
    Task<> driveRound_(Completion<void> round, quint64 serial, bool forceFull, bool fromTimer, bool manual);
    Task<> synchronize_(bool forceFull, bool fromTimer, bool manual);
    void endRound_(qint64 generation);
    // Unbinds from the account at sign-out or discard: new generation, empty document.
    void resetAccountState_();
    QString quarantineKey_(const QString &userId) const;
    Task<> removeStoredAccounts_();
    Task<> removeKeys_(QStringList keys);
    Task<> parkArchives_(QString userId, Json archives);
    // Archives parked at a sign-out join the activated document's own.
    Task<> restoreParkedArchives_(QString userId, qint64 generation);

    static void validateSharingResource_(const QString &type, const QString &id);
    void requireSharingOwner_(const QString &type, const QString &id) const;
    bool sharingResourcePending_(const QString &id) const;
    Task<Json> retrySharing_();

    // ---- the event schema (account_event_schema.cpp). Static and pure: they
    // run inside commit mutations, maybe on a worker. Refusals are
    // CalendarSyncFailure with the schema's fixed texts, never retryable.

    // A normalized deep copy of an event input map; the argument is never changed.
    static Json normalizeEvent_(const Json &input, const QString &eventId);
    // The instant of a timed endpoint {instant, localDateTime, timeZone}, whose
    // three parts agree in the zone database.
    static Instant validateEndpoint_(const Json &value);
    // "yyyy-MM-dd" (or "yyyy-MM-ddTHH:mm:ss" with `withTime`) naming a real day
    // and time, read as UTC.
    static Instant validateDate_(const Json &value, bool withTime = false);
    static void requireUuid_(const Json &value, const QString &name);
    // The fifteen input keys an event-shaped map has, in the input order; its
    // exceptions reduced to their input, its three lists sorted by their ids.
    // Never fails.
    static Json eventInput_(const Json &map);
    // {name, color, sortOrder} of a calendar-shaped map, null where absent.
    static Json calendarInput_(const Json &map);

    // ---- the three-way merge (account_event_merge.cpp). Static; the arguments
    // are never changed.

    // Merges a local draft and a newer server copy against their base into
    // `merged` (input form); answers the conflict paths in the order found.
    static QStringList mergeEvent_(const Json &base, const Json &local, const Json &remote, Json &merged);
    // The event's exceptions re-keyed to the target's start: dates shifted by
    // the days between the two start dates, time and zone (or "ALLDAY") of the target.
    static Json alignExceptionTimes_(const Json &event, const Json &target);

    // ---- server changes into the document (account_change_application.cpp,
    // account_revoked_recovery.cpp). Inside a commit mutation only.

    // Applies one change map of the service to the working copy; true when it
    // was accepted as current (also when that changed nothing), false when it
    // was stale or not applicable. A malformed change fails, and the commit
    // with it.
    static bool applyChange_(AccountWorkingCopy &copy, const Json &change);
    static void rebaseCalendar_(Json &record, const Json &incoming);
    static void rebaseEvent_(Json &record, const Json &incoming, const std::string &id);
    // Moves unsent local work of a record the account lost into a new object
    // the user owns; leaves the revoked record with its server side only.
    static void recoverRevoked_(AccountWorkingCopy &copy, const std::string &recordId);

    // ---- the command queue (account_command_queue.cpp). Inside a commit
    // mutation only; records are named by id, as adding a record or a
    // document key may move them.

    // Queues a command of `type` for the record behind its dependencies; the
    // record's tail becomes the command. Answers the command id.
    static std::string enqueueEventCommand_(AccountWorkingCopy &copy, const std::string &recordId,
                                            const std::string &type, Json data, const Json &dependencies);
    // What an edit of the record must wait for (a list of ids, no repeats);
    // empty: the record is idle. May give the record (or its source) a workflow id.
    static Json commandDependencies_(AccountWorkingCopy &copy, const std::string &recordId);
    // The same for a move or split; an unconfirmed plain draft is first queued
    // as a WRITE, which is then the only dependency.
    static Json structuralDependencies_(AccountWorkingCopy &copy, const std::string &recordId);
    // A command, workflow or "mutation:" id is done: nothing waits for it any more.
    static void completeCommandDependency_(AccountWorkingCopy &copy, const std::string &id);
    // One pass, oldest first: starts every command that may run.
    static void activateReadyCommands_(AccountWorkingCopy &copy);
    // Maps the ids a queued command took from its base onto the server's.
    static void rebaseCommandBindings_(Json &command, const Json &server);
    // Applies a confirmed change; the projection of commands queued behind the
    // confirmed work stays the record's draft.
    static void applyCommandProjection_(AccountWorkingCopy &copy, const Json &change,
                                        const std::optional<std::string> &workflowId);
    // Carries a split series' exceptions and attachments from the preview onto
    // its confirmed server copy (queued as a WRITE when edits wait behind it).
    static void finishStructuralCollections_(AccountWorkingCopy &copy, const std::string &recordId,
                                             const Json &preview, const std::string &mutationId,
                                             const std::optional<std::string> &workflowId);
    static void preserveStructuralCollections_(Json &record, const Json &preview);
    // The record that must exist; "Calendar no longer exists." otherwise.
    static Json &record_(AccountWorkingCopy &copy, const std::string &id);
    static QString eventRole_(AccountWorkingCopy &copy, const Json &record);

    // ---- the edits' steps on a working copy (account_event_edits.cpp,
    // account_event_moves.cpp): what each edit's commit runs.

    static QString saveEventIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                std::optional<qint64> expectedRevision, const std::string &eventId, const Json &input);
    static void saveOccurrenceIn_(AccountWorkingCopy &copy, const std::string &eventId, const Json &exception,
                                  qint64 expectedRevision);
    static void deleteEventIn_(AccountWorkingCopy &copy, const std::string &eventId, qint64 expectedRevision);
    static void setTodoCompletionIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                     const std::string &eventId, const QString &day, bool completed);
    static void requireWritableCalendar_(AccountWorkingCopy &copy, const Json &calendarId);
    // Files bound to an attachment id keep their identity.
    static void validateAttachmentIdentity_(const Json &previous, const Json &next);

    struct MoveRequest {
        std::string applyScope = "SERIES";
        std::optional<std::string> destinationEventId;
        std::optional<std::string> occurrenceKey;
        // Null when none.
        SharedJson sourceException;
        SharedJson sourcePreview;
    };
    struct FutureRequest {
        bool deleteFuture = false;
        QStringList discardExceptionIds;
        qint64 expectedRevision = 0;
        std::string futureEventId;
        SharedJson futurePreview;
        SharedJson futureSeries;
        std::string occurrenceKey;
        SharedJson sourcePreview;
    };
    static QString moveEventIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                const std::string &eventId, qint64 expectedRevision, const Json &destination,
                                const MoveRequest &request);
    // The staged move of a normalised destination input.
    static std::string stageEventMove_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                       const std::string &sourceId, const Json &destination,
                                       qint64 expectedRevision, const MoveRequest &request);
    static QString saveFutureSeriesIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                       const std::string &eventId, const FutureRequest &request);

    // ---- conflicts and calendars: the steps their commits run
    static void resolveConflictIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                   const std::string &id, qint64 revision, bool keepLocal);
    static void resolveConflictFieldsIn_(AccountWorkingCopy &copy, const std::string &id,
                                         const CalendarConflictChoices &choices, qint64 revision,
                                         qint64 serverVersion);
    static QString saveCalendarIn_(AccountWorkingCopy &copy, qint64 color, std::optional<qint64> expectedRevision,
                                   const std::string &id, const QString &name);
    static void deleteCalendarIn_(AccountWorkingCopy &copy, const std::string &id, qint64 expectedRevision);

    // ---- the push (account_push.cpp): local work to the service, one
    // mutation per request, each frozen in the outbox before it is sent.

    // Answers whether a mutation was confirmed. Ends at `pushStepCap` steps
    // with `morePushWork` set, so the round driver starts a follow-up round.
    Task<bool> push_(bool onlyFrozen);
    // The outbox entry of a candidate's next mutation.
    static void buildMutation_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                               const std::string &recordId);
    // What a confirmation that reads nothing may go on with in its own commit.
    using PushFollowUp = std::function<void(AccountWorkingCopy &, const CalendarCommitContext &)>;
    // Confirms the entry's stored receipt, or `received` (not stored, kept alive
    // by the caller); the reads it needs come first. `then` runs in the
    // confirmation's commit, after it, when that commit reads nothing.
    Task<> confirmReceipt_(std::string mutationId, QString dataEpoch, const Json *received = nullptr,
                           PushFollowUp then = {});
    // The entry's record settled by a change read from its receipt or after it.
    static void confirmPlain_(AccountWorkingCopy &copy, const std::string &mutationId, const std::string &entityId,
                              const Json &change);
    // One result of the service for the entry, by its code; `then` as above.
    Task<bool> actOnResult_(std::string mutationId, Json result, QString dataEpoch, PushFollowUp then = {});
    static void versionOutdated_(AccountWorkingCopy &copy, const std::string &mutationId, const Json &fresh);
    // The refused entry held; true when its record then recovered as a copy.
    static bool rejectMutation_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                const std::string &mutationId, const Json &result);
    static bool needsReadOnlyRecovery_(const Json &record, const RecordLookup &lookup);
    static bool isPushCandidate_(const Json &record);

    // ---- the to-do push (account_todo_push.cpp): waiting marks in batches.
    // True when a batch was confirmed; a failure is kept as `todoError`.
    Task<bool> pushTodo_();
    static constexpr int todoBatchSize = 200;
    static constexpr int todoBatchCap = 500;

    // ---- held, revoked and discarded commands (account_held_commands.cpp)

    // The id of the work now held for a refused outbox entry, or none.
    static std::optional<std::string> holdRejectedParent_(AccountWorkingCopy &copy, const Json &entry, bool ready);
    static void discardCommandFamily_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                      const std::string &rootId, bool archive = false);
    static void retireRevokedCommands_(AccountWorkingCopy &copy, const CalendarCommitContext &context);
    static void recoverReadOnlySharedDrafts_(AccountWorkingCopy &copy, const CalendarCommitContext &context);

    // ---- the pull (account_pull.cpp): pages of the service's changes, each
    // one commit; a changed history quarantines the old one's local work.

    // Answers whether the completed pull ran in "FULL" mode.
    Task<bool> pull_(std::shared_ptr<PullRound> round, std::optional<QString> mode);
    // A full pull followed by incremental ones until one stays incremental; then the baseline is ready.
    Task<> pullWithCompensation_(std::shared_ptr<PullRound> round, std::optional<QString> mode);
    static void quarantineEpoch_(Json &document, const std::string &epoch, Instant now);

    // ---- pending snapshots and invalidations (account_pending_snapshots.cpp)

    // A stuck draft of the user's own, simple enough to reconcile from a fresh copy.
    static bool isPassiveSnapshotTarget_(const Json &document, const SnapshotTarget &target);
    Task<> refreshPendingSnapshots_(std::shared_ptr<PullRound> round, bool fromTimer);
    Task<> refreshInvalidations_();

    // ---- object snapshot reads (account_object_snapshots.cpp)

    // The server's current change map of one object, checked against it and the epoch.
    Task<Json> readObjectSnapshot_(SnapshotTarget target, QString dataEpoch);
    // Single reads of every target at once; the change maps in target order.
    Task<Json> readSingleSnapshots_(QList<SnapshotTarget> targets, QString dataEpoch);
    // Batch reads, halved while the service finds a batch too large; none when
    // the service has no batch endpoint.
    Task<std::optional<Json>> readSnapshotBatch_(QList<SnapshotTarget> targets, QString dataEpoch);
    // One reply element as the change map to apply; the invalid-snapshot failure otherwise.
    Json validatedSnapshot_(const Json &element, const SnapshotTarget &target, const QString &dataEpoch) const;
    CalendarSyncFailure invalidSnapshot_() const;

    std::unique_ptr<State> d_;
};
