#include "shared/services/calendar_sync/account_engine_state.h"

#include "shared/services/calendar_sync/account_json.h"
#include "shared/utils/json.h"

// Sign-out and the removal of stored accounts. Before the account documents
// of this server configuration go, each is checked for unsent work: the
// user's own and that on calendars shared with the user alike, unless the
// server refused it. A pending sharing request and the archived histories of
// earlier data epochs are parked under keys of their own and come back with
// the user's next activation; a document that does not decode is left where
// it is.

namespace {

using account_json::field;
using account_json::mapField;
using account_json::present;

const QString kPendingWork =
    QStringLiteral("Synchronize your pending calendar changes and resolve conflicts before signing out.");

// The values of a map or the items of a list (entries of either form).
std::vector<const Json *> entriesOf(const Json &container)
{
    std::vector<const Json *> out;
    if (container.is_object() || container.is_array())
        for (const Json &entry : container)
            out.push_back(&entry);
    return out;
}

QString textOf(const Json &value)
{
    if (value.is_string())
        return json::fromStd(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(json::asInt(value).value_or(0));
    return QString();
}

// The owner of a record: its server copy's owner, else its own owner id, else the user.
QString ownerOf(const Json &record, const QString &user)
{
    const Json &serverOwner = field(field(field(record, "server"), "owner"), "userId");
    if (!serverOwner.is_null())
        return textOf(serverOwner);
    const Json &own = field(record, "ownerUserId");
    return own.is_null() ? user : textOf(own);
}

// Unsent or unresolved work in one document: any record with a draft, a
// delete, a conflict or a refusal, and any intent, command or outbox entry
// naming one or naming no record; a refused record of another owner counts
// for nothing, as it can never be sent.
bool holdsPendingWork(const Json &document, const QString &user)
{
    const Json *records = mapField(document, "records");
    const auto counts = [&user](const Json &record) {
        return ownerOf(record, user) == user || !present(record, "blocked");
    };
    if (records)
        for (const Json &record : *records) {
            if (!record.is_object() || !counts(record))
                continue;
            if (present(record, "draft") || field(record, "deleted") == true || present(record, "conflict") ||
                present(record, "blocked"))
                return true;
        }
    const auto names = [&](const Json &entry, std::string_view key) {
        const Json &id = field(entry, key);
        const Json *record = records && id.is_string() ? json::find(*records, id.get<std::string>()) : nullptr;
        return !record || !record->is_object() || counts(*record);
    };
    for (const auto &[list, key] : {std::pair{"todoIntents", "eventId"}, std::pair{"pendingCommands", "sourceId"},
                                    std::pair{"outbox", "entityId"}})
        for (const Json *entry : entriesOf(field(document, list)))
            if (names(*entry, key))
                return true;
    return false;
}

bool mayLeave(const Json &document)
{
    const QString user = textOf(field(document, "userId"));
    return field(document, "baselineReady") == true && field(document, "pendingAck") != true &&
           field(document, "pull").is_null() && !holdsPendingWork(document, user);
}

std::optional<Json> decodedJson(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    try {
        return json::parse(*text);
    } catch (const FormatError &) {
    }
    return std::nullopt;
}

std::optional<Json> decodedMap(const std::optional<QString> &text)
{
    const std::optional<Json> document = decodedJson(text);
    return document && document->is_object() ? document : std::nullopt;
}

// Archives parked under a user's key: a list, else none.
std::optional<Json> parkedArchives(const std::optional<QString> &text)
{
    const std::optional<Json> parked = decodedJson(text);
    return parked && parked->is_array() ? parked : std::nullopt;
}

} // namespace

QString AccountCalendarSyncEngine::quarantineKey_(const QString &userId) const
{
    return d_->configuration.storageKey(quarantineKeyPrefix + userId);
}

Task<> AccountCalendarSyncEngine::beginLogout()
{
    State *const d = d_.get();
    if (d->signingOut || d->importFinalizing)
        throw CalendarSyncFailure(QStringLiteral("Sign-out is already in progress."));
    const auto alive = d->lifetime.watch();
    d->signingOut = true;
    std::exception_ptr failure;
    try {
        auto checking = checkLogout();
        co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (alive)
            d->signingOut = false;
        std::rethrow_exception(failure);
    }
}

Task<> AccountCalendarSyncEngine::checkLogout()
{
    State *const d = d_.get();
    if (d->roundRunning)
        throw CalendarSyncFailure(QStringLiteral("Wait for the current synchronization before signing out."));
    const auto alive = d->lifetime.watch();
    {
        const std::shared_ptr<SerialChain> chain = d->commits;
        auto settled = co_await chain->acquire();
    }
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    const QString prefix = d->configuration.storageKey(accountKeyPrefix);
    auto listing = d->storage.keys();
    const QStringList keys = co_await std::move(listing);
    for (const QString &key : keys) {
        if (!key.startsWith(prefix))
            continue;
        auto reading = d->storage.read(key);
        const std::optional<QString> stored = co_await std::move(reading);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        // One that does not decode holds nothing back: it stays stored as it is.
        const std::optional<Json> document = decodedMap(stored);
        if (document && !mayLeave(*document))
            throw CalendarSyncFailure(kPendingWork);
    }
}

void AccountCalendarSyncEngine::cancelLogout() { d_->signingOut = false; }

Task<> AccountCalendarSyncEngine::deactivate(bool deleteAccounts)
{
    State *const d = d_.get();
    if (d->importFinalizing)
        throw CalendarSyncFailure(QStringLiteral("Local calendar import is finishing."));
    const auto alive = d->lifetime.watch();
    if (deleteAccounts) {
        if (!d->signingOut) {
            auto beginning = beginLogout();
            co_await std::move(beginning);
            if (!alive)
                co_return;
        }
        std::exception_ptr failure;
        try {
            auto removing = removeStoredAccounts_();
            co_await std::move(removing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;
        if (failure) {
            d->signingOut = false;
            std::rethrow_exception(failure);
        }
    }
    resetAccountState_();
}

Task<> AccountCalendarSyncEngine::removeStoredAccounts_()
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const QString prefix = d->configuration.storageKey(accountKeyPrefix);
    auto listing = d->storage.keys();
    const QStringList keys = co_await std::move(listing);
    for (const QString &key : keys) {
        if (!alive)
            co_return;
        if (!key.startsWith(prefix))
            continue;
        auto reading = d->storage.read(key);
        const std::optional<QString> stored = co_await std::move(reading);
        if (!alive)
            co_return;
        if (!stored)
            continue;
        const std::optional<Json> document = decodedMap(stored);
        if (!document)
            continue;
        const QString user = key.mid(prefix.size());
        if (const Json *sharing = present(*document, "sharingPending")) {
            auto parking = d->storage.writeUtf8(d->configuration.storageKey(sharingKeyPrefix + user), json::dump(*sharing));
            co_await std::move(parking);
            if (!alive)
                co_return;
        }
        if (const Json &archives = field(*document, "quarantinedHistories"); archives.is_array() && !archives.empty()) {
            auto parking = parkArchives_(user, archives);
            co_await std::move(parking);
            if (!alive)
                co_return;
        }
        auto removing = d->storage.remove(key);
        co_await std::move(removing);
    }
}

Task<> AccountCalendarSyncEngine::parkArchives_(QString userId, Json archives)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const QString key = quarantineKey_(userId);
    auto reading = d->storage.read(key);
    const std::optional<QString> parked = co_await std::move(reading);
    if (!alive)
        co_return;
    // Archives parked earlier and not restored since come first; a parked text
    // that does not read back as a list is replaced, as it could never be restored.
    Json all = parkedArchives(parked).value_or(Json::array());
    for (const Json &archive : archives)
        all.push_back(archive);
    auto writing = d->storage.writeUtf8(key, json::dump(all));
    co_await std::move(writing);
}

Task<> AccountCalendarSyncEngine::restoreParkedArchives_(QString userId, qint64 generation)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const QString key = quarantineKey_(userId);
    auto reading = d->storage.read(key);
    const std::optional<QString> parked = co_await std::move(reading);
    // One that does not read back is left parked: the account still opens.
    std::optional<Json> archives = parkedArchives(parked);
    if (!alive || !archives || d->generation != generation)
        co_return;
    auto committing = commit_(
        [archives = std::move(*archives)](Json &document, const CalendarCommitContext &) {
            Json &kept = document["quarantinedHistories"];
            if (!kept.is_array())
                kept = Json::array();
            for (const Json &archive : archives)
                kept.push_back(archive);
        },
        {});
    co_await std::move(committing);
    if (!alive)
        co_return;
    auto removing = d->storage.remove(key);
    co_await std::move(removing);
}

Task<> AccountCalendarSyncEngine::removeKeys_(QStringList keys)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    for (const QString &key : keys) {
        auto removing = d->storage.remove(key);
        co_await std::move(removing);
        if (!alive)
            co_return;
    }
}

Task<> AccountCalendarSyncEngine::discardAccount(QString userId)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const auto keysOf = [d, userId, this] {
        return QStringList{accountKey_(userId), d->configuration.storageKey(sharingKeyPrefix + userId),
                           quarantineKey_(userId)};
    };
    if (d->userId != userId) {
        auto removing = removeKeys_(keysOf());
        co_await std::move(removing);
        co_return;
    }
    while (d->importFinalizing && d->userId == userId) {
        co_await delay(discardPollMs, *d->clock);
        if (!alive)
            co_return;
    }
    if (d->userId != userId) {
        auto removing = removeKeys_(keysOf());
        co_await std::move(removing);
        co_return;
    }
    d->signingOut = true;
    const qint64 generation = d->generation;
    std::exception_ptr failure;
    try {
        {
            const std::shared_ptr<SerialChain> chain = d->commits;
            auto settled = co_await chain->acquire();
        }
        if (alive) {
            auto removing = removeKeys_(keysOf());
            co_await std::move(removing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (d->userId == userId && d->generation == generation)
        resetAccountState_();
    else
        d->signingOut = false;
    if (failure)
        std::rethrow_exception(failure);
}
