#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/utils/json.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// A draft, a delete, a conflict or a workflow marker (a key with a leading
// '_'). One pass over the record's few keys: a look-up by name scans them each time.
bool recordHoldsLocalWork(const Json &record)
{
    if (!record.is_object())
        return false;
    // The first letter rules out a plain copy's keys (id, type, server, revision) at once.
    for (const auto &[key, value] : record.get_ref<const Json::object_t &>()) {
        if (key.empty())
            continue;
        switch (key.front()) {
        case '_': return true;
        case 'd':
            if (key == "draft" || key == "deleted")
                return true;
            break;
        case 'c':
            if (key == "conflict")
                return true;
            break;
        default: break;
        }
    }
    return false;
}

// The local work of `later` from that of `earlier` (`earlierWork`), the
// document `match` matched it with: a record found the same holds what it
// held, so only the others are read.
LocalWorkIndex localWorkAfter(const Json &earlier, const std::vector<std::size_t> &earlierWork, const Json &later,
                              const json::LayerMatch &match)
{
    const Json *was = json::find(earlier, "records");
    const Json *records = json::find(later, "records");
    if (!match.objects || !was || !was->is_object() || !records || !records->is_object()
        || match.members.size() != later.size())
        return account_document::localWorkOf(later);
    const auto &members = later.get_ref<const Json::object_t &>();
    const auto named = std::find_if(members.begin(), members.end(), [](const auto &m) { return m.first == "records"; });
    const json::LayerMatch::Member &matched = match.members[std::size_t(named - members.begin())];
    const auto &earlierMembers = earlier.get_ref<const Json::object_t &>();
    if (matched.earlier < 0 || std::size_t(matched.earlier) >= earlierMembers.size()
        || (earlierMembers.begin() + matched.earlier)->first != "records" || matched.children.size() != records->size())
        return account_document::localWorkOf(later);
    std::vector<bool> held(was->size(), false);
    for (const std::size_t position : earlierWork)
        if (position < held.size())
            held[position] = true;
    auto positions = std::make_shared<std::vector<std::size_t>>();
    const auto &entries = records->get_ref<const Json::object_t &>();
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const qsizetype from = matched.children[j];
        if (from >= 0 ? held[std::size_t(from)] : recordHoldsLocalWork((entries.begin() + std::ptrdiff_t(j))->second))
            positions->push_back(j);
    }
    return positions;
}

// A commit's new document, made from a copy of the installed one. Shared, so
// that handing it from the worker to the UI thread copies nothing.
struct PreparedCommit {
    AccountSnapshot document;
    QByteArray utf8;
    LocalWorkIndex localWork;
    std::exception_ptr error;
    // Within a burst: the new document's text, and how it matches the one it replaces.
    std::shared_ptr<const json::LayeredText> text;
    std::shared_ptr<const json::LayerMatch> match;
};

PreparedCommit prepareAccountCommit(const Json &current, const AccountCalendarSyncEngine::Mutation &mutation,
                                    const CalendarCommitContext &context)
{
    PreparedCommit out;
    try {
        // A failed mutation's copy is freed here, where it was made.
        Json copy = current;
        mutation(copy, context);
        out.utf8 = json::dump(copy);
        out.localWork = account_document::localWorkOf(copy);
        out.document = account_document::share(std::move(copy), out.utf8.size());
    } catch (...) {
        out.error = std::current_exception();
        out.utf8.clear();
    }
    return out;
}

// A commit of a large document. With what the last commit left (`reuse`),
// the document it replaced is brought up to date and changed in place of a
// copy of `current`, and the text copies what did not change from the last
// one's. `burst`: leave the same for the next commit.
PreparedCommit prepareLargeCommit(const Json &current, const AccountCalendarSyncEngine::Mutation &mutation,
                                  const CalendarCommitContext &context, CommitReuse reuse, bool burst,
                                  const LocalWorkIndex &installedWork)
{
    PreparedCommit out;
    try {
        Json working;
        if (reuse.previous) {
            json::catchUp(*reuse.previous, current,
                          reuse.toInstalled ? *reuse.toInstalled : json::matchLayers(*reuse.previous, current));
            working = std::move(*reuse.previous);
            reuse.previous.reset();
        } else {
            working = current;
        }
        mutation(working, context);
        if (burst) {
            std::shared_ptr<const json::LayerMatch> match;
            if (reuse.installedText)
                match = std::make_shared<const json::LayerMatch>(json::matchLayers(current, working));
            auto text = std::make_shared<const json::LayeredText>(
                json::dumpLayered(working, match.get(), reuse.installedText.get()));
            out.utf8 = text->utf8;
            out.text = std::move(text);
            if (match && installedWork)
                out.localWork = localWorkAfter(current, *installedWork, working, *match);
            out.match = std::move(match);
        } else {
            out.utf8 = json::dump(working);
        }
        if (!out.localWork)
            out.localWork = account_document::localWorkOf(working);
        out.document = account_document::share(std::move(working), out.utf8.size());
    } catch (...) {
        out = {};
        out.error = std::current_exception();
    }
    return out;
}

} // namespace

LocalWorkIndex account_document::localWorkOf(const Json &document)
{
    auto positions = std::make_shared<std::vector<std::size_t>>();
    const Json *records = json::find(document, "records");
    if (!records || !records->is_object())
        return positions;
    const auto &entries = records->get_ref<const Json::object_t &>();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (recordHoldsLocalWork((entries.begin() + std::ptrdiff_t(i))->second))
            positions->push_back(i);
    return positions;
}

LocalWorkIndex AccountCalendarSyncEngine::State::localWorkIn(const AccountSnapshot &snapshot) const
{
    const bool installed = snapshot == document;
    if (installed && localWork)
        return localWork;
    LocalWorkIndex index = account_document::localWorkOf(*snapshot);
    if (installed)
        localWork = index;
    return index;
}

void AccountCalendarSyncEngine::install_(AccountSnapshot document, qsizetype encodedBytes)
{
    // The old document goes with the last holder; a large one is freed on a worker.
    d_->dropCommitReuse();
    d_->document = std::move(document);
    d_->documentBytes = encodedBytes;
    d_->calendars.reset();
    d_->pendingCount.reset();
    d_->archive.reset();
    d_->localWork.reset();
}

QString AccountCalendarSyncEngine::accountKey_(const QString &userId) const
{
    return d_->configuration.storageKey(accountKeyPrefix + userId);
}

// UI-thread cost per commit: for a document at the threshold or above, O(1)
// (starting the worker, handing the bytes to the store, two pointer moves)
// plus the listeners; below it, one copy and one encoding of a document
// smaller than `workerThresholdBytes`.
Task<> AccountCalendarSyncEngine::commit_(Mutation mutation, CommitOptions options)
{
    if (d_->importFinalizing && !options.allowGuestFinalization)
        throw CalendarSyncFailure(QStringLiteral("Local calendar import is finishing."));
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const std::optional<QString> user = d->userId;
    const qint64 generation = d->generation;

    const std::shared_ptr<SerialChain> chain = d->commits;
    auto turn = co_await chain->acquire();
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    if (!user || d->generation != generation || account_document::isEmpty(*d->document) || d->signingOut)
        throw CalendarSyncFailure::accountChanged();

    const CalendarCommitContext context{d->clock->now(), *user};
    AccountSnapshot current = d->document;
    PreparedCommit prepared;
    const bool large = d->documentBytes >= workerThresholdBytes;
    if (!large) {
        prepared = prepareAccountCommit(*current, mutation, context);
    } else {
        // The installed document is immutable, so the worker reads it as it is;
        // it lets go of it before it ends, so that the step below can find
        // this frame the last holder. The result comes back in a holder made
        // here, not as the future's result: what the worker allocates and this
        // thread frees lands in this thread's malloc cache, and a network
        // buffer made from it grows in the worker's arena, which is busy.
        auto result = std::make_shared<PreparedCommit>();
        auto future = QtConcurrent::run(account_document::documentWorker(),
                                        [result, current, mutation = std::move(mutation), context,
                                         reuse = std::make_shared<CommitReuse>(std::move(d->reuse)),
                                         burst = d->commitBursts > 0, installedWork = d->localWork]() mutable {
                                            *result = prepareLargeCommit(*current, mutation, context, std::move(*reuse),
                                                                         burst, installedWork);
                                            current.reset();
                                            reuse.reset();
                                        });
        d->reuse = {};
        co_await future;
        prepared = std::move(*result);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
    }
    if (prepared.error)
        std::rethrow_exception(prepared.error);
    const qsizetype bytes = prepared.utf8.size();
    // Dropped on a failed store, a large copy is still freed on a worker.
    AccountSnapshot next = std::move(prepared.document);
    LocalWorkIndex localWork = std::move(prepared.localWork);

    auto storing = options.redoable ? d->storage.writeUtf8Unsynced(accountKey_(*user), std::move(prepared.utf8))
                                    : d->storage.writeUtf8(accountKey_(*user), std::move(prepared.utf8));
    co_await std::move(storing);
    if (!alive || d->generation != generation)
        throw CalendarSyncFailure::accountChanged();

    install_(std::move(next), bytes);
    d->localWork = std::move(localWork);
    if (large && prepared.text && d->commitBursts > 0) {
        // The replaced document is the next commit's working copy when nothing else holds it.
        d->reuse.installedText = std::move(prepared.text);
        if ((d->reuse.previous = account_document::reclaim(std::move(current))))
            d->reuse.toInstalled = std::move(prepared.match);
    }
    ++d->revision;
    if (options.localMutation)
        ++d->localChanges;
    notify_();
    if (!alive || !options.localMutation)
        co_return;
    if (d->activity)
        d->activity(CalendarSyncActivity::localChange(pendingCount()));
    if (alive)
        scheduleLocalChangeSync();
}

Task<> AccountCalendarSyncEngine::resetRetryCycle_()
{
    auto committing = commit_(
        [](Json &document, const CalendarCommitContext &) {
            Json *outbox = document.contains("outbox") ? &document["outbox"] : nullptr;
            if (!outbox || !outbox->is_object())
                return;
            for (Json &entry : *outbox)
                if (entry.is_object())
                    entry["attempts"] = 0;
        },
        {});
    co_await std::move(committing);
}

Task<> AccountCalendarSyncEngine::completeGuestImport(QString dataEpoch, QString migrationId)
{
    checkGuestImportIdentity_(migrationId, dataEpoch);
    auto committing = commit_(
        [dataEpoch, migrationId](Json &document, const CalendarCommitContext &) {
            const QString refused = QStringLiteral("Wait for local imports to synchronize before removing their guest copies.");
            Json *migration = document.contains("guestMigration") ? &document["guestMigration"] : nullptr;
            const bool ready = migration && migration->is_object() &&
                               json::optString(*migration, "id") == migrationId &&
                               json::optString(document, "dataEpoch") == dataEpoch;
            if (!ready)
                throw CalendarSyncFailure(refused);
            if (const Json *own = json::find(*migration, "dataEpoch"); own && !own->is_null() && *own != Json(dataEpoch.toStdString()))
                throw CalendarSyncFailure(refused);
            (*migration)["completed"] = true;
        },
        {.localMutation = false, .allowGuestFinalization = true});
    co_await std::move(committing);
}

void AccountCalendarSyncEngine::endGuestImportFinalization() { d_->importFinalizing = false; }
