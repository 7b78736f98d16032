/*
 * Prepares data for the assistant's conversation and supplies the default services behind it,
 * whose send and speak fail as unavailable. toMessage turns a reply into a JSON message, and
 * buildHistory reduces a list of messages with the same fields to a short history.
 * resolveSearchEvent looks an event up again in the current calendar; AiCalendarProposal::apply
 * uses it to notice a changed occurrence. Each create asks the installed factory first, so
 * setFactory affects only services created after it.
 */
#include "shared/services/ai/ai_conversation_service.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/ai/ai_settings_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <algorithm>

namespace {

AiConversationService::Factory &conversationFactory()
{
    // A function-local static is built on first use, so a factory can be set even while other
    // statics are being initialised.
    static AiConversationService::Factory factory;
    return factory;
}

AiChatSpeechService::Factory &speechFactory()
{
    static AiChatSpeechService::Factory factory;
    return factory;
}

constexpr int kHistoryMessages = 8;
constexpr int kStoredResultEvents = 5;

} // namespace

// ---- AiConversationReply

Json AiConversationReply::toMessage() const
{
    Json message{{"role", "assistant"}, {"text", json::toStd(text)}};
    if (!proposals.empty()) {
        Json list = Json::array();
        for (const AiCalendarProposal &proposal : proposals)
            list.push_back(proposal.toJson());
        message["proposals"] = std::move(list);
    }
    if (showResults) {
        Json list = Json::array();
        // At most 5 events are stored while resultCount keeps the full number: 12 hits give 5
        // events, resultCount 12 and noResults false.
        for (size_t i = 0; i < events.size() && i < size_t(kStoredResultEvents); ++i)
            list.push_back(events[i].toJson());
        message["events"] = std::move(list);
        message["resultCount"] = qint64(events.size());
        message["noResults"] = events.empty();
        if (search)
            message["search"] = *search;
    }
    if (analysis)
        message["analysis"] = *analysis;
    if (analysisPresentation)
        message["analysisPresentation"] = *analysisPresentation;
    if (feature)
        message["feature"] = json::toStd(*feature);
    return message;
}

// ---- AiConversationService

AiConversationService::AiConversationService(AiSettingsStore *settings, DataSyncService *account)
    : settings_(settings ? settings : &AiSettingsStore::instance()), account_(account)
{
}

AiConversationService::~AiConversationService() = default;

std::unique_ptr<AiConversationService> AiConversationService::create(AiSettingsStore *settings,
                                                                     DataSyncService *account)
{
    // An empty factory means the default class, so passing an empty one to setFactory restores it.
    if (const Factory &factory = conversationFactory())
        return factory(settings, account);
    return std::make_unique<AiConversationService>(settings, account);
}

void AiConversationService::setFactory(Factory factory) { conversationFactory() = std::move(factory); }

Json AiConversationService::buildHistory(const Json &messages)
{
    Json history = Json::array();
    if (!messages.is_array())
        return history;
    // The last 8 messages are picked before any filtering, so the result can be shorter: of 11
    // messages, indexes 3 to 10 are read, and two errors among them leave at most 6 entries. The
    // size test also keeps the unsigned subtraction from wrapping for short lists.
    const size_t first = messages.size() > size_t(kHistoryMessages) ? messages.size() - kHistoryMessages : 0;
    for (size_t i = first; i < messages.size(); ++i) {
        const Json &message = messages[i];
        if (!message.is_object())
            continue;
        if (json::optBool(message, "error").value_or(false))
            continue;
        const std::optional<QString> role = json::optString(message, "role");
        // A missing role differs from both names and is skipped here, which makes reading *role
        // below valid.
        if (role != QLatin1String("user") && role != QLatin1String("assistant"))
            continue;
        // The card gathers the structured parts of the message. Result events are not copied, only
        // their count.
        Json card = Json::object();
        if (const Json *proposals = json::find(message, "proposals"); proposals && proposals->is_array())
            card["proposals"] = *proposals;
        if (const Json *search = json::find(message, "search"); search && search->is_object()) {
            Json reduced = Json::object();
            for (const char *key : {"query", "start_time", "end_time", "search_plan"})
                if (const Json *value = json::find(*search, key))
                    reduced[key] = *value;
            card["search"] = std::move(reduced);
        }
        if (const Json *count = json::find(message, "resultCount"); count && !count->is_null())
            card["resultCount"] = *count;
        if (const Json *analysis = json::find(message, "analysis"); analysis && analysis->is_object())
            card["analysis"] = *analysis;
        if (const Json *feature = json::find(message, "feature"); feature && !feature->is_null())
            card["feature"] = *feature;
        QString content;
        // A text that isn't a string is kept in its JSON form instead of being dropped.
        if (const Json *text = json::find(message, "text"); text && !text->is_null())
            content = text->is_string() ? json::fromStd(text->get<std::string>()) : json::dumpString(*text);
        content = content.trimmed();
        // A message with a card but no text stays, with empty content.
        if (content.isEmpty() && card.empty())
            continue;
        Json entry{{"role", json::toStd(*role)}, {"content", json::toStd(content)}};
        if (!card.empty())
            entry["cardJSON"] = json::toStd(json::dumpString(card));
        history.push_back(std::move(entry));
    }
    return history;
}

std::optional<CalendarEvent> AiConversationService::resolveSearchEvent(const MirvoEventService &events,
                                                                       const CalendarEvent &event, const QString &zone)
{
    const std::optional<CalendarEvent> master = events.getById(event.id());
    if (!master || master->isDeleted())
        return std::nullopt;
    const std::vector<MirvoCalendar> calendars = events.calendars();
    const bool shown = std::any_of(calendars.begin(), calendars.end(), [&](const MirvoCalendar &c) {
        return c.id() == master->calendarId() && c.visible();
    });
    // An event whose calendar is hidden or gone counts as not found.
    if (!shown)
        return std::nullopt;
    // An event that doesn't repeat needs no expansion and is returned as stored, even if the
    // caller's event has an occurrence key.
    if (!master->recurrence())
        return master;
    if (!event.occurrenceKey())
        return std::nullopt;
    try {
        Json input = CalendarEventCodec::toInput(*master, zone);
        input["eventId"] = json::toStd(master->id());
        const auto selection = OccurrenceExpansion::selection(input, *event.occurrenceKey());
        // The occurrence takes over the series' revision, so a later comparison can tell whether
        // the series was written in between.
        CalendarEvent::Changes revision;
        revision.localRevision = master->localRevision();
        return master->localRevision() ? selection.event.copyWith(revision) : selection.event;
    } catch (const FormatError &) {
        // A FormatError while building the input or selecting the occurrence reads as no such
        // occurrence; other errors pass to the caller.
        return std::nullopt;
    }
}

Task<AiConversationReply> AiConversationService::send(MirvoEventService &, Json, QString, CivilDate, QString, QString)
{
    throw UnavailableError(unavailableMessage);
    // Never reached, but without a co_return the function would not be a coroutine and would throw
    // straight from the call.
    co_return AiConversationReply{};
}

Task<> AiConversationService::cancel() { co_return; }

void AiConversationService::dispose() { lifetime_.end(); }

// ---- AiChatSpeechService

AiChatSpeechService::AiChatSpeechService(AiSettingsStore *settings, DataSyncService *account)
    : settings_(settings ? settings : &AiSettingsStore::instance()), account_(account)
{
}

AiChatSpeechService::~AiChatSpeechService() = default;

std::unique_ptr<AiChatSpeechService> AiChatSpeechService::create(AiSettingsStore *settings, DataSyncService *account)
{
    // Speech has its own factory, so replacing the conversation service leaves this one as it is.
    if (const Factory &factory = speechFactory())
        return factory(settings, account);
    return std::make_unique<AiChatSpeechService>(settings, account);
}

void AiChatSpeechService::setFactory(Factory factory) { speechFactory() = std::move(factory); }

Task<> AiChatSpeechService::speak(QString, QString)
{
    throw UnavailableError(unavailableMessage);
    co_return;
}

Task<> AiChatSpeechService::cancel() { co_return; }

void AiChatSpeechService::dispose() { lifetime_.end(); }
