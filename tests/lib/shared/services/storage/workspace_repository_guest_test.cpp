/*
 * Checks how a WorkspaceRepository over an in-memory store removes guest data after an import, at
 * sign-out and at account deletion. Each test first calls start(), which stores a prepared guest
 * document and initializes the repository from it. A sign-out runs from beginGuestLogout through
 * clearGuestForLogout to finishGuestLogout, and rollbackGuestLogout can undo it before the finish.
 * The tests compare the workspace in memory, the stored text and the revision, and make the store
 * fail to see which state survives.
 */
#include "shared/services/storage/workspace_repository.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

const QString kGuestKey = PreferencesStorage::workspaceKey;
const MirvoCalendar kWork(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0xFF112233);

// The title repeats the id, and the event covers one all-day date. A trashed event gets a fixed
// deletion time in November 2023, old enough for purgeExpiredTrash to remove it under the real
// clock.
CalendarEvent guestEvent(const QString &id, const QString &calendarId = QStringLiteral("mirvo:LOCAL"), bool trashed = false)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = calendarId;
    f.title = id;
    f.start = QStringLiteral("2025-05-01");
    f.end = QStringLiteral("2025-05-02");
    f.allDay = true;
    if (trashed)
        f.deletedAt = Instant::fromMillis(1700000000000);
    return CalendarEvent(std::move(f));
}

// An empty result means that nothing was thrown, and the tests compare with an empty QString to
// state success. Exceptions other than MirvoError pass through and fail the test.
QString guestFailure(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QString();
}

// The repository calls such a check with the workspace before it goes on with a sign-out or an
// account deletion. False stops the removal.
const WorkspaceRepository::GuestCheck allow = [](const Workspace &) { return true; };
const WorkspaceRepository::GuestCheck refuse = [](const Workspace &) { return false; };

// The store is kept beside the repository that uses it, so a test can make writes fail, count them
// and read the raw text. Both pointers are null until start() has run.
class GuestTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryPreferencesStore> store;
    std::unique_ptr<WorkspaceRepository> repo;

    // A guest with two calendars, three live events and one trashed event on the second calendar.
    WorkspaceRepository &start()
    {
        Json doc = Workspace::empty().toJson();
        doc["settings"] = AppSettings::windowsDefaults().toJson();
        // Theme and language differ from the defaults because clearing must keep them. The default
        // calendar is WORK because clearing must move it back to LOCAL.
        doc["settings"]["theme"] = "dark";
        doc["settings"]["language"] = "ja";
        doc["settings"]["defaultCalendarId"] = "mirvo:WORK";
        doc["calendars"] = Json::array({MirvoCalendar::local().toJson(), kWork.toJson()});
        for (const CalendarEvent &e : {guestEvent("A"), guestEvent("B", kWork.id()), guestEvent("C"),
                                       guestEvent("T", kWork.id(), true)})
            doc["events"].push_back(e.toJson());
        doc["importedJapanArchive"] = Json{{"old", true}};
        store = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{{kGuestKey, json::dumpString(doc)}});
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(store),
                                                     AppSettings::windowsDefaults());
        await(repo->initialize(QStringLiteral("Asia/Tokyo")));
        return *repo;
    }
    QString stored() const { return store->values().value(kGuestKey); }
    // Lists the ids in document order, trashed events included, so a freshly started guest has
    // four.
    QStringList ids() const
    {
        QStringList out;
        for (const CalendarEvent &e : repo->workspace().events())
            out << e.id();
        return out;
    }
    QStringList calendarIds() const
    {
        QStringList out;
        for (const MirvoCalendar &c : repo->workspace().calendars())
            out << c.id();
        return out;
    }
    // The cleared guest keeps its appearance and language but has only the LOCAL calendar, no
    // events and no archive. The last check makes sure that memory and store hold the same
    // document.
    void expectCleared()
    {
        EXPECT_EQ(calendarIds(), QStringList{QStringLiteral("mirvo:LOCAL")});
        EXPECT_TRUE(ids().isEmpty());
        EXPECT_EQ(repo->workspace().importedJapanArchive(), nullptr);
        const AppSettings &s = repo->workspace().settings();
        EXPECT_EQ(s.defaultCalendarId(), QStringLiteral("mirvo:LOCAL"));
        EXPECT_EQ(s.theme(), QStringLiteral("dark"));
        EXPECT_EQ(s.language(), QStringLiteral("ja"));
        EXPECT_EQ(json::parse(stored()), repo->workspace().toJson());
    }
};

// The archive equals the current workspace, so the live events A, B and C may go. T stays because
// it is in the trash, and its calendar WORK stays with it as an event needs its calendar. LOCAL
// has no event left and is dropped.
TEST_F(GuestTest, FinalizingTheImportKeepsOnlyTheTrash)
{
    auto &r = start();
    const Workspace archive = r.workspace();
    const qint64 revision = r.revision();
    await(r.finalizeGuestMigration(archive));
    EXPECT_EQ(calendarIds(), QStringList{kWork.id()});
    EXPECT_EQ(ids(), QStringList{QStringLiteral("T")});
    EXPECT_EQ(r.workspace().settings().defaultCalendarId(), kWork.id());
    EXPECT_EQ(r.revision(), revision + 1);

    // Finalising again with the same archive changes nothing and counts no revision.
    const QString after = stored();
    await(r.finalizeGuestMigration(archive));
    EXPECT_EQ(stored(), after);
    EXPECT_EQ(r.revision(), revision + 1);
}

// With T purged first, no event holds on to WORK. The workspace falls back to the LOCAL calendar,
// and the default calendar moves there too.
TEST_F(GuestTest, FinalizingWithoutTrashLeavesTheLocalCalendar)
{
    auto &r = start();
    await(r.purgeTrashEvents({QStringLiteral("T")}));
    await(r.finalizeGuestMigration(r.workspace()));
    EXPECT_EQ(calendarIds(), QStringList{QStringLiteral("mirvo:LOCAL")});
    EXPECT_TRUE(ids().isEmpty());
    EXPECT_EQ(r.workspace().settings().defaultCalendarId(), QStringLiteral("mirvo:LOCAL"));
}

// LATE is saved after the archive was taken, so finalizing would lose an event that was not
// imported. The whole operation is refused, and the four original events and LATE remain.
TEST_F(GuestTest, FinalizingRefusesDataAddedAfterTheArchive)
{
    auto &r = start();
    const Workspace archive = r.workspace();
    await(r.saveEvent(guestEvent("LATE")));
    const QString before = stored();
    EXPECT_EQ(guestFailure([&] { await(r.finalizeGuestMigration(archive)); }),
              QStringLiteral("Guest data changed during import. Nothing was removed."));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(ids().size(), 5);
}

// Every step of the sign-out: the state it leads to and whether ordinary changes are accepted.
TEST_F(GuestTest, SignOutStates)
{
    auto &r = start();
    const Json originalDoc = r.workspace().toJson();
    struct State {
        bool signOut, cleared, backup, accepts;
    };
    // The visibility change is a probe that is really stored when accepted. It leaves the
    // document's content alike, since the calendars are already visible, but it adds a write, so
    // write counts are compared only between accepted probes.
    auto expectState = [&](const char *step, State s) {
        SCOPED_TRACE(step);
        EXPECT_EQ(r.isSigningOut(), s.signOut);
        EXPECT_EQ(r.isGuestCleared(), s.cleared);
        EXPECT_EQ(r.hasSignOutBackup(), s.backup);
        const QString saveError = guestFailure([&] { await(r.setCalendarsVisibility(true)); });
        EXPECT_EQ(saveError, s.accepts ? QString() : QStringLiteral("Guest workspace is being cleared for sign-out."));
        // Saving and initializing are tried only where they must be refused. An accepted save
        // would add the event NEW and spoil the later comparisons with originalDoc.
        if (!s.accepts) {
            EXPECT_EQ(guestFailure([&] { await(r.saveEvent(guestEvent("NEW"))); }),
                      QStringLiteral("Guest workspace is being cleared for sign-out."));
            EXPECT_EQ(guestFailure([&] { await(r.initialize(QStringLiteral("Asia/Tokyo"))); }),
                      QStringLiteral("Guest workspace is being cleared for sign-out."));
        }
    };
    const State idle{false, false, false, true};
    // Prepared means that the backup exists while the guest data is still in place. Ordinary
    // changes are already blocked, so the data cannot drift away from the backup.
    const State prepared{true, false, true, false};
    const State cleared{true, true, true, false};

    expectState("idle", idle);
    // The steps cannot be taken out of order: clearing needs a prepared sign-out, and finishing
    // needs a cleared guest.
    EXPECT_EQ(guestFailure([&] { await(r.clearGuestForLogout()); }), QStringLiteral("Guest sign-out was not prepared."));
    EXPECT_EQ(guestFailure([&] { r.finishGuestLogout(); }), QStringLiteral("Guest cleanup did not finish."));

    // A refused check returns to idle.
    EXPECT_EQ(guestFailure([&] { await(r.beginGuestLogout(refuse)); }),
              QStringLiteral("Import local calendars and finish synchronization before signing out."));
    expectState("refused check", idle);

    // Prepare, then roll back: nothing is stored.
    const int writes = store->writeCount();
    // Preparing and rolling back leave the write count alone, so the backup is not written to this
    // store.
    await(r.beginGuestLogout(allow));
    expectState("prepared", prepared);
    EXPECT_EQ(guestFailure([&] { r.finishGuestLogout(); }), QStringLiteral("Guest cleanup did not finish."));
    await(r.rollbackGuestLogout());
    EXPECT_EQ(store->writeCount(), writes);
    expectState("rolled back from prepared", idle);

    // Prepare twice: the second begin rolls the first back and prepares again.
    await(r.beginGuestLogout(allow));
    await(r.beginGuestLogout(allow));
    expectState("prepared again", prepared);

    // A clear whose store fails leaves the sign-out prepared and the data whole.
    store->setWriteFailure(QStringLiteral("disk full"));
    EXPECT_EQ(guestFailure([&] { await(r.clearGuestForLogout()); }), QStringLiteral("disk full"));
    store->setWriteFailure(QString());
    expectState("failed clear", prepared);
    EXPECT_EQ(r.workspace().toJson(), originalDoc);
    await(r.rollbackGuestLogout());
    expectState("rolled back after failed clear", idle);
    EXPECT_EQ(r.workspace().toJson(), originalDoc);

    // Clear, then roll back: everything comes back, settings included.
    const QString original = stored();
    await(r.beginGuestLogout(allow));
    await(r.clearGuestForLogout());
    expectState("cleared", cleared);
    expectCleared();
    // Restoring the data counts as one more revision. The number does not go back to the one from
    // before the clear.
    const qint64 revision = r.revision();
    await(r.rollbackGuestLogout());
    EXPECT_EQ(r.revision(), revision + 1);
    EXPECT_EQ(r.workspace().toJson(), originalDoc);
    EXPECT_EQ(stored(), original);
    expectState("rolled back from cleared", idle);

    // A rollback whose store fails keeps the cleared state, so it can be retried.
    await(r.beginGuestLogout(allow));
    await(r.clearGuestForLogout());
    store->setWriteFailure(QStringLiteral("disk full"));
    // The backup must outlive a failed restore, since the guest document in the store is already
    // the cleared one. The second rollback then brings everything back from it.
    EXPECT_EQ(guestFailure([&] { await(r.rollbackGuestLogout()); }), QStringLiteral("disk full"));
    store->setWriteFailure(QString());
    expectState("failed rollback", cleared);
    await(r.rollbackGuestLogout());
    EXPECT_EQ(r.workspace().toJson(), originalDoc);

    // The whole sign-out: the cleared document stays.
    await(r.rollbackGuestLogout());
    await(r.beginGuestLogout(allow));
    await(r.clearGuestForLogout());
    // Finishing gives up the backup and accepts changes again, so from here on the cleared
    // document is the guest's workspace.
    r.finishGuestLogout();
    expectState("finished", idle);
    expectCleared();
}

// The first purge removes T, so a later purge would have nothing to do. It must still be refused
// during the sign-out, which shows that the refusal depends on the state and not on the trash.
TEST_F(GuestTest, SignOutRefusesTheTrashPurgeEvenWithNothingToPurge)
{
    auto &r = start();
    await(r.purgeExpiredTrash()); // the trashed event of 2023 goes
    ASSERT_TRUE(r.trash().empty());
    await(r.beginGuestLogout(allow));
    EXPECT_EQ(guestFailure([&] { await(r.purgeExpiredTrash()); }),
              QStringLiteral("Guest workspace is being cleared for sign-out."));
    await(r.rollbackGuestLogout());
    EXPECT_EQ(guestFailure([&] { await(r.purgeExpiredTrash()); }), QString());
}

// The backup is of the full document while the current one is already empty, so a second clear
// finds a mismatch. It must not replace the backup with the empty document, or the rollback would
// restore nothing.
TEST_F(GuestTest, ASecondClearOfTheSameSignOutRemovesNothing)
{
    auto &r = start();
    const Json original = r.workspace().toJson();
    await(r.beginGuestLogout(allow));
    await(r.clearGuestForLogout());
    // The document no longer is the one backed up: it is refused, and the backup still restores it all.
    EXPECT_EQ(guestFailure([&] { await(r.clearGuestForLogout()); }),
              QStringLiteral("Guest data changed during sign-out. Nothing was removed."));
    EXPECT_TRUE(r.isGuestCleared());
    await(r.rollbackGuestLogout());
    EXPECT_EQ(r.workspace().toJson(), original);
}

TEST_F(GuestTest, ChangesQueuedBeforeTheSignOutRunFirst)
{
    auto &r = start();
    // The save is started but not awaited, so it is still the test's own task when the sign-out
    // begins.
    auto queued = r.saveEvent(guestEvent("EARLY"));
    std::optional<qsizetype> seen;
    await(r.beginGuestLogout([&](const Workspace &w) {
        seen = qsizetype(w.events().size());
        return true;
    }));
    await(std::move(queued));
    // The check saw the four events of start() and EARLY. Had the sign-out overtaken the save, it
    // would have seen four and the backup would lack an event.
    EXPECT_EQ(seen, 5);
    await(r.clearGuestForLogout());
    r.finishGuestLogout();
    EXPECT_TRUE(ids().isEmpty());
}

// A refusing check is no error here: the call returns normally and changes nothing.
TEST_F(GuestTest, AccountDeletionClearsOnlyWhenTheCheckAllows)
{
    auto &r = start();
    const QString before = stored();
    await(r.clearGuestForAccountDeletion(refuse));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(ids().size(), 4);

    // A sign-out in progress is rolled back first.
    await(r.beginGuestLogout(allow));
    await(r.clearGuestForLogout());
    await(r.clearGuestForAccountDeletion(refuse));
    EXPECT_FALSE(r.isSigningOut());
    // The check refused again, yet the stored text is the full original document. The rollback of
    // the open sign-out therefore happens whatever the check answers.
    EXPECT_EQ(stored(), before);

    await(r.clearGuestForAccountDeletion(allow));
    expectCleared();
}

} // namespace
