#pragma once

#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

// The in-memory log of what the sync engine did for the bound account: round
// starts and ends, every HTTP exchange, pull pages. Entries {at, event,
// metadata} hold only the safe metadata keys, their texts redacted and cut to
// 160 bytes; the exchanges of push and pull also keep redacted copies of their
// bodies, cut to 8 KiB, in at most `maxBodyEntries` entries (failures kept
// longest). Entries recorded for another account generation than the bound
// one are dropped. Nothing here is stored or sent: `snapshot` gives the
// document that failure reports carry.
class CalendarSyncDiagnostics {
public:
    // Receives a copy of every appended entry; its failures are ignored.
    using Capture = std::function<void(const Json &entry)>;

    static constexpr int maxEvents = 128;
    static constexpr int maxBodyEntries = 8;
    static constexpr qsizetype metadataTextLimit = 160;
    static constexpr int maxListedQueueFailures = 24;
    static constexpr int maxListedCalendars = 24;

    explicit CalendarSyncDiagnostics(Capture capture = {}, Clock &clock = Clock::instance());
    ~CalendarSyncDiagnostics();
    CalendarSyncDiagnostics(const CalendarSyncDiagnostics &) = delete;
    CalendarSyncDiagnostics &operator=(const CalendarSyncDiagnostics &) = delete;

    // A new pair empties the log; the same pair changes nothing.
    void bind(std::optional<QString> userId, qint64 generation);
    // Appends {at, event, metadata} with the safe form of the metadata (a map;
    // anything else counts as empty).
    void record(qint64 generation, const QString &event, const Json &metadata);
    // The "HTTP_COMPLETED" entry of one exchange; `endpoint` is the URL's path.
    // For push and pull the bodies are captured on a worker first (the UI
    // thread only starts it and appends); an entry whose capture ends after
    // the generation changed is dropped.
    Task<> http(QString endpoint, qint64 generation, Json metadata, QByteArray requestBody,
                std::optional<QByteArray> responseBody);

    // The diagnostics document of the account: its state and counts, the
    // first blocked records and outbox entries, and a copy of the log. Fails
    // with a StateError when the user or generation is not the bound pair.
    // O(records of the document).
    Json snapshot(const QString &userId, bool foreground, qint64 generation, const QString &phase, const Json &document,
                  bool roundRunning) const;

    const std::optional<QString> &boundUserId() const { return userId_; }
    qint64 boundGeneration() const { return generation_; }
    int droppedEvents() const { return dropped_; }
    // The log, oldest first, as a JSON list.
    Json events() const;

    // The metadata keys a log entry may carry.
    static bool isSafeKey(std::string_view key);
    // Those keys of a map, in their order: texts redacted and cut (an endpoint
    // reduced to its URL's path first), numbers, bools and null as they are,
    // anything else "<omitted>".
    static Json safeMetadata(const Json &metadata);
    // An entry's metadata says the exchange failed.
    static bool isFailureMetadata(const Json &metadata);

private:
    void append_(qint64 generation, const QString &event, Json metadata);

    Capture capture_;
    Clock *clock_;
    std::optional<QString> userId_;
    qint64 generation_ = 0;
    int dropped_ = 0;
    std::deque<Json> events_;
    Lifetime lifetime_;
};
