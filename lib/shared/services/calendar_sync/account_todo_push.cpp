#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/utils/json.h"

// Ticked days go to the service in batches; each confirmed mark is folded into
// the event's server copy. A failure never ends the round: it is kept as text.

namespace {

using account_json::equal;
using account_json::field;
using account_json::mapField;
using account_json::present;

// A new event still being created, moved or split cannot take a mark yet.
bool canTakeMark(const Json *records, const Json &intent)
{
    const Json &id = field(intent, "eventId");
    const Json *record = records && id.is_string() ? json::find(*records, id.get_ref<const std::string &>()) : nullptr;
    if (!record || !record->is_object())
        return false;
    // Any one of these markers holds the mark back; its intent stays stored and can go out in a
    // later push.
    for (const char *marker : {"_producerCommandId", "_moveSourceId", "_futureSourceId"})
        if (present(*record, marker))
            return false;
    // The event must also be known to the service, by a server copy or a version of at least 1; a
    // missing version counts as 0.
    return present(*record, "server") || json::asInt(field(*record, "serverVersion")).value_or(0) >= 1;
}

bool isTodoResult(const Json &result) { return result == "OK" || result == "FORBIDDEN" || result == "NOT_FOUND"; }

// Needs an intent whose "eventId" is text, which canTakeMark has checked for each batch item. A
// record that is gone or has no server copy is left as it is.
void foldMark(Json &document, const Json &intent, const Json &reply, const QString &userId)
{
    Json &records = document["records"];
    const std::string id = field(intent, "eventId").get<std::string>();
    if (!records.is_object() || !records.contains(id) || !mapField(records[id], "server"))
        return;
    Json &server = records[id]["server"];
    if (!server.contains("todo") || !server["todo"].is_object())
        server["todo"] = {{"revision", 0}, {"marks", Json::array()}};
    Json &todo = server["todo"];
    if (!todo.contains("marks") || !todo["marks"].is_array())
        todo["marks"] = Json::array();
    const Json *completed = present(reply, "completed");
    const Json *updatedAt = present(reply, "updatedAt");
    const Json *operatedBy = present(reply, "operatedBy");
    Json mark = {{"date", field(intent, "date")},
                 {"completed", completed ? *completed : field(intent, "completed")},
                 {"updatedAt", updatedAt ? *updatedAt : field(intent, "clientUpdatedAt")},
                 {"operatedBy", operatedBy ? *operatedBy : Json{{"userId", userId.toStdString()}}}};
    const qint64 at = json::asInt(mark["updatedAt"]).value_or(0);
    for (Json &old : todo["marks"])
        if (old.is_object() && equal(field(old, "date"), mark["date"])) {
            // The newer mark stays, and a tie goes to the reply: against a stored 200, a reply of
            // 150 changes nothing, while 200 or 250 replaces it. The return covers both cases, so
            // no second mark for the date is added.
            if (at >= json::asInt(field(old, "updatedAt")).value_or(0))
                old = std::move(mark);
            return;
        }
    todo["marks"].push_back(std::move(mark));
}

} // namespace

// Returns true once at least one batch was committed, even when a later round fails.
Task<bool> AccountCalendarSyncEngine::pushTodo_()
{
    const auto alive = d_->lifetime.watch();
    bool sent = false;
    std::optional<std::string> failed;
    try {
        for (int round = 0; round < todoBatchCap; ++round) {
            const AccountSnapshot document = d_->document;
            const Json *intents = mapField(*document, "todoIntents");
            if (!intents || intents->empty())
                co_return sent;
            const Json *records = mapField(*document, "records");
            Json batch = Json::array();
            std::vector<std::string> keys;
            for (auto it = intents->begin(); it != intents->end() && batch.size() < std::size_t(todoBatchSize); ++it)
                if (canTakeMark(records, *it)) {
                    batch.push_back(*it);
                    keys.push_back(it.key());
                }
            // The intents that remain here all wait for their event, so this is a normal end and
            // records no error.
            if (batch.empty())
                co_return sent;
            RequestOptions options;
            options.body = std::make_shared<const Json>(
                Json{{"contractVersion", 1}, {"deviceId", field(*document, "deviceId")}, {"items", batch}});
            auto requesting = request(QStringLiteral("/sync/todo"), std::move(options));
            const Json reply = co_await std::move(requesting);
            if (!alive)
                throw CalendarSyncFailure::accountChanged();
            const Json &items = field(reply, "items");
            // Answers are matched to the batch by position, so the counts must agree before
            // items[n] is read.
            if (!items.is_array() || items.size() != batch.size())
                throw CalendarSyncFailure(QStringLiteral("The TODO response is incomplete."));
            // The whole reply is checked before the commit, so one mismatched item leaves the full
            // batch stored for another try.
            for (std::size_t n = 0; n < batch.size(); ++n) {
                const Json &item = items[n];
                if (!item.is_object() || !equal(field(item, "eventId"), field(batch[n], "eventId")) ||
                    !equal(field(item, "date"), field(batch[n], "date")) || !isTodoResult(field(item, "result")))
                    throw CalendarSyncFailure(QStringLiteral("The TODO response does not match the saved request."));
            }
            auto committing = commit_(
                [batch, keys, items](Json &doc, const CalendarCommitContext &context) {
                    if (!mapField(doc, "todoIntents"))
                        return;
                    Json &stored = doc["todoIntents"];
                    for (std::size_t n = 0; n < batch.size(); ++n) {
                        // A mark changed while the batch was out waits for the next one.
                        if (!stored.is_object() || !stored.contains(keys[n]) || !equal(stored[keys[n]], batch[n]))
                            continue;
                        if (field(items[n], "result") == "OK")
                            foldMark(doc, batch[n], items[n], context.userId);
                        // FORBIDDEN and NOT_FOUND drop the intent as well, without a mark; if
                        // kept, it would be sent again in the next round.
                        doc["todoIntents"].erase(keys[n]);
                    }
                    doc.erase("todoError");
                },
                {});
            co_await std::move(committing);
            sent = true;
        }
        const Json *left = mapField(*d_->document, "todoIntents");
        if (left && !left->empty())
            throw CalendarSyncFailure(QStringLiteral("Too many TODO changes. Retry to continue."));
    } catch (const MirvoError &failure) {
        // The commit below needs a living engine, so in this case the failure goes to the caller
        // unrecorded.
        if (!alive)
            throw;
        failed = failure.message().toStdString();
    }
    // Recorded out here because C++ allows no co_await inside a catch handler.
    if (failed) {
        auto recording =
            commit_([text = *failed](Json &doc, const CalendarCommitContext &) { doc["todoError"] = text; }, {});
        co_await std::move(recording);
    }
    co_return sent;
}

Task<bool> AccountEngineSeam::pushTodo(AccountCalendarSyncEngine &engine) { return engine.pushTodo_(); }
