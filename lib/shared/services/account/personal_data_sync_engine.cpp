/*
 * Runs one synchronisation round between the account service and the device's personal data. A
 * round loads its saved records, pulls the service's changes page by page into each record's
 * "remote", then takes the keys through passes that compare "base", "remote" and the local value.
 * A pass archives and pushes first and installs locally last, and it stores a "pending" entry
 * before any step whose interruption the next round has to recognise. Keys whose state moved
 * meanwhile are handed back to the next pass. The currency test is repeated around suspensions,
 * and a round that fails it stops by exception.
 */
#include "shared/services/account/personal_data_sync_engine.h"

#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/personal_data_merge.h"
#include "shared/services/calendar_sync/calendar_sync_preferences_storage.h"
#include "shared/services/platform/clock_http_exchange.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/uuid.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <map>

namespace {

const QString kInvalidRecord = QStringLiteral("Invalid personal data record");
const QString kInvalidAnswer = QStringLiteral("Invalid personal sync response");
// Work between two turns of the event loop, so no step holds the UI thread long.
constexpr int kSliceKeys = 400;

// Why a request ended the round: 0 when the round is no longer current,
// 401, or the service's status code.
struct PersonalRequestFailure {
    // The type has no std::exception base, so the handlers for std::exception and FormatError let
    // it through to synchronize().
    int status = 0;
};

// Codes without a case here, including the 0 of a round that is no longer current, mean that a
// later round may try again.
PersonalSyncStatus personalStatusOf(int code)
{
    if (code == 401 || code == 7101)
        return PersonalSyncStatus::authExpired;
    if (code == 7109 || code == 7120)
        return PersonalSyncStatus::unavailable;
    return PersonalSyncStatus::retryLater;
}

// Tests the outer container and not what is in it: a month whose "days" is an empty object passes,
// one without "days" does not.
bool hasPersonalShape(PersonalDataType type, const Json &payload)
{
    if (!payload.is_object())
        return false;
    const auto is = [&](const char *key, auto test) {
        const Json *v = json::find(payload, key);
        return v && test(*v);
    };
    switch (type) {
    case PersonalDataType::templates:
        return is("templates", [](const Json &v) { return v.is_array(); });
    case PersonalDataType::dateColorSettings:
        return is("names", [](const Json &v) { return v.is_object(); }) &&
               is("order", [](const Json &v) { return v.is_array(); });
    case PersonalDataType::note:
        return is("text", [](const Json &v) { return v.is_string(); });
    case PersonalDataType::dateColorMonth:
        return is("days", [](const Json &v) { return v.is_object(); });
    }
    return false;
}

// "2024-09" passes; "2024-13" and "2024-9" do not.
bool validMonthKey(const QString &key)
{
    static const QRegularExpression rule(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    return rule.match(key).hasMatch();
}

// The key of a record in the saved state. It uses the device's key, so a note is filed under its
// local key and not under the identifier sent to the service.
QString recordKeyOf(const PersonalDataKey &key) { return personal_data_type::wireName(key.type) + u'/' + key.key; }

// Splits at the first slash. A record whose type name is unknown gives none: run() makes no work
// for it, but encode() still writes it back.
std::optional<PersonalDataKey> keyOfRecordKey(const QString &recordKey)
{
    const qsizetype slash = recordKey.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const std::optional<PersonalDataType> type = personal_data_type::fromWireName(QStringView(recordKey).left(slash));
    if (!type)
        return std::nullopt;
    return PersonalDataKey{recordKey.mid(slash + 1), *type};
}

// An absent value and a JSON null both become none, so callers can test the pointer alone.
SharedJson sharedCopy(const Json *value)
{
    if (!value || value->is_null())
        return nullptr;
    return shared_json::share(*value);
}

// Absent and JSON null count as the same, which lets a missing "remote" match the null that was
// stored for it in a pending entry.
bool sameJson(const Json *a, const Json *b)
{
    const bool aNone = !a || a->is_null();
    const bool bNone = !b || b->is_null();
    if (aNone || bNone)
        return aNone == bNone;
    return personal_merge::jsonEquals(*a, *b);
}

// JSON null stands for "the device has no value" in the pending entries.
Json localDataOf(const PersonalLocalValue *local) { return local ? *local->data : Json(); }

// The days of a month value ({} when none).
Json monthDaysOf(const Json *value)
{
    if (value && value->is_object())
        if (const Json *days = json::find(*value, "days"); days && days->is_object())
            return *days;
    return Json::object();
}

} // namespace

// The parsed state of the last round, so that the next need not parse the stored text again. It
// counts only while storage still returns exactly `text` under `key`; otherwise run() drops it and
// parses.
struct PersonalDataSyncEngine::KeptState {
    QString key;
    QByteArray text;
    qint64 cursor = 0;
    std::map<std::string, Json> objects;
};

// ---------------------------------------------------------------- the round

class PersonalRound {
public:
    // What reconcile() decided for one key. The later steps of pass() act on it, and sendBatches()
    // keeps pointers to it.
    struct Work {
        PersonalDataKey key;
        std::string recordKey;
        // Points into the values that run() read for this pass, so it must not outlive them.
        const PersonalLocalValue *local = nullptr;
        SharedJson upload, install, archive;
        // At the end of the pass the record's "base" becomes its "remote" payload, which closes
        // the comparison for this key.
        bool advanceBase = false;
        bool clearsRejection = false;
        // The upload repeats a target the service had already accepted but no longer has. Once it
        // is accepted again, the key goes to the next pass, which finishes the pending install.
        bool resendConfirmed = false;
        bool noteTooLarge = false;
        // The remaining steps of this pass skip the key, either because it failed or because it
        // was handed back.
        bool done = false;
    };

    PersonalRound(PersonalDataSyncEngine &engine, QString deviceId, PersonalDataSyncEngine::CurrentTest current,
                  PersonalMergeLabels labels, QString token, QString userId)
        : engine_(engine), deviceId_(std::move(deviceId)), current_(std::move(current)), labels_(std::move(labels)),
          token_(std::move(token)), userId_(std::move(userId)), noteId_(PersonalDataSyncEngine::mainNoteId(userId_)),
          storageKey_(engine.stateKey(userId_))
    {
    }

    Task<PersonalSyncStatus> run();
    // Hands the state to the engine for the next round while it is the stored one.
    void keep();

private:
    // Called before and after suspensions, since the test can turn false while the round waits.
    // The status 0 ends up as retryLater.
    void checkCurrent() const
    {
        if (!current_ || !current_())
            throw PersonalRequestFailure{0};
    }
    // Finds or creates the record, and turns anything that is not an object into an empty one.
    // Records left empty by a mere lookup are not saved.
    Json &object(const std::string &key)
    {
        Json &record = objects_[key];
        if (!record.is_object())
            record = Json::object();
        return record;
    }
    Task<Json> request(QString operation, QByteArray body);
    Task<> pull();
    Task<> save();
    Task<> setAside(QList<QByteArray> texts);
    std::optional<PersonalDataKey> keyOfWire(const Json &record) const;
    void observe(Json &record, const Json *wire, PersonalDataType type) const;
    Task<QList<PersonalDataKey>> pass(const QList<PersonalDataKey> &keys, const PersonalLocalValues &values);
    void reconcile(Work &work, Json &record);
    void recoverMonthBase(Json &record, const Json &target, const Json &expected, const PersonalLocalValue *local);
    Task<> sendBatches(std::vector<Work *> items, bool put, QList<PersonalDataKey> &handedBack);
    Task<> sendBatch(const std::vector<std::pair<Work *, QByteArray>> &batch, const QStringList &ids, bool put,
                     QList<PersonalDataKey> &handedBack);
    void handleResult(Work &work, const Json *result, bool put, QList<PersonalDataKey> &handedBack);
    // The note is the one type whose key differs between the device and the service; keyOfWire()
    // is the way back.
    QString wireKey(const PersonalDataKey &key) const { return key.type == PersonalDataType::note ? noteId_ : key.key; }
    Task<QByteArray> encode();

    PersonalDataSyncEngine &engine_;
    QString deviceId_;
    PersonalDataSyncEngine::CurrentTest current_;
    PersonalMergeLabels labels_;
    QString token_;
    // Must stay declared before noteId_ and storageKey_: their initialisers read this member, as
    // the constructor parameter has been moved from by then.
    QString userId_;
    QString noteId_;
    QString storageKey_;
    qint64 cursor_ = 0;
    std::map<std::string, Json> objects_;
    // The text that storage is known to hold; save() compares against it to avoid a needless
    // write.
    QByteArray lastText_;
    // The records or the cursor may differ from `lastText_`; every change sets it.
    bool dirty_ = true;
    bool noteTooLarge_ = false;
    bool rejected_ = false;
    // Something went wrong for at least one record. The others go on, but the round ends as
    // retryLater and not as completed.
    bool failed_ = false;
};

Task<PersonalSyncStatus> PersonalRound::run()
{
    checkCurrent();
    auto reading = engine_.storage_->read(storageKey_);
    const std::optional<QString> stored = co_await std::move(reading);
    checkCurrent();
    // Taken out of the engine whether it matches or not. If this round ends with unsaved changes,
    // keep() puts nothing back and the next round parses the stored text.
    const std::unique_ptr<PersonalDataSyncEngine::KeptState> kept = std::move(engine_.kept_);
    if (stored) {
        QByteArray text = stored->toUtf8();
        if (kept && kept->key == storageKey_ && kept->text == text) {
            cursor_ = kept->cursor;
            objects_ = std::move(kept->objects);
            // Only this path starts without changes. After a parse the flag stays true, so the
            // first save() encodes the records once and writes if the text differs.
            dirty_ = false;
        } else {
            Json state = json::parse(text);
            const Json *version = state.is_object() ? json::find(state, "version") : nullptr;
            // An unknown version ends the round before anything is written, so the stored state
            // stays as it was.
            if (!version || !version->is_number_integer() || version->get<qint64>() != 1)
                throw FormatError(QStringLiteral("Invalid personal sync state"));
            // Without a cursor the pull starts at 0, which rebuilds the remotes from the
            // beginning.
            cursor_ = json::optInt(state, "cursor").value_or(0);
            // The parsed records move into the round's map rather than being copied.
            if (auto objects = state.find("objects"); objects != state.end() && objects->is_object())
                for (auto it = objects->begin(); it != objects->end(); ++it)
                    objects_[it.key()] = it->is_object() ? std::move(*it) : Json::object();
        }
        lastText_ = std::move(text);
    }

    auto pulling = pull();
    co_await std::move(pulling);
    // Records set aside: the round says so, and the next goes on past them.
    if (failed_)
        co_return PersonalSyncStatus::retryLater;

    QList<PersonalDataKey> keys;
    for (int passNumber = 0; passNumber < PersonalDataSyncEngine::maxPasses; ++passNumber) {
        checkCurrent();
        // Read anew for each pass, because a key can be handed back precisely because the local
        // value changed.
        auto loading = engine_.store_->read(userId_);
        const PersonalLocalValues values = co_await std::move(loading);
        checkCurrent();
        if (passNumber == 0) {
            QSet<PersonalDataKey> seen;
            for (const PersonalLocalValues::Entry &entry : values.entries())
                if (!seen.contains(entry.key)) {
                    seen.insert(entry.key);
                    keys.append(entry.key);
                }
            // Records without a local value take part too: this is how an object that exists only
            // in the account reaches the device, and how one removed here is noticed.
            for (const auto &[recordKey, record] : objects_)
                if (const std::optional<PersonalDataKey> key = keyOfRecordKey(QString::fromStdString(recordKey));
                    key && !seen.contains(*key)) {
                    seen.insert(*key);
                    keys.append(*key);
                }
        }
        // `keys` and `values` are passed by reference, so both must stay unchanged until the pass
        // has ended. It returns the keys to take up again.
        auto passing = pass(keys, values);
        keys = co_await std::move(passing);
        if (keys.isEmpty())
            break;
    }
    // The outcomes are ranked: a failure, or keys still open after the last pass, hides an
    // oversized note, and that hides a refused value.
    if (failed_ || !keys.isEmpty())
        co_return PersonalSyncStatus::retryLater;
    if (noteTooLarge_)
        co_return PersonalSyncStatus::noteTooLarge;
    if (rejected_)
        co_return PersonalSyncStatus::rejected;
    co_return PersonalSyncStatus::completed;
}

// ---------------------------------------------------------------- wire

Task<Json> PersonalRound::request(QString operation, QByteArray body)
{
    checkCurrent();
    auto posting = engine_.post_(std::move(operation), std::move(body), token_);
    const PersonalDataSyncEngine::Answer answer = co_await std::move(posting);
    // Comes before the look at the answer, so that a 401 for a round that is over is not reported
    // as an expired login.
    checkCurrent();
    if (answer.status == 401)
        throw PersonalRequestFailure{401};
    Json envelope;
    try {
        envelope = json::parse(answer.body);
    } catch (const std::exception &) {
        throw FormatError(kInvalidAnswer);
    }
    if (!envelope.is_object())
        throw FormatError(kInvalidAnswer);
    const Json *statusValue = json::find(envelope, "status");
    std::optional<qint64> status;
    if (statusValue && statusValue->is_number_integer())
        status = statusValue->get<qint64>();
    else if (statusValue && !statusValue->is_null())
        throw FormatError(kInvalidAnswer);
    // The status inside the envelope takes precedence over the HTTP status. With HTTP 200 and
    // envelope status 7105 the failure carries 7105, which pull() handles.
    const qint64 effective = status.value_or(answer.status);
    // Both levels have to succeed. HTTP 500 with envelope status 200 fails as 500; HTTP 201 passes
    // if the envelope says 200, but fails as 201 if the envelope gives no status.
    if (effective != 200 || answer.status < 200 || answer.status > 299)
        throw PersonalRequestFailure{int(effective != 200 ? effective : answer.status)};
    const Json *data = json::find(envelope, "data");
    if (!data || !data->is_object())
        throw FormatError(kInvalidAnswer);
    co_return *data;
}

// None for records of unknown types or unexpected keys. pull() passes over them, and its cursor
// still moves on.
std::optional<PersonalDataKey> PersonalRound::keyOfWire(const Json &record) const
{
    if (!record.is_object())
        return std::nullopt;
    const std::optional<QString> typeName = json::optString(record, "type");
    const std::optional<QString> objectKey = json::optString(record, "objectKey");
    if (!typeName || !objectKey)
        return std::nullopt;
    const std::optional<PersonalDataType> type = personal_data_type::fromWireName(*typeName);
    if (!type)
        return std::nullopt;
    switch (*type) {
    case PersonalDataType::templates:
    case PersonalDataType::dateColorSettings:
        if (*objectKey == QLatin1String("MAIN"))
            return PersonalDataKey{*objectKey, *type};
        return std::nullopt;
    case PersonalDataType::note:
        if (*objectKey == noteId_)
            return PersonalDataKey{QStringLiteral("MAIN"), *type};
        return std::nullopt;
    case PersonalDataType::dateColorMonth:
        if (validMonthKey(*objectKey))
            return PersonalDataKey{*objectKey, *type};
        return std::nullopt;
    }
    return std::nullopt;
}

// Takes over the service's state of one object: none, null or deleted removes "remote", anything
// else must have the right shape and a positive version. The checks come before the assignment, so
// a throw leaves the earlier "remote" in place.
void PersonalRound::observe(Json &record, const Json *wire, PersonalDataType type) const
{
    if (!wire || wire->is_null() || (wire->is_object() && json::optBool(*wire, "deleted").value_or(false))) {
        record.erase("remote");
        return;
    }
    const Json *payload = wire->is_object() ? json::find(*wire, "payload") : nullptr;
    const Json *version = wire->is_object() ? json::find(*wire, "version") : nullptr;
    if (!payload || !hasPersonalShape(type, *payload) || !version || !version->is_number_integer() ||
        version->get<qint64>() <= 0)
        throw FormatError(kInvalidRecord);
    record["remote"] = Json{{"payload", *payload}, {"version", version->get<qint64>()}};
}

// Fetches pages until the service reports no more. The records and the cursor of a page are saved
// together, so an interrupted pull goes on after the last saved page.
Task<> PersonalRound::pull()
{
    qint64 cursor = cursor_;
    bool resetUsed = false;
    for (;;) {
        const Json body = {{"deviceId", json::toStd(deviceId_)}, {"cursor", cursor},
                           {"limit", PersonalDataSyncEngine::pullLimit}};
        Json data;
        try {
            auto asking = request(QStringLiteral("pull"), json::dump(body));
            data = co_await std::move(asking);
        } catch (const PersonalRequestFailure &failure) {
            // Code 7105 restarts the pull at cursor 0, once per call. A second one ends the round,
            // so the loop cannot restart for ever. cursor_ keeps its old value until the first new
            // page has arrived.
            if (failure.status != 7105 || resetUsed)
                throw;
            resetUsed = true;
            cursor = 0;
            continue;
        }
        const Json *next = json::find(data, "nextCursor");
        const Json *more = json::find(data, "hasMore");
        if (!next || !next->is_number_integer() || !more || !more->is_boolean())
            throw FormatError(kInvalidAnswer);
        const qint64 nextCursor = next->get<qint64>();
        const bool hasMore = more->get<bool>();
        // Guards against an endless loop. From cursor 50, a next cursor of 50 is accepted on the
        // last page, but 50 with more to come, or 49, is an error.
        if (nextCursor < cursor || (nextCursor == cursor && hasMore))
            throw FormatError(QStringLiteral("Personal sync cursor did not advance"));
        // Both sides derive the note's identifier. If they disagreed, keyOfWire() would silently
        // ignore the account's note, so the round stops instead.
        if (const Json *noteId = json::find(data, "mainNoteId"); noteId && !noteId->is_null())
            if (!noteId->is_string() || json::fromStd(noteId->get<std::string>()) != noteId_)
                throw FormatError(QStringLiteral("Invalid main note identifier"));
        const Json *items = json::find(data, "items");
        if (items && !items->is_null() && !items->is_array())
            throw FormatError(kInvalidAnswer);
        // A pull from 0 lists the account's objects afresh. Dropping the old remotes first leaves
        // none behind for objects that the pages no longer mention; it waits for a valid answer,
        // so a failed request costs nothing.
        if (cursor == 0)
            for (auto &[key, record] : objects_)
                if (record.erase("remote"))
                    dirty_ = true;
        QList<QByteArray> unreadable;
        if (items && items->is_array())
            for (const Json &item : *items) {
                const std::optional<PersonalDataKey> key = keyOfWire(item);
                if (!key)
                    continue;
                Json &record = object(recordKeyOf(*key).toStdString());
                dirty_ = true;
                try {
                    observe(record, &item, key->type);
                } catch (const FormatError &) {
                    // One bad record must not hold the cursor for good: it is
                    // kept for diagnostics and the round reports the failure.
                    unreadable.append(json::dump(item));
                }
            }
        if (!unreadable.isEmpty()) {
            failed_ = true;
            engine_.lastFailure_ = kInvalidRecord;
            auto keeping = setAside(std::move(unreadable));
            co_await std::move(keeping);
        }
        // Compared with cursor_, the saved position, and not with the local cursor, which may have
        // been reset to 0.
        if (nextCursor != cursor_)
            dirty_ = true;
        cursor_ = nextCursor;
        auto saving = save();
        co_await std::move(saving);
        if (!hasMore)
            co_return;
        cursor = nextCursor;
    }
}

// Appends the raw records to a list stored beside the state. This happens before save() moves the
// cursor past them, so an interruption in between cannot lose them.
Task<> PersonalRound::setAside(QList<QByteArray> texts)
{
    checkCurrent();
    const QString key = storageKey_ + PersonalDataSyncEngine::setAsideSuffix;
    auto reading = engine_.storage_->read(key);
    const std::optional<QString> stored = co_await std::move(reading);
    checkCurrent();
    Json kept = Json::array();
    try {
        if (stored)
            kept = json::parse(*stored);
    } catch (const std::exception &) {
    }
    // A stored list that cannot be parsed, or is not a list, is replaced by a new one, so that it
    // does not block the pull.
    if (!kept.is_array())
        kept = Json::array();
    for (const QByteArray &text : texts)
        kept.push_back(text.toStdString());
    // The oldest entries go first once the list is over its limit.
    while (kept.size() > size_t(PersonalDataSyncEngine::setAsideLimit))
        kept.erase(kept.begin());
    auto writing = engine_.storage_->writeUtf8(key, json::dump(kept));
    co_await std::move(writing);
}

// Builds the text by hand so that long states can be encoded in slices. The map is sorted by key,
// so equal records give equal text, on which the comparison in save() relies.
Task<QByteArray> PersonalRound::encode()
{
    QByteArray text = "{\"version\":1,\"cursor\":" + QByteArray::number(cursor_) + ",\"objects\":{";
    int count = 0;
    for (const auto &[key, record] : objects_) {
        if (record.empty())
            continue;
        if (count)
            text += ',';
        text += json::dump(Json(key));
        text += ':';
        text += json::dump(record);
        if (++count % kSliceKeys == 0)
            co_await nextTurn();
    }
    text += "}}";
    co_return text;
}

// Writes the state if it changed. When the write throws, dirty_ stays true and lastText_ stays
// old, so keep() will not pass on a state that storage may not hold.
Task<> PersonalRound::save()
{
    checkCurrent();
    if (!dirty_)
        co_return;
    auto encoding = encode();
    QByteArray text = co_await std::move(encoding);
    checkCurrent();
    if (text != lastText_) {
        auto writing = engine_.storage_->writeUtf8(storageKey_, text);
        co_await std::move(writing);
        lastText_ = std::move(text);
    }
    dirty_ = false;
}

void PersonalRound::keep()
{
    // With unsaved changes the records do not match the stored text, and without a text there is
    // nothing to compare with next time.
    if (dirty_ || lastText_.isEmpty())
        return;
    // Records that were only looked up are empty and not written: a parse of the text has none.
    std::erase_if(objects_, [](const auto &entry) { return entry.second.empty(); });
    auto kept = std::make_unique<PersonalDataSyncEngine::KeptState>();
    kept->key = storageKey_;
    kept->text = std::move(lastText_);
    kept->cursor = cursor_;
    kept->objects = std::move(objects_);
    engine_.kept_ = std::move(kept);
}

// ---------------------------------------------------------------- reconcile

void PersonalRound::recoverMonthBase(Json &record, const Json &target, const Json &expected,
                                     const PersonalLocalValue *local)
{
    // After a half-known month install or push, moves the base on day by day. The base takes the
    // target's name for a day where the target asked for no change or where the device already
    // shows it; other days keep their old base and are merged again.
    const Json *baseValue = json::find(record, "base");
    Json days = monthDaysOf(baseValue);
    const Json targetDays = monthDaysOf(&target);
    const Json expectedDays = monthDaysOf(&expected);
    const Json localDays = monthDaysOf(local ? local->data.get() : nullptr);
    // The days are listed first because the loop below adds to and erases from `days`.
    std::vector<std::string> order;
    for (const auto &[day, name] : days.items())
        order.push_back(day);
    for (const auto &[day, name] : targetDays.items())
        if (!days.contains(day))
            order.push_back(day);
    const auto nameIn = [](const Json &map, const std::string &day) -> const Json * {
        const auto found = map.find(day);
        return found == map.end() ? nullptr : &*found;
    };
    for (const std::string &day : order) {
        const Json *t = nameIn(targetDays, day);
        // Example: base and expected {"01": "red"}, target {"01": "blue", "02": "green"}, local
        // {"01": "red", "02": "green"}. Day 01 was not installed and stays red in the base; day 02
        // was, so the base gains green.
        if (sameJson(nameIn(expectedDays, day), t) || sameJson(nameIn(localDays, day), t)) {
            if (t)
                days[day] = *t;
            else
                days.erase(day);
        }
    }
    record["base"] = Json{{"days", days}};
}

// Decides what one key needs, without sending or installing anything. A pending entry is settled
// first, then a refused value, then the normal merge. An early return keeps the pending entry
// because the interrupted step is to be repeated; otherwise it is erased and the merge starts from
// the recovered base.
void PersonalRound::reconcile(Work &work, Json &record)
{
    const PersonalLocalValue *local = work.local;
    static const Json none;
    const Json &localData = local ? *local->data : none;
    const bool localDefault = local && local->isDefault;
    const Json *remote = json::find(record, "remote");
    const Json *remotePayload = remote && remote->is_object() ? json::find(*remote, "payload") : nullptr;
    const bool isMonth = work.key.type == PersonalDataType::dateColorMonth;
    // Whether the device already shows the target. For a month, having no local value counts the
    // same as a target without days.
    const auto installed = [&](const Json &target) {
        if (local && personal_merge::jsonEquals(localData, target))
            return true;
        return !local && isMonth && monthDaysOf(&target).empty();
    };
    // Whether the device still holds the value the pending step was planned for, including its
    // default flag. If not, repeating the install would overwrite a later edit.
    const auto sameLocal = [&](const Json &pending) {
        return sameJson(&localData, json::find(pending, "expected")) &&
               json::optBool(pending, "default").value_or(false) == localDefault;
    };

    if (record.contains("pending"))
        dirty_ = true;
    if (const Json *pendingValue = json::find(record, "pending"); pendingValue && pendingValue->is_object()) {
        // A copy, since the branches below erase the entry and change the record it lives in.
        const Json pending = *pendingValue;
        const Json target = pending.value("target", Json());
        const Json expected = pending.value("expected", Json());
        if (json::optBool(pending, "localOnly").value_or(false)) {
            // 1. An interrupted local install.
            if (installed(target)) {
                // Uses the remote noted with the install and not the present one, which the pull
                // may have changed since; that newer change then shows up as a difference in the
                // merge.
                record["base"] = pending.value("remote", Json());
            } else if (sameJson(remotePayload, json::find(pending, "remote")) && sameLocal(pending)) {
                // Neither side moved since the install was planned, so the same install is
                // repeated with the outcomes it had to report.
                if (json::optBool(pending, "noteTooLarge").value_or(true))
                    noteTooLarge_ = true;
                const bool hasRejected = record.contains("rejected");
                rejected_ = rejected_ || hasRejected;
                work.install = sharedCopy(&target);
                work.advanceBase = true;
                work.clearsRejection = hasRejected;
                return;
            } else if (isMonth) {
                recoverMonthBase(record, target, expected, local);
            }
            record.erase("pending");
        } else {
            // 2. An interrupted push.
            const bool confirmed = json::optBool(pending, "confirmed").value_or(false);
            const bool remoteIsTarget = sameJson(remotePayload, &target);
            if (!remotePayload || remotePayload->is_null()) {
                // The service accepted the target, but the record now has no remote. The target is
                // sent again, without a base version, before the device is touched.
                if (confirmed) {
                    work.upload = sharedCopy(&target);
                    work.advanceBase = true;
                    work.resendConfirmed = true;
                    return;
                }
            }
            // The push is known to have arrived, either from its answer or because the pull
            // brought the target back. Otherwise the base stays as it was and the value is merged
            // again from there.
            if (remoteIsTarget || confirmed) {
                if (installed(target)) {
                    record["base"] = target;
                } else if (remoteIsTarget && sameLocal(pending)) {
                    work.install = sharedCopy(&target);
                    work.advanceBase = true;
                    return;
                } else if (isMonth) {
                    recoverMonthBase(record, target, expected, local);
                } else {
                    // The device did not take the target. With the value it held at the time of
                    // the push as base, later edits here and the pushed result in the account both
                    // count as changes.
                    record["base"] = expected;
                }
            }
            record.erase("pending");
        }
    }

    // 3. A refused value still on the device.
    if (const Json *refused = json::find(record, "rejected"); refused && sameJson(refused, &localData)) {
        rejected_ = true;
        work.clearsRejection = true;
        // Archived once: the flag is set when the service confirms, so a refused note that stays
        // on the device is not sent to the archive in each round.
        if (!json::optBool(record, "rejectionArchived").value_or(false))
            work.archive = sharedCopy(refused);
        // A refused note stays on the device with its base unchanged, so the text is not taken
        // from the user. Other types go back to the account's value; if there is none, the install
        // is none and the refusal stays on record.
        if (work.key.type != PersonalDataType::note) {
            work.install = sharedCopy(remotePayload);
            work.advanceBase = true;
        }
        return;
    }
    // The sum makes both erasures run; || would skip the second when the first finds something.
    if (record.erase("rejected") + record.erase("rejectionArchived"))
        dirty_ = true;

    // 4. The three-way plan. A month's plan only reads base and remote, so they go uncopied.
    const auto planInput = [isMonth](const Json *value) -> SharedJson {
        if (!isMonth || !value || value->is_null())
            return sharedCopy(value);
        // A shared pointer with an empty owner: it does not keep the value alive, so the record
        // must stay unchanged while the plan is made.
        return SharedJson(SharedJson(), value);
    };
    const PersonalMergePlan plan =
        planPersonalData(planInput(json::find(record, "base")), work.key, local, labels_, planInput(remotePayload));
    noteTooLarge_ = noteTooLarge_ || plan.noteTooLarge;
    work.upload = plan.upload;
    work.install = plan.install;
    work.archive = plan.archive;
    work.noteTooLarge = plan.noteTooLarge;
    // An oversized note with nothing to install keeps its base, so the text still counts as a
    // local change next time. In other cases, even when nothing is to be done, the base moves up
    // to the remote.
    work.advanceBase = !(plan.noteTooLarge && !plan.install);
}

// Takes each key from decision to install in a fixed order and returns those that must be decided
// again. Archiving precedes installing, so a refused value is overwritten only after the service
// has confirmed its copy.
Task<QList<PersonalDataKey>> PersonalRound::pass(const QList<PersonalDataKey> &keys, const PersonalLocalValues &values)
{
    QList<PersonalDataKey> handedBack;
    std::vector<Work> works;
    works.reserve(size_t(keys.size()));
    for (const PersonalDataKey &key : keys) {
        Work work;
        work.key = key;
        work.recordKey = recordKeyOf(key).toStdString();
        work.local = values.find(key);
        reconcile(work, object(work.recordKey));
        works.push_back(std::move(work));
        // With 1000 keys the loop pauses after 400 and after 800.
        if (works.size() % kSliceKeys == 0)
            co_await nextTurn();
    }
    {
        // Stores the recovered bases and settled entries before the first request goes out.
        auto saving = save();
        co_await std::move(saving);
    }

    // 6. Archives.
    std::vector<Work *> archives, uploads;
    // Pointers into `works` are collected from here on, so the vector must not grow any more.
    for (Work &work : works)
        if (work.archive)
            archives.push_back(&work);
    if (!archives.empty()) {
        auto archiving = sendBatches(std::move(archives), false, handedBack);
        co_await std::move(archiving);
    }
    // 7. Pushes.
    for (Work &work : works)
        if (!work.done && work.upload)
            uploads.push_back(&work);
    if (!uploads.empty()) {
        auto pushing = sendBatches(std::move(uploads), true, handedBack);
        co_await std::move(pushing);
        // Runs when the answers to the pushes have been saved and no install of this pass has been
        // made.
        if (engine_.stepHook)
            engine_.stepHook("pushed");
    }
    // 8. Local installs without a push are recorded before they are made.
    bool recorded = false;
    for (Work &work : works) {
        if (work.done || !work.install)
            continue;
        Json &record = object(work.recordKey);
        // A pushed merge got its entry in sendBatch(), and a repeated install still has the one it
        // came from. Replacing either would lose the "confirmed" mark or the noted remote.
        if (record.contains("pending"))
            continue;
        const Json *remote = json::find(record, "remote");
        const Json *remotePayload = remote ? json::find(*remote, "payload") : nullptr;
        dirty_ = true;
        // What reconcile() needs after an interruption: the value to be replaced, the value to
        // install, and the remote that becomes the base once the install is found on the device.
        record["pending"] = Json{{"expected", localDataOf(work.local)},
                                 {"default", work.local && work.local->isDefault},
                                 {"target", *work.install},
                                 {"remote", remotePayload ? *remotePayload : Json()},
                                 {"localOnly", true},
                                 {"noteTooLarge", work.noteTooLarge}};
        recorded = true;
    }
    if (recorded) {
        auto saving = save();
        co_await std::move(saving);
    }
    // 9. Installs.
    for (Work &work : works) {
        if (work.done)
            continue;
        if (work.install) {
            checkCurrent();
            std::optional<PersonalLocalValue> before;
            if (work.local)
                before = *work.local;
            // The store gets the value this pass was planned on and reports whether it wrote. On a
            // refusal the pending entry stays, and the next pass settles it against a fresh local
            // value.
            auto writing = engine_.store_->writeIfCurrent(userId_, work.key, before, work.install, labels_);
            const bool written = co_await std::move(writing);
            if (!written) {
                handedBack.append(work.key);
                continue;
            }
        }
        Json &record = object(work.recordKey);
        if (work.advanceBase) {
            const Json *remote = json::find(record, "remote");
            const Json *remotePayload = remote ? json::find(*remote, "payload") : nullptr;
            static const Json none;
            const Json *base = json::find(record, "base");
            // An unchanged base is left alone, so a round without news does not mark the state as
            // changed.
            if (!base || !json::sameText(*base, remotePayload ? *remotePayload : none)) {
                record["base"] = remotePayload ? *remotePayload : Json();
                dirty_ = true;
            }
            if (record.erase("pending"))
                dirty_ = true;
            // The refusal is forgotten once the account's value has replaced it on the device;
            // with no install it stays.
            if (work.clearsRejection && work.install && record.erase("rejected") + record.erase("rejectionArchived"))
                dirty_ = true;
        }
    }
    auto saving = save();
    co_await std::move(saving);
    co_return handedBack;
}

// ---------------------------------------------------------------- batches

Task<> PersonalRound::sendBatches(std::vector<Work *> items, bool put, QList<PersonalDataKey> &handedBack)
{
    // Packs the items into requests bounded by count and bytes, sent one after another. Items are
    // encoded here once, so their text length gives the exact size.
    std::vector<std::pair<Work *, QByteArray>> batch;
    QStringList ids;
    qint64 size = PersonalDataSyncEngine::emptyBatchBytes;
    for (Work *work : items) {
        const QString id = uuid::newV4();
        Json item = Json::object();
        item["mutationId"] = json::toStd(id);
        item["op"] = put ? "PUT" : "ARCHIVE";
        item["type"] = json::toStd(personal_data_type::wireName(work->key.type));
        item["objectKey"] = json::toStd(wireKey(work->key));
        if (put) {
            const Json &record = object(work->recordKey);
            const Json *remote = json::find(record, "remote");
            const Json *version = remote ? json::find(*remote, "version") : nullptr;
            // The version this change is based on, or null when the account has no such object. A
            // VERSION_OUTDATED answer sends the key back for a new merge.
            item["baseVersion"] = version ? *version : Json();
        }
        item["payload"] = put ? *work->upload : *work->archive;
        QByteArray text = json::dump(item);
        // One more byte for the comma between items.
        const qint64 itemSize = text.size() + 1;
        // An item too large even for a request of its own is left out and fails alone; otherwise
        // it would hold up the whole batch. Being done, it is not installed either.
        if (itemSize + PersonalDataSyncEngine::emptyBatchBytes > PersonalDataSyncEngine::batchBytes) {
            failed_ = true;
            work->done = true;
            continue;
        }
        if (batch.size() >= size_t(PersonalDataSyncEngine::batchItems) ||
            size + itemSize > PersonalDataSyncEngine::batchBytes) {
            auto sending = sendBatch(batch, ids, put, handedBack);
            co_await std::move(sending);
            batch.clear();
            ids.clear();
            size = PersonalDataSyncEngine::emptyBatchBytes;
        }
        batch.emplace_back(work, std::move(text));
        ids.append(id);
        size += itemSize;
    }
    if (!batch.empty()) {
        auto sending = sendBatch(batch, ids, put, handedBack);
        co_await std::move(sending);
    }
}

// `batch` and `ids` run in parallel: the id at a position belongs to the item at the same
// position.
Task<> PersonalRound::sendBatch(const std::vector<std::pair<Work *, QByteArray>> &batch, const QStringList &ids,
                                bool put, QList<PersonalDataKey> &handedBack)
{
    // A merge that also changes the device is recorded before the request, in case the answer is
    // lost after the service applied it. An upload without an install needs no entry: the device
    // already holds its value, and the next pull shows whether it arrived.
    if (put) {
        bool recorded = false;
        for (const auto &[work, text] : batch)
            if (work->install) {
                dirty_ = true;
                object(work->recordKey)["pending"] = Json{{"expected", localDataOf(work->local)},
                                                          {"default", work->local && work->local->isDefault},
                                                          {"target", *work->upload}};
                recorded = true;
            }
        if (recorded) {
            auto saving = save();
            co_await std::move(saving);
        }
    }
    QByteArray body = "{\"deviceId\":" + json::dump(Json(json::toStd(deviceId_))) + ",\"items\":[";
    for (size_t i = 0; i < batch.size(); ++i) {
        if (i)
            body += ',';
        body += batch[i].second;
    }
    body += "]}";
    auto asking = request(QStringLiteral("push"), std::move(body));
    const Json data = co_await std::move(asking);
    // Counts the items of answered pushes, whatever the result of each item is.
    if (put)
        engine_.uploadedCount_ += int(batch.size());
    const Json *results = json::find(data, "results");
    if (!results || !results->is_array())
        throw FormatError(kInvalidAnswer);
    std::map<QString, Json> byId;
    QSet<QString> conflicting;
    for (const Json &result : *results) {
        if (!result.is_object())
            continue;
        const std::optional<QString> id = json::optString(result, "mutationId");
        if (!id || !ids.contains(*id))
            continue;
        const auto found = byId.find(*id);
        // The same result given twice counts once. Differing results for one id are treated as no
        // result, so the item fails instead of one of them being picked.
        if (found == byId.end())
            byId.emplace(*id, result);
        else if (!personal_merge::jsonEquals(found->second, result))
            conflicting.insert(*id);
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        Work &work = *batch[size_t(i)].first;
        const auto found = byId.find(ids[i]);
        const Json *result = found == byId.end() || conflicting.contains(ids[i]) ? nullptr : &found->second;
        // An unreadable result fails its own item and the rest of the batch is still handled.
        try {
            handleResult(work, result, put, handedBack);
        } catch (const FormatError &) {
            failed_ = true;
            work.done = true;
        }
    }
    auto saving = save();
    co_await std::move(saving);
}

// Turns one answer into record changes, which sendBatch() saves after the whole batch. A missing
// result has an empty status and so ends in the failure branches.
void PersonalRound::handleResult(Work &work, const Json *result, bool put, QList<PersonalDataKey> &handedBack)
{
    Json &record = object(work.recordKey);
    dirty_ = true;
    const QString status = result ? json::optString(*result, "status").value_or(QString()) : QString();
    if (!put) {
        if (status == QLatin1String("ARCHIVED")) {
            if (work.clearsRejection)
                record["rejectionArchived"] = true;
            return;
        }
        failed_ = true;
        work.done = true;
        return;
    }
    if (status == QLatin1String("APPLIED") || status == QLatin1String("NO_CHANGE")) {
        // The accepted upload becomes the remote at once, without waiting for a pull. A result
        // without a positive version makes observe() throw, and the item fails.
        const Json wire = {{"payload", *work.upload}, {"version", result->value("version", Json())}};
        observe(record, &wire, work.key.type);
        if (work.resendConfirmed) {
            work.done = true;
            handedBack.append(work.key);
        } else if (!work.install) {
            record["base"] = *work.upload;
        } else {
            // The device has not taken the merged value yet, so the base must wait. The mark tells
            // a later round that the push went through even if the remote has changed again.
            record["pending"]["confirmed"] = true;
        }
    } else if (status == QLatin1String("VERSION_OUTDATED")) {
        // The service sends its current state along, so the next pass can merge against it without
        // another pull. Without a current state the remote is removed.
        observe(record, json::find(*result, "current"), work.key.type);
        record.erase("pending");
        work.done = true;
        handedBack.append(work.key);
    } else if (status == QLatin1String("VALIDATION_FAILED")) {
        record.erase("pending");
        // Keeps the device's value rather than the merged upload, because the next pass recognises
        // the refusal by comparing it with the local value.
        record["rejected"] = work.local ? *work.local->data : *work.upload;
        record.erase("rejectionArchived");
        work.done = true;
        handedBack.append(work.key);
    } else {
        failed_ = true;
        work.done = true;
    }
}

// ---------------------------------------------------------------- engine

PersonalDataSyncEngine::PersonalDataSyncEngine(ApiConfiguration configuration,
                                               std::shared_ptr<CalendarSyncPreferencesStorage> storage,
                                               AppPersonalDataStore &store, Options options)
    : configuration_(std::move(configuration)), baseAddress_(configuration_.apiBaseUrl()), storage_(std::move(storage)),
      store_(&store), clock_(options.clock ? options.clock : &Clock::instance()), tls_(std::move(options.tls))
{
}

PersonalDataSyncEngine::~PersonalDataSyncEngine() = default;

// A name-based UUID: the same user id gives the same identifier on each device, so no exchange is
// needed to agree on it.
QString PersonalDataSyncEngine::mainNoteId(const QString &userId)
{
    return uuid::v5(mainNoteNamespace, QStringLiteral("MAIN_NOTE:") + userId);
}

QString PersonalDataSyncEngine::stateKey(const QString &userId) const
{
    return configuration_.storageKey(stateKeyPrefix + userId);
}

// Runs one round and turns exceptions into a status. Errors other than a PersonalRequestFailure
// leave the status at retryLater, with their text in lastFailure_.
Task<PersonalSyncStatus> PersonalDataSyncEngine::synchronize(QString deviceId, CurrentTest current,
                                                             PersonalMergeLabels labels, QString token, QString userId)
{
    uploadedCount_ = 0;
    lastFailure_.reset();
    PersonalRound round(*this, std::move(deviceId), std::move(current), std::move(labels), std::move(token),
                        std::move(userId));
    PersonalSyncStatus status = PersonalSyncStatus::retryLater;
    try {
        auto running = round.run();
        status = co_await std::move(running);
    } catch (const PersonalRequestFailure &failure) {
        lastFailure_ = QStringLiteral("status %1").arg(failure.status);
        status = personalStatusOf(failure.status);
    } catch (const std::exception &error) {
        lastFailure_ = describeError(error);
    } catch (...) {
        lastFailure_ = QStringLiteral("unknown failure");
    }
    // Also reached after a failure; keep() itself refuses a state with unsaved changes.
    round.keep();
    co_return status;
}

// Sends one request and returns whatever status the service answered, leaving its meaning to
// request(). Without a complete answer it throws, which ends the round.
Task<PersonalDataSyncEngine::Answer> PersonalDataSyncEngine::post_(QString operation, QByteArray body, QString token)
{
    QNetworkRequest request(QUrl(baseAddress_ + QStringLiteral("/calendar/user-data/sync/") + operation));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Request-Id", uuid::newV4().toUtf8());
    request.setRawHeader("X-Client-Version", "1.0.0");
    // A redirect is not followed, so the token and the data go to the configured address alone;
    // request() treats a 3xx status as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (tls_)
        request.setSslConfiguration(*tls_);
    // Made at the first request and kept, so that later requests can reuse its connections.
    if (!http_)
        http_ = std::make_unique<QNetworkAccessManager>();

    auto exchanging = ClockHttpExchange::run(*http_, request, "POST", body, *clock_, requestTimeoutMs, maxReplyBytes);
    const ClockHttpExchange answer = co_await std::move(exchanging);
    switch (answer.outcome) {
    case ClockHttpExchange::Outcome::answered:
        break;
    case ClockHttpExchange::Outcome::cancelled:
        throw StateError(QStringLiteral("The personal data request was cancelled."));
    case ClockHttpExchange::Outcome::timedOut:
        throw StateError(QStringLiteral("The personal data request timed out."));
    case ClockHttpExchange::Outcome::oversized:
        throw FormatError(QStringLiteral("The personal data answer is too large."));
    case ClockHttpExchange::Outcome::failed:
        throw StateError(QStringLiteral("The personal data request failed."));
    }
    co_return Answer{answer.status, answer.body};
}
