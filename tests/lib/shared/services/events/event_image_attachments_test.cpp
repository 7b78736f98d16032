/*
 * Drives EventImageAttachmentsController from stored JSON, picked images and prepared bytes,
 * through the upload queue, to the attachment list it reports. GatedUploads holds each upload open
 * until the test calls openNext, and turn lets waiting coroutines run, so the state between two
 * uploads can be looked at. An upload must have started before openNext can release it, which is
 * why turn comes first. ListedPicker answers with a prepared list and records how many images it
 * was asked for.
 */
#include "shared/services/events/event_image_attachments.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Uploads that answer when the test says so, or fail for names it lists.
class GatedUploads final : public EventAttachmentService {
public:
    Task<SharedJson> upload(QByteArray bytes, QString name) override
    {
        names.append(name);
        Completion<> gate;
        // The list keeps a copy of the gate, and completing that copy has to wake this coroutine.
        // It is added before the first suspension, so names and gates line up by index.
        gates.append(gate);
        auto waiting = gate.wait();
        co_await std::move(waiting);
        // Looked up after the gate opens, so a test can still decide the outcome of an upload that
        // is already waiting.
        if (failing.contains(name))
            throw StateError(QStringLiteral("upload refused"));
        co_return shared_json::share(Json{{"attachmentId", ("U-" + name).toStdString()},
                                          {"size", bytes.size()}});
    }
    // Releases uploads in the order they started. The next one must already have added its gate,
    // or the index is out of range.
    void openNext() { gates[opened++].complete(); }
    QStringList names;
    QList<Completion<>> gates;
    int opened = 0;
    QStringList failing;
};

class ListedPicker final : public EventImagePickerService {
public:
    Task<QList<EventImageSelection>> pick(EventImageSource, int maxImages) override
    {
        asked = maxImages;
        co_return offered;
    }
    QList<EventImageSelection> offered;
    int asked = -1;
};

EventImageSelection picture(const QString &name) { return {QString(), name, name.toUtf8(), QStringLiteral("image/png")}; }

void turn()
{
    // Several rounds, because work finished in one round may queue more for the next.
    for (int i = 0; i < 4; ++i)
        testing_support::drainEvents();
}

} // namespace

TEST(EventImageAttachments, UploadsRunOneAtATimeAndOnlyUploadedItemsAreAttachments)
{
    // Both fakes are declared before the controller that is given their addresses, so they are
    // destroyed after it.
    GatedUploads uploads;
    ListedPicker picker;
    // The bare 5 is not an attachment object and yields no item, hence one item below.
    const Json stored = Json::parse(R"([{"attachmentId": "OLD", "sortOrder": 0}, 5])");
    EventImageAttachmentsController images(stored, &picker, &uploads, nullptr);
    ASSERT_EQ(images.items().size(), 1);
    EXPECT_EQ(images.items().first().id, QStringLiteral("OLD"));
    int notices = 0;
    Subscription counting = images.listen([&notices] { ++notices; });

    images.addSelection(picture(QStringLiteral("a.png")));
    images.addPrepared({QByteArray("bb"), QStringLiteral("b.png")});
    EXPECT_TRUE(images.isBusy());
    turn();
    // The second waits for the first.
    EXPECT_EQ(uploads.names, QStringList{QStringLiteral("a.png")});
    // Still the stored one alone: a.png is waiting at its gate and b.png has not started.
    EXPECT_EQ(images.attachments().size(), 1);
    uploads.openNext();
    turn();
    EXPECT_EQ(uploads.names, (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    uploads.failing = {QStringLiteral("b.png")};
    uploads.openNext();
    turn();
    EXPECT_FALSE(images.isBusy());
    EXPECT_TRUE(images.hasFailures());
    // The size is 5 because picture uses the UTF-8 bytes of the name as content. The failed b.png
    // is left out, though it stays in items.
    EXPECT_EQ(images.attachments(), Json::parse(R"([{"attachmentId": "OLD", "sortOrder": 0},
                                                    {"attachmentId": "U-a.png", "size": 5}])"));
    EXPECT_GT(notices, 0);

    // A retry that succeeds clears the failure; the item keeps its place.
    uploads.failing.clear();
    // Index 2 is b.png, after OLD and a.png; the retry addresses it by item id.
    images.retry(images.items().at(2).id);
    turn();
    uploads.openNext();
    turn();
    EXPECT_FALSE(images.hasFailures());
    EXPECT_EQ(images.attachments().at(2)["attachmentId"], "U-b.png");
}

TEST(EventImageAttachments, TwentyIsTheLimitOfAddingAndPicking)
{
    GatedUploads uploads;
    ListedPicker picker;
    Json stored = Json::array();
    // 18 stored images leave 2 places. The picker offers 5, so 3 of them are dropped and the list
    // ends at 20.
    for (int i = 0; i < 18; ++i)
        stored.push_back({{"attachmentId", QStringLiteral("A%1").arg(i).toStdString()}});
    EventImageAttachmentsController images(stored, &picker, &uploads, nullptr);
    for (int i = 0; i < 5; ++i)
        picker.offered.append(picture(QStringLiteral("p%1.png").arg(i)));
    // The picker is asked for the free places, and what it answers beyond them is dropped.
    testing_support::await(images.pick(EventImageSource::library));
    EXPECT_EQ(picker.asked, 2);
    EXPECT_EQ(images.items().size(), 20);
    try {
        images.addPrepared({QByteArray("x"), QStringLiteral("x.png")});
        ADD_FAILURE() << "a 21st image was taken";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), EventImageAttachmentsController::tooManyImagesMessage);
    }
    EXPECT_THROW(testing_support::await(images.pick(EventImageSource::camera)), StateError);

    // A picker answer that is no longer wanted is dropped.
    EventImageAttachmentsController fresh(Json::array(), &picker, &uploads, nullptr);
    // The last argument is asked whether the answer is still wanted; false here, so none of the
    // five offered images is taken.
    testing_support::await(fresh.pick(EventImageSource::library, std::nullopt, [] { return false; }));
    EXPECT_TRUE(fresh.items().isEmpty());
}

TEST(EventImageAttachments, RebindingKeepsTheIdsOfTheSameAttachments)
{
    EventImageAttachmentsController images(Json::parse(R"([{"attachmentId": "A"}, {"attachmentId": "B"}])"), nullptr,
                                           nullptr, nullptr);
    const QString idOfB = images.items().at(1).id;
    // B moves from index 1 to index 0 and gains a url. Its item id must follow the attachment id,
    // not the position, while the entry without an attachment id still gets an item id.
    images.rebindAttachments(Json::parse(R"([{"attachmentId": "B", "url": "x"}, {"name": "no id"}])"));
    ASSERT_EQ(images.items().size(), 2);
    EXPECT_EQ(images.items().at(0).id, idOfB);
    EXPECT_FALSE(images.items().at(1).id.isEmpty());
    EXPECT_EQ(images.attachments().at(0)["url"], "x");
}

TEST(EventImageAttachments, WithoutAnUploadServiceOrReadableBytesAnItemFails)
{
    EventImagePickerService picker;
    EventAttachmentService unavailable;
    EventImageAttachmentsController images(Json::array(), &picker, &unavailable, nullptr);
    // No bytes are given, so they would have to come from the path, which does not exist. The
    // second item has bytes but meets the plain base upload service, so both end as failed.
    images.addSelection({QStringLiteral("/nonexistent/file.png"), QString(), QByteArray(), QString()});
    images.addPrepared({QByteArray("x"), QStringLiteral("x.png")});
    turn();
    ASSERT_EQ(images.items().size(), 2);
    for (const auto &item : images.items()) {
        EXPECT_EQ(item.state, EventImageAttachmentsController::ItemState::failed);
        EXPECT_FALSE(item.error.isEmpty());
    }
    EXPECT_TRUE(images.attachments().empty());
}
