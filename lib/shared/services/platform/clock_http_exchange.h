#pragma once

#include "shared/utils/async.h"

#include <QByteArray>
#include <QNetworkReply>

class Clock;
class QNetworkAccessManager;
class QNetworkRequest;

// One HTTP exchange whose time limit runs on a Clock (so tests never wait in
// real time) and whose answer is not read beyond a size. Failures are left to
// the caller to word: the outcome says what happened.
struct ClockHttpExchange {
    enum class Outcome { answered, timedOut, oversized, failed, cancelled };

    Outcome outcome = Outcome::failed;
    // The HTTP status, or 0 when none came.
    int status = 0;
    QByteArray body;

    // "POST" sends `body`; anything else is a GET.
    static Task<ClockHttpExchange> run(QNetworkAccessManager &http, QNetworkRequest request, QByteArray method,
                                       QByteArray body, Clock &clock, qint64 timeoutMs, qint64 maxBytes);
};
