/*
 * Holds the workspace in memory and stores it as one JSON document, with changes after loading run
 * one at a time. A change is a function from the current workspace to the next: `commit_` queues
 * it, `drain_` runs it, stores the result and only then replaces `workspace_`. `stored_` is the
 * text last seen in the store and the condition of the next write; when another window wrote
 * first, its document is adopted and the change runs again on that. Sign-out goes through begin,
 * clear and finish, refuses other changes meanwhile, and can be rolled back until finish.
 */
#include "shared/services/storage/workspace_repository.h"

#include "shared/models/toolbar_configuration.h"
#include "shared/services/storage/workspace_document_reader.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QTimeZone>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <algorithm>
#include <coroutine>

// Awaited tasks are built into named variables first: GCC 12 destroys the
// temporaries of a `co_await f(temporaries)` expression twice when the awaited
// task fails.

namespace {

const QString kSignOutBusy = QStringLiteral("Guest workspace is being cleared for sign-out.");
const QString kEventChangedSave = QStringLiteral("The event changed. Reopen it before saving.");
const QString kEventChangedDelete = QStringLiteral("The event changed. Reopen it before deleting.");
const QString kCalendarNameLength = QStringLiteral("Calendar names must contain 1 to 100 characters");
const QString kImportChanged = QStringLiteral("Guest data changed during import. Nothing was removed.");
const QString kUnreadable = QStringLiteral("The guest workspace could not be read. Local data was retained.");
const QString kCheckRefused = QStringLiteral("Import local calendars and finish synchronization before signing out.");
const QString kNotPrepared = QStringLiteral("Guest sign-out was not prepared.");
const QString kSignOutChanged = QStringLiteral("Guest data changed during sign-out. Nothing was removed.");
const QString kCleanupUnfinished = QStringLiteral("Guest cleanup did not finish.");

constexpr qint64 kBlack = 0xFF000000LL;
constexpr qint64 kWhite = 0xFFFFFFFFLL;
constexpr int kTrashDays = 30;

// An event without a revision counts as revision 1, so a guarded save of it must pass 1 and stores
// 2.
qint64 revisionOf(const CalendarEvent &event) { return event.localRevision().value_or(1); }

// The pointer leads into the event list of `w`, so it is good only while that workspace lives and
// must not be kept beyond the change that looked it up.
const CalendarEvent *findEvent(const Workspace &w, const QString &id)
{
    for (const CalendarEvent &e : w.events()) {
        if (e.id() == id)
            return &e;
    }
    return nullptr;
}

// Covers calendars and events in list order and leaves the settings out: changing a setting keeps
// the fingerprint, while reordering two events changes it.
QByteArray fingerprint(const std::vector<MirvoCalendar> &calendars, const std::vector<CalendarEvent> &events)
{
    Json calendarJson = Json::array();
    for (const MirvoCalendar &c : calendars)
        calendarJson.push_back(c.toJson());
    Json eventJson = Json::array();
    for (const CalendarEvent &e : events)
        eventJson.push_back(e.toJson());
    Json out = Json::object();
    out["calendars"] = std::move(calendarJson);
    out["events"] = std::move(eventJson);
    return json::dump(out);
}

QByteArray fingerprint(const Workspace &w) { return fingerprint(w.calendars().items(), w.events().items()); }

// A copy that shares nothing with the original.
Workspace deepCopy(const Workspace &w) { return Workspace::fromJson(json::parse(json::dump(w.toJson()))); }

// An empty list passes as well, so colours that were not set count as untouched.
bool isAllZero(const QList<qint64> &colors)
{
    return std::all_of(colors.begin(), colors.end(), [](qint64 c) { return c == 0; });
}

// The type has to match as well as the value: a key that holds another alternative of the variant
// counts as different, even if it would print the same.
template <typename T>
bool bagEquals(const JapanPreferences &bag, const QString &key, const T &expected)
{
    const PreferenceValue value = bag[key];
    const T *v = std::get_if<T>(&value);
    return v && *v == expected;
}

// The retired cloud switch, at the top of the settings or inside the bag.
bool migrateRetiredSyncKey(Json &settings)
{
    const Json *japan = json::find(settings, "japan");
    const bool japanIsMap = japan && japan->is_object();
    if (!settings.contains("syncWithCloud") && !(japanIsMap && japan->contains("syncWithCloud")))
        return false;
    if (japanIsMap) {
        // `japan` points into `settings`, so the edited copy is finished before the assignment
        // replaces the object it points at.
        Json copy = *japan;
        copy.erase("syncWithCloud");
        settings["japan"] = std::move(copy);
    }
    settings.erase("syncWithCloud");
    return true;
}

// Weekend colours of the desktop defaults, adopted once while the appearance is still untouched.
bool migrateWeekendDefaults(Json &settings, const AppSettings &read, const AppSettings &defaults)
{
    // Version 0 in the document means the defaults have not been considered yet; any other value
    // ends it here, as do defaults that carry no version themselves.
    if (defaults.japan().desktopWeekendDefaultsVersion() < 1 || read.japan().desktopWeekendDefaultsVersion() != 0)
        return false;
    const JapanPreferences &bag = read.japan();
    const bool untouched = (read.seedColor() == kBlack || read.seedColor() == kWhite) &&
                           bagEquals(bag, QStringLiteral("themeImage"), QString()) &&
                           bagEquals(bag, QStringLiteral("lightModeAccentColor"), kBlack) &&
                           bagEquals(bag, QStringLiteral("darkModeAccentColor"), kWhite) &&
                           isAllZero(read.weekdayColors());
    if (untouched)
        settings["weekdayColors"] = defaults.toJson()["weekdayColors"];
    Json japan = Json::object();
    if (const Json *old = json::find(settings, "japan"); old && old->is_object())
        japan = *old;
    // Written even when the colours were left alone, so the question is settled once: a user who
    // later returns to an untouched appearance does not get the colours on the next load.
    japan["desktopWeekendDefaultsVersion"] = 1;
    settings["japan"] = std::move(japan);
    return true;
}

QString systemZoneName() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

} // namespace

// One queued caller's completion: set once by the drain, awaited by commit_.
struct WorkspaceRepository::Completion {
    // `error` stays null for a change that succeeded, and `waiter` stays empty while no caller is
    // suspended on it.
    bool done = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void complete(std::exception_ptr e)
    {
        done = true;
        error = std::move(e);
        // The handle is taken out before it is resumed, so it cannot be resumed twice. The caller
        // then runs inside this call, up to its next wait.
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }

    struct Awaiter {
        // Shared with the queue entry, so the result outlives whichever of the two goes first.
        std::shared_ptr<Completion> c;
        bool await_ready() const noexcept { return c->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { c->waiter = h; }
        void await_resume() const
        {
            if (c->error)
                std::rethrow_exception(c->error);
        }
    };
};

WorkspaceRepository::WorkspaceRepository(std::shared_ptr<StorageService> storage, AppSettings defaultSettings)
    : storage_(std::move(storage)), defaultSettings_(std::move(defaultSettings)), workspace_(Workspace::empty())
{
}

// Coroutines suspended in a wait outlive this object; ending the lifetime turns their `alive`
// false, and they stop before touching a member.
WorkspaceRepository::~WorkspaceRepository() { lifetime_.end(); }

QString WorkspaceRepository::newId() { return uuid::newV4(); }

std::vector<CalendarEvent> WorkspaceRepository::events() const
{
    std::vector<CalendarEvent> out;
    out.reserve(workspace_.events().size());
    for (const CalendarEvent &e : workspace_.events()) {
        if (!e.isDeleted())
            out.push_back(e);
    }
    return out;
}

std::vector<CalendarEvent> WorkspaceRepository::trash() const
{
    std::vector<CalendarEvent> out;
    for (const CalendarEvent &e : workspace_.events()) {
        if (e.isDeleted())
            out.push_back(e);
    }
    // Newest deletion first; events deleted at the same instant keep their document order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CalendarEvent &a, const CalendarEvent &b) { return *a.deletedAt() > *b.deletedAt(); });
    return out;
}

// ---- Loading ---------------------------------------------------------------

Task<> WorkspaceRepository::initialize(QString timezone)
{
    if (signOut_)
        throw StateError(kSignOutBusy);
    // `alive` is looked at after each wait below, because the repository may be destroyed
    // meanwhile and its members are then gone. The storage is held in a local so that the running
    // call keeps it.
    const auto alive = lifetime_.watch();
    auto storage = storage_;

    std::optional<QString> text;
    try {
        text = co_await storage->read();
    } catch (...) {
        // Remembered so that later changes fail with this same error in `drain_` and do not write
        // over a text that was not read.
        if (alive)
            readFailure_ = std::current_exception();
        throw;
    }
    if (!alive)
        co_return;

    if (!text) {
        Json patch = Json::object();
        patch["timezone"] = timezone.toStdString();
        patch["customToolbarConfiguration"] = ToolbarConfiguration::firstRunConfiguration().toJson();
        workspace_ = Workspace::empty(timezone).copyWith({.settings = defaultSettings_.copyWith(patch)});
        // Clears what an earlier failed attempt recorded, so that loading can simply be tried
        // again.
        readFailure_ = nullptr;
        storageStatus_.reset();
        const QByteArray first = json::dump(workspace_.toJson());
        // Only while nothing is stored: another window that started at the same time may have been first.
        auto write = storage->writeUtf8If(std::nullopt, first);
        ConditionalWrite written = co_await std::move(write);
        if (!alive)
            co_return;
        if (written.written)
            stored_ = first;
        else
            text = std::move(written.newer);
    }
    // Also reached when the first-run write above lost to another window: `text` then holds that
    // window's document, which replaces the one just built here.
    if (text) {
        std::optional<ReadWorkspaceDocument> read;
        try {
            auto reading = readWorkspaceDocument(*text, defaultSettings_.showWeekNumbers());
            read.emplace(co_await std::move(reading));
        } catch (...) {
            // Never written over: the text stays for a later version or a manual rescue.
            if (alive)
                storageStatus_ = storageCorrupt;
            throw;
        }
        if (!alive)
            co_return;
        // The next conditional write compares with these exact bytes. A fresh dump of `workspace_`
        // could differ in form from what is stored and would then look like another window's
        // change.
        stored_ = read->utf8;
        text.reset();
        readFailure_ = nullptr;
        storageStatus_.reset();
        workspace_ = read->workspace;

        Json settings = *read->settings;
        bool migrated = migrateRetiredSyncKey(settings);
        // The call stands left of `||` so that it runs even when the first migration has already
        // changed something.
        migrated = migrateWeekendDefaults(settings, read->workspace.settings(), defaultSettings_) || migrated;
        if (migrated) {
            // Rare (documents of earlier editions): the whole text again, its settings replaced.
            Json raw = json::parse(*stored_);
            raw["settings"] = settings;
            const QByteArray bytes = json::dump(raw);
            auto write = storage->writeUtf8If(stored_, bytes);
            ConditionalWrite written = co_await std::move(write);
            if (!alive)
                co_return;
            // Another window migrated and wrote first: its document is as new.
            stored_ = written.written ? std::optional<QByteArray>(bytes) : std::nullopt;
            // The two migrated settings are patched into the loaded workspace, which saves
            // decoding the whole document again. Without a colour list in the settings, the
            // colours already loaded are kept.
            Json patch = Json::object();
            const Json *colors = json::find(settings, "weekdayColors");
            patch["weekdayColors"] = colors ? *colors : workspace_.settings().toJson()["weekdayColors"];
            const Json *japan = json::find(settings, "japan");
            patch["japan"] = japan ? *japan : Json();
            workspace_ = workspace_.copyWith({.settings = workspace_.settings().copyWith(patch)});
            if (!written.written) {
                // Set before the adoption, because that notifies listeners. Given a text,
                // `adoptStored_` also raises the revision itself, so this path leaves before the
                // common ending would do both a second time.
                initialized_ = true;
                adoptStored_(std::move(written.newer));
                co_return;
            }
        }
    }
#ifdef __GLIBC__
    // The load's text, its copies and the workers' parse trees are freed by
    // now, but glibc keeps their pages in the workers' arenas: about 4 MB of
    // a 10,000-event workspace stay resident for nothing.
    malloc_trim(0);
#endif
    initialized_ = true;
    ++revision_;
    notifyListeners();
}

// ---- Queue -----------------------------------------------------------------

Task<> WorkspaceRepository::commit_(Change change, bool logoutOperation, bool persist)
{
    // Looked at when the change is called, not when it runs: changes queued before a sign-out
    // began still take their turn ahead of it.
    if (signOut_ && !logoutOperation)
        throw StateError(kSignOutBusy);
    auto completion = std::make_shared<Completion>();
    queue_.push_back(Entry{std::move(change), persist, completion});
    // A running drain reaches the new entry by itself. A second one would let two changes start
    // from the same workspace and the later write lose the earlier change.
    if (!draining_) {
        // Runs up to its first wait; the drain keeps going on its own after that.
        [[maybe_unused]] auto drain = drain_();
    }
    // Named: GCC 12 destroys a temporary awaiter twice when its await_resume throws.
    Completion::Awaiter awaiter{std::move(completion)};
    // The change may already be finished inside the drain started above; then nothing is suspended
    // and only its error, if there is one, is thrown here.
    co_await awaiter;
}

Task<> WorkspaceRepository::drain_()
{
    const auto alive = lifetime_.watch();
    auto storage = storage_;
    draining_ = true;
    while (!queue_.empty()) {
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        std::exception_ptr error;
        try {
            // The state before the change, kept to compare the lists with and to hand to `retire`
            // after the swap.
            std::optional<Workspace> current(workspace_);
            // Runs for entries that do not persist too, whose result is dropped:
            // `beginGuestLogout` uses such a turn to check the workspace and take its backup. A
            // change refuses by throwing, before anything has been modified.
            Workspace next = entry.change(*current);
            if (entry.persist) {
                // While the stored text is unreadable or could not be read, storing this document
                // would destroy it, so the change fails instead.
                if (storageStatus_)
                    throw StateError(*storageStatus_);
                if (readFailure_)
                    std::rethrow_exception(readFailure_);
                // Worked out before `next` is moved away. When both lists count as the same,
                // `revision_` stays where it is, but listeners are still told.
                bool touched =
                    !sameList(next.calendars(), current->calendars()) || !sameList(next.events(), current->events());
                auto normalizing = normalizeForStore_(std::move(next));
                Normalized normalized = co_await std::move(normalizing);
                if (!alive)
                    co_return;
                // Say this window last saw text A and another has stored B since. The write
                // expecting A is refused and answers B; B is adopted, the change runs on B, and
                // the next write expects B. If the text was removed instead, the next write
                // expects nothing stored. This repeats until no other write comes in between.
                for (;;) {
                    auto write = storage->writeUtf8If(stored_, normalized.utf8);
                    ConditionalWrite written = co_await std::move(write);
                    if (!alive)
                        co_return;
                    if (written.written)
                        break;
                    // Another window stored its document since this one last
                    // read it: that document is the one this change goes onto.
                    adoptStored_(std::move(written.newer));
                    // No wait lies before this check: adopting a document notifies listeners, and
                    // one of them may have destroyed the repository.
                    if (!alive)
                        co_return;
                    current.emplace(workspace_);
                    // A change can thus run several times and must depend only on the workspace it
                    // is given and its own captures. It may also refuse the newer document, for
                    // example when an event's revision has moved on; the adopted document then
                    // stays in memory.
                    Workspace rebased = entry.change(*current);
                    touched = !sameList(rebased.calendars(), current->calendars()) ||
                              !sameList(rebased.events(), current->events());
                    auto again = normalizeForStore_(std::move(rebased));
                    normalized = co_await std::move(again);
                    if (!alive)
                        co_return;
                }
                // Memory follows only once the store has taken the text, so a failed write does
                // not leave a change visible that was not stored.
                stored_ = normalized.utf8;
                workspace_ = std::move(normalized.document);
                retire(std::move(current), std::exchange(encoded_, std::move(normalized.encoded)));
                if (touched)
                    ++revision_;
                notifyListeners();
                if (!alive)
                    co_return;
            } else if (entry.reload && initialized_ && !storageStatus_ && !readFailure_ && !signOut_) {
                // The look at the store takes its turn in the queue, so no write of this window is
                // under way and `stored_` is current. A reload before loading, after a failed load
                // or during a sign-out completes without looking.
                auto reading = storage->readIfChanged(stored_);
                std::optional<StoredText> changed = co_await std::move(reading);
                if (!alive)
                    co_return;
                if (changed)
                    adoptStored_(std::move(changed->text));
            }
        } catch (...) {
            // A failure belongs to this entry's caller alone: it travels through the completion,
            // and the loop goes on with the next entry.
            error = std::current_exception();
        }
        if (!alive)
            co_return;
        // The caller resumes inside this call. If it queues another change, `draining_` is still
        // true and this loop takes that one too; if it destroys the repository, the check below
        // ends the drain.
        entry.completion->complete(std::move(error));
        if (!alive)
            co_return;
    }
    // Nothing is awaited between finding the queue empty and this line, so no entry can slip in
    // and be left without a drain.
    draining_ = false;
}

Task<> WorkspaceRepository::reload()
{
    auto completion = std::make_shared<Completion>();
    // Queued directly, not through `commit_`, so a reload during a sign-out is not an error. The
    // function returns its input because `drain_` calls one for each entry.
    queue_.push_back(Entry{[](const Workspace &w) { return w; }, false, completion, true});
    if (!draining_) {
        [[maybe_unused]] auto drain = drain_();
    }
    Completion::Awaiter awaiter{std::move(completion)};
    co_await awaiter;
}

// A failure here sets the corrupt status, after which `drain_` refuses changes that persist until
// a new `initialize` clears it.
std::optional<Workspace> WorkspaceRepository::decodeStored_(const QString &text, Json &raw)
{
    try {
        raw = json::parse(text);
        if (!raw.is_object())
            throw FormatError(QStringLiteral("Invalid JSON"));
        return Workspace::fromJson(raw, defaultSettings_.showWeekNumbers());
    } catch (...) {
        // Never written over: the text stays for a later version or a manual rescue.
        storageStatus_ = storageCorrupt;
        throw;
    }
}

void WorkspaceRepository::adoptStored_(std::optional<QString> text)
{
    if (!text) {
        // Removed by the other window: the next store writes this document afresh.
        stored_.reset();
        return;
    }
    Json raw;
    // Decoded before any document member is replaced: a text that cannot be read throws here and
    // leaves `workspace_` and `stored_` as they were.
    std::optional<Workspace> read = decodeStored_(*text, raw);
    stored_ = text->toUtf8();
    std::optional<Workspace> previous(std::move(workspace_));
    workspace_ = std::move(*read);
    // The kept encoding belongs to the document just replaced, so it goes with it and the next
    // store starts without one.
    retire(std::move(previous), std::exchange(encoded_, nullptr));
    ++revision_;
    notifyListeners();
}

// ---- Event changes ---------------------------------------------------------

Task<> WorkspaceRepository::saveEvent(CalendarEvent event, std::optional<qint64> localRevision)
{
    return commit_([event = std::move(event), localRevision](const Workspace &w) {
        const CalendarEvent *found = findEvent(w, event.id());
        // With a revision given, the event must exist and still carry it: an editor opened at
        // revision 3 is refused once another save has made it 4. Without one, the save creates or
        // replaces unconditionally.
        if (localRevision && (!found || revisionOf(*found) != *localRevision))
            throw StateError(kEventChangedSave);
        CalendarEvent::Changes changes;
        // Counted from the stored event, not from the number the caller's copy carries; a new
        // event starts at 1.
        changes.localRevision = found ? revisionOf(*found) + 1 : 1;
        if (found) {
            // Completion is changed only by its own operations.
            changes.completed = found->completed();
            changes.completedDates = found->completedDates();
            changes.incompleteDates = found->incompleteDates();
        }
        std::vector<CalendarEvent> events;
        events.reserve(w.events().size() + 1);
        for (const CalendarEvent &e : w.events()) {
            if (e.id() != event.id())
                events.push_back(e);
        }
        // An edited event moves to the end of the list, where a new one goes too.
        events.push_back(event.copyWith(changes));
        return w.copyWith({.events = std::move(events)});
    });
}

Task<> WorkspaceRepository::deleteEvent(QString eventId, std::optional<qint64> localRevision)
{
    return commit_([eventId = std::move(eventId), localRevision](const Workspace &w) {
        if (localRevision) {
            const CalendarEvent *found = findEvent(w, eventId);
            if (!found || revisionOf(*found) != *localRevision)
                throw StateError(kEventChangedDelete);
        }
        // Deleting only stamps the event, which then counts as trash and stays in the document
        // until a purge. An unknown id without a revision leaves the events as they were.
        const Instant now = Clock::instance().now();
        std::vector<CalendarEvent> events;
        events.reserve(w.events().size());
        for (const CalendarEvent &e : w.events()) {
            if (e.id() == eventId)
                events.push_back(e.copyWith({.localRevision = revisionOf(e) + 1, .deletedAt = now}));
            else
                events.push_back(e);
        }
        return w.copyWith({.events = std::move(events)});
    });
}

Task<> WorkspaceRepository::setCompleted(QString eventId, bool completed)
{
    return commit_([eventId = std::move(eventId), completed](const Workspace &w) {
        std::vector<CalendarEvent> events;
        events.reserve(w.events().size());
        // The revision is not raised, so a save from an editor opened earlier still passes its
        // check, and `saveEvent` keeps the completion set here.
        for (const CalendarEvent &e : w.events())
            events.push_back(e.id() == eventId ? e.copyWith({.completed = completed}) : e);
        return w.copyWith({.events = std::move(events)});
    });
}

Task<> WorkspaceRepository::setCompletedOnDate(QString eventId, QString date, bool done)
{
    return commit_([eventId = std::move(eventId), date = std::move(date), done](const Workspace &w) {
        std::vector<CalendarEvent> events;
        events.reserve(w.events().size());
        for (const CalendarEvent &e : w.events()) {
            if (e.id() != eventId) {
                events.push_back(e);
                continue;
            }
            // A single event completed as a whole has its days done unless listed as incomplete;
            // otherwise only the listed completed days are done. Taking back day 2 of a completed
            // three-day event puts day 2 in the incomplete dates; finishing day 2 of an open one
            // puts it in the completed dates.
            const bool whole = e.completed() && !e.recurrence();
            QSet<QString> completedDates = e.completedDates();
            QSet<QString> incompleteDates = e.incompleteDates();
            if (whole || !done)
                completedDates.remove(date);
            else
                completedDates.insert(date);
            if (!done && whole)
                incompleteDates.insert(date);
            else
                incompleteDates.remove(date);
            events.push_back(e.copyWith({.completedDates = completedDates, .incompleteDates = incompleteDates}));
        }
        return w.copyWith({.events = std::move(events)});
    });
}

// ---- Calendar changes ------------------------------------------------------

Task<> WorkspaceRepository::saveCalendar(MirvoCalendar calendar)
{
    return commit_([calendar = std::move(calendar)](const Workspace &w) {
        const QString name = calendar.name().trimmed();
        // Counted in code points after trimming: 100 emoji that take two UTF-16 units each still
        // pass, while a name of blanks has length 0 and is refused.
        const qsizetype codePoints = name.toUcs4().size();
        if (codePoints < 1 || codePoints > 100)
            throw FormatError(kCalendarNameLength);
        const MirvoCalendar stored = calendar.copyWith({.name = name});
        std::vector<MirvoCalendar> calendars = w.calendars().toVector();
        auto it = std::find_if(calendars.begin(), calendars.end(),
                               [&](const MirvoCalendar &c) { return c.id() == stored.id(); });
        // A known calendar is replaced in its place, so the order of the list is kept; an unknown
        // one goes to the end.
        if (it != calendars.end())
            *it = stored;
        else
            calendars.push_back(stored);
        return w.copyWith({.calendars = std::move(calendars)});
    });
}

Task<> WorkspaceRepository::deleteCalendarWithEvents(QString calendarId)
{
    return commit_([calendarId = std::move(calendarId)](const Workspace &w) {
        const auto &all = w.calendars().items();
        if (std::none_of(all.begin(), all.end(), [&](const MirvoCalendar &c) { return c.id() == calendarId; }))
            throw StateError(QStringLiteral("calendar.missing"));
        // A workspace keeps at least one calendar, and the new default below is taken from those
        // that remain.
        if (all.size() == 1)
            throw StateError(QStringLiteral("calendar.last"));
        std::vector<MirvoCalendar> calendars;
        for (const MirvoCalendar &c : all) {
            if (c.id() != calendarId)
                calendars.push_back(c);
        }
        // The calendar's events are dropped outright, those in the trash included; they are not
        // moved to the trash.
        std::vector<CalendarEvent> events;
        events.reserve(w.events().size());
        for (const CalendarEvent &e : w.events()) {
            if (e.calendarId() != calendarId)
                events.push_back(e);
        }
        Workspace::Changes changes;
        if (w.settings().defaultCalendarId() == calendarId) {
            Json patch = Json::object();
            // Has to be read before `calendars` is moved into the changes below.
            patch["defaultCalendarId"] = calendars.front().id().toStdString();
            changes.settings = w.settings().copyWith(patch);
        }
        changes.calendars = std::move(calendars);
        changes.events = std::move(events);
        return w.copyWith(std::move(changes));
    });
}

Task<> WorkspaceRepository::setCalendarsVisibility(bool visible)
{
    return commit_([visible](const Workspace &w) {
        std::vector<MirvoCalendar> calendars;
        for (const MirvoCalendar &c : w.calendars())
            calendars.push_back(c.copyWith({.visible = visible}));
        return w.copyWith({.calendars = std::move(calendars)});
    });
}

// ---- Settings --------------------------------------------------------------

Task<> WorkspaceRepository::updateSettings(Json patch)
{
    return commit_([patch = std::move(patch)](const Workspace &w) {
        // A patch that is not an object counts as an empty one.
        Json changes = patch.is_object() ? patch : Json::object();
        const Json *japanPatch = json::find(changes, "japan");
        const bool hasJapanMap = japanPatch && japanPatch->is_object();
        const Json *showAgenda = json::find(changes, "showAgenda");
        const bool hasShowAgenda = showAgenda && showAgenda->is_boolean();
        if (hasJapanMap || hasShowAgenda) {
            // Starts from the stored bag, so keys the patch does not name keep their values.
            Json japan = w.settings().japan().toJson();
            if (hasShowAgenda) {
                QString direction = w.settings().scrollDirection();
                // A scroll direction in the same patch decides over the stored one. With
                // "vertical", `showAgenda` true sets `monthEventListOpen` to true; any other
                // direction sets the horizontal key.
                if (const auto patched = json::optString(changes, "scrollDirection"))
                    direction = *patched;
                const char *key = direction == QLatin1String("vertical") ? "monthEventListOpen"
                                                                          : "horizontalMonthEventListVisible";
                japan[key] = showAgenda->get<bool>();
            }
            // Merged after `showAgenda`, so a key given explicitly in the `japan` patch wins over
            // the value derived from it.
            if (hasJapanMap) {
                for (const auto &[key, value] : japanPatch->items())
                    japan[key] = value;
            }
            // Assigned last, because `japanPatch` and `showAgenda` point into `changes`.
            changes["japan"] = std::move(japan);
        }
        return w.copyWith({.settings = w.settings().copyWith(changes)});
    });
}

// ---- Trash -----------------------------------------------------------------

Task<> WorkspaceRepository::purgeTrashEvents(QSet<QString> eventIds)
{
    return commit_([eventIds = std::move(eventIds)](const Workspace &w) {
        std::vector<CalendarEvent> events;
        events.reserve(w.events().size());
        for (const CalendarEvent &e : w.events()) {
            // Both conditions count: an id whose event is not in the trash when the change runs is
            // left alone.
            if (!(e.isDeleted() && eventIds.contains(e.id())))
                events.push_back(e);
        }
        return w.copyWith({.events = std::move(events)});
    });
}

namespace {

// Trash expires at the same wall-clock time 30 calendar days after the deletion.
Instant trashCutOff()
{
    // At 14:30 the cut-off is minute 870 of the day 30 days back. Subtracting 720 hours instead
    // would be an hour off when the clocks changed in between.
    const QString zone = systemZoneName();
    const ZonedDateTime now = CalendarDates::now(zone);
    return CalendarDates::fromCivil(now.date().addDays(-kTrashDays), now.hour() * 60 + now.minute(), zone, now.second())
        .plusMicros(now.microsecond());
}

// An event deleted exactly at the cut-off is kept for now.
bool expired(const CalendarEvent &e, Instant cutOff) { return e.isDeleted() && *e.deletedAt() < cutOff; }

} // namespace

Task<> WorkspaceRepository::purgeExpiredTrash()
{
    // Refused during a sign-out like every other change, also when it would change nothing.
    if (signOut_)
        throw StateError(kSignOutBusy);
    // The purge runs at every start; with nothing expired it would store the
    // whole document again for nothing. An item trashed while the purge waits
    // for its turn is new, so the look now is enough.
    const Instant cutOff = trashCutOff();
    if (std::none_of(workspace_.events().begin(), workspace_.events().end(),
                     [cutOff](const CalendarEvent &e) { return expired(e, cutOff); }))
        co_return;
    auto purging = commit_([](const Workspace &w) {
        // Taken afresh on each run, since the change may have waited in the queue or be running
        // again on another window's document.
        const Instant cutOff = trashCutOff();
        std::vector<CalendarEvent> events;
        events.reserve(w.events().size());
        for (const CalendarEvent &e : w.events()) {
            if (!expired(e, cutOff))
                events.push_back(e);
        }
        return w.copyWith({.events = std::move(events)});
    });
    co_await std::move(purging);
}

// ---- Guest hand-over and sign-out -----------------------------------------

Workspace WorkspaceRepository::clearedGuestDocument(const Workspace &current)
{
    Json patch = Json::object();
    // The other settings stay; the default calendar has to name the only calendar the cleared
    // document has.
    patch["defaultCalendarId"] = MirvoCalendar::local().id().toStdString();
    Json doc = Json::object();
    doc["schemaVersion"] = Workspace::kSchemaVersion;
    doc["settings"] = current.settings().copyWith(patch).toJson();
    doc["calendars"] = Json::array({MirvoCalendar::local().toJson()});
    doc["events"] = Json::array();
    // Built from JSON so that neither archive carries over.
    return Workspace::fromJson(doc);
}

Task<> WorkspaceRepository::finalizeGuestMigration(Workspace archive)
{
    return commit_([archive = std::move(archive)](const Workspace &w) {
        std::vector<CalendarEvent> trashed;
        QSet<QString> owners;
        // Only the archive's trash stays behind, together with the calendars that own it.
        for (const CalendarEvent &e : archive.events()) {
            if (e.isDeleted()) {
                trashed.push_back(e);
                owners.insert(e.calendarId());
            }
        }
        std::vector<MirvoCalendar> calendars;
        for (const MirvoCalendar &c : archive.calendars()) {
            if (owners.contains(c.id()))
                calendars.push_back(c);
        }
        // Without any trash the local calendar stands in, so the document does not end up without
        // a calendar.
        if (calendars.empty())
            calendars.push_back(MirvoCalendar::local());

        const QByteArray currentPrint = fingerprint(w);
        // An earlier call has already left this state, so repeating the step succeeds. It is
        // checked first because such a document may no longer match the full archive.
        if (currentPrint == fingerprint(calendars, trashed))
            return w;
        // Calendars or events that differ from the archive were changed during the import and
        // would be lost. Changed settings do not stop it and are kept.
        if (currentPrint != fingerprint(archive))
            throw StateError(kImportChanged);
        Json patch = Json::object();
        patch["defaultCalendarId"] = calendars.front().id().toStdString();
        return w.copyWith({.settings = w.settings().copyWith(patch),
                           .calendars = std::move(calendars),
                           .events = std::move(trashed)});
    });
}

Task<> WorkspaceRepository::beginGuestLogout(GuestCheck check)
{
    if (storageStatus_)
        throw StateError(kUnreadable);
    const auto alive = lifetime_.watch();
    // A sign-out begun earlier is undone first, so that the new backup is taken from the restored
    // data, not from a cleared document.
    if (signOut_) {
        auto rollback = rollbackGuestLogout();
        co_await std::move(rollback);
        if (!alive)
            co_return;
    }
    // Set before queueing: new changes are refused from here on while those already waiting run
    // first, so the check and the backup see their result.
    signOut_ = true;
    try {
        auto commit = commit_(
            [this, check = std::move(check)](const Workspace &w) {
                // A missing check refuses just as a failing one does.
                if (!check || !check(w))
                    throw StateError(kCheckRefused);
                backup_ = deepCopy(w);
                return w;
            },
            /*logoutOperation=*/true, /*persist=*/false);
        co_await std::move(commit);
    } catch (...) {
        // The sign-out is lifted again, or later changes would stay refused.
        if (alive) {
            signOut_ = false;
            backup_.reset();
        }
        throw;
    }
}

Task<> WorkspaceRepository::clearGuestForLogout()
{
    if (!signOut_ || !backup_)
        throw StateError(kNotPrepared);
    const auto alive = lifetime_.watch();
    const QByteArray backupText = json::dump(backup_->toJson());
    auto commit = commit_(
        [backupText](const Workspace &w) {
            // Compares the whole document, settings included. If another window stored something
            // since the backup, `drain_` runs this again on that document, and it fails here
            // before anything is cleared.
            if (json::dump(w.toJson()) != backupText)
                throw StateError(kSignOutChanged);
            return clearedGuestDocument(w);
        },
        /*logoutOperation=*/true);
    co_await std::move(commit);
    // Set only once the cleared document is stored: `finishGuestLogout` requires it, and a
    // rollback knows from it that the backup must be written back.
    if (alive)
        cleared_ = true;
}

void WorkspaceRepository::finishGuestLogout()
{
    if (!signOut_ || !cleared_)
        throw StateError(kCleanupUnfinished);
    // With the backup gone the clearing can no longer be undone, and ordinary changes are accepted
    // again.
    backup_.reset();
    signOut_ = false;
    cleared_ = false;
}

Task<> WorkspaceRepository::rollbackGuestLogout()
{
    const auto alive = lifetime_.watch();
    // Before the clearing was stored the guest data is still in place, and resetting the flags is
    // enough.
    if (cleared_ && backup_) {
        Workspace backup = *backup_;
        auto commit = commit_([backup](const Workspace &) { return backup; }, /*logoutOperation=*/true);
        // If this write fails, the error leaves before the lines below, so the backup and the
        // flags remain and the rollback can be tried again.
        co_await std::move(commit);
        if (!alive)
            co_return;
    }
    backup_.reset();
    signOut_ = false;
    cleared_ = false;
}

Task<> WorkspaceRepository::clearGuestForAccountDeletion(GuestCheck check)
{
    // An unreadable document is left as it is without an error, unlike in `beginGuestLogout`,
    // which refuses.
    if (storageStatus_)
        co_return;
    const auto alive = lifetime_.watch();
    if (signOut_ || cleared_) {
        auto rollback = rollbackGuestLogout();
        co_await std::move(rollback);
        if (!alive)
            co_return;
    }
    auto commit = commit_([check = std::move(check)](const Workspace &w) {
        // The check judges the document at the moment of the change, and again if it has to run on
        // a newer one. A missing or failing check keeps the data and is not an error.
        return check && check(w) ? clearedGuestDocument(w) : w;
    });
    co_await std::move(commit);
}
