#pragma once

#include "fakes/fake_https_server.h"
#include "shared/services/events/event_image_attachments.h"

#include <memory>

class DataSyncService;

namespace fakes {

// The image service's side of event pictures on a fake HTTPS server: a
// server-made thumbnail at "/thumb/<objectKey>" and the full picture at
// "/full/<objectKey>", each answered as the test says (404 unless told).
class FakeImageServer {
public:
    explicit FakeImageServer(Clock &clock = Clock::instance()) : server(clock) {}

    void serveThumbnail(const QString &objectKey, FakeAnswer answer);
    void serveThumbnail(const QString &objectKey, FakeHttpsServer::Handler handler);
    void serveFull(const QString &objectKey, FakeAnswer answer);

    int thumbnailRequests(const QString &objectKey) const;
    int fullRequests(const QString &objectKey) const;
    // How many full-image addresses the services of this server gave out.
    int accessUrlCalls = 0;

    // An attachment service whose addresses lead here, trusting the test authority.
    std::unique_ptr<EventAttachmentService> service(DataSyncService *account);

    FakeHttpsServer server;
};

} // namespace fakes
