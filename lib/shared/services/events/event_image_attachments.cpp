/*
 * Prepares and uploads the images of an event one at a time and keeps a list of their states.
 * queue() and retry() mark an item as queued and call pump(), which starts runUploads() unless it
 * is already running; that loop takes items through preparing and uploading to uploaded or failed.
 * The list can change while the loop waits, so items are looked up again by id after each wait.
 * Objects that may be destroyed meanwhile are guarded by lifetime tokens, which must be tested
 * before a member is touched.
 */
#include "shared/services/events/event_image_attachments.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QFileInfo>

EventAttachmentService::EventAttachmentService(DataSyncService *account) : account_(account) {}

EventAttachmentService::~EventAttachmentService() { lifetime_.end(); }

Task<SharedJson> EventAttachmentService::upload(QByteArray bytes, QString name)
{
    Q_UNUSED(bytes)
    Q_UNUSED(name)
    throw StateError(QStringLiteral("Image upload is not available"));
    co_return SharedJson();
}

void EventAttachmentService::dispose()
{
    // Ended before the client is closed, so code watching the lifetime already sees the end when
    // its request is aborted.
    lifetime_.end();
    // Closing the client aborts what it still carries.
    http_.reset();
}

Task<QList<EventImageSelection>> EventImagePickerService::pick(EventImageSource source, int maxImages)
{
    Q_UNUSED(source)
    Q_UNUSED(maxImages)
    co_return QList<EventImageSelection>();
}

Task<PreparedEventImage> EventImagePickerService::prepare(EventImageSelection selection, bool vision)
{
    Q_UNUSED(vision)
    QByteArray data = selection.bytes;
    // Bytes in the selection win over the path; the file is read only when there are none. A file
    // that cannot be opened and an empty one end in the same error.
    if (data.isEmpty() && !selection.path.isEmpty()) {
        QFile file(selection.path);
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
    }
    if (data.isEmpty())
        throw StateError(QStringLiteral("The image could not be read"));
    // The name falls back to the file name of the path, and to "image.jpg" for bytes without a
    // path.
    QString name = selection.name;
    if (name.isEmpty())
        name = selection.path.isEmpty() ? QStringLiteral("image.jpg") : QFileInfo(selection.path).fileName();
    co_return PreparedEventImage{std::move(data), std::move(name)};
}

// ---- Controller ---------------------------------------------------------------

namespace {

// An id that is missing or not a string reads as empty, which rebindAttachments() treats as
// matching nothing.
QString attachmentIdOf(const Json &map)
{
    const auto it = map.find("attachmentId");
    if (it != map.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return {};
}

} // namespace

EventImageAttachmentsController::EventImageAttachmentsController(const Json &attachments,
                                                                 EventImagePickerService *picker,
                                                                 EventAttachmentService *service,
                                                                 DataSyncService *account)
    : picker_(picker), service_(service), account_(account)
{
    rebindAttachments(attachments);
}

EventImageAttachmentsController::~EventImageAttachmentsController() { lifetime_.end(); }

// Queued, preparing and failed images have no attachment yet and are left out, so the result can
// be shorter than the list.
Json EventImageAttachmentsController::attachments() const
{
    Json out = Json::array();
    for (const Item &item : items_)
        if (item.attachment)
            out.push_back(*item.attachment);
    return out;
}

bool EventImageAttachmentsController::isBusy() const
{
    return std::any_of(items_.begin(), items_.end(), [](const Item &i) { return i.busy(); });
}

bool EventImageAttachmentsController::hasFailures() const
{
    return std::any_of(items_.begin(), items_.end(), [](const Item &i) { return i.failed(); });
}

void EventImageAttachmentsController::queue(Item item)
{
    // Both checks come before the item is touched or appended, so a refused image leaves the list
    // as it was.
    if (lifetime_.ended())
        throw StateError(QStringLiteral("The image list was disposed"));
    if (items_.size() >= maxImages)
        throw StateError(tooManyImagesMessage);
    item.id = uuid::newV4();
    item.state = ItemState::queued;
    items_.append(std::move(item));
    changed();
    pump();
}

void EventImageAttachmentsController::addSelection(EventImageSelection selection)
{
    Item item;
    item.selection = std::move(selection);
    queue(std::move(item));
}

void EventImageAttachmentsController::addPrepared(PreparedEventImage image)
{
    Item item;
    item.prepared = std::move(image);
    queue(std::move(item));
}

Task<> EventImageAttachmentsController::pick(EventImageSource source, std::optional<int> sourceViewId,
                                             std::function<bool()> stillCurrent)
{
    Q_UNUSED(sourceViewId)
    const int free = maxImages - int(items_.size());
    if (free <= 0)
        throw StateError(tooManyImagesMessage);
    if (!picker_)
        co_return;
    // The token is taken before the wait, because the controller may be gone when the picker
    // answers. `alive` is therefore tested first, ahead of any access to `items_`; `stillCurrent`
    // lets the caller discard a late choice.
    const auto alive = lifetime_.watch();
    auto picking = picker_->pick(source, free);
    QList<EventImageSelection> chosen = co_await std::move(picking);
    if (!alive || (stillCurrent && !stillCurrent()))
        co_return;
    for (EventImageSelection &selection : chosen) {
        // The list may have grown during the wait, and queue() would throw on a full one. With
        // three free slots and one image added meanwhile, the first two of three chosen are taken.
        if (items_.size() >= maxImages)
            break;
        addSelection(std::move(selection));
    }
}

// The pointer is into `items_` and holds only until the list changes, so it must not be kept
// across a wait.
EventImageAttachmentsController::Item *EventImageAttachmentsController::find(const QString &id)
{
    for (Item &item : items_)
        if (item.id == id)
            return &item;
    return nullptr;
}

void EventImageAttachmentsController::retry(const QString &itemId)
{
    Item *item = find(itemId);
    // Only failed items can be retried, so a second tap cannot queue an image that is already
    // under way. A prepared image is kept, and the new attempt goes straight to the upload.
    if (!item || item->state != ItemState::failed)
        return;
    item->state = ItemState::queued;
    item->error.clear();
    changed();
    pump();
}

void EventImageAttachmentsController::remove(const QString &itemId)
{
    for (qsizetype i = 0; i < items_.size(); ++i) {
        // An upload on its way finishes; its item is gone when it answers.
        if (items_.at(i).id == itemId) {
            items_.removeAt(i);
            changed();
            return;
        }
    }
}

void EventImageAttachmentsController::rebindAttachments(const Json &attachments)
{
    // The new list replaces the old one, so images still queued, uploading or failed are dropped.
    // An upload under way finds its item gone when it answers.
    QList<Item> next;
    if (attachments.is_array()) {
        for (const Json &map : attachments) {
            if (!map.is_object())
                continue;
            Item item;
            const QString attachmentId = attachmentIdOf(map);
            // An attachment that was already listed keeps its item id, even if that was a
            // generated one, so callers holding the id still reach it through find().
            for (const Item &old : items_)
                if (!attachmentId.isEmpty() && old.attachment && attachmentIdOf(*old.attachment) == attachmentId)
                    item.id = old.id;
            if (item.id.isEmpty())
                item.id = attachmentId.isEmpty() ? uuid::newV4() : attachmentId;
            item.state = ItemState::uploaded;
            item.attachment = shared_json::share(map);
            next.append(std::move(item));
        }
    }
    items_ = std::move(next);
    changed();
}

void EventImageAttachmentsController::dispose() { lifetime_.end(); }

void EventImageAttachmentsController::pump()
{
    // One run at a time. Items queued during a run need no new one, since the loop scans the list
    // again after each image.
    if (running_ || lifetime_.ended())
        return;
    running_ = true;
    runDetached(runUploads());
}

Task<> EventImageAttachmentsController::runUploads()
{
    const auto alive = lifetime_.watch();
    co_await nextTurn();
    // Each round takes the first queued item in list order. A retried image keeps its place and
    // can go ahead of later ones.
    while (alive) {
        QString id;
        for (const Item &item : items_)
            if (item.state == ItemState::queued) {
                id = item.id;
                break;
            }
        if (id.isEmpty())
            break;
        // Not null here: the id was just read from the list, with no wait in between.
        Item *item = find(id);
        QString failure;
        try {
            if (!item->prepared) {
                item->state = ItemState::preparing;
                changed();
                if (!picker_)
                    throw StateError(QStringLiteral("The image could not be read"));
                auto preparing = picker_->prepare(*item->selection, false);
                PreparedEventImage prepared = co_await std::move(preparing);
                // The controller is gone, so the run ends without touching any member, `running_`
                // included.
                if (!alive)
                    co_return;
                // The earlier pointer may be stale after the wait. If the item was removed, its
                // result is dropped and the loop moves on to the next image.
                item = find(id);
                if (!item)
                    continue;
                item->prepared = std::move(prepared);
            }
            item->state = ItemState::uploading;
            changed();
            if (!service_)
                throw StateError(QStringLiteral("Image upload is not available"));
            auto uploading = service_->upload(item->prepared->data, item->prepared->name);
            SharedJson attachment = co_await std::move(uploading);
            if (!alive)
                co_return;
            item = find(id);
            if (!item)
                continue;
            // Thrown inside the try block, so an answer without an object marks the item failed
            // like any other error.
            if (!attachment || !attachment->is_object())
                throw StateError(QStringLiteral("The upload answered no attachment"));
            item->attachment = std::move(attachment);
            item->state = ItemState::uploaded;
            changed();
        } catch (const std::exception &error) {
            // Only the text is taken here; the item is updated after the lifetime check, since the
            // error may arrive when the controller is already gone.
            failure = describeError(error);
        }
        if (!alive)
            co_return;
        // Null means that nothing failed. An error whose text is empty but not null still marks
        // the item.
        if (!failure.isNull()) {
            if (Item *failed = find(id)) {
                failed->state = ItemState::failed;
                failed->error = failure;
            }
            changed();
        }
    }
    // No wait lies between the scan that found nothing queued and this reset, so an image added
    // later finds the flag cleared and pump() starts a new run.
    if (alive)
        running_ = false;
}
