/*
 * Chooses the image that stands for an event and shows it as a small square, loading it in the
 * background. Construction, setConfig and account changes just mark the view; rebuild then works
 * out a request key from the data source and the attachment, and a changed key clears the picture
 * and starts a load. The load goes through the cache, which is handed a loader that asks for a
 * thumbnail address and can fall back to the full image. When it returns, generation and identity
 * decide whether its bytes may still become the picture.
 */
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"

#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/services/platform/api_configuration.h"
#include "shared/services/storage/month_thumbnail_cache.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

MonthEventThumbnail::ServiceFactory &serviceFactory()
{
    // Empty until setServiceFactory fills it; an empty function tests false, so makeService then
    // builds the ordinary service.
    static MonthEventThumbnail::ServiceFactory factory;
    return factory;
}

std::unique_ptr<EventAttachmentService> makeService(DataSyncService *account, const ApiConfiguration &configuration)
{
    if (const auto &factory = serviceFactory())
        return factory(account, configuration);
    return std::make_unique<EventAttachmentService>(account);
}

const ApiConfiguration &configurationOf(const DataSyncService *account)
{
    return account ? account->configuration() : ApiConfiguration::current();
}

QImage decodeThumbnail(const QByteArray &bytes)
{
    QBuffer buffer;
    // The data has to be set before the buffer is opened: QBuffer ignores setData while open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Both sides fixed, whatever the source's proportions: the drawing covers a square anyway.
    reader.setScaledSize(QSize(MonthEventThumbnail::decodeSize, MonthEventThumbnail::decodeSize));
    // Bytes that cannot be decoded give a null image, which sizeHint and paintEvent treat as no
    // picture.
    return reader.read();
}

} // namespace

SharedJson firstMonthImageAttachment(const CalendarEvent &event)
{
    const SharedJson &all = event.sharedAttachments();
    if (!all || !all->is_array())
        return {};
    struct Candidate {
        qint64 order;
        qsizetype position;
    };
    std::optional<Candidate> best;
    for (qsizetype i = 0; i < qsizetype(all->size()); ++i) {
        // The index counts entries of the whole array, so skipped ones still use up a position:
        // after a null entry, an image without "sortOrder" gets order 1, not 0.
        const Json &map = (*all)[size_t(i)];
        if (!map.is_object())
            continue;
        // A null type counts as absent, but a type that is not a string rules the entry out. The
        // prefix test is case-sensitive.
        const auto mime = map.find("mimeType");
        if (mime != map.end() && !mime->is_null() &&
            !(mime->is_string() && QString::fromStdString(mime->get<std::string>()).startsWith(QStringLiteral("image/"))))
            continue;
        const auto sort = map.find("sortOrder");
        const qint64 order =
            sort != map.end() && sort->is_number() ? qint64(std::trunc(sort->get<double>())) : qint64(i);
        // Strictly less, so the earlier entry keeps a tie: position 0 without "sortOrder" has
        // order 0, and position 1 with 0.7 truncates to 0 and does not replace it.
        if (!best || order < best->order)
            best = Candidate{order, i};
    }
    if (!best)
        return {};
    return shared_json::share((*all)[size_t(best->position)]);
}

void MonthEventThumbnail::setServiceFactory(ServiceFactory factory) { serviceFactory() = std::move(factory); }

MonthEventThumbnail::MonthEventThumbnail(CalendarEvent event, SharedJson attachment, QWidget *parent,
                                         MonthThumbnailCache *cache)
    : ui::View(parent), event_(std::move(event)), attachment_(std::move(attachment)),
      cache_(cache ? cache : &MonthThumbnailCache::shared())
{
    setObjectName(QStringLiteral("month-event-thumbnail"));
    // Decoration only: nothing for assistive technology to read.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    markNeedsRebuild();
}

MonthEventThumbnail::~MonthEventThumbnail()
{
    // A load still in flight is dropped when it arrives.
    ++generation_;
}

void MonthEventThumbnail::setConfig(CalendarEvent event, SharedJson attachment)
{
    // The event takes no part in the request key. If the new attachment has the same key fields,
    // rebuild keeps the picture already shown.
    event_ = std::move(event);
    attachment_ = std::move(attachment);
    markNeedsRebuild();
}

// Without a session the result looks like "region:7:guest:0". A user id that does not parse
// becomes "invalid" instead of throwing out of rebuild; the session serial is still part of the
// text.
QString MonthEventThumbnail::identity(const QString &region, quint64 notifierSerial, const SessionPtr &session)
{
    QString user = QStringLiteral("guest");
    if (session) {
        try {
            user = DataSyncSession::parseUserId(session->userId());
        } catch (const MirvoError &) {
            user = QStringLiteral("invalid");
        }
    }
    return QStringList{region, QString::number(notifierSerial), user,
                       QString::number(session ? session->serial() : 0)}
        .join(QLatin1Char(':'));
}

QString MonthEventThumbnail::requestKeyOf(const QString &identity, const Json &attachment)
{
    Json key = Json::array({identity.toStdString(), 2011});
    for (const char *field : {"attachmentId", "inheritedFromAttachmentId", "storageProvider", "bucket", "objectKey",
                              "canonicalUrl", "etag"}) {
        const auto it = attachment.is_object() ? attachment.find(field) : attachment.end();
        // A missing field is written as null, so each value keeps its place in the array and the
        // same text under "bucket" and under "objectKey" gives different keys. A field that is
        // absent and one that is null give the same key.
        key.push_back(attachment.is_object() && it != attachment.end() ? *it : Json());
    }
    return QString::fromStdString(key.dump());
}

QString MonthEventThumbnail::currentIdentity() const
{
    return identity(regionName(configurationOf(account_).region()), notifierSerial_,
                    account_ ? account_->session() : SessionPtr());
}

void MonthEventThumbnail::rebuild()
{
    const AppServices *services = AppScope::maybeRead(this);
    if (services)
        (void)AppScope::of(this);
    DataSyncService *account = services ? services->dataSync : nullptr;
    notifierSerial_ = services && services->repository ? services->repository->instanceSerial() : 0;
    // Subscribes again when the account object changes, not on every rebuild.
    if (account != account_) {
        account_ = account;
        // Signing in or out changes the identity: load again.
        accountListener_ = account_ ? account_->listen([this] { markNeedsRebuild(); }) : Subscription();
    }
    // Reads account_ and notifierSerial_, so both must have been updated above.
    const QString identityText = currentIdentity();
    const Json attachment = attachment_ ? *attachment_ : Json::object();
    const QString key = requestKeyOf(identityText, attachment);
    // Rebuilds can come for many reasons; with an unchanged key the picture and a load in flight
    // are left alone.
    if (requestKey_ == key)
        return;
    requestKey_ = key;
    bytes_.reset();
    image_ = QImage();
    updateGeometry();
    update();
    // Any older load now holds an outdated number and is dropped when it returns.
    const quint64 generation = ++generation_;
    runDetached(load(key, generation, identityText));
}

Task<> MonthEventThumbnail::load(QString key, quint64 generation, QString identityText)
{
    // The view may be deleted while this coroutine is suspended. What is needed after that is
    // copied into locals first, and the guard is asked before members are touched again.
    ui::ViewGuard guard(this);
    DataSyncService *account = account_;
    const ApiConfiguration configuration = configurationOf(account);
    const quint64 notifierSerial = notifierSerial_;
    const SharedJson attachment = attachment_ ? attachment_ : shared_json::emptyObject();
    // Region and notifier serial are the ones captured at the start, so a difference from
    // identityText comes from the account's session. A new region or app scope shows up as a new
    // key in rebuild instead.
    const auto identityNow = [account, configuration, notifierSerial] {
        return identity(regionName(configuration.region()), notifierSerial,
                        account ? account->session() : SessionPtr());
    };
    // Captures no view, so the loader can run on after the view has gone. The captures of a lambda
    // coroutine live in the closure, which must therefore outlive the run.
    auto loader = [account, configuration, attachment, identityText, identityNow]() -> Task<QByteArray> {
        const auto objectKey = attachment->find("objectKey");
        if (objectKey == attachment->end() || !objectKey->is_string() || objectKey->get<std::string>().empty())
            throw FormatError(QStringLiteral("The image reference is unavailable."));
        std::unique_ptr<EventAttachmentService> service = makeService(account, configuration);
        // C++ forbids co_await inside a catch handler, so the error is stored here and the second
        // attempt runs after the block. It also lets dispose run before the error is thrown on.
        std::exception_ptr failure;
        QByteArray bytes;
        try {
            const QString url = co_await service->thumbnailUrl(attachment, decodeSize, decodeSize);
            // The session may have changed during the wait; an address obtained for the old one is
            // not used. The fallback below makes the same test, so a changed identity does not
            // lead to a second request.
            if (identityNow() != identityText)
                throw StateError(QStringLiteral("Calendar identity changed."));
            bytes = co_await service->downloadImage(QUrl(url));
        } catch (...) {
            failure = std::current_exception();
        }
        // Without a server thumbnail, a signed-in user still gets the full image.
        if (failure && identityNow() == identityText && account && account->session()) {
            failure = nullptr;
            try {
                const QString url = co_await service->accessUrl(attachment);
                if (identityNow() != identityText)
                    throw StateError(QStringLiteral("Calendar identity changed."));
                bytes = co_await service->downloadImage(QUrl(url));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        service->dispose();
        if (failure)
            std::rethrow_exception(failure);
        co_return bytes;
    };
    QByteArray bytes;
    try {
        bytes = co_await cache_->load(key, std::move(loader));
    } catch (...) {
        // The view stays empty; the next load tries again.
        co_return;
    }
    // The guard comes first because generation_ belongs to the view. The generation catches a
    // newer request, the identity a session that changed before rebuild ran.
    if (!guard || generation != generation_ || identityNow() != identityText)
        co_return;
    // The bytes are kept even when decoding fails, so thumbnailBytes can be set while image is
    // null.
    bytes_ = bytes;
    image_ = decodeThumbnail(bytes);
    updateGeometry();
    update();
}

QSize MonthEventThumbnail::sizeHint() const { return image_.isNull() ? QSize(0, 0) : QSize(decodeSize, decodeSize); }

void MonthEventThumbnail::paintEvent(QPaintEvent *)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    const QRectF box = rect();
    // Cover the box, cropping what runs over; low filtering, as at this size.
    const double scale = std::max(box.width() / image_.width(), box.height() / image_.height());
    // For a 40 by 20 box and a 60 by 60 picture the scale is max(2/3, 1/3) = 2/3 and the target 40
    // by 40; centred, it loses 10 above and 10 below.
    QRectF target(0, 0, image_.width() * scale, image_.height() * scale);
    target.moveCenter(box.center());
    painter.setClipRect(box);
    painter.drawImage(target, image_);
    painter.setClipping(false);
    painter.setPen(QPen(ui::roleColor(ui::tokens::thumbnailEdge), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so the rectangle moves in by half a pixel to keep
    // the edge inside the widget. In a box 20 wide the lines cover 0 to 1 and 19 to 20.
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
}
