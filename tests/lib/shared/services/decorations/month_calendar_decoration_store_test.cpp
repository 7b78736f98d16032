/*
 * Exercises the store of painted dates, palette and opacity against a storage in memory that can
 * hold back or fail its reads and writes. A change goes through a queue of writes: it waits for
 * the load, stores the whole document and becomes visible when the write succeeds, while opacity
 * previews show at once and are never stored by themselves. Switching accounts joins the same
 * queue and replaces the document behind the store. Tests that need a moment in between hold the
 * storage, drain the events, look at the state and then release it.
 */
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/qt_print.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using testing_support::await;
using testing_support::MemoryStorage;
using Store = MonthCalendarDecorationStore;

// Blue and red are colours of the built-in palette; the third is not, which makes it a custom
// colour in the palette test.
constexpr quint32 kBlue = 0xFF007AFFu;
constexpr quint32 kRed = 0xFFFF3B30u;
constexpr quint32 kCustom = 0xFF123456u;

// Turns a failure into its message so that it can be compared in one line. A task that succeeds
// gives "<no error>", which matches no expected message; exceptions other than MirvoError pass
// through and fail the test.
QString decorationFailure(Task<> task)
{
    try {
        await(std::move(task));
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The same for writes, which return Task<bool>, a type the helper above does not take. The bool
// itself is dropped.
QString decorationWriteFailure(Task<bool> task)
{
    try {
        await(std::move(task));
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The text is dereferenced unchecked, so the storage must have been given a document or been
// written to before.
Json storedDocument(const MemoryStorage &storage) { return json::parse(*storage.text); }

// A loaded store over a storage of its own, counting notifications.
struct DecorationFixture {
    // The declaration order matters: members are built in this order, and `store` is constructed
    // from `storage`.
    std::shared_ptr<MemoryStorage> storage;
    Store store;
    int notified = 0;
    Subscription listening;

    // Without a text the storage starts out empty, and the store then loads its defaults.
    explicit DecorationFixture(std::optional<QString> text = std::nullopt)
        : storage(std::make_shared<MemoryStorage>(std::move(text))), store(storage)
    {
        // The listener captures `this`, so a fixture has to stay where it was built and must not
        // be copied or moved.
        listening = store.listen([this] { ++notified; });
        await(store.initialize());
        // Forgets what the load announced, so the tests count from zero.
        notified = 0;
    }
};

TEST(DecorationStore, PaintingTheSameColourTwiceClears)
{
    DecorationFixture f;
    const CivilDate day{2024, 5, 3};
    EXPECT_TRUE(await(f.store.paint(day, kBlue)));
    EXPECT_EQ(f.store.dates().value(QStringLiteral("2024-05-03")), kBlue);
    EXPECT_TRUE(await(f.store.paint(day, kBlue)));
    EXPECT_FALSE(f.store.dates().contains(QStringLiteral("2024-05-03")));
    // One notification for each of the two successful paints, the clearing one included.
    EXPECT_EQ(f.notified, 2);

    // Another colour replaces, none clears, "Clear" is stored as 0.
    await(f.store.paint(day, kBlue));
    await(f.store.paint(day, kRed));
    EXPECT_EQ(f.store.dates().value(QStringLiteral("2024-05-03")), kRed);
    await(f.store.paint(day, std::nullopt));
    EXPECT_TRUE(f.store.dates().isEmpty());
    // 0 is a value, unlike nullopt: the date keeps an entry, where nullopt removes it.
    await(f.store.paint(day, 0));
    EXPECT_EQ(storedDocument(*f.storage)["dates"], Json::parse(R"({"2024-05-03":0})"));

    const int writes = f.storage->writes;
    // The argument is wider than a colour, so -1 and 2^32, the first value past 32 bits, arrive
    // unchanged and can be refused. The refusal comes before any write, as the unchanged counter
    // shows.
    EXPECT_EQ(decorationWriteFailure(f.store.paint(day, -1)), "Invalid color");
    EXPECT_EQ(decorationWriteFailure(f.store.paint(day, 0x100000000LL)), "Invalid color");
    EXPECT_EQ(f.storage->writes, writes);
}

TEST(DecorationStore, WritesTheWholeDocumentWithItsKeysInOrder)
{
    DecorationFixture f;
    await(f.store.paint(CivilDate{2024, 5, 3}, kBlue));
    // The text is compared as a whole because the order of the keys is part of the format.
    // 4278221567 is 0xFF007AFF in decimal. The default opacity is written too, but marked as not
    // configured.
    EXPECT_EQ(*f.storage->text,
              QStringLiteral(R"({"version":1,"dates":{"2024-05-03":4278221567},"palette":[)"
                             R"({"name":"Clear","color":0},{"name":"Blue","color":4278221567},)"
                             R"({"name":"Purple","color":4289680094},{"name":"Indigo","color":4283979478},)"
                             R"({"name":"Cyan","color":4281511398},{"name":"Teal","color":4281381063},)"
                             R"({"name":"Mint","color":4278241214},{"name":"Green","color":4281648985},)"
                             R"({"name":"Yellow","color":4294953984},{"name":"Orange","color":4294939904},)"
                             R"({"name":"Red","color":4294916912},{"name":"Pink","color":4294913365},)"
                             R"({"name":"Brown","color":4288840798},{"name":"Gray","color":4287532691}],)"
                             R"("opacity":0.35,"opacityConfigured":false})"));

    // The optional keys take their places: syncDates after dates, syncSettings and imports last.
    const QString full = QStringLiteral(
        R"({"version":1,"dates":{},"syncDates":{"2024-05-05":"Lavender"},"palette":[{"name":"blue","color":4278221567,"displayName":"Work"}],)"
        R"("opacity":0.5,"opacityConfigured":true,"syncSettings":{"names":{},"order":[],"opacity":0.5},)"
        R"("imports":["0123456789abcdef0123456789abcdef"]})");
    DecorationFixture again(full);
    await(again.store.paint(CivilDate{2024, 6, 1}, kRed));
    const Json doc = storedDocument(*again.storage);
    // Walking the parsed document gives the keys in stored order. The optional parts come from the
    // loaded text, so a paint must carry them through although it changes only `dates`.
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "dates", "syncDates", "palette", "opacity",
                                              "opacityConfigured", "syncSettings", "imports"}));
    EXPECT_EQ(doc["palette"][0], Json::parse(R"({"name":"blue","color":4278221567,"displayName":"Work"})"));
}

TEST(DecorationStore, DamagedDocumentsFailTheLoadAndAreTriedAgain)
{
    const QString valid = QStringLiteral(R"({"version":1,"dates":{"2024-02-03":4278221567}})");
    struct Case {
        const char *document;
        const char *message;
    };
    // One bad entry spoils the whole document. Dates need padded digits and must exist, so
    // 2024-2-3 and 29 February 2023 fail; colours end at 4294967295. An empty palette is an error,
    // while a missing one is not. Import markers of 32 digits are refused in capitals, and so is a
    // short one.
    const Case cases[] = {
        {R"({"version":2,"dates":{}})", "Invalid date colors"},
        {R"({"dates":{}})", "Invalid date colors"},
        {R"([1])", "Invalid date colors"},
        {R"({"version":1,"dates":{"2024-2-3":4278221567}})", "Invalid date color"},
        {R"({"version":1,"dates":{"2023-02-29":4278221567}})", "Invalid date color"},
        {R"({"version":1,"dates":{"2024-02-03":-1}})", "Invalid date color"},
        {R"({"version":1,"dates":{"2024-02-03":4294967296}})", "Invalid date color"},
        {R"({"version":1,"dates":{"2024-02-03":"blue"}})", "Invalid date color"},
        {R"({"version":1,"dates":[]})", "Invalid date color"},
        {R"({"version":1,"palette":[]})", "Invalid date color palette"},
        {R"({"version":1,"palette":[{"name":"x","color":-5}]})", "Invalid date color palette"},
        {R"({"version":1,"palette":[{"name":1,"color":5}]})", "Invalid date color palette"},
        {R"({"version":1,"palette":[{"name":"x","color":5,"displayName":7}]})", "Invalid date color palette"},
        {R"({"version":1,"opacity":"high"})", "Invalid date color opacity"},
        {R"({"version":1,"imports":["0123456789ABCDEF0123456789ABCDEF"]})", "Invalid date color import marker"},
        {R"({"version":1,"imports":["0123"]})", "Invalid date color import marker"},
        {R"({"version":1,"syncDates":{"2024-02-03":3}})", "Invalid date colors"},
        {R"({"version":1,"syncSettings":[]})", "Invalid date colors"},
        {R"({"version":1,)", "Invalid JSON"},
    };
    for (const Case &c : cases) {
        const QString damaged = QString::fromUtf8(c.document);
        auto storage = std::make_shared<MemoryStorage>(damaged);
        Store store(storage);
        EXPECT_EQ(decorationFailure(store.initialize()), QString::fromUtf8(c.message)) << c.document;
        // After a failed load the store answers with its defaults and does not count as loaded.
        EXPECT_FALSE(store.isLoaded());
        EXPECT_TRUE(store.dates().isEmpty());
        EXPECT_EQ(store.palette(), MonthDateColor::builtIns());
        // A write waits for the load, so it fails the same way and writes nothing.
        EXPECT_EQ(decorationWriteFailure(store.paint(CivilDate{2024, 1, 1}, kBlue)), QString::fromUtf8(c.message));
        // The damaged text must stay as it was: writing defaults over it would destroy what could
        // still be repaired.
        EXPECT_EQ(storage->text, damaged);
        EXPECT_EQ(storage->writes, 0);

        // Repaired, the next call loads.
        storage->text = valid;
        // The earlier failure is not remembered, so this call reads the storage again.
        await(store.initialize());
        EXPECT_EQ(store.dates().value(QStringLiteral("2024-02-03")), kBlue) << c.document;
    }

    // A storage that cannot be read fails the same way, then recovers.
    auto unreadable = std::make_shared<MemoryStorage>(valid);
    unreadable->readFailure = QStringLiteral("locked");
    Store store(unreadable);
    EXPECT_EQ(decorationFailure(store.initialize()), "locked");
    unreadable->readFailure.clear();
    await(store.initialize());
    EXPECT_TRUE(store.isLoaded());
    // The failed read counts as well: one that failed and one that loaded. The next initialize()
    // finds the store loaded and adds none.
    EXPECT_EQ(unreadable->reads, 2);
    await(store.initialize());
    EXPECT_EQ(unreadable->reads, 2);
}

TEST(DecorationStore, MissingFieldsReadAsDefaultsAndOpacityIsClamped)
{
    struct Case {
        const char *document;
        double opacity;
        bool configured;
    };
    // `opacity` is what the views draw with: the fallback (0.35 here) while none is configured.
    const Case cases[] = {
        {R"({"version":1})", 0.35, false},
        {R"({"version":1,"opacity":0.95})", 0.8, true},
        {R"({"version":1,"opacity":0.01})", 0.1, true},
        {R"({"version":1,"opacity":0.5,"opacityConfigured":false})", 0.35, false},
        {R"({"version":1,"opacityConfigured":true})", 0.35, true},
    };
    // A stored opacity is held between 0.1 and 0.8, so 0.95 reads as 0.8 and 0.01 as 0.1. Its
    // presence alone counts as configured, but an explicit false wins: 0.5 is then ignored and the
    // fallback 0.35 shown.
    for (const Case &c : cases) {
        DecorationFixture f(QString::fromUtf8(c.document));
        EXPECT_EQ(f.store.palette(), MonthDateColor::builtIns()) << c.document;
        EXPECT_DOUBLE_EQ(f.store.opacity(), c.opacity) << c.document;
        EXPECT_EQ(f.store.opacityConfigured(), c.configured) << c.document;
        EXPECT_TRUE(f.store.dates().isEmpty());
    }
}

TEST(DecorationStore, TheFallbackOpacityNotifiesOnlyWithoutAConfiguredOne)
{
    DecorationFixture unset;
    unset.store.useFallbackOpacity(0.5);
    EXPECT_EQ(unset.notified, 1);
    EXPECT_DOUBLE_EQ(unset.store.opacity(), 0.5);
    // The value is the same as before, so nothing changes on screen and no one is told.
    unset.store.useFallbackOpacity(0.5);
    EXPECT_EQ(unset.notified, 1);
    EXPECT_THROW(unset.store.useFallbackOpacity(std::numeric_limits<double>::quiet_NaN()), FormatError);

    DecorationFixture configured(QStringLiteral(R"({"version":1,"opacity":0.6})"));
    // The fallback is remembered although the configured 0.6 hides it, so nothing visible changes
    // and there is no notification.
    configured.store.useFallbackOpacity(0.5);
    EXPECT_EQ(configured.notified, 0);
    EXPECT_DOUBLE_EQ(configured.store.opacity(), 0.6);
    EXPECT_DOUBLE_EQ(configured.store.fallbackOpacity(), 0.5);
}

TEST(DecorationStore, PreviewsReadBackAtOnceAndASaveDropsOnlyItsOwn)
{
    DecorationFixture f;
    f.store.previewOpacity(0.4);
    EXPECT_DOUBLE_EQ(f.store.opacity(), 0.4);
    EXPECT_EQ(f.notified, 1);
    // The generation tells one preview from the next. Previewing the same value again does not
    // start a new one.
    const quint64 generation = f.store.previewGeneration();
    f.store.previewOpacity(0.4);
    EXPECT_EQ(f.store.previewGeneration(), generation);

    EXPECT_TRUE(await(f.store.saveOpacity(0.4)));
    EXPECT_TRUE(f.store.opacityConfigured());
    EXPECT_DOUBLE_EQ(f.store.opacity(), 0.4);
    EXPECT_DOUBLE_EQ(storedDocument(*f.storage)["opacity"].get<double>(), 0.4);

    // A preview started while a save is under way outlives that save.
    f.storage->holdWrites = true;
    f.store.previewOpacity(0.5);
    auto saving = f.store.saveOpacity(0.5);
    // Lets the save get as far as its held write, so that the next preview really starts in the
    // middle of it.
    testing_support::drainEvents();
    f.store.previewOpacity(0.7);
    f.storage->releaseWrites();
    EXPECT_TRUE(await(std::move(saving)));
    // The save stored 0.5 but leaves the newer preview in front. Dropping any preview at the end
    // of a save would make a slider jump back under the user's hand.
    EXPECT_DOUBLE_EQ(f.store.opacity(), 0.7);

    // A failed save drops its preview too and passes the failure on.
    f.storage->writeFailure = QStringLiteral("disk full");
    f.store.previewOpacity(0.3);
    EXPECT_EQ(decorationWriteFailure(f.store.saveOpacity(0.3)), "disk full");
    // Back to 0.5, the last value that was stored; neither the failed 0.3 nor the earlier preview
    // of 0.7 remains.
    EXPECT_DOUBLE_EQ(f.store.opacity(), 0.5);
}

TEST(DecorationStore, TheDisplayPaletteHoldsTheFourteenBuiltInsOnly)
{
    const QString stored = QStringLiteral(
        R"({"version":1,"palette":[{"name":"mine","color":4279383126},{"name":"red","color":4294916912},)"
        R"({"name":"again","color":4294916912,"displayName":"Second"},{"name":"blue","color":4278221567,"displayName":"Work"}]})");
    // The stored palette has a custom colour, red twice and blue. Shown are red and blue in their
    // stored order, then the missing built-ins in their own order: Clear, then Purple, because
    // Blue is already there. The second red is dropped, which leaves 14.
    DecorationFixture f(stored);
    const Store::Palette shown = f.store.displayPalette();
    ASSERT_EQ(shown.size(), 14);
    EXPECT_EQ(shown[0].color(), kRed);
    EXPECT_EQ(shown[1].displayName(), "Work");
    EXPECT_EQ(shown[2].name(), "Clear");
    EXPECT_EQ(shown[3].name(), "Purple");

    // Refused edits: too short, a colour twice, a custom colour.
    struct Refusal {
        const char *what;
        // The edit gets a copy of the shown palette and returns the new one, which must again be
        // the 14 built-in colours, each once, in any order.
        std::function<Store::Palette(Store::Palette)> edit;
    };
    const Refusal refusals[] = {
        {"13 entries", [](Store::Palette p) { p.removeLast(); return p; }},
        {"duplicate", [](Store::Palette p) { p[3] = p[4]; return p; }},
        {"custom", [](Store::Palette p) { p[5] = MonthDateColor(QStringLiteral("mine"), kCustom); return p; }},
        {"15 entries", [](Store::Palette p) { p.append(p[0]); return p; }},
    };
    for (const Refusal &r : refusals) {
        EXPECT_EQ(decorationWriteFailure(f.store.updateDisplayPalette(r.edit)), "Invalid source date color palette")
            << r.what;
        // A refused edit writes nothing, so the stored text still has its duplicate and its custom
        // colour in front.
        EXPECT_EQ(*f.storage->text, stored) << r.what;
    }

    // An accepted edit keeps the custom colour at the end.
    EXPECT_TRUE(await(f.store.updateDisplayPalette([](Store::Palette p) {
        std::swap(p[0], p[1]);
        return p;
    })));
    // 14 shown colours and one custom colour make 15; the duplicate red is gone from the stored
    // palette as well.
    ASSERT_EQ(f.store.palette().size(), 15);
    EXPECT_EQ(f.store.palette()[0].color(), kBlue);
    EXPECT_EQ(f.store.palette().last(), MonthDateColor(QStringLiteral("mine"), 4279383126u));
    EXPECT_EQ(f.store.displayPalette().size(), 14);
}

TEST(DecorationStore, AFailedWriteFailsItsCallerAndTheNextOneRuns)
{
    DecorationFixture f;
    // The second waits in the chain behind the first, whose write then fails.
    f.storage->holdWrites = true;
    auto failing = f.store.paint(CivilDate{2024, 5, 3}, kBlue);
    auto next = f.store.paint(CivilDate{2024, 5, 4}, kRed);
    testing_support::drainEvents();
    // Both paints are queued, but the second has not reached the storage. It has to wait, because
    // each write stores the whole document.
    EXPECT_EQ(f.storage->heldWrites(), 1);
    // Applies to the held write, which fails when released; the one after it goes through.
    f.storage->failNextWrites = 1;
    f.storage->releaseWrites();
    EXPECT_EQ(decorationWriteFailure(std::move(failing)), "write failed");
    EXPECT_TRUE(await(std::move(next)));
    // The second document is built without the failed colour, so 3 May does not slip in with it.
    EXPECT_EQ(f.store.dates().keys(), QStringList{QStringLiteral("2024-05-04")});

    // Unlike the counter above, this message makes writes fail until it is cleared.
    f.storage->writeFailure = QStringLiteral("disk full");
    EXPECT_EQ(decorationWriteFailure(f.store.paint(CivilDate{2024, 5, 5}, kBlue)), "disk full");
    EXPECT_FALSE(f.store.dates().contains(QStringLiteral("2024-05-05")));
    f.storage->writeFailure.clear();
    EXPECT_TRUE(await(f.store.paint(CivilDate{2024, 5, 6}, kBlue)));
    EXPECT_EQ(f.store.dates().size(), 2);
}

TEST(DecorationStore, ASwitchShowsDefaultsRefusesWritesAndLoadsTheNewDocument)
{
    DecorationFixture f(QStringLiteral(R"({"version":1,"dates":{"2024-05-03":4278221567},"opacity":0.6})"));
    // Differs from the guest's stored 0.6, so the checks can tell the fallback from a leftover of
    // the old document.
    f.store.useFallbackOpacity(0.2);
    EXPECT_TRUE(f.store.isGuest());
    const quint64 generation = f.store.switchGeneration();

    auto account = std::make_shared<MemoryStorage>(QStringLiteral(
        R"({"version":1,"dates":{"2024-06-01":4294916912},"palette":[{"name":"red","color":4294916912}]})"));
    account->holdReads = true;
    auto switching = f.store.activate(account, QStringLiteral("overseas:account:7"));
    testing_support::drainEvents();
    EXPECT_TRUE(f.store.isSwitching());
    // The generation goes up when the switch starts, not when it ends, so work begun before it can
    // already see that the account changed.
    EXPECT_EQ(f.store.switchGeneration(), generation + 1);
    EXPECT_EQ(f.store.displayPalette(), MonthDateColor::builtIns());
    EXPECT_DOUBLE_EQ(f.store.opacity(), 0.2);
    // A write is refused while the new document is loading. It could otherwise land in an account
    // it was not meant for.
    EXPECT_EQ(decorationWriteFailure(f.store.paint(CivilDate{2024, 5, 3}, kBlue)), "The date color account changed");
    f.store.previewOpacity(0.7);
    // A preview during the switch is ignored too, and the fallback stays in view.
    EXPECT_DOUBLE_EQ(f.store.opacity(), 0.2);

    account->releaseReads();
    await(std::move(switching));
    EXPECT_FALSE(f.store.isSwitching());
    EXPECT_FALSE(f.store.isGuest());
    EXPECT_EQ(f.store.accountKey(), "overseas:account:7");
    EXPECT_EQ(f.store.dates().keys(), QStringList{QStringLiteral("2024-06-01")});
    // The account's document has no opacity, and the guest's configured one must not carry over.
    EXPECT_FALSE(f.store.opacityConfigured());
    EXPECT_EQ(f.store.displayPalette()[0].color(), kRed);
    EXPECT_TRUE(await(f.store.paint(CivilDate{2024, 6, 2}, kBlue)));
    EXPECT_EQ(storedDocument(*account)["dates"].size(), 2u);
    // The guest document is untouched.
    EXPECT_EQ(storedDocument(*f.storage)["dates"], Json::parse(R"({"2024-05-03":4278221567})"));

    // Back to the guest: its own colours again; the same storage twice is just a load.
    await(f.store.activate(nullptr, QStringLiteral("ignored")));
    EXPECT_TRUE(f.store.isGuest());
    EXPECT_FALSE(f.store.accountKey());
    EXPECT_EQ(f.store.dates().keys(), QStringList{QStringLiteral("2024-05-03")});
    const quint64 afterSwitch = f.store.switchGeneration();
    await(f.store.activate(nullptr, std::nullopt));
    // The guest's storage is already active, so this is no switch and the generation stays.
    EXPECT_EQ(f.store.switchGeneration(), afterSwitch);

    // A switch waits for the writes queued before it, which go to the old document.
    f.storage->holdWrites = true;
    // Queued before the switch, so it belongs to the guest. It is not refused like the paint
    // above, which came after its switch had begun.
    auto painting = f.store.paint(CivilDate{2024, 5, 9}, kBlue);
    auto back = f.store.activate(account, QStringLiteral("overseas:account:7"));
    testing_support::drainEvents();
    EXPECT_TRUE(f.store.isSwitching());
    f.storage->releaseWrites();
    EXPECT_TRUE(await(std::move(painting)));
    await(std::move(back));
    EXPECT_TRUE(storedDocument(*f.storage)["dates"].contains("2024-05-09"));
    EXPECT_FALSE(storedDocument(*account)["dates"].contains("2024-05-09"));

    // A switch to a damaged document fails, ends the switch and is retried by the next load.
    auto damaged = std::make_shared<MemoryStorage>(QStringLiteral(R"({"version":2})"));
    EXPECT_EQ(decorationFailure(f.store.activate(damaged, QStringLiteral("overseas:account:8"))), "Invalid date colors");
    // The store stays on the damaged storage but no longer counts as switching. That is why
    // initialize() below reads the repaired account document and not the guest's.
    EXPECT_FALSE(f.store.isSwitching());
    EXPECT_TRUE(f.store.dates().isEmpty());
    damaged->text = QStringLiteral(R"({"version":1,"dates":{"2025-01-01":0}})");
    await(f.store.initialize());
    EXPECT_EQ(f.store.dates().keys(), QStringList{QStringLiteral("2025-01-01")});
}

TEST(DecorationStore, DisposedStoresStayQuietButFinishTheirWrites)
{
    DecorationFixture f;
    int announced = 0;
    // A second channel besides `listen`: it announces changes of personal data, and it has to fall
    // silent as well.
    const Subscription changes = f.store.changes().listen([&](const PersonalDataType &) { ++announced; });
    f.store.dispose();
    // Disposing cuts off the listeners, not the writes, so a change made late still reaches the
    // storage.
    EXPECT_TRUE(await(f.store.paint(CivilDate{2024, 5, 3}, kBlue)));
    EXPECT_EQ(f.notified, 0);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(storedDocument(*f.storage)["dates"].size(), 1u);
}

} // namespace
