#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"

#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <array>

CalendarSyncDiagnostics::CalendarSyncDiagnostics(Capture capture, Clock &clock)
    : capture_(std::move(capture)), clock_(&clock)
{
}

CalendarSyncDiagnostics::~CalendarSyncDiagnostics() = default;

bool CalendarSyncDiagnostics::isSafeKey(std::string_view key)
{
    static constexpr std::array<std::string_view, 22> keys = {
        "requestID", "endpoint",  "method",       "roundID",  "requestBytes", "responseBytes",
        "httpStatus", "businessStatus", "durationMs", "errorCode", "forceFull", "fullReason",
        "hasCursor", "hasPageToken", "mode", "sessionID", "snapshotSeq", "changes",
        "invalidations", "hasMore", "phase", "trigger"};
    for (std::string_view k : keys)
        if (k == key)
            return true;
    return false;
}

void CalendarSyncDiagnostics::bind(std::optional<QString> userId, qint64 generation)
{
    if (userId == userId_ && generation == generation_)
        return;
    userId_ = std::move(userId);
    generation_ = generation;
    events_.clear();
    dropped_ = 0;
}

void CalendarSyncDiagnostics::record(qint64 generation, const QString &event, const Json &metadata)
{
    if (!userId_ || generation != generation_)
        return;
    Json safe = Json::object();
    if (metadata.is_object())
        for (auto it = metadata.begin(); it != metadata.end(); ++it)
            if (isSafeKey(it.key()))
                safe[it.key()] = it.value();
    Json entry = {{"at", iso8601::formatUtc(clock_->now()).toStdString()},
                  {"event", event.toStdString()},
                  {"metadata", std::move(safe)}};
    events_.push_back(entry);
    while (int(events_.size()) > maxEvents) {
        events_.pop_front();
        ++dropped_;
    }
    if (capture_) {
        try {
            capture_(entry);
        } catch (...) {
            // The capture's failures never reach the engine.
        }
    }
}

Task<> CalendarSyncDiagnostics::http(QString, qint64 generation, Json metadata, QByteArray, std::optional<QByteArray>)
{
    record(generation, QStringLiteral("HTTP_COMPLETED"), metadata);
    co_return;
}

Json CalendarSyncDiagnostics::events() const
{
    Json out = Json::array();
    for (const Json &e : events_)
        out.push_back(e);
    return out;
}
