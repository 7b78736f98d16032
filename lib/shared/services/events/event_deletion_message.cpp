/*
 * Adds a notice to a delete confirmation when at least one of the events concerns other people.
 * forEvents() checks that the session still fits, takes the account document and asks isShared()
 * about the events; append() then joins the texts. Without a usable account the message comes back
 * unchanged.
 */
#include "shared/services/events/event_deletion_message.h"

#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/events/event_collaboration_summary.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/json.h"

#include <algorithm>

QString EventDeletionMessage::append(const QString &message, bool add, const QString &notice)
{
    // A message that already contains the notice stays as it is, so appending twice does not
    // repeat it.
    if (!add || notice.isEmpty() || message.contains(notice))
        return message;
    if (message.isEmpty())
        return notice;
    return message + QStringLiteral("\n\n") + notice;
}

bool EventDeletionMessage::isShared(const Json &document, const QString &eventId, const QString &userId)
{
    using Reader = AccountSnapshotReader;
    const Reader reader(document);
    const Json *user = json::find(document, "userId");
    if (!user || Reader::textOrInteger(user).value_or(QString()) != userId)
        return false;
    const Json *record = reader.record(eventId);
    if (!Reader::isLive(record))
        return false;
    // A calendar role other than OWNER settles it at once, even when no grants are visible. In the
    // user's own calendar the people named by grants decide below.
    if (const auto calendarId = Reader::calendarId(*record)) {
        const Json *calendar = reader.record(*calendarId);
        if (Reader::isLive(calendar)) {
            const QString role =
                Reader::effectiveRole(json::find(*calendar, "server")).value_or(QStringLiteral("OWNER"));
            if (role != QLatin1String("OWNER"))
                return true;
        }
    }
    // The empty day skips completion, which has no part in the people count.
    const auto summary = EventCollaborationSummary::fromSnapshot(document, QString(), eventId, userId);
    return summary && summary->peopleCount > 0;
}

QString EventDeletionMessage::forEvents(const QString &message, const std::vector<CalendarEvent> &events,
                                        const std::optional<QString> &expectedIdentity,
                                        const MirvoEventService &service, const QString &notice)
{
    const SessionPtr session = service.dataSync().session();
    // If the identity changed since the caller noted `expectedIdentity`, the document may belong
    // to another account and must not be used for these events.
    if (!session || service.identity() != expectedIdentity || !service.accountReady())
        return message;
    // Taken once, so the events are judged against the same document.
    const Json document = service.dataSync().engine().rawSnapshot();
    const QString userId = DataSyncSession::parseUserId(session->userId());
    const bool shared = std::any_of(events.begin(), events.end(),
                                    [&](const CalendarEvent &e) { return isShared(document, e.id(), userId); });
    return append(message, shared, notice);
}
