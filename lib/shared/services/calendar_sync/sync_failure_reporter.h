#pragma once

#include "shared/services/platform/api_configuration.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"

#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PlatformSyncDiagnosticPersistence;
class QNetworkAccessManager;

struct SyncFailureReporterOptions {
    // Every "now", the upload timer and the upload's time-out; the process clock when null.
    Clock *clock = nullptr;
    // TLS of the uploads; the system's when absent.
    std::optional<QSslConfiguration> tls;
};

// Failure reports of calendar sync for the signed-in user: each a small
// record of what failed with the redacted diagnostics document as context.
// Repeats within 10 minutes only raise a report's count; at most 100
// automatic reports a UTC day. The queue survives restarts in the queue file
// and goes to the service's diagnostics endpoint a few seconds after a
// capture, with back-off after failed uploads; a manual report goes at once.
//
// Captures and the queue's changes run one at a time (the mutation chain),
// uploads one at a time (the upload chain); encoding the contexts and the
// store, and the file itself, run on workers. Nothing here fails its caller.
class SyncFailureReporter {
public:
    using Options = SyncFailureReporterOptions;

    static constexpr int maxEntries = 100;
    static constexpr int dailyLimit = 100;
    static constexpr qint64 repeatWindowMs = 600000;
    static constexpr qint64 keepMs = 7LL * 24 * 3600 * 1000;
    static constexpr qsizetype maxStoreBytes = qsizetype(6) * 1024 * 1024;
    static constexpr qsizetype maxUploadBytes = qsizetype(256) * 1024;
    static constexpr int maxUploadEntries = 20;
    static constexpr qint64 uploadTimeoutMs = 20000;
    static constexpr qint64 minUploadDelayMs = 3000;
    static constexpr int maxFailedUploads = 7;
    // A reply larger than this counts as a failed exchange.
    static constexpr qsizetype maxReplyBytes = qsizetype(1024) * 1024;
    static inline const QString uploadPath = QStringLiteral("/diagnostics/sync-failures");
    static inline const QString clientVersion = QStringLiteral("android/1.0.0 (1)");

    SyncFailureReporter(ApiConfiguration configuration, std::shared_ptr<PlatformSyncDiagnosticPersistence> persistence,
                        Options options = {});
    ~SyncFailureReporter();
    SyncFailureReporter(const SyncFailureReporter &) = delete;
    SyncFailureReporter &operator=(const SyncFailureReporter &) = delete;

    // Binds the session (none, or an empty token: no binding). Another user or
    // token cancels the timer, allows uploads again and forgets the back-off;
    // work begun under the old binding stops at its next check.
    void bind(std::optional<QString> userId, std::optional<QString> token);

    // Files one report and answers its id; none when nothing was filed (no
    // binding, another account's document, a refused code, a repeat within 10
    // minutes, the day's limit, a failure on the way). `appFacts` is
    // {hasGuestData, guestImportPending}; `diagnostics` the engine's
    // diagnostics document; `source` "SYNC_STATUS" or "OPERATION". A manual
    // report is uploaded before this completes; an automatic one schedules an upload.
    Task<std::optional<QString>> capture(Json appFacts, std::optional<QString> errorCode,
                                         std::optional<QString> message, Json fieldErrors, bool manual,
                                         Json diagnostics, QString source, QString stage);
    // Uploads now when the automatic rules allow it.
    void flush();
    // In the foreground an upload is scheduled; in the background the timer stops.
    void setForeground(bool foreground);
    // No binding, timer cancelled, HTTP client closed; later steps find their binding stale.
    void dispose();

    // What an upload's reply means: the reports arrived; the credentials were
    // refused (no automatic upload until the next binding); the service will
    // never take them (automatic ones are dropped); or try again later.
    enum class UploadOutcome { delivered, unauthorized, rejected, retry };
    static UploadOutcome uploadOutcome(int httpStatus, const QByteArray &body);

    // --- state, as tests and the account service read it
    // A copy of the queue, oldest first.
    Json entries() const;
    const std::optional<Instant> &nextAttempt() const { return nextAttempt_; }
    int failedUploads() const { return failedUploads_; }
    bool uploadsAllowed() const { return uploadsAllowed_; }
    int dailyCount() const { return dailyCount_; }
    int droppedEntries() const { return droppedEntries_; }
    bool saveNeeded() const { return saveNeeded_; }
    bool uploadScheduled() const { return timer_.isActive(); }
    const QString &deviceId() const { return deviceId_; }
    // No capture or upload is running or waiting.
    bool idle() const;

private:
    struct Binding {
        qint64 generation = 0;
        QString token;
        QString userId;
        bool operator==(const Binding &) const = default;
    };

    bool current_(const Binding &binding) const;
    Task<std::optional<QString>> file_(Binding binding, QString context, QString errorCode, QString message,
                                       bool manual, Json diagnostics, QString source, QString stage);
    // Each answers false when the reporter ended meanwhile.
    Task<bool> load_();
    Task<bool> save_();
    void prune_();
    void schedule_();
    Task<> upload_(Binding binding, std::optional<QString> reportId);
    Task<> uploadOnce_(Binding binding, std::optional<QString> reportId);
    Task<UploadOutcome> send_(Binding binding, QByteArray payload);
    Task<> settle_(Binding binding, QStringList sent, UploadOutcome outcome);
    QByteArray payloadHead_() const;

    ApiConfiguration configuration_;
    std::shared_ptr<PlatformSyncDiagnosticPersistence> persistence_;
    Clock *clock_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<QNetworkAccessManager> http_;

    bool saveNeeded_ = false;
    std::optional<Binding> binding_;
    qint64 bindingCounter_ = 0;
    bool disposed_ = false;
    bool loaded_ = false;
    bool uploadsAllowed_ = true;
    bool foreground_ = true;
    int failedUploads_ = 0;
    int dailyCount_ = 0;
    int droppedEntries_ = 0;
    QString deviceId_;
    QString dailyDay_;
    // The device facts uploads carry; none when the persistence had none.
    std::optional<QString> osVersion_;
    std::optional<QString> deviceModel_;
    std::optional<Instant> nextAttempt_;
    ClockTimer timer_;
    std::vector<Json> entries_;
    // Signature and milliseconds of its last new automatic report, in the file's order.
    std::vector<std::pair<QString, qint64>> recent_;
    QSet<QString> inFlight_;
    int running_ = 0;

    // Shared with the steps that wait for a turn, so that a step resumed after
    // the reporter was destroyed still releases its turn into a live chain.
    std::shared_ptr<SerialChain> mutations_ = std::make_shared<SerialChain>();
    std::shared_ptr<SerialChain> uploads_ = std::make_shared<SerialChain>();
    Lifetime lifetime_;
};
