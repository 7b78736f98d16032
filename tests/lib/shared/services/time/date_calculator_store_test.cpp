/*
 * Drives DateCalculatorStore over an in-memory storage and checks what it keeps in memory, what it
 * writes and when it notifies. The stored document holds a version, the current calculation, a
 * draft and a history. Changes go through update, startNew, select and remove, which return tasks;
 * startNew moves the calculation on screen into the history and opens a fresh draft. Most tests
 * await each change before looking at the state, since nothing is certain until its write has
 * finished. The last two tests cover unreadable documents and failing writes, where the earlier
 * state has to survive.
 */
#include "shared/services/time/date_calculator_store.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::MemoryStorage;

// Tokyo is nine hours ahead of UTC without daylight saving, so the 03:00Z instants used below are
// noon on the same date.
const QString kCalculatorZone = QStringLiteral("Asia/Tokyo");

ZonedDateTime tokyoDay(const char *iso)
{
    return ZonedDateTime(*iso8601::parseInstant(QString::fromLatin1(iso)), CalendarDates::zone(kCalculatorZone));
}

// Awaits the task to its end and returns the error message, or the sentinel when it succeeded. The
// task is taken by value, so a caller holding one in a variable has to move it in.
QString calculatorFailure(Task<> task)
{
    try {
        await(std::move(task));
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// A calculation document as stored, with history entries of the given ids.
Json calculatorDocument(const char *currentId, std::initializer_list<const char *> historyIds, int firstDays = 1)
{
    // Entries are equal except for id and days, so the days value alone tells a test which stored
    // entry it is looking at.
    const auto entry = [](const char *id, int days) {
        Json e = DateCalculation({.id = QString::fromLatin1(id), .start = CalculatorDate(2024, 1, 1),
                                  .end = CalculatorDate(2024, 2, 1), .base = CalculatorDate(2024, 1, 1), .days = days})
                     .toJson();
        return e;
    };
    Json history = Json::array();
    // Counting up gives each history entry different contents. Current uses 99 and draft 50, so
    // the three sources cannot be confused while firstDays stays small.
    int days = firstDays;
    for (const char *id : historyIds)
        history.push_back(entry(id, days++));
    Json doc = Json::object();
    doc["version"] = 1;
    doc["current"] = entry(currentId, 99);
    doc["draft"] = entry("draft", 50);
    doc["history"] = std::move(history);
    return doc;
}

// Bundles a storage, a store built on it and a counter of notifications. The order of the members
// matters: storage must be ready before store is constructed from it, and listening comes last so
// that it is destroyed first, while store and notified still exist.
struct CalculatorFixture {
    std::shared_ptr<MemoryStorage> storage;
    DateCalculatorStore store;
    int notified = 0;
    Subscription listening;

    // Without a document the storage starts with no text at all, which is the first-start case.
    // The constructor does not load anything; a test either awaits initialize() or lets its first
    // change do the loading.
    explicit CalculatorFixture(std::optional<Json> stored = std::nullopt, const char *today = "2024-05-01T03:00:00Z")
        : storage(std::make_shared<MemoryStorage>(stored ? std::optional(json::dumpString(*stored)) : std::nullopt)),
          store(kCalculatorZone, tokyoDay(today), storage)
    {
        listening = store.listen([this] { ++notified; });
    }

    // Reads what was really written, independent of the store's own state. It needs a text to be
    // present, so a test starting empty must await a change first.
    Json stored() const { return Json::parse(storage->text->toStdString()); }
    QStringList historyIds() const
    {
        QStringList ids;
        for (const DateCalculation &c : store.history())
            ids.append(c.id());
        return ids;
    }
    // Edits whatever calculation is current, be it the draft or an opened entry. The outer lambda
    // captures days by value because the update may run after this function has returned.
    Task<> setDays(int days)
    {
        return store.update([days](const DateCalculation &c) { return c.copyWith([&](auto &f) { f.days = days; }); });
    }
};

TEST(DateCalculatorStore, TheFirstStartWritesTheInitialDocument)
{
    CalculatorFixture f;
    await(f.store.initialize());
    const DateCalculation initial = DateCalculation::initial(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone);
    Json expected = Json::object();
    expected["version"] = 1;
    expected["current"] = initial.toJson();
    expected["draft"] = initial.toJson();
    expected["history"] = Json::array();
    EXPECT_EQ(f.stored(), expected);
    // 1 May plus the seven days of a fresh calculation.
    EXPECT_EQ(f.stored()["current"]["end"], "2024-05-08");
    EXPECT_EQ(f.notified, 1);
    // The history is empty, so the one item shown is the draft.
    EXPECT_EQ(f.store.displayed().size(), 1);
}

TEST(DateCalculatorStore, SavingKeepsOneEntryPerCalculationAndAtMostThirty)
{
    CalculatorFixture f;
    await(f.setDays(3));
    await(f.store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone));
    ASSERT_EQ(f.store.history().size(), 1);
    // Kept to prove later that saving the same calculation again creates a new entry instead of
    // reusing this one.
    const QString firstId = f.store.history()[0].id();
    EXPECT_NE(firstId, "draft");
    EXPECT_EQ(firstId, firstId.toLower());
    EXPECT_EQ(f.store.current().id(), "draft");
    // The 3 days set before went into the history and must not carry over.
    EXPECT_EQ(f.store.current().fields().days, 1); // a fresh draft

    // The same calculation again: one entry, the later one, with a new id, at the end.
    await(f.setDays(4));
    await(f.store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone));
    // The history holds 3 and 4 at this point. Saving 3 again removes the old entry and appends
    // the new one, which leaves the order 4, 3.
    await(f.setDays(3));
    await(f.store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone));
    ASSERT_EQ(f.store.history().size(), 2);
    EXPECT_EQ(f.store.history()[0].fields().days, 4);
    EXPECT_EQ(f.store.history()[1].fields().days, 3);
    EXPECT_NE(f.store.history()[1].id(), firstId);

    // The 31st save drops the oldest.
    for (int days = 10; days < 39; ++days) {
        // The loop saves 29 calculations, days 10 to 38. With the two already there that makes 31,
        // so the entry with 4 days falls out and the one with 3 becomes the first.
        await(f.setDays(days));
        await(f.store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone));
    }
    ASSERT_EQ(f.store.history().size(), 30);
    EXPECT_EQ(f.store.history()[0].fields().days, 3);
    EXPECT_EQ(f.store.history().last().fields().days, 38);
    EXPECT_EQ(f.stored()["history"].size(), 30u);

    // The draft on screen hides the entry it equals; the list ends with it.
    await(f.setDays(20));
    const QList<DateCalculation> shown = f.store.displayed();
    // Thirty entries, less the hidden one with 20 days, plus the draft.
    EXPECT_EQ(shown.size(), 30);
    EXPECT_EQ(shown.last().id(), "draft");

    // A new draft starts in the mode of what was shown, for the new today.
    await(f.store.update(
        [](const DateCalculation &c) { return c.copyWith([](auto &fields) { fields.mode = DateCalculationMode::addSubtract; }); }));
    // The mode is carried over from the previous calculation, but the dates are built anew from
    // the day passed in.
    await(f.store.startNew(tokyoDay("2024-06-10T03:00:00Z"), kCalculatorZone));
    EXPECT_EQ(f.store.current().mode(), DateCalculationMode::addSubtract);
    EXPECT_EQ(f.store.current().start().civilIso(), QStringLiteral("2024-06-10"));
    EXPECT_EQ(f.store.draft().start(), f.store.current().start());
}

TEST(DateCalculatorStore, AnOpenedEntryIsEditedInPlace)
{
    CalculatorFixture f;
    await(f.setDays(3));
    await(f.store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone));
    await(f.setDays(5));
    await(f.store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone));
    // The first entry is the one saved with 3 days; its id is kept because the contents change
    // below.
    const QString opened = f.store.history()[0].id();

    await(f.store.select(opened));
    EXPECT_EQ(f.store.current().id(), opened);
    const QList<DateCalculation> shown = f.store.displayed();
    // The fresh draft has 1 day and the entries have 3 and 5, so the draft equals none of them and
    // hides nothing.
    ASSERT_EQ(shown.size(), 3); // the whole history, then the draft
    EXPECT_EQ(shown.last().id(), "draft");

    // With an entry open, the edit goes to that entry in the history, and the draft keeps its
    // single day.
    await(f.setDays(7));
    EXPECT_EQ(f.store.current().id(), opened);
    EXPECT_EQ(f.store.history()[0].fields().days, 7);
    EXPECT_EQ(f.store.draft().fields().days, 1);
    // The opened entry is already in the history, so starting anew adds no second copy: the count
    // stays at two, and id and position are unchanged.
    await(f.store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone));
    EXPECT_EQ(f.historyIds().size(), 2);
    EXPECT_EQ(f.store.history()[0].id(), opened);
    EXPECT_EQ(f.store.history()[0].fields().days, 7);

    // Removing the entry on screen brings the draft back.
    await(f.store.select(opened));
    await(f.store.remove(opened));
    EXPECT_EQ(f.store.current().id(), "draft");
    EXPECT_EQ(f.historyIds().size(), 1);
    EXPECT_EQ(calculatorFailure(f.store.select(opened)), "Calculation no longer exists");
    // The draft can be selected by its id although it is not a history entry, also when it is
    // already current.
    await(f.store.select(QStringLiteral("draft")));

    // A change that breaks a range changes nothing.
    const QString before = *f.storage->text;
    EXPECT_EQ(calculatorFailure(f.setDays(36501)), "Invalid date calculation");
    EXPECT_EQ(*f.storage->text, before);
    EXPECT_EQ(f.store.current().fields().days, 1);
}

TEST(DateCalculatorStore, ADanglingCurrentOpensAsTheDraft)
{
    // The id "gone" matches neither the draft nor an entry. Its contents are kept under the draft
    // id instead of being dropped, which is why 99 wins over the stored draft's 50.
    CalculatorFixture f(calculatorDocument("gone", {"a", "b"}));
    await(f.store.initialize());
    EXPECT_EQ(f.store.current().id(), "draft");
    EXPECT_EQ(f.store.current().fields().days, 99);
    EXPECT_EQ(f.store.draft().fields().days, 99); // replaces the stored draft
    EXPECT_EQ(f.historyIds(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Here the current id is found in the history, so it stays open and the stored draft is left
    // alone.
    CalculatorFixture opened(calculatorDocument("b", {"a", "b"}));
    await(opened.store.initialize());
    EXPECT_EQ(opened.store.current().id(), "b");
    EXPECT_EQ(opened.store.draft().fields().days, 50);

    // A stored draft keeps only its contents; its id is always "draft".
    Json renamed = calculatorDocument("draft", {});
    renamed["draft"]["id"] = "x";
    CalculatorFixture drafted(renamed);
    await(drafted.store.initialize());
    EXPECT_EQ(drafted.store.draft().id(), "draft");

    // More than thirty entries keep the last thirty.
    Json many = calculatorDocument("draft", {});
    // These entries are given nothing but an id, and loading must not merge them. From h0 to h31
    // the first two are cut, which leaves h2 in front.
    for (int i = 0; i < 32; ++i)
        many["history"].push_back(DateCalculation({.id = QStringLiteral("h%1").arg(i)}).toJson());
    CalculatorFixture trimmed(many);
    await(trimmed.store.initialize());
    EXPECT_EQ(trimmed.store.history().size(), 30);
    EXPECT_EQ(trimmed.store.history()[0].id(), "h2");
}

TEST(DateCalculatorStore, DamagedDocumentsFailEveryChangeAndStayAsTheyAre)
{
    // The id "draft" is reserved for the draft, and ids in the history must be unique; otherwise
    // select and remove could not tell which calculation is meant.
    Json reserved = calculatorDocument("draft", {"draft"});
    Json repeated = calculatorDocument("draft", {"a", "a"});
    Json badEntry = calculatorDocument("draft", {"a"});
    badEntry["history"][0]["years"] = 101;
    Json badDate = calculatorDocument("draft", {"a"});
    badDate["history"][0]["start"] = "2024-2-3";
    Json noDraft = calculatorDocument("draft", {});
    noDraft.erase("draft");
    Json version2 = calculatorDocument("draft", {});
    version2["version"] = 2;
    Json historyObject = calculatorDocument("draft", {});
    historyObject["history"] = Json::object();
    // The text is owned by the row, because the strings returned by dump() are temporaries that a
    // plain pointer would outlive.
    struct Case {
        std::string text;
        const char *message;
    };
    const Case cases[] = {
        {"{", "Invalid JSON"},
        {"[]", "Invalid date calculator document"},
        {version2.dump(), "Invalid date calculator document"},
        {historyObject.dump(), "Invalid date calculator document"},
        {noDraft.dump(), "Invalid date calculator document"},
        {reserved.dump(), "Invalid calculation history"},
        {repeated.dump(), "Invalid calculation history"},
        {badEntry.dump(), "Invalid date calculation"},
        {badDate.dump(), "Invalid calculation date"},
    };
    for (const Case &c : cases) {
        const QString damaged = QString::fromStdString(c.text);
        auto storage = std::make_shared<MemoryStorage>(damaged);
        DateCalculatorStore store(kCalculatorZone, tokyoDay("2024-05-01T03:00:00Z"), storage);
        // The state before any load, for checking that failed changes leave it as it was.
        const DateCalculation initial = store.current();
        EXPECT_EQ(calculatorFailure(store.initialize()), QString::fromUtf8(c.message)) << c.text;
        // A change after the failed load must fail with the same message instead of working on the
        // default state, since saving that would overwrite the user's document.
        EXPECT_EQ(calculatorFailure(store.select(QStringLiteral("draft"))), QString::fromUtf8(c.message));
        EXPECT_EQ(calculatorFailure(store.startNew(tokyoDay("2024-05-01T03:00:00Z"), kCalculatorZone)),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(storage->text, damaged);
        // Counting writes also catches a write that puts the same text back, which the comparison
        // above would miss.
        EXPECT_EQ(storage->writes, 0);
        EXPECT_TRUE(store.current().sameCalculation(initial));
        EXPECT_TRUE(store.history().isEmpty());

        // The failure is not permanent: once the text is readable, another initialize() on the
        // same store loads it.
        storage->text = QString::fromStdString(calculatorDocument("draft", {"a"}).dump());
        await(store.initialize());
        EXPECT_EQ(store.history().size(), 1) << c.text;
    }
}

TEST(DateCalculatorStore, AFailedWriteChangesNothingAndTheNextChangeRuns)
{
    CalculatorFixture f;
    await(f.store.initialize());
    f.storage->holdWrites = true;
    // Both changes are issued before either is awaited, so the second is already waiting while the
    // first one's write is held.
    auto failing = f.setDays(5);
    auto next = f.setDays(6);
    testing_support::drainEvents();
    // Just one write is to fail. It is set after the events have drained, so it meets the held
    // write of the first change.
    f.storage->failNextWrites = 1;
    f.storage->releaseWrites();
    EXPECT_EQ(calculatorFailure(std::move(failing)), "write failed");
    await(std::move(next));
    // The first change must leave no trace, and its failure must not block the one queued behind
    // it.
    EXPECT_EQ(f.store.current().fields().days, 6);
    EXPECT_EQ(f.stored()["current"]["days"], 6);

    // Disposing ends the notifications but not the saving: the change below still reaches the
    // storage while the counter stands still.
    f.store.dispose();
    const int notified = f.notified;
    await(f.setDays(8));
    EXPECT_EQ(f.notified, notified);
    EXPECT_EQ(f.stored()["draft"]["days"], 8);
}

} // namespace
