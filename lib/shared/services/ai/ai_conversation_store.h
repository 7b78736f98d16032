#pragma once

#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/shared_load.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class StorageService;

// One chat with the assistant. Its holder changes it in place and then tells
// the store (`AiConversationStore::changed`).
class AiConversation {
public:
    // A new conversation: a lower-case random id, no messages, updated now.
    AiConversation();
    ~AiConversation();
    AiConversation(const AiConversation &) = delete;
    AiConversation &operator=(const AiConversation &) = delete;

    // FormatError "Invalid conversation history" for a message whose role is not
    // "user" or "assistant" or whose text is not a string; TypeError for an id
    // or update time of the wrong kind; FormatError for an unreadable time.
    static std::unique_ptr<AiConversation> fromJson(const Json &map);
    Json toJson() const;

    QString id;
    // The unsent input.
    QString draft;
    bool calendarMode = true;
    Instant updatedAt;
    // Message objects, oldest first: {"role", "text", ...}.
    Json &messages() { return *messages_; }
    const Json &messages() const { return *messages_; }

private:
    std::unique_ptr<Json> messages_;
};

// The conversations of one data identity, stored as one document under the
// identity's key. One store per identity for the whole process.
class AiConversationStore : public Observable {
public:
    static constexpr int maxConversations = 100;
    static constexpr int maxMessages = 100;
    static constexpr qint64 saveDelayMs = 450;
    static inline const QString invalidHistoryMessage = QStringLiteral("Invalid conversation history");

    using StorageFactory = std::function<std::shared_ptr<StorageService>(const QString &key)>;

    explicit AiConversationStore(std::shared_ptr<StorageService> storage);
    ~AiConversationStore() override;

    // The store of that identity ("guest", "account:<user id>"), made on first use.
    static AiConversationStore &forIdentity(const QString &identity);
    // The server configuration's key of "mirvo.ai.conversations.v1." and the
    // identity encoded as a URI component.
    static QString storageKey(const QString &identity);
    // Where stores made from now on keep their document (none: the device's
    // preferences). Forgets the stores made so far; tests install memory storage.
    static void setStorageFactory(StorageFactory factory);

    // Loads once; a failed load is tried again by the next call.
    Task<> initialize();
    bool isLoaded() const { return loaded_; }

    // The selected conversation; there is always one once loaded.
    AiConversation &current();
    const std::vector<std::unique_ptr<AiConversation>> &conversations() const { return conversations_; }
    const QString &selectedId() const { return selectedId_; }
    const std::optional<QString> &lastSaveError() const { return lastSaveError_; }

    // After the current conversation changed: stamps it now, keeps its last 100
    // messages, puts the newest first and notifies. Cancels a pending delayed
    // write; with `debounce` writes 450 ms later, else the caller flushes.
    void changed(bool debounce = false);
    // Writes now, after every earlier write. False when the write failed or the
    // store is not loaded.
    Task<bool> flush();

private:
    Task<> load_();
    Task<bool> writeStep_();
    void sort_();
    Json document_() const;

    std::shared_ptr<StorageService> storage_;
    std::vector<std::unique_ptr<AiConversation>> conversations_;
    QString selectedId_;
    bool loaded_ = false;
    bool dirty_ = false;
    std::optional<QString> lastSaveError_;
    SharedLoad loading_;
    SerialChain writes_;
    ClockTimer saveTimer_;
    Lifetime lifetime_;
};
