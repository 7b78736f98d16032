/*
 * Sends one GET or POST and suspends until the reply finishes, is destroyed, or is aborted by the
 * timer or the size check. The handlers record what happened in locals of the suspended coroutine,
 * and the outcome is chosen from them after the wait. Only an answered exchange hands its body
 * over.
 */
#include "shared/services/platform/clock_http_exchange.h"

#include "shared/utils/clock.h"
#include "shared/utils/completion.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

Task<ClockHttpExchange> ClockHttpExchange::run(QNetworkAccessManager &http, QNetworkRequest request, QByteArray method,
                                               QByteArray body, Clock &clock, qint64 timeoutMs, qint64 maxBytes)
{
    QPointer<QNetworkReply> reply = method == "POST" ? http.post(request, body) : http.get(request);
    Completion<> finished;
    bool timedOut = false;
    bool oversized = false;
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    // A reply deleted during the wait may never emit finished; without this the coroutine would
    // stay suspended.
    QObject::connect(reply, &QObject::destroyed, [finished]() mutable { finished.complete(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &received, &oversized, maxBytes] {
        received += reply->readAll();
        // Exactly maxBytes is still accepted.
        if (received.size() > maxBytes) {
            oversized = true;
            reply->abort();
        }
    });
    ClockTimer timeout(clock);
    timeout.start(timeoutMs, [reply, &timedOut] {
        if (reply && reply->isRunning()) {
            timedOut = true;
            reply->abort();
        }
    });
    auto waiting = finished.wait();
    co_await std::move(waiting);
    timeout.stop();
    ClockHttpExchange result;
    if (!reply) {
        result.outcome = Outcome::cancelled;
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    if (!oversized)
        received += reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    reply->deleteLater();
    // An abort leaves OperationCanceledError, which lies below ContentAccessDenied, so both flags
    // must be tested before the transport check or they would read as failed. A 404 gives
    // ContentNotFoundError, above that bound, and counts as answered.
    if (timedOut)
        result.outcome = Outcome::timedOut;
    else if (oversized)
        result.outcome = Outcome::oversized;
    // An HTTP error status is an answer; only a transport failure is not.
    else if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
        result.outcome = Outcome::failed;
    else
        result.outcome = Outcome::answered;
    if (result.outcome == Outcome::answered)
        result.body = std::move(received);
    co_return result;
}
