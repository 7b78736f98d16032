#pragma once

#include "fakes/fake_https_server.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"

#include <QSet>
#include <QString>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace fakes {

// A text as the documents hold it.
inline std::string str(const QString &text) { return text.toStdString(); }

// A refusal of the fake calendar service: the HTTP status, the envelope's
// business status and message, its `data` and extra headers.
struct FakeRefusal {
    int httpStatus = 400;
    std::optional<int> businessStatus;
    QString msg;
    Json data = Json::object();
    FakeHeaders headers;
};

// The calendar service's own model, without any network: users and their
// tokens, calendars and events with versions, access sequences, owners, roles
// and to-do marks, a change log that gives cursors, paging sessions, a
// replaceable data epoch, idempotent mutations with receipts, acknowledged
// cursors, invalidations, shares and revocations, failure reports.
//
// Each wire operation takes the acting user and the request body and answers
// the envelope's `data`, or throws FakeRefusal. Nothing here knows the
// engine's code: the model follows the wire only.
class FakeCalendarModel {
public:
    struct Object {
        QString type; // "CALENDAR" or "EVENT"
        QString id;
        QString calendarId; // events only
        qint64 version = 0;
        qint64 accessSeq = 1;
        QString owner;
        // Roles of other users on a calendar; on an event, users it is shared with alone.
        std::map<QString, QString> roles;
        QString status = QStringLiteral("ACTIVE");
        // The input fields (name, color, sortOrder; title, start, ...).
        Json data = Json::object();
        // To-do marks by date: {date, completed, updatedAt, operatedBy}.
        std::map<QString, Json> marks;
        qint64 todoRevision = 0;
    };

    explicit FakeCalendarModel(Clock &clock = Clock::instance());

    // ---- users
    void addUser(const QString &userId, const QString &token, const QString &displayName = {});
    std::optional<QString> userOfToken(const QString &token) const;

    // ---- the history
    const QString &dataEpoch() const { return epoch_; }
    // A new history: cursors, sessions and page tokens of the old one are
    // refused with 7121; objects stay and are listed again by a full pull.
    QString replaceEpoch();
    qint64 logSequence() const { return qint64(log_.size()); }

    // ---- changes made on the service's side (another device, another user)
    QString createCalendar(const QString &owner, Json input, QString id = {});
    // Creates or updates an event (its input's "calendarId" names the calendar).
    QString putEvent(Json input, QString id = {});
    void deleteObject(const QString &id);
    // Gives `userId` a role on a calendar ("EDITOR", "VIEWER"), or on one event alone.
    void share(const QString &objectId, const QString &userId, const QString &role);
    // Takes the role away; the user's next pull hears ACCESS_REVOKED.
    void revoke(const QString &objectId, const QString &userId);
    // Tells the calendar's users to refresh it whole (a container invalidation).
    void invalidate(const QString &calendarId);

    const Object *object(const QString &id) const;
    const std::map<QString, Object> &objects() const { return objects_; }
    // "OWNER", "EDITOR", "VIEWER", or "NONE".
    QString roleOf(const QString &userId, const Object &object) const;
    // Whether only some of a calendar's events are shared with the user.
    bool partialFor(const QString &userId, const Object &object) const;
    // The object as the user's server copy shows it.
    Json snapshotFor(const QString &userId, const Object &object) const;

    // ---- the wire (paths under the calendar base address)
    Json pull(const QString &userId, const Json &body);
    Json push(const QString &userId, const Json &body);
    Json todo(const QString &userId, const Json &body);
    Json ack(const QString &userId, const Json &body);
    Json objectSnapshot(const QString &userId, const Json &body);
    Json objectSnapshotBatch(const QString &userId, const Json &body);
    Json calendarSnapshot(const QString &userId, const Json &body);
    Json report(const QString &userId, const Json &body);

    // ---- what a test checks
    // Mutations applied, by id, each once; and how often a known id came again.
    const std::map<QString, Json> &receipts() const { return receipts_; }
    int applications(const QString &mutationId) const;
    int replays() const { return replays_; }
    // The cursor each device acknowledged last.
    const std::map<QString, QString> &acknowledged() const { return acks_; }
    const std::vector<Json> &reports() const { return reports_; }

    // ---- settings
    int maxPageSize = 500;
    // What one failure report upload may carry.
    static constexpr qsizetype maxReportBytes = qsizetype(256) * 1024;
    static constexpr std::size_t maxReportLogs = 20;
    // Object-snapshot batches offered, and how many objects one may carry.
    bool batchSnapshots = true;
    int batchLimit = 20;
    // Codes the next mutations answer with, applying nothing ("RETRYABLE",
    // "DEPENDENCY_FAILED", a code of the service's own).
    std::deque<QString> nextResultCodes;

private:
    struct LogEntry {
        qint64 seq = 0;
        QString id;
        // "CHANGE" or "INVALIDATE".
        QString kind;
        // Users who could see the object when it changed (or lost it with this change).
        QSet<QString> audience;
    };
    struct Session {
        QString id;
        QString userId;
        QString mode;
        QString epoch;
        qint64 snapshotSeq = 0;
        QStringList ids;
        QList<Json> invalidations;
        int offset = 0;
    };

    void recordChange(const QString &id, QSet<QString> extraAudience = {});
    QSet<QString> audienceOf(const Object &object) const;
    Json changeFor(const QString &userId, const QString &id) const;
    QString cursorAt(qint64 seq) const;
    [[noreturn]] void historyChanged() const;
    Json applyMutation(const QString &userId, const Json &mutation);

    Clock *clock_;
    QString epoch_;
    int epochNumber_ = 1;
    std::map<QString, QString> tokens_;
    std::map<QString, QString> names_;
    std::map<QString, Object> objects_;
    std::vector<LogEntry> log_;
    std::map<QString, Session> sessions_;
    std::map<QString, Json> receipts_;
    std::map<QString, int> applied_;
    int replays_ = 0;
    std::map<QString, QString> acks_;
    std::vector<Json> reports_;
    int nextSession_ = 1;
};

} // namespace fakes
