#pragma once

#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/platform/api_configuration.h"
#include "shared/utils/async.h"
#include "shared/utils/errors.h"
#include "shared/utils/instant.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class AppPersonalDataStore;
class SyncActivityIndicator;
class WorkspaceRepository;

// The failure of every account operation: its text, as shown to users, is its
// message; `code` is the service's integer code when it gave one.
class DataSyncException : public MirvoError {
public:
    explicit DataSyncException(QString message, std::optional<qint64> code = std::nullopt)
        : MirvoError(std::move(message)), code_(code)
    {
    }
    const std::optional<qint64> &code() const { return code_; }

private:
    std::optional<qint64> code_;
};

// Sign-in refused: the account awaits deletion (the server's message, code 4010).
class AccountDeletionPending : public DataSyncException {
public:
    static constexpr qint64 serviceCode = 4010;
    explicit AccountDeletionPending(QString message) : DataSyncException(std::move(message), serviceCode) {}
};

// Sign-in refused: the deletion is being carried out (code 4011), worded in `locale`.
class AccountDeletionProcessing : public DataSyncException {
public:
    static constexpr qint64 serviceCode = 4011;
    explicit AccountDeletionProcessing(const QString &locale);
};

// Raised when an e-mail session is required and there is none; worded in `locale`.
class EmailSignInRequired : public DataSyncException {
public:
    static inline const QString messageKey = QStringLiteral("core.api.email_sign_in_required");
    explicit EmailSignInRequired(const QString &locale = QStringLiteral("en"));
};

// One signed-in session. Immutable; the service replaces the whole value, so a
// holder can tell a new sign-in (even of the same user) by its identity.
class DataSyncSession {
public:
    DataSyncSession(QString email, QString token, QVariant userId, std::optional<Instant> expiresAt = std::nullopt);

    const QString &email() const { return email_; }
    const QString &token() const { return token_; }
    // As the server sent it (text or integer); read it through parseUserId.
    const QVariant &userId() const { return userId_; }
    const std::optional<Instant> &expiresAt() const { return expiresAt_; }
    // A number for this session alone among every session the process made.
    quint64 serial() const { return serial_; }
    // Its end of validity lies before the clock's present time.
    bool isExpired() const;

    // The stored form: {"email", "token", "userId" (through parseUserId),
    // "expiresAt" (ISO 8601 UTC, or null), "version": 1}, in that order.
    QByteArray toJsonText() const;
    // Reads the stored form back: "version" 1, an e-mail and a token that are
    // not blank, a user id parseUserId takes; "expiresAt" optional (ISO 8601,
    // "T" or a space between date and time, local time without a zone;
    // unreadable: none). FormatError "Invalid email session" (or "Invalid
    // calendar user ID") otherwise, also for text that is not JSON.
    static DataSyncSession fromJsonText(const QByteArray &text);
    // An optional ISO 8601 date-time as the session reads it; none when unreadable.
    static std::optional<Instant> parseExpiry(const QString &text);

    // The canonical decimal text of a user id: a text matching ^[1-9][0-9]*$ as it
    // is, a positive integer printed (with `web`, only up to 2^53 - 1). A
    // floating-point number, zero, a negative number or anything else:
    // FormatError "Invalid calendar user ID".
    static QString parseUserId(const QVariant &userId, bool web = false);
    static QString parseUserId(const Json &userId, bool web = false);
    // The user id of a user object of the server: "strUid", or "uid" when that
    // is absent or null; a "strUid" that is not a string is refused.
    static QString userIdFromResponse(const Json &user, bool web = false);

private:
    QString email_;
    QString token_;
    QVariant userId_;
    std::optional<Instant> expiresAt_;
    quint64 serial_;
};

using SessionPtr = std::shared_ptr<const DataSyncSession>;

// A pending or completed account deletion, as the notice dialog shows it.
struct AccountDeletionNotice {
    enum class Kind { requested, pending, deleted };
    Kind kind = Kind::requested;
    QString email;
    std::optional<Instant> scheduledAt;
    bool presenting = false;

    bool canRevoke() const;
    // The same notice: kind, e-mail and time (the presenting flag aside).
    bool isSameAs(const AccountDeletionNotice &other) const
    {
        return kind == other.kind && email == other.email && scheduledAt == other.scheduledAt;
    }
};

// One observable part of the account service: it notifies only when that part changes.
class DataSyncSignal : public Observable {
    friend class DataSyncService;
};

// The account service: e-mail sign-in, the session and its expiry, and the
// account's calendar sync engine. Observable: it notifies on its own changes and
// relays every notification of its engine.
//
// The process-wide service is `instance()`, created at first use; a test installs
// its own with setInstance. The service created by default has no session and
// no account (the guest path).
class DataSyncService : public Observable {
public:
    ~DataSyncService() override = default;

    static DataSyncService &instance();
    // nullptr restores the process's own service. The caller keeps ownership.
    static void setInstance(DataSyncService *service);

    // The current session, or none.
    virtual SessionPtr session() const = 0;
    virtual const ApiConfiguration &configuration() const = 0;
    // Never null.
    virtual CalendarSyncEngine &engine() const = 0;

    // The one-time start; later calls return the same work.
    virtual Task<> initialize() = 0;
    bool initialized() const { return initialized_; }
    const std::optional<QString> &initializationError() const { return initializationError_; }

    virtual void attachPersonalData(AppPersonalDataStore *store) = 0;
    virtual void setForeground(bool foreground) = 0;
    // The app's sync indicator; none for a service that runs no rounds.
    virtual SyncActivityIndicator *syncActivity() { return nullptr; }

    // A session with a valid e-mail, a token that is not blank, not expired, and the engine not in "AUTH_REQUIRED".
    virtual bool hasEmailSession() const;
    // Adds one to the sign-in request counter.
    void requestEmailSignIn();
    qint64 signInRequests() const { return signInRequests_; }
    // Notifies on every change of the sign-in request counter.
    Observable &signInRequestCounter() { return signInRequestSignal_; }
    // The e-mail session; EmailSignInRequired (after requestEmailSignIn when asked) without one.
    Task<SessionPtr> requireEmailSession(bool requestSignIn = true);

    const std::optional<AccountDeletionNotice> &accountDeletionNotice() const { return deletionNotice_; }
    virtual void dismissAccountDeletionNotice(const AccountDeletionNotice &notice);
    // Notifies on every change of the current deletion notice.
    Observable &accountDeletionNoticeValue() { return deletionNoticeSignal_; }
    // Sets the presenting flag of the current notice when it is `notice`; false otherwise.
    bool setAccountDeletionNoticePresenting(const AccountDeletionNotice &notice, bool presenting);

    // "zh-CN" for codes beginning "zh", "ja-JP" for "ja" and "ja-…", otherwise "en-US".
    static QString requestLanguage(const QString &languageCode);

    // Set once by the bootstrap.
    void setRepository(WorkspaceRepository *repository) { repository_ = repository; }
    WorkspaceRepository *repository() const { return repository_; }
    QString timeZone = QStringLiteral("Asia/Tokyo");
    QString locale = QStringLiteral("en");

    bool isDisposed() const { return lifetime_.ended(); }

protected:
    void setInitialized(std::optional<QString> error = std::nullopt);
    void setAccountDeletionNotice(std::optional<AccountDeletionNotice> notice);
    void notifyChanged() { notifyListeners(); }
    Lifetime lifetime_;

private:
    bool initialized_ = false;
    std::optional<QString> initializationError_;
    qint64 signInRequests_ = 0;
    std::optional<AccountDeletionNotice> deletionNotice_;
    WorkspaceRepository *repository_ = nullptr;
    DataSyncSignal signInRequestSignal_;
    DataSyncSignal deletionNoticeSignal_;
};

// The service of a device with no account: there is never a session, so every
// reader answers for the guest workspace. This is what `instance()` creates until
// the account service proper replaces it.
class LocalDataSyncService final : public DataSyncService {
public:
    explicit LocalDataSyncService(ApiConfiguration configuration = ApiConfiguration::current());

    SessionPtr session() const override { return {}; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    CalendarSyncEngine &engine() const override { return *engine_; }
    Task<> initialize() override;
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}

private:
    ApiConfiguration configuration_;
    std::unique_ptr<DetachedCalendarSyncEngine> engine_;
    Subscription engineListener_;
};
