/*
 * Keeps a text in memory in step with a JSON document in the active storage. The current text and
 * the text last written are held apart, and their difference drives saving. An edit arms a timer
 * that ends in a flush, and the flush runs a save loop; the loop and a synced install both count
 * as the one write in flight, which other flushes wait out. Edits, saves and installs are refused
 * until a load has finished, and a change of storage settles the old memo before it loads the new
 * one.
 */
#include "shared/services/account/memo_store.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

namespace {

struct StoredMemo {
    QString text;
    bool seeded = false;
    std::optional<Instant> updatedAt;
    std::optional<QString> unreadable;
};

// Throws FormatError for text that is not JSON, is not an object, or lacks a version equal to 1 or
// a string text. The version is compared as a double, so 1 and 1.0 pass while "1" and 2 do not.
StoredMemo decodeMemo(const QString &stored)
{
    const auto invalid = [] { return FormatError(QStringLiteral("Invalid memo data")); };
    Json document;
    try {
        document = json::parse(stored);
    } catch (const FormatError &) {
        throw invalid();
    }
    const Json *version = document.is_object() ? json::find(document, "version") : nullptr;
    const Json *text = document.is_object() ? json::find(document, "text") : nullptr;
    if (!version || !version->is_number() || version->get<double>() != 1.0 || !text || !text->is_string())
        throw invalid();
    StoredMemo memo;
    memo.text = json::fromStd(text->get<std::string>());
    const Json *seed = json::find(document, "defaultSeed");
    memo.seeded = seed && seed->is_boolean() && seed->get<bool>();
    if (const std::optional<QString> at = json::optString(document, "updatedAt"))
        memo.updatedAt = iso8601::parseInstant(*at);
    memo.unreadable = json::optString(document, "unreadable");
    return memo;
}

} // namespace

// One write in flight (a save loop or a synced install), for `flush` to wait on.
struct MemoStore::Write {
    Completion<> done;
};

MemoStore &MemoStore::instance()
{
    static MemoStore store(DevicePreferences::storage(guestKey));
    return store;
}

// guest_ is declared before active_ in the class, so the copy is made before the parameter is
// moved from. With the declarations swapped, guest_ would end up empty.
MemoStore::MemoStore(std::shared_ptr<StorageService> guestStorage, Clock &clock)
    : clock_(&clock), guest_(guestStorage), active_(std::move(guestStorage)), saveTimer_(clock)
{
}

// Coroutines still suspended find their watch false when they resume and return without touching
// members.
MemoStore::~MemoStore() { lifetime_.end(); }

void MemoStore::notify()
{
    if (!disposed_)
        notifyListeners();
}

// Without an argument the earlier default stays. activate relies on this: it sets defaultText_
// itself, even to none, and then calls this with nothing.
Task<> MemoStore::initialize(std::optional<QString> defaultText)
{
    if (defaultText)
        defaultText_ = std::move(defaultText);
    auto loading = load_.run([this] { return load(); });
    co_await std::move(loading);
}

Task<> MemoStore::load()
{
    const Lifetime::Watch alive = lifetime_.watch();
    // Used for the read, the guest check and the lookup of unsaved text. Seeding writes through
    // active_, which is still this storage because activate joins a running load before changing
    // it.
    const std::shared_ptr<StorageService> storage = active_;
    try {
        auto reading = storage->read();
        const std::optional<QString> stored = co_await std::move(reading);
        if (!alive)
            co_return;
        std::exception_ptr seedFailure;
        // A stored text that is no memo is set aside in the document (kept
        // with every later save) and the memo loads as never stored: one
        // damaged memo must not stop the account's other data from syncing.
        std::optional<StoredMemo> decoded;
        unreadable_.reset();
        if (stored) {
            try {
                decoded = decodeMemo(*stored);
                unreadable_ = decoded->unreadable;
            } catch (const FormatError &) {
                unreadable_ = *stored;
            }
        }
        if (decoded) {
            const StoredMemo &memo = *decoded;
            text_ = memo.text;
            savedText_ = memo.text;
            isDefault_ = memo.seeded;
            updatedAt_ = memo.updatedAt;
        } else {
            text_ = defaultText_.value_or(QString());
            savedText_ = text_;
            isDefault_ = true;
            updatedAt_.reset();
            // Only the guest's memo is seeded: an account's shows the default until edited.
            if (defaultText_ && storage == guest_) {
                const Instant now = clock_->now();
                try {
                    auto seeding = writeDocument(text_, now, true);
                    co_await std::move(seeding);
                    if (!alive)
                        co_return;
                    updatedAt_ = now;
                } catch (...) {
                    if (!alive)
                        co_return;
                    // A failed seed leaves the memo loaded but unsaved. With the default "Hi",
                    // text_ is "Hi" and savedText_ is empty, so dirty() holds and a later flush
                    // writes it.
                    savedText_.clear();
                    seedFailure = std::current_exception();
                }
            }
        }
        // The kept text goes over the loaded one while savedText_ stays as stored, so a difference
        // shows as dirty and activate saves it after the load.
        const auto unsaved = unsavedTexts_.find(storage);
        if (unsaved != unsavedTexts_.end()) {
            text_ = unsaved->second;
            unsavedTexts_.erase(unsaved);
        }
        loaded_ = true;
        error_ = seedFailure;
        notify();
    } catch (...) {
        if (alive)
            error_ = std::current_exception();
        throw;
    }
}

// Rewrites the whole document, so anything that must survive a save has to be added here again.
// Passing false for `seed` drops the mark, and the next load no longer takes the text for the
// default.
Task<> MemoStore::writeDocument(QString text, Instant at, bool seed)
{
    Json document = Json::object();
    document["version"] = 1;
    document["text"] = json::toStd(text);
    document["updatedAt"] = json::toStd(iso8601::formatUtc(at));
    if (seed)
        document["defaultSeed"] = true;
    if (unreadable_)
        document["unreadable"] = json::toStd(*unreadable_);
    const std::shared_ptr<StorageService> storage = active_;
    auto writing = storage->write(json::dumpString(document));
    co_await std::move(writing);
}

void MemoStore::edit(QString text)
{
    if (switching_ || !loaded_ || text == text_)
        return;
    text_ = std::move(text);
    ++revision_;
    saveTimer_.start(saveDelayMs, [this] {
        // The inner lambda takes the store as a parameter because parameters are copied into the
        // coroutine frame, while captures would be gone with the temporary lambda.
        runDetached([](MemoStore *store) -> Task<> {
            auto flushing = store->flush();
            co_await std::move(flushing);
        }(this));
    });
    notify();
}

Task<bool> MemoStore::flush()
{
    saveTimer_.stop();
    const Lifetime::Watch alive = lifetime_.watch();
    // The text can still be unsaved after the wait, and another waiter may have started the next
    // write, so both are looked at again. The local pointer keeps the Write alive once inFlight_
    // is reset.
    while (inFlight_) {
        const std::shared_ptr<Write> running = inFlight_;
        auto waiting = running->done.wait();
        co_await std::move(waiting);
        if (!alive)
            co_return false;
        if (!dirty())
            co_return !error_;
    }
    if (!loaded_)
        co_return false;
    if (!dirty())
        co_return true;
    auto saving = asWriteInFlight([this] { return saveLoop(); });
    co_return co_await std::move(saving);
}

// inFlight_ is set before the work starts, so that a flush begun meanwhile finds it. An exception
// is held back until inFlight_ is cleared and the waiters are released; thrown earlier, it would
// leave them waiting for good.
Task<bool> MemoStore::asWriteInFlight(std::function<Task<bool>()> work)
{
    const Lifetime::Watch alive = lifetime_.watch();
    const auto write = std::make_shared<Write>();
    inFlight_ = write;
    bool result = false;
    std::exception_ptr failure;
    try {
        auto running = work();
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive && inFlight_ == write)
        inFlight_.reset();
    write->done.complete();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

Task<bool> MemoStore::saveLoop()
{
    const Lifetime::Watch alive = lifetime_.watch();
    notify();
    // An edit made while a write runs is saved by the next turn.
    while (dirty()) {
        // The text is fixed for this turn. If the user types "abc" while "ab" is written,
        // savedText_ becomes "ab", dirty() stays true and the next turn writes "abc".
        const QString text = text_;
        const Instant now = clock_->now();
        try {
            auto writing = writeDocument(text, now, false);
            co_await std::move(writing);
        } catch (...) {
            if (!alive)
                co_return false;
            error_ = std::current_exception();
            notify();
            co_return false;
        }
        if (!alive)
            co_return false;
        savedText_ = text;
        updatedAt_ = now;
        isDefault_ = false;
        changes_.send({});
    }
    error_ = nullptr;
    notify();
    co_return true;
}

Task<> MemoStore::activate(std::shared_ptr<StorageService> storage, std::optional<QString> defaultText)
{
    defaultText_ = std::move(defaultText);
    if (!storage)
        storage = guest_;
    if (storage == active_) {
        auto loading = initialize();
        co_await std::move(loading);
        co_return;
    }
    const Lifetime::Watch alive = lifetime_.watch();
    switching_ = true;
    ++activation_;
    notify();
    std::exception_ptr failure;
    try {
        // The old load has to end first: flush saves nothing before it, and a late result would
        // overwrite the new memo's state.
        if (load_.isRunning() || load_.isDone()) {
            try {
                auto loading = load_.run([this] { return load(); });
                co_await std::move(loading);
            } catch (...) {
                // The memo being left; its failure no longer matters.
            }
            if (!alive)
                co_return;
        }
        bool saved = false;
        try {
            auto flushing = flush();
            saved = co_await std::move(flushing);
        } catch (...) {
        }
        if (!alive)
            co_return;
        // The key is the pointer itself, so the text comes back only when the same storage object
        // is activated again.
        if (!saved && dirty())
            unsavedTexts_[active_] = text_;

        // active_ must change before initialize, since load reads from it, and load_ must be reset
        // or the old load would be joined. With loaded_ false, no flush can write the emptied text
        // to the new storage.
        saveTimer_.stop();
        active_ = storage;
        loaded_ = false;
        text_.clear();
        savedText_.clear();
        updatedAt_.reset();
        error_ = nullptr;
        isDefault_ = true;
        revision_ = 0;
        load_.reset();
        notify();

        auto loading = initialize();
        co_await std::move(loading);
        if (!alive)
            co_return;
        if (dirty()) {
            auto flushing = flush();
            co_await std::move(flushing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // Cleared before the failure is rethrown, because edits and synced installs are refused as
    // long as it is set.
    switching_ = false;
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

Task<bool> MemoStore::replaceFromSync(QString text, std::function<bool()> current, PersonalMergeLabels labels)
{
    if (switching_ || !loaded_ || dirty() || inFlight_ || (current && !current()))
        co_return false;
    auto installing = asWriteInFlight([this, text = std::move(text), labels = std::move(labels)] {
        return syncedInstall(text, labels);
    });
    co_return co_await std::move(installing);
}

// Memory changes only after the write has succeeded. A failed write returns false and leaves
// text_, savedText_ and error_ alone.
Task<bool> MemoStore::syncedInstall(QString remote, PersonalMergeLabels labels)
{
    const Lifetime::Watch alive = lifetime_.watch();
    const QString base = text_;
    const qint64 revision = revision_;
    const Instant now = clock_->now();
    try {
        auto writing = writeDocument(remote, now, false);
        co_await std::move(writing);
    } catch (...) {
        co_return false;
    }
    if (!alive)
        co_return false;
    savedText_ = remote;
    // Such an edit leaves nothing dirty, so no save loop will announce it and the event is sent
    // from here.
    const bool editedToRemote = revision_ != revision && text_ == remote;
    // Without an edit during the write this is the remote text; with one, the
    // edit stays on top of it (and unsaved, so the pending save stores it).
    text_ = PersonalNoteTextMerge(std::move(labels)).merge(base, text_, remote);
    ++revision_;
    updatedAt_ = now;
    isDefault_ = false;
    error_ = nullptr;
    if (editedToRemote)
        changes_.send({});
    notify();
    co_return true;
}

// A write already running is not cancelled, and pending text is not saved; a caller that wants it
// stored has to flush first.
void MemoStore::dispose()
{
    saveTimer_.stop();
    changes_.close();
    disposed_ = true;
}
