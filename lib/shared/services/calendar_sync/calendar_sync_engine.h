#pragma once

#include "shared/models/shared_json.h"
#include "shared/services/calendar_sync/calendar_sync_failure.h"
#include "shared/utils/async.h"
#include "shared/utils/errors.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Workspace;

// The account document as the engine holds it at one moment. Read-only; the
// engine hands out the same object until its next change of state, and a change
// yields a new object, so readers may key caches on its identity.
//
// What readers use: "userId"; "records" (id -> record: "type" "EVENT" or
// "CALENDAR" and others, "id", "deleted", "removed", "revision", "draft" (the local
// unsent input map), "server" (the last server input map, possibly with
// "effectiveRole", "partial", "owner", "grants"), "conflict"); "hidden" (hidden
// calendar ids); "todoIntents" (local to-do marks); "defaultCalendarId".
using AccountSnapshot = std::shared_ptr<const Json>;

// One calendar of the account as the views list it, taken from its record.
struct CalendarAccountCalendar {
    QString id;
    // The input's "name", or empty.
    QString name;
    // Opaque ARGB from the input's "color" ("#RRGGBB"; of more digits the low
    // 24 bits count); 0xFFFF8A34 when absent or not hexadecimal.
    qint64 color = 0xFFFF8A34;
    bool visible = true;
    // Shared with the user for some events only.
    bool partial = false;
    // "OWNER", "EDITOR" or "VIEWER".
    QString role = QStringLiteral("OWNER");
    // The record has a local draft or a pending delete.
    bool pending = false;
    // The record's local revision (1 when it has none).
    qint64 revision = 1;
    // The record's "draft" map when it has one, else its "server" map (null: neither).
    SharedJson inputMap;
    // The record's "server" map (null: none).
    SharedJson serverMap;

    bool owned() const { return role == QLatin1String("OWNER") && !partial; }
    bool writable() const
    {
        return !partial && (role == QLatin1String("OWNER") || role == QLatin1String("EDITOR"));
    }
    // Changeable copies of the input and server maps (empty maps when absent).
    Json input() const;
    Json server() const;
};

// The signed-in account's calendar data: one persisted document per account,
// local edits recorded as commands and pushed, pulls merged with conflicts.
// Observable: it notifies after every change of state.
//
// This is the surface the rest of the application uses; the synchronising
// engine implements it. The reading helpers below have document-based defaults
// that every implementation shares.
class CalendarSyncEngine : public Observable {
public:
    ~CalendarSyncEngine() override = default;

    // The current document (never null); see AccountSnapshot.
    virtual AccountSnapshot readSnapshot() const = 0;
    // A deep, changeable copy of the whole document.
    virtual Json rawSnapshot() const;
    // The guest workspace kept after it was imported into the account (its
    // "guestMigration" entry in the document maps its calendars and events);
    // none when no guest data were imported.
    virtual std::shared_ptr<const Workspace> guestImportArchive() const { return nullptr; }
    // The user whose document the engine holds; none before the first activation.
    virtual std::optional<QString> userId() const = 0;

    // Every live calendar record, by "sortOrder"; visible unless listed in "hidden".
    virtual QList<CalendarAccountCalendar> calendars() const;
    // The document's default calendar when it is writable, else the first writable one.
    virtual std::optional<QString> defaultCalendarId() const;
    // "NONE" when there is no such record, else the record's role (eventRoleOf).
    virtual QString effectiveEventRole(const QString &eventId, const Json &document) const;

    // --- local writes; each is one serialised local commit, refused with a
    // CalendarSyncFailure without changing anything.

    // Answers the event id (for a change of calendar, the id of the staged move).
    virtual Task<QString> saveEvent(std::optional<qint64> expectedRevision, QString eventId, Json input) = 0;
    // One occurrence exception (an override or a cancel) of a repeating event.
    virtual Task<> saveOccurrence(QString eventId, Json exception, qint64 expectedRevision) = 0;
    // Splits a series at the occurrence, or deletes it from there on. `future`,
    // `futureSeries` and `source` may be null. Answers the following series' id,
    // or the event id when there is none.
    virtual Task<QString> saveFutureSeries(QString eventId, bool deleteFuture, QStringList discardExceptionIds,
                                           qint64 expectedRevision, QString futureEventId, SharedJson future,
                                           SharedJson futureSeries, QString occurrenceKey, SharedJson source) = 0;
    // `scope` is "SERIES", "SINGLE" or "THIS_AND_FUTURE"; `occurrenceKey`,
    // `cancelException` and `source` may be absent. Answers the moved event's id.
    virtual Task<QString> moveEvent(QString eventId, QString scope, QString newEventId, qint64 expectedRevision,
                                    Json movedInput, std::optional<QString> occurrenceKey,
                                    SharedJson cancelException, SharedJson source) = 0;
    virtual Task<> deleteEvent(QString eventId, qint64 expectedRevision) = 0;
    // `day` is "yyyy-MM-dd".
    virtual Task<> setTodoCompletion(QString eventId, QString day, bool completed) = 0;
    // One commit that takes the account calendar ids out of the document's
    // "hidden" list (visible) or adds them to it; listeners hear of it after
    // the commit. An engine that holds no account refuses it.
    virtual Task<> setVisibility(QStringList calendarIds, bool visible);

    // Records (of either kind) with a "conflict" entry, deep copies in document order.
    virtual Json conflicts() const;
    // The event records the views show, each its server copy overlaid by its
    // draft, with the local to-do intents merged into its marks (see eventSnapshotsOf).
    virtual Json eventSnapshots() const;
    // A guest import was recorded and is not completed yet.
    virtual bool guestImportPending() const;

    // One exchange with the calendar service under its base address: the
    // reply's "data" map, or a CalendarSyncFailure. An engine that holds no
    // account refuses ("Email sign-in is required.", code 7101).
    struct RequestOptions {
        QString method = QStringLiteral("POST");
        // The JSON body (an empty object when neither this nor frozenBody is given).
        SharedJson body;
        // A body already encoded, sent byte for byte.
        std::optional<QByteArray> frozenBody;
        // No data-epoch header even when the document has an epoch.
        bool allowNoEpoch = false;
    };
    virtual Task<Json> request(QString path, RequestOptions options);

    // The diagnostics document of the bound account (the sync log with the
    // document's state and counts), which failure reports carry. Without a
    // bound user it fails with "Email sign-in is required." (code 7101).
    virtual Json getSyncDiagnostics() const;

    // Restarts the one-second timer of a local-change sync round, when the engine may sync now.
    virtual void scheduleLocalChangeSync() = 0;
    // Runs a sync round now, or joins the one already running; fails with a
    // CalendarSyncFailure (code `pausedInBackground` while in the background).
    // An engine that holds no account has nothing to sync and completes at once.
    virtual Task<> synchronize();

    // "IDLE", "INITIALIZING", "SYNCING", "COMPLETED" or "AUTH_REQUIRED".
    virtual QString phase() const = 0;
    virtual bool baselineReady() const = 0;
    virtual qint64 activationCount() const = 0;
    virtual qint64 dataGeneration() const = 0;
    // Records with an unresolved conflict.
    virtual int conflictCount() const = 0;

    // Plain values any holder may set: the zone account events are shown in, and
    // the language of the engine's requests.
    QString displayTimeZone = QStringLiteral("Asia/Tokyo");
    QString requestLanguage = QStringLiteral("en-US");

    // The document rules behind the defaults above.
    static QList<CalendarAccountCalendar> calendarsOf(const Json &document);
    static std::optional<QString> defaultCalendarIdOf(const Json &document);
    static QString effectiveEventRoleOf(const QString &eventId, const Json &document);
    // The role of an event record: "NONE" when it is removed or revoked; else the
    // role stored on the record or its server copy; else the role of the record
    // it was moved or split from; else the role of the calendar its draft names
    // ("OWNER" for a calendar made here and not sent yet). Links that loop end in
    // "NONE". `lookup` finds a record by id (null: none).
    using RecordLookup = std::function<const Json *(const std::string &id)>;
    static QString eventRoleOf(const Json &record, const RecordLookup &lookup);
    // eventRoleOf(record, lookup) == role, without making a string of the role.
    static bool eventRoleIs(const Json &record, const RecordLookup &lookup, std::string_view role);
    static Json conflictsOf(const Json &document);
    // `userId` marks the intents this device made ("operatedBy").
    static Json eventSnapshotsOf(const Json &document, const QList<CalendarAccountCalendar> &calendars,
                                 const std::optional<QString> &userId);
    // The calendar colour rule of CalendarAccountCalendar::color.
    static qint64 calendarColorOf(const std::optional<QString> &text);
    // A record's input map: its "draft", else its "server" map; null when neither is a map.
    static const Json *recordInput(const Json &record);
};

// The engine of no account: an empty document bound to no user. Every write is
// refused; it never syncs.
class DetachedCalendarSyncEngine final : public CalendarSyncEngine {
public:
    DetachedCalendarSyncEngine();

    AccountSnapshot readSnapshot() const override { return snapshot_; }
    std::optional<QString> userId() const override { return std::nullopt; }

    Task<QString> saveEvent(std::optional<qint64>, QString, Json) override;
    Task<> saveOccurrence(QString, Json, qint64) override;
    Task<QString> saveFutureSeries(QString, bool, QStringList, qint64, QString, SharedJson, SharedJson, QString,
                                   SharedJson) override;
    Task<QString> moveEvent(QString, QString, QString, qint64, Json, std::optional<QString>, SharedJson,
                            SharedJson) override;
    Task<> deleteEvent(QString, qint64) override;
    Task<> setTodoCompletion(QString, QString, bool) override;
    void scheduleLocalChangeSync() override {}

    QString phase() const override { return QStringLiteral("IDLE"); }
    bool baselineReady() const override { return false; }
    qint64 activationCount() const override { return 0; }
    qint64 dataGeneration() const override { return 0; }
    int conflictCount() const override { return 0; }

private:
    AccountSnapshot snapshot_;
};
