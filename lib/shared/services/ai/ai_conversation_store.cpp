/*
 * Keeps the assistant conversations of each identity in memory and persists them as one JSON
 * document. Loading parses, sorts and trims that document; afterwards callers edit the selected
 * conversation in place and report it through changed, which marks the store dirty and may
 * schedule a delayed flush. Flushes take turns on a serial chain, and each write compares the
 * document with the text it stored to find edits made meanwhile. Code that resumes after a wait or
 * runs from a timer checks a lifetime watch before it touches the store, which may be gone by
 * then.
 */
#include "shared/services/ai/ai_conversation_store.h"

#include "shared/services/platform/api_configuration.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/storage_service.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QHash>
#include <QUrl>
#include <algorithm>

namespace {

struct ConversationRegistry {
    AiConversationStore::StorageFactory factory;
    // Keyed by the full storage key, not the bare identity, so the same identity under a
    // configuration with another key gets another store.
    QHash<QString, std::shared_ptr<AiConversationStore>> stores;
};

ConversationRegistry &registry()
{
    // Built on the first call, so it does not depend on the initialization order of other static
    // objects.
    static ConversationRegistry r;
    return r;
}

bool newestFirst(const std::unique_ptr<AiConversation> &a, const std::unique_ptr<AiConversation> &b)
{
    // Strictly greater: equal times count as equivalent, and the stable sorts then keep their
    // present order.
    return a->updatedAt > b->updatedAt;
}

void keepLastMessages(Json &messages)
{
    // The size is unsigned, so it is converted before subtracting. With 103 messages the excess is
    // 3 and the three oldest go; with 40 it is -60 and nothing is erased.
    const auto excess = qsizetype(messages.size()) - AiConversationStore::maxMessages;
    if (excess > 0)
        messages.erase(messages.begin(), messages.begin() + excess);
}

} // namespace

// ---- AiConversation

AiConversation::AiConversation()
    : id(uuid::newV4().toLower()), updatedAt(Clock::instance().now()), messages_(std::make_unique<Json>(Json::array()))
{
}

// Defined here because unique_ptr needs the complete Json type to delete it, and the header
// includes only json_fwd.h.
AiConversation::~AiConversation() = default;

std::unique_ptr<AiConversation> AiConversation::fromJson(const Json &map)
{
    const Json &object = json::requireObject(map, AiConversationStore::invalidHistoryMessage);
    // The fresh random id and current time are placeholders that the stored values replace. A
    // throw below destroys the half-filled conversation.
    auto conversation = std::make_unique<AiConversation>();
    conversation->id = json::requireString(object, "id", QStringLiteral("Invalid conversation id"));
    const QString updated = json::requireString(object, "updatedAt", QStringLiteral("Invalid conversation time"));
    const std::optional<Instant> updatedAt = iso8601::parseInstant(updated);
    if (!updatedAt)
        throw FormatError(QStringLiteral("Invalid conversation time"));
    conversation->updatedAt = *updatedAt;
    // Draft and mode are optional: without them the conversation loads with an empty draft and
    // calendar mode on.
    conversation->draft = json::optString(object, "draft").value_or(QString());
    conversation->calendarMode = json::optBool(object, "calendarMode").value_or(true);
    const Json *messages = json::find(object, "messages");
    if (!messages || !messages->is_array())
        throw FormatError(AiConversationStore::invalidHistoryMessage);
    for (const Json &message : *messages) {
        if (!message.is_object())
            throw FormatError(AiConversationStore::invalidHistoryMessage);
        const Json *role = json::find(message, "role");
        const Json *text = json::find(message, "text");
        // The null and type tests come first, so role and text are dereferenced only when present.
        if (!role || !role->is_string() || (*role != "user" && *role != "assistant") || !text || !text->is_string())
            throw FormatError(AiConversationStore::invalidHistoryMessage);
        // The whole object is copied, so keys beyond role and text survive a load and the next
        // save.
        conversation->messages().push_back(message);
    }
    return conversation;
}

Json AiConversation::toJson() const
{
    return Json{{"id", json::toStd(id)},
                {"draft", json::toStd(draft)},
                {"calendarMode", calendarMode},
                {"updatedAt", json::toStd(iso8601::formatUtc(updatedAt))},
                {"messages", *messages_}};
}

// ---- AiConversationStore

AiConversationStore::AiConversationStore(std::shared_ptr<StorageService> storage) : storage_(std::move(storage)) {}

// Ends the lifetime before the members are destroyed, so that pending timers and suspended
// coroutines holding a watch find it over.
AiConversationStore::~AiConversationStore() { lifetime_.end(); }

AiConversationStore &AiConversationStore::forIdentity(const QString &identity)
{
    ConversationRegistry &r = registry();
    const QString key = storageKey(identity);
    // Inserts an empty pointer for a new key and fills it in place. If making the storage throws,
    // the entry stays empty and the next call tries again.
    std::shared_ptr<AiConversationStore> &store = r.stores[key];
    if (!store)
        store = std::make_shared<AiConversationStore>(r.factory ? r.factory(key) : DevicePreferences::storage(key));
    return *store;
}

QString AiConversationStore::storageKey(const QString &identity)
{
    // As a URI component is encoded: these marks stay as they are.
    const QByteArray encoded = QUrl::toPercentEncoding(identity, QByteArrayLiteral("!*'()"));
    // For "account:42" the encoded part is "account%3A42". Percent-encoding yields plain ASCII, so
    // fromLatin1 loses nothing.
    return ApiConfiguration::current().storageKey(QStringLiteral("mirvo.ai.conversations.v1.") +
                                                  QString::fromLatin1(encoded));
}

void AiConversationStore::setStorageFactory(StorageFactory factory)
{
    ConversationRegistry &r = registry();
    r.factory = std::move(factory);
    // Drops the registry's ownership, so a reference obtained earlier from forIdentity must not be
    // used after this.
    r.stores.clear();
}

Task<> AiConversationStore::initialize()
{
    auto loading = loading_.run([this] { return load_(); });
    co_await std::move(loading);
}

// Builds everything in locals and installs it at the end. A document that is refused therefore
// leaves the store unloaded, and since writeStep_ writes nothing until it is loaded, the stored
// text is not overwritten.
Task<> AiConversationStore::load_()
{
    const auto alive = lifetime_.watch();
    auto reading = storage_->read();
    const std::optional<QString> stored = co_await std::move(reading);
    if (!alive)
        co_return;
    std::vector<std::unique_ptr<AiConversation>> kept;
    QString selected;
    if (stored) {
        Json document;
        try {
            document = json::parse(*stored);
        } catch (const std::exception &) {
            throw FormatError(invalidHistoryMessage);
        }
        // The version is read only from an object; a missing version is refused like a wrong one.
        const std::optional<qint64> version = document.is_object() ? json::optInt(document, "version") : std::nullopt;
        if (!version || *version != 1)
            throw FormatError(invalidHistoryMessage);
        const Json *list = json::find(document, "conversations");
        if (!list || !list->is_array())
            throw FormatError(invalidHistoryMessage);
        for (const Json &item : *list)
            kept.push_back(AiConversation::fromJson(item));
        selected = json::optString(document, "selectedId").value_or(QString());
        // Sorted before the cut, so that the oldest conversations are the ones dropped.
        std::stable_sort(kept.begin(), kept.end(), newestFirst);
        if (qsizetype(kept.size()) > maxConversations) {
            // The selected conversation survives the cut. With 120 conversations and the selected
            // one at index 110, it is moved out, resize keeps 0 to 99, and it replaces the one at
            // 99. The emptied slot lies beyond the cut, so the next sort meets no null pointer.
            const auto selectedAt = std::find_if(kept.begin(), kept.end(),
                                                 [&](const auto &c) { return c->id == selected; });
            std::unique_ptr<AiConversation> selectedOne;
            if (selectedAt != kept.end() && selectedAt - kept.begin() >= maxConversations)
                selectedOne = std::move(*selectedAt);
            kept.resize(maxConversations);
            if (selectedOne) {
                kept.back() = std::move(selectedOne);
                std::stable_sort(kept.begin(), kept.end(), newestFirst);
            }
        }
        for (auto &conversation : kept)
            keepLastMessages(conversation->messages());
    }
    conversations_ = std::move(kept);
    selectedId_ = selected;
    // Sets up what current() relies on: at least one conversation and a selectedId_ that matches
    // one. An id that matches nothing falls back to the newest. Neither repair marks the store
    // dirty.
    if (conversations_.empty())
        conversations_.push_back(std::make_unique<AiConversation>());
    if (std::none_of(conversations_.begin(), conversations_.end(), [&](const auto &c) { return c->id == selectedId_; }))
        selectedId_ = conversations_.front()->id;
    loaded_ = true;
    notifyListeners();
}

// Throws before the first load, when the list is still empty; changed() does the same, because it
// starts here.
AiConversation &AiConversationStore::current()
{
    for (auto &conversation : conversations_)
        if (conversation->id == selectedId_)
            return *conversation;
    throw StateError(QStringLiteral("The conversations are not loaded"));
}

void AiConversationStore::sort_() { std::stable_sort(conversations_.begin(), conversations_.end(), newestFirst); }

void AiConversationStore::changed(bool debounce)
{
    AiConversation &conversation = current();
    conversation.updatedAt = Clock::instance().now();
    keepLastMessages(conversation.messages());
    // Sorting moves the owning pointers, not the conversations, so references from current() stay
    // valid.
    sort_();
    // Set before the listeners run, so that a flush started by one of them finds something to
    // write.
    dirty_ = true;
    notifyListeners();
    // Each call restarts the delay: debounced changes at 0, 200 and 400 ms lead to one write at
    // 850 ms.
    saveTimer_.stop();
    if (debounce) {
        const auto alive = lifetime_.watch();
        // The coroutine lambda takes the store as a parameter, because parameters are copied into
        // the coroutine's frame, while captures would die with the temporary closure.
        saveTimer_.start(saveDelayMs, [this, alive] {
            if (alive)
                runDetached([](AiConversationStore *store) -> Task<> {
                    auto flushing = store->flush();
                    co_await std::move(flushing);
                }(this));
        });
    }
}

// The counterpart of load_, which accepts only version 1 and reads a null selectedId as an empty
// one.
Json AiConversationStore::document_() const
{
    Json list = Json::array();
    for (const auto &conversation : conversations_)
        list.push_back(conversation->toJson());
    return Json{{"version", 1},
                {"selectedId", selectedId_.isEmpty() ? Json() : Json(json::toStd(selectedId_))},
                {"conversations", std::move(list)}};
}

Task<bool> AiConversationStore::flush()
{
    saveTimer_.stop();
    const auto alive = lifetime_.watch();
    // The turn is held until this coroutine ends, so a later flush starts its write step only
    // after this one is done.
    auto turn = co_await writes_.acquire();
    if (!alive)
        co_return false;
    auto writing = writeStep_();
    const bool written = co_await std::move(writing);
    co_return written;
}

Task<bool> AiConversationStore::writeStep_()
{
    if (!loaded_)
        co_return false;
    // Reached when an earlier flush in the queue has already written this one's changes.
    if (!dirty_)
        co_return !lastSaveError_.has_value();
    const auto alive = lifetime_.watch();
    // The text is fixed before the write suspends; conversations may change while it runs.
    const QString text = json::dumpString(document_());
    try {
        auto writing = storage_->write(text);
        co_await std::move(writing);
    } catch (const MirvoError &error) {
        if (alive) {
            lastSaveError_ = error.message();
            notifyListeners();
        }
        // dirty_ stays set, so the next flush writes again; no retry is scheduled here.
        co_return false;
    } catch (const std::exception &error) {
        if (alive) {
            lastSaveError_ = QString::fromUtf8(error.what());
            notifyListeners();
        }
        co_return false;
    }
    // The text was stored although the store is gone, so this still counts as written.
    if (!alive)
        co_return true;
    // If a draft grew from "a" to "ab" during the write, the two texts differ and the store stays
    // dirty.
    dirty_ = json::dumpString(document_()) != text;
    lastSaveError_.reset();
    notifyListeners();
    // The follow-up goes through a timer because the caller still holds the turn: awaiting flush()
    // here would wait for itself.
    if (dirty_)
        saveTimer_.start(0, [this, alive] {
            if (alive)
                runDetached([](AiConversationStore *store) -> Task<> {
                    auto flushing = store->flush();
                    co_await std::move(flushing);
                }(this));
        });
    co_return true;
}
