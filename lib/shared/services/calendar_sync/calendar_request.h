#pragma once

#include "shared/utils/instant.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The rules of the calendar service's wire that the request layer applies.
namespace calendar_request {

// "/sharing", "/share-invitations", or below "/sharing?", "/sharing/",
// "/share-invitations/", "/shares/".
bool isSharingPath(const QString &path);
// A share id that may go into a path once percent-encoded: not "", "." or
// "..", and without slashes, backslashes or control characters.
bool isShareIdText(const QString &id);
// Fails with "Invalid sharing resource." (code 7103) unless a sharing path has
// one of the shapes the sharing page composes: invitation and resource ids
// UUID v4, share ids one percent-encoded segment, the share list's own query.
void requireComposedSharingPath(const QString &path);

// The earliest next attempt a `retry-after` header gives: whole seconds (0 or
// more) from now, or an HTTP date ("EEE, dd MMM yyyy HH:mm:ss GMT", English
// names, UTC). Anything else gives none. Never later than now plus
// `capSeconds`: a far value would stop synchronisation for good.
std::optional<Instant> retryAfter(const QByteArray &header, Instant now, qint64 capSeconds);

} // namespace calendar_request
