#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/models/workspace.h"
#include "shared/services/storage/storage_service.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The owner of the guest's workspace document. Every change goes through one
// FIFO queue and is applied strictly one at a time: the new document is checked
// by a round trip through its JSON form, stored whole, made current and then
// announced to the listeners (synchronously, in registration order). The
// revision counts changes of calendars or events only, so views that key their
// work on it skip settings-only changes.
//
// Everything runs on the UI thread; only the round trip of a document of
// `backgroundThreshold` or more events runs on a worker, over the immutable
// document, and its result comes back to the UI thread.
class WorkspaceRepository final : public Observable {
public:
    using Change = std::function<Workspace(const Workspace &)>;
    // Tells whether the guest data may be dropped.
    using GuestCheck = std::function<bool(const Workspace &)>;

    static constexpr std::size_t backgroundThreshold = 1000;
    static inline const QString storageCorrupt = QStringLiteral("storage.corrupt");

    WorkspaceRepository(std::shared_ptr<StorageService> storage, AppSettings defaultSettings);
    ~WorkspaceRepository() override;
    WorkspaceRepository(const WorkspaceRepository &) = delete;
    WorkspaceRepository &operator=(const WorkspaceRepository &) = delete;

    // Loads the stored document, migrating its settings once when needed, or
    // creates and stores the first one. An unreadable document fails with its
    // decoding error, sets the storage status and is never written over.
    Task<> initialize(QString timezone);

    const Workspace &workspace() const { return workspace_; }
    // The settings set the repository was made with (the platform's defaults).
    const AppSettings &defaultSettings() const { return defaultSettings_; }
    qint64 revision() const { return revision_; }
    // Live events in document order.
    std::vector<CalendarEvent> events() const;
    // Trashed events, newest deletion first.
    std::vector<CalendarEvent> trash() const;
    // "storage.corrupt" once the stored document turned out unreadable.
    const std::optional<QString> &storageStatus() const { return storageStatus_; }

    // A random version-4 UUID, upper case.
    static QString newId();

    // Each mutator queues one change; its task completes once the change is
    // stored and the listeners have been told, or fails with the change's error.
    // `localRevision` is the revision the caller read; a stale one is refused.
    Task<> saveEvent(CalendarEvent event, std::optional<qint64> localRevision = std::nullopt);
    Task<> deleteEvent(QString eventId, std::optional<qint64> localRevision = std::nullopt);
    Task<> setCompleted(QString eventId, bool completed);
    // `date` is "yyyy-MM-dd".
    Task<> setCompletedOnDate(QString eventId, QString date, bool done);
    Task<> saveCalendar(MirvoCalendar calendar);
    Task<> deleteCalendarWithEvents(QString calendarId);
    Task<> setCalendarsVisibility(bool visible);
    // `patch` maps settings JSON keys to new values; entries of its "japan" map
    // are merged key by key into the current preferences bag.
    Task<> updateSettings(Json patch);
    Task<> purgeTrashEvents(QSet<QString> eventIds);
    // Drops trashed events deleted more than 30 calendar days ago.
    Task<> purgeExpiredTrash();

    // Guest hand-over and sign-out. Sign-in import: finalizeGuestMigration.
    // Sign-out: rollbackGuestLogout, beginGuestLogout, clearGuestForLogout,
    // finishGuestLogout; rollbackGuestLogout on any failure after the begin.
    Task<> finalizeGuestMigration(Workspace archive);
    Task<> beginGuestLogout(GuestCheck check);
    Task<> clearGuestForLogout();
    void finishGuestLogout();
    Task<> rollbackGuestLogout();
    Task<> clearGuestForAccountDeletion(GuestCheck check);

    bool isSigningOut() const { return signOut_; }
    bool isGuestCleared() const { return cleared_; }
    bool hasSignOutBackup() const { return backup_.has_value(); }

    // How many round trips ran on the worker (for tests and diagnostics).
    int backgroundNormalizations() const { return backgroundNormalizations_; }

    // Events whose JSON reads back as the same JSON, each with its encoded form.
    // Such a record comes out of the round trip unchanged, so a later store
    // reuses it and its bytes instead of encoding and reading it again.
    struct EncodedEvents;

    // The document as the store keeps it: checked by reading its JSON back, and
    // that read's text, encoded as UTF-8 (the bytes handed to the store).
    struct Normalized {
        QByteArray utf8;
        Workspace document;
        // The events of `document` that a later store may reuse.
        std::shared_ptr<const EncodedEvents> encoded;
    };
    // `known` holds events encoded by an earlier store; the result is the same
    // with or without it.
    static Normalized normalize(const Workspace &document, std::shared_ptr<const EncodedEvents> known = nullptr);

    // One stored change of the whole document through the queue, for services
    // whose change spans several records (a series split, a calendar move).
    Task<> commit(Change change) { return commit_(std::move(change)); }

    // Another window of the program may write the same store. A commit writes
    // only while the stored document is still the one this repository last
    // read or wrote; otherwise it reads the newer one, makes it current (the
    // listeners are told), applies its change to it again and stores that.
    // `reload` makes a newer stored document current, in the queue's order;
    // nothing when it is unchanged (or before `initialize`).
    Task<> reload();

private:
    struct Completion;
    struct Entry {
        Change change;
        bool persist = true;
        std::shared_ptr<Completion> completion;
        bool reload = false;
    };

    Task<> commit_(Change change, bool logoutOperation = false, bool persist = true);
    Task<> drain_();
    Task<Normalized> normalizeForStore_(Workspace document);
    // The stored text as a document (and its JSON); an unreadable one sets
    // the storage status and fails.
    std::optional<Workspace> decodeStored_(const QString &text, Json &raw);
    // Makes another window's stored text current; none: nothing is stored.
    void adoptStored_(std::optional<QString> text);
    static Workspace clearedGuestDocument(const Workspace &current);
    static void retire(std::optional<Workspace> previous, std::shared_ptr<const EncodedEvents> encoded);

    std::shared_ptr<StorageService> storage_;
    AppSettings defaultSettings_;
    Workspace workspace_;
    std::shared_ptr<const EncodedEvents> encoded_;
    // The stored document as this repository last read or wrote it; none
    // when nothing is stored.
    std::optional<QByteArray> stored_;
    bool initialized_ = false;
    std::deque<Entry> queue_;
    bool draining_ = false;
    bool signOut_ = false;
    bool cleared_ = false;
    std::optional<Workspace> backup_;
    qint64 revision_ = 0;
    std::optional<QString> storageStatus_;
    // The error of the last failed read of the store: until a read succeeds,
    // nothing is written over a document that was never seen.
    std::exception_ptr readFailure_;
    int backgroundNormalizations_ = 0;
    Lifetime lifetime_;
};
