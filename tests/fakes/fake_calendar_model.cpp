/*
 * Models a calendar synchronisation service in memory: calendars and events with roles, a log of
 * changes, and the answers to pull, push, to-do, snapshot and report requests. A change to an
 * object adds a log entry with the users who may see it, and an incremental pull turns the entries
 * after a cursor into the current state of the objects they name. A push checks role and version
 * first, then changes objects through the same methods the tests call directly, so both routes end
 * up in the log. Cursors and page tokens carry or lead to the data epoch; replacing the epoch
 * empties the log and makes clients start again. Requests that cannot be answered end in a thrown
 * FakeRefusal.
 */
#include "fakes/fake_calendar_model.h"

#include "shared/utils/iso8601.h"
#include "shared/utils/uuid.h"

#include <QRegularExpression>

namespace fakes {

namespace {

std::string s(const QString &text) { return text.toStdString(); }
// Anything that is not a string, null included, reads as an empty string, so callers check for
// emptiness instead of types.
QString q(const Json &value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(); }

// `business` may be absent, as in the 404 of the batch endpoint when it is switched off.
FakeRefusal refusal(int http, std::optional<int> business, QString msg, Json data = Json::object())
{
    FakeRefusal r;
    r.httpStatus = http;
    r.businessStatus = business;
    r.msg = std::move(msg);
    r.data = std::move(data);
    return r;
}

// A missing key gives a shared null value, so callers can go straight to is_null() or is_array().
// Otherwise the reference points into `body` and must not be kept longer than it.
const Json &field(const Json &body, const char *key)
{
    static const Json none;
    const Json *found = json::find(body, key);
    return found ? *found : none;
}

} // namespace

FakeCalendarModel::FakeCalendarModel(Clock &clock) : clock_(&clock), epoch_(QStringLiteral("EPOCH-1")) {}

void FakeCalendarModel::addUser(const QString &userId, const QString &token, const QString &displayName)
{
    // One user may hold several tokens, and each keeps working. The display name is replaced by
    // that of the latest call.
    tokens_[token] = userId;
    names_[userId] = displayName.isEmpty() ? QStringLiteral("User ") + userId : displayName;
}

std::optional<QString> FakeCalendarModel::userOfToken(const QString &token) const
{
    const auto it = tokens_.find(token);
    return it == tokens_.end() ? std::nullopt : std::optional<QString>(it->second);
}

QString FakeCalendarModel::replaceEpoch()
{
    // Objects, roles and push receipts stay; just the log and the paging sessions go. Cursors
    // given out before name the old epoch, so pull and ack refuse them with historyChanged().
    epoch_ = QStringLiteral("EPOCH-%1").arg(++epochNumber_);
    log_.clear();
    sessions_.clear();
    return epoch_;
}

// A cursor such as "CUR|EPOCH-1|12" says that its holder has seen the log up to entry 12. pull and
// ack split it at the bars and expect exactly three parts, so an epoch name must not contain one.
QString FakeCalendarModel::cursorAt(qint64 seq) const { return QStringLiteral("CUR|%1|%2").arg(epoch_).arg(seq); }

// Does not return: callers rely on the throw to stop them. The new epoch is sent both in the data
// and as a header.
void FakeCalendarModel::historyChanged() const
{
    FakeRefusal r = refusal(409, 7121, QStringLiteral("The calendar history changed."), {{"dataEpoch", s(epoch_)}});
    r.headers.append({"X-Calendar-Data-Epoch", epoch_.toUtf8()});
    throw r;
}

// ---- roles

QString FakeCalendarModel::roleOf(const QString &userId, const Object &object) const
{
    // The calendar decides first: its owner owns the events too, and a role on the calendar comes
    // before one on the event. A user who is VIEWER on the calendar and EDITOR on one of its
    // events therefore gets VIEWER. If the calendar does not exist, the event's own roles are what
    // is left.
    const Object *calendar = &object;
    if (object.type == QLatin1String("EVENT")) {
        const auto it = objects_.find(object.calendarId);
        calendar = it == objects_.end() ? nullptr : &it->second;
    }
    if (calendar) {
        if (calendar->owner == userId)
            return QStringLiteral("OWNER");
        if (const auto role = calendar->roles.find(userId); role != calendar->roles.end())
            return role->second;
    }
    if (object.type == QLatin1String("EVENT"))
        if (const auto role = object.roles.find(userId); role != object.roles.end())
            return role->second;
    // A user with a role on a single event sees its calendar as a VIEWER, so the event does not
    // arrive without the calendar it belongs to.
    if (object.type == QLatin1String("CALENDAR") && partialFor(userId, object))
        return QStringLiteral("VIEWER");
    return QStringLiteral("NONE");
}

bool FakeCalendarModel::partialFor(const QString &userId, const Object &object) const
{
    // Partial means reached through an event alone. The owner and users with a role on the
    // calendar itself see it in full, so they are ruled out before the events are searched.
    if (object.type != QLatin1String("CALENDAR") || object.owner == userId || object.roles.count(userId))
        return false;
    for (const auto &[id, other] : objects_)
        if (other.type == QLatin1String("EVENT") && other.calendarId == object.id && other.roles.count(userId))
            return true;
    return false;
}

QSet<QString> FakeCalendarModel::audienceOf(const Object &object) const
{
    // Users are found through their tokens, so someone without one is in no audience. The set
    // lists a user with several tokens once.
    QSet<QString> out;
    for (const auto &[token, user] : tokens_)
        if (roleOf(user, object) != QLatin1String("NONE"))
            out.insert(user);
    return out;
}

Json FakeCalendarModel::snapshotFor(const QString &userId, const Object &object) const
{
    Json out = Json::object();
    const bool event = object.type == QLatin1String("EVENT");
    if (event) {
        out["eventId"] = s(object.id);
        out["calendarId"] = s(object.calendarId);
    } else {
        out["calendarId"] = s(object.id);
    }
    // The two ids were written above from the object itself, and copying them from the data could
    // replace them with others. The fields set after this loop win over data keys of the same name
    // in the same way.
    for (auto it = object.data.begin(); it != object.data.end(); ++it)
        if (it.key() != "calendarId" && it.key() != "eventId")
            out[it.key()] = it.value();
    out["version"] = object.version;
    out["accessSeq"] = object.accessSeq;
    out["effectiveRole"] = s(roleOf(userId, object));
    out["partial"] = !event && partialFor(userId, object);
    out["status"] = s(object.status);
    const auto name = names_.find(object.owner);
    out["owner"] = {{"userId", s(object.owner)}, {"displayName", name == names_.end() ? "" : s(name->second)}};
    if (event) {
        Json marks = Json::array();
        for (const auto &[date, mark] : object.marks)
            marks.push_back(mark);
        out["todo"] = {{"revision", object.todoRevision}, {"marks", std::move(marks)}};
    }
    return out;
}

const FakeCalendarModel::Object *FakeCalendarModel::object(const QString &id) const
{
    // A deleted object is still found, as deletion changes its status and leaves it in the map.
    // Null means that the id was never stored.
    const auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
}

// ---- the service's own changes

void FakeCalendarModel::recordChange(const QString &id, QSet<QString> extraAudience)
{
    LogEntry entry;
    // The numbers start at 1 and follow the length of the log, so they begin again at 1 after
    // replaceEpoch().
    entry.seq = qint64(log_.size()) + 1;
    entry.id = id;
    entry.kind = QStringLiteral("CHANGE");
    if (const Object *o = object(id))
        entry.audience = audienceOf(*o);
    // The audience is fixed at the moment of the change. Someone who has just lost access is no
    // longer found by audienceOf(), so revoke() names that user here.
    entry.audience.unite(extraAudience);
    log_.push_back(std::move(entry));
}

QString FakeCalendarModel::createCalendar(const QString &owner, Json input, QString id)
{
    if (id.isEmpty())
        id = uuid::newV4();
    // Creates the calendar or finds the one with this id, so the method also serves as an update.
    // Roles, access sequence and marks of an existing one stay, and a deleted one becomes active
    // again.
    Object &o = objects_[id];
    o.type = QStringLiteral("CALENDAR");
    o.id = id;
    o.owner = owner;
    o.data = std::move(input);
    o.version += 1;
    o.status = QStringLiteral("ACTIVE");
    recordChange(id);
    return id;
}

QString FakeCalendarModel::putEvent(Json input, QString id)
{
    if (id.isEmpty())
        id = uuid::newV4();
    Object &o = objects_[id];
    o.type = QStringLiteral("EVENT");
    o.id = id;
    // The event takes its owner from the calendar its input names, so moving it to another
    // calendar can change the owner. With an unknown calendar the owner is left as it was.
    o.calendarId = q(field(input, "calendarId"));
    if (const Object *calendar = object(o.calendarId))
        o.owner = calendar->owner;
    o.data = std::move(input);
    o.version += 1;
    o.status = QStringLiteral("ACTIVE");
    recordChange(id);
    return id;
}

void FakeCalendarModel::deleteObject(const QString &id)
{
    auto it = objects_.find(id);
    if (it == objects_.end())
        return;
    // The object stays in the map with its roles, so its audience can still be worked out and a
    // pull can deliver a snapshot with the status "DELETED". An unknown id is ignored and leaves
    // no log entry.
    it->second.status = QStringLiteral("DELETED");
    it->second.version += 1;
    recordChange(id);
}

void FakeCalendarModel::share(const QString &objectId, const QString &userId, const QString &role)
{
    auto it = objects_.find(objectId);
    if (it == objects_.end())
        return;
    it->second.roles[userId] = role;
    // Access changes raise this counter and leave the version alone, so an edit prepared before
    // the sharing does not become outdated by it.
    it->second.accessSeq += 1;
    recordChange(objectId);
    if (it->second.type == QLatin1String("CALENDAR")) {
        // The calendar's role also opens its events. Each needs its own log entry, or an
        // incremental pull would bring the new user the calendar without them.
        for (auto &[id, other] : objects_)
            if (other.type == QLatin1String("EVENT") && other.calendarId == objectId) {
                other.accessSeq += 1;
                recordChange(id);
            }
    } else {
        // The user may now see the calendar in part, through this event, so the calendar is logged
        // as well.
        recordChange(it->second.calendarId);
    }
}

void FakeCalendarModel::revoke(const QString &objectId, const QString &userId)
{
    auto it = objects_.find(objectId);
    if (it == objects_.end())
        return;
    // The role goes before the change is recorded, so the audience reflects the new state. Passing
    // the user along keeps the loss in that user's next pull, where changeFor() reports it as
    // "ACCESS_REVOKED" unless another role still gives access.
    it->second.roles.erase(userId);
    it->second.accessSeq += 1;
    recordChange(objectId, {userId});
    if (it->second.type == QLatin1String("CALENDAR"))
        for (auto &[id, other] : objects_)
            if (other.type == QLatin1String("EVENT") && other.calendarId == objectId) {
                other.accessSeq += 1;
                recordChange(id, {userId});
            }
}

void FakeCalendarModel::invalidate(const QString &calendarId)
{
    const Object *calendar = object(calendarId);
    if (!calendar)
        return;
    // The calendar itself does not change and keeps its version. The entry's kind makes pull list
    // it under "containerInvalidations" instead of among the changes.
    LogEntry entry;
    entry.seq = qint64(log_.size()) + 1;
    entry.id = calendarId;
    entry.kind = QStringLiteral("INVALIDATE");
    entry.audience = audienceOf(*calendar);
    log_.push_back(std::move(entry));
}

// ---- pull

Json FakeCalendarModel::changeFor(const QString &userId, const QString &id) const
{
    const Object *o = object(id);
    if (!o)
        return Json();
    // The change describes the object as it is now for this user, not as it was when it was
    // logged. A deleted object that is still visible is an "UPSERT" whose snapshot says "DELETED",
    // while a user without a role gets no snapshot at all.
    const bool visible = roleOf(userId, *o) != QLatin1String("NONE");
    Json change = {{"entityType", s(o->type)},
                   {"entityId", s(o->id)},
                   {"changeKind", visible ? "UPSERT" : "ACCESS_REVOKED"},
                   {"version", o->version},
                   {"accessSeq", o->accessSeq},
                   {"reason", visible ? Json() : Json("ACCESS_REVOKED")},
                   {"snapshot", visible ? snapshotFor(userId, *o) : Json()}};
    return change;
}

Json FakeCalendarModel::pull(const QString &userId, const Json &body)
{
    // Anything other than "FULL", a missing mode included, is read as incremental.
    const QString mode = q(field(body, "mode")) == QLatin1String("FULL") ? QStringLiteral("FULL")
                                                                        : QStringLiteral("INCREMENTAL");
    const Json &limitField = field(body, "limit");
    // Without a whole number the page has the largest size. Other values are brought into range,
    // so 0 becomes 1 and paging can still move forward.
    const int limit = limitField.is_number_integer() ? qBound(1, limitField.get<int>(), maxPageSize) : maxPageSize;
    Session *session = nullptr;
    if (const Json &token = field(body, "pageToken"); !token.is_null()) {
        // A page token has the form "PT|session|offset". The session must exist and belong to the
        // same user and mode, so a token cannot be carried over to another user or to a different
        // kind of pull.
        const QStringList parts = q(token).split(QLatin1Char('|'));
        auto it = parts.size() == 3 ? sessions_.find(parts[1]) : sessions_.end();
        if (it == sessions_.end() || it->second.userId != userId || it->second.mode != mode)
            throw refusal(409, 7105, QStringLiteral("The paging session is no longer accepted."));
        if (it->second.epoch != epoch_)
            historyChanged();
        session = &it->second;
        // The offset comes from the token and not from progress kept in the session, so asking
        // again with the same token walks the same ids.
        session->offset = parts[2].toInt();
    } else {
        qint64 from = 0;
        // A cursor counts in incremental mode alone. A full pull ignores it, and an incremental
        // one without a cursor starts from 0.
        if (const Json &cursor = field(body, "cursor"); mode == QLatin1String("INCREMENTAL") && !cursor.is_null()) {
            const QStringList parts = q(cursor).split(QLatin1Char('|'));
            if (parts.size() != 3 || parts[0] != QLatin1String("CUR"))
                throw refusal(409, 7105, QStringLiteral("The cursor is no longer accepted."));
            if (parts[1] != epoch_)
                historyChanged();
            from = parts[2].toLongLong();
        }
        Session fresh;
        fresh.id = QStringLiteral("S%1").arg(nextSession_++);
        fresh.userId = userId;
        fresh.mode = mode;
        fresh.epoch = epoch_;
        // Noted before the first page is built and handed out as the cursor after the last. A
        // change made while the client is still paging has a higher number, so the next pull
        // brings it again instead of missing it.
        fresh.snapshotSeq = logSequence();
        // Starting from nothing reads the objects themselves, not the log. That also works after
        // replaceEpoch() has emptied the log, and for users who were not in the audience at the
        // time of a change.
        if (mode == QLatin1String("FULL") || from == 0) {
            // Calendars first, so an event's calendar is known when it arrives.
            for (const char *type : {"CALENDAR", "EVENT"})
                for (const auto &[id, o] : objects_)
                    if (o.type == QLatin1String(type) && roleOf(userId, o) != QLatin1String("NONE"))
                        fresh.ids << id;
        } else {
            // Several changes of one object become a single one, placed at its latest entry. After
            // cursor 2, with entries 3 for A, 4 for B and 5 for A, `last` holds A at 5 and B at 4,
            // and the order becomes B, A. Invalidations are kept one by one.
            std::map<QString, qint64> last;
            for (const LogEntry &e : log_)
                if (e.seq > from && e.audience.contains(userId)) {
                    if (e.kind == QLatin1String("INVALIDATE"))
                        fresh.invalidations.append(Json{{"calendarId", s(e.id)}, {"changeSeq", e.seq}});
                    else
                        last[e.id] = e.seq;
                }
            std::vector<std::pair<qint64, QString>> order;
            for (const auto &[id, seq] : last)
                order.emplace_back(seq, id);
            std::sort(order.begin(), order.end());
            for (const auto &[seq, id] : order)
                fresh.ids << id;
        }
        // The id is copied first, because `fresh` is moved away in the same statement that needs
        // the id as its key.
        const QString id = fresh.id;
        session = &(sessions_[id] = std::move(fresh));
    }
    Json changes = Json::array();
    // With 120 ids and a limit of 50 the pages cover 0 to 49, 50 to 99 and 100 to 119. The first
    // two give page tokens that end in 50 and 100, and the third gives the cursor.
    const int end = qMin(int(session->ids.size()), session->offset + limit);
    for (int i = session->offset; i < end; ++i)
        if (Json change = changeFor(userId, session->ids[i]); !change.is_null())
            changes.push_back(std::move(change));
    const bool hasMore = end < session->ids.size();
    Json invalidations = Json::array();
    // Invalidations go out with the first page alone, so a client that reads all pages does not
    // handle them twice.
    if (session->offset == 0)
        for (const Json &i : session->invalidations)
            invalidations.push_back(i);
    Json out = {{"dataEpoch", s(epoch_)},
                {"syncSessionId", s(session->id)},
                {"snapshotSeq", session->snapshotSeq},
                {"mode", s(mode)},
                {"changes", std::move(changes)},
                {"containerInvalidations", std::move(invalidations)},
                {"hasMore", hasMore}};
    // An answer carries either a page token or a cursor. The client thus gets no new cursor until
    // it has been offered every page.
    if (hasMore)
        out["nextPageToken"] = s(QStringLiteral("PT|%1|%2").arg(session->id).arg(end));
    else
        out["nextCursor"] = s(cursorAt(session->snapshotSeq));
    out["capabilities"] = {{"objectSnapshotBatch", batchSnapshots}};
    out["limits"] = {{"maxObjectSnapshotBatchItems", batchLimit}};
    out["recurrenceSemanticVersion"] = 1;
    return out;
}

// ---- push

int FakeCalendarModel::applications(const QString &mutationId) const
{
    // Counts the runs that got to the end of applyMutation, "NO_CHANGE" among them. Replays and
    // refusals do not count, so a test can show that a mutation sent twice took effect once.
    const auto it = applied_.find(mutationId);
    return it == applied_.end() ? 0 : it->second;
}

Json FakeCalendarModel::applyMutation(const QString &userId, const Json &mutation)
{
    const QString mutationId = q(field(mutation, "mutationId"));
    if (mutationId.isEmpty())
        throw refusal(400, 400, QStringLiteral("A mutation needs its mutationId."));
    // A known mutation is answered from its receipt before anything else is looked at, so sending
    // it again cannot change an object twice. This holds even when the object has moved on to a
    // later version since.
    if (const auto known = receipts_.find(mutationId); known != receipts_.end()) {
        ++replays_;
        // A copy, so the stored receipt keeps its first result code. Refusals are repeated with
        // their own code and are not renamed.
        Json replay = known->second;
        if (replay["resultCode"] == "APPLIED" || replay["resultCode"] == "NO_CHANGE")
            replay["resultCode"] = "IDEMPOTENT_REPLAY";
        return replay;
    }
    const QString type = q(field(mutation, "entityType"));
    const QString entityId = q(field(mutation, "entityId"));
    const QString operation = q(field(mutation, "operation"));
    const Json &base = field(mutation, "baseVersion");
    // A missing base version counts as 0, which is also what an object that does not exist yet is
    // compared with below. Creating therefore needs no version.
    const qint64 baseVersion = base.is_number_integer() ? base.get<qint64>() : 0;
    const Json &payload = field(mutation, "payload");
    Json result = {{"mutationId", s(mutationId)}, {"entityType", s(type)}, {"entityId", s(entityId)}};

    // A scripted code answers one mutation without touching any object. No receipt is stored, so
    // the same mutation sent again is handled as new.
    if (!nextResultCodes.empty()) {
        result["resultCode"] = s(nextResultCodes.front());
        nextResultCodes.pop_front();
        return result;
    }
    const Object *existing = object(entityId);
    QString role;
    // Anyone may create a calendar and becomes its owner. A new event is judged by the role on the
    // calendar its payload names, and an existing object by the role on itself.
    if (!existing && type == QLatin1String("CALENDAR"))
        role = QStringLiteral("OWNER");
    else if (!existing) {
        const Object *calendar = object(q(field(payload, "calendarId")));
        role = calendar ? roleOf(userId, *calendar) : QStringLiteral("NONE");
    } else {
        role = roleOf(userId, *existing);
    }
    if (role != QLatin1String("OWNER") && role != QLatin1String("EDITOR")) {
        result["resultCode"] = role == QLatin1String("NONE") ? "PERMISSION_REVOKED" : "FORBIDDEN";
        result["reason"] = role == QLatin1String("NONE") ? "PERMISSION_REVOKED" : "FORBIDDEN";
        // The refusal is kept under the mutation's id, so the same mutation gets it again even if
        // the user is given access later. A new attempt needs a new id.
        receipts_[mutationId] = result;
        return result;
    }
    const qint64 current = existing ? existing->version : 0;
    // An edit based on version 4 of an object now at 5 is turned down with version 5 and its
    // snapshot, so the client can redo it. No receipt is kept, which lets the same mutation id
    // come back with the right base.
    if (baseVersion != current) {
        result["resultCode"] = "VERSION_OUTDATED";
        result["version"] = current;
        result["snapshot"] = existing ? snapshotFor(userId, *existing) : Json();
        return result;
    }

    Json objects = Json::array();
    auto receiptOf = [&objects](const Object &o) {
        objects.push_back({{"entityType", s(o.type)}, {"entityId", s(o.id)}, {"version", o.version}});
    };
    const QString scope = q(field(mutation, "applyScope"));
    const QString futureId = q(field(mutation, "futureEventId"));
    // One occurrence's exception replaces the one of its key.
    auto withException = [](Json data, const Json &exception) {
        // An exception with the same occurrence key is dropped and the new one goes to the end, so
        // an occurrence has at most this one. The series data came in by value, so nothing is
        // stored until the caller passes the result to putEvent().
        Json kept = Json::array();
        if (const Json &list = field(data, "exceptions"); list.is_array())
            for (const Json &e : list)
                if (field(e, "occurrenceKey") != field(exception, "occurrenceKey"))
                    kept.push_back(e);
        Json added = exception;
        // An id sent by the client is kept; without one a new one is made.
        if (!added.contains("exceptionId"))
            added["exceptionId"] = s(uuid::newV4());
        kept.push_back(std::move(added));
        data["exceptions"] = std::move(kept);
        return data;
    };
    QString code = QStringLiteral("APPLIED");
    if (operation == QLatin1String("MOVE")) {
        const Json &move = field(payload, "eventMove");
        const Json &destination = field(move, "destination");
        if (futureId.isEmpty() || !destination.is_object())
            throw refusal(400, 400, QStringLiteral("A move needs its destination."));
        // The moved part becomes an event of its own under the future id. The source is deleted
        // unless the move covers just one occurrence or the rest of the series; then it stays and
        // takes the source exception, if one was sent.
        putEvent(destination, futureId);
        if ((scope != QLatin1String("SINGLE") && scope != QLatin1String("THIS_AND_FUTURE")) || !existing)
            deleteObject(entityId);
        else if (const Json &cut = field(move, "sourceException"); cut.is_object())
            putEvent(withException(existing->data, cut), entityId);
        receiptOf(objects_.at(futureId));
    } else if (scope == QLatin1String("THIS_AND_FUTURE")) {
        if (!existing)
            throw refusal(400, 400, QStringLiteral("A split needs its series."));
        Json source = existing->data;
        // The source series keeps its data and is marked with the occurrence at which it ends. A
        // delete stops there, while an edit stores the rest as a second series under the future
        // id.
        source["splitAt"] = field(mutation, "occurrenceKey");
        putEvent(std::move(source), entityId);
        if (operation != QLatin1String("DELETE")) {
            if (futureId.isEmpty())
                throw refusal(400, 400, QStringLiteral("A split needs its future series."));
            putEvent(field(payload, "futureSeries"), futureId);
            receiptOf(objects_.at(futureId));
        }
    } else if (scope == QLatin1String("SINGLE")) {
        if (!existing)
            throw refusal(400, 400, QStringLiteral("An occurrence needs its series."));
        // A deleted occurrence is stored as an exception of type "CANCEL" and the series itself
        // lives on. An edited one goes in as the client sent it.
        Json exception = field(payload, "exception");
        if (operation == QLatin1String("DELETE"))
            exception["type"] = "CANCEL";
        putEvent(withException(existing->data, exception), entityId);
    } else if (operation == QLatin1String("DELETE")) {
        deleteObject(entityId);
    } else if (existing && existing->status == QLatin1String("ACTIVE") && payload == existing->data) {
        // The same data on an active object raises no version and adds no log entry, so other
        // clients hear nothing of it. A deleted object does not get here and is written again,
        // which makes it active.
        code = QStringLiteral("NO_CHANGE");
    } else if (type == QLatin1String("CALENDAR")) {
        // The existing owner is passed on, so an editor who changes a calendar does not take it
        // over.
        createCalendar(existing ? existing->owner : userId, payload.is_object() ? payload : Json::object(), entityId);
    } else {
        putEvent(payload.is_object() ? payload : Json::object(), entityId);
    }
    // Looked up again because `existing` is null for an object this mutation has just created.
    const Object &after = objects_.at(entityId);
    // The edited object comes last in the receipt, after an event that was moved or split off.
    receiptOf(after);
    result["resultCode"] = s(code);
    result["changeKind"] = "UPSERT";
    result["version"] = after.version;
    result["accessSeq"] = after.accessSeq;
    result["reason"] = Json();
    result["snapshot"] = snapshotFor(userId, after);
    result["operationReceipt"] = {{"objects", std::move(objects)}};
    receipts_[mutationId] = result;
    ++applied_[mutationId];
    return result;
}

Json FakeCalendarModel::push(const QString &userId, const Json &body)
{
    const Json &mutations = field(body, "mutations");
    if (!mutations.is_array())
        throw refusal(400, 400, QStringLiteral("The push carries no mutations."));
    // Mutations run in the order sent and each sees what the earlier ones did, so an event can
    // follow its new calendar in one push. A refusal thrown midway leaves the earlier ones
    // applied, and sent again they are answered from their receipts.
    Json results = Json::array();
    for (const Json &m : mutations)
        results.push_back(applyMutation(userId, m));
    return {{"dataEpoch", s(epoch_)}, {"results", std::move(results)}};
}

// ---- to-do marks

Json FakeCalendarModel::todo(const QString &userId, const Json &body)
{
    const Json &items = field(body, "items");
    if (!items.is_array())
        throw refusal(400, 400, QStringLiteral("The to-do request carries no items."));
    Json out = Json::array();
    // Each item gets its own result, so one that fails does not hold back the others.
    for (const Json &item : items) {
        const QString eventId = q(field(item, "eventId"));
        const QString date = q(field(item, "date"));
        Json entry = {{"eventId", s(eventId)}, {"date", s(date)}};
        auto it = objects_.find(eventId);
        if (it == objects_.end() || it->second.type != QLatin1String("EVENT") ||
            it->second.status != QLatin1String("ACTIVE") || roleOf(userId, it->second) == QLatin1String("NONE")) {
            // Unknown, deleted and unseen events are all answered alike, so the answer does not
            // tell a user that a hidden event exists.
            entry["result"] = "NOT_FOUND";
        } else if (roleOf(userId, it->second) == QLatin1String("VIEWER")) {
            entry["result"] = "FORBIDDEN";
        } else {
            Object &o = it->second;
            const Json &clientAt = field(item, "clientUpdatedAt");
            qint64 at = clientAt.is_number_integer() ? clientAt.get<qint64>() : clock_->now().millis();
            // The time of a mark moves strictly forward. If the stored mark has 1000 and the
            // client sends 900, the new one gets 1001, so later changes stay later even when a
            // client's clock is behind.
            if (const auto old = o.marks.find(date); old != o.marks.end())
                at = qMax(at, old->second["updatedAt"].get<qint64>() + 1);
            Json mark = {{"date", s(date)},
                         {"completed", field(item, "completed") == true},
                         {"updatedAt", at},
                         {"operatedBy", {{"userId", s(userId)}}}};
            o.marks[date] = mark;
            // Marks have a counter of their own. The event's version stays, so ticking a to-do
            // does not make someone's open edit outdated, but the log entry still brings the mark
            // to other clients.
            ++o.todoRevision;
            recordChange(eventId);
            entry["result"] = "OK";
            entry["completed"] = mark["completed"];
            entry["updatedAt"] = at;
            entry["operatedBy"] = mark["operatedBy"];
        }
        out.push_back(std::move(entry));
    }
    return {{"dataEpoch", s(epoch_)}, {"items", std::move(out)}};
}

// ---- acknowledgement

Json FakeCalendarModel::ack(const QString &, const Json &body)
{
    const QString cursor = q(field(body, "cursor"));
    const QStringList parts = cursor.split(QLatin1Char('|'));
    if (parts.size() != 3 || parts[0] != QLatin1String("CUR"))
        throw refusal(409, 7105, QStringLiteral("The cursor is no longer accepted."));
    if (parts[1] != epoch_)
        historyChanged();
    // The latest cursor of a device replaces its earlier one. Its form and epoch are checked,
    // while the position in it is taken as sent.
    acks_[q(field(body, "deviceId"))] = cursor;
    return {{"dataEpoch", s(epoch_)}, {"acknowledged", true}, {"cursor", s(cursor)}};
}

// ---- snapshots

Json FakeCalendarModel::objectSnapshot(const QString &userId, const Json &body)
{
    const QString type = q(field(body, "entityType"));
    const QString id = q(field(body, "entityId"));
    const Object *o = object(id);
    Json out = {{"dataEpoch", s(epoch_)}, {"entityType", s(type)}, {"entityId", s(id)}};
    // An object that is unknown or of another type is reported as deleted with version 0, not
    // refused. One that exists but is hidden from the user goes on to changeFor() and comes back
    // as "ACCESS_REVOKED".
    if (!o || o->type != type) {
        out["changeKind"] = "DELETE";
        out["version"] = 0;
        out["accessSeq"] = 0;
        out["reason"] = Json();
        out["snapshot"] = Json();
        return out;
    }
    const Json change = changeFor(userId, id);
    for (const char *key : {"changeKind", "version", "accessSeq", "reason", "snapshot"})
        out[key] = change[key];
    return out;
}

Json FakeCalendarModel::objectSnapshotBatch(const QString &userId, const Json &body)
{
    // The same switch is announced by pull under "capabilities", so a client can know beforehand
    // whether to ask.
    if (!batchSnapshots)
        throw refusal(404, std::nullopt, QStringLiteral("Not found"));
    const Json &targets = field(body, "objects");
    if (!targets.is_array())
        throw refusal(400, 400, QStringLiteral("The batch names no objects."));
    // Too many targets refuse the whole batch; it is not cut down to size. The limit is the one
    // that pull announces under "limits".
    if (int(targets.size()) > batchLimit)
        throw refusal(400, 7107, QStringLiteral("The batch is too large."));
    Json objects = Json::array();
    for (const Json &target : targets)
        objects.push_back(objectSnapshot(userId, target));
    return {{"dataEpoch", s(epoch_)}, {"objects", std::move(objects)}};
}

Json FakeCalendarModel::calendarSnapshot(const QString &userId, const Json &body)
{
    const QString calendarId = q(field(body, "calendarId"));
    const Json &limitField = field(body, "limit");
    const int limit = limitField.is_number_integer() ? qBound(1, limitField.get<int>(), maxPageSize) : maxPageSize;
    int offset = 0;
    if (const Json &token = field(body, "pageToken"); !token.is_null()) {
        const QStringList parts = q(token).split(QLatin1Char('|'));
        // The token "CS|epoch|calendar|offset" holds all there is to know about the paging, as no
        // session is kept. It is bound to its epoch and calendar, so it is refused for any other.
        if (parts.size() != 4 || parts[0] != QLatin1String("CS") || parts[1] != epoch_ || parts[2] != calendarId)
            throw refusal(409, 7105, QStringLiteral("The snapshot page token is no longer accepted."));
        offset = parts[3].toInt();
    }
    QStringList ids;
    const Object *calendar = object(calendarId);
    // A calendar the user lost lists nothing.
    if (calendar && roleOf(userId, *calendar) != QLatin1String("NONE")) {
        // The calendar comes first, so a reader has it before its events. The list is built anew
        // for each page, and the offset counts into it.
        ids << calendarId;
        for (const auto &[id, o] : objects_)
            if (o.type == QLatin1String("EVENT") && o.calendarId == calendarId &&
                roleOf(userId, o) != QLatin1String("NONE"))
                ids << id;
    }
    Json changes = Json::array();
    const int end = qMin(int(ids.size()), offset + limit);
    for (int i = offset; i < end; ++i)
        changes.push_back(changeFor(userId, ids[i]));
    const bool hasMore = end < ids.size();
    Json out = {{"dataEpoch", s(epoch_)}, {"calendarId", s(calendarId)}, {"changes", std::move(changes)},
                {"hasMore", hasMore}};
    // The last page gives a completion token with the log's position in place of a page token.
    if (hasMore)
        out["nextPageToken"] = s(QStringLiteral("CS|%1|%2|%3").arg(epoch_, calendarId).arg(end));
    else
        out["completionToken"] = s(QStringLiteral("DONE|%1|%2").arg(calendarId).arg(logSequence()));
    return out;
}

// ---- failure reports

Json FakeCalendarModel::report(const QString &userId, const Json &body)
{
    // Accepts exactly 36 characters out of capital hexadecimal digits and hyphens, so a device id
    // in small letters is refused.
    static const QRegularExpression id(QStringLiteral("^[A-F0-9-]{36}$"));
    auto text = [&body](const char *key) { return body.contains(key) && body[key].is_string(); };
    // The checks stop at the first that fails, so each may rely on those before it: the body is
    // known to be an object before its fields are read, and "logs" is known to be an array before
    // it is measured.
    const bool shaped = body.is_object() && text("deviceId")
        && id.match(QString::fromStdString(body["deviceId"].get<std::string>())).hasMatch() && text("clientVersion")
        && text("osVersion") && text("deviceModel") && body.contains("logs") && body["logs"].is_array()
        && !body["logs"].empty() && body["logs"].size() <= maxReportLogs;
    if (!shaped)
        throw FakeRefusal{422, 422, QStringLiteral("Malformed report.")};
    // An entry must name its report id and must not carry "account", "signature" or "manual". One
    // bad entry refuses the whole report, and nothing of it is kept.
    for (const Json &log : body["logs"])
        if (!log.is_object() || !log.contains("reportId") || log.contains("account") || log.contains("signature")
            || log.contains("manual"))
            throw FakeRefusal{422, 422, QStringLiteral("Malformed report entry.")};
    // The copy adds who sent the report and when it came in, next to the fields the client sent,
    // so a test can check both.
    Json kept = body;
    kept["_userId"] = s(userId);
    kept["_receivedAt"] = s(iso8601::formatUtc(clock_->now()));
    reports_.push_back(std::move(kept));
    return {{"accepted", true}};
}

} // namespace fakes
