#pragma once

#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/json_fwd.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

// The in-memory log of what the sync engine did for the bound account: round
// starts and ends, every HTTP exchange, pull pages. Entries hold only the safe
// metadata keys; a key outside them is dropped. Entries recorded for another
// account generation than the bound one are dropped.
//
// Request and response bodies are not kept yet: `http` records the exchange's
// metadata alone.
class CalendarSyncDiagnostics {
public:
    using Capture = std::function<void(const Json &entry)>;

    static constexpr int maxEvents = 128;

    explicit CalendarSyncDiagnostics(Capture capture = {}, Clock &clock = Clock::instance());
    ~CalendarSyncDiagnostics();
    CalendarSyncDiagnostics(const CalendarSyncDiagnostics &) = delete;
    CalendarSyncDiagnostics &operator=(const CalendarSyncDiagnostics &) = delete;

    // A new pair empties the log; the same pair changes nothing.
    void bind(std::optional<QString> userId, qint64 generation);
    // Appends {at, event, metadata} with the metadata's safe keys (a map; anything else counts as empty).
    void record(qint64 generation, const QString &event, const Json &metadata);
    // The "HTTP_COMPLETED" entry of one exchange. The bodies are handed over for
    // the capture that push and pull exchanges get; the log does not keep them yet.
    Task<> http(QString endpoint, qint64 generation, Json metadata, QByteArray requestBody,
                std::optional<QByteArray> responseBody);

    const std::optional<QString> &boundUserId() const { return userId_; }
    qint64 boundGeneration() const { return generation_; }
    int droppedEvents() const { return dropped_; }
    // The log, oldest first, as a JSON list.
    Json events() const;

    // The metadata keys a log entry may carry.
    static bool isSafeKey(std::string_view key);

private:
    Capture capture_;
    Clock *clock_;
    std::optional<QString> userId_;
    qint64 generation_ = 0;
    int dropped_ = 0;
    std::deque<Json> events_;
};
