/*
 * Checks a proposed calendar change against the stored calendar before writing it. apply reads the
 * stored event, works out what the store should hold after the change and compares the two by
 * fingerprint: a match means the work is already done. Otherwise the stored event must still equal
 * the source it was proposed from, or nothing is written. The tests depend on this order, because
 * a change that has been applied no longer matches its source. toJson and fromJson let a proposal
 * be kept as JSON until it is confirmed.
 */
#include "shared/services/ai/ai_calendar_proposal.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/ai/ai_conversation_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/recurrence/recurrence_edit_plan.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

bool knownAction(const QString &action)
{
    return action == QLatin1String("add") || action == QLatin1String("edit") || action == QLatin1String("copy") ||
           action == QLatin1String("delete");
}

// The fields that make two events the same stored event, every object's keys
// sorted so that key order does not count.
QString savedFingerprint(const CalendarEvent &event, const QString &zone, bool ignoreExceptions)
{
    // Sorted so that the same reminders in another order compare equal.
    QList<qint64> reminders = event.reminders();
    std::sort(reminders.begin(), reminders.end());
    // Neither id nor revision is included, so callers must check those separately. An event
    // without a time zone counts as being in `zone`, and dumping and parsing the nested values
    // gives them the sorted keys of nlohmann::json.
    nlohmann::json reduced{
        {"calendarId", json::toStd(event.calendarId())},
        {"title", json::toStd(event.title())},
        {"start", json::toStd(event.start())},
        {"end", json::toStd(event.end())},
        {"allDay", event.allDay()},
        {"notes", json::toStd(event.notes())},
        {"location", json::toStd(event.location())},
        {"timeZone", json::toStd(event.timeZone().value_or(zone))},
        {"color", event.color() ? nlohmann::json(*event.color()) : nlohmann::json()},
        {"reminders", std::vector<qint64>(reminders.begin(), reminders.end())},
        {"recurrence", event.recurrence() ? nlohmann::json::parse(event.recurrence()->dump()) : nlohmann::json()},
        {"attachments", nlohmann::json::parse(event.attachments().dump())},
    };
    if (!ignoreExceptions)
        reduced["exceptions"] = nlohmann::json::parse(event.exceptions().dump());
    return QString::fromStdString(reduced.dump());
}

bool sameSavedEvent(const CalendarEvent &a, const CalendarEvent &b, const QString &zone, bool ignoreExceptions = false)
{
    return savedFingerprint(a, zone, ignoreExceptions) == savedFingerprint(b, zone, ignoreExceptions);
}

bool hasCancelException(const CalendarEvent &event, const QString &occurrenceKey)
{
    return std::any_of(event.exceptions().begin(), event.exceptions().end(), [&](const Json &exception) {
        return json::optString(exception, "type") == QLatin1String("CANCEL") &&
               json::optString(exception, "occurrenceKey") == occurrenceKey;
    });
}

} // namespace

AiCalendarProposal::AiCalendarProposal(QString action, QString identity, CalendarEvent event,
                                       std::optional<CalendarEvent> source, std::optional<CalendarEvent> seriesSource)
    : action_(std::move(action)), identity_(std::move(identity)), event_(std::move(event)), source_(std::move(source)),
      seriesSource_(std::move(seriesSource))
{
}

Json AiCalendarProposal::toJson() const
{
    Json map{{"action", json::toStd(action_)}, {"identity", json::toStd(identity_)}, {"event", event_.toJson()}};
    if (source_)
        map["source"] = source_->toJson();
    if (seriesSource_)
        map["seriesSource"] = seriesSource_->toJson();
    return map;
}

AiCalendarProposal AiCalendarProposal::fromJson(const Json &map)
{
    const Json &object = json::requireObject(map, QStringLiteral("Invalid calendar proposal."));
    // The action's name isn't checked here; apply rejects an unknown one.
    const QString action = json::requireString(object, "action", QStringLiteral("Invalid calendar proposal."));
    const QString identity = json::requireString(object, "identity", QStringLiteral("Invalid calendar proposal."));
    const Json *event = json::find(object, "event");
    if (!event || !event->is_object())
        throw TypeError(QStringLiteral("Invalid calendar proposal."));
    // A source that is missing or not an object reads as none instead of failing.
    std::optional<CalendarEvent> source;
    if (const Json *value = json::find(object, "source"); value && value->is_object())
        source = CalendarEvent::fromJson(*value);
    std::optional<CalendarEvent> seriesSource;
    if (const Json *value = json::find(object, "seriesSource"); value && value->is_object())
        seriesSource = CalendarEvent::fromJson(*value);
    return AiCalendarProposal(action, identity, CalendarEvent::fromJson(*event), std::move(source),
                              std::move(seriesSource));
}

Task<AiCalendarProposal::Outcome> AiCalendarProposal::apply(MirvoEventService &events, EventEditScope scope) const
{
    // Copies: the proposal need not outlive the writes.
    const QString action = action_;
    const QString identity = identity_;
    const CalendarEvent event = event_;
    const std::optional<CalendarEvent> source = source_;
    const std::optional<CalendarEvent> seriesSource = seriesSource_;

    if (!knownAction(action))
        throw FormatError(unknownActionMessage);
    if (identity != events.identity())
        throw AccountChangedError(accountChangedMessage);
    const QString zone = events.repository().workspace().settings().timezone();
    // For an occurrence, `saved` is the stored series and `current` the occurrence as it resolves
    // now; otherwise both are the same stored event.
    const std::optional<CalendarEvent> saved = events.getById(source ? source->id() : event.id());
    const std::optional<CalendarEvent> current =
        source && source->occurrenceKey() ? AiConversationService::resolveSearchEvent(events, *source, zone) : saved;
    const bool isDelete = action == QLatin1String("delete");

    // `toSave` goes to the service, and `expected` is what the store should hold afterwards. They
    // can differ only when a whole series is edited.
    CalendarEvent toSave = event;
    CalendarEvent expected = event;
    if (action == QLatin1String("edit") && source) {
        if (scope == EventEditScope::single) {
            RecurrenceEditPlan::ensureSingleFieldsSupported(*source, event);
        } else if (scope == EventEditScope::series && source->recurrence()) {
            // Without a seriesSource, the source itself serves if it has no occurrence key; an
            // occurrence borrows the stored series, but only at the same revision. Source at 4 and
            // store at 5 leaves no master, so the edit is refused.
            std::optional<CalendarEvent> master = seriesSource;
            if (!master) {
                if (!source->occurrenceKey())
                    master = source;
                else if (saved && saved->localRevision() == source->localRevision())
                    master = saved;
            }
            if (!master || master->id() != source->id() || master->localRevision() != source->localRevision())
                throw EventChangedError(eventChangedMessage);
            toSave = RecurrenceEditPlan::editedSeriesFromOccurrence(*master, *source, event, zone);
            expected = RecurrenceEditPlan::series(
                *master, toSave, zone, !CalendarEventCodec::sameRecurrence(master->recurrence(), toSave.recurrence()));
        }
    }

    // Tested before the source check below, which would report a vanished event as changed.
    if (isDelete && !saved)
        co_return Outcome::notFound;
    // Cancelling an occurrence leaves its series stored, so `saved` alone can't show that the
    // occurrence is gone.
    if (isDelete && scope == EventEditScope::single && source && source->occurrenceKey() &&
        hasCancelException(*saved, *source->occurrenceKey()))
        co_return Outcome::notFound;
    if (!isDelete) {
        const std::optional<CalendarEvent> &compared = scope == EventEditScope::series ? saved : current;
        if (compared && sameSavedEvent(expected, *compared, zone, scope == EventEditScope::single)) {
            if (source && source->localRevision()) {
                // One write is taken to raise the revision by one. From 4, a stored 4 or 5 fits no
                // write or just this change; 6 means another write came between, even though the
                // content matches.
                const qint64 from = *source->localRevision();
                const std::optional<qint64> now = saved ? saved->localRevision() : std::nullopt;
                if (now != from && now != from + 1)
                    throw EventChangedError(eventChangedMessage);
            }
            co_return Outcome::alreadyInPlace;
        }
    }
    if (source) {
        // Content and revision must both match: the revision catches a write that left the same
        // content. For an occurrence, `current` is also empty when its calendar is hidden, which
        // stops the write too.
        if (!current || !sameSavedEvent(*current, *source, zone) || !saved ||
            saved->localRevision() != source->localRevision())
            throw EventChangedError(eventChangedMessage);
    }
    if (isDelete) {
        const CalendarEvent target = source.value_or(event);
        auto deleting = events.deleteEvent(target, identity, target.occurrenceKey(), scope);
        co_await std::move(deleting);
        co_return Outcome::changed;
    }
    // An event with this id but other content is already stored; identical content has returned
    // above as alreadyInPlace.
    if (!source && saved)
        throw EventChangedError(alreadySavedMessage);
    // Without a source there is no occurrence to single out, so the requested scope gives way to
    // the whole series.
    auto saving = events.save(toSave, identity, source ? scope : EventEditScope::series,
                              source ? source->occurrenceKey() : std::nullopt);
    co_await std::move(saving);
    co_return Outcome::changed;
}
