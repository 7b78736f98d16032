/*
 * Stands in for the image side of an attachment service by pointing its URLs at a fake HTTPS
 * server. Thumbnails live under "/thumb/" and full images under "/full/", each followed by the
 * object key; the service builds URLs from these paths, and the route and count helpers use the
 * same ones, so a change to either must be made in all of them.
 */
#include "fakes/fake_image_server.h"

#include "fakes/test_certificates.h"
#include "shared/utils/json.h"

namespace fakes {

namespace {

QString objectKeyOf(const SharedJson &attachment)
{
    // Without an "objectKey" the key is empty, and the URL ends at its prefix.
    return QString::fromStdString(attachment->value("objectKey", std::string()));
}

class FakeImageService final : public EventAttachmentService {
public:
    FakeImageService(DataSyncService *account, FakeImageServer &images)
        : EventAttachmentService(account), images_(images)
    {
        // Lets the service accept the fake server's certificate.
        setTlsConfiguration(TestCertificates::shared().clientConfiguration());
    }
    Task<QString> thumbnailUrl(SharedJson attachment, int width, int height) override
    {
        QUrl url = images_.server.url(QStringLiteral("/thumb/") + objectKeyOf(attachment));
        // Sizes are held to 1 to 2048, so 0 becomes 1 and 5000 becomes 2048. They sit in the
        // query, so one route serves all sizes of a key.
        url.setQuery(QStringLiteral("w=%1&h=%2").arg(std::clamp(width, 1, 2048)).arg(std::clamp(height, 1, 2048)));
        co_return url.toString();
    }
    Task<QString> accessUrl(SharedJson attachment) override
    {
        // Counted here because building the URL sends nothing to the server, whose record would
        // not show it.
        ++images_.accessUrlCalls;
        co_return images_.server.url(QStringLiteral("/full/") + objectKeyOf(attachment)).toString();
    }

private:
    FakeImageServer &images_;
};

} // namespace

void FakeImageServer::serveThumbnail(const QString &objectKey, FakeAnswer answer)
{
    server.route(QStringLiteral("/thumb/") + objectKey, std::move(answer));
}

void FakeImageServer::serveThumbnail(const QString &objectKey, FakeHttpsServer::Handler handler)
{
    server.route(QStringLiteral("/thumb/") + objectKey, std::move(handler));
}

void FakeImageServer::serveFull(const QString &objectKey, FakeAnswer answer)
{
    server.route(QStringLiteral("/full/") + objectKey, std::move(answer));
}

int FakeImageServer::thumbnailRequests(const QString &objectKey) const
{
    // Adds up the requests for all sizes of the key.
    return server.requestCount(QStringLiteral("/thumb/") + objectKey);
}

int FakeImageServer::fullRequests(const QString &objectKey) const
{
    return server.requestCount(QStringLiteral("/full/") + objectKey);
}

std::unique_ptr<EventAttachmentService> FakeImageServer::service(DataSyncService *account)
{
    // The service keeps a reference to this object, which therefore has to outlive it.
    return std::make_unique<FakeImageService>(account, *this);
}

} // namespace fakes
