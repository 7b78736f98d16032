#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/event_collaboration_summary.h"
#include "shared/services/events/event_trash_store.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/instant.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "shared/services/recurrence/event_edit_scope.h"

class EventRangeIndex;
class EventRangeIndexBuild;
class WorkspaceRepository;

// The one door to events for every screen, the reminders and the tools. Each call
// answers for the current source: the guest workspace while the account service
// has no session, else the signed-in account's data in the sync engine. Writes
// carry the identity the caller captured when it opened the event ("guest" or
// "account:<user id>") and the revision it started from, and are refused when
// either changed in between.
//
// Cheap and stateless: it holds two references; make one wherever needed. What
// reads keep between calls stays with the document read: AccountSnapshotReader
// (decoded account events), EventRangeIndex (the range query's index).
class MirvoEventService {
public:
    static inline const QString guestIdentity = QStringLiteral("guest");
    static inline const QString accountPrefix = QStringLiteral("account:");
    static inline const QString sharedDeletionNoticeKey = QStringLiteral("event.delete.shared.warning");

    explicit MirvoEventService(WorkspaceRepository &repository, DataSyncService &sync = DataSyncService::instance());
    virtual ~MirvoEventService() = default;

    WorkspaceRepository &repository() const { return *repo_; }
    DataSyncService &dataSync() const { return *sync_; }

    // ---- identity, reads and permissions

    // "guest", or "account:" and the session's user id (FormatError for a malformed id).
    QString identity() const;
    bool isAccountSource() const;
    // The engine holds the session user's data.
    bool accountReady() const;

    // Master events of the current source (empty while the account is not ready).
    std::vector<CalendarEvent> masters() const;
    // The same, shared: the guest's are made once for the workspace's events
    // (and kept while a document stored again holds the same records).
    std::shared_ptr<const std::vector<CalendarEvent>> sharedMasters() const;
    std::optional<CalendarEvent> getById(const QString &eventId) const;
    // Whether getById finds the event (without copying it).
    bool hasEvent(const QString &eventId) const;
    // Guest: the workspace calendars as stored; account: the account's calendars.
    std::vector<MirvoCalendar> calendars() const;
    std::vector<MirvoCalendar> writableCalendars() const;
    std::vector<MirvoCalendar> moveDestinationCalendars() const;
    std::optional<QString> defaultCalendarId() const;
    std::optional<EventCollaborationSummary> collaboration(const CalendarEvent &event, const CivilDate &day) const;
    bool canEdit(const CalendarEvent &event) const;
    bool canDelete(const CalendarEvent &event) const;
    bool canMove(const CalendarEvent &event) const;
    bool canComplete(const CalendarEvent &event) const;

    // ---- writes

    // Creates or changes an event, one occurrence (`single`) or an occurrence and
    // the later ones (`thisAndFuture`), or moves it to another calendar. Answers the
    // id of the event or series that now holds the change.
    Task<QString> save(CalendarEvent event, std::optional<QString> expectedIdentity,
                       EventEditScope scope = EventEditScope::series, std::optional<QString> occurrenceKey = {},
                       bool recurrenceChanged = false, bool discardIncompatibleExceptions = false);
    // The notes length the limit applies to: image memo blocks already stored with
    // a guest event cost nothing.
    qsizetype notesLengthForSave(const CalendarEvent &event) const;

    // Deletes through the trash of the current identity.
    Task<> deleteEvent(CalendarEvent event, std::optional<QString> expectedIdentity,
                       std::optional<QString> occurrenceKey = {}, EventEditScope scope = EventEditScope::series);
    Task<> setCompleted(CalendarEvent event, bool completed, CivilDate day, std::optional<QString> expectedIdentity);

    // ---- trash

    EventTrashStore trash() const;
    Task<QList<EventTrashItem>> loadTrash();
    Task<> removeTrash(EventTrashItem item, std::optional<QString> identity = {});
    Task<> restoreTrash(EventTrashItem item, std::optional<QString> identity = {});
    Task<> clearTrash(std::optional<QString> identity = {});

    // ---- range query

    // The occurrences overlapping [rangeStart, rangeEnd) in visible calendars, repeating
    // events expanded, each completed for its day; completed ones left out unless
    // `includeCompleted` or the settings show them. All-day occurrences first, then by
    // start text. A master that fails is skipped, or with `strict` fails the query.
    virtual std::vector<CalendarEvent> eventsInRange(Instant rangeStart, Instant rangeEnd, bool includeCompleted = false,
                                                     bool strict = false) const;
    // What the range query reads: the index of the current source's events in the
    // settings zone (none while the account is not ready), also as a build to work
    // through in slices, and the ids of the calendars it shows.
    std::shared_ptr<const EventRangeIndex> rangeIndex() const;
    // The masters of the shown calendars that no view can show: series whose
    // rule, start and exceptions do not go together, with what the error says.
    // The range query leaves them out; this tells which they are.
    struct UnshownSeries {
        CalendarEvent master;
        QString failure;
    };
    std::vector<UnshownSeries> unshownSeries() const;
    std::unique_ptr<EventRangeIndexBuild> rangeIndexBuild() const;
    QSet<QString> visibleCalendarIds() const;

private:
    QString displayZone() const;
    Task<> delete_(CalendarEvent event, std::optional<QString> expectedIdentity, std::optional<QString> occurrenceKey,
                   std::optional<CalendarEvent> after, EventEditScope scope);
    void checkIdentity(const std::optional<QString> &expected) const;
    void checkTrashIdentity(const QString &identity, const SessionPtr &session) const;
    std::optional<CalendarEvent> guestEvent(const QString &eventId) const;
    CalendarEvent scopeMaster(const CalendarEvent &event, const std::optional<QString> &occurrenceKey) const;
    CalendarEvent decodeGuest(const Json &input, const QSet<QString> &completedDates, qint64 revision) const;
    void scheduleSync() const;
    QString itemPartition(const EventTrashItem &item, const QString &identity) const;
    EventTrashStore journalFor(const QString &partition) const;
    Task<QList<EventTrashItem>> loadTrashPartition(EventTrashStore store, QString partition);

    WorkspaceRepository *repo_;
    DataSyncService *sync_;
};
