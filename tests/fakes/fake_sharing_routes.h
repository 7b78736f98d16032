#pragma once

#include "fakes/fake_calendar_service.h"

#include <map>

namespace fakes {

// The calendar service's sharing routes on a FakeCalendarService, over its
// model's calendars, events and roles: invitations (create, stop, preview,
// accept), members (role change, removal), leaving a received share, the
// detail of one resource and the share list. Mutations are idempotent by
// their `mutationId`: a repeat answers "IDEMPOTENT_REPLAY" (an invitation
// answers the same invitation) and applies nothing.
class FakeSharingRoutes {
public:
    explicit FakeSharingRoutes(FakeCalendarService &service);

    struct Invitation {
        QString id;
        QString resourceType;
        QString resourceId;
        QString role;
        int maxRecipients = 1;
        int accepted = 0;
        QString token;
        bool active = true;
        // Milliseconds since the epoch: a week after it was made (the system's
        // time, so that a test's clock can stand anywhere before it).
        qint64 expiresAt = 0;
    };

    const std::map<QString, Invitation> &invitations() const { return invitations_; }
    // For scripting an invitation's status or expiry.
    Invitation &invitation(const QString &id) { return invitations_.at(id); }
    // How often a mutation id was applied (0: never; a repeat does not count).
    int applications(const QString &mutationId) const;
    // The name members and owners show under ("User " + id unless set).
    void setDisplayName(const QString &userId, const QString &name) { names_[userId] = name; }
    QString displayNameOf(const QString &userId) const;
    // The share id of a user's role on a resource.
    static QString shareIdOf(const QString &resourceId, const QString &userId);

private:
    Json createInvitation(const FakeCalendarCall &call);
    Json invitationCall(const FakeCalendarCall &call);
    Json shareCall(const FakeCalendarCall &call);
    Json sharingCall(const FakeCalendarCall &call);
    Json shareList(const FakeCalendarCall &call);
    Json detailOf(const QString &userId, const QString &type, const QString &id) const;
    const FakeCalendarModel::Object &ownedResource(const QString &userId, const QString &type, const QString &id) const;
    // The answer of a mutation applied before, or none.
    std::optional<Json> replayOf(const Json &body);
    Json remember(const Json &body, Json answer);
    Json invitationJson(const Invitation &invitation) const;
    Json titleOf(const FakeCalendarModel::Object &object) const;

    FakeCalendarService &service_;
    std::map<QString, Invitation> invitations_;
    std::map<QString, Json> answers_;
    std::map<QString, int> applied_;
    std::map<QString, QString> names_;
    int nextToken_ = 1;
};

} // namespace fakes
