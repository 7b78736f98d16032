#pragma once

#include "shared/services/account/account_deletion.h"
#include "shared/services/account/account_sync_engine.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/account/secure_session_store.h"
#include "shared/services/account/sync_activity_indicator.h"
#include "shared/utils/clock.h"
#include "shared/utils/start_once.h"

#include <QSslConfiguration>
#include <memory>
#include <optional>

class PersonalDataSyncEngine;
class PreferencesStore;
class QNetworkAccessManager;
class SyncFailureReporter;
class Workspace;

struct AccountDataSyncServiceOptions {
    // The account requests' time-outs; the process clock when null.
    Clock *clock = nullptr;
    // TLS of the account requests; the system's when absent.
    std::optional<QSslConfiguration> tls;
    // Where sign-outs whose session key stayed in the keyring are remembered
    // (never the session itself); the process's preferences store when null.
    std::shared_ptr<PreferencesStore> preferences;
};

// The account service of a device that may sign in: e-mail code sign-in, the
// session kept in the host's secure session store (never in a file of ours),
// sign-out with the guest workspace handed back, start-up from the stored
// session, the engine's activation and the reaction to its changes
// (failure reports, session expiry), the manual sync and the guest import.
//
// Everything runs on the UI thread's loop; the account operations (sign-in,
// sign-out, the guest import) hold one lock and guard their results with
// `sessionGeneration`.
class AccountDataSyncService final : public DataSyncService {
public:
    using Options = AccountDataSyncServiceOptions;

    static constexpr qint64 requestTimeoutMs = 30000;
    // An account answer beyond this is dropped as a failed exchange.
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;
    // The session's key before the configuration's rule ("domestic.", "lan.").
    static inline const QString sessionKey = QStringLiteral("data-sync");
    // The sign-outs whose session key could not be removed: a list of the
    // signed-out tokens' SHA-256 digests, so that such a session is never
    // adopted again and its key is removed at a later start.
    static inline const QString signedOutKey = QStringLiteral("mirvo.data-sync.signed-out.v1");
    static inline const QString expiredText = QStringLiteral(
        "Your calendar authorization expired. Sign in again to continue syncing your saved account data.");

    // ArgumentError when the engine is built for another server configuration.
    AccountDataSyncService(ApiConfiguration configuration, std::shared_ptr<SyncFailureReporter> reporter,
                           std::shared_ptr<AccountSyncEngine> engine, Options options = {});
    ~AccountDataSyncService() override;

    // The service of the shipped configuration over the process's preferences
    // store; null before the start-up installed one.
    static std::unique_ptr<AccountDataSyncService> production();

    // --- DataSyncService
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    CalendarSyncEngine &engine() const override { return engine_->surface(); }
    Task<> initialize() override;
    // Creates the personal-data engine over the store and follows its edits; only the first call acts.
    void attachPersonalData(AppPersonalDataStore *store) override;
    void setForeground(bool foreground) override;
    SyncActivityIndicator *syncActivity() override { return &activity_; }

    AccountSyncEngine &accountEngine() const { return *engine_; }
    // The app's sync indicator, fed by the engine's rounds and the personal-data runs.
    SyncActivityIndicator &activity() { return activity_; }

    // --- e-mail rules
    // Trimmed of Unicode white space at both ends, in lower case.
    static QString normalizeEmail(const QString &text);
    // One "@", no white space (Unicode's), a dot in the domain part.
    static bool validEmail(const QString &text);
    // Six ASCII digits.
    static bool validCode(const QString &code);

    // --- account operations (DataSyncException on refusal)
    // The server's confirmation text.
    Task<QString> sendCaptcha(QString email, QString languageCode);
    Task<> login(QString email, QString code, QString languageCode, bool cancelDeletion = false,
                 bool importGuests = true);
    // True when the server confirmed the sign-out; false when only the device signed out.
    Task<bool> logout();
    Task<> importGuestCalendars();
    Task<> syncManually();
    void dispose();

    Task<QString> resolveLoginUserId(Json user, QString email, QString languageCode, QString token);

    // The workspace holds data of its own that an import has not taken.
    bool hasGuestData() const;
    bool guestDataIn(const Workspace &workspace) const;

    // --- state the pages read
    const std::optional<QString> &lastError() const { return lastError_; }
    qint64 sessionGeneration() const { return sessionGeneration_; }
    bool operationInProgress() const { return operationInProgress_; }
    bool expiring() const { return expiring_; }
    bool foreground() const { return foreground_; }
    bool signingOut() const { return signingOut_; }
    const std::optional<QString> &lastDiagnosticSignature() const { return lastDiagnosticSignature_; }
    // --- personal-data sync
    static constexpr qint64 personalEditDelayMs = 1000;
    static constexpr qint64 personalMemoDelayMs = 5000;
    static constexpr qint64 personalTickMs = 30000;
    // A tick starts no round this soon after the last one started.
    static constexpr qint64 personalTickGapMs = 25000;
    static constexpr qint64 personalPauseMs = 1800 * 1000;
    // Runs a waiting one-shot round at once (the memo page calls it when left after a save).
    void schedulePersonalDataSyncNow();
    PersonalSyncStatus personalStatus() const { return personalStatus_; }
    PersonalDataSyncEngine *personalEngine() const { return personalEngine_.get(); }
    qint64 personalGeneration() const { return personalGeneration_; }
    bool personalRoundWaiting() const;
    bool personalRoundRunning() const { return bool(personalRun_); }

    // The key the session is stored under.
    QString storedSessionKey() const { return configuration_.storageKey(sessionKey); }

    // --- account deletion
    static constexpr qint64 deletionStatusTimeoutMs = 15000;
    static constexpr int deletionFollowUpSteps = 4;
    static inline const QString deletionKey = QStringLiteral("data-sync.account-deletion");
    QString storedDeletionKey() const { return configuration_.storageKey(deletionKey); }
    // None when the server could not be asked.
    Task<std::optional<AccountDeletionStatus>> accountDeletionStatus(QString token);
    // The server's text, possibly empty.
    Task<QString> sendAccountDeletionCaptcha(QString languageCode);
    // The notice to show; none when the account's data could not yet be removed here.
    Task<std::optional<AccountDeletionNotice>> requestAccountDeletion(QString code, QString languageCode);
    void dismissAccountDeletionNotice(const AccountDeletionNotice &notice) override;
    const std::optional<DeletionFollowUp> &deletionFollowUp() const { return deletionFollowUp_; }
    // Runs the follow-up (at most deletionFollowUpSteps steps), or joins the one running.
    Task<> runDeletionFollowUp();

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    // One exchange with the account server; transport failures and the
    // time-out raise DataSyncException.
    Task<Answer> exchange_(QByteArray method, QString pathAndQuery, QByteArray body, QString language,
                           std::optional<QString> token, qint64 timeoutMs = requestTimeoutMs);
    Task<Json> post_(QString pathAndQuery, Json body, std::optional<QString> token);
    Task<QString> verifyIdentity_(QString token, QString email, QString language);
    Task<> initialize_();
    Task<> activate_(bool importGuests, bool manual);
    Task<> importGuests_();
    Task<> expire_(SessionPtr session);
    void onEngineChanged_();
    void captureDiagnostics_(bool manual, std::optional<QString> stage);
    void checkExpiry_();
    QString engineSignature_() const;
    // The digests of the remembered sign-outs; empty when none or unreadable.
    Task<QStringList> signedOutTokens_();
    Task<> rememberSignOut_(QString token);
    Task<> forgetSignOuts_();
    std::shared_ptr<PreferencesStore> preferenceStore_() const;
    // Personal-data sync: the one-shot, the periodic tick, the binding of the
    // stores to a session and the one round in flight.
    void schedulePersonalSync_(qint64 delayMs);
    void updatePersonalTimer_();
    Task<> bindPersonalScope_(SessionPtr session);
    Task<> syncPersonalData_(bool manual);
    // The engine's manual sync and a manual personal round together.
    Task<> syncBoth_();
    Task<> personalRound_(SessionPtr session);
    void setPersonalStatus_(PersonalSyncStatus status);
    // Sign-out or expiry: the stores go back to the guest's.
    void releasePersonalScope_();
    static QString tokenDigest(const QString &token);
    // Account deletion: the record, its store, the shared run and its steps.
    Task<> loadDeletionFollowUp_();
    Task<> setDeletionFollowUp_(std::optional<DeletionFollowUp> record);
    Task<> followUpRun_();
    Task<bool> followUpStep_();
    Task<> endDeletedSession_(SessionPtr deleted);
    // The account's calendar documents, then its personal documents, then its personal sync state.
    Task<> discardAccountData_(QString userId);
    void startDeletionFollowUp_();
    void recordExpiredFollowUp_(const SessionPtr &expired);

    ApiConfiguration configuration_;
    std::shared_ptr<SyncFailureReporter> reporter_;
    std::shared_ptr<AccountSyncEngine> engine_;
    Clock *clock_;
    SyncActivityIndicator activity_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<QNetworkAccessManager> http_;
    SecureSessionStore storage_;
    AppPersonalDataStore *personalData_ = nullptr;
    Subscription engineListener_;

    SessionPtr session_;
    std::optional<QString> lastError_;
    std::optional<QString> lastDiagnosticSignature_;
    qint64 sessionGeneration_ = 0;
    bool operationInProgress_ = false;
    bool expiring_ = false;
    bool foreground_ = true;
    bool signingOut_ = false;
    std::shared_ptr<PreferencesStore> preferences_;
    StartOnce startUp_;

    std::unique_ptr<PersonalDataSyncEngine> personalEngine_;
    Subscription personalChanges_;
    std::unique_ptr<ClockTimer> personalTimer_;
    std::unique_ptr<ClockTimer> personalPeriodicTimer_;
    struct PersonalRun;
    std::shared_ptr<PersonalRun> personalRun_;
    SessionPtr personalScope_;
    std::optional<Instant> personalRetryAt_;
    std::optional<Instant> lastPersonalRunAt_;
    bool personalRerun_ = false;
    qint64 personalGeneration_ = 0;
    PersonalSyncStatus personalStatus_ = PersonalSyncStatus::idle;

    std::optional<DeletionFollowUp> deletionFollowUp_;
    // Raised at every change of the record: a step tells a replaced record by it.
    quint64 deletionSerial_ = 0;
    // The store could not be read or written: the next run tries again.
    bool deletionLoadPending_ = false;
    bool deletionWritePending_ = false;
    struct DeletionRun;
    std::shared_ptr<DeletionRun> deletionRun_;
};
