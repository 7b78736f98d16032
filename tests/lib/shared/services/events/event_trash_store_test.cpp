/*
 * Exercises a trash that works in two steps: prepare writes a copy of the event before the data
 * changes, and either markDeleted or a lookup showing that the change took place makes the copy
 * visible to load. The items live in one JSON document per identity inside an in-memory
 * preferences store, which the tests also read and damage directly to compare it with what load
 * reports. Clock and local zone are process-wide settings, so the fixture installs them before
 * each test and clears them afterwards. The remaining cases cover stores that share a key, expiry,
 * documents that cannot be read, the fallback store, the fingerprint and the key.
 */
#include "shared/services/events/event_trash_store.h"

#include "shared/services/platform/api_configuration.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

// Calendar and times are fixed, so two of these events differ by id and title alone.
CalendarEvent trashEvent(const QString &id, const QString &title = QStringLiteral("Tea"))
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = title;
    f.start = QStringLiteral("2026-01-05T01:00:00.000Z");
    f.end = QStringLiteral("2026-01-05T02:00:00.000Z");
    return CalendarEvent(f);
}

// The text must be a valid instant, because the parse result is dereferenced unchecked.
Instant trashAt(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

class EventTrashStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pointer refers to a member of the fixture, so TearDown has to clear it before the
        // clock is destroyed.
        Clock::setInstance(&clock);
        // Pinning the zone keeps the calendar arithmetic of the expiry independent of the machine
        // that runs the tests.
        EventTrashItem::setLocalZone(&TimeZoneDatabase::instance().zoneOrUtc(QStringLiteral("America/New_York")));
    }
    void TearDown() override
    {
        Clock::setInstance(nullptr);
        EventTrashItem::setLocalZone(nullptr);
    }
    Json stored(const QString &identity = QStringLiteral("guest"))
    {
        // Goes past the store to the persisted text, so that hidden, purged and set-aside entries
        // can be checked as well.
        return json::parse(prefs->values().value(EventTrashStore::keyPrefix + identity));
    }

    FakeClock clock{trashAt("2026-03-01T15:00:00Z")}; // 10:00 in New York
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
};

} // namespace

TEST_F(EventTrashStoreTest, TwoStepProtocol)
{
    EventTrashStore store(QStringLiteral("guest"), prefs);
    EXPECT_EQ(store.key(), "mirvo.event-trash.v1.guest");
    const QString whole = await(store.prepare(trashEvent("A"), "Home", QStringLiteral("A")));
    // The partial deletion of B meant to leave B titled "Left".
    const QString partial =
        await(store.prepare(trashEvent("B-occ"), "Home", QStringLiteral("B"), trashEvent("B", QStringLiteral("Left"))));

    // Unconfirmed items stay hidden without a lookup.
    EXPECT_TRUE(await(store.load()).isEmpty());

    std::optional<CalendarEvent> presentA = trashEvent("A");
    std::optional<CalendarEvent> presentB = trashEvent("B", QStringLiteral("Before"));
    // Captures by reference, so the later changes to presentA and presentB are what the next load
    // sees. Any id other than "A" is answered with B.
    auto lookup = [&](const QString &id) { return id == "A" ? presentA : presentB; };
    // A still exists and B still has the title "Before" instead of "Left", so neither deletion has
    // happened yet and both items stay hidden.
    EXPECT_TRUE(await(store.load(lookup)).isEmpty());

    // The crash happened after the data changed: the items show up.
    presentA.reset();
    // Completion and revision differ from the copy given to prepare, yet B must still match,
    // because the fingerprint leaves those fields out.
    presentB = trashEvent("B", QStringLiteral("Left")).copyWith({.completed = true, .localRevision = 9});
    auto items = await(store.load(lookup));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id(), partial); // newest first
    EXPECT_EQ(items[1].id(), whole);

    await(store.markDeleted(whole));
    // Without a lookup the partial item is hidden again: being matched by the earlier load did not
    // mark it ready, whereas markDeleted did so for the whole one.
    items = await(store.load());
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items[0].ready());
    EXPECT_EQ(items[0].calendarName(), "Home");
    EXPECT_EQ(items[0].eventId(), QStringLiteral("A"));

    const QString restoreId = await(store.reserveRestoreId(whole));
    // Reserving again must return the id already stored, so a repeated restore does not get a
    // second one.
    EXPECT_EQ(await(store.reserveRestoreId(whole)), restoreId);
    // Index 1, because new items go to the front and the whole deletion was prepared first.
    EXPECT_EQ(stored()["items"][1]["restoreId"], restoreId.toStdString());

    const int writes = prefs->writeCount();
    await(store.remove(QStringLiteral("nope")));
    // Removing an unknown id is not an error, and it still writes the document once.
    EXPECT_EQ(prefs->writeCount(), writes + 1);
    await(store.removeAll({whole, partial}));
    EXPECT_TRUE(stored()["items"].empty());
    try {
        // ADD_FAILURE is reached only if this call fails to throw for the removed item.
        await(store.markDeleted(whole));
        ADD_FAILURE();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Trash item is no longer available");
    }
}

TEST_F(EventTrashStoreTest, UpdatesOfOneKeyRunInOrder)
{
    EventTrashStore first(QStringLiteral("account:7"), prefs);
    EventTrashStore second(QStringLiteral("account:7"), prefs);
    QString a, b;
    // Both updates are created before either is awaited. If their reads and writes of the shared
    // document interleaved, the later write would drop the other item and one would be left
    // instead of two.
    auto both = [&]() -> Task<> {
        auto ta = first.prepare(trashEvent("A"), "", QStringLiteral("A"));
        auto tb = second.prepare(trashEvent("B"), "", QStringLiteral("B"));
        a = co_await std::move(ta);
        b = co_await std::move(tb);
    };
    await(both());
    const Json items = stored(QStringLiteral("account:7"))["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["id"], b.toStdString());
    EXPECT_EQ(items[1]["id"], a.toStdString());
}

TEST_F(EventTrashStoreTest, ThirtyCalendarDaysAcrossDaylightSaving)
{
    EventTrashStore store(QStringLiteral("guest"), prefs);
    const QString id = await(store.prepare(trashEvent("A"), "", QStringLiteral("A")));
    await(store.markDeleted(id));
    const EventTrashItem item = await(store.load()).front();
    // Deleted 10:00 on 1 March local; New York moves its clocks on 8 March.
    EXPECT_EQ(item.expiresAt(), (LocalDateTime{CivilDate{2026, 3, 31}, 10, 0, 0, 0}));

    // New York is at UTC-4 by now, so 10:00 local is 14:00Z. Counting 30 times 24 hours from
    // 15:00Z on 1 March would give 15:00Z, an hour later. The expiry moment itself still counts as
    // inside the period.
    clock.setNow(trashAt("2026-03-31T14:00:00Z")); // 10:00 local on 31 March: still listed
    EXPECT_FALSE(item.isExpiredAt(clock.now()));
    EXPECT_EQ(await(store.load()).size(), 1);
    clock.setNow(trashAt("2026-03-31T14:00:00.001Z"));
    EXPECT_TRUE(await(store.load()).isEmpty());
    // The load that found the item expired also rewrote the document without it.
    EXPECT_TRUE(stored()["items"].empty()); // purged for good
}

TEST_F(EventTrashStoreTest, ExpiredItemsAreDroppedWhenAnotherIsPrepared)
{
    EventTrashStore store(QStringLiteral("guest"), prefs);
    await(store.prepare(trashEvent("Old"), "", QStringLiteral("Old")));
    // The product is 2,678,400,000 milliseconds, more than a 32-bit int can hold, hence the qint64
    // factor. The old item was never marked deleted, so unconfirmed items expire too.
    clock.advance(qint64(31) * 24 * 3600 * 1000);
    await(store.prepare(trashEvent("New"), "", QStringLiteral("New")));
    const Json items = stored()["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["event"]["id"], "New");
}

// One damaged entry must not disable the trash: it is set aside, kept in the
// document, and later deletions still get their restore copy.
TEST_F(EventTrashStoreTest, UnreadableItemIsSetAsideNotFatal)
{
    EventTrashStore store(QStringLiteral("guest"), prefs);
    const QString good = await(store.prepare(trashEvent("A"), "", QStringLiteral("A")));
    await(store.markDeleted(good));
    Json doc = stored();
    // Two kinds of damage: an object whose fields have the wrong types, and an entry that is no
    // object at all.
    doc["items"].push_back(Json{{"id", 5}, {"event", "broken"}});
    doc["items"].push_back("not an item");
    await(prefs->set(store.key(), json::dumpString(doc)));

    EXPECT_EQ(await(store.load()).size(), 1);
    const QString later = await(store.prepare(trashEvent("B"), "", QStringLiteral("B")));
    await(store.markDeleted(later));
    const auto items = await(store.load());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id(), later);
    const Json after = stored();
    // The damaged entries have left the item list for one of their own, in their old order and
    // with their content kept, as the numeric id 5 shows.
    EXPECT_EQ(after["items"].size(), 2u);
    ASSERT_EQ(after["unreadable"].size(), 2u);
    EXPECT_EQ(after["unreadable"][0]["id"], 5);
}

TEST_F(EventTrashStoreTest, DocumentLevelFailures)
{
    EventTrashStore store(QStringLiteral("guest"), prefs);
    const QString text = QStringLiteral(R"({"version":2,"items":[]})");
    await(prefs->set(store.key(), text));
    try {
        await(store.load());
        ADD_FAILURE();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), "Invalid trash version");
    }
    // An unknown version must stop writes as well as reads; otherwise prepare would replace a
    // document it cannot interpret. The next check confirms that the text is unchanged.
    EXPECT_THROW(await(store.prepare(trashEvent("A"), "", std::nullopt)), FormatError);
    EXPECT_EQ(prefs->values().value(store.key()), text);
    // The chain is still usable for other work on the key.
    await(prefs->remove(store.key()));
    EXPECT_NO_THROW(await(store.prepare(trashEvent("A"), "", std::nullopt)));
}

TEST_F(EventTrashStoreTest, WithoutAStoreOfItsOwnTheTrashUsesTheProcesssStore)
{
    // With the default store and the device preferences both cleared there is nowhere to write,
    // and that must surface as an error instead of a silently lost copy.
    EventTrashStore::setDefaultStore(nullptr);
    DevicePreferences::install(nullptr);
    EXPECT_THROW(await(EventTrashStore(QStringLiteral("guest")).prepare(trashEvent("A"), "", std::nullopt)), StateError);

    DevicePreferences::install(prefs); // what the start-up does
    EventTrashStore store(QStringLiteral("guest"));
    await(store.prepare(trashEvent("A"), "", std::nullopt));
    EXPECT_EQ(stored()["items"].size(), 1u);
    // The installed preferences are process-wide and would otherwise carry over into later tests.
    DevicePreferences::install(nullptr);
}

TEST(EventTrashStoreFingerprint, IgnoresRevisionAndCompletion)
{
    const CalendarEvent e = trashEvent("A");
    // No event gives no fingerprint, which keeps an absent event distinct from an existing one.
    EXPECT_FALSE(EventTrashStore::fingerprint(std::optional<CalendarEvent>()));
    EXPECT_EQ(EventTrashStore::fingerprint(e),
              EventTrashStore::fingerprint(e.copyWith({.completed = true,
                                                       .completedDates = QSet<QString>{"2026-01-05"},
                                                       .localRevision = 4})));
    EXPECT_NE(EventTrashStore::fingerprint(e), EventTrashStore::fingerprint(e.copyWith({.title = QStringLiteral("x")})));
    const QString text = *EventTrashStore::fingerprint(e);
    // A fixed key order makes equal events give equal text, which comparing fingerprints as
    // strings depends on.
    EXPECT_LT(text.indexOf("\"allDay\""), text.indexOf("\"title\"")); // keys sorted
}

TEST(EventTrashStoreKey, PassesTheServerPrefixRule)
{
    const ApiConfiguration domestic(MirvoRegion::domestic, MirvoBackend::lan);
    // This configuration puts "lan.domestic." in front of the key, while the guest store built
    // without one in the first test has no such prefix.
    EXPECT_EQ(EventTrashStore(QStringLiteral("account:3"), std::make_shared<MemoryPreferencesStore>(), domestic).key(),
              "lan.domestic.mirvo.event-trash.v1.account:3");
}
