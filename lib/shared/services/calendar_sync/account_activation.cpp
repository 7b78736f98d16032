/*
 * Binds the sync engine to a user and brings that user's stored document into memory. Activation
 * clears the previous account's state, lets queued commits settle, reads or creates the account
 * document, takes in a parked sharing request and archives, and then starts the timer. Every
 * activation takes a new generation number; after waits it checks that the engine still exists
 * and, before installing a document, that no newer activation has taken over.
 */
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kUnreadableAccount =
    QStringLiteral("The saved calendar account could not be read. Existing data has been retained.");

// A stored account document read back: its JSON, or the error that refused it.
struct DecodedAccount {
    AccountSnapshot document;
    qsizetype bytes = 0;
    // Carries a failure out as a value, also from the worker, so that activate decides when to
    // rethrow it. When set, the document is not to be used.
    std::exception_ptr error;
};

DecodedAccount decodeStoredAccount(const QString &text, const QString &userId)
{
    DecodedAccount out;
    try {
        const QByteArray utf8 = text.toUtf8();
        // Measured in UTF-8, the same unit activate uses when it creates a document.
        out.bytes = utf8.size();
        Json document = json::parse(utf8);
        const Json *version = json::find(document, "version");
        const Json *user = json::find(document, "userId");
        const Json *records = json::find(document, "records");
        const Json *outbox = json::find(document, "outbox");
        // The type tests come before the reads that need them. The user must match, so a document
        // belonging to another account is refused.
        const bool accepted = document.is_object() && version && version->is_number() && *version == Json(1) &&
                              user && user->is_string() && json::fromStd(user->get<std::string>()) == userId &&
                              records && records->is_object() && outbox && outbox->is_object();
        if (!accepted)
            throw CalendarSyncFailure(kUnreadableAccount);
        out.document = account_document::share(std::move(document), out.bytes);
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

} // namespace

Task<> AccountCalendarSyncEngine::activate(QString language, QString displayTimeZone_, QString token, QString userId_)
{
    State *const d = d_.get();
    // Checked before anything changes, so a refused call leaves the present binding intact.
    if (d->signingOut || d->importFinalizing)
        throw CalendarSyncFailure(QStringLiteral("Sign-out is in progress."));
    // Same user and token with a loaded document: nothing is done, and a new language or time zone
    // is not taken over. After a failed load the document is still empty, so the same call runs in
    // full.
    if (d->userId == userId_ && d->token == token && !account_document::isEmpty(*d->document))
        co_return;

    const auto alive = d->lifetime.watch();
    // Work that remembers an older number can tell from this that it is outdated.
    const qint64 generation = ++d->generation;
    cancelTimers_();
    d->acknowledgedSnapshotSeq.reset();
    d->checkpoint.reset();
    d->runningRound.reset();
    d->roundRunning = false;
    d->userId = userId_;
    if (d->diagnostics)
        d->diagnostics->bind(userId_, generation);
    d->roundId.reset();
    d->lastFailure.reset();
    d->token = token;
    displayTimeZone = displayTimeZone_;
    requestLanguage = language;
    // Installed before notify_, so that listeners do not see the previous account's document under
    // the new user.
    install_(account_document::empty(), 0);
    ++d->revision;
    d->message.reset();
    d->phase = QStringLiteral("INITIALIZING");
    notify_();

    {
        // Every commit queued before meets the new generation and fails.
        const std::shared_ptr<SerialChain> chain = d->commits;
        // The local shared_ptr keeps the chain alive even if the engine goes during the wait. The
        // turn is given back at the end of the block.
        auto settled = co_await chain->acquire();
    }
    if (!alive)
        co_return;

    const QString accountKey = accountKey_(userId_);
    const QString deviceKeyName = d->configuration.storageKey(deviceKey);
    auto readingAccount = d->storage.read(accountKey);
    std::optional<QString> stored = co_await std::move(readingAccount);
    if (!alive)
        co_return;
    auto readingDevice = d->storage.read(deviceKeyName);
    std::optional<QString> device = co_await std::move(readingDevice);
    if (!alive)
        co_return;
    // The key names no user, so accounts under the same configuration share one device id. An
    // empty stored value is replaced like a missing one.
    if (!device || device->isEmpty()) {
        device = uuid::newV4();
        auto writingDevice = d->storage.write(deviceKeyName, *device);
        co_await std::move(writingDevice);
        if (!alive)
            co_return;
    }
    // Another activation may have started during the reads; it owns the state now, and this one
    // leaves without touching it.
    if (d->generation != generation)
        co_return;

    if (!stored) {
        Json document = {{"version", 1},
                         {"userId", userId_.toStdString()},
                         {"deviceId", device->toStdString()},
                         {"records", Json::object()},
                         {"outbox", Json::object()},
                         {"hidden", Json::array()},
                         {"baselineReady", false},
                         {"scope",
                          {{"type", "ALL"}, {"displayTimeZone", displayTimeZone_.toStdString()}, {"revision", 1}}}};
        QByteArray utf8 = json::dump(document);
        const qsizetype bytes = utf8.size();
        // Stored before it is installed: if the write throws, the engine still has the empty
        // document and the same activation can be repeated.
        auto writing = d->storage.writeUtf8(accountKey, std::move(utf8));
        co_await std::move(writing);
        if (!alive || d->generation != generation)
            co_return;
        install_(account_document::share(std::move(document), bytes), bytes);
    } else {
        DecodedAccount decoded;
        // A QString holds two bytes per UTF-16 unit, so a text of 1000 units counts as 2000 bytes.
        // Smaller texts are decoded right here, larger ones on the worker.
        if (stored->size() * 2 < workerThresholdBytes) {
            decoded = decodeStoredAccount(*stored, userId_);
        } else {
            // Where the commits copy it, so that its memory serves their copies later.
            auto future = QtConcurrent::run(account_document::documentWorker(), [text = std::move(*stored), userId_] {
                return decodeStoredAccount(text, userId_);
            });
            // The text was moved into the job, so *stored must not be read from here on.
            decoded = co_await future;
            if (!alive)
                co_return;
        }
        // Refused: the stored text stays as it is, the engine bound with an empty document.
        if (decoded.error)
            std::rethrow_exception(decoded.error);
        // Without this check a slow decode could install its document over that of a newer
        // activation.
        if (d->generation != generation)
            co_return;
        install_(std::move(decoded.document), decoded.bytes);
    }
    if (d->generation != generation)
        co_return;
    ++d->revision;

    const QString sharingKey = d->configuration.storageKey(sharingKeyPrefix + userId_);
    auto readingSharing = d->storage.read(sharingKey);
    std::optional<QString> parked = co_await std::move(readingSharing);
    if (!alive)
        co_return;
    // A request already pending in the document wins, and the parked text then stays in storage. A
    // null entry counts as none.
    const Json *pending = json::find(*d->document, "sharingPending");
    std::optional<Json> request;
    if (parked && (!pending || pending->is_null())) {
        try {
            request = json::parse(*parked);
        } catch (const FormatError &) {
            // A parked text that is not JSON stays parked: nothing of it is
            // lost, and the account still opens.
        }
    }
    if (request && d->generation == generation) {
        auto committing = commit_(
            [request = std::move(*request)](Json &document, const CalendarCommitContext &) {
                account_json::member(document, "sharingPending") = request;
            },
            {});
        co_await std::move(committing);
        if (!alive)
            co_return;
        // Removed only after the commit: if that throws, the parked text is still there for the
        // next activation.
        auto removing = d->storage.remove(sharingKey);
        co_await std::move(removing);
        if (!alive)
            co_return;
    }

    {
        auto restoring = restoreParkedArchives_(userId_, generation);
        co_await std::move(restoring);
        if (!alive)
            co_return;
    }

    // Reached only when every step succeeded; a throw above leaves this function with the phase
    // still INITIALIZING.
    d->phase = QStringLiteral("IDLE");
    notify_();
    auto resetting = resetRetryCycle_();
    co_await std::move(resetting);
    if (!alive)
        co_return;
    // Timers were cancelled at the start; this one begins only once the account's document is in
    // place.
    startTimer_();
}
