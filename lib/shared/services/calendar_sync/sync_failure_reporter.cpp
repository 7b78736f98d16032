/*
 * Keeps a persisted queue of failure entries and posts them in batches with the bound account's
 * token. A capture encodes its context on a worker, merges it into a matching entry or appends a
 * new one, then sends it at once if manual or leaves it to the timer. Queue changes take turns on
 * mutations_ and uploads on uploads_; an upload takes mutations_ while holding uploads_, never the
 * other way round. Ids in inFlight_ keep an entry being sent from being merged into or evicted for
 * count or size. After a suspension, code must check its lifetime watch before touching members,
 * and usually the binding too.
 */
#include "shared/services/calendar_sync/sync_failure_reporter.h"

#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"
#include "shared/services/calendar_sync/sync_failure_context.h"
#include "shared/utils/completion.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// Checks only length and alphabet, not where the hyphens stand. Lower-case hex fails, so such a
// stored id is refused.
bool isReportId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-F0-9-]{36}$"));
    return pattern.match(text).hasMatch();
}

// Takes a positive decimal without leading zeros: "10" passes, "0" and "007" do not.
bool isAccountId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]*$"));
    return pattern.match(text).hasMatch();
}

// Failures of the session itself: the sign-in flow reports those, not the sync.
bool isSessionFailureCode(const QString &code)
{
    static const QStringList codes = {QStringLiteral("401"),
                                      QStringLiteral("403"),
                                      QStringLiteral("7101"),
                                      QStringLiteral("-2"),
                                      QStringLiteral("AUTH_REQUIRED"),
                                      QStringLiteral("TOKEN_REQUIRED"),
                                      QStringLiteral("NO_ACTIVE_ACCOUNT")};
    return codes.contains(code);
}

// A missing counts object or key reads as 0, so callers cannot tell "none" from "not stated".
qint64 countIn(const Json &diagnostics, std::string_view key)
{
    const Json *counts = json::find(diagnostics, "counts");
    return counts ? json::optInt(*counts, key).value_or(0) : 0;
}

// Either mark is enough, so a stored entry without the flag still counts as manual by its stage.
// file_ sets both.
bool isManualEntry(const Json &entry)
{
    return json::optBool(entry, "manual") == true || json::optString(entry, "stage") == QLatin1String("MANUAL_SYNC");
}

QString textIn(const Json &entry, std::string_view key) { return json::optString(entry, key).value_or(QString()); }

// Decides whether one stored entry may enter the queue. Signature, stage, phase and the change
// counts are not required, because their readers fall back to an empty text or zero.
bool isValidEntry(const Json &entry)
{
    if (!entry.is_object())
        return false;
    const std::optional<QString> account = json::optString(entry, "account");
    const std::optional<QString> reportId = json::optString(entry, "reportId");
    const std::optional<QString> source = json::optString(entry, "source");
    const Json *context = json::find(entry, "fieldErrorsJson");
    // The optInt results are tested for presence, not value, so an occurredAt of 0 passes here and
    // is left for prune_ to remove by age.
    return account && isAccountId(*account) && reportId && isReportId(*reportId) && json::optInt(entry, "occurredAt")
        && json::optInt(entry, "occurrenceCount")
        && (source == QLatin1String("SYNC_STATUS") || source == QLatin1String("OPERATION"))
        && json::optString(entry, "errorCode") && context && context->is_string()
        && qsizetype(context->get_ref<const std::string &>().size()) <= sync_failure_context::maxBytes;
}

// The queue file as loading takes it.
struct StoredQueue {
    std::vector<Json> entries;
    QString deviceId;
    // UTC date to which dailyCount belongs; prune_ resets the count once the date differs.
    QString dailyDay;
    int dailyCount = 0;
    // Running total of entries removed to keep the file within its size, carried from one save to
    // the next.
    int droppedEntries = 0;
    // Signature and the time in milliseconds at which its latest unattended entry was created. It
    // outlives the entry, so a failure already delivered is not filed again at once.
    std::vector<std::pair<QString, qint64>> recent;
};

// A set but empty queue stands for text that could not be decoded and makes load_ reset its
// fields. An unset queue without an error means there was no text.
struct QueueRead {
    // None: no file, or a file that cannot be decoded (the next save replaces it).
    std::optional<StoredQueue> queue;
    // The file could not be read: loading fails and is tried again later.
    QString error;
};

// A store of another version, or without an entries array, is discarded whole, device id included,
// and load_ then creates a new id. A single invalid entry is merely skipped.
StoredQueue decodedQueue(const Json &store)
{
    StoredQueue out;
    const Json *entries = json::find(store, "entries");
    if (json::optInt(store, "version") != 1 || !entries || !entries->is_array())
        return out;
    for (const Json &entry : *entries) {
        // Counts accepted entries only, so invalid ones do not use up places.
        if (int(out.entries.size()) == SyncFailureReporter::maxEntries)
            break;
        if (isValidEntry(entry))
            out.entries.push_back(entry);
    }
    out.deviceId = json::optString(store, "deviceId").value_or(QString());
    out.dailyDay = json::optString(store, "dailyDay").value_or(QString());
    // Clamping comes before the narrowing to int, so a huge stored number cannot wrap: -3 becomes
    // 0, and anything above the limit becomes the limit.
    out.dailyCount =
        int(std::clamp<qint64>(json::optInt(store, "dailyCount").value_or(0), 0, SyncFailureReporter::dailyLimit));
    out.droppedEntries = int(std::clamp<qint64>(json::optInt(store, "droppedEntries").value_or(0), 0, 1000000000));
    if (const Json *recent = json::find(store, "recent"); recent && recent->is_object()) {
        int pairs = 0;
        // Every visited pair counts towards the bound, even one whose value is refused, which
        // limits the work on an oversized object.
        for (auto it = recent->begin(); it != recent->end() && pairs < SyncFailureReporter::maxEntries; ++it, ++pairs)
            if (const std::optional<qint64> at = json::asInt(it.value()); at && it.value().is_number_integer())
                out.recent.emplace_back(QString::fromStdString(it.key()), *at);
    }
    return out;
}

// Runs on a worker and returns failures as text, which load_ turns into an exception. Undecodable
// content yields an empty queue, while a failed read yields an error, so a file that is only
// temporarily unreadable is not overwritten.
QueueRead readQueue(const std::shared_ptr<PlatformSyncDiagnosticPersistence> &persistence)
{
    QueueRead out;
    std::optional<QString> text;
    try {
        text = persistence->read();
    } catch (const FormatError &) {
        // Too large or not UTF-8: as undecodable as malformed JSON, and replaced alike.
        out.queue = StoredQueue{};
        return out;
    } catch (...) {
        out.error =
            describeError(std::current_exception(), QStringLiteral("The sync failure queue could not be read."));
        return out;
    }
    if (!text)
        return out;
    try {
        out.queue = decodedQueue(json::parse(*text));
    } catch (const FormatError &) {
        out.queue = StoredQueue{};
    }
    return out;
}

// Both members can be set at once: entries may have been trimmed before the write failed, and
// save_ handles the two separately.
struct QueueWrite {
    // Entries removed to keep the file within its size, oldest first.
    QStringList dropped;
    // Empty when the write succeeded.
    QString error;
};

// Trims the store to its size limit (the oldest entries not in flight go
// first; each entry's size is measured once) and writes it.
QueueWrite writeQueue(const std::shared_ptr<PlatformSyncDiagnosticPersistence> &persistence,
                      const std::shared_ptr<Json> &store, const QSet<QString> &inFlight)
{
    QueueWrite out;
    try {
        // The entries are moved out so that the rest of the store can be encoded cheaply on each
        // pass; they go back in just before the write.
        Json entries = std::move((*store)["entries"]);
        (*store)["entries"] = Json::array();
        const qint64 dropped = json::optInt(*store, "droppedEntries").value_or(0);
        std::vector<qsizetype> sizes;
        qsizetype entryBytes = 0;
        for (const Json &entry : entries) {
            sizes.push_back(json::dump(entry).size());
            entryBytes += sizes.back();
        }
        // Encodes the store with an empty list and adds the entries and their commas. With 150
        // bytes for the store and entries of 100, 200 and 300 bytes, this gives 150 + 600 + 2 =
        // 752. The store is encoded anew each time because droppedEntries can gain a digit.
        auto total = [&] {
            (*store)["droppedEntries"] = dropped + out.dropped.size();
            const qsizetype commas = entries.empty() ? 0 : qsizetype(entries.size()) - 1;
            return json::dump(*store).size() + entryBytes + commas;
        };
        while (total() > SyncFailureReporter::maxStoreBytes) {
            std::size_t victim = 0;
            while (victim < entries.size() && inFlight.contains(textIn(entries[victim], "reportId")))
                ++victim;
            // Everything left is in flight, so the store is written although it is still over the
            // limit.
            if (victim == entries.size())
                break;
            out.dropped << textIn(entries[victim], "reportId");
            // entryBytes, sizes and entries must shrink together, as sizes is matched to entries
            // by index.
            entryBytes -= sizes[victim];
            sizes.erase(sizes.begin() + std::ptrdiff_t(victim));
            entries.erase(entries.begin() + std::ptrdiff_t(victim));
        }
        (*store)["entries"] = std::move(entries);
        persistence->write(json::dumpString(*store));
    } catch (...) {
        out.error =
            describeError(std::current_exception(), QStringLiteral("The sync failure queue could not be written."));
    }
    return out;
}

// Compares exactly, so a fractional code such as 400.5 matches nothing.
bool isOneOf(double value, std::initializer_list<int> values)
{
    return std::any_of(values.begin(), values.end(), [value](int v) { return value == double(v); });
}

} // namespace

// Combines the HTTP status with the business status in the body. The order of the tests matters:
// delivery first, then authorization from either source, then final refusals, and whatever remains
// is retried.
SyncFailureReporter::UploadOutcome SyncFailureReporter::uploadOutcome(int status, const QByteArray &body)
{
    // A body that is not UTF-8, not JSON or not an object counts as an empty object, so the HTTP
    // status alone decides.
    Json reply;
    if (body.isValidUtf8()) {
        try {
            reply = json::parse(body);
        } catch (const FormatError &) {
        }
    }
    if (!reply.is_object())
        reply = Json::object();
    // "status" takes precedence over "code"; null in the first falls through to the second, and
    // null in both counts as absent.
    const Json *business = json::find(reply, "status");
    if (!business || business->is_null())
        business = json::find(reply, "code");
    if (business && business->is_null())
        business = nullptr;
    // A business status that is no number matches none of the codes below.
    const double code = business ? json::asFiniteDouble(*business).value_or(-1) : -1;
    const bool numeric = business && business->is_number();
    const bool success = status >= 200 && status <= 299;
    // A 2xx status is not enough: the body must say success true, and a business status, if
    // present, must be 200. An empty 200 reply therefore ends as a retry.
    if (success && json::optBool(reply, "success") == true && (!business || code == 200))
        return UploadOutcome::delivered;
    // Tested before the general 4xx rule, which would otherwise turn 401 and 403 into a rejection
    // and cost the queue its entries.
    if (status == 401 || status == 403 || code == 401 || code == 403)
        return UploadOutcome::unauthorized;
    // HTTP 410 is a rejection, for example, while 404 and 429 go on to the retry at the end.
    if (status >= 400 && status <= 499 && !isOneOf(status, {400, 404, 408, 413, 422, 429}))
        return UploadOutcome::rejected;
    // With HTTP 200, business code 1234 is rejected, 503 is retried for lying in 500 to 599, and
    // 5001 is retried for being listed. Code 200 without success true is rejected as well.
    if (success && numeric && !isOneOf(code, {400, 408, 413, 422, 429, 5001}))
        return code < 500 || code >= 600 ? UploadOutcome::rejected : UploadOutcome::retry;
    return UploadOutcome::retry;
}

namespace {

// Counts a running capture or upload for `idle`, unless the reporter is gone.
class RunningStep {
public:
    RunningStep(Lifetime::Watch alive, int &counter) : alive_(std::move(alive)), counter_(&counter) { ++*counter_; }
    ~RunningStep()
    {
        // The counter is a member of the reporter, and a suspended coroutine can outlive it;
        // writing without this check would touch freed memory.
        if (alive_)
            --*counter_;
    }
    // A copy would decrement the counter a second time for a single increment.
    RunningStep(const RunningStep &) = delete;
    RunningStep &operator=(const RunningStep &) = delete;

private:
    Lifetime::Watch alive_;
    int *counter_;
};

} // namespace

// timer_ is built from *clock_, so clock_ must be declared before it: members are initialised in
// declaration order, not in the order of this list.
SyncFailureReporter::SyncFailureReporter(ApiConfiguration configuration,
                                         std::shared_ptr<PlatformSyncDiagnosticPersistence> persistence,
                                         Options options)
    : configuration_(std::move(configuration)), persistence_(std::move(persistence)),
      clock_(options.clock ? options.clock : &Clock::instance()), tls_(std::move(options.tls)), timer_(*clock_)
{
}

SyncFailureReporter::~SyncFailureReporter()
{
    // Ends the lifetime first. Deleting the network manager also deletes its replies, which
    // completes the wait in send_, and the resumed code must then find the watch expired.
    lifetime_.end();
    timer_.stop();
    http_.reset();
}

bool SyncFailureReporter::current_(const Binding &binding) const { return !disposed_ && binding_ == binding; }

// Covers captures and uploads under way, including those waiting for their turn. A pending timer
// does not count.
bool SyncFailureReporter::idle() const { return running_ == 0; }

Json SyncFailureReporter::entries() const
{
    Json out = Json::array();
    for (const Json &entry : entries_)
        out.push_back(entry);
    return out;
}

// Switches the account that captures and uploads work for; a missing id, or a missing or empty
// token, unbinds. Queued entries of other accounts stay and are sent only while their own account
// is bound.
void SyncFailureReporter::bind(std::optional<QString> userId, std::optional<QString> token)
{
    if (disposed_)
        return;
    const std::optional<QString> boundUser = binding_ ? std::optional<QString>(binding_->userId) : std::nullopt;
    const std::optional<QString> boundToken = binding_ ? std::optional<QString>(binding_->token) : std::nullopt;
    // Repeating the same pair must not cancel the timer or shorten a retry wait.
    if (userId == boundUser && token == boundToken)
        return;
    timer_.stop();
    // Numbers each binding, so signing out and in again with the same id and token still gives a
    // distinct value.
    ++bindingCounter_;
    if (userId && token && !token->isEmpty())
        binding_ = Binding{bindingCounter_, *token, *userId};
    else
        binding_.reset();
    // A new binding lifts the stop set by an unauthorized reply and forgets the old one's retry
    // wait.
    uploadsAllowed_ = true;
    failedUploads_ = 0;
    nextAttempt_.reset();
    schedule_();
}

// Going to the background only stops the timer: a request already sent runs on, and nextAttempt_
// is kept, so returning does not cut a retry wait short.
void SyncFailureReporter::setForeground(bool foreground)
{
    foreground_ = foreground;
    timer_.stop();
    if (foreground)
        schedule_();
}

void SyncFailureReporter::dispose()
{
    disposed_ = true;
    binding_.reset();
    timer_.stop();
    // Deletes running replies along with their manager; send_ notices through the destroyed signal
    // and returns retry.
    http_.reset();
}

// Leaves an active timer alone, so a caller that wants new timing must stop it first, as settle_
// and bind do.
void SyncFailureReporter::schedule_()
{
    if (!foreground_ || disposed_ || !binding_ || !uploadsAllowed_ || timer_.isActive())
        return;
    // Negative once the retry time has passed, in which case the minimum delay applies.
    const qint64 untilNext = nextAttempt_ ? nextAttempt_->millis() - clock_->now().millis() : 0;
    timer_.start(std::max(untilNext, minUploadDelayMs), [this] { flush(); });
}

void SyncFailureReporter::flush()
{
    // No test of disposed_ is needed: dispose clears the binding, and bind sets none afterwards.
    if (!binding_ || !foreground_ || !uploadsAllowed_ || (nextAttempt_ && *nextAttempt_ > clock_->now()))
        return;
    runDetached(upload_(*binding_, std::nullopt));
}

// Returns the id of the filed or merged entry, or none if nothing was filed or an error occurred.
// For a manual capture it also waits for the upload, but the id does not tell whether that
// succeeded.
Task<std::optional<QString>> SyncFailureReporter::capture(Json appFacts, std::optional<QString> errorCode,
                                                          std::optional<QString> message, Json fieldErrors, bool manual,
                                                          Json diagnostics, QString source, QString stage)
{
    const auto alive = lifetime_.watch();
    RunningStep running(alive, running_);
    try {
        // A snapshot, because the account can change during the waits below; the report belongs to
        // the one bound at the start.
        const std::optional<Binding> binding = binding_;
        // Diagnostics of another account are refused, so they cannot be filed under this one.
        if (!binding || json::optString(diagnostics, "accountID") != binding->userId)
            co_return std::nullopt;
        if (errorCode && isSessionFailureCode(*errorCode))
            co_return std::nullopt;
        // An explicit code wins, then failed changes, then conflicts: 2 failed changes with 3
        // conflicts give FAILED_CHANGES. With both at zero the code is MANUAL_SYNC, whatever the
        // manual flag says.
        const QString code = errorCode                         ? *errorCode
            : countIn(diagnostics, "failedChanges") >= 1       ? QStringLiteral("FAILED_CHANGES")
            : countIn(diagnostics, "unresolvedConflicts") >= 1 ? QStringLiteral("UNRESOLVED_CONFLICTS")
                                                               : QStringLiteral("MANUAL_SYNC");
        // Captures copies, since the worker may outlast this coroutine; diagnostics is moved from
        // only after the encoding has finished.
        auto encoding = QtConcurrent::run([appFacts, fieldErrors, diagnostics] {
            return encodeSyncFailureContext(sync_failure_context::build(appFacts, fieldErrors, diagnostics));
        });
        const QString context = co_await encoding;
        if (!alive)
            co_return std::nullopt;
        auto filing = file_(*binding, context, code, message.value_or(QString()), manual, std::move(diagnostics),
                            std::move(source), std::move(stage));
        const std::optional<QString> reportId = co_await std::move(filing);
        // If the account changed meanwhile, the id is still returned but nothing is sent or
        // scheduled.
        if (!alive || !reportId || !current_(*binding))
            co_return reportId;
        // Naming a report lets the upload pass over the retry wait and the unauthorized stop, both
        // of which hold for scheduled uploads.
        if (manual) {
            auto sending = upload_(*binding, *reportId);
            co_await std::move(sending);
        } else {
            schedule_();
        }
        co_return reportId;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Holds the mutations_ turn to its end, across loading and saving, so the queue cannot change
// between the checks and the append. Unattended failures are merged, suppressed or limited per
// day; manual ones get an entry of their own each time.
Task<std::optional<QString>> SyncFailureReporter::file_(Binding binding, QString context, QString errorCode,
                                                        QString message, bool manual, Json diagnostics, QString source,
                                                        QString stage)
{
    const auto alive = lifetime_.watch();
    // The local copy keeps the chain alive if the reporter is destroyed while this waits for its
    // turn.
    const std::shared_ptr<SerialChain> chain = mutations_;
    auto turn = co_await chain->acquire();
    if (!alive || !current_(binding))
        co_return std::nullopt;
    auto loading = load_();
    if (!co_await std::move(loading) || !current_(binding))
        co_return std::nullopt;
    prune_();

    const qint64 now = clock_->now().millis();
    // Must come before the signature is formed, which includes the stage.
    if (manual)
        stage = QStringLiteral("MANUAL_SYNC");
    // Only this hash of the message goes into the entry, not its text; it still keeps failures
    // with different messages apart.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(message.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString signature = QStringList{binding.userId, source, stage, errorCode, digest}.join(QLatin1Char('|'));
    const std::string signatureText = signature.toStdString();
    auto inFlightWithSignature = [&] {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Json &entry) {
            return textIn(entry, "signature") == signature && inFlight_.contains(textIn(entry, "reportId"));
        });
    };
    const Json *state = json::find(diagnostics, "state");
    const Json phase = state ? json::optString(*state, "phase").value_or(QString()).toStdString() : std::string();
    const std::string contextText = context.toStdString();

    if (!manual) {
        // An entry in flight is passed over because its payload is already encoded: delivery would
        // erase it together with the newly counted occurrence.
        auto existing = std::find_if(entries_.begin(), entries_.end(), [&](const Json &entry) {
            return textIn(entry, "signature") == signature && !inFlight_.contains(textIn(entry, "reportId"))
                && now - json::optInt(entry, "occurredAt").value_or(0) < repeatWindowMs;
        });
        if (existing != entries_.end()) {
            Json &entry = *existing;
            // occurredAt stays as it was, so the repeat window runs from the first occurrence and
            // constant repeats cannot extend it.
            entry["occurrenceCount"] =
                std::min<qint64>(json::optInt(entry, "occurrenceCount").value_or(1) + 1, 1000000);
            entry["fieldErrorsJson"] = contextText;
            entry["phase"] = phase;
            entry["pendingChanges"] = countIn(diagnostics, "pendingChanges");
            entry["failedChanges"] = countIn(diagnostics, "failedChanges");
            entry["unresolvedConflicts"] = countIn(diagnostics, "unresolvedConflicts");
            const QString reportId = textIn(entry, "reportId");
            auto saving = save_();
            if (!co_await std::move(saving))
                co_return std::nullopt;
            co_return reportId;
        }
        // Only new unattended entries use up the daily limit; merges and manual reports do not.
        if (dailyCount_ >= dailyLimit)
            co_return std::nullopt;
        auto recent =
            std::find_if(recent_.begin(), recent_.end(), [&](const auto &pair) { return pair.first == signature; });
        // A known signature with no entry to merge into has usually been delivered already, so the
        // repeat is suppressed until prune_ forgets it. If the earlier entry is still being sent,
        // the repeat gets a new entry instead.
        if (recent != recent_.end() && !inFlightWithSignature())
            co_return std::nullopt;
        ++dailyCount_;
        if (recent != recent_.end())
            recent->second = now;
        else
            recent_.emplace_back(signature, now);
    }

    const QString reportId = uuid::newV4();
    entries_.push_back({{"account", binding.userId.toStdString()},
                        {"signature", signatureText},
                        {"reportId", reportId.toStdString()},
                        {"occurredAt", now},
                        {"source", source.toStdString()},
                        {"stage", stage.toStdString()},
                        {"manual", manual},
                        {"phase", phase},
                        {"errorCode", errorCode.toStdString()},
                        {"fieldErrorsJson", contextText},
                        {"occurrenceCount", 1},
                        {"pendingChanges", countIn(diagnostics, "pendingChanges")},
                        {"failedChanges", countIn(diagnostics, "failedChanges")},
                        {"unresolvedConflicts", countIn(diagnostics, "unresolvedConflicts")}});
    // Entries are appended in order, so the first one not in flight is the oldest that may go.
    while (int(entries_.size()) > maxEntries) {
        auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Json &entry) { return !inFlight_.contains(textIn(entry, "reportId")); });
        if (oldest == entries_.end())
            break;
        entries_.erase(oldest);
    }
    auto saving = save_();
    if (!co_await std::move(saving))
        co_return std::nullopt;
    co_return reportId;
}

// Call only while holding the mutations_ turn: two overlapping loads would let the second
// overwrite entries filed after the first. Returns false if the reporter is gone and throws if the
// file could not be read.
Task<bool> SyncFailureReporter::load_()
{
    if (loaded_)
        co_return true;
    const auto alive = lifetime_.watch();
    // Captures the persistence rather than this, so the read may finish after the reporter is
    // destroyed.
    auto reading = QtConcurrent::run([persistence = persistence_] { return readQueue(persistence); });
    QueueRead read = co_await reading;
    if (!alive)
        co_return false;
    // loaded_ stays false, so the next capture or upload reads again, and nothing is saved over
    // the unread file.
    if (!read.error.isEmpty())
        throw StateError(read.error);
    if (read.queue) {
        StoredQueue &queue = *read.queue;
        entries_ = std::move(queue.entries);
        deviceId_ = queue.deviceId;
        dailyDay_ = queue.dailyDay;
        dailyCount_ = queue.dailyCount;
        droppedEntries_ = queue.droppedEntries;
        recent_ = std::move(queue.recent);
    }
    if (!isReportId(deviceId_)) {
        deviceId_ = uuid::newV4();
        // Has the new id written before the next upload, so it stays the same after a restart.
        saveNeeded_ = true;
    }
    try {
        const Json info = persistence_->deviceInfo();
        osVersion_ = json::optString(info, "osVersion");
        deviceModel_ = json::optString(info, "deviceModel");
    } catch (...) {
        // Uploads say "windows" and "unknown" instead.
    }
    loaded_ = true;
    prune_();
    co_return true;
}

// Drops what has aged out, in memory only; the next save carries it to the file. An entry without
// occurredAt counts as time 0 and goes. Entries in flight are not spared here.
void SyncFailureReporter::prune_()
{
    const qint64 now = clock_->now().millis();
    std::erase_if(entries_,
                  [now](const Json &entry) { return now - json::optInt(entry, "occurredAt").value_or(0) > keepMs; });
    std::erase_if(recent_, [now](const auto &pair) { return now - pair.second > repeatWindowMs; });
    // The first ten characters are the date, as in "2024-05-01", so the daily count starts again
    // at midnight UTC.
    const QString today = iso8601::formatUtc(clock_->now()).left(10);
    if (dailyDay_ != today) {
        dailyDay_ = today;
        dailyCount_ = 0;
    }
}

// Writes a snapshot on a worker and must run under the mutations_ turn, or an older snapshot could
// be written last. Throws if the write failed, and returns false if the reporter is gone.
Task<bool> SyncFailureReporter::save_()
{
    // Set before the write and cleared only after success, so a failed save is repeated by the
    // next upload.
    saveNeeded_ = true;
    const auto alive = lifetime_.watch();
    Json recent = Json::object();
    for (const auto &[signature, at] : recent_)
        recent[signature.toStdString()] = at;
    auto store = std::make_shared<Json>(Json{{"version", 1},
                                             {"deviceId", deviceId_.toStdString()},
                                             {"entries", entries()},
                                             {"recent", std::move(recent)},
                                             {"dailyDay", dailyDay_.toStdString()},
                                             {"dailyCount", dailyCount_},
                                             {"droppedEntries", droppedEntries_}});
    auto writing = QtConcurrent::run(
        [persistence = persistence_, store, inFlight = inFlight_] { return writeQueue(persistence, store, inFlight); });
    const QueueWrite written = co_await writing;
    if (!alive)
        co_return false;
    // Handled before the error, so memory follows the trimming even when the write failed.
    // writeQueue changed only its own copy of the store, so the total is raised here too.
    if (!written.dropped.isEmpty()) {
        std::erase_if(entries_, [&](const Json &entry) { return written.dropped.contains(textIn(entry, "reportId")); });
        droppedEntries_ += int(written.dropped.size());
    }
    if (!written.error.isEmpty())
        throw StateError(written.error);
    saveNeeded_ = false;
    co_return true;
}

// The text must end in "logs":[]} without spaces, because uploadOnce_ inserts the logs two bytes
// before the end. Keep logs as the last key.
QByteArray SyncFailureReporter::payloadHead_() const
{
    return json::dump({{"deviceId", deviceId_.toStdString()},
                       {"clientVersion", clientVersion.toStdString()},
                       {"osVersion", osVersion_.value_or(QStringLiteral("windows")).toStdString()},
                       {"deviceModel", deviceModel_.value_or(QStringLiteral("unknown")).toStdString()},
                       {"logs", Json::array()}});
}

// Runs uploads one at a time. Without a report id it sends whatever the account has queued, up to
// the limits; with one, just that report.
Task<> SyncFailureReporter::upload_(Binding binding, std::optional<QString> reportId)
{
    const auto alive = lifetime_.watch();
    RunningStep running(alive, running_);
    const std::shared_ptr<SerialChain> chain = uploads_;
    auto turn = co_await chain->acquire();
    if (!alive)
        co_return;
    try {
        auto uploading = uploadOnce_(std::move(binding), std::move(reportId));
        co_await std::move(uploading);
    } catch (...) {
        // A failed upload leaves the queue as it was; the next one tries again.
    }
}

// Selects entries under the mutations_ turn, sends without it so that captures can be filed during
// the request, and has settle_ take it again for the result.
Task<> SyncFailureReporter::uploadOnce_(Binding binding, std::optional<QString> reportId)
{
    const auto alive = lifetime_.watch();
    QStringList selected;
    QByteArray payload;
    {
        // This block must end before settle_ runs: it waits for the same chain, and a turn still
        // held here would block it for good.
        const std::shared_ptr<SerialChain> chain = mutations_;
        auto turn = co_await chain->acquire();
        if (!alive || !current_(binding) || !foreground_)
            co_return;
        // Repeats the checks of flush, since an upload that finished while this one waited may
        // have set a retry time or stopped uploads.
        if (!reportId && (!uploadsAllowed_ || (nextAttempt_ && *nextAttempt_ > clock_->now())))
            co_return;
        auto loading = load_();
        if (!co_await std::move(loading))
            co_return;
        prune_();
        // Writes pending changes first; if that throws, nothing is sent this time.
        if (saveNeeded_) {
            auto saving = save_();
            if (!co_await std::move(saving))
                co_return;
        }
        if (!current_(binding))
            co_return;
        // The payload's size is counted as it grows: the head with an empty
        // list, plus each log and a comma between two.
        payload = payloadHead_();
        const qsizetype headBytes = payload.size();
        QByteArray logs;
        for (const Json &entry : entries_) {
            if (selected.size() == maxUploadEntries)
                break;
            // Entries of other accounts must not go out under this account's token.
            if (textIn(entry, "account") != binding.userId || (reportId && textIn(entry, "reportId") != *reportId))
                continue;
            Json log = entry;
            // These three fields serve the local queue only and are not sent.
            log.erase("account");
            log.erase("signature");
            log.erase("manual");
            const QByteArray text = json::dump(log);
            // With a head of 200 bytes, a first log of 300 and a second of 400, the total is 200 +
            // 300 + 1 + 400 = 901.
            const qsizetype grown = logs.size() + (logs.isEmpty() ? 0 : 1) + text.size();
            // Stops at the first log that does not fit instead of trying smaller ones behind it,
            // so entries go out in queue order.
            if (headBytes + grown > maxUploadBytes)
                break;
            if (!logs.isEmpty())
                logs += ',';
            logs += text;
            selected << textIn(entry, "reportId");
        }
        // The head ends in []}, so this position lies between the brackets.
        payload.insert(payload.size() - 2, logs);
        // Marked while the turn is still held, so the next capture already sees these entries as
        // in flight.
        for (const QString &id : selected)
            inFlight_.insert(id);
    }
    if (selected.isEmpty())
        co_return;
    if (!current_(binding)) {
        // settle_ will not run for these, so the marks must be removed here or the entries could
        // no longer be merged or evicted.
        for (const QString &id : selected)
            inFlight_.remove(id);
        co_return;
    }
    auto sending = send_(binding, std::move(payload));
    const UploadOutcome outcome = co_await std::move(sending);
    if (!alive)
        co_return;
    auto settling = settle_(std::move(binding), std::move(selected), outcome);
    co_await std::move(settling);
}

// Posts one payload and turns the result into an outcome. A timeout, an oversized reply, a lost
// connection and a deleted reply all give retry.
Task<SyncFailureReporter::UploadOutcome> SyncFailureReporter::send_(Binding binding, QByteArray payload)
{
    const auto alive = lifetime_.watch();
    QNetworkRequest request(QUrl(configuration_.calendarBaseUrl() + uploadPath));
    request.setRawHeader("Authorization", "Bearer " + binding.token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Request-Id", uuid::newV4().toLatin1());
    // Redirects are not followed, so the token goes only to the configured address. A 302 ends as
    // a retry unless its body reports 401 or 403.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (tls_)
        request.setSslConfiguration(*tls_);
    if (!http_)
        http_ = std::make_unique<QNetworkAccessManager>();
    // Becomes null when the manager is deleted along with its replies, which the check after the
    // wait relies on.
    QPointer<QNetworkReply> reply = http_->post(request, payload);
    Completion<> finished;
    bool abandoned = false;
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    // The client closed under it (dispose) ends the wait as well.
    QObject::connect(reply, &QObject::destroyed, [finished]() mutable { finished.complete(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &received, &abandoned] {
        received += reply->readAll();
        // Bounds the memory a reply can take. Aborting emits finished, which ends the wait, and
        // the flag keeps the partial body from being judged.
        if (received.size() > maxReplyBytes) {
            abandoned = true;
            reply->abort();
        }
    });
    ClockTimer timeout(*clock_);
    // Uses the reporter's clock, like the upload timer. The flag is needed because a status may
    // have arrived before the abort.
    timeout.start(uploadTimeoutMs, [reply, &abandoned] {
        if (reply && reply->isRunning()) {
            abandoned = true;
            reply->abort();
        }
    });
    auto waiting = finished.wait();
    co_await std::move(waiting);
    timeout.stop();
    if (!alive || !reply)
        co_return UploadOutcome::retry;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Picks up bytes that arrived after the last readyRead.
    received += reply->readAll();
    reply->deleteLater();
    // Without a valid status no HTTP response was received, as when the connection fails.
    if (abandoned || !status.isValid())
        co_return UploadOutcome::retry;
    co_return uploadOutcome(status.toInt(), received);
}

// Applies the outcome to the queue, then to the retry state. Queue changes apply even if the
// account has changed since; the retry state belongs to the current binding and is then left
// alone.
Task<> SyncFailureReporter::settle_(Binding binding, QStringList sent, UploadOutcome outcome)
{
    const auto alive = lifetime_.watch();
    const std::shared_ptr<SerialChain> chain = mutations_;
    auto turn = co_await chain->acquire();
    if (!alive)
        co_return;
    // Done for every outcome, so entries that stay can be merged into and evicted again.
    for (const QString &id : sent)
        inFlight_.remove(id);
    // Must be worked out before the erase below, which may remove the manual entries.
    const bool manualSent = std::any_of(entries_.begin(), entries_.end(), [&](const Json &entry) {
        return sent.contains(textIn(entry, "reportId")) && isManualEntry(entry);
    });
    if (outcome == UploadOutcome::delivered || outcome == UploadOutcome::rejected) {
        std::erase_if(entries_, [&](const Json &entry) {
            if (!sent.contains(textIn(entry, "reportId")) || textIn(entry, "account") != binding.userId)
                return false;
            // Delivery removes all sent entries, while a rejection removes only the unattended
            // ones; manual reports stay queued for another attempt.
            return outcome == UploadOutcome::delivered || !isManualEntry(entry);
        });
        try {
            auto saving = save_();
            if (!co_await std::move(saving))
                co_return;
        } catch (...) {
            // Kept in memory and saved before the next upload.
        }
    }
    if (!current_(binding))
        co_return;
    timer_.stop();
    if (outcome == UploadOutcome::unauthorized) {
        // Holds back scheduled uploads until bind receives a different account or token; the
        // entries stay queued.
        uploadsAllowed_ = false;
    } else if (outcome == UploadOutcome::delivered) {
        failedUploads_ = 0;
        nextAttempt_.reset();
        uploadsAllowed_ = true;
    } else if (outcome == UploadOutcome::retry || manualSent) {
        // A rejected batch with a manual entry waits like a failed one, as that entry is still
        // queued. The cap also bounds the shift below.
        failedUploads_ = std::min(failedUploads_ + 1, maxFailedUploads);
        // Doubles from one minute up to an hour: the first failure waits 60 s, the second 60 << 1
        // = 120 s, the sixth 1920 s; a count of seven would give 3840 and is cut to 3600.
        const qint64 seconds = std::clamp<qint64>(60LL << (failedUploads_ - 1), 60, 3600);
        nextAttempt_ = clock_->now().plusSeconds(seconds);
    }
    // Covers entries beyond the batch limits and those filed during the request. After an
    // unauthorized reply schedule_ does nothing, as uploads are stopped.
    const bool remaining = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const Json &entry) { return textIn(entry, "account") == binding.userId; });
    if (remaining)
        schedule_();
}
