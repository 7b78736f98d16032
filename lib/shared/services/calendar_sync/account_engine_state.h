#pragma once

// The private state of AccountCalendarSyncEngine, shared by its sources only.

#include "shared/models/workspace.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/calendar_sync/calendar_sync_preferences_storage.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"
#include "shared/utils/lifetime.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThreadPool>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

// The last re-read of passive snapshot targets; in memory only.
struct PassiveCheckpoint {
    QString dataEpoch;
    Json scope;
    qint64 localChanges = 0;
    Instant startedAt;
    std::set<std::pair<std::string, std::string>> verified;
};

// The time-out of one request in flight, listed with its engine while both live.
struct RequestTimeout {
    RequestTimeout(Clock &clock, std::set<ClockTimer *> &list, Lifetime::Watch engineAlive)
        : timer(clock), registry(&list), alive(std::move(engineAlive))
    {
        registry->insert(&timer);
    }
    ~RequestTimeout()
    {
        if (alive)
            registry->erase(&timer);
    }
    RequestTimeout(const RequestTimeout &) = delete;
    RequestTimeout &operator=(const RequestTimeout &) = delete;

    ClockTimer timer;
    std::set<ClockTimer *> *registry;
    Lifetime::Watch alive;
};

// Positions in a document's records map of the records that may hold local
// work: a draft, a delete, a conflict or a workflow marker (a key with a
// leading '_'). The others are plain server copies, which a round with nothing
// to do need not read; the exact tests still run on those named here.
using LocalWorkIndex = std::shared_ptr<const std::vector<std::size_t>>;

// Records by id, indexed on the first look-up: the map finds a key by scanning,
// and most steps look none up.
class LazyRecordIndex {
public:
    explicit LazyRecordIndex(const Json *records) : records_(records) {}
    const Json *operator()(const std::string &id)
    {
        if (byId_.empty() && records_)
            for (auto it = records_->begin(); it != records_->end(); ++it)
                byId_.emplace(it.key(), &it.value());
        const auto found = byId_.find(id);
        return found == byId_.end() ? nullptr : found->second;
    }

private:
    const Json *records_;
    std::unordered_map<std::string_view, const Json *> byId_;
};

// What one commit leaves the next while commits follow one another (a round,
// a push, a pull): the document the installed one replaced, brought up to
// date in place of a copy of the installed one, and the installed document's
// text, whose unchanged parts the next text copies in place of encoding them.
struct CommitReuse {
    // The engine's alone: no snapshot holds it.
    std::unique_ptr<Json> previous;
    // How the installed document matches `previous`; none: not matched yet.
    std::shared_ptr<const json::LayerMatch> toInstalled;
    // The installed document's text; none: not written by a commit.
    std::shared_ptr<const json::LayeredText> installedText;
};

struct AccountCalendarSyncEngine::State {
    State(ApiConfiguration configuration, std::shared_ptr<CalendarSyncDiagnostics> diagnostics,
          std::shared_ptr<PreferencesStore> store, Options options);

    ApiConfiguration configuration;
    std::shared_ptr<CalendarSyncDiagnostics> diagnostics;
    CalendarSyncPreferencesStorage storage;
    Clock *clock;
    std::optional<QSslConfiguration> tls;
    // Made on the first request; deleting it aborts what is in flight.
    std::unique_ptr<QNetworkAccessManager> http;

    std::optional<QString> roundId;
    std::optional<CalendarSyncFailure> lastFailure;
    std::optional<QString> userId;
    std::optional<QString> token;

    // The installed document, never null (an empty map while no account is loaded).
    AccountSnapshot document;
    // The size of its last encoding (0: not encoded here); picks inline or worker commits.
    qsizetype documentBytes = 0;
    // Caches of the installed document, dropped by every replacement.
    mutable std::optional<QList<CalendarAccountCalendar>> calendars;
    mutable std::optional<int> pendingCount;
    mutable std::optional<std::shared_ptr<const Workspace>> archive;
    // Of the installed document; a commit hands in the one its worker made.
    mutable LocalWorkIndex localWork;

    // The index of `snapshot`, kept when it is the installed document.
    LocalWorkIndex localWorkIn(const AccountSnapshot &snapshot) const;

    // Open bursts of commits; `reuse` is kept only while one is.
    int commitBursts = 0;
    CommitReuse reuse;
    // Lets go of `reuse`, a large document on a worker.
    void dropCommitReuse();

    // Shared with the steps that wait for a turn, so that a step resumed after
    // the engine was destroyed still releases its turn into a live chain.
    std::shared_ptr<SerialChain> commits = std::make_shared<SerialChain>();
    qint64 generation = 0;
    qint64 revision = 0;
    qint64 localChanges = 0;
    qint64 coveredLocalChanges = 0;
    std::optional<qint64> acknowledgedSnapshotSeq;

    bool signingOut = false;
    bool sharingBusy = false;
    bool importFinalizing = false;
    bool foreground = true;
    bool roundRunning = false;
    // The last push stopped at its step cap with work left: another round follows at once.
    bool morePushWork = false;
    bool disposed = false;
    std::optional<PassiveCheckpoint> checkpoint;
    std::optional<QString> message;
    QString phase = QStringLiteral("IDLE");
    std::function<void(const CalendarSyncActivity &)> activity;
    // The round in progress, which requests join; its serial tells a round's
    // end whether the slot still holds it.
    std::optional<Completion<>> runningRound;
    quint64 roundSerial = 0;
    std::unique_ptr<ClockTimer> periodicTimer;
    std::unique_ptr<ClockTimer> localChangeTimer;
    std::set<ClockTimer *> requestTimeouts;

    Lifetime lifetime;
};

// Commits that follow one another, for as long as it lives: a round, a push, a pull.
class AccountCalendarSyncEngine::CommitBurst {
public:
    explicit CommitBurst(State &state) : d_(&state), alive_(state.lifetime.watch()) { ++d_->commitBursts; }
    ~CommitBurst()
    {
        if (alive_ && --d_->commitBursts == 0)
            d_->dropCommitReuse();
    }
    CommitBurst(const CommitBurst &) = delete;
    CommitBurst &operator=(const CommitBurst &) = delete;

private:
    State *d_;
    Lifetime::Watch alive_;
};

namespace account_document {

// The one thread that decodes, copies and frees large documents and replies.
// The allocator keeps what is freed for the threads of the arena it came
// from: trees built on whichever pool thread was free spread over many
// arenas, and the process kept several documents' worth of freed memory.
QThreadPool *documentWorker();

// An installed document. One whose encoding held `workerThresholdBytes` or
// more is freed on a worker when its last holder lets go: freeing tens of
// thousands of nodes takes longer than a frame.
AccountSnapshot share(Json document, qsizetype encodedBytes);
// The document of a large snapshot (one `share` made at the threshold or
// above) when `snapshot` was its last holder, for the engine to change; none
// while anything else holds it, which then frees it as usual.
std::unique_ptr<Json> reclaim(AccountSnapshot snapshot);
// Frees a document, on the worker.
void discard(std::unique_ptr<Json> document);
// Frees what only `doomed` holds on the worker (here without an application):
// large trees and texts take long to free, and what the worker made is best
// freed there, not in this thread's malloc caches.
template <typename T> void discard(std::shared_ptr<T> doomed)
{
    if (!doomed || !QCoreApplication::instance())
        return;
    documentWorker()->start([doomed = std::move(doomed)]() mutable { doomed.reset(); });
}
const AccountSnapshot &empty();
bool isEmpty(const Json &document);
// Records with a draft or a pending delete, plus queued commands.
int pendingCount(const Json &document);
int pendingCount(const Json &document, const std::vector<std::size_t> &localWork);
int conflictCount(const Json &document);
int conflictCount(const Json &document, const std::vector<std::size_t> &localWork);

LocalWorkIndex localWorkOf(const Json &document);
// Calls `visit(key, record)` for each record `localWork` names, in the map's order.
template <typename Visit>
void visitLocalWork(const Json &document, const std::vector<std::size_t> &localWork, Visit &&visit)
{
    const Json *records = json::find(document, "records");
    if (!records || !records->is_object())
        return;
    const auto &entries = records->get_ref<const Json::object_t &>();
    for (const std::size_t position : localWork) {
        const auto &entry = *(entries.begin() + std::ptrdiff_t(position));
        visit(entry.first, entry.second);
    }
}
// `todoIntents` holds at least one entry.
bool hasTodoIntents(const Json &document);

} // namespace account_document
