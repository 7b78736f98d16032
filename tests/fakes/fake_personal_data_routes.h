#pragma once

#include "fakes/fake_calendar_service.h"

#include <QSet>
#include <functional>
#include <map>
#include <vector>

namespace fakes {

// The personal-data sync routes ("/user-data/sync/pull" and ".../push") on a
// FakeCalendarService: per user, one object per type and key with a version,
// a change log whose sequence numbers are the pull cursor, and the archive.
// Pushes are idempotent by "mutationId" (a repeat answers the first result).
// Failures on the wire (7105, 7109, 401, a dropped answer, a cursor going
// back) go through the service's scripts; refused values and doubled results
// through the fields below.
class FakePersonalDataRoutes {
public:
    static inline const QString pullPath = QStringLiteral("/user-data/sync/pull");
    static inline const QString pushPath = QStringLiteral("/user-data/sync/push");

    struct Object {
        QString type;
        QString objectKey;
        Json payload;
        qint64 version = 0;
        bool deleted = false;
    };
    struct Archived {
        QString userId;
        QString type;
        QString objectKey;
        Json payload;
    };

    explicit FakePersonalDataRoutes(FakeCalendarService &service);

    // The memo's object key for a user, made here from the shared namespace.
    static QString noteKeyOf(const QString &userId);

    // Sets a user's object as another device would (a new version and a change).
    void put(const QString &userId, const QString &type, const QString &objectKey, Json payload);
    // A raw record in the user's change log, served as it is (for bad input).
    void putRaw(const QString &userId, Json record);
    const Object *find(const QString &userId, const QString &type, const QString &objectKey) const;
    const std::vector<Archived> &archive() const { return archive_; }
    // The highest cursor of the user's changes.
    qint64 cursorOf(const QString &userId) const;

    // A pull from a cursor above 0 and below this answers 7105.
    qint64 oldestCursor = 0;
    // Refuses a "PUT" with "VALIDATION_FAILED" when it answers true.
    std::function<bool(const QString &type, const Json &payload)> refuse;
    // Each result of the next push is sent twice, the second time with another status.
    bool doubleResults = false;
    // How often each mutation id was applied.
    std::map<QString, int> applied;

private:
    struct Change {
        qint64 seq = 0;
        QString userId;
        QString key;
        Json raw;
    };
    Json pull(const FakeCalendarCall &call);
    Json push(const FakeCalendarCall &call);
    Json pushItem(const QString &userId, const Json &item);
    Json recordOf(const Object &object) const;
    void logChange(const QString &userId, const QString &key, Json raw = Json());

    std::map<QString, std::map<QString, Object>> objects_;
    std::vector<Change> changes_;
    std::vector<Archived> archive_;
    std::map<QString, Json> results_;
    qint64 seq_ = 0;
};

} // namespace fakes
