/*
 * Checks how changes to one account's stored document are queued, applied, written and installed.
 * A test hands a mutation to the fixture's commit, which yields a task; awaiting that task gives
 * success or the failure. The result is then read in two places, the text in the fake store and
 * the engine's snapshot, because a commit can reach the first without the second. Holding the
 * store's writes lets a test stop one commit midway and sign out, reset the account or destroy the
 * engine while another commit waits behind it. The last two tests repeat the rules on documents
 * large enough to cross the worker threshold.
 */
#include "account_engine_fixture.h"

using namespace account_sync_testing;
using testing_support::await;

namespace {

// Keeps the tests on an activated account and turns a task's end into a string that can be
// compared. EngineFixture is a protected base, so its engine, store and commit are reachable
// inside the tests only.
class AccountCommitChain : public ::testing::Test, protected EngineFixture {
protected:
    void SetUp() override { activate(); }
    // Waits for a task started earlier and returns its failure text (empty: it succeeded).
    static QString outcome(Task<> &task)
    {
        // The task is moved into the wait, so outcome can be asked once per task. Only
        // CalendarSyncFailure becomes text; another exception type passes through and fails the
        // test, which is why tests expecting one use EXPECT_THROW instead.
        try {
            await(std::move(task));
        } catch (const CalendarSyncFailure &failure) {
            return failure.message();
        }
        return {};
    }
};

TEST_F(AccountCommitChain, CommitsBackToBackSeeEachOtherAndAFailureStopsOnlyItself)
{
    // The three mutations capture this vector by reference, so all three tasks must be awaited
    // before the test returns. They are started without waiting in between, which is what puts
    // them in the queue together.
    std::vector<int> order;
    auto first = commit([&](Json &doc) {
        order.push_back(1);
        // The record is added before the throw, so the second commit would see A if a refused
        // mutation's edits were kept.
        doc["records"]["A"] = calendarRecord("A");
        throw CalendarSyncFailure(QStringLiteral("first refused"));
    });
    auto second = commit([&](Json &doc) {
        order.push_back(2);
        // The failed first step left nothing behind.
        EXPECT_FALSE(doc["records"].contains("A"));
        doc["records"]["B"] = calendarRecord("B");
    });
    auto third = commit([&](Json &doc) {
        order.push_back(3);
        EXPECT_TRUE(doc["records"].contains("B"));
        doc["records"]["C"] = calendarRecord("C");
    });
    EXPECT_EQ(outcome(first), QStringLiteral("first refused"));
    EXPECT_EQ(outcome(second), QString());
    EXPECT_EQ(outcome(third), QString());
    // The refused commit still ran its mutation in its turn, so 1 is in the list although A is not
    // in the document; B and C make up the two stored records.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(stored()["records"].size(), 2u);
    EXPECT_EQ(*engine->readSnapshot(), stored());
}

TEST_F(AccountCommitChain, AFailingMutationChangesNeitherTheStoreNorTheDocument)
{
    const QString before = store->values.value(kAccountKey);
    // Held as a handle and compared as a handle further down: after a refusal the engine must
    // still give out this snapshot, not a new one with equal content.
    const AccountSnapshot snapshot = engine->readSnapshot();
    const qint64 generation = engine->dataGeneration();
    int notices = 0;
    // The subscription is kept in a named variable so that it lives through the commit; the count
    // must stay 0, since listeners are not told about a change that never took place.
    const Subscription listening = engine->listen([&] { ++notices; });
    // Edits two separate members before it throws, so a rollback that covered the records alone
    // would be noticed.
    auto failing = commit([](Json &doc) {
        doc["records"]["X"] = calendarRecord("X");
        doc["hidden"].push_back("X");
        throw StateError(QStringLiteral("refused halfway"));
    });
    EXPECT_THROW(await(std::move(failing)), StateError);
    EXPECT_EQ(store->values.value(kAccountKey), before);
    EXPECT_EQ(engine->readSnapshot(), snapshot);
    EXPECT_EQ(engine->dataGeneration(), generation);
    EXPECT_EQ(notices, 0);
}

// Work queued for one account never lands in the state of the next: a step
// whose turn comes after sign-out writes nothing; a step whose store was under
// way when the account changed keeps that store but installs nothing.
TEST_F(AccountCommitChain, SignOutBeforeTheTurnOrDuringTheStore)
{
    // One row is one moment of the account change. The resetAccount value matters only with
    // duringStore set, because the other branch ends its round before reading it.
    struct Case {
        const char *name;
        bool duringStore;  // an earlier commit is in its store when it happens
        bool resetAccount; // else only the sign-out flag is raised
    } cases[] = {
        {"signing out before the turn", false, false},
        {"signing out while an earlier store runs", true, false},
        {"account reset while an earlier store runs", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier round leaves the sign-out flag raised, and a commit started under it would be
        // refused, so it is lowered before the account is activated again.
        AccountEngineSeam::setSigningOut(*engine, false);
        activate(kUser, kToken + QString::fromLatin1(c.name));
        // Counted after the activation, so a write made by activating is not mistaken for one made
        // by the refused commit.
        const int writesBefore = store->writes;
        if (!c.duringStore) {
            AccountEngineSeam::setSigningOut(*engine, true);
            auto refused = commit([](Json &doc) { doc["records"]["SECOND"] = calendarRecord("SECOND"); });
            EXPECT_EQ(outcome(refused), QStringLiteral("Calendar account changed."));
            EXPECT_EQ(store->writes, writesBefore);
            continue;
        }
        // Has to be set before the first commit starts; otherwise its write could finish before
        // the account changes and there would be no store under way to test.
        store->hold = true;
        // The first commit holds the chain in its store, so the second waits for its turn.
        auto blocker = commit([](Json &doc) { doc["records"]["FIRST"] = calendarRecord("FIRST"); });
        auto queued = commit([](Json &doc) { doc["records"]["SECOND"] = calendarRecord("SECOND"); });
        // Waits until the first commit's write has arrived in the store. Changing the account
        // earlier could catch that commit before its own turn, which is the case of the first row.
        ASSERT_TRUE(fakes::waitUntil([&] { return store->heldWrites > 0; }));
        if (c.resetAccount)
            AccountEngineSeam::resetAccount(*engine);
        else
            AccountEngineSeam::setSigningOut(*engine, true);
        // Lowered before the release so that a write the second commit made by mistake would go
        // through and show up as SECOND, rather than hang in the store.
        store->hold = false;
        store->releaseWrites();
        const QString blocked = outcome(blocker);
        EXPECT_EQ(outcome(queued), QStringLiteral("Calendar account changed."));
        // The local variable hides the fixture's method of the same name, even inside its own
        // initializer, so the call needs the explicit this.
        const Json stored = this->stored();
        EXPECT_FALSE(stored["records"].contains("SECOND"));
        EXPECT_TRUE(stored["records"].contains("FIRST"));
        // With only the flag raised, the commit already in its store succeeds and installs FIRST.
        // After a reset the same commit reports the changed account and the snapshot is an empty
        // object, although the stored text does contain FIRST.
        if (c.resetAccount) {
            EXPECT_EQ(blocked, QStringLiteral("Calendar account changed."));
            EXPECT_EQ(*engine->readSnapshot(), Json::object());
        } else {
            EXPECT_EQ(blocked, QString());
            EXPECT_TRUE(engine->readSnapshot()->at("records").contains("FIRST"));
        }
        // The wait of the next round looks for a count above 0, so a count left over from this
        // round would end it before the new write is held.
        store->heldWrites = 0;
    }
}

TEST_F(AccountCommitChain, AFailedStoreInstallsNothing)
{
    const AccountSnapshot before = engine->readSnapshot();
    // Makes the write itself fail after the mutation has succeeded, unlike the earlier tests where
    // the mutation throws. The caller receives the store's own error type, so outcome would not
    // catch it.
    store->writeFailure = QStringLiteral("disk full");
    auto failing = commit([](Json &doc) { doc["records"]["A"] = calendarRecord("A"); });
    EXPECT_THROW(await(std::move(failing)), PreferencesStoreError);
    EXPECT_EQ(engine->readSnapshot(), before);
    store->writeFailure.clear();
    auto next = commit([](Json &doc) { doc["records"]["B"] = calendarRecord("B"); });
    EXPECT_NO_THROW(await(std::move(next)));
    // The next commit starts from the installed document, so it must not carry over the A that was
    // never stored.
    EXPECT_FALSE(engine->readSnapshot()->at("records").contains("A"));
}

TEST_F(AccountCommitChain, OnlyALocalMutationCountsAndReportsItsPendingCount)
{
    std::vector<CalendarSyncActivity> activities;
    engine->setActivityCallback([&](const CalendarSyncActivity &a) { activities.push_back(a); });
    // Without the local argument the commit changes the document but reports no activity and
    // leaves the local change count at 0.
    await(commit([](Json &doc) { doc["records"]["A"] = calendarRecord("A"); }));
    EXPECT_TRUE(activities.empty());
    EXPECT_EQ(engine->localChangeCount(), 0);

    await(commit(
        [](Json &doc) {
            Json record = calendarRecord("B");
            record["draft"] = {{"name", "Draft"}};
            doc["records"]["B"] = record;
            Json deleted = calendarRecord("C");
            deleted["deleted"] = true;
            doc["records"]["C"] = deleted;
            doc["pendingCommands"] = {{"K1", {{"status", "READY"}}}};
        },
        /*local=*/true));
    // Asserted rather than expected, because the lines below index the first element.
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].kind, CalendarSyncActivity::Kind::localChange);
    // One draft, one pending delete, one queued command.
    EXPECT_EQ(activities[0].pendingCount, 3);
    // Counts commits, not objects: this one touched two records and a command and still adds 1,
    // while the pending count is 3.
    EXPECT_EQ(engine->localChangeCount(), 1);
    EXPECT_EQ(engine->pendingCount(), 3);
}

TEST_F(AccountCommitChain, GuestImportFinalizationLetsOnlyItsOwnCommitThrough)
{
    // The import's state is committed before finalization is switched on, since an ordinary commit
    // would be refused afterwards. The marker's epoch E1 equals the document's, which completion
    // is checked against.
    await(commit([](Json &doc) {
        doc["dataEpoch"] = "E1";
        doc["baselineReady"] = true; // everything confirmed: the import is ready
        doc["guestMigration"] = {{"id", "M1"}, {"dataEpoch", "E1"}, {"completed", false}};
    }));
    AccountEngineSeam::setImportFinalizing(*engine, true);
    const QString before = store->values.value(kAccountKey);
    auto refused = commit([](Json &doc) { doc["hidden"].push_back("X"); });
    EXPECT_EQ(outcome(refused), QStringLiteral("Local calendar import is finishing."));
    // One argument is wrong at a time, first the id (M2 for M1), then the epoch (E2 for E1), so
    // both are shown to be compared. Neither attempt may write or end the pending import.
    auto wrongId = engine->completeGuestImport(QStringLiteral("E1"), QStringLiteral("M2"));
    EXPECT_EQ(outcome(wrongId), QStringLiteral("Wait for local imports to synchronize before removing their guest copies."));
    auto wrongEpoch = engine->completeGuestImport(QStringLiteral("E2"), QStringLiteral("M1"));
    EXPECT_EQ(outcome(wrongEpoch), QStringLiteral("Wait for local imports to synchronize before removing their guest copies."));
    EXPECT_EQ(store->values.value(kAccountKey), before);
    EXPECT_TRUE(engine->guestImportPending());

    auto completing = engine->completeGuestImport(QStringLiteral("E1"), QStringLiteral("M1"));
    EXPECT_EQ(outcome(completing), QString());
    EXPECT_FALSE(engine->guestImportPending());
    // Ends the finalization explicitly; the same change to the hidden list that was refused above
    // is accepted after it.
    engine->endGuestImportFinalization();
    auto later = commit([](Json &doc) { doc["hidden"].push_back("X"); });
    EXPECT_EQ(outcome(later), QString());
}

TEST_F(AccountCommitChain, AnEngineDestroyedDuringAStoreEndsItsQueueQuietly)
{
    store->hold = true;
    auto storing = commit([](Json &doc) { doc["hidden"].push_back("A"); });
    auto queued = commit([](Json &doc) { doc["hidden"].push_back("B"); });
    ASSERT_TRUE(fakes::waitUntil([&] { return store->heldWrites > 0; }));
    // Destroys the engine with one commit inside its store and one waiting. The release that
    // follows lets the first resume with no engine left, and both tasks must end with a failure
    // rather than stay unfinished.
    engine.reset();
    store->releaseWrites();
    EXPECT_EQ(outcome(storing), QStringLiteral("Calendar account changed."));
    EXPECT_EQ(outcome(queued), QStringLiteral("Calendar account changed."));
}

// A document past the size threshold is copied, changed and encoded on a
// worker: the outcome is the same, and a refusal still leaves everything as it was.
TEST_F(AccountCommitChain, ALargeDocumentCommitsOnAWorkerAlike)
{
    await(commit([](Json &doc) {
        for (int i = 0; i < 800; ++i)
            doc["records"][QStringLiteral("E%1").arg(i).toStdString()] = eventRecord(QStringLiteral("E%1").arg(i), "CAL");
    }));
    // Guards the test's premise: below the threshold the commits that follow would not exercise
    // the worker path at all.
    ASSERT_GE(AccountEngineSeam::documentBytes(*engine), AccountCalendarSyncEngine::workerThresholdBytes);
    const QString before = store->values.value(kAccountKey);
    // The mutation captures nothing, so it shares no test state with the thread it runs on. It
    // erases a record before throwing to show that the installed document is not the one being
    // edited.
    auto refused = commit([](Json &doc) {
        doc["records"].erase("E1");
        throw CalendarSyncFailure(QStringLiteral("refused on the worker"));
    });
    EXPECT_EQ(outcome(refused), QStringLiteral("refused on the worker"));
    EXPECT_EQ(store->values.value(kAccountKey), before);

    const AccountSnapshot old = engine->readSnapshot();
    auto changed = commit([](Json &doc) { doc["records"]["E5"]["draft"] = {{"title", "Changed"}}; }, true);
    EXPECT_EQ(outcome(changed), QString());
    EXPECT_NE(engine->readSnapshot(), old);
    EXPECT_EQ(engine->readSnapshot()->at("records").at("E5").at("draft").at("title"), "Changed");
    // The old view is still whole for whoever held it.
    EXPECT_FALSE(old->at("records").at("E5").contains("draft"));
    EXPECT_EQ(stored(), *engine->readSnapshot());
    // The 800 records themselves hold no local work; the one draft on E5 is what counts.
    EXPECT_EQ(engine->pendingCount(), 1);
}

// Commits that follow one another change the document the installed one
// replaced and copy the unchanged text of the last one: each still installs
// and stores exactly what its change made of the installed document (and
// knows which of its records hold local work), a refused or unstored one
// leaves nothing behind, and a snapshot someone holds is never the one changed.
TEST_F(AccountCommitChain, CommitsThatFollowOneAnotherStoreAndInstallWhatEachChangeMade)
{
    await(commit([](Json &doc) {
        for (int i = 0; i < 800; ++i)
            doc["records"][QStringLiteral("E%1").arg(i).toStdString()] =
                eventRecord(QStringLiteral("E%1").arg(i), "CAL");
    }));
    ASSERT_GE(AccountEngineSeam::documentBytes(*engine), AccountCalendarSyncEngine::workerThresholdBytes);
    // Kept in a named variable up to the end of the test; a discarded handle would be released at
    // once, before the first step.
    const std::shared_ptr<void> burst = AccountEngineSeam::commitBurst(*engine);
    // A separate copy that receives the same changes by plain mutation, giving each step a
    // reference that owes nothing to the engine's reuse of documents or text.
    Json expected = *engine->readSnapshot();

    // What the loop does around a step and expects of it: refused means the mutation throws,
    // notStored means the write fails, heldMeanwhile keeps a snapshot across the commit. The last
    // one succeeds like stored.
    enum class Outcome { stored, refused, notStored, heldMeanwhile };
    const struct {
        const char *what;
        std::function<void(Json &)> change;
        Outcome outcome = Outcome::stored;
    } steps[] = {
        {"a record's title",
         [](Json &doc) {
             doc["records"]["E5"]["draft"] = {{"title", "Changed"}};
         }},
        {"a top-level value and a record",
         [](Json &doc) {
             doc["cursor"] = "CUR-1";
             doc["records"]["E6"]["revision"] = 2;
         }},
        {"nothing", [](Json &) {}},
        {"a record added, one removed in the middle",
         [](Json &doc) {
             doc["records"]["NEW"] = eventRecord(QStringLiteral("NEW"), "CAL");
             doc["records"].erase("E3");
         }},
        {"a removed record back, at the end",
         [](Json &doc) { doc["records"]["E3"] = eventRecord(QStringLiteral("E3"), "CAL"); }},
        {"refused halfway",
         [](Json &doc) {
             // Changes a record, removes another and replaces a top-level value before throwing,
             // so leftovers in a reused document would appear in a later step's comparison.
             doc["records"]["E7"]["draft"] = {{"title", "Never"}};
             doc["records"].erase("E8");
             doc["cursor"] = "CUR-never";
             throw CalendarSyncFailure(QStringLiteral("refused"));
         },
         Outcome::refused},
        {"the same text in other kinds",
         [](Json &doc) {
             // JSON equality treats 2 and 2.0 as the same number, but they are written
             // differently. E6 was given the integer 2 above, so a change search based on equality
             // would wrongly keep its old text.
             doc["records"]["E6"]["revision"] = 2.0;
             doc["records"]["E9"]["revision"] = Json::number_unsigned_t(1);
             doc["cursor"] = -0.0;
         }},
        {"a change the store refuses",
         [](Json &doc) {
             doc["records"]["E10"]["draft"] = {{"title", "Lost"}};
         },
         Outcome::notStored},
        {"an outbox made, a member dropped",
         [](Json &doc) {
             doc["outbox"]["M1"] = {{"entityId", "E11"}, {"attempts", 1}};
             doc.erase("cursor");
         }},
        {"while a snapshot is held",
         [](Json &doc) {
             doc["records"]["E12"]["draft"] = {{"title", "Held"}};
         },
         Outcome::heldMeanwhile},
        {"after it", [](Json &doc) { doc["outbox"].erase("M1"); }},
        {"a draft confirmed, a conflict and a marker made",
         [](Json &doc) {
             // Removes the draft the first step made and adds two other kinds of local work, so
             // the kept list has to lose E5 and gain E13 and E14.
             doc["records"]["E5"].erase("draft");
             doc["records"]["E13"]["conflict"] = {{"fields", Json::array({"title"})}};
             doc["records"]["E14"]["_workflowId"] = "W1";
         }},
        {"local work before the others removed",
         [](Json &doc) {
             doc["records"].erase("E0");
             doc["records"]["E15"]["deleted"] = true;
         }},
        {"the records emptied", [](Json &doc) { doc["records"] = Json::object(); }},
    };
    bool reused = false;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        AccountSnapshot held;
        Json heldCopy;
        if (step.outcome == Outcome::heldMeanwhile) {
            held = engine->readSnapshot();
            heldCopy = *held;
        }
        // Sampled before each commit, and one hit is enough: it proves that the run did not pass
        // merely by copying the document afresh each time.
        reused = reused || AccountEngineSeam::holdsReplacedDocument(*engine);
        if (step.outcome == Outcome::notStored)
            store->writeFailure = QStringLiteral("disk full");
        auto committing = commit(step.change);
        bool failed = false;
        try {
            await(std::move(committing));
        } catch (const MirvoError &) {
            failed = true;
        }
        store->writeFailure.clear();
        EXPECT_EQ(failed, step.outcome == Outcome::refused || step.outcome == Outcome::notStored);
        // The change is applied to the reference only after a successful commit; for the refused
        // step it would throw here, and for the unstored one the reference must stay as it was.
        if (!failed)
            step.change(expected);
        EXPECT_TRUE(json::sameText(*engine->readSnapshot(), expected));
        // Compares the exact stored text with a complete encoding of the reference, so text copied
        // from an earlier commit has to be identical to text written anew.
        EXPECT_EQ(store->values.value(kAccountKey), json::dumpString(expected));
        // The records that may hold local work, as kept from commit to commit.
        const auto [kept, read] = AccountEngineSeam::localWork(*engine);
        EXPECT_EQ(kept, read);
        if (held) {
            // The document this commit replaced is the one the test still holds, so the engine may
            // not keep it for the next change; the copy taken beforehand shows that its content
            // did not move.
            EXPECT_FALSE(AccountEngineSeam::holdsReplacedDocument(*engine));
            EXPECT_TRUE(json::sameText(*held, heldCopy));
        }
    }
    // The steps above did run on the replaced document.
    EXPECT_TRUE(reused);
}

} // namespace
