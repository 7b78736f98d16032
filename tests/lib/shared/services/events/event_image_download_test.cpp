/*
 * Runs EventAttachmentService::downloadImage against a local HTTPS server and checks which answers
 * give bytes and which give the one localised failure text. The fixture starts each download as a
 * detached coroutine that writes into bytes, failure and done, and finish waits for done. These
 * three are shared by all downloads of a test, so they must be reset before the next start. Time
 * comes from a fake clock, which lets the timeout be tested without waiting.
 */
#include "fakes/fake_https_server.h"
#include "fakes/test_certificates.h"
#include "lib/app/gates/fake_account.h"
#include "shared/services/events/event_image_attachments.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <optional>

using fakes::FakeAnswer;

namespace {

class ImageDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is installed for the whole process and lives in this fixture, so TearDown has
        // to take it out again before the fixture is destroyed.
        Clock::setInstance(&clock);
        account.signIn(QStringLiteral("7"));
        service.setTlsConfiguration(fakes::TestCertificates::shared().clientConfiguration());
    }
    void TearDown() override
    {
        service.dispose();
        Clock::setInstance(nullptr);
    }

    // Starts a download; the outcome lands in `bytes` or `failure`.
    void start(const QUrl &url)
    {
        // The lambda captures nothing and takes everything as parameters: it is a temporary, and
        // captures would be gone once the coroutine resumes after a suspension. The url is taken
        // by value for the same reason, while the references point at fixture members.
        runDetached([](EventAttachmentService &s, QUrl u, std::optional<QByteArray> &out, QString &failed,
                       bool &finished) -> Task<> {
            try {
                out = co_await s.downloadImage(u);
            } catch (const MirvoError &error) {
                failed = error.message();
            }
            // Set last and on both paths, so that a finished wait means bytes or failure is
            // already in place.
            finished = true;
        }(service, url, bytes, failure, done));
    }
    bool finish() { return fakes::waitUntil([this] { return done; }); }

    FakeClock clock;
    // Member order matters: the server is built with the clock and the service with the account,
    // so each comes after what it uses and is destroyed before it.
    fakes::FakeHttpsServer server{clock};
    FakeAccountService account;
    EventAttachmentService service{&account};
    std::optional<QByteArray> bytes;
    QString failure;
    bool done = false;
};

const QString kLoadFailed = QStringLiteral("Unable to load this image. Tap Retry.");

} // namespace

TEST_F(ImageDownloadTest, AnswersTheBytesOfA200AndTheLocalisedFailureForEverythingElse)
{
    // The length is given explicitly: one byte, PNG, four control bytes and fake make 12, the size
    // expected below.
    const QByteArray picture("\x89PNG\r\n\x1a\nfake", 12);
    server.route(QStringLiteral("/ok"), FakeAnswer::bytes(picture, "image/png"));
    server.route(QStringLiteral("/chunked"), [&] {
        FakeAnswer a = FakeAnswer::bytes(picture, "image/png");
        a.chunked = true;
        a.chunkSize = 3;
        return a;
    }());
    server.route(QStringLiteral("/missing"), FakeAnswer::notFound());
    server.route(QStringLiteral("/empty"), FakeAnswer::bytes(QByteArray(), "image/png"));
    // One byte over the limit fails, while exactly the limit, on the next route, succeeds.
    server.route(QStringLiteral("/huge"), FakeAnswer::oversized(EventAttachmentService::maxDownloadBytes + 1));
    server.route(QStringLiteral("/largest"), FakeAnswer::oversized(EventAttachmentService::maxDownloadBytes));
    // 202 is a success status too, yet a status other than 200 counts as a failure.
    server.route(QStringLiteral("/moved"), FakeAnswer::json("{}", 202));

    struct Case {
        const char *path;
        std::optional<qint64> size;
    } cases[] = {
        {"/ok", 12}, {"/chunked", 12}, {"/largest", EventAttachmentService::maxDownloadBytes},
        {"/missing", std::nullopt}, {"/empty", std::nullopt}, {"/huge", std::nullopt}, {"/moved", std::nullopt},
    };
    for (const Case &c : cases) {
        bytes.reset();
        failure.clear();
        done = false;
        start(server.url(QString::fromLatin1(c.path)));
        ASSERT_TRUE(finish()) << c.path;
        if (c.size) {
            ASSERT_TRUE(bytes.has_value()) << c.path << " " << failure.toStdString();
            EXPECT_EQ(bytes->size(), *c.size) << c.path;
        } else {
            EXPECT_FALSE(bytes.has_value()) << c.path;
            EXPECT_EQ(failure, kLoadFailed) << c.path;
        }
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("/ok")), 1);
}

TEST_F(ImageDownloadTest, RefusesPlainHttpAndGuestsWithoutAskingAndGivesUpAfterThirtySeconds)
{
    server.route(QStringLiteral("/ok"), FakeAnswer::bytes("GIF89a", "image/gif"));
    QUrl plain = server.url(QStringLiteral("/ok"));
    plain.setScheme(QStringLiteral("http"));
    start(plain);
    ASSERT_TRUE(finish());
    EXPECT_EQ(failure, kLoadFailed);

    account.signOut();
    done = false;
    failure.clear();
    start(server.url(QStringLiteral("/ok")));
    ASSERT_TRUE(finish());
    EXPECT_EQ(failure, kLoadFailed);
    // The count over all routes is zero, so neither the plain http download nor the guest's
    // reached the server.
    EXPECT_EQ(server.requestCount(), 0);

    // A body that stops coming: the clock's thirty seconds end it.
    account.signIn(QStringLiteral("7"));
    FakeAnswer stalled = FakeAnswer::bytes(QByteArray(4096, 'x'), "image/png");
    stalled.stallAfter = 100;
    server.route(QStringLiteral("/slow"), stalled);
    done = false;
    failure.clear();
    start(server.url(QStringLiteral("/slow")));
    // The request must be under way before the clock moves, otherwise the advance could pass
    // before the timeout is set up.
    ASSERT_TRUE(fakes::waitUntil([&] { return server.requestCount(QStringLiteral("/slow")) == 1; }));
    // One millisecond short of the limit the download must still be running; the single
    // millisecond after that ends it.
    clock.advance(EventAttachmentService::downloadTimeoutMs - 1);
    testing_support::drainEvents();
    EXPECT_FALSE(done);
    clock.advance(1);
    ASSERT_TRUE(finish());
    EXPECT_EQ(failure, kLoadFailed);
}
