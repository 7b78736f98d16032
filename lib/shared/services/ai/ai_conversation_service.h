#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/shared_json.h"
#include "shared/services/ai/ai_calendar_proposal.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AiSettingsStore;
class DataSyncService;
class MirvoEventService;

// What one turn of the assistant answered.
struct AiConversationReply {
    QString text;
    std::vector<AiCalendarProposal> proposals;
    // A search or analysis shows its events, even none, as a result list.
    std::vector<CalendarEvent> events;
    bool showResults = false;
    SharedJson search;
    SharedJson analysis;
    SharedJson analysisPresentation;
    // A toolbar item name the turn asks to open.
    std::optional<QString> feature;

    // The stored assistant message: {"role": "assistant", "text", "proposals"
    // when any, "events" (the first 5), "resultCount", "noResults" and "search"
    // for results, "analysis", "analysisPresentation", "feature" when present}.
    Json toMessage() const;
};

// Sends one request with the conversation's history to the assistant. The
// assistant's gateway is not part of this build: the shipped service answers
// every request with unavailableMessage. Tests install doubles with setFactory.
class AiConversationService {
public:
    static inline const QString unavailableMessage = QStringLiteral("The assistant is unavailable.");

    using Factory = std::function<std::unique_ptr<AiConversationService>(AiSettingsStore *, DataSyncService *)>;

    // `settings` none: the shared store.
    AiConversationService(AiSettingsStore *settings = nullptr, DataSyncService *account = nullptr);
    virtual ~AiConversationService();
    AiConversationService(const AiConversationService &) = delete;
    AiConversationService &operator=(const AiConversationService &) = delete;

    // Made through the installed factory, else the shipped form.
    static std::unique_ptr<AiConversationService> create(AiSettingsStore *settings, DataSyncService *account);
    static void setFactory(Factory factory);

    // The model's history from a conversation's stored messages: of the last 8,
    // those of a user or assistant that are not errors and carry content or a
    // card, as {"role", "content", "cardJSON" when there is a card}.
    static Json buildHistory(const Json &messages);

    // The current stored event or occurrence of a result or proposal event; none
    // when it is gone, hidden, or a series named without an occurrence.
    static std::optional<CalendarEvent> resolveSearchEvent(const MirvoEventService &events, const CalendarEvent &event,
                                                           const QString &zone);

    virtual Task<AiConversationReply> send(MirvoEventService &events, Json history, QString languageTag,
                                           CivilDate referenceDate, QString request, QString timeZone);
    // Cancels the running request.
    virtual Task<> cancel();
    virtual void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

protected:
    AiSettingsStore *settings_;
    DataSyncService *account_;
    Lifetime lifetime_;
};

// Reads texts aloud through the assistant's voice and the host's player. The
// shipped service cannot speak (no voice gateway in this build).
class AiChatSpeechService {
public:
    static inline const QString unavailableMessage = QStringLiteral("Read-aloud is unavailable.");

    using Factory = std::function<std::unique_ptr<AiChatSpeechService>(AiSettingsStore *, DataSyncService *)>;

    AiChatSpeechService(AiSettingsStore *settings = nullptr, DataSyncService *account = nullptr);
    virtual ~AiChatSpeechService();
    AiChatSpeechService(const AiChatSpeechService &) = delete;
    AiChatSpeechService &operator=(const AiChatSpeechService &) = delete;

    static std::unique_ptr<AiChatSpeechService> create(AiSettingsStore *settings, DataSyncService *account);
    static void setFactory(Factory factory);

    // Speaks the text, replacing whatever is playing.
    virtual Task<> speak(QString text, QString languageTag);
    virtual Task<> cancel();
    virtual void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

protected:
    AiSettingsStore *settings_;
    DataSyncService *account_;
    Lifetime lifetime_;
};
