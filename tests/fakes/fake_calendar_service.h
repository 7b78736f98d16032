#pragma once

#include "fakes/fake_account_endpoints.h"
#include "fakes/fake_calendar_model.h"
#include "fakes/fake_https_server.h"
#include "shared/services/platform/api_configuration.h"

#include <QSslConfiguration>
#include <deque>
#include <functional>
#include <memory>

namespace fakes {

// One call of the calendar service as a route sees it.
struct FakeCalendarCall {
    const FakeRequest &request;
    // The path below the calendar base address ("/sync/pull").
    QString path;
    QString userId;
    Json body;
};

// How one request is answered instead of (or besides) the model's answer.
struct FakeCalendarScript {
    enum class Cut { none, beforeApplying, afterApplying };
    enum class Hold { none, beforeApplying, afterApplying };

    // Replace the answer: a status and/or a body (the model is not asked
    // unless `applyAnyway`). Headers are added to whichever answer goes out.
    std::optional<int> status;
    std::optional<QByteArray> body;
    FakeHeaders headers;
    bool applyAnyway = false;
    // The answer goes out this long after the request came, on the fake's clock.
    qint64 delayMs = 0;
    // The connection is dropped before the model sees the request, or after it applied it.
    Cut hangUp = Cut::none;
    // The answer waits for `releaseHeld`, with the request applied before or at the release.
    Hold hold = Hold::none;
    // How many matching requests it takes (then it is used up).
    int times = 1;
    // The model's answer changed before it goes out: a short reply, or one
    // naming another object or epoch.
    std::function<void(Json &data)> editData;

    // A refusal in the service's envelope; without a business status the
    // envelope carries the HTTP status (no service code of its own).
    static FakeCalendarScript refusal(int httpStatus, std::optional<int> businessStatus = std::nullopt,
                                      QString msg = QStringLiteral("Refused."));
    // A status with an empty body, as a proxy in front of the service answers.
    static FakeCalendarScript bare(int httpStatus);
};

// The calendar service in the test's process, on a FakeHttpsServer: the
// routes under "/api/v1/calendar" answer from a FakeCalendarModel in the
// service's envelope, after checking every request's headers against the
// wire. Scripts replace or delay answers of a path or of the n-th request,
// hang up before or after applying, or hold an answer until released. Every
// request is logged as one JSON object (JSON lines through `logLines`).
//
// An engine reaches it through `configuration()`, whose overseas host is the
// fake's 127.0.0.1 port, with `clientTls()` trusting the test authority.
// Later routes join through `handle` (exact paths) and `handlePrefix`.
class FakeCalendarService {
public:
    static inline const QString basePath = QStringLiteral("/api/v1/calendar");
    // Answers the `data` map or throws FakeRefusal.
    using Operation = std::function<Json(const FakeCalendarCall &call)>;

    explicit FakeCalendarService(Clock &clock = Clock::instance());
    ~FakeCalendarService();
    FakeCalendarService(const FakeCalendarService &) = delete;
    FakeCalendarService &operator=(const FakeCalendarService &) = delete;

    ApiConfiguration configuration(MirvoRegion region = MirvoRegion::overseas) const;
    QSslConfiguration clientTls() const;

    // A route of the calendar service (`path` below the base address).
    void handle(const QString &path, Operation operation);
    void handlePrefix(const QString &prefix, Operation operation);

    // The next `times` requests of a path (below the base address; the query does not count).
    void script(const QString &path, FakeCalendarScript script);
    // The n-th request the service receives from now on (1: the next one).
    void scriptRequest(int n, FakeCalendarScript script);
    // Drops every script no request has used yet.
    void clearScripts()
    {
        pathScripts_.clear();
        requestScripts_.clear();
    }
    // Sends every held answer, oldest first (applying those held before applying).
    void releaseHeld();
    int heldCount() const { return int(held_.size()); }

    // One entry per request, in order: n, method, path, query, user, requestId,
    // headers (without Authorization), body (parsed, or null), status, applied,
    // script, problems (the header checks it failed).
    const std::vector<Json> &log() const { return log_; }
    QByteArray logLines() const;
    // Also appends each entry to a file as one line.
    void setLogFile(QString path) { logFile_ = std::move(path); }
    int requestCount(const QString &path) const;
    // The requests of a path, in order.
    std::vector<Json> requestsTo(const QString &path) const;
    // Every header problem seen so far ("X-Request-Id: missing").
    QStringList headerProblems() const;

    // Refuse requests whose headers break the wire (on by default).
    bool checkHeaders = true;

    FakeHttpsServer server;
    FakeCalendarModel model;
    // The account endpoints on the same server.
    FakeAccountEndpoints account{server, model};

private:
    struct Pending;
    void serve_(const FakeRequest &request, FakeResponsePtr response);
    void answer_(const std::shared_ptr<Pending> &pending);
    void finish_(const std::shared_ptr<Pending> &pending);

    Clock *clock_;
    std::map<QString, Operation> operations_;
    std::map<QString, Operation> prefixOperations_;
    std::map<QString, std::deque<FakeCalendarScript>> pathScripts_;
    std::map<int, FakeCalendarScript> requestScripts_;
    int received_ = 0;
    std::vector<Json> log_;
    QString logFile_;
    std::vector<std::shared_ptr<Pending>> held_;
    std::vector<std::unique_ptr<ClockTimer>> timers_;
};

} // namespace fakes
