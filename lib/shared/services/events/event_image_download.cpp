/*
 * Fetches the bytes of a stored picture over https for an account with an e-mail session, and
 * turns each failed check into one localised error. A download passes the entry checks, starts a
 * request on a client created on first use, then suspends until the reply finishes or is
 * destroyed. Size limit and timeout both work by aborting the reply, so the outcome is judged in
 * one place after the wait. The two address lookups only fail.
 */
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>

namespace {

DataSyncException imageLoadFailure(const DataSyncService *account)
{
    const QString locale = account ? account->locale : QStringLiteral("en");
    return DataSyncException(LocalizedMessages::text(locale, QStringLiteral("core.event_image.load_failed")));
}

} // namespace

Task<QString> EventAttachmentService::accessUrl(SharedJson attachment)
{
    Q_UNUSED(attachment)
    throw StateError(QStringLiteral("Image addresses are not available"));
    // Never reached, but it makes the function a coroutine, so the error arrives through the Task
    // rather than at the call.
    co_return QString();
}

Task<QString> EventAttachmentService::thumbnailUrl(SharedJson attachment, int width, int height)
{
    Q_UNUSED(attachment)
    Q_UNUSED(width)
    Q_UNUSED(height)
    throw StateError(QStringLiteral("Image addresses are not available"));
    co_return QString();
}

Task<QByteArray> EventAttachmentService::downloadImage(QUrl url)
{
    // Tested again after the wait, since the service may be disposed while the download is
    // suspended.
    const auto alive = lifetime_.watch();
    DataSyncService *account = account_;
    if (!alive || url.scheme() != QStringLiteral("https") || !account || !account->hasEmailSession())
        throw imageLoadFailure(account);
    if (!http_)
        http_ = std::make_shared<QNetworkAccessManager>();
    const std::shared_ptr<QNetworkAccessManager> http = http_;

    QNetworkRequest request(url);
    if (tls_)
        request.setSslConfiguration(*tls_);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = http->get(request);
    Completion<> done;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(); });
    // A client closed under it (the service disposed) ends the wait as well.
    QObject::connect(reply, &QObject::destroyed, [done]() mutable { done.complete(); });
    // A body that runs over the limit is cut off as soon as it does.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received count has to be tested too.
        if (received > maxDownloadBytes || total > maxDownloadBytes) {
            // Set before the abort, which itself emits finished.
            tooLarge = true;
            reply->abort();
        }
    });
    ClockTimer timeout;
    timeout.start(downloadTimeoutMs, [reply] {
        if (reply)
            reply->abort();
    });
    co_await done.wait();
    timeout.stop();
    // The QPointer is null when the reply was destroyed during the wait.
    if (!reply)
        throw imageLoadFailure(account);
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!alive || tooLarge || reply->error() != QNetworkReply::NoError || status != 200)
        throw imageLoadFailure(account);
    const QByteArray bytes = reply->readAll();
    // Exactly 16777216 bytes still pass; an empty body fails even with status 200.
    if (bytes.isEmpty() || bytes.size() > maxDownloadBytes)
        throw imageLoadFailure(account);
    co_return bytes;
}
