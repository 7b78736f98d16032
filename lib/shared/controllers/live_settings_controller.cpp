/*
 * Shows changed settings immediately by laying pending values over the stored record while their
 * writes run. An update enters the pending maps and notifies, then either writes at once or joins
 * a queue that a timer, the next direct update or disposal flushes as one write. A revision number
 * per key decides which update may take a pending value away again. The shared Data block holds
 * all state, so writes still running can finish after the controller is gone.
 */
#include "shared/controllers/live_settings_controller.h"

#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QHash>
#include <optional>
#include <vector>

namespace {
// Keeps bag keys apart from top-level keys of the same name in the single revision map.
const QString kBagPrefix = QStringLiteral("japan.");
constexpr const char *kBag = "japan";

void putOver(Json &target, const Json &part)
{
    for (auto it = part.begin(); it != part.end(); ++it)
        target[it.key()] = it.value();
}
} // namespace

struct LiveSettingsController::Data {
    WorkspaceRepository *repository;
    LiveSettingsController *owner;
    Json pendingTop = Json::object();
    Json pendingBag = Json::object();
    QHash<QString, qint64> keyRevisions;
    qint64 revision = 0;
    std::optional<AppSettings> cached;
    std::optional<AppSettings> cachedBase;
    bool disposed = false;
    ClockTimer timer;
    Json queuedTop = Json::object();
    Json queuedBag = Json::object();
    std::vector<Completion<>> waiting;

    void notify()
    {
        // Cleared by the destructor, because an unfinished update can reach this after the
        // controller has gone.
        if (!disposed && owner)
            owner->notifyListeners();
    }
};

LiveSettingsController::LiveSettingsController(WorkspaceRepository &repository) : d_(std::make_shared<Data>())
{
    d_->repository = &repository;
    d_->owner = this;
}

LiveSettingsController::~LiveSettingsController()
{
    dispose();
    d_->owner = nullptr;
}

AppSettings LiveSettingsController::settings() const
{
    const AppSettings &base = d_->repository->workspace().settings();
    if (d_->pendingTop.empty() && d_->pendingBag.empty())
        return base;
    // A pending change resets the cache, and comparing the base catches a stored record that
    // changed underneath it.
    if (d_->cached && d_->cachedBase && d_->cachedBase->isSameRecord(base))
        return *d_->cached;
    Json changes = d_->pendingTop;
    if (!d_->pendingBag.empty()) {
        // The whole stored bag with the pending keys over it: the bag is
        // replaced whole by copyWith, so nothing else of it may be lost.
        Json bag = base.japan().toJson();
        // With a stored bag of {a: 1, b: 2} and b: 3 pending, the result is {a: 1, b: 3}.
        putOver(bag, d_->pendingBag);
        changes[kBag] = std::move(bag);
    }
    d_->cached = base.copyWith(changes);
    d_->cachedBase = base;
    return *d_->cached;
}

void LiveSettingsController::flush(const std::shared_ptr<Data> &d)
{
    d->timer.stop();
    if (d->waiting.empty())
        return;
    // The queue is emptied before the write starts, so a change arriving meanwhile opens a new
    // batch with its own waiters.
    auto waiting = std::move(d->waiting);
    d->waiting.clear();
    Json write = d->queuedTop;
    if (!d->queuedBag.empty())
        write[kBag] = d->queuedBag;
    d->queuedTop = Json::object();
    d->queuedBag = Json::object();
    // The lambda captures nothing: the task and waiters are parameters, which live in the
    // coroutine's frame after this function returns.
    auto run = [](Task<> task, std::vector<Completion<>> waiters) -> Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            const auto error = std::current_exception();
            for (auto &w : waiters)
                w.fail(error);
            co_return;
        }
        for (auto &w : waiters)
            w.complete();
    };
    // Started now, so the write takes its place in the repository's queue at once.
    run(d->repository->updateSettings(std::move(write)), std::move(waiting));
}

Task<> LiveSettingsController::update(Json changes, bool coalesce)
{
    // Holds the data across the awaits below; from here on the code must use d and not the
    // controller's members.
    auto d = d_;
    Json top = Json::object();
    Json bag = Json::object();
    if (changes.is_object()) {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.key() != kBag)
                top[it.key()] = it.value();
        }
        if (auto it = changes.find(kBag); it != changes.end()) {
            // Thrown before any state is touched, so a malformed bag leaves nothing pending.
            if (!it->is_object())
                throw TypeError(QStringLiteral("The preferences changes must be a map"));
            bag = *it;
        }
    }
    if (top.empty() && bag.empty())
        co_return;

    // If update 1 and then update 2 set the same key, the key carries 2. Update 1 finds a foreign
    // number when it ends and leaves the value for update 2 to remove.
    const qint64 r = ++d->revision;
    for (auto it = top.begin(); it != top.end(); ++it)
        d->keyRevisions.insert(QString::fromStdString(it.key()), r);
    for (auto it = bag.begin(); it != bag.end(); ++it)
        d->keyRevisions.insert(kBagPrefix + QString::fromStdString(it.key()), r);
    putOver(d->pendingTop, top);
    putOver(d->pendingBag, bag);
    d->cached.reset();
    d->notify();

    std::exception_ptr failure;
    try {
        if (!coalesce) {
            // Queued older changes go first, so they cannot overwrite this newer one.
            flush(d);
            Json write = top;
            if (!bag.empty())
                write[kBag] = bag;
            co_await d->repository->updateSettings(std::move(write));
        } else {
            Completion<> done;
            putOver(d->queuedTop, top);
            putOver(d->queuedBag, bag);
            d->waiting.push_back(done);
            // The timer sits inside Data, so a strong pointer here would make Data own itself.
            std::weak_ptr<Data> weak = d;
            d->timer.start(kCoalesceMs, [weak] {
                if (auto data = weak.lock())
                    flush(data);
            });
            co_await done.wait();
        }
    } catch (...) {
        // Held back because the pending values must be cleared after a failure too.
        failure = std::current_exception();
    }

    bool ownedAny = false;
    for (auto it = top.begin(); it != top.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (d->keyRevisions.value(key) == r) {
            d->keyRevisions.remove(key);
            d->pendingTop.erase(it.key());
            ownedAny = true;
        }
    }
    for (auto it = bag.begin(); it != bag.end(); ++it) {
        const QString key = kBagPrefix + QString::fromStdString(it.key());
        if (d->keyRevisions.value(key) == r) {
            d->keyRevisions.remove(key);
            d->pendingBag.erase(it.key());
            ownedAny = true;
        }
    }
    // After a failure the base is unchanged, so a kept cache would still show the dropped values
    // while other keys are pending.
    d->cached.reset();
    d->notify();
    // An error is passed on only if at least one key still belonged to this update; when later
    // updates replaced them all, it ends quietly.
    if (failure && ownedAny)
        std::rethrow_exception(failure);
}

void LiveSettingsController::dispose()
{
    if (d_->disposed)
        return;
    // Set before the flush, so the last write still goes out but listeners hear nothing more.
    d_->disposed = true;
    flush(d_);
}
