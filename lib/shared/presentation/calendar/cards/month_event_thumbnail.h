#pragma once

#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/models/shared_json.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/utils/async.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>

class ApiConfiguration;
class EventAttachmentService;
class MonthThumbnailCache;

// The event's first image: attachments whose "mimeType" is absent or begins
// "image/", by "sortOrder" (truncated; the position when absent), ties by
// position. None without one.
SharedJson firstMonthImageAttachment(const CalendarEvent &event);

// A tiny square of an event's image: loaded through the shared thumbnail
// cache at 60 by 60, drawn to cover the box its caller gives, with a light
// edge. Empty (and of no size) until loaded, after a failure and for a
// picture it cannot decode. A load belongs to the data source it started
// under (region, app scope, user and session); one that comes back under
// another is dropped.
class MonthEventThumbnail : public ui::View {
    Q_OBJECT

public:
    static constexpr int decodeSize = 60;

    // Makes the attachment service of one load (tests hand out their own).
    using ServiceFactory =
        std::function<std::unique_ptr<EventAttachmentService>(DataSyncService *account, const ApiConfiguration &)>;
    static void setServiceFactory(ServiceFactory factory);

    MonthEventThumbnail(CalendarEvent event, SharedJson attachment, QWidget *parent = nullptr,
                        MonthThumbnailCache *cache = nullptr);
    ~MonthEventThumbnail() override;

    void setConfig(CalendarEvent event, SharedJson attachment);

    const std::optional<QByteArray> &thumbnailBytes() const { return bytes_; }
    const std::optional<QString> &requestKey() const { return requestKey_; }
    // The decoded picture; null without one.
    const QImage &image() const { return image_; }

    // The data source as text: region, the app scope's notifier, user ("guest"
    // without a session) and session, joined by ":".
    static QString identity(const QString &region, quint64 notifierSerial, const SessionPtr &session);
    // The request key of an attachment under an identity.
    static QString requestKeyOf(const QString &identity, const Json &attachment);

    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;

private:
    Task<> load(QString key, quint64 generation, QString identity);
    QString currentIdentity() const;

    CalendarEvent event_;
    SharedJson attachment_;
    MonthThumbnailCache *cache_;
    std::optional<QByteArray> bytes_;
    std::optional<QString> requestKey_;
    quint64 generation_ = 0;
    QImage image_;
    DataSyncService *account_ = nullptr;
    quint64 notifierSerial_ = 0;
    Subscription accountListener_;
};
