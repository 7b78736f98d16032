/*
 * Looks for an answer in the run's cache, then in a read already in flight, and only then in the
 * preferences store. All three sit in one State that read and dismiss hold by shared pointer, so a
 * read or write under way can outlast the HintBubbleStore that began it.
 */
#include "shared/services/storage/hint_bubble_store.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/completion.h"

#include <QDebug>
#include <QHash>

namespace {

const QString kClosed = QStringLiteral("true");

} // namespace

struct HintBubbleStore::State {
    PreferencesProvider provider;
    std::shared_ptr<PreferencesStore> preferences;
    QHash<QString, bool> answers;
    // An id is here only while its read runs; read takes it out again.
    QHash<QString, std::shared_ptr<Completion<bool>>> pending;

    std::shared_ptr<PreferencesStore> store()
    {
        if (!preferences && provider) {
            try {
                preferences = provider();
            } catch (const std::exception &e) {
                qDebug() << "hint bubbles: no preferences store:" << e.what();
            }
        }
        return preferences;
    }
};

HintBubbleStore::HintBubbleStore(PreferencesProvider provider) : d_(std::make_shared<State>())
{
    d_->provider = std::move(provider);
}

HintBubbleStore::~HintBubbleStore() = default;

HintBubbleStore &HintBubbleStore::instance()
{
    static HintBubbleStore store([] { return DevicePreferences::store(); });
    return store;
}

std::optional<bool> HintBubbleStore::cached(const QString &hintId) const
{
    const auto it = d_->answers.constFind(hintId);
    if (it == d_->answers.cend())
        return std::nullopt;
    return *it;
}

Task<bool> HintBubbleStore::isDismissed(QString hintId)
{
    if (const std::optional<bool> known = cached(hintId))
        co_return *known;
    std::shared_ptr<Completion<bool>> pending = d_->pending.value(hintId);
    if (!pending) {
        pending = std::make_shared<Completion<bool>>();
        // Inserted before the read starts: a read that finished without suspending would otherwise
        // find no entry to complete, and the caller would wait forever.
        d_->pending.insert(hintId, pending);
        runDetached(read(d_, hintId));
    }
    auto answered = pending->wait();
    co_return co_await std::move(answered);
}

Task<> HintBubbleStore::read(std::shared_ptr<State> state, QString hintId)
{
    // Stays false when there is no store or the read throws, and is cached like a real answer, so
    // the id is not read again in this run.
    bool closed = false;
    try {
        if (std::shared_ptr<PreferencesStore> store = state->store()) {
            auto reading = store->get(storageKey(hintId));
            const std::optional<QString> value = co_await std::move(reading);
            // A missing value compares unequal, so only the exact text "true" counts as closed.
            closed = value == kClosed;
        }
    } catch (const std::exception &e) {
        qDebug() << "hint bubbles: reading" << hintId << "failed:" << e.what();
    }
    const std::shared_ptr<Completion<bool>> pending = state->pending.take(hintId);
    // A close made while the read ran has already answered for the id.
    if (!state->answers.contains(hintId))
        state->answers.insert(hintId, closed);
    // Completes with the cached answer, not the local one: after a dismiss during the read, closed
    // may be false while the cache holds true.
    if (pending)
        pending->complete(state->answers.value(hintId));
}

Task<> HintBubbleStore::dismiss(QString hintId)
{
    const std::shared_ptr<State> state = d_;
    // Set before the write is awaited, so cached and a read in flight see the close meanwhile.
    state->answers.insert(hintId, true);
    try {
        if (std::shared_ptr<PreferencesStore> store = state->store()) {
            auto writing = store->set(storageKey(hintId), kClosed);
            co_await std::move(writing);
        }
    } catch (const std::exception &e) {
        qDebug() << "hint bubbles: storing" << hintId << "failed:" << e.what();
    }
}
