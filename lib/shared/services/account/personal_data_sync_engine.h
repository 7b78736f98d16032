#pragma once

#include "shared/services/account/personal_note_text_merge.h"
#include "shared/services/account/personal_sync_status.h"
#include "shared/services/platform/api_configuration.h"
#include "shared/utils/async.h"

#include <QSslConfiguration>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AppPersonalDataStore;
class CalendarSyncPreferencesStorage;
class Clock;
class QNetworkAccessManager;

struct PersonalDataSyncEngineOptions {
    // The requests' time-outs; the process clock when null.
    Clock *clock = nullptr;
    // TLS of the requests; the system's when absent.
    std::optional<QSslConfiguration> tls;
};

// Keeps a signed-in user's templates, colour settings, memo and months of day
// colours in step with the account. One `synchronize` is one round: pull every
// change since the stored cursor, reconcile each object three ways (agreed
// base, the account's copy, this device's value), archive and push what must
// go, install what must come, and save the per-user state after every step, so
// a round cut short is finished (or dropped) by the next one.
class PersonalDataSyncEngine {
public:
    using Options = PersonalDataSyncEngineOptions;
    using CurrentTest = std::function<bool()>;

    static constexpr qint64 requestTimeoutMs = 30000;
    static constexpr int pullLimit = 200;
    static constexpr int maxPasses = 3;
    static constexpr int batchItems = 20;
    static constexpr qint64 batchBytes = 2'097'152;
    static constexpr qint64 emptyBatchBytes = 128;
    // An answer beyond this is not read further and fails the round.
    static constexpr qint64 maxReplyBytes = 64 * 1024 * 1024;
    static inline const QString stateKeyPrefix = QStringLiteral("mirvo.personal-data.sync.v1.");
    // Pull records that could not be read, kept for diagnostics (the raw text
    // of the latest ones) under the state key followed by this.
    static inline const QString setAsideSuffix = QStringLiteral(".unreadable");
    static constexpr int setAsideLimit = 20;
    // The namespace of the memo's object key, the same on every device and on the service.
    static inline const QUuid mainNoteNamespace{QStringLiteral("{6f1c2a7e-3b8d-4e5f-9a41-2c7d8e9f0b13}")};

    PersonalDataSyncEngine(ApiConfiguration configuration, std::shared_ptr<CalendarSyncPreferencesStorage> storage,
                           AppPersonalDataStore &store, Options options = {});
    ~PersonalDataSyncEngine();
    PersonalDataSyncEngine(const PersonalDataSyncEngine &) = delete;
    PersonalDataSyncEngine &operator=(const PersonalDataSyncEngine &) = delete;

    // One round; never fails, its outcome is the status.
    Task<PersonalSyncStatus> synchronize(QString deviceId, CurrentTest current, PersonalMergeLabels labels,
                                         QString token, QString userId);

    // The memo's object key on the wire: the upper-case version-5 UUID of "MAIN_NOTE:" + user id.
    static QString mainNoteId(const QString &userId);
    // Where a user's sync state is kept.
    QString stateKey(const QString &userId) const;
    QString baseAddress() const { return baseAddress_; }

    // Items sent with "PUT" in the current (or last) round.
    int uploadedCount() const { return uploadedCount_; }
    // The text of the failure that ended the last round, for diagnostics; none after a clean one.
    const std::optional<QString> &lastFailure() const { return lastFailure_; }

    // Called with a step's name ("pushed": a push batch's results are saved,
    // before any install) so a test can stop the process there.
    std::function<void(const char *step)> stepHook;

private:
    friend class PersonalRound;
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    Task<Answer> post_(QString operation, QByteArray body, QString token);

    // The state as the last round left it, while its text is the stored one:
    // the next round takes it over instead of parsing that text again.
    struct KeptState;

    ApiConfiguration configuration_;
    QString baseAddress_;
    std::shared_ptr<CalendarSyncPreferencesStorage> storage_;
    AppPersonalDataStore *store_;
    Clock *clock_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<QNetworkAccessManager> http_;
    int uploadedCount_ = 0;
    std::optional<QString> lastFailure_;
    std::unique_ptr<KeptState> kept_;
};
