#include "shared/services/calendar_sync/calendar_request.h"

#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <limits>
#include <QtConcurrent/QtConcurrentRun>

namespace calendar_request {

bool isSharingPath(const QString &path)
{
    return path == QLatin1String("/sharing") || path == QLatin1String("/share-invitations") ||
           path.startsWith(QLatin1String("/sharing?")) || path.startsWith(QLatin1String("/sharing/")) ||
           path.startsWith(QLatin1String("/share-invitations/")) || path.startsWith(QLatin1String("/shares/"));
}

namespace {

std::optional<Instant> httpDate(const QByteArray &text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() != 6 || parts[5] != "GMT" || !parts[0].endsWith(','))
        return std::nullopt;
    bool dayKnown = false;
    for (const char *day : days)
        dayKnown = dayKnown || parts[0].chopped(1) == day;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (parts[2] == months[i])
            month = i + 1;
    bool okDay = false, okYear = false;
    const int day = parts[1].toInt(&okDay);
    const int year = parts[3].toInt(&okYear);
    const QList<QByteArray> clock = parts[4].split(':');
    if (!dayKnown || month == 0 || !okDay || !okYear || parts[1].size() > 2 || parts[3].size() != 4 ||
        clock.size() != 3)
        return std::nullopt;
    int hms[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        hms[i] = clock[i].toInt(&ok);
        if (!ok || clock[i].size() != 2)
            return std::nullopt;
    }
    if (!CivilDate::isValid(year, month, day) || hms[0] > 23 || hms[1] > 59 || hms[2] > 59)
        return std::nullopt;
    const CivilDate date{year, month, day};
    return Instant::fromSeconds(date.dayNumber() * 86400 + hms[0] * 3600 + hms[1] * 60 + hms[2]);
}

} // namespace

std::optional<Instant> retryAfter(const QByteArray &header, Instant now, qint64 capSeconds)
{
    const QByteArray text = header.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const Instant cap = now.plusSeconds(capSeconds);
    bool digitsOnly = true;
    for (char c : text)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    if (digitsOnly) {
        // More digits than any useful wait (and than qint64) count as the cap.
        bool ok = false;
        const qint64 seconds = text.size() > 12 ? capSeconds : text.toLongLong(&ok);
        return now.plusSeconds(qMin(seconds, capSeconds));
    }
    const std::optional<Instant> at = httpDate(text);
    if (!at)
        return std::nullopt;
    return qMin(*at, cap);
}

} // namespace calendar_request

namespace {

using calendar_request::isSharingPath;

// The reply body decoded as a JSON object, or null. Shared, so that handing
// it from a worker copies nothing.
std::shared_ptr<Json> decodeCalendarReply(const QByteArray &body)
{
    try {
        auto value = std::make_shared<Json>(json::parse(body));
        if (value->is_object())
            return value;
    } catch (const FormatError &) {
    }
    return nullptr;
}

// Handed back in a holder made on this thread, as a commit's result is.
Task<std::shared_ptr<Json>> decodeOnWorker(QByteArray received)
{
    auto decoded = std::make_shared<std::shared_ptr<Json>>();
    auto future = QtConcurrent::run(account_document::documentWorker(),
                                    [received, decoded] { *decoded = decodeCalendarReply(received); });
    co_await future;
    co_return std::move(*decoded);
}

QString transportErrorName(QNetworkReply::NetworkError error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(error));
    return key ? QString::fromLatin1(key) : QStringLiteral("NetworkError%1").arg(int(error));
}

// An error of the connection, not an HTTP answer: no status came, or the body
// did not arrive whole.
bool isTransportFailure(QNetworkReply *reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    const QNetworkReply::NetworkError error = reply->error();
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolFailure || error == QNetworkReply::UnknownNetworkError;
}

std::optional<int> intOf(const Json *value)
{
    if (!value || !value->is_number_integer())
        return std::nullopt;
    const std::optional<qint64> v = json::asInt(*value);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*v);
}

} // namespace

void AccountCalendarSyncEngine::requireSharingReady() const
{
    if (!d_->userId || !d_->token || d_->signingOut)
        throw CalendarSyncFailure::signInRequired();
    const Json *epoch = json::find(*d_->document, "dataEpoch");
    if (baselineReady() && epoch && !epoch->is_null())
        return;
    throw CalendarSyncFailure(QStringLiteral("Complete the initial calendar synchronization first."), false,
                              CalendarSyncFailure::notReadyForSharing);
}

// UI-thread cost: building the request and logging, O(body) to encode a JSON
// body (callers with large bodies pass them frozen); a reply of
// `workerThresholdBytes` or more is decoded on a worker.
Task<Json> AccountCalendarSyncEngine::request(QString path, RequestOptions options)
{
    State *const d = d_.get();
    const bool sharing = isSharingPath(path);
    if (sharing) {
        requireSharingReady();
        calendar_request::requireComposedSharingPath(path);
    }
    if (d->signingOut)
        throw CalendarSyncFailure(QStringLiteral("Sign-out is in progress."));
    if (!d->foreground)
        throw CalendarSyncFailure::paused();
    const std::optional<QString> user = d->userId;
    const std::optional<QString> token = d->token;
    const qint64 generation = d->generation;
    const std::optional<QString> epoch = json::optString(*d->document, "dataEpoch");
    if (!user || !token)
        throw CalendarSyncFailure::signInRequired();
    const auto alive = d->lifetime.watch();

    // The path's own query stays; "lang" is replaced where it stands, else added last.
    QUrl url(d->configuration.calendarBaseUrl() + path);
    QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    bool langSet = false;
    for (qsizetype i = 0; i < items.size();) {
        if (items[i].first == QLatin1String("lang")) {
            if (langSet) {
                items.removeAt(i);
                continue;
            }
            items[i].second = requestLanguage;
            langSet = true;
        }
        ++i;
    }
    if (!langSet)
        items.append({QStringLiteral("lang"), requestLanguage});
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);

    const bool get = options.method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0;
    QByteArray body;
    if (!get)
        body = options.frozenBody ? *options.frozenBody
                                  : json::dump(options.body ? *options.body : Json::object());
    const QString requestId = uuid::newV4();
    QNetworkRequest req(url);
    req.setRawHeader("Accept", "application/json");
    req.setRawHeader("Content-Type", get ? QByteArray("application/json") : QByteArray("application/json; charset=utf-8"));
    req.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    req.setRawHeader("X-Request-Id", requestId.toLatin1());
    req.setRawHeader("X-Client-Version", "1.0.0");
    req.setRawHeader("Accept-Language", requestLanguage.toUtf8());
    for (const auto &[name, value] : d->configuration.clientUsageHeaders(url))
        req.setRawHeader(name.toLatin1(), value.toUtf8());
    if (epoch && !options.allowNoEpoch)
        req.setRawHeader("X-Calendar-Data-Epoch", epoch->toUtf8());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (d->tls)
        req.setSslConfiguration(*d->tls);

    Json metadata = {{"requestID", requestId.toStdString()},
                     {"endpoint", url.path().toStdString()},
                     {"method", options.method.toUpper().toStdString()},
                     {"roundID", d->roundId ? Json(d->roundId->toStdString()) : Json()},
                     {"requestBytes", body.size()}};
    if (d->diagnostics)
        d->diagnostics->record(generation, QStringLiteral("HTTP_REQUEST"), metadata);

    if (!d->http)
        d->http = std::make_unique<QNetworkAccessManager>();
    QElapsedTimer stopwatch;
    stopwatch.start();
    QPointer<QNetworkReply> reply = d->http->sendCustomRequest(req, options.method.toUpper().toLatin1(), body);
    Completion<> finished;
    QString abortedBecause;
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    // The client closed under it (dispose) ends the wait as well.
    QObject::connect(reply, &QObject::destroyed, [finished]() mutable { finished.complete(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &received, &abortedBecause] {
        received += reply->readAll();
        if (received.size() > maxReplyBytes) {
            abortedBecause = QStringLiteral("RESPONSE_TOO_LARGE");
            reply->abort();
        }
    });
    // Listed with the engine, which stops it when it goes first: this frame
    // may resume after the engine and its clock are gone.
    RequestTimeout timeout(*d->clock, d->requestTimeouts, alive);
    timeout.timer.start(requestTimeoutMs, [reply, &abortedBecause] {
        if (reply && reply->isRunning()) {
            abortedBecause = QStringLiteral("TIMEOUT");
            reply->abort();
        }
    });
    auto waiting = finished.wait();
    co_await std::move(waiting);
    if (alive)
        timeout.timer.stop();

    const qint64 durationMs = stopwatch.elapsed();
    const QString endpoint = url.path();
    if (!reply || !abortedBecause.isEmpty() || isTransportFailure(reply)) {
        const QString errorCode = !abortedBecause.isEmpty() ? abortedBecause
                                  : reply                   ? transportErrorName(reply->error())
                                                            : QStringLiteral("CLIENT_CLOSED");
        if (reply)
            reply->deleteLater();
        if (alive && d->diagnostics) {
            Json failed = metadata;
            failed["durationMs"] = durationMs;
            failed["errorCode"] = errorCode.toStdString();
            auto logging = d->diagnostics->http(endpoint, generation, std::move(failed), body, std::nullopt);
            co_await std::move(logging);
        }
        throw CalendarSyncFailure(QStringLiteral("The calendar network request failed."), true);
    }
    received += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray retryHeader = reply->rawHeader("retry-after");
    const QByteArray epochHeader = reply->rawHeader("X-Calendar-Data-Epoch");
    const bool epochHeaderPresent = reply->hasRawHeader("X-Calendar-Data-Epoch");
    reply->deleteLater();
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    if (d->diagnostics) {
        Json completed = metadata;
        completed["durationMs"] = durationMs;
        completed["httpStatus"] = status;
        completed["responseBytes"] = received.size();
        auto logging = d->diagnostics->http(endpoint, generation, std::move(completed), body, received);
        co_await std::move(logging);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
    }

    if (d->generation != generation || d->userId != user)
        throw CalendarSyncFailure::accountChanged();
    if (sharing && (json::optString(*d->document, "dataEpoch") != epoch || !baselineReady()))
        throw CalendarSyncFailure(QStringLiteral("Calendar sharing history changed."));
    if (!d->foreground)
        throw CalendarSyncFailure::paused();

    const std::optional<Instant> retryAt =
        calendar_request::retryAfter(retryHeader, d->clock->now(), maxRetryAfterSeconds);
    const bool success = status >= 200 && status <= 299;
    std::shared_ptr<Json> envelope;
    if (received.size() < workerThresholdBytes) {
        envelope = decodeCalendarReply(received);
    } else {
        auto decoding = decodeOnWorker(received);
        envelope = co_await std::move(decoding);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
    }
    if (!envelope) {
        if (success)
            throw CalendarSyncFailure(QStringLiteral("The calendar server returned an invalid response."));
        envelope = std::make_shared<Json>(Json::object());
    }
    const Json *statusField = json::find(*envelope, "status");
    if (!statusField || statusField->is_null())
        statusField = json::find(*envelope, "code");
    const std::optional<int> business = intOf(statusField);
    const Json *data = json::find(*envelope, "data");
    if (success && (json::optBool(*envelope, "success") == true || business == 200) && data && data->is_object()) {
        // The reply's own map, moved out: no copy of a large page.
        Json out = std::move(*envelope->find("data"));
        co_return out;
    }

    CalendarSyncFailure::Details details;
    details.code = business ? business : std::optional<int>(status);
    details.httpStatus = status;
    details.retryable = retryAt || status >= 500 || status == 429 || business == 7109 || business == 7120 ||
                        business == 7121;
    details.retryAfter = retryAt;
    if (epochHeaderPresent)
        details.dataEpoch = QString::fromUtf8(epochHeader);
    else if (const auto bodyEpoch = json::optString(*envelope, "dataEpoch"))
        details.dataEpoch = bodyEpoch;
    else if (data && data->is_object())
        details.dataEpoch = json::optString(*data, "dataEpoch");
    Json fieldErrors = Json::array();
    if (data && data->is_object())
        if (const Json *errors = json::find(*data, "errors"); errors && errors->is_array())
            for (const Json &e : *errors)
                if (e.is_object())
                    fieldErrors.push_back(e);
    details.fieldErrors = shared_json::share(std::move(fieldErrors));
    const QString message = json::optString(*envelope, "msg")
                                .value_or(QStringLiteral("Calendar request failed (HTTP %1).").arg(status));
    CalendarSyncFailure failure(message, std::move(details));
    if (sharing && (status == 401 || business == 14202)) {
        d->message = message;
        d->phase = QStringLiteral("AUTH_REQUIRED");
        notify_();
    }
    throw failure;
}
