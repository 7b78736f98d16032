/*
 * Folds two sources of completion marks into the set of done days per event. Server marks and then
 * pending intents pass through one rule, which keeps a single winner per event and day. Only
 * afterwards are the winners filtered down to the completed ones.
 */
#include "shared/services/calendar_sync/statistics_source_service.h"

#include "shared/utils/json.h"

#include <QHash>

namespace {

struct Winner {
    qint64 time = 0;
    bool completed = false;
};

} // namespace

QHash<QString, QSet<QString>> StatisticsSourceService::completionDates(const Json &document)
{
    QHash<QString, QHash<QString, Winner>> marks;
    const auto consider = [&](const QString &eventId, const Json &mark, qint64 time) {
        const std::optional<QString> date = json::optString(mark, "date");
        const Json *completed = json::find(mark, "completed");
        if (!date || !completed || !completed->is_boolean())
            return;
        auto &perDay = marks[eventId];
        auto it = perDay.find(*date);
        // Marks that say "not completed" are stored too, so they can beat older completed ones.
        // With a server mark done at 500 and an intent undone at 500, the intent comes later, wins
        // the tie, and the day is not done.
        if (it == perDay.end() || time >= it->time)
            perDay.insert(*date, Winner{time, completed->get<bool>()});
    };

    if (const Json *records = json::find(document, "records"); records && records->is_object()) {
        for (auto it = records->begin(); it != records->end(); ++it) {
            const Json &record = it.value();
            if (json::optString(record, "type") != QStringLiteral("EVENT"))
                continue;
            const QString eventId = json::optString(record, "id").value_or(json::fromStd(it.key()));
            const Json *server = json::find(record, "server");
            const Json *todo = server ? json::find(*server, "todo") : nullptr;
            const Json *list = todo ? json::find(*todo, "marks") : nullptr;
            if (!list || !list->is_array())
                continue;
            for (const Json &mark : *list)
                if (mark.is_object())
                    consider(eventId, mark, json::truncatedInt(mark, "updatedAt"));
        }
    }
    // Must run after the records, since the tie rule favours what is considered last. For an
    // object the loop visits its values, and its keys play no part.
    if (const Json *intents = json::find(document, "todoIntents"); intents && (intents->is_array() || intents->is_object())) {
        for (const Json &intent : *intents) {
            const std::optional<QString> eventId = json::optString(intent, "eventId");
            if (eventId)
                consider(*eventId, intent, json::truncatedInt(intent, "clientUpdatedAt"));
        }
    }

    QHash<QString, QSet<QString>> out;
    for (auto e = marks.cbegin(); e != marks.cend(); ++e) {
        QSet<QString> days;
        for (auto d = e->cbegin(); d != e->cend(); ++d)
            if (d->completed)
                days.insert(d.key());
        // An event whose winners are all uncompleted gets no entry, so an absent key means no done
        // days.
        if (!days.isEmpty())
            out.insert(e.key(), days);
    }
    return out;
}
