/*
 * Loads month event thumbnails from a fake image server and checks which attachment is picked, how
 * often the server is asked, what gets drawn and what the cache keeps. The fixture's service
 * factory sends the loads to the fake server, and the thumbnails it adds share one cache that the
 * tests can query. Loading is asynchronous, so a test registers its answer first, adds a
 * thumbnail, then pumps events until an image or a request count appears. Request keys depend on
 * the signed-in user, which is why signing in or out starts a new load.
 */
#include "fakes/fake_image_server.h"
#include "lib/app/gates/fake_account.h"
#include "shared/app/app_scope.h"
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/services/storage/month_thumbnail_cache.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QBuffer>
#include <algorithm>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using fakes::FakeAnswer;
using fakes::FakeResponsePtr;
using fakes::waitUntil;

namespace {

// Encodes a real picture in memory, so the decoder behind the thumbnail has true file bytes to
// work on. A solid colour lets a test recognise the picture by a single pixel after scaling.
QByteArray encodedPicture(QColor color, const char *format = "PNG", QSize size = QSize(120, 80))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Keys in extra replace the defaults of the same name, because update overwrites. Two attachments
// built from the same objectKey are equal, which is what lets several thumbnails stand for one
// image.
Json thumbAttachment(const char *objectKey, Json extra = Json::object())
{
    Json map = {{"attachmentId", std::string("A-") + objectKey}, {"objectKey", objectKey}, {"bucket", "images"},
                {"mimeType", "image/png"}};
    map.update(extra);
    return map;
}

// Id and dates are fixed, so events from here differ in nothing but their attachments.
CalendarEvent eventWith(const Json &attachments)
{
    Json event = {{"id", "E1"},      {"calendarId", "mirvo:LOCAL"}, {"title", "Trip"},
                  {"start", "2026-01-28"}, {"end", "2026-01-29"},   {"allDay", true},
                  {"attachments", attachments}};
    return CalendarEvent::fromJson(event);
}

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock goes in before the services start, so time read during the setup is
        // already the fake time.
        Clock::setInstance(&clock);
        testing_support::await(language.initialize());
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                     AppSettings::windowsDefaults());
        testing_support::await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        window.resize(400, 80);
        new AppScope(&window, AppServices{repo.get(), &language, &account});
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(4, 4, 4, 4);
        row = layout;
        // Must be in place before the first thumbnail is added, or its load would not go to the
        // fake server. The lambda captures the fixture, so TearDown has to clear the factory
        // before the fixture is destroyed.
        MonthEventThumbnail::setServiceFactory(
            [this](DataSyncService *a, const ApiConfiguration &) { return images.service(a); });
        account.signIn(QStringLiteral("7"));
        window.show();
    }
    void TearDown() override
    {
        // A load still under way would finish in the next test, on this test's
        // clock, which is gone by then.
        const auto thumbs = window.findChildren<MonthEventThumbnail *>();
        // A thumbnail without a request key counts as finished. A timeout is an EXPECT, not an
        // ASSERT, so the factory and the clock below are still reset after a failure.
        EXPECT_TRUE(waitUntil([&] {
            return std::none_of(thumbs.begin(), thumbs.end(), [this](const MonthEventThumbnail *t) {
                return t->requestKey() && cache.isPending(*t->requestKey());
            });
        }));
        MonthEventThumbnail::setServiceFactory({});
        Clock::setInstance(nullptr);
    }

    // The attachment is passed twice: inside the event and as the one to show. The window is the
    // parent and deletes the thumbnail, so tests don't free it.
    MonthEventThumbnail *add(const Json &attachment, int side = 36)
    {
        auto *thumb = new MonthEventThumbnail(eventWith(Json::array({attachment})), shared_json::share(attachment),
                                              &window, &cache);
        thumb->setFixedSize(side, side);
        row->addWidget(thumb);
        return thumb;
    }
    static bool shows(const MonthEventThumbnail *t) { return !t->image().isNull(); }
    // For checks that something did not happen, where there is no condition to wait for. Several
    // rounds are drained because handling one event can post another.
    void settle()
    {
        for (int i = 0; i < 10; ++i)
            testing_support::drainEvents();
    }

    // Declared before the image server, which is built with a reference to it.
    FakeClock clock;
    fakes::FakeImageServer images{clock};
    FakeAccountService account;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    std::unique_ptr<WorkspaceRepository> repo;
    // Members are destroyed in reverse order, so the window and its thumbnails go before the cache
    // they hold a pointer to. Keep the cache above the window.
    MonthThumbnailCache cache;
    QWidget window;
    QHBoxLayout *row = nullptr;
};

} // namespace

// In the document case, sort order -1 would come first by rank, so the type filter has to run
// before the ranking. With 5 against 0.9, the second entry wins although it comes later in the
// list.
TEST(FirstMonthImageAttachment, ImagesOnlyBySortOrderThenPosition)
{
    struct Case {
        const char *name;
        Json attachments;
        std::optional<std::string> chosen;
    } cases[] = {
        {"sort order none, 2, 1 ranks positions 0, 2, 1",
         Json::array({{{"attachmentId", "p0"}}, {{"attachmentId", "p1"}, {"sortOrder", 2}},
                      {{"attachmentId", "p2"}, {"sortOrder", 1}}}),
         "p0"},
        {"a lower sort order wins over the position",
         Json::array({{{"attachmentId", "p0"}, {"sortOrder", 5}}, {{"attachmentId", "p1"}, {"sortOrder", 0.9}}}), "p1"},
        {"a document is never chosen, a map without a type is",
         Json::array({{{"attachmentId", "doc"}, {"mimeType", "application/pdf"}, {"sortOrder", -1}},
                      {{"attachmentId", "plain"}}}),
         "plain"},
        {"only documents", Json::array({{{"attachmentId", "doc"}, {"mimeType", "text/plain"}}}), std::nullopt},
        {"none", Json::array(), std::nullopt},
    };
    for (const Case &c : cases) {
        const SharedJson chosen = firstMonthImageAttachment(eventWith(c.attachments));
        // Stops the test on a mismatch, because the comparison below reads the optional and may do
        // so only when both sides have a value.
        ASSERT_EQ(bool(chosen), c.chosen.has_value()) << c.name;
        if (chosen)
            EXPECT_EQ(chosen->at("attachmentId").get<std::string>(), *c.chosen) << c.name;
    }
}

// The first box is 50 pixels wide and the other nine are 16, yet they share one request: the size
// of the box must not become part of the request key.
TEST_F(ThumbnailTest, TenThumbnailsOfOneImageMakeOneRequestAndDrawIt)
{
    images.serveThumbnail(QStringLiteral("one"), FakeAnswer::bytes(encodedPicture(QColor(0x3f, 0x6f, 0xd8)), "image/png"));
    QList<MonthEventThumbnail *> thumbs;
    for (int i = 0; i < 10; ++i)
        thumbs.append(add(thumbAttachment("one"), i == 0 ? 50 : 16));
    // Counting requests makes sense only once the pictures are there; before that, a second
    // request could still follow.
    ASSERT_TRUE(waitUntil([&] { return std::all_of(thumbs.begin(), thumbs.end(), shows); }));
    EXPECT_EQ(images.thumbnailRequests(QStringLiteral("one")), 1);
    // Asked of the server, and decoded, at 60 by 60.
    EXPECT_EQ(images.server.requests().first().query.queryItemValue(QStringLiteral("w")), QStringLiteral("60"));
    EXPECT_EQ(images.server.requests().first().query.queryItemValue(QStringLiteral("h")), QStringLiteral("60"));
    // The source is 120 by 80, so the decoded image is a square and not a 60 by 40 reduction.
    EXPECT_EQ(thumbs[0]->image().size(), QSize(60, 60));
    EXPECT_EQ(images.accessUrlCalls, 0);

    window.adjustSize();
    QImage picture = window.grab().toImage();
    // When the variable names a directory, the rendered row is saved there to be looked at.
    // Without it the test writes no file.
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        picture.save(QDir(dir).filePath(QStringLiteral("month-event-thumbnails.png")));
    const QRect first = thumbs[0]->geometry();
    EXPECT_EQ(picture.pixelColor(first.center()).rgb(), QColor(0x3f, 0x6f, 0xd8).rgb());
    // The light edge over the picture.
    EXPECT_GT(qGray(picture.pixel(first.topLeft())), qGray(picture.pixel(first.center())));
}

TEST_F(ThumbnailTest, EmptyAndOversizedAnswersShowOrNotButAreNotKept)
{
    images.serveThumbnail(QStringLiteral("empty"), FakeAnswer::bytes(QByteArray(), "image/png"));
    QByteArray big = encodedPicture(Qt::red);
    // Pads the file to one byte over the cache limit. The zeros follow the end of the PNG data, so
    // the picture still decodes and size is the one thing that keeps it out of the cache.
    big.append(QByteArray(MonthThumbnailCache::maxBytes + 1 - big.size(), '\0'));
    images.serveThumbnail(QStringLiteral("big"), FakeAnswer::bytes(big, "image/png"));

    MonthEventThumbnail *empty = add(thumbAttachment("empty"));
    MonthEventThumbnail *large = add(thumbAttachment("big"));
    ASSERT_TRUE(waitUntil([&] { return shows(large) && images.thumbnailRequests(QStringLiteral("empty")) == 1; }));
    // The request count rises when the server is asked, before the answer has been handled.
    // Waiting for the pending mark to go makes the checks for an absent picture meaningful.
    ASSERT_TRUE(waitUntil([&] { return !cache.isPending(*empty->requestKey()); }));
    settle();
    EXPECT_FALSE(shows(empty));
    EXPECT_FALSE(empty->thumbnailBytes().has_value());
    EXPECT_EQ(empty->sizeHint(), QSize(0, 0));
    // The thumbnail holds on to the oversized bytes itself, although the cache refuses them.
    EXPECT_EQ(large->thumbnailBytes()->size(), MonthThumbnailCache::maxBytes + 1);
    EXPECT_FALSE(cache.contains(*large->requestKey()));

    // The next load of each asks again.
    MonthEventThumbnail *emptyAgain = add(thumbAttachment("empty"));
    MonthEventThumbnail *largeAgain = add(thumbAttachment("big"));
    ASSERT_TRUE(waitUntil([&] { return shows(largeAgain) && images.thumbnailRequests(QStringLiteral("empty")) == 2; }));
    EXPECT_EQ(images.thumbnailRequests(QStringLiteral("big")), 2);
    EXPECT_FALSE(shows(emptyAgain));
}

TEST_F(ThumbnailTest, AMissingThumbnailFallsBackToTheFullImageOnlyWhenSignedIn)
{
    images.serveThumbnail(QStringLiteral("x"), FakeAnswer::notFound());
    images.serveFull(QStringLiteral("x"), FakeAnswer::bytes(encodedPicture(Qt::green, "WEBP"), "image/webp"));
    MonthEventThumbnail *signedIn = add(thumbAttachment("x"));
    ASSERT_TRUE(waitUntil([&] { return shows(signedIn); }));
    EXPECT_EQ(images.fullRequests(QStringLiteral("x")), 1);
    EXPECT_EQ(images.accessUrlCalls, 1);

    // A guest asks for no address of the full image (and downloads nothing).
    account.signOut();
    // Lets the sign-out reach the thumbnail first. Otherwise the wait below could look at the
    // finished request of user 7 and pass at once.
    settle();
    ASSERT_TRUE(waitUntil([&] { return !cache.isPending(*signedIn->requestKey()); }));
    settle();
    EXPECT_FALSE(shows(signedIn));
    EXPECT_EQ(images.accessUrlCalls, 1);
    EXPECT_EQ(images.fullRequests(QStringLiteral("x")), 1);

    // No decoder for HEIC here: the bytes arrive and the box stays empty.
    account.signIn(QStringLiteral("7"));
    // The length 24 is given because the data starts with zero bytes, at which a plain C string
    // would end. The literal is split after \x18 since the f that follows is a hex digit and would
    // be read as part of the escape.
    images.serveThumbnail(QStringLiteral("h"), FakeAnswer::bytes(QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24),
                                                               "image/heic"));
    MonthEventThumbnail *heic = add(thumbAttachment("h"));
    ASSERT_TRUE(waitUntil([&] { return heic->thumbnailBytes().has_value(); }));
    EXPECT_FALSE(shows(heic));
    EXPECT_EQ(heic->sizeHint(), QSize(0, 0));
}

TEST_F(ThumbnailTest, ASignInWhileLoadingDropsTheResultOfTheOldIdentity)
{
    QList<FakeResponsePtr> answers;
    // Keeps the responses open instead of answering, so the test decides which of the two loads
    // finishes first.
    images.serveThumbnail(QStringLiteral("s"), [&](const fakes::FakeRequest &, FakeResponsePtr response) {
        answers.append(std::move(response));
    });
    MonthEventThumbnail *thumb = add(thumbAttachment("s"));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    // A copy, since the thumbnail's own key changes with the sign-in below.
    const QString before = *thumb->requestKey();

    account.signIn(QStringLiteral("8"));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_NE(*thumb->requestKey(), before);
    EXPECT_TRUE(thumb->requestKey()->contains(QStringLiteral(":8:")));

    // The old answer arrives first: dropped.
    const QByteArray blue = encodedPicture(Qt::blue);
    answers[0]->writeHead(200, {{"Content-Type", "image/png"}}, blue.size());
    answers[0]->write(blue);
    answers[0]->finish();
    // Waits on the old key: once that load is over, the blue answer has been handled and a missing
    // picture means it was dropped, not that it is late.
    ASSERT_TRUE(waitUntil([&] { return !cache.isPending(before); }));
    settle();
    EXPECT_FALSE(shows(thumb));

    const QByteArray red = encodedPicture(Qt::red);
    answers[1]->writeHead(200, {{"Content-Type", "image/png"}}, red.size());
    answers[1]->write(red);
    answers[1]->finish();
    ASSERT_TRUE(waitUntil([&] { return shows(thumb); }));
    // The middle of the 60 by 60 image. Red proves that the second answer is shown and the blue
    // one did not slip in.
    EXPECT_EQ(thumb->image().pixelColor(30, 30).rgb(), QColor(Qt::red).rgb());
}
