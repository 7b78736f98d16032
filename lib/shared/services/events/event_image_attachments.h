#pragma once

#include "shared/models/shared_json.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class DataSyncService;

// Where the user takes a picture from.
enum class EventImageSource { library, camera };

// What the state of the voice button is, as it reports it to the editor.
enum class EventVoiceStatus { idle, preparing, recording, recognizing, cancelling };

// One picture the user chose, not yet prepared: a file, or bytes held in memory
// (a camera shot, a pasted picture).
struct EventImageSelection {
    QString path;
    QString name;
    QByteArray bytes;
    QString mimeType;
};

// A picture ready to upload or to analyse: its encoded bytes and a file name.
struct PreparedEventImage {
    QByteArray data;
    QString name;
};

// Uploads the pictures of events for the signed-in account. Made with the
// account service; the editor makes one when none is given and disposes it.
class EventAttachmentService {
public:
    explicit EventAttachmentService(DataSyncService *account = nullptr);
    virtual ~EventAttachmentService();
    EventAttachmentService(const EventAttachmentService &) = delete;
    EventAttachmentService &operator=(const EventAttachmentService &) = delete;

    // The attachment map of the uploaded picture ("attachmentId" and the stored
    // fields). This build has no upload transport: it fails with a StateError.
    virtual Task<SharedJson> upload(QByteArray bytes, QString name);

    // The https address of a stored picture: the full image, and a thumbnail
    // the server makes at a size (each side clamped to 1..2048). This build has
    // no transport for the addresses yet: both fail with a StateError.
    virtual Task<QString> accessUrl(SharedJson attachment);
    virtual Task<QString> thumbnailUrl(SharedJson attachment, int width, int height);

    static constexpr qint64 maxDownloadBytes = 16 * 1024 * 1024;
    static constexpr qint64 downloadTimeoutMs = 30'000;
    // The picture behind an https address: HTTP 200 with 1 byte to 16 MiB
    // within 30 s on the clock, and only with an e-mail session. Anything else
    // fails with the localised "Unable to load this image. Tap Retry.".
    Task<QByteArray> downloadImage(QUrl url);
    // TLS of the downloads (the system's by default; tests trust their own authority).
    void setTlsConfiguration(QSslConfiguration configuration) { tls_ = std::move(configuration); }

    // Closes the HTTP client too; a download under way fails.
    virtual void dispose();
    bool isDisposed() const { return lifetime_.ended(); }
    DataSyncService *account() const { return account_; }

protected:
    DataSyncService *account_;
    Lifetime lifetime_;

private:
    std::optional<QSslConfiguration> tls_;
    std::shared_ptr<class QNetworkAccessManager> http_;
};

// Chooses pictures and prepares them for upload.
class EventImagePickerService {
public:
    EventImagePickerService() = default;
    virtual ~EventImagePickerService() = default;
    EventImagePickerService(const EventImagePickerService &) = delete;
    EventImagePickerService &operator=(const EventImagePickerService &) = delete;

    // What the user chose, at most `maxImages`; empty when cancelled. This build
    // has no system picker and answers empty.
    virtual Task<QList<EventImageSelection>> pick(EventImageSource source, int maxImages);
    // The selection's bytes (read from its file when it holds none) under its
    // name; `vision` asks for a copy fit for recognition. StateError when the
    // file cannot be read or holds nothing.
    virtual Task<PreparedEventImage> prepare(EventImageSelection selection, bool vision = false);
};

// The pictures of one draft: those already attached and those on their way
// (queued, preparing, uploading), each item with an id of its own. Observable:
// it notifies on every change of its items. Uploads run one at a time, in
// the order they were added.
class EventImageAttachmentsController : public Observable {
public:
    static constexpr int maxImages = 20;
    static inline const QString tooManyImagesMessage = QStringLiteral("An event supports at most 20 images.");

    enum class ItemState { queued, preparing, uploading, uploaded, failed };

    struct Item {
        QString id;
        ItemState state = ItemState::queued;
        // The uploaded attachment map; null until uploaded.
        SharedJson attachment;
        std::optional<EventImageSelection> selection;
        std::optional<PreparedEventImage> prepared;
        QString error;

        bool busy() const
        {
            return state == ItemState::queued || state == ItemState::preparing || state == ItemState::uploading;
        }
        // Failed and not attached: the draft cannot be saved with it.
        bool failed() const { return state == ItemState::failed && !attachment; }
    };

    // `attachments` is an array of attachment maps (other entries are skipped).
    // The picker and the service belong to the caller and outlive the controller.
    EventImageAttachmentsController(const Json &attachments, EventImagePickerService *picker,
                                    EventAttachmentService *service, DataSyncService *account);
    ~EventImageAttachmentsController() override;

    const QList<Item> &items() const { return items_; }
    // The maps of the attached items, in item order.
    Json attachments() const;
    bool isBusy() const;
    bool hasFailures() const;

    // Queue a picture for preparation and upload. StateError with
    // tooManyImagesMessage when the draft already holds maxImages.
    void addSelection(EventImageSelection selection);
    void addPrepared(PreparedEventImage image);
    // Asks the picker for up to the free places and queues what it answers;
    // `stillCurrent` is asked after the picker answered (false drops the answer).
    Task<> pick(EventImageSource source, std::optional<int> sourceViewId = std::nullopt,
                std::function<bool()> stillCurrent = {});
    // Starts a failed item again.
    void retry(const QString &itemId);
    void remove(const QString &itemId);
    // Replaces the items by the attachments as stored; items that name the same
    // "attachmentId" keep their ids.
    void rebindAttachments(const Json &attachments);
    // Fetches the previews of attached pictures; the thumbnails do this themselves here.
    void loadRemotePreviews() {}
    void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

private:
    void queue(Item item);
    void pump();
    Task<> runUploads();
    Item *find(const QString &id);
    void changed() { notifyListeners(); }

    QList<Item> items_;
    EventImagePickerService *picker_;
    EventAttachmentService *service_;
    DataSyncService *account_;
    bool running_ = false;
    Lifetime lifetime_;
};
