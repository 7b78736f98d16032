#pragma once

#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include <memory>
#include <utility>
#include <vector>

// The engine's inner steps, for tests and for the benchmarks: what the other
// parts of the engine call from inside (the commit chain) and the flags that
// sign-out and the guest import set.
class AccountEngineSeam {
public:
    static Task<> commit(AccountCalendarSyncEngine &engine, AccountCalendarSyncEngine::Mutation mutation,
                         AccountCalendarSyncEngine::CommitOptions options = {})
    {
        return engine.commit_(std::move(mutation), options);
    }
    static void setSigningOut(AccountCalendarSyncEngine &engine, bool on);
    static void setImportFinalizing(AccountCalendarSyncEngine &engine, bool on);
    // The reset of sign-out: a new generation and an empty document.
    static void resetAccount(AccountCalendarSyncEngine &engine) { engine.resetAccountState_(); }
    // The size of the installed document's last encoding.
    static qsizetype documentBytes(const AccountCalendarSyncEngine &engine);
    // Waits until the copies and frees of large documents queued so far are done.
    static void waitForDocumentWork();
    // Commits that follow one another, as in a round, while the handle lives.
    static std::shared_ptr<void> commitBurst(AccountCalendarSyncEngine &engine);
    // The next commit of a large document changes the one the installed one replaced, not a copy.
    static bool holdsReplacedDocument(const AccountCalendarSyncEngine &engine);
    // The positions of the installed document's records that may hold local
    // work, as the engine keeps them, and as a read of every record finds them.
    static std::pair<std::vector<std::size_t>, std::vector<std::size_t>>
    localWork(const AccountCalendarSyncEngine &engine);

    // ---- the event schema and the merge
    static Json normalizeEvent(const Json &input, const QString &eventId);
    static Instant validateEndpoint(const Json &value);
    static Instant validateDate(const Json &value, bool withTime = false);
    static void requireUuid(const Json &value, const QString &name);
    static Json eventInput(const Json &map);
    static Json calendarInput(const Json &map);
    static QStringList mergeEvent(const Json &base, const Json &local, const Json &remote, Json &merged);
    static Json alignExceptionTimes(const Json &event, const Json &target);

    // ---- server changes, as a commit's mutation applies them: each change in
    // order to one working copy of `document` (its records indexed once).
    // Answers, per change, whether it was accepted; a malformed change throws.
    static std::vector<bool> applyChanges(Json &document, const Json &changes,
                                          const QString &language = QStringLiteral("en-US"));
    static bool applyChange(Json &document, const Json &change, const QString &language = QStringLiteral("en-US"));
    static void recoverRevoked(Json &document, const QString &recordId,
                               const QString &language = QStringLiteral("en-US"));

    // ---- the command queue, each call on one working copy of `document`
    static std::string enqueueEventCommand(Json &document, const std::string &recordId, const std::string &type,
                                           Json data, const Json &dependencies);
    static Json commandDependencies(Json &document, const std::string &recordId);
    static Json structuralDependencies(Json &document, const std::string &recordId);
    static void completeCommandDependency(Json &document, const std::string &id);
    static void activateReadyCommands(Json &document);
    static void rebaseCommandBindings(Json &command, const Json &server)
    {
        AccountCalendarSyncEngine::rebaseCommandBindings_(command, server);
    }
    static void applyCommandProjection(Json &document, const Json &change,
                                       const std::optional<std::string> &workflowId);
    static void finishStructuralCollections(Json &document, const std::string &recordId, const Json &preview,
                                            const std::string &mutationId,
                                            const std::optional<std::string> &workflowId);
    static QString eventRole(Json &document, const std::string &recordId);
    // What the commit of saveEvent runs, on `document` itself.
    static QString saveEvent(Json &document, std::optional<qint64> expectedRevision, const QString &eventId,
                             const Json &input, Instant now);

    // ---- the push of an activated engine
    static Task<bool> push(AccountCalendarSyncEngine &engine, bool onlyFrozen = false);
    // The last push stopped at its step cap with work left.
    static bool morePushWork(const AccountCalendarSyncEngine &engine);
    static Task<bool> pushTodo(AccountCalendarSyncEngine &engine);
    static void holdRejectedParent(Json &document, const Json &entry, bool ready, std::optional<std::string> &held);
    static void discardCommandFamily(Json &document, const std::string &rootId, bool archive, Instant now);
    static void recoverReadOnlySharedDrafts(Json &document, Instant now);

    // ---- the pull of an activated engine
    using PullRound = AccountCalendarSyncEngine::PullRound;
    static Task<bool> pull(AccountCalendarSyncEngine &engine, std::shared_ptr<PullRound> round,
                           std::optional<QString> mode = std::nullopt);
    static Task<> pullWithCompensation(AccountCalendarSyncEngine &engine, std::shared_ptr<PullRound> round,
                                       std::optional<QString> mode = std::nullopt);
    static void quarantineEpoch(Json &document, const std::string &epoch, Instant now);
    static Task<> refreshPendingSnapshots(AccountCalendarSyncEngine &engine, std::shared_ptr<PullRound> round,
                                         bool fromTimer);
    static Task<> refreshInvalidations(AccountCalendarSyncEngine &engine);
    static bool isPassiveSnapshotTarget(const Json &document, const QString &id, const QString &type);
    static bool hasPassiveCheckpoint(const AccountCalendarSyncEngine &engine);

    // ---- sharing: a resource with unsent local state waits for a round
    static bool sharingResourcePending(const AccountCalendarSyncEngine &engine, const QString &id)
    {
        return engine.sharingResourcePending_(id);
    }

    // ---- object snapshot reads of an activated engine
    using SnapshotTarget = AccountCalendarSyncEngine::SnapshotTarget;
    static Task<Json> readObjectSnapshot(AccountCalendarSyncEngine &engine, SnapshotTarget target, QString dataEpoch);
    static Task<Json> readSingleSnapshots(AccountCalendarSyncEngine &engine, QList<SnapshotTarget> targets,
                                          QString dataEpoch);
    static Task<std::optional<Json>> readSnapshotBatch(AccountCalendarSyncEngine &engine,
                                                       QList<SnapshotTarget> targets, QString dataEpoch);
};
